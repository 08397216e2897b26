// The stops of a run: where each was raised (its site, the number the console
// shows) and the message it prints, which follows from the site.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

namespace vornu {

// The messages, in the order of their numbers. The gaps (Unused*) print "-".
enum class Message : uint8_t {
  NormalEnd,
  UnknownWord,
  OddInstructionAddress,
  Unused3,
  ByteValueTooLarge,
  WordValueTooLarge,
  BranchTooFar,
  Unused7,
  Unused8,
  InvalidOperand,
  SymbolNotFound,
  NoValue,
  InvalidCharacter,
  Unused13,
  InvalidExpression,
  Unused15,
  Unused16,
  BlankInName,
  DotInName,
  DefinedTwice,
  TooManyOperands,
  LineTooLong,
  CharacterConstantTooLong,
  NamePoolFull,
  SymbolTableFull,
  UnclosedString,
  TooManyBrackets,
  EndifMissing,
  TooManyIfs,
  TooManyElses,
  TooManyEndifs,
  SourceNotOpened,
  ListingNotOpened,
  ImageNotOpened,
  ListingNotWritten,
  ImageNotWritten,
  HexNotWritten,
  SourceNotRead,
  SourceChanged,
  SourceTooLarge,
  ImageTooLarge,
  IncludeNameMissing,
  IncludeNotFound,
  IncludeTooDeep,
  IncludeRecursive,
  InstructionNotOnDevice,
  RegisterNotOnDevice,
  FlashFull,
  JumpPastFlash,
  DataAddressPastDevice,
  OutOfMemory,
  MacroInvalid,
  MacroDefinedTwice,
  EndmMissing,
  EndmOutOfPlace,
  EndrMissing,
  EndrOutOfPlace,
  ExitmOutOfPlace,
  ExpansionTooDeep,
  ExpansionTooLarge,
  AliasInvalid,
  CodeOverlap,
  NotInSection,
  SectionUnknown,
  EepromFull,
  RamFull,
  Count
};

// The text of a message, as the console prints it.
const char* message_text(Message m);
inline const char* message_text(int m) {
  return m >= 0 && m < static_cast<int>(Message::Count) ? message_text(static_cast<Message>(m)) : "-";
}

// Every place that can stop a run. An operation's form error is named after
// the operation (AddForm: add.b with operands it does not take); a second
// check of the same operation has a name of its own.
enum class Site : int16_t {
  NormalEnd = 0,
  SourceNotOpened = 1,
  SourceGoneBeforePass2 = 2,
  ListingNotCreated = 3,  // also the HEX file, at the end
  ImageNotCreated = 4,
  WordWithoutLetter = 5,  // a statement's word begins with @, _ or .
  EndifMissing = 6,
  UnknownWordA = 7,  // 7 + the word's first letter - 'a'
  UnknownWordZ = 32,
  TooManyIfs = 33,
  IfValueUnknown = 34,
  ElseOutOfPlace = 35,
  EndifOutOfPlace = 36,
  AddForm = 37,
  AddcForm = 38,
  AddqForm = 39,
  AndForm = 40,
  AsrForm = 41,
  ShortBranchTooFar = 42,
  LongBranchTooFar = 43,
  BlkByteCountUnknown = 44,
  BlkByteFillTooLarge = 45,
  BlkLongCountUnknown = 46,
  BlkWordCountUnknown = 47,
  BlkWordFillTooLarge = 48,
  CmpForm = 49,
  CmpcForm = 50,
  DcByteStringOpen = 51,
  DcByteValueTooLarge = 52,
  DcByteWordStringOpen = 53,
  DcByteWordValueTooLarge = 54,
  DcWordValueTooLarge = 55,
  DecForm = 56,
  EorForm = 57,
  EvenAlignmentInvalid = 58,
  EvenFillTooLarge = 59,
  FmulsForm = 60,
  FmulsRegisters = 61,
  FmulsuForm = 62,
  FmulsuRegisters = 63,
  FmuluForm = 64,
  FmuluRegisters = 65,
  IncForm = 66,
  JmpLongOddAddress = 67,
  JmpLongForm = 68,
  JmpWordForm = 69,
  JsrLongOddAddress = 70,
  JsrLongForm = 71,
  JsrWordForm = 72,
  LabelBlockTableFull = 73,
  LsrForm = 74,
  MoveByteForm = 75,  // move.b and move.bit
  MoveWordForm = 76,
  MovepmForm = 77,
  MulsForm = 78,
  MulsRegisters = 79,
  MulsuForm = 80,
  MulsuRegisters = 81,
  MuluForm = 82,
  MuluRegisters = 83,
  NegForm = 84,
  NotForm = 85,
  OrForm = 86,
  RocrForm = 87,
  RotateForm = 88,  // rol.b and ror.b
  SkipeqForm = 89,
  SkipeqBitForm = 90,
  SubForm = 91,
  SubcForm = 92,
  SubqForm = 93,
  SymbolUndefined = 94,
  TooManyBrackets = 95,
  ValueMissing = 96,
  TermInvalid = 97,
  EqualSignAlone = 98,
  ExclamationAlone = 99,
  OperatorUnknown = 100,
  OperandStackEmpty = 101,  // cannot happen: an operator is only read after a value
  BracketUnopened = 102,
  ExpressionUnbalanced = 103,
  CharacterConstantTooLong = 104,
  BlankInName = 105,
  PairInvalid = 106,
  ExtendedPointerInvalid = 107,
  PostIncrementInvalid = 108,
  ExtendedPostIncrementInvalid = 109,
  PreDecrementInvalid = 110,
  PointerInvalid = 111,
  DisplacementTooLarge = 112,
  PopInvalid = 113,
  PushInvalid = 114,
  StatusBitTooLarge = 115,
  RegisterBitTooLarge = 116,
  HighRegisterBitTooLarge = 117,
  PortBitUnopened = 118,
  BitPortTooLarge = 119,
  PortBitTooLarge = 120,
  PortTooLarge = 121,
  DivisionByZero = 122,
  StatementCharacterInvalid = 123,
  LabelCharacterInvalid = 124,
  DotInName = 125,
  VariableUndefined = 126,
  DefinedTwice = 127,
  NamePoolFull = 128,
  SymbolTableFull = 129,
  TooManyOperands = 130,
  LineTooLong = 131,
  ListingNotWritten = 132,
  ImageNotWritten = 133,
  HexNotWritten = 134,
  SourceNotRead = 135,
  SourceChanged = 136,
  SourceTooLarge = 137,
  ImageTooLarge = 138,
  IncludeNameMissing = 139,
  IncludeNotFound = 140,
  IncludeTooDeep = 141,
  IncludeRecursive = 142,
  InstructionNotOnDevice = 143,  // the --mcu device lacks the instruction
  RegisterNotOnDevice = 144,     // r0..r15 on the reduced core
  FlashFull = 145,               // the image grows past the device's flash
  JumpPastFlash = 146,           // a jmp.l/jsr.l target past the flash
  DataAddressPastDevice = 147,   // an lds/sts address past the data space
  OutOfMemory = 148,             // the memory the run asked for was not given
  MacroNameInvalid = 149,        // no name, or a word's, a stem's or an alias's
  MacroDefinedTwice = 150,
  MacroInMacro = 151,            // a definition inside a definition
  EndmMissing = 152,
  EndmOutOfPlace = 153,
  ReptCountUnknown = 154,
  ReptCountInvalid = 155,        // below 0
  EndrMissing = 156,
  EndrOutOfPlace = 157,
  ExitmOutOfPlace = 158,
  ExpansionTooDeep = 159,        // files and expansions nested past the limit
  ExpansionTooLarge = 160,       // the expansions' lines past the run's bound
  AliasNameTaken = 161,
  AliasRegisterInvalid = 162,
  OrgAddressUnknown = 163,       // org with a symbol not defined before it
  OrgAddressInvalid = 164,       // below 0, or past the largest memory
  CodeOverlap = 165,             // two pieces of code on the same byte
  SectionUnknown = 166,          // section without code, eeprom or data
  InstructionOutOfCode = 167,    // an instruction in the eeprom or data section
  ByteInData = 168,              // a byte written in the data section
  EepromFull = 169,              // data past the device's EEPROM
  RamFull = 170,                 // variables past the device's RAM
  None = -1,                     // no check of its own (a row without a second check)
};

// The message of a site: one table for all of them.
Message message_of(Site s);
// The site of an unknown word, by its first letter a..z.
constexpr Site unknown_word_site(int letter) {
  return static_cast<Site>(static_cast<int>(Site::UnknownWordA) + (letter - 'a'));
}

// Thrown by stop and by a file that cannot be written; the top level prints
// it, puts the files in order and exits. The numbers are those the console
// prints. Where the check knows what is wrong, `detail` says it in English
// (the unknown word, the value and the range it left), and `name` is the
// symbol the stop is about.
// `operand` (from 1) is the operand at fault where it is not the one read
// last, and `token` the text inside it that is (a register, a value). Where
// the reader of the operand knows the token's place, `token_at` is its
// offset in the operand's text as read (folded, without the blanks between
// its tokens) and `token_length` its length there; the report maps them back
// to the line's columns.
struct Diagnostic {
  int site;
  int msg;
  std::string detail = {};
  std::string name = {};
  int operand = 0;
  std::string token = {};
  int column = 0;          // where the reader itself knows the character at fault
  int16_t token_at = -1;   // -1: the place of the token is not known
  int16_t token_length = 0;
};

inline Diagnostic diagnostic_of(Site s) { return Diagnostic{static_cast<int>(s), static_cast<int>(message_of(s))}; }

// Stops at site `s`: the statement, and the run unless it goes on after
// errors. The normal end is no stop: the run returns it (Site::NormalEnd).
[[noreturn]] inline void stop(Site s) { throw diagnostic_of(s); }
[[noreturn]] inline void stop(Site s, std::string detail, std::string name = {}) {
  Diagnostic d = diagnostic_of(s);
  d.detail = std::move(detail);
  d.name = std::move(name);
  throw d;
}

// A stop about operand `operand` (from 1) of the statement, `token` the text in
// it at fault (empty: the whole operand).
[[noreturn]] inline void stop_at_operand(Site s, int operand, std::string detail, std::string token = {}) {
  Diagnostic d = diagnostic_of(s);
  d.detail = std::move(detail);
  d.operand = operand;
  d.token = std::move(token);
  throw d;
}

// A stop about `token` in the operand being read.
[[noreturn]] inline void stop_at_token(Site s, std::string detail, std::string token) {
  stop_at_operand(s, 0, std::move(detail), std::move(token));
}
// A diagnostic about the `length` bytes at offset `at` of the operand's text.
inline Diagnostic diagnostic_at(Site s, std::string detail, int at, size_t length) {
  Diagnostic d = diagnostic_of(s);
  d.detail = std::move(detail);
  d.token_at = static_cast<int16_t>(at);
  d.token_length = static_cast<int16_t>(length);
  return d;
}
// A stop about `token`, at offset `at` of the text of the operand being read.
[[noreturn]] inline void stop_at_token(Site s, std::string detail, std::string token, int at) {
  Diagnostic d = diagnostic_at(s, std::move(detail), at, token.size());
  d.token = std::move(token);
  throw d;
}
// A stop about the symbol `name`, at offset `at` of the operand (-1: not known).
[[noreturn]] inline void stop_at_name(Site s, std::string detail, std::string name, int at) {
  Diagnostic d = diagnostic_at(s, std::move(detail), at, name.size());
  d.name = std::move(name);
  throw d;
}

// The message of a diagnostic in English: its detail, or the message's own text.
std::string english_text(const Diagnostic& d);

// Whether a stop concerns the files rather than the source: nothing of the run
// is then put in place.
bool stops_for_the_files(Site s);

}  // namespace vornu
