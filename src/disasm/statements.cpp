#include "disasm/statements.h"

#include <cstdio>

#include "base/diagnostic.h"

namespace vornu {

namespace {

// A form's two spellings. In the templates, %d and %r are the registers of
// the fields d and r, %p and %P their pairs (r25|r24), %k the immediate,
// %a the port, %b the bit, %q the displacement, %m the data address, %t the
// target and %s the word or mnemonic that the status bit picks. In the
// language (vornu) an immediate is #$xx and a port ?$xx; avr-objdump writes
// %K for an immediate byte (0xFF), %k for a word immediate (0x3f), %j for
// an absolute target and %o for a relative one (.+4).
struct Spelling {
  const char* vornu;
  const char* objdump;
  bool not_r0;  // r0 takes the form without operands: the statement for r0 makes another word
};

constexpr Spelling kSpellings[] = {
    {"add.b %r,%d",              "add %d, %r",    false},
    {"addc.b %r,%d",             "adc %d, %r",    false},
    {"sub.b %r,%d",              "sub %d, %r",    false},
    {"sub.b %k,%d",              "subi %d, %K",   false},
    {"subc.b %r,%d",             "sbc %d, %r",    false},
    {"subc.b %k,%d",             "sbci %d, %K",   false},
    {"and.b %r,%d",              "and %d, %r",    false},
    {"and.b %k,%d",              "andi %d, %K",   false},
    {"or.b %r,%d",               "or %d, %r",     false},
    {"or.b %k,%d",               "ori %d, %K",    false},
    {"eor.b %r,%d",              "eor %d, %r",    false},
    {"cmp.b %r,%d",              "cp %d, %r",     false},
    {"cmp.b %k,%d",              "cpi %d, %K",    false},
    {"cmpc.b %r,%d",             "cpc %d, %r",    false},
    {"skipeq.b %r,%d",           "cpse %d, %r",   false},
    {"move.b %r,%d",             "mov %d, %r",    false},
    {"move.b %k,%d",             "ldi %d, %K",    false},
    {"not.b %d",                 "com %d",        false},
    {"neg.b %d",                 "neg %d",        false},
    {"inc.b %d",                 "inc %d",        false},
    {"dec.b %d",                 "dec %d",        false},
    {"asr.b #1,%d",              "asr %d",        false},
    {"lsr.b #1,%d",              "lsr %d",        false},
    {"rocr.b #1,%d",             "ror %d",        false},
    {"rol.b #4,%d",              "swap %d",       false},
    {"addq.w %k,%p",             "adiw %d, %k",   false},
    {"subq.w %k,%p",             "sbiw %d, %k",   false},
    {"mulu.b %r,%d,r1|r0",       "mul %d, %r",    false},
    {"muls.b %r,%d,r1|r0",       "muls %d, %r",   false},
    {"mulsu.b %r,%d,r1|r0",      "mulsu %d, %r",  false},
    {"fmulu.b %r,%d,r1|r0",      "fmul %d, %r",   false},
    {"fmuls.b %r,%d,r1|r0",      "fmuls %d, %r",  false},
    {"fmulsu.b %r,%d,r1|r0",     "fmulsu %d, %r", false},
    {"move.b (r27|r26),%d",      "ld %d, X",      false},
    {"move.b (r27|r26)+,%d",     "ld %d, X+",     false},
    {"move.b -(r27|r26),%d",     "ld %d, -X",     false},
    {"move.b (r29|r28),%d",      "ld %d, Y",      false},
    {"move.b (r29|r28)+,%d",     "ld %d, Y+",     false},
    {"move.b -(r29|r28),%d",     "ld %d, -Y",     false},
    {"move.b (r31|r30),%d",      "ld %d, Z",      false},
    {"move.b (r31|r30)+,%d",     "ld %d, Z+",     false},
    {"move.b -(r31|r30),%d",     "ld %d, -Z",     false},
    {"move.b %q(r29|r28),%d",    "ldd %d, Y+%q",  false},
    {"move.b %q(r31|r30),%d",    "ldd %d, Z+%q",  false},
    {"move.b %m,%d",             "lds %d, %m",    false},
    {"move.b +(sp),%d",          "pop %d",        false},
    {"move.b %a,%d",             "in %d, %a",     false},
    {"move.b %d,(r27|r26)",      "st X, %d",      false},
    {"move.b %d,(r27|r26)+",     "st X+, %d",     false},
    {"move.b %d,-(r27|r26)",     "st -X, %d",     false},
    {"move.b %d,(r29|r28)",      "st Y, %d",      false},
    {"move.b %d,(r29|r28)+",     "st Y+, %d",     false},
    {"move.b %d,-(r29|r28)",     "st -Y, %d",     false},
    {"move.b %d,(r31|r30)",      "st Z, %d",      false},
    {"move.b %d,(r31|r30)+",     "st Z+, %d",     false},
    {"move.b %d,-(r31|r30)",     "st -Z, %d",     false},
    {"move.b %d,%q(r29|r28)",    "std Y+%q, %d",  false},
    {"move.b %d,%q(r31|r30)",    "std Z+%q, %d",  false},
    {"move.b %d,%m",             "sts %m, %d",    false},
    {"move.b %d,(sp)-",          "push %d",       false},
    {"move.b %d,%a",             "out %a, %d",    false},
    {"move.w %P,%p",             "movw %d, %r",   false},
    {"move.bit %d[%b],sr[6]",    "bst %d, %b",    false},
    {"move.bit sr[6],%d[%b]",    "bld %d, %b",    false},
    {"move.bit #0,sr[%b]",       "%s",            false},
    {"move.bit #1,sr[%b]",       "%s",            false},
    {"move.bit #0,%a[%b]",       "cbi %a, %b",    false},
    {"move.bit #1,%a[%b]",       "sbi %a, %b",    false},
    {"skipeq.bit #0,%d[%b]",     "sbrc %d, %b",   false},
    {"skipeq.bit #1,%d[%b]",     "sbrs %d, %b",   false},
    {"skipeq.bit #0,%a[%b]",     "sbic %a, %b",   false},
    {"skipeq.bit #1,%a[%b]",     "sbis %a, %b",   false},
    {"movepm.b (r31|r30),r0",    "lpm",           false},
    {"movepm.b (r31|r30),%d",    "lpm %d, Z",     true },
    {"movepm.b (r31|r30)+,%d",   "lpm %d, Z+",    false},
    {"movepm.b (*|r31|r30),r0",  "elpm",          false},
    {"movepm.b (*|r31|r30),%d",  "elpm %d, Z",    true },
    {"movepm.b (*|r31|r30)+,%d", "elpm %d, Z+",   false},
    {"%s %t",                    "%s %o",         false},
    {"%s %t",                    "%s %o",         false},
    {"br.w %t",                  "rjmp %o",       false},
    {"bsr.w %t",                 "rcall %o",      false},
    {"jmp.l %t",                 "jmp %j",        false},
    {"jsr.l %t",                 "call %j",       false},
    {"jmp.w (r31|r30)",          "ijmp",          false},
    {"jsr.w (r31|r30)",          "icall",         false},
    {"jmp.l (*|r31|r30)",        "eijmp",         false},
    {"jsr.l (*|r31|r30)",        "eicall",        false},
    {"rts",                      "ret",           false},
    {"rte",                      "reti",          false},
    {"nop",                      "nop",           false},
    {"sleep",                    "sleep",         false},
    {"halt",                     "break",         false},
    {"wdog_reset",               "wdr",           false},
    {"prog",                     "spm",           false},
    {"move.b %m,%d",             "lds %d, %m",    false},
    {"move.b %d,%m",             "sts %m, %d",    false},
};
static_assert(sizeof kSpellings / sizeof kSpellings[0] == static_cast<size_t>(Form::Count), "one spelling per form");

const Spelling& spelling(Form form) { return kSpellings[static_cast<size_t>(form)]; }

// The words and mnemonics that a status bit picks: the branches on a bit
// set and clear, and avr-objdump's names of BSET and BCLR.
const char* const kBranchOnSet[8] = {"bcs.b", "beq.b", "bmi.b", "bvs.b", "blt.b", "bhcs.b", "bts.b", "bis.b"};
const char* const kBranchOnClear[8] = {"bcc.b", "bne.b", "bpl.b", "bvc.b", "bge.b", "bhcc.b", "btc.b", "bic.b"};
const char* const kObjdumpOnSet[8] = {"brcs", "breq", "brmi", "brvs", "brlt", "brhs", "brts", "brie"};
const char* const kObjdumpOnClear[8] = {"brcc", "brne", "brpl", "brvc", "brge", "brhc", "brtc", "brid"};
const char* const kObjdumpSet[8] = {"sec", "sez", "sen", "sev", "ses", "seh", "set", "sei"};
const char* const kObjdumpClear[8] = {"clc", "clz", "cln", "clv", "cls", "clh", "clt", "cli"};

const char* status_word(Form form, int bit, bool objdump) {
  const auto pick = [bit](const char* const(&names)[8]) { return names[bit & 7]; };
  switch (form) {
    case Form::Brbs: return objdump ? pick(kObjdumpOnSet) : pick(kBranchOnSet);
    case Form::Brbc: return objdump ? pick(kObjdumpOnClear) : pick(kBranchOnClear);
    case Form::Bset: return pick(kObjdumpSet);
    default: return pick(kObjdumpClear);
  }
}

// Whether the statement of `form` assembles for `device` into `form` itself
// with these fields: the device has the form, its registers and, for the
// addresses, the room; the reduced core's LDS and STS come only from the
// statements of LDS and STS on that core.
bool made_on(const Device* device, Form form, const Fields& fields) {
  const bool reduced_form = form == Form::LdsReduced || form == Form::StsReduced;
  if (!device) return !reduced_form;
  const Form statement_form = form == Form::LdsReduced ? Form::Lds : form == Form::StsReduced ? Form::Sts : form;
  try {
    return form_on_device(device, statement_form, fields, true) == form;
  } catch (const Diagnostic&) {
    return false;
  }
}

std::string format(const char* pattern, long value) {
  char text[32];
  std::snprintf(text, sizeof text, pattern, value);
  return text;
}

// A template with the fields put in.
std::string fill_in(const char* pattern, Form form, const Fields& f, const std::string& target, bool objdump) {
  std::string out;
  for (const char* p = pattern; *p; ++p) {
    if (*p != '%') {
      out += *p;
      continue;
    }
    switch (*++p) {
      case 'd': out += format("r%ld", f.d); break;
      case 'r': out += format("r%ld", f.r); break;
      case 'p': out += format("r%ld", f.d + 1) + format("|r%ld", f.d); break;
      case 'P': out += format("r%ld", f.r + 1) + format("|r%ld", f.r); break;
      case 'k': out += format(objdump ? "0x%02lx" : "#$%02lx", f.k); break;
      case 'K': out += format("0x%02lX", f.k); break;
      case 'a': out += format(objdump ? "0x%02lx" : "?$%02lx", f.k); break;
      case 'b': out += format("%ld", f.b); break;
      case 'q': out += format("%ld", f.k); break;
      case 'm':
        out += format(
            objdump ? (form == Form::LdsReduced || form == Form::StsReduced ? "0x%02lx" : "0x%04lx") : "$%04lx", f.k);
        break;
      case 's': out += status_word(form, f.b, objdump); break;
      case 't': out += target; break;
      case 'j': out += f.k ? format("0x%lx", 2L * f.k) : "0"; break;
      case 'o': out += format(f.k < 0 ? ".%ld" : ".+%ld", 2L * f.k); break;
    }
  }
  return out;
}

}  // namespace

Form decode_word(uint16_t word, uint16_t next, bool has_next, const Device* device, Fields* fields) {
  for (size_t i = 0; i < static_cast<size_t>(Form::Count); ++i) {
    const Form form = static_cast<Form>(i);
    if (has_second_word(form) && !has_next) continue;
    if (!decode_as(form, word, next, fields)) continue;
    // The first form that makes the word is the one its statement makes (LD Y
    // before LDD Y+0), unless the statement makes another word there or the
    // device lacks it (the reduced core's LDS after LDD Z+q).
    if ((spelling(form).not_r0 && fields->d == 0) || !made_on(device, form, *fields)) continue;
    return form;
  }
  return Form::None;
}

bool target_of(Form form, const Fields& fields, uint32_t address, int64_t* target) {
  switch (encoding(form).format) {
    case Format::StatusBranch:
    case Format::RelativeJump: *target = int64_t{address} + 2 + 2 * int64_t{fields.k}; return true;
    case Format::AbsoluteJump: *target = 2 * int64_t{fields.k}; return true;
    default: return false;
  }
}

std::string statement_text(Form form, const Fields& fields, const std::string& target) {
  return fill_in(spelling(form).vornu, form, fields, target, false);
}

std::string objdump_text(Form form, const Fields& fields) {
  return fill_in(spelling(form).objdump, form, fields, "", true);
}

}  // namespace vornu
