/*
 * Turns the place where a run stopped into the message a user reads. A Site is mapped to a Message
 * by message_of, through a table of site ranges, and the Message indexes two parallel lists of
 * texts, German for message_text and English for english_text. A diagnostic's own detail takes
 * precedence over the English text. Everything rests on the order of the two enumerations: the
 * lists follow the values of Message, and the ranges here and in stops_for_the_files follow those
 * of Site. The tables are constant, so the lookups keep no state and can be called in any order.
 */
#include "base/diagnostic.h"

#include <cstddef>

namespace vornu {

namespace {

// The German texts, indexed by the value of Message. A "-" holds the place of a value without a
// text of its own and must stay, since removing one would shift each later text to the wrong
// message. Umlauts are spelled out, as in "Ungueltig", which keeps the texts plain ASCII.
const char* const kMessageTexts[] = {
    "Normales Ende",
    "Unbekannter Opcode",
    "Ungerade Befehlsadresse",
    "-",
    "Byte-Wert zu gross",
    "Word-Wert zu gross",
    "Zu grosser Sprungoffset",
    "-",
    "-",
    "Ungueltige Adressierung od. Operand",
    "Label nicht gefunden",
    "Kein Wert",
    "Ungueltiges Zeichen",
    "-",
    "Ungueltiger Ausdruck",
    "-",
    "-",
    "Ungueltiges Leerzeichen",
    "Punkt im Label",
    "Label doppelt definiert",
    "Zu viele Operanden",
    "Zu lange Eingabezeile",
    "Zu lange ASCII-Konstante",
    "Labelpuffer voll",
    "Pointer-Array fuer Label voll",
    "Ungueltige ASCII-Konstante",
    "Zu viele Klammern",
    "Felendes ENDIF",
    "Zu viele IF's",
    "Zu viele ELSE's",
    "Zu viele ENDIF's",
    "Quelltextdatei konnte nicht geoeffnet werden",
    "Listdatei konnte nicht geoeffnet werden",
    "COM-Datei konnte nicht geoeffnet werden",
    "Listdatei konnte nicht geschrieben werden",
    "COM-Datei konnte nicht geschrieben werden",
    "HEX-Datei konnte nicht geschrieben werden",
    "Quelltextdatei konnte nicht gelesen werden",
    "Quelltextdatei waehrend der Assemblierung geaendert",
    "Quelltextdatei zu gross",
    "COM-Datei zu gross",
    "Include ohne Dateinamen",
    "Include-Datei nicht gefunden",
    "Zu viele Include-Ebenen",
    "Include-Datei schliesst sich selbst ein",
    "Befehl fehlt diesem Prozessor",
    "Register fehlt diesem Prozessor",
    "Programmspeicher voll",
    "Sprungziel ausserhalb des Programmspeichers",
    "Adresse ausserhalb des Datenspeichers",
    "Zu wenig Speicher",
};
// The array takes its length from its texts, so a Message added without one leaves it an entry
// short and fails the build here. Only the number is checked: two texts swapped by mistake would
// still compile.
static_assert(sizeof kMessageTexts / sizeof kMessageTexts[0] == static_cast<size_t>(Message::Count));

// The sites in order, each range with its message.
struct SiteMessages {
  // Both ends belong to the range; a row for a single site names it twice.
  Site first, last;
  Message message;
};
// Several rows can lead to one message, because its sites need not be neighbours: UnknownWord
// serves WordWithoutLetter and also the range from UnknownWordA to UnknownWordZ, with EndifMissing
// between them. A site inserted into the enumeration inside a range takes that range's message
// without a change here, so a new one that needs another message must lie outside, or the range
// must be split. A new site outside the ranges needs a row of its own.
constexpr SiteMessages kSiteMessages[] = {
    {Site::NormalEnd,                 Site::NormalEnd,                Message::NormalEnd               },
    {Site::SourceNotOpened,           Site::SourceGoneBeforePass2,    Message::SourceNotOpened         },
    {Site::ListingNotCreated,         Site::ListingNotCreated,        Message::ListingNotOpened        },
    {Site::ImageNotCreated,           Site::ImageNotCreated,          Message::ImageNotOpened          },
    {Site::WordWithoutLetter,         Site::WordWithoutLetter,        Message::UnknownWord             },
    {Site::EndifMissing,              Site::EndifMissing,             Message::EndifMissing            },
    {Site::UnknownWordA,              Site::UnknownWordZ,             Message::UnknownWord             },
    {Site::TooManyIfs,                Site::TooManyIfs,               Message::TooManyIfs              },
    {Site::IfValueUnknown,            Site::IfValueUnknown,           Message::SymbolNotFound          },
    {Site::ElseOutOfPlace,            Site::ElseOutOfPlace,           Message::TooManyElses            },
    {Site::EndifOutOfPlace,           Site::EndifOutOfPlace,          Message::TooManyEndifs           },
    {Site::AddForm,                   Site::AsrForm,                  Message::InvalidOperand          },
    {Site::ShortBranchTooFar,         Site::LongBranchTooFar,         Message::BranchTooFar            },
    {Site::BlkByteCountUnknown,       Site::BlkByteCountUnknown,      Message::SymbolNotFound          },
    {Site::BlkByteFillTooLarge,       Site::BlkByteFillTooLarge,      Message::ByteValueTooLarge       },
    {Site::BlkLongCountUnknown,       Site::BlkWordCountUnknown,      Message::SymbolNotFound          },
    {Site::BlkWordFillTooLarge,       Site::BlkWordFillTooLarge,      Message::WordValueTooLarge       },
    {Site::CmpForm,                   Site::CmpcForm,                 Message::InvalidOperand          },
    {Site::DcByteStringOpen,          Site::DcByteStringOpen,         Message::UnclosedString          },
    {Site::DcByteValueTooLarge,       Site::DcByteValueTooLarge,      Message::ByteValueTooLarge       },
    {Site::DcByteWordStringOpen,      Site::DcByteWordStringOpen,     Message::UnclosedString          },
    {Site::DcByteWordValueTooLarge,   Site::DcByteWordValueTooLarge,  Message::ByteValueTooLarge       },
    {Site::DcWordValueTooLarge,       Site::DcWordValueTooLarge,      Message::WordValueTooLarge       },
    {Site::DecForm,                   Site::EvenAlignmentInvalid,     Message::InvalidOperand          },
    {Site::EvenFillTooLarge,          Site::EvenFillTooLarge,         Message::ByteValueTooLarge       },
    {Site::FmulsForm,                 Site::IncForm,                  Message::InvalidOperand          },
    {Site::JmpLongOddAddress,         Site::JmpLongOddAddress,        Message::OddInstructionAddress   },
    {Site::JmpLongForm,               Site::JmpWordForm,              Message::InvalidOperand          },
    {Site::JsrLongOddAddress,         Site::JsrLongOddAddress,        Message::OddInstructionAddress   },
    {Site::JsrLongForm,               Site::JsrWordForm,              Message::InvalidOperand          },
    {Site::LabelBlockTableFull,       Site::LabelBlockTableFull,      Message::SymbolTableFull         },
    {Site::LsrForm,                   Site::SubqForm,                 Message::InvalidOperand          },
    {Site::SymbolUndefined,           Site::SymbolUndefined,          Message::SymbolNotFound          },
    {Site::TooManyBrackets,           Site::TooManyBrackets,          Message::TooManyBrackets         },
    {Site::ValueMissing,              Site::ValueMissing,             Message::NoValue                 },
    {Site::TermInvalid,               Site::TermInvalid,              Message::InvalidCharacter        },
    {Site::EqualSignAlone,            Site::ExpressionUnbalanced,     Message::InvalidExpression       },
    {Site::CharacterConstantTooLong,  Site::CharacterConstantTooLong, Message::CharacterConstantTooLong},
    {Site::BlankInName,               Site::BlankInName,              Message::BlankInName             },
    {Site::PairInvalid,               Site::PortTooLarge,             Message::InvalidOperand          },
    {Site::DivisionByZero,            Site::DivisionByZero,           Message::InvalidExpression       },
    {Site::StatementCharacterInvalid, Site::LabelCharacterInvalid,    Message::InvalidCharacter        },
    {Site::DotInName,                 Site::DotInName,                Message::DotInName               },
    {Site::VariableUndefined,         Site::VariableUndefined,        Message::SymbolNotFound          },
    {Site::DefinedTwice,              Site::DefinedTwice,             Message::DefinedTwice            },
    {Site::NamePoolFull,              Site::NamePoolFull,             Message::NamePoolFull            },
    {Site::SymbolTableFull,           Site::SymbolTableFull,          Message::SymbolTableFull         },
    {Site::TooManyOperands,           Site::TooManyOperands,          Message::TooManyOperands         },
    {Site::LineTooLong,               Site::LineTooLong,              Message::LineTooLong             },
    {Site::ListingNotWritten,         Site::ListingNotWritten,        Message::ListingNotWritten       },
    {Site::ImageNotWritten,           Site::ImageNotWritten,          Message::ImageNotWritten         },
    {Site::HexNotWritten,             Site::HexNotWritten,            Message::HexNotWritten           },
    {Site::SourceNotRead,             Site::SourceNotRead,            Message::SourceNotRead           },
    {Site::SourceChanged,             Site::SourceChanged,            Message::SourceChanged           },
    {Site::SourceTooLarge,            Site::SourceTooLarge,           Message::SourceTooLarge          },
    {Site::ImageTooLarge,             Site::ImageTooLarge,            Message::ImageTooLarge           },
    {Site::IncludeNameMissing,        Site::IncludeNameMissing,       Message::IncludeNameMissing      },
    {Site::IncludeNotFound,           Site::IncludeNotFound,          Message::IncludeNotFound         },
    {Site::IncludeTooDeep,            Site::IncludeTooDeep,           Message::IncludeTooDeep          },
    {Site::IncludeRecursive,          Site::IncludeRecursive,         Message::IncludeRecursive        },
    {Site::InstructionNotOnDevice,    Site::InstructionNotOnDevice,   Message::InstructionNotOnDevice  },
    {Site::RegisterNotOnDevice,       Site::RegisterNotOnDevice,      Message::RegisterNotOnDevice     },
    {Site::FlashFull,                 Site::FlashFull,                Message::FlashFull               },
    {Site::JumpPastFlash,             Site::JumpPastFlash,            Message::JumpPastFlash           },
    {Site::DataAddressPastDevice,     Site::DataAddressPastDevice,    Message::DataAddressPastDevice   },
    {Site::OutOfMemory,               Site::OutOfMemory,              Message::OutOfMemory             },
};

// The messages in English, in the order of Message.
const char* const kEnglishTexts[] = {
    "normal end",
    "unknown word",
    "odd instruction address",
    "-",
    "value does not fit a byte (-128..255)",
    "value does not fit a word (-32768..65535)",
    "branch target out of reach",
    "-",
    "-",
    "invalid operand",
    "undefined symbol",
    "missing value",
    "invalid character",
    "-",
    "invalid expression",
    "-",
    "-",
    "blank inside a name",
    "'.' inside a name",
    "symbol defined twice",
    "too many operands",
    "line longer than 160 characters",
    "character constant longer than 4 characters",
    "too many names: the name pool is full",
    "too many symbols: the symbol table is full",
    "string without its closing quote",
    "brackets nested more than 20 deep",
    "'if' without its 'endif'",
    "'if' nested more than 11 deep",
    "'else' without an open 'if'",
    "'endif' without an open 'if'",
    "cannot open the source",
    "cannot create the listing",
    "cannot create the image",
    "cannot write the listing",
    "cannot write the image",
    "cannot write the HEX file",
    "cannot read the source",
    "the source changed during the run",
    "source larger than 64 MiB",
    "image larger than 8 MiB",
    "'include' needs a file name in double quotes",
    "include file not found",
    "includes nested more than 16 deep",
    "a file includes itself",
    "instruction not on the device",
    "register not on the device",
    "the image does not fit the device's flash",
    "jump target past the device's flash",
    "address past the device's data space",
    "out of memory",
};
// Holds this list to the same length as the German one, so that one Message value can index both;
// a new message needs a text at the same position in each. The limits named in these texts, such
// as 160 characters or 16 levels of include, are plain words and do not follow a limit that is
// changed elsewhere.
static_assert(sizeof kEnglishTexts / sizeof kEnglishTexts[0] == static_cast<size_t>(Message::Count));

}  // namespace

// Returns a string of its own, so the result stays valid after the diagnostic is gone.
std::string english_text(const Diagnostic& d) {
  // A detail replaces the general text altogether and is not appended to it, so it has to make
  // sense alone, as "bit 9 of sr is out of range (0..7)" does.
  if (!d.detail.empty()) return d.detail;
  // msg is a plain number here, so both ends are tested before it serves as an index: 4 gives
  // "value does not fit a byte (-128..255)", while -1 or the value of Count gives "-".
  return d.msg >= 0 && d.msg < static_cast<int>(Message::Count) ? kEnglishTexts[d.msg] : "-";
}

// The index is not tested, unlike in english_text, so m must be one of the messages below Count.
// The pointer leads to a constant text that lives as long as the program and must not be freed.
const char* message_text(Message m) { return kMessageTexts[static_cast<int>(m)]; }

// Finds the general message for a site, which message_text can then put into words.
// DivisionByZero, for example, has a row of its own but shares InvalidExpression with the range
// from EqualSignAlone to ExpressionUnbalanced.
Message message_of(Site s) {
  // Goes through the rows from the top and takes the first range that holds the site. The
  // comparison is by the sites' numeric values, so a range means whatever the enumeration places
  // between its two ends. If two rows overlapped, the upper one would win.
  for (const SiteMessages& r : kSiteMessages)
    if (s >= r.first && s <= r.last) return r.message;
  // Reached by a site that no row covers. Nothing at build time reports such a gap; it shows only
  // as this placeholder in the output.
  return Message::Unused3;  // prints "-"
}

// Tells stops caused by files or memory from those caused by what the source says. An include that
// is not found or nested too deep is not among them, and neither is ImageTooLarge, which comes
// after the range tested here.
bool stops_for_the_files(Site s) {
  // The range takes in the failures to write the listing, the image and the HEX file, then a
  // source that cannot be read, has changed or is too large. It depends on the order of Site, so a
  // site inserted between its ends counts as well. The two sites for a source that does not open
  // are compared one by one, though the message table joins them into a range: a site added
  // between them would get their message but not count here.
  return s == Site::SourceNotOpened || s == Site::SourceGoneBeforePass2 || s == Site::ListingNotCreated ||
         s == Site::ImageNotCreated || (s >= Site::ListingNotWritten && s <= Site::SourceTooLarge) ||
         s == Site::OutOfMemory;
}

}  // namespace vornu
