// The statements of the language: the table of every word, the instruction
// families and the directives that assemble them, and the parts of a run they
// work with.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "asm/conditions.h"
#include "avr/device.h"
#include "avr/encoding.h"
#include "avr/operand.h"
#include "avr/words.h"
#include "base/diagnostic.h"
#include "output/emitter.h"
#include "source/reader.h"
#include "symbols/symbol_table.h"

namespace vornu {

// The register aliases: each name, folded, and the register or pair it
// stands for; and the operand with them put in.
struct RegisterAliases {
  std::map<std::string, std::string, std::less<>> names;
  std::string operand;
};

// The instruction a statement made in the first pass, as it went to
// emit_form, and what stood in the way of making it again from that alone.
struct InstructionCapture {
  int count = 0;  // instructions made
  bool unusable = false;
  Form form = Form::None;
  Fields fields = {};
};

// The operands decoded so far whose texts alone decide them (no symbol
// among them), by their texts: a program writes the same registers,
// pointers and numbers again and again.
struct DecodedOperands {
  static constexpr int kSlots = 1024;
  static constexpr size_t kLongest = 15;
  struct Slot {
    uint64_t text[2] = {};  // the text's bytes, zero past its end
    uint8_t length = 0;     // 0: empty
    Operand operand;
  };
  Slot slots[kSlots];
};

// The parts a statement's handler works with: the reader for its operands,
// the symbol table for their values, the emitter (the stream of items) for
// the code and the listing, the conditionals for the directives, and the device the code is
// for (nullptr: none, every instruction goes).
struct Assembly {
  Reader& reader;
  SymbolTable& symbols;
  Emitter& emit;
  Conditions conditions = {};  // the blocks of conditional assembly
  const Device* device = nullptr;
  // The register aliases (`temp equr r16`), put into each operand; nullptr
  // while there are none.
  struct RegisterAliases* aliases = nullptr;
  // In the first pass, while an instruction's statement is assembled: what
  // it makes (see dispatch).
  InstructionCapture* capture = nullptr;
  // Made when the first operand is decoded.
  std::unique_ptr<DecodedOperands> decoded = nullptr;
  // Every statement assembled again in the second pass, none replayed from
  // the first: an editor's index hears of every name looked up.
  bool no_replay = false;
  // The statement's outcome may not stand for it in the second pass: it
  // checks there what the first pass does not.
  void keep_out_of_replay() {
    if (capture) capture->unusable = true;
  }
};

struct Mnemonic;
using Handler = void (*)(Assembly&, const Mnemonic&);

// One word and how to assemble it. A family's matching routine reads the
// fields it needs: the instruction form it makes and a second one (the
// immediate or the extended form), the site of a form error and, for
// families with two checks, the second site; `arg` is a family's own small
// parameter (an item size, a status bit, a count).
struct Mnemonic {
  const char* word;
  Handler handler;
  Form form;
  Form form2;
  Site site;
  Site site2;
  int arg;
};

// The instruction of `form` with `fields` into the stream of items, once the
// device has it (its memory is checked in the second pass, where every value
// is known).
[[gnu::always_inline]] inline void emit_form(Assembly& a, Form form, const Fields& fields) {
  if (a.capture) {
    ++a.capture->count;
    a.capture->form = form;
    a.capture->fields = fields;
  }
  if (a.device) form = form_on_device(a.device, form, fields, a.symbols.second_pass());
  a.emit.instruction(form, fields);
}

// The row of `word`, or nullptr; only words beginning with a letter have rows.
const Mnemonic* find_mnemonic(std::string_view word);
// The statement of `word` (neither a conditional word nor an assignment);
// false, with nothing of the statement read, where the word has no row:
// the run may know it (a macro's call, an alias). Where it does not, the
// stop of a word that is no word of the language.
bool assemble_known_word(Assembly& a, std::string_view word);
[[noreturn, gnu::cold]] void stop_unknown_word(std::string_view word);

// Every row of the language, for the tests that walk the whole table.
struct MnemonicFamily {
  const Mnemonic* rows;
  int count;
};
const MnemonicFamily* mnemonic_families(int* count);
// The words of the table that are directives, not operations; and the words
// of conditional assembly and include, which the run follows itself.
const MnemonicFamily directive_family();
inline constexpr const char* kWordsOfTheRun[] = {
    word_text(Word::If),    word_text(Word::Else), word_text(Word::Endif), word_text(Word::Include),
    word_text(Word::Macro), word_text(Word::Endm), word_text(Word::Exitm), word_text(Word::Rept),
    word_text(Word::Endr),  word_text(Word::Equr), word_text(Word::Listmac), word_text(Word::Nolistmac)};

// The words of where the bytes go, which the run follows itself where no
// macro of the same name is defined: "org ADDR" and "section NAME".
inline constexpr const char* kSectionWords[] = {"org", "section"};

// Each family: its table of words and the routine that matches them.
const MnemonicFamily alu_family();
const MnemonicFamily single_family();
const MnemonicFamily multiply_family();
const MnemonicFamily move_byte_family();
const MnemonicFamily move_word_family();
const MnemonicFamily branch_family();
const MnemonicFamily control_family();

// A stop where a two-operand word lacks its operands: at the first where
// there are none, else at the missing destination; returns when both stand.
void missing_operand_error(const Mnemonic& m, const Operand& src, const Operand& dst);

// The form error of an operation of two operands, source and destination,
// that has an immediate form (`immediate`) or not: a stop that says where
// the destination is an immediate, where an immediate goes to a register
// below r16 or does not fit a byte, where an immediate has no form at all;
// else the operation's plain form error. Cold: only a failing line calls it.
[[noreturn, gnu::cold]] void two_operand_form_error(const Mnemonic& m, const Operand& src, const Operand& dst,
                                                    bool immediate);
// "rN", as the source writes a register.
inline std::string register_text(int n) { return "r" + std::to_string(n); }

// The next operand, read and decoded: a register at once, anything else
// by operand_of.
Operand operand_of(Assembly& a, OperandText text);
inline Operand next_operand(Assembly& a) {
  Operand d;
  const OperandText text = a.reader.operand_text();
  if (!a.aliases && decode_register(text, d)) return d;
  return operand_of(a, text);
}

// "name = expr" and "name == expr" (global).
void assignment(Assembly& a, const char* name, bool global);
// "if", "else" and "endif".
void if_directive(Assembly& a);
void else_directive(Assembly& a);
void endif_directive(Assembly& a);

}  // namespace vornu
