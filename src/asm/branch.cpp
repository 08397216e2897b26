// Branches relative to the location counter, in words from the next instruction.
//   conditional:   1111 0skk kkkk kbbb   s: 0 branch if status bit b set, 1 if clear
//   br.w, bsr.w:   110c kkkk kkkk kkkk   RJMP, RCALL
#include "asm/assembly.h"
#include "asm/directives.h"
#include "symbols/expression.h"

namespace vornu {

namespace {

enum Reach { SHORT = 0, LONG = 1 };

void branch(Assembly& a, const Mnemonic& m);

const Mnemonic rows[] = {
    // word, routine, base, -, site, -, reach
    {"bcs.b",  branch, 0xF000, 0, Site::ShortBranchTooFar, Site::None, SHORT},  // carry set
    {"blo.b",  branch, 0xF000, 0, Site::ShortBranchTooFar, Site::None, SHORT},
    {"beq.b",  branch, 0xF001, 0, Site::ShortBranchTooFar, Site::None, SHORT},  // zero
    {"bmi.b",  branch, 0xF002, 0, Site::ShortBranchTooFar, Site::None, SHORT},  // negative
    {"bvs.b",  branch, 0xF003, 0, Site::ShortBranchTooFar, Site::None, SHORT},  // overflow
    {"blt.b",  branch, 0xF004, 0, Site::ShortBranchTooFar, Site::None, SHORT},  // sign
    {"bhcs.b", branch, 0xF005, 0, Site::ShortBranchTooFar, Site::None, SHORT},  // half carry
    {"bts.b",  branch, 0xF006, 0, Site::ShortBranchTooFar, Site::None, SHORT},  // T
    {"bis.b",  branch, 0xF007, 0, Site::ShortBranchTooFar, Site::None, SHORT},  // interrupts enabled
    {"bcc.b",  branch, 0xF400, 0, Site::ShortBranchTooFar, Site::None, SHORT},  // carry clear
    {"bhs.b",  branch, 0xF400, 0, Site::ShortBranchTooFar, Site::None, SHORT},
    {"bne.b",  branch, 0xF401, 0, Site::ShortBranchTooFar, Site::None, SHORT},
    {"bpl.b",  branch, 0xF402, 0, Site::ShortBranchTooFar, Site::None, SHORT},
    {"bvc.b",  branch, 0xF403, 0, Site::ShortBranchTooFar, Site::None, SHORT},
    {"bge.b",  branch, 0xF404, 0, Site::ShortBranchTooFar, Site::None, SHORT},
    {"bhcc.b", branch, 0xF405, 0, Site::ShortBranchTooFar, Site::None, SHORT},
    {"btc.b",  branch, 0xF406, 0, Site::ShortBranchTooFar, Site::None, SHORT},
    {"bic.b",  branch, 0xF407, 0, Site::ShortBranchTooFar, Site::None, SHORT},
    {"br.w",   branch, 0xC000, 0, Site::LongBranchTooFar,  Site::None, LONG},  // RJMP
    {"bsr.w",  branch, 0xD000, 0, Site::LongBranchTooFar,  Site::None, LONG},  // RCALL
};

void branch(Assembly& a, const Mnemonic& m) {
  a.reader.read_operand(a.reader.operand_buffer());
  int32_t target = 0;
  evaluate_value(a.symbols, a.reader.operand_buffer().c_str(), &target);
  // The byte distance wraps like every address; the word offset truncates
  // toward zero, so an odd distance of -3 is -1 word.
  int32_t d = static_cast<int32_t>(static_cast<uint32_t>(target) - static_cast<uint32_t>(a.symbols.location()) - 2u);
  int32_t k = d / 2;
  const int32_t limit = m.arg == LONG ? 2048 : 64;
  // Pass 1 does not know forward targets yet; it only needs the size.
  if (a.symbols.second_pass() && (k < -limit || k > limit - 1)) stop(m.site);
  if (m.arg == LONG)
    a.emit.word(m.base + (k & 0xFFF));
  else
    a.emit.word(m.base + ((k & 0x7F) << 3));
}

}  // namespace

const MnemonicFamily branch_family() { return {rows, static_cast<int>(sizeof rows / sizeof rows[0])}; }

}  // namespace vornu
