// Branches relative to the location counter, in words from the next
// instruction: the conditional ones on a status bit set (BRBS) or clear
// (BRBC), -64..63 words; br.w and bsr.w (RJMP, RCALL), -2048..2047.
#include <cstdio>

#include "asm/assembly.h"
#include "symbols/expression.h"

namespace vornu {

namespace {

void branch(Assembly& a, const Mnemonic& m);

const Mnemonic rows[] = {
  // word, routine, form, -, site, -, status bit
    {"bcs.b",  branch, Form::Brbs,  Form::None, Site::ShortBranchTooFar, Site::None, 0}, // carry set
    {"blo.b",  branch, Form::Brbs,  Form::None, Site::ShortBranchTooFar, Site::None, 0},
    {"beq.b",  branch, Form::Brbs,  Form::None, Site::ShortBranchTooFar, Site::None, 1}, // zero
    {"bmi.b",  branch, Form::Brbs,  Form::None, Site::ShortBranchTooFar, Site::None, 2}, // negative
    {"bvs.b",  branch, Form::Brbs,  Form::None, Site::ShortBranchTooFar, Site::None, 3}, // overflow
    {"blt.b",  branch, Form::Brbs,  Form::None, Site::ShortBranchTooFar, Site::None, 4}, // sign
    {"bhcs.b", branch, Form::Brbs,  Form::None, Site::ShortBranchTooFar, Site::None, 5}, // half carry
    {"bts.b",  branch, Form::Brbs,  Form::None, Site::ShortBranchTooFar, Site::None, 6}, // T
    {"bis.b",  branch, Form::Brbs,  Form::None, Site::ShortBranchTooFar, Site::None, 7}, // interrupts enabled
    {"bcc.b",  branch, Form::Brbc,  Form::None, Site::ShortBranchTooFar, Site::None, 0}, // carry clear
    {"bhs.b",  branch, Form::Brbc,  Form::None, Site::ShortBranchTooFar, Site::None, 0},
    {"bne.b",  branch, Form::Brbc,  Form::None, Site::ShortBranchTooFar, Site::None, 1},
    {"bpl.b",  branch, Form::Brbc,  Form::None, Site::ShortBranchTooFar, Site::None, 2},
    {"bvc.b",  branch, Form::Brbc,  Form::None, Site::ShortBranchTooFar, Site::None, 3},
    {"bge.b",  branch, Form::Brbc,  Form::None, Site::ShortBranchTooFar, Site::None, 4},
    {"bhcc.b", branch, Form::Brbc,  Form::None, Site::ShortBranchTooFar, Site::None, 5},
    {"btc.b",  branch, Form::Brbc,  Form::None, Site::ShortBranchTooFar, Site::None, 6},
    {"bic.b",  branch, Form::Brbc,  Form::None, Site::ShortBranchTooFar, Site::None, 7},
    {"br.w",   branch, Form::Rjmp,  Form::None, Site::LongBranchTooFar,  Site::None, 0},
    {"bsr.w",  branch, Form::Rcall, Form::None, Site::LongBranchTooFar,  Site::None, 0},
};

void branch(Assembly& a, const Mnemonic& m) {
  a.reader.read_operand(a.reader.operand_buffer());
  int32_t target = 0;
  evaluate_value(a.symbols, a.reader.operand_buffer().c_str(), &target);
  // The byte distance wraps like every address; the word offset truncates
  // toward zero, so an odd distance of -3 is -1 word.
  int32_t d = static_cast<int32_t>(static_cast<uint32_t>(target) - static_cast<uint32_t>(a.symbols.location()) - 2u);
  int32_t k = d / 2;
  const int32_t limit = encoding(m.form).format == Format::RelativeJump ? 2048 : 64;
  // Pass 1 does not know forward targets yet; it only needs the size.
  if (a.symbols.second_pass() && (k < -limit || k > limit - 1)) {
    char text[128];
    std::snprintf(text, sizeof text, "branch target $%x is %d words away; the reach of '%s' is %d..%d words",
                  static_cast<unsigned>(target), k, m.word, -limit, limit - 1);
    stop(m.site, text);
  }
  emit_form(a, m.form, {0, 0, k, m.arg});
}

}  // namespace

const MnemonicFamily branch_family() { return {rows, static_cast<int>(sizeof rows / sizeof rows[0])}; }

}  // namespace vornu
