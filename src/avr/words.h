// The words of the language, each spelled once. The assembler's table of
// words (asm) and the disassembler's statements (disasm) both take their
// text from here, so that what the one writes the other reads.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vornu {

enum class Word : uint8_t {
  AddB,        // add.b
  AddcB,       // addc.b
  SubB,        // sub.b
  SubcB,       // subc.b
  AndB,        // and.b
  OrB,         // or.b
  EorB,        // eor.b
  CmpB,        // cmp.b
  CmpcB,       // cmpc.b
  BcsB,        // bcs.b
  BloB,        // blo.b
  BeqB,        // beq.b
  BmiB,        // bmi.b
  BvsB,        // bvs.b
  BltB,        // blt.b
  BhcsB,       // bhcs.b
  BtsB,        // bts.b
  BisB,        // bis.b
  BccB,        // bcc.b
  BhsB,        // bhs.b
  BneB,        // bne.b
  BplB,        // bpl.b
  BvcB,        // bvc.b
  BgeB,        // bge.b
  BhccB,       // bhcc.b
  BtcB,        // btc.b
  BicB,        // bic.b
  BrW,         // br.w
  BsrW,        // bsr.w
  JmpW,        // jmp.w
  JsrW,        // jsr.w
  JmpL,        // jmp.l
  JsrL,        // jsr.l
  Rts,         // rts
  RtsW,        // rts.w
  RtsL,        // rts.l
  Rte,         // rte
  RteW,        // rte.w
  RteL,        // rte.l
  SkipeqB,     // skipeq.b
  SkipeqBit,   // skipeq.bit
  Nop,         // nop
  Sleep,       // sleep
  Halt,        // halt
  WdogReset,   // wdog_reset
  Prog,        // prog
  BlkB,        // blk.b
  BlkW,        // blk.w
  BlkL,        // blk.l
  DcB,         // dc.b
  DcBw,        // dc.bw
  DcW,         // dc.w
  DcL,         // dc.l
  Even,        // even
  Odd,         // odd
  LabelBlock,  // label_block
  List,        // list
  Nolist,      // nolist
  MoveB,       // move.b
  MoveW,       // move.w
  MoveBit,     // move.bit
  MovepmB,     // movepm.b
  MuluB,       // mulu.b
  MulsB,       // muls.b
  MulsuB,      // mulsu.b
  FmuluB,      // fmulu.b
  FmulsB,      // fmuls.b
  FmulsuB,     // fmulsu.b
  NotB,        // not.b
  NegB,        // neg.b
  IncB,        // inc.b
  DecB,        // dec.b
  AsrB,        // asr.b
  LsrB,        // lsr.b
  RocrB,       // rocr.b
  RolB,        // rol.b
  RorB,        // ror.b
  AddqW,       // addq.w
  SubqW,       // subq.w
  If,          // if
  Else,        // else
  Endif,       // endif
  Include,     // include
  Macro,       // macro
  Endm,        // endm
  Exitm,       // exitm
  Rept,        // rept
  Endr,        // endr
  Equr,        // equr
  Listmac,     // listmac
  Nolistmac,   // nolistmac
  Count,
};

inline constexpr const char* kWordTexts[] = {
    "add.b",  "addc.b",      "sub.b",   "subc.b",   "and.b",      "or.b",   "eor.b",    "cmp.b",    "cmpc.b",
    "bcs.b",  "blo.b",       "beq.b",   "bmi.b",    "bvs.b",      "blt.b",  "bhcs.b",   "bts.b",    "bis.b",
    "bcc.b",  "bhs.b",       "bne.b",   "bpl.b",    "bvc.b",      "bge.b",  "bhcc.b",   "btc.b",    "bic.b",
    "br.w",   "bsr.w",       "jmp.w",   "jsr.w",    "jmp.l",      "jsr.l",  "rts",      "rts.w",    "rts.l",
    "rte",    "rte.w",       "rte.l",   "skipeq.b", "skipeq.bit", "nop",    "sleep",    "halt",     "wdog_reset",
    "prog",   "blk.b",       "blk.w",   "blk.l",    "dc.b",       "dc.bw",  "dc.w",     "dc.l",     "even",
    "odd",    "label_block", "list",    "nolist",   "move.b",     "move.w", "move.bit", "movepm.b", "mulu.b",
    "muls.b", "mulsu.b",     "fmulu.b", "fmuls.b",  "fmulsu.b",   "not.b",  "neg.b",    "inc.b",    "dec.b",
    "asr.b",  "lsr.b",       "rocr.b",  "rol.b",    "ror.b",      "addq.w", "subq.w",   "if",       "else",
    "endif",  "include", "macro", "endm", "exitm", "rept", "endr", "equr", "listmac", "nolistmac",
};
static_assert(sizeof kWordTexts / sizeof kWordTexts[0] == static_cast<size_t>(Word::Count), "one text per word");

constexpr const char* word_text(Word w) { return kWordTexts[static_cast<size_t>(w)]; }

}  // namespace vornu
