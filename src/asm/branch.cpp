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
    {word_text(Word::BcsB),  branch, Form::Brbs,  Form::None, Site::ShortBranchTooFar, Site::None, 0}, // carry set
    {word_text(Word::BloB),  branch, Form::Brbs,  Form::None, Site::ShortBranchTooFar, Site::None, 0},
    {word_text(Word::BeqB),  branch, Form::Brbs,  Form::None, Site::ShortBranchTooFar, Site::None, 1}, // zero
    {word_text(Word::BmiB),  branch, Form::Brbs,  Form::None, Site::ShortBranchTooFar, Site::None, 2}, // negative
    {word_text(Word::BvsB),  branch, Form::Brbs,  Form::None, Site::ShortBranchTooFar, Site::None, 3}, // overflow
    {word_text(Word::BltB),  branch, Form::Brbs,  Form::None, Site::ShortBranchTooFar, Site::None, 4}, // sign
    {word_text(Word::BhcsB), branch, Form::Brbs,  Form::None, Site::ShortBranchTooFar, Site::None, 5}, // half carry
    {word_text(Word::BtsB),  branch, Form::Brbs,  Form::None, Site::ShortBranchTooFar, Site::None, 6}, // T
    {word_text(Word::BisB),  branch, Form::Brbs,  Form::None, Site::ShortBranchTooFar, Site::None,
     7                                                                                              }, // interrupts enabled
    {word_text(Word::BccB),  branch, Form::Brbc,  Form::None, Site::ShortBranchTooFar, Site::None, 0}, // carry clear
    {word_text(Word::BhsB),  branch, Form::Brbc,  Form::None, Site::ShortBranchTooFar, Site::None, 0},
    {word_text(Word::BneB),  branch, Form::Brbc,  Form::None, Site::ShortBranchTooFar, Site::None, 1},
    {word_text(Word::BplB),  branch, Form::Brbc,  Form::None, Site::ShortBranchTooFar, Site::None, 2},
    {word_text(Word::BvcB),  branch, Form::Brbc,  Form::None, Site::ShortBranchTooFar, Site::None, 3},
    {word_text(Word::BgeB),  branch, Form::Brbc,  Form::None, Site::ShortBranchTooFar, Site::None, 4},
    {word_text(Word::BhccB), branch, Form::Brbc,  Form::None, Site::ShortBranchTooFar, Site::None, 5},
    {word_text(Word::BtcB),  branch, Form::Brbc,  Form::None, Site::ShortBranchTooFar, Site::None, 6},
    {word_text(Word::BicB),  branch, Form::Brbc,  Form::None, Site::ShortBranchTooFar, Site::None, 7},
    {word_text(Word::BrW),   branch, Form::Rjmp,  Form::None, Site::LongBranchTooFar,  Site::None, 0},
    {word_text(Word::BsrW),  branch, Form::Rcall, Form::None, Site::LongBranchTooFar,  Site::None, 0},
};

void branch(Assembly& a, const Mnemonic& m) {
  a.reader.read_operand(a.reader.operand_buffer());
  int32_t target = 0;
  evaluate_value(a.symbols, a.reader.operand_buffer().c_str(), &target);
  // The byte distance wraps like every address; the word offset truncates
  // toward zero, so an odd distance of -3 is -1 word.
  a.symbols.note_location_use();
  int32_t d = static_cast<int32_t>(static_cast<uint32_t>(target) - static_cast<uint32_t>(a.symbols.location()) - 2u);
  int32_t k = d / 2;
  const int32_t limit = encoding(m.form).format == Format::RelativeJump ? 2048 : 64;
  // Pass 1 does not know forward targets yet; it only needs the size.
  if (k < -limit || k > limit - 1) a.keep_out_of_replay();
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
