#include "disasm/statements.h"

#include <cstdio>

#include "avr/words.h"
#include "base/diagnostic.h"

namespace vornu {

namespace {

// A form's two spellings: the statement, as its word from the words of the
// language and its operands, and avr-objdump's. In the templates, %d and %r are the registers of
// the fields d and r, %p and %P their pairs (r25|r24), %k the immediate,
// %a the port, %b the bit, %q the displacement, %m the data address, %t the
// target and %s the word or mnemonic that the status bit picks. In the
// language (vornu) an immediate is #$xx and a port ?$xx; avr-objdump writes
// %K for an immediate byte (0xFF), %k for a word immediate (0x3f), %j for
// an absolute target and %o for a relative one (.+4).
struct Spelling {
  Word word;             // the statement's word; Word::Count where the status bit picks it
  const char* operands;  // the statement's operands
  const char* objdump;
  bool not_r0;  // r0 takes the form without operands: the statement for r0 makes another word
};

constexpr Spelling kSpellings[] = {
    {Word::AddB,      "%r,%d",           "add %d, %r",    false},
    {Word::AddcB,     "%r,%d",           "adc %d, %r",    false},
    {Word::SubB,      "%r,%d",           "sub %d, %r",    false},
    {Word::SubB,      "%k,%d",           "subi %d, %K",   false},
    {Word::SubcB,     "%r,%d",           "sbc %d, %r",    false},
    {Word::SubcB,     "%k,%d",           "sbci %d, %K",   false},
    {Word::AndB,      "%r,%d",           "and %d, %r",    false},
    {Word::AndB,      "%k,%d",           "andi %d, %K",   false},
    {Word::OrB,       "%r,%d",           "or %d, %r",     false},
    {Word::OrB,       "%k,%d",           "ori %d, %K",    false},
    {Word::EorB,      "%r,%d",           "eor %d, %r",    false},
    {Word::CmpB,      "%r,%d",           "cp %d, %r",     false},
    {Word::CmpB,      "%k,%d",           "cpi %d, %K",    false},
    {Word::CmpcB,     "%r,%d",           "cpc %d, %r",    false},
    {Word::SkipeqB,   "%r,%d",           "cpse %d, %r",   false},
    {Word::MoveB,     "%r,%d",           "mov %d, %r",    false},
    {Word::MoveB,     "%k,%d",           "ldi %d, %K",    false},
    {Word::NotB,      "%d",              "com %d",        false},
    {Word::NegB,      "%d",              "neg %d",        false},
    {Word::IncB,      "%d",              "inc %d",        false},
    {Word::DecB,      "%d",              "dec %d",        false},
    {Word::AsrB,      "#1,%d",           "asr %d",        false},
    {Word::LsrB,      "#1,%d",           "lsr %d",        false},
    {Word::RocrB,     "#1,%d",           "ror %d",        false},
    {Word::RolB,      "#4,%d",           "swap %d",       false},
    {Word::AddqW,     "%k,%p",           "adiw %d, %k",   false},
    {Word::SubqW,     "%k,%p",           "sbiw %d, %k",   false},
    {Word::MuluB,     "%r,%d,r1|r0",     "mul %d, %r",    false},
    {Word::MulsB,     "%r,%d,r1|r0",     "muls %d, %r",   false},
    {Word::MulsuB,    "%r,%d,r1|r0",     "mulsu %d, %r",  false},
    {Word::FmuluB,    "%r,%d,r1|r0",     "fmul %d, %r",   false},
    {Word::FmulsB,    "%r,%d,r1|r0",     "fmuls %d, %r",  false},
    {Word::FmulsuB,   "%r,%d,r1|r0",     "fmulsu %d, %r", false},
    {Word::MoveB,     "(r27|r26),%d",    "ld %d, X",      false},
    {Word::MoveB,     "(r27|r26)+,%d",   "ld %d, X+",     false},
    {Word::MoveB,     "-(r27|r26),%d",   "ld %d, -X",     false},
    {Word::MoveB,     "(r29|r28),%d",    "ld %d, Y",      false},
    {Word::MoveB,     "(r29|r28)+,%d",   "ld %d, Y+",     false},
    {Word::MoveB,     "-(r29|r28),%d",   "ld %d, -Y",     false},
    {Word::MoveB,     "(r31|r30),%d",    "ld %d, Z",      false},
    {Word::MoveB,     "(r31|r30)+,%d",   "ld %d, Z+",     false},
    {Word::MoveB,     "-(r31|r30),%d",   "ld %d, -Z",     false},
    {Word::MoveB,     "%q(r29|r28),%d",  "ldd %d, Y+%q",  false},
    {Word::MoveB,     "%q(r31|r30),%d",  "ldd %d, Z+%q",  false},
    {Word::MoveB,     "%m,%d",           "lds %d, %m",    false},
    {Word::MoveB,     "+(sp),%d",        "pop %d",        false},
    {Word::MoveB,     "%a,%d",           "in %d, %a",     false},
    {Word::MoveB,     "%d,(r27|r26)",    "st X, %d",      false},
    {Word::MoveB,     "%d,(r27|r26)+",   "st X+, %d",     false},
    {Word::MoveB,     "%d,-(r27|r26)",   "st -X, %d",     false},
    {Word::MoveB,     "%d,(r29|r28)",    "st Y, %d",      false},
    {Word::MoveB,     "%d,(r29|r28)+",   "st Y+, %d",     false},
    {Word::MoveB,     "%d,-(r29|r28)",   "st -Y, %d",     false},
    {Word::MoveB,     "%d,(r31|r30)",    "st Z, %d",      false},
    {Word::MoveB,     "%d,(r31|r30)+",   "st Z+, %d",     false},
    {Word::MoveB,     "%d,-(r31|r30)",   "st -Z, %d",     false},
    {Word::MoveB,     "%d,%q(r29|r28)",  "std Y+%q, %d",  false},
    {Word::MoveB,     "%d,%q(r31|r30)",  "std Z+%q, %d",  false},
    {Word::MoveB,     "%d,%m",           "sts %m, %d",    false},
    {Word::MoveB,     "%d,(sp)-",        "push %d",       false},
    {Word::MoveB,     "%d,%a",           "out %a, %d",    false},
    {Word::MoveW,     "%P,%p",           "movw %d, %r",   false},
    {Word::MoveBit,   "%d[%b],sr[6]",    "bst %d, %b",    false},
    {Word::MoveBit,   "sr[6],%d[%b]",    "bld %d, %b",    false},
    {Word::MoveBit,   "#0,sr[%b]",       "%s",            false},
    {Word::MoveBit,   "#1,sr[%b]",       "%s",            false},
    {Word::MoveBit,   "#0,%a[%b]",       "cbi %a, %b",    false},
    {Word::MoveBit,   "#1,%a[%b]",       "sbi %a, %b",    false},
    {Word::SkipeqBit, "#0,%d[%b]",       "sbrc %d, %b",   false},
    {Word::SkipeqBit, "#1,%d[%b]",       "sbrs %d, %b",   false},
    {Word::SkipeqBit, "#0,%a[%b]",       "sbic %a, %b",   false},
    {Word::SkipeqBit, "#1,%a[%b]",       "sbis %a, %b",   false},
    {Word::MovepmB,   "(r31|r30),r0",    "lpm",           false},
    {Word::MovepmB,   "(r31|r30),%d",    "lpm %d, Z",     true },
    {Word::MovepmB,   "(r31|r30)+,%d",   "lpm %d, Z+",    false},
    {Word::MovepmB,   "(*|r31|r30),r0",  "elpm",          false},
    {Word::MovepmB,   "(*|r31|r30),%d",  "elpm %d, Z",    true },
    {Word::MovepmB,   "(*|r31|r30)+,%d", "elpm %d, Z+",   false},
    {Word::Count,     "%t",              "%s %o",         false},
    {Word::Count,     "%t",              "%s %o",         false},
    {Word::BrW,       "%t",              "rjmp %o",       false},
    {Word::BsrW,      "%t",              "rcall %o",      false},
    {Word::JmpL,      "%t",              "jmp %j",        false},
    {Word::JsrL,      "%t",              "call %j",       false},
    {Word::JmpW,      "(r31|r30)",       "ijmp",          false},
    {Word::JsrW,      "(r31|r30)",       "icall",         false},
    {Word::JmpL,      "(*|r31|r30)",     "eijmp",         false},
    {Word::JsrL,      "(*|r31|r30)",     "eicall",        false},
    {Word::Rts,       "",                "ret",           false},
    {Word::Rte,       "",                "reti",          false},
    {Word::Nop,       "",                "nop",           false},
    {Word::Sleep,     "",                "sleep",         false},
    {Word::Halt,      "",                "break",         false},
    {Word::WdogReset, "",                "wdr",           false},
    {Word::Prog,      "",                "spm",           false},
    {Word::MoveB,     "%m,%d",           "lds %d, %m",    false},
    {Word::MoveB,     "%d,%m",           "sts %m, %d",    false},
};
static_assert(sizeof kSpellings / sizeof kSpellings[0] == static_cast<size_t>(Form::Count), "one spelling per form");

const Spelling& spelling(Form form) { return kSpellings[static_cast<size_t>(form)]; }

// The words and mnemonics that a status bit picks: the branches on a bit
// set and clear, and avr-objdump's names of BSET and BCLR.
const char* const kBranchOnSet[8] = {word_text(Word::BcsB), word_text(Word::BeqB),  word_text(Word::BmiB),
                                     word_text(Word::BvsB), word_text(Word::BltB),  word_text(Word::BhcsB),
                                     word_text(Word::BtsB), word_text(Word::BisB)};
const char* const kBranchOnClear[8] = {word_text(Word::BccB), word_text(Word::BneB),  word_text(Word::BplB),
                                       word_text(Word::BvcB), word_text(Word::BgeB),  word_text(Word::BhccB),
                                       word_text(Word::BtcB), word_text(Word::BicB)};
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
std::string fill_in(const char* pattern, Form form, const Fields& f, const std::string& target, bool objdump,
                    const std::string& port = "", const std::string& memory = "") {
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
      case 'a': out += objdump || port.empty() ? format(objdump ? "0x%02lx" : "?$%02lx", f.k) : "?" + port; break;
      case 'b': out += format("%ld", f.b); break;
      case 'q': out += format("%ld", f.k); break;
      case 'm':
        if (!objdump && !memory.empty()) {
          out += memory;
          break;
        }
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

std::string statement_text(Form form, const Fields& fields, const std::string& target, const std::string& port,
                           const std::string& memory) {
  const Spelling& s = spelling(form);
  std::string pattern = s.word == Word::Count ? "%s" : word_text(s.word);
  if (*s.operands) pattern += std::string(" ") + s.operands;
  return fill_in(pattern.c_str(), form, fields, target, false, port, memory);
}

std::string objdump_text(Form form, const Fields& fields) {
  return fill_in(spelling(form).objdump, form, fields, "", true);
}

}  // namespace vornu
