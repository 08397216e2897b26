// Every check that stops a run, by its site number: one case per way of
// reaching it, with the console line the stop prints. Files that cannot be
// opened come from a file system held in memory, and from the real program
// with a directory in the way.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "support.h"

namespace vornu::test {

namespace {

// A literal with its zero bytes.
template <size_t N>
std::string raw(const char (&s)[N]) {
  // N counts the closing zero of the literal, so N - 1 characters are kept, embedded zeros
  // included. raw("\0\0") has N = 3 and gives two zero bytes, where building a string from a plain
  // char pointer would stop at the first zero and give none.
  return std::string(s, N - 1);
}

// A count of zero or less gives an empty string. The pieces are joined with nothing between them,
// so a caller that wants one statement per line must put the line feed into s.
std::string repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// n label definitions, one a line: "l0:", "l1:", ...
std::string labels(int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += "l" + std::to_string(i) + ":\n";
  return out;
}

// n labels of 150 characters: with the two counters' names (5 characters)
// the pool holds 5 + 151 k characters after k of them.
std::string long_labels(int n) {
  std::string out;
  for (int i = 0; i < n; ++i) {
    // The number is padded to three digits so that the names are equally long: 1 + 3 + 146 = 150
    // characters, "n007xxx..." for i = 7. n may be at most 1000, because a fourth digit would make
    // the unsigned 3 - number.size() wrap round.
    std::string number = std::to_string(i);
    out += "n" + std::string(3 - number.size(), '0') + number + std::string(146, 'x') + ":\n";
  }
  return out;
}

// How the files of the run are prepared.
enum class Files {
  plain,           // test.mac holds the source, everything can be created
  no_source,       // test.mac cannot be opened
  source_gone,     // test.mac is gone when pass 2 begins
  listing_locked,  // test.lst cannot be created
  image_locked,    // test.com cannot be created
  hex_locked,      // test.hex cannot be created
};

// A file system whose source is gone after it was read.
class Failing : public MemoryFiles {
 public:
  // With the default the class behaves just like MemoryFiles. The value has to be set before the
  // file system is handed to the assembler.
  Files how = Files::plain;
  InFile::State source_state(const std::string& name, const InFile& f) override {
    // Only the answer about the state changes. The text stays in the file map, so pass 1 reads it
    // in the normal way and the stop can only come from the question asked afterwards.
    if (how == Files::source_gone) return InFile::State::gone;
    return MemoryFiles::source_state(name, f);
  }
};

// The expected site has no field of its own: site_of reads it from the front of console_line, so
// number and text of a row cannot drift apart. files comes last and has a default, so rows that
// need nothing special from the file system leave it out.
struct SiteCase {
  const char* what;
  std::string source;
  const char* console_line;  // the last line of the console
  Files files = Files::plain;
};

const std::vector<SiteCase>& site_cases() {
  // clang-format off
  static const std::vector<SiteCase> cases = {
      // The files.
      {"source missing", " nop\n", "1 : Quelltextdatei konnte nicht geoeffnet werden in Zeile 1", Files::no_source},
      {"source gone before pass 2", " nop\n", "2 : Quelltextdatei konnte nicht geoeffnet werden in Zeile 2",
       Files::source_gone},
      {"listing cannot be created", " nop\n nop\n", "3 : Listdatei konnte nicht geoeffnet werden in Zeile 3",
       Files::listing_locked},
      {"HEX file cannot be created", " nop\n", "3 : Listdatei konnte nicht geoeffnet werden in Zeile 2",
       Files::hex_locked},
      {"image cannot be created", " nop\n", "4 : COM-Datei konnte nicht geoeffnet werden in Zeile 2",
       Files::image_locked},

      // Mnemonic words.
      {"word begins with @", " @foo\n", "5 : Unbekannter Opcode in Zeile 1"},
      {"word begins with _", " nop\n _x r1\n", "5 : Unbekannter Opcode in Zeile 2"},
      {"word begins with .", " .x\n", "5 : Unbekannter Opcode in Zeile 1"},
      {"unknown a", " axx\n", "7 : Unbekannter Opcode in Zeile 1"},
      {"unknown b", " nop\n bxx\n", "8 : Unbekannter Opcode in Zeile 2"},
      {"unknown c", " cmp.w r1,r2\n", "9 : Unbekannter Opcode in Zeile 1"},
      {"unknown d", " dc.x 1\n", "10 : Unbekannter Opcode in Zeile 1"},
      {"unknown e", " evenx\n", "11 : Unbekannter Opcode in Zeile 1"},
      {"unknown f", " foo r1\n", "12 : Unbekannter Opcode in Zeile 1"},
      {"unknown g", " gxx\n", "13 : Unbekannter Opcode in Zeile 1"},
      {"unknown h", " halt.b\n", "14 : Unbekannter Opcode in Zeile 1"},
      {"unknown i", " ifx 1\n", "15 : Unbekannter Opcode in Zeile 1"},
      {"unknown j", " jmp r1\n", "16 : Unbekannter Opcode in Zeile 1"},
      {"unknown k", " kxx\n", "17 : Unbekannter Opcode in Zeile 1"},
      {"unknown l", "\n\n lsl.b #1,r1\n", "18 : Unbekannter Opcode in Zeile 3"},
      {"unknown m", " mov.b r1,r2\n", "19 : Unbekannter Opcode in Zeile 1"},
      {"unknown n", " nop.w\n", "20 : Unbekannter Opcode in Zeile 1"},
      {"unknown o", " oddx\n", "21 : Unbekannter Opcode in Zeile 1"},
      {"unknown p", " push r1\n", "22 : Unbekannter Opcode in Zeile 1"},
      {"unknown q", " qxx\n", "23 : Unbekannter Opcode in Zeile 1"},
      {"unknown r", " ret\n", "24 : Unbekannter Opcode in Zeile 1"},
      {"unknown s", " sei\n", "25 : Unbekannter Opcode in Zeile 1"},
      {"unknown t", " tst.b r1\n", "26 : Unbekannter Opcode in Zeile 1"},
      {"unknown u", " uxx\n", "27 : Unbekannter Opcode in Zeile 1"},
      {"unknown v", " vxx\n", "28 : Unbekannter Opcode in Zeile 1"},
      {"unknown w", " wdr\n", "29 : Unbekannter Opcode in Zeile 1"},
      {"unknown x", "x: xor.b r1,r2\n", "30 : Unbekannter Opcode in Zeile 1"},
      {"unknown y", " yxx\n", "31 : Unbekannter Opcode in Zeile 1"},
      {"unknown z", " zxx\n", "32 : Unbekannter Opcode in Zeile 1"},
      {"mnemonic in upper case is still unknown", " NOPE\n", "20 : Unbekannter Opcode in Zeile 1"},

      // Conditional assembly.
      {"if left open", " if 1\n nop\n", "6 : Felendes ENDIF in Zeile 3"},
      {"inner if left open in a false part", " if 0\n if 1\n endif\n", "6 : Felendes ENDIF in Zeile 4"},
      {"twelfth nested if", repeat(" if 1\n", 12), "33 : Zu viele IF's in Zeile 12"},
      {"condition undefined", " if later\nlater: nop\n endif\n", "34 : Label nicht gefunden in Zeile 1"},
      {"else outside a block", " else\n", "35 : Zu viele ELSE's in Zeile 1"},
      {"second else", " if 0\n else\n else\n", "35 : Zu viele ELSE's in Zeile 3"},
      {"endif outside a block", " if 1\n endif\n endif\n", "36 : Zu viele ENDIF's in Zeile 3"},

      // Operations that do not take the operands given.
      {"add.b with an immediate", " add.b #1,r16\n", "37 : Ungueltige Adressierung od. Operand in Zeile 1"},
      {"addc.b with one operand", " addc.b r1\n", "38 : Ungueltige Adressierung od. Operand in Zeile 1"},
      {"addq.w beyond 63", " addq.w #64,r25|r24\n", "39 : Ungueltige Adressierung od. Operand in Zeile 1"},
      {"and.b immediate into r15", " and.b #1,r15\n", "40 : Ungueltige Adressierung od. Operand in Zeile 1"},
      {"asr.b by two", " asr.b #2,r1\n", "41 : Ungueltige Adressierung od. Operand in Zeile 1"},
      {"bne.b 64 words ahead", " nop\n bne.b 132\n", "42 : Zu grosser Sprungoffset in Zeile 2"},
      {"beq.b 65 words back", " blk.w 64\nhere: beq.b 0\n", "42 : Zu grosser Sprungoffset in Zeile 2"},
      {"br.w 2048 words ahead", " br.w 4098\n", "43 : Zu grosser Sprungoffset in Zeile 1"},
      {"bsr.w 2049 words back", " blk.w 2048\n bsr.w 0\n", "43 : Zu grosser Sprungoffset in Zeile 2"},
      {"blk.b count undefined", " blk.b n\nn = 1\n", "44 : Label nicht gefunden in Zeile 1"},
      {"blk.b fill 256", " blk.b 1,256\n", "45 : Byte-Wert zu gross in Zeile 1"},
      {"blk.l count undefined", " blk.l n\n", "46 : Label nicht gefunden in Zeile 1"},
      {"blk.w count undefined", " blk.w n\n", "47 : Label nicht gefunden in Zeile 1"},
      {"blk.w fill 65536", " blk.w 1,65536\n", "48 : Word-Wert zu gross in Zeile 1"},
      {"cmp.b with a port", " cmp.b ?1,r1\n", "49 : Ungueltige Adressierung od. Operand in Zeile 1"},
      {"cmpc.b with an immediate", " cmpc.b #1,r16\n", "50 : Ungueltige Adressierung od. Operand in Zeile 1"},
      {"dc.b string not closed", " dc.b 'abc\n", "51 : Ungueltige ASCII-Konstante in Zeile 1"},
      {"dc.b 256", " dc.b 1,256\n", "52 : Byte-Wert zu gross in Zeile 1"},
      {"dc.bw string not closed", " dc.bw \"ab\n", "53 : Ungueltige ASCII-Konstante in Zeile 1"},
      {"dc.bw -129", " dc.bw -129\n", "54 : Byte-Wert zu gross in Zeile 1"},
      {"dc.w 65536", " dc.w 65536\n", "55 : Word-Wert zu gross in Zeile 1"},
      {"dc.w three characters", " dc.w 'abc'\n", "55 : Word-Wert zu gross in Zeile 1"},
      {"dec.b of a pair", " dec.b r1|r0\n", "56 : Ungueltige Adressierung od. Operand in Zeile 1"},
      {"eor.b with an immediate", " eor.b #1,r16\n", "57 : Ungueltige Adressierung od. Operand in Zeile 1"},
      {"even alignment undefined", " even a\na = 4\n", "58 : Ungueltige Adressierung od. Operand in Zeile 1"},
      {"even fill 256", " even 4,256\n", "59 : Byte-Wert zu gross in Zeile 1"},
      {"fmuls.b product in r0|r1", " fmuls.b r16,r17,r0|r1\n", "60 : Ungueltige Adressierung od. Operand in Zeile 1"},
      {"fmuls.b r24", " fmuls.b r16,r24,r1|r0\n", "61 : Ungueltige Adressierung od. Operand in Zeile 1"},
      {"fmulsu.b without product", " fmulsu.b r16,r17\n", "62 : Ungueltige Adressierung od. Operand in Zeile 1"},
      {"fmulsu.b r15", " fmulsu.b r15,r16,r1|r0\n", "63 : Ungueltige Adressierung od. Operand in Zeile 1"},
      {"fmulu.b product in r3|r2", " fmulu.b r16,r17,r3|r2\n", "64 : Ungueltige Adressierung od. Operand in Zeile 1"},
      {"fmulu.b r24", " fmulu.b r24,r16,r1|r0\n", "65 : Ungueltige Adressierung od. Operand in Zeile 1"},
      {"inc.b without operand", " inc.b\n", "66 : Ungueltige Adressierung od. Operand in Zeile 1"},
      {"jmp.l to an odd address", " jmp.l 3\n", "67 : Ungerade Befehlsadresse in Zeile 1"},
      {"jmp.l to $800000", " jmp.l $800000\n", "68 : Ungueltige Adressierung od. Operand in Zeile 1"},
      {"jmp.w through Y", " jmp.w (r29|r28)\n", "69 : Ungueltige Adressierung od. Operand in Zeile 1"},
      {"jsr.l to an odd address", " jsr.l $7fffff\n", "70 : Ungerade Befehlsadresse in Zeile 1"},
      {"jsr.l to -2", " jsr.l -2\n", "71 : Ungueltige Adressierung od. Operand in Zeile 1"},
      {"jsr.w to an address", " jsr.w 2\n", "72 : Ungueltige Adressierung od. Operand in Zeile 1"},
      // Entries 0 and 1 are the counters; the 5000th separator would be entry 5001.
      {"5000 label blocks", repeat(" label_block\n", 5000), "73 : Pointer-Array fuer Label voll in Zeile 5000"},
      {"lsr.b of a register", " lsr.b r1,r2\n", "74 : Ungueltige Adressierung od. Operand in Zeile 1"},
      {"move.b immediate into r15", " move.b #1,r15\n", "75 : Ungueltige Adressierung od. Operand in Zeile 1"},
      {"move.b memory to memory", " move.b (r27|r26),(r29|r28)\n", "75 : Ungueltige Adressierung od. Operand in Zeile 1"},
      {"move.bit #2", " move.bit #2,sr[1]\n", "75 : Ungueltige Adressierung od. Operand in Zeile 1"},
      {"move.w of odd pairs", " move.w r2|r1,r4|r3\n", "76 : Ungueltige Adressierung od. Operand in Zeile 1"},
      {"movepm.b through Y", " movepm.b (r29|r28),r1\n", "77 : Ungueltige Adressierung od. Operand in Zeile 1"},
      {"muls.b product missing", " muls.b r16,r17,\n", "78 : Ungueltige Adressierung od. Operand in Zeile 1"},
      {"muls.b r15", " muls.b r15,r16,r1|r0\n", "79 : Ungueltige Adressierung od. Operand in Zeile 1"},
      {"mulsu.b product r1", " mulsu.b r16,r17,r1\n", "80 : Ungueltige Adressierung od. Operand in Zeile 1"},
      {"mulsu.b r24", " mulsu.b r16,r24,r1|r0\n", "81 : Ungueltige Adressierung od. Operand in Zeile 1"},
      {"mulu.b product r3|r2", " mulu.b r2,r3,r3|r2\n", "82 : Ungueltige Adressierung od. Operand in Zeile 1"},
      {"mulu.b of an immediate", " mulu.b #1,r3,r1|r0\n", "83 : Ungueltige Adressierung od. Operand in Zeile 1"},
      {"neg.b of an immediate", " neg.b #1\n", "84 : Ungueltige Adressierung od. Operand in Zeile 1"},
      {"not.b of an address", " not.b 5\n", "85 : Ungueltige Adressierung od. Operand in Zeile 1"},
      {"or.b immediate into r15", " or.b #1,r15\n", "86 : Ungueltige Adressierung od. Operand in Zeile 1"},
      {"rocr.b of a pair", " rocr.b #1,r1|r0\n", "87 : Ungueltige Adressierung od. Operand in Zeile 1"},
      {"rol.b by one", " rol.b #1,r1\n", "88 : Ungueltige Adressierung od. Operand in Zeile 1"},
      {"ror.b by three", " ror.b #3,r1\n", "88 : Ungueltige Adressierung od. Operand in Zeile 1"},
      {"skipeq.b with an immediate", " skipeq.b r1,#2\n", "89 : Ungueltige Adressierung od. Operand in Zeile 1"},
      {"skipeq.bit #2", " skipeq.bit #2,r1[1]\n", "90 : Ungueltige Adressierung od. Operand in Zeile 1"},
      {"sub.b immediate into r15", " sub.b #1,r15\n", "91 : Ungueltige Adressierung od. Operand in Zeile 1"},
      {"subc.b immediate 300", " subc.b #300,r16\n", "92 : Ungueltige Adressierung od. Operand in Zeile 1"},
      {"subq.w from r24|r23", " subq.w #1,r24|r23\n", "93 : Ungueltige Adressierung od. Operand in Zeile 1"},

      // Values and expressions.
      {"value undefined in pass 2", " nop\n dc.b x\n", "94 : Label nicht gefunden in Zeile 2"},
      {"immediate undefined in pass 2", " move.b #x,r16\n", "94 : Label nicht gefunden in Zeile 1"},
      {"local label out of its scope", "a: nop\n_l: nop\nb: nop\n dc.w _l\n", "94 : Label nicht gefunden in Zeile 4"},
      {"21 nested brackets", " dc.b " + repeat("(", 21) + "1" + repeat(")", 21) + "\n",
       "95 : Zu viele Klammern in Zeile 1"},
      {"21 prefix operators", " dc.l " + repeat("-", 21) + "1\n", "95 : Zu viele Klammern in Zeile 1"},
      {"operand missing after +", " dc.b 1+\n", "96 : Kein Wert in Zeile 1"},
      {"lone #", " move.b #,r16\n", "96 : Kein Wert in Zeile 1"},
      {"unary plus", " dc.b +1\n", "97 : Ungueltiges Zeichen in Zeile 1"},
      {"single =", " dc.b 1=1\n", "98 : Ungueltiger Ausdruck in Zeile 1"},
      {"single !", " dc.b 1!1\n", "99 : Ungueltiger Ausdruck in Zeile 1"},
      {"0x10", " dc.b 0x10\n", "100 : Ungueltiger Ausdruck in Zeile 1"},
      {"a stray ) reached by a later )", " dc.b 1)2)\n", "102 : Ungueltiger Ausdruck in Zeile 1"},
      {"a stray ) left at the end", " dc.b 1)2\n", "103 : Ungueltiger Ausdruck in Zeile 1"},
      {"an unclosed (", " dc.w 1+(2\n", "103 : Ungueltiger Ausdruck in Zeile 1"},
      {"five characters", " dc.l 'abcde'\n", "104 : Zu lange ASCII-Konstante in Zeile 1"},
      {"blank inside a name", " dc.b a b\n", "105 : Ungueltiges Leerzeichen in Zeile 1"},

      // Operand forms.
      {"pair r1|r3", " move.w r1|r3,r2|r0\n", "106 : Ungueltige Adressierung od. Operand in Zeile 1"},
      {"extended pointer r30|r31", " jmp.l (*|r30|r31)\n", "107 : Ungueltige Adressierung od. Operand in Zeile 1"},
      {"text before (X)+", " move.b x(r27|r26)+,r1\n", "108 : Ungueltige Adressierung od. Operand in Zeile 1"},
      {"text before (*|Z)+", " movepm.b x(*|r31|r30)+,r1\n", "109 : Ungueltige Adressierung od. Operand in Zeile 1"},
      {"-(r27|r25)", " move.b -(r27|r25),r1\n", "110 : Ungueltige Adressierung od. Operand in Zeile 1"},
      {"(r29|r27)", " move.b (r29|r27),r1\n", "111 : Ungueltige Adressierung od. Operand in Zeile 1"},
      {"displacement 64", " move.b 64(r29|r28),r1\n", "112 : Ungueltige Adressierung od. Operand in Zeile 1"},
      {"displacement -1", " move.b r1,-1(r31|r30)\n", "112 : Ungueltige Adressierung od. Operand in Zeile 1"},
      {"text before +(sp)", " move.b x+(sp),r1\n", "113 : Ungueltige Adressierung od. Operand in Zeile 1"},
      {"text before (sp)-", " move.b r1,x(sp)-\n", "114 : Ungueltige Adressierung od. Operand in Zeile 1"},
      {"sr[8]", " move.bit #1,sr[8]\n", "115 : Ungueltige Adressierung od. Operand in Zeile 1"},
      {"r5[8]", " move.bit r5[8],sr[6]\n", "116 : Ungueltige Adressierung od. Operand in Zeile 1"},
      {"r17[8]", " move.bit r17[8],sr[6]\n", "117 : Ungueltige Adressierung od. Operand in Zeile 1"},
      {"?5]", " move.bit #1,?5]\n", "118 : Ungueltige Adressierung od. Operand in Zeile 1"},
      {"?32[0]", " move.bit #1,?32[0]\n", "119 : Ungueltige Adressierung od. Operand in Zeile 1"},
      {"?5[8]", " move.bit #0,?5[8]\n", "120 : Ungueltige Adressierung od. Operand in Zeile 1"},
      {"?64", " move.b ?64,r1\n", "121 : Ungueltige Adressierung od. Operand in Zeile 1"},
      {"division by zero", " dc.b 1/0\n", "122 : Ungueltiger Ausdruck in Zeile 1"},
      {"remainder by zero", "z = 0\n dc.w 7\\z\n", "122 : Ungueltiger Ausdruck in Zeile 2"},

      // Statements and definitions.
      {"statement begins with a digit", "9lives: nop\n", "123 : Ungueltiges Zeichen in Zeile 1"},
      {"text after a label begins with (", "a: (x)\n", "123 : Ungueltiges Zeichen in Zeile 1"},
      {"name followed by (", " name(x)\n", "124 : Ungueltiges Zeichen in Zeile 1"},
      {"dot inside a label", "a.b: nop\n", "125 : Punkt im Label in Zeile 1"},
      {"dot inside a constant", " nop\nx.y = 1\n", "125 : Punkt im Label in Zeile 2"},
      {"variable of an undefined value", "@v = later\nlater: nop\n", "126 : Label nicht gefunden in Zeile 1"},
      {"label twice", "x:\n nop\nx:\n", "127 : Label doppelt definiert in Zeile 3"},
      {"global then block label", "x:: nop\n label_block\nx: nop\n", "127 : Label doppelt definiert in Zeile 3"},
      // After 265 names of 150 characters the pool stands at 40020.
      {"name pool full", long_labels(266), "128 : Labelpuffer voll in Zeile 266"},
      // Entries 2 .. 5000 take 4999 labels.
      {"5000 labels", labels(5000), "129 : Pointer-Array fuer Label voll in Zeile 5000"},
      {"operand after nop", " nop x\n", "130 : Zu viele Operanden in Zeile 1"},
      {"empty operand in a list", " dc.b 1,,2\n", "130 : Zu viele Operanden in Zeile 1"},
      {"third operand of add.b", " nop\n add.b r1,r2, r3\n", "130 : Zu viele Operanden in Zeile 2"},
      {"image past 8 MiB", " nop\n blk.l $7fffffff,0\n", "138 : COM-Datei zu gross in Zeile 2"},
      // 160 characters and the line feed as the 161st.
      {"line of 161 characters", " nop\n nop ;" + std::string(154, 'x') + "\n", "131 : Zu lange Eingabezeile in Zeile 2"},
  };
  // clang-format on
  return cases;
}

// atoi stops at the first character that is not a digit, so "73 : Pointer-Array ..." gives 73. A
// line beginning "0 : Normales Ende" gives 0, which the tests further down use as the site of a
// normal end. Text without a leading number would give 0 too, so a row must begin with its number.
int site_of(const std::string& console_line) { return std::atoi(console_line.c_str()); }

// Each case gets a file system of its own, so no output or lock of one row can reach the next.
Result run_case(const SiteCase& c) {
  Failing fs;
  fs.how = c.files;
  // Leaving the entry out is what makes the source impossible to open. For the other kinds the
  // source must be there, or the run would stop at site 1 before it came to the file under test.
  if (c.files != Files::no_source) fs.files["test.mac"] = c.source;
  if (c.files == Files::listing_locked) fs.locked.insert("test.lst");
  if (c.files == Files::image_locked) fs.locked.insert("test.com");
  if (c.files == Files::hex_locked) fs.locked.insert("test.hex");
  // The name is given without an extension; the run itself derives test.mac, test.lst, test.com
  // and test.hex from it, which is why the names above must match.
  return assemble_in(fs, "test");
}

// Runs the whole table and compares the stop in two forms, the site in the result and the text on
// the console. Only together do they show that the printed number belongs to the check that was
// reached.
TEST(ErrorSites, EachCaseStopsWithItsLine) {
  for (const SiteCase& c : site_cases()) {
    // Adds the name of the row to a failure message; without it a failure in this loop would not
    // tell which of the many rows it came from.
    SCOPED_TRACE(c.what);
    Result r = run_case(c);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.diag.site, site_of(c.console_line));
    // The two line feeds belong to the expectation: the stop must follow an empty line. The tail
    // also fixes the place of the message. In "5 : Unbekannter Opcode in Zeile 1" the words " in
    // Zeile " begin 24 characters into the tail, and the search over the whole console, which
    // gives the first hit, must land exactly there.
    const std::string tail = std::string("\n\n") + c.console_line + "\n";
    // Has to be an ASSERT. With a console shorter than the tail the unsigned difference in the
    // next line would wrap round and substr would throw. A failure here also ends the loop, so
    // later rows are not run.
    ASSERT_GE(r.console.size(), tail.size()) << r.console;
    EXPECT_EQ(r.console.substr(r.console.size() - tail.size()), tail);
    // Nothing else on the console looks like a diagnostic.
    EXPECT_EQ(r.console.find(" in Zeile "), r.console.size() - tail.size() + tail.find(" in Zeile "));
    // Only a normal end leaves a HEX file.
    EXPECT_FALSE(r.has_hex);
  }
}

// Guards the table rather than the assembler: it reads the numbers the rows expect and runs
// nothing. That these numbers are really reached is shown by the test above, so the two belong
// together.
TEST(ErrorSites, TheTableReachesEverySiteButOne) {
  // 101, a reduction with no value, cannot happen: an operator is only read
  // after a value, a binary operator only pushed after one, and only binary
  // reductions take values away, so the value stack never runs empty.
  std::set<int> reached;
  // A set, because many sites have several rows, such as site 5 with three and site 75 with three.
  for (const SiteCase& c : site_cases()) reached.insert(site_of(c.console_line));
  std::set<int> expected;
  // Starts at 1 because 0 is the normal end, not a stop.
  for (int site = 1; site <= 131; ++site)
    if (site != 101) expected.insert(site);
  // The stops of the disk (132..137) need a disk that fails: fault_test and disk_faults_test.
  expected.insert(138);
  // Equality works both ways. A site without a row fails, and so does a row whose number is not in
  // the expected set, so a new stop needs a row above and a place in this set.
  EXPECT_EQ(reached, expected);
}

// ---------------------------------------------------------------------------
// The real program on the disk.

// The pass lines and the stop on standard output, as the dialogue prints them.
Shell run_vornu(const std::string& path) {
  // The single quotes keep a path with blanks in one piece for the shell, so the path itself must
  // not contain a single quote. The dialogue form is asked for explicitly because the expected
  // texts below hold its pass lines.
  return shell_merged(std::string(VORNU_BINARY) + " --diagnostics=dialogue '" + path + "'");
}

std::string slurp(const std::filesystem::path& p) { return read_file(p.string()); }

// googletest builds a new fixture object for each test, so each one starts with its own scratch
// directory. Files therefore carry over only between runs inside one test, where that is the point
// of the test.
class OnDisk : public ::testing::Test {
 protected:
  // A fatal failure in SetUp keeps the test body from running. Without this check an empty path
  // would turn dir / name into a name relative to the current directory, and the tests would write
  // there.
  void SetUp() override { ASSERT_FALSE(scratch.path().empty()); }
  void write(const std::string& name, const std::string& text) { write_file((dir / name).string(), text); }
  TempDir scratch{"vornu-sites-"};
  // Members are initialised in the order they are declared, so scratch has to stay above dir,
  // which takes its path.
  std::filesystem::path dir{scratch.path()};
};

TEST_F(OnDisk, ADirectoryInPlaceOfAFile) {
  struct Case {
    const char* directory;
    const char* output;
  };
  // clang-format off
  const Case cases[] = {
      {"p.mac", "\n\n1 : Quelltextdatei konnte nicht geoeffnet werden in Zeile 1\n"},
      {"p.lst", "\n Pass 1\n\n\n3 : Listdatei konnte nicht geoeffnet werden in Zeile 2\n"},
      {"p.com", "\n Pass 1\n\n\n4 : COM-Datei konnte nicht geoeffnet werden in Zeile 2\n"},
      {"p.hex", "\n Pass 1\n Pass 2\n\n\n3 : Listdatei konnte nicht geoeffnet werden in Zeile 2\n"},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.directory);
    // Clears what the previous row left, including its directory under a file name. dir goes as
    // well and is made again by the next call, which creates the missing parents.
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir / c.directory);
    // In the first row the name p.mac is taken by the directory, so no source can be written
    // there.
    if (std::string(c.directory) != "p.mac") write("p.mac", " nop\n");
    Shell o = run_vornu((dir / "p").string());
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.out, c.output);
    // The obstacle must still be there after the run: the program may neither remove it nor put a
    // file in its place.
    EXPECT_TRUE(std::filesystem::is_directory(dir / c.directory));
  }
  // The HEX file could not be made; listing and image are complete.
  EXPECT_EQ(slurp(dir / "p.com"), std::string(2, '\0'));
  // Looks at what the last round of the loop left, so this check and the one above need the p.hex
  // row to stay last. The bytes of a statement fill a column of 20 characters: "0000 " takes 5 and
  // 15 blanks follow. A run that got through the source adds one empty line at the end.
  EXPECT_EQ(slurp(dir / "p.lst"), "00000000: 00000000: 0000 " + std::string(15, ' ') + " nop\n\n");
}

TEST_F(OnDisk, AStopInPass2LeavesListingAndImageUpToTheStatementAndNoHexFile) {
  // An earlier good run leaves all three files.
  write("q.mac", " dc.b 9\n");
  // This run has to succeed, or there would be no earlier files for the second run to deal with.
  ASSERT_EQ(run_vornu((dir / "q").string()).status, 0);
  // Without this the last check of the test would pass even if no HEX file had ever been written.
  ASSERT_TRUE(std::filesystem::exists(dir / "q.hex"));

  // nop takes addresses 0 and 1, dc.b 1,2 takes 2 and 3, and the third line begins at 4. Its first
  // value, 3, is written before later is looked up. The name is undefined in pass 1 too, but for
  // dc.b only pass 2 stops on it.
  write("q.mac", "start: nop\n dc.b 1,2\n dc.b 3,later\n nop\n");
  Shell o = run_vornu((dir / "q").string());
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.out, "\n Pass 1\n Pass 2\n\n\n94 : Label nicht gefunden in Zeile 3\n");
  // Written up to the failing value, closed and readable.
  EXPECT_EQ(slurp(dir / "q.com"), std::string("\0\0\1\2\3", 5));
  // The byte column is 20 wide again: "01 02 " takes 6 characters and 14 blanks follow. The last
  // line breaks off after "03 ", since padding and source text are only written once the statement
  // is complete, and the closing empty line of a normal end is absent.
  EXPECT_EQ(slurp(dir / "q.lst"), "00000000: 00000000: 0000 " + std::string(15, ' ') + "start: nop\n" +
                                      "00000002: 00000002: 01 02 " + std::string(14, ' ') + " dc.b 1,2\n" +
                                      "00000004: 00000004: 03 ");
  // The HEX file of the earlier run is gone: it would stand for another image.
  EXPECT_FALSE(std::filesystem::exists(dir / "q.hex"));
}

// The files of a longer earlier run are replaced whole: nothing of it is
// left behind this run's bytes. Where the image cannot be created, nothing
// of this run is put in place, and the earlier listing and HEX file stay as
// they were: the run stops before it touches any file.
TEST_F(OnDisk, LongerFilesOfAnEarlierRunAreReplacedWhole) {
  // Each source line has 51 characters with its line feed, so the text alone comes to 153000, and
  // the image to 3000 * 4 = 12000 bytes. The runs that follow write a few dozen characters and two
  // bytes, so any remainder of the old files would show.
  std::string long_source;
  for (int i = 0; i < 3000; ++i) long_source += " dc.b 1,2,3,4 ; a line that makes the listing long\n";
  // Held without the empty line that a normal end adds, so that one string serves both the
  // finished listing and the one cut off by a stop.
  const std::string nop_line = "00000000: 00000000: 0000 " + std::string(15, ' ') + " nop\n";
  struct Case {
    const char* what;
    const char* source;
    bool com_is_directory;
    int status;
    std::string listing, image;  // an empty listing: the earlier one
  };
  // clang-format off
  const Case cases[] = {
      {"normal end", " nop\n", false, 0, nop_line + "\n", std::string(2, '\0')},
      {"stop in pass 2", " nop\n dc.b later\n", false, 1, nop_line, std::string(2, '\0')},
      {"image cannot be created", " nop\n", true, 1, "", ""},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each round repeats the long run from an empty directory, because the round before has
    // replaced its files or put a directory in the place of s.com.
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    write("s.mac", long_source);
    ASSERT_EQ(run_vornu((dir / "s").string()).status, 0);
    const std::string earlier_listing = slurp(dir / "s.lst");
    const std::string earlier_hex = slurp(dir / "s.hex");
    // Makes sure the earlier listing really is longer than the new one; otherwise the comparison
    // below could not notice a leftover tail.
    ASSERT_GT(earlier_listing.size(), 100000u);
    if (c.com_is_directory) {
      // The earlier image is a regular file and has to go first, as a directory cannot be created
      // over it.
      std::filesystem::remove(dir / "s.com");
      std::filesystem::create_directories(dir / "s.com");
    }
    write("s.mac", c.source);
    Shell o = run_vornu((dir / "s").string());
    EXPECT_EQ(o.status, c.status) << o.out;
    // An empty listing in the row stands for the text saved above. Comparing inside EXPECT_TRUE
    // keeps a failure from printing both listings, which can be hundreds of kilobytes long.
    EXPECT_TRUE(slurp(dir / "s.lst") == (c.listing.empty() ? earlier_listing : c.listing));
    if (c.status == 0) {
      // The last byte of a record brings the sum of its bytes to 0 modulo 256. The data record
      // holds 02 and otherwise zeros, so it ends in fe; the first record holds 02 twice, so it
      // ends in fc.
      EXPECT_EQ(slurp(dir / "s.hex"), ":020000020000fc\n:020000000000fe\n:00000001ff\n");
    } else if (c.com_is_directory) {
      // The earlier HEX file survives although pass 1 went through, because the image is found
      // impossible to create before pass 2 begins. In the branch below pass 2 had begun, and so
      // the old HEX file is gone.
      EXPECT_EQ(slurp(dir / "s.hex"), earlier_hex);
    } else {
      EXPECT_FALSE(std::filesystem::exists(dir / "s.hex"));
    }
    if (!c.com_is_directory) {
      // Skipped where s.com is a directory, as there is no image to read then.
      EXPECT_EQ(slurp(dir / "s.com"), c.image);
    }
    // Nothing but the files of the run.
    size_t entries = 0;
    // The comparison counts as 0 or 1, so entries is the number of names ending in .tmp. A
    // temporary file with another ending would not be noticed here.
    for (const auto& e : std::filesystem::directory_iterator(dir)) entries += e.path().extension() == ".tmp";
    EXPECT_EQ(entries, 0u);
  }
}

// A run ended by Ctrl-C in pass 2 leaves the files of the earlier run as they
// were, and removes its temporary files on the way out.
TEST_F(OnDisk, ARunEndedByASignalLeavesTheEarlierFilesAndNoTemporaryOnes) {
  // The source is this long so that pass 2 is still at work when the signal arrives. With a short
  // one the run could end first, and the test would fail at the check of the wait status.
  std::string source;
  for (int i = 0; i < 300000; ++i) source += " dc.b 1,2,3,4,5,6,7,8 ; a line of the long listing\n";
  write("g.mac", source);
  // One MiB of a text no run would write, so even a partial overwrite shows in the comparison. No
  // image and no HEX file are prepared, and so neither may exist afterwards.
  const std::string earlier(1 << 20, 'x');
  write("g.lst", earlier);
  // The program is started directly and not through run_vornu, because the test needs its process
  // number for the signal and has to read the output while the program is still running.
  int out[2];
  ASSERT_EQ(pipe(out), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  // The child has no use for the reading end. If it kept that end open, the pipe would still have
  // a reader after the parent had closed its own.
  posix_spawn_file_actions_addclose(&actions, out[0]);
  // Both strings need names that live until the spawn, because argv only holds pointers into them.
  const std::string binary = VORNU_BINARY, path = (dir / "g").string();
  char dialogue[] = "--diagnostics=dialogue";
  // posix_spawn takes pointers to non-const characters, hence the casts and the writable array for
  // the option. The null pointer at the end marks the end of the list.
  char* argv[] = {const_cast<char*>(binary.c_str()), dialogue, const_cast<char*>(path.c_str()), nullptr};
  pid_t pid = -1;
  // posix_spawn returns the error number itself and 0 on success, so the comparison is with 0 and
  // not with -1.
  ASSERT_EQ(posix_spawn(&pid, binary.c_str(), &actions, nullptr, argv, environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  // The parent must give up its copy of the writing end. Otherwise a child that ended early would
  // never bring an end of file, and the loop below would wait for ever.
  close(out[1]);
  // Interrupted as soon as the second pass has begun.
  std::string console;
  // One byte at a time, so that the loop ends right at the line feed of the pass line and nothing
  // delays the signal. It also ends when read gives no byte, which happens if the program finishes
  // without reaching pass 2.
  char c;
  while (console.find(" Pass 2\n") == std::string::npos && read(out[0], &c, 1) == 1) console += c;
  // The process number is still valid here even if the child has already ended, because it is only
  // released by the waitpid below.
  kill(pid, SIGINT);
  int status = 0;
  waitpid(pid, &status, 0);
  // Closed only after the wait. Without a reader, a further write by the child could end it by
  // SIGPIPE, and the status would name the wrong signal.
  close(out[0]);
  // True only for a process that was ended by a signal. A program that caught SIGINT, cleaned up
  // and left through exit would fail here, so after its clean-up it must still die of the signal.
  ASSERT_TRUE(WIFSIGNALED(status)) << "the run ended before the signal came: " << console;
  EXPECT_EQ(WTERMSIG(status), SIGINT);
  EXPECT_TRUE(slurp(dir / "g.lst") == earlier);
  EXPECT_FALSE(std::filesystem::exists(dir / "g.com"));
  EXPECT_FALSE(std::filesystem::exists(dir / "g.hex"));
  // Compares the full list of names, so a temporary file shows up whatever it is called.
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename().string());
  // A directory iterator gives its entries in no fixed order, so the names are sorted before the
  // comparison.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"g.lst", "g.mac"}));
}

TEST_F(OnDisk, AStopInPass1LeavesTheFilesOfTheEarlierRun) {
  write("r.mac", " dc.b 9\n");
  ASSERT_EQ(run_vornu((dir / "r").string()).status, 0);
  // Saved before the source changes. The image needs no copy, since it is the single byte 9 that
  // is compared directly below.
  const std::string lst = slurp(dir / "r.lst"), hex = slurp(dir / "r.hex");

  // The first line is valid and differs from the earlier source. Had the run touched the image
  // before it reached foo, r.com would hold 1 or be empty instead of 9.
  write("r.mac", " dc.b 1\n foo\n");
  Shell o = run_vornu((dir / "r").string());
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.out, "\n Pass 1\n\n\n12 : Unbekannter Opcode in Zeile 2\n");
  EXPECT_EQ(slurp(dir / "r.com"), "\x09");
  EXPECT_EQ(slurp(dir / "r.lst"), lst);
  EXPECT_EQ(slurp(dir / "r.hex"), hex);
  // Checks the saved text itself, so that the comparison above cannot pass with two equally wrong
  // files. The data record sums to 01 + 09 = 0a, and f6 brings that to 100 in hexadecimal.
  EXPECT_EQ(hex, ":020000020000fc\n:0100000009f6\n:00000001ff\n");
}

// The same rule as on the disk, checked in memory and without an earlier run. An if left open
// counts as a stop in pass 1, although it is only noticed at the end of the source.
TEST(EarlierHexFile, GoesWhenPass2BeginsAndStaysAfterAStopInPass1) {
  struct Case {
    const char* what;
    const char* source;
    bool hex_stays;
  };
  // clang-format off
  const Case cases[] = {
      {"stop in pass 1", " nop\n foo\n", true},
      {"missing endif", " if 1\n", true},
      {"stop in pass 2", " nop\n dc.b later\n", false},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MemoryFiles fs;
    fs.files["test.mac"] = c.source;
    // Just the end record. It is a valid HEX file but holds no data, so it cannot be mistaken for
    // the output of one of these sources.
    fs.files["test.hex"] = ":00000001ff\n";
    Result r = assemble_in(fs, "test");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.has_hex, c.hex_stays);
    if (c.hex_stays) {
      // That a HEX file exists is not enough: it must be the old one, unchanged.
      EXPECT_EQ(r.hex, ":00000001ff\n");
    }
  }
}

// The image may grow to the program space of the largest AVR, 8 MiB, and no
// further: a fill past it stops before its first byte, in the first pass,
// however large its count, and so does any item that would cross the limit.
TEST(ImageLimit, EightMebibytesAndNotOneByteMore) {
  // $800000 is 8388608, exactly 8 MiB. With $7fffff bytes one is still free, so a word does not
  // fit and the run stops before either of its bytes. blk.l $7fffffff asks for 4 * 2147483647
  // bytes, a product that would wrap to -4 in 32 bits, so the size has to be worked out in a wider
  // type. In the last row the counter passes 2^31, but only 24 bytes are written, and the run ends
  // normally.
  struct Case {
    const char* what;
    std::string source;
    // site is 0 for a normal end, and line is then the one after the last: two source lines give
    // 3.
    int site, line;
  };
  // clang-format off
  const Case cases[] = {
      {"exactly 8 MiB", " nolist\n blk.b $800000,$ff\n", 0, 3},
      {"a byte past it", " nolist\n blk.b $800000,$ff\n dc.b 0\n", 138, 3},
      {"a word across it", " nolist\n blk.b $7fffff,$ff\n dc.w 0\n", 138, 3},
      {"a fill of 8 GiB", " blk.l $7fffffff,0\n", 138, 1},
      {"an alignment of 2 GiB", " nop\n even $7fffffff\n", 138, 2},
      // The image counter can be set, but the limit counts the bytes written.
      {"@@ set high", "@@ = $7ffffff0\n dc.l 1,2,3,4,5,6\n", 0, 3},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Result r = assemble_source(c.source);
    EXPECT_EQ(r.diag.site, c.site);
    EXPECT_EQ(r.line, c.line);
    if (c.site == 0) {
      EXPECT_TRUE(r.has_hex);
    } else {
      // The console holds " Pass 1" and no " Pass 2", which shows that the limit is checked before
      // anything is written.
      EXPECT_EQ(r.console, "\n Pass 1\n\n\n" + diagnostic_line(138, 40, c.line) + "\n");
      // One check for all three: a stop in the first pass may leave none of the output files
      // behind.
      EXPECT_FALSE(r.has_listing || r.has_image || r.has_hex);
    }
  }
  // Uses the first row, so the row that fills the image exactly has to stay in front. The sizes
  // agree because 8 << 20 equals $800000.
  EXPECT_EQ(assemble_source(cases[0].source).image, std::string(8 << 20, '\xff'));
}

// ---------------------------------------------------------------------------
// Inputs that have broken assemblers before: bytes outside ASCII, very long
// lines, full tables, deep brackets, open quotes at the end of the file,
// other line ends, counters at the top of the address range.

struct RiskyCase {
  const char* what;
  // A string and not a pointer, because some sources contain zero bytes and have to keep their
  // full length.
  std::string source;
  const char* console_line;
  std::string image;  // after a normal end
};

TEST(RiskyInputs, EndAsWorkedOut) {
  // nop assembles to two zero bytes, so the image of a nop at the start of a source is written as
  // this prefix.
  const std::string nop = raw("\0\0");
  // clang-format off
  const RiskyCase cases[] = {
      {"byte 128 in a name", "l\x80: nop\n", "124 : Ungueltiges Zeichen in Zeile 1", ""},
      {"byte 255 begins a statement", " nop\n\xff\n", "123 : Ungueltiges Zeichen in Zeile 2", ""},
      {"bytes 128 and 255 in a string", " dc.b '\x80\xff',\"\xc3\xa4\"\n", "0 : Normales Ende in Zeile 2",
       "\x80\xff\xc3\xa4"},
      {"byte 255 in a character constant", " dc.w '\xff'\n", "0 : Normales Ende in Zeile 2", "\xff\xff"},
      {"bytes 0, 128, 255 in a comment", raw(" nop ; \0\x80\xff\n nop\n"), "0 : Normales Ende in Zeile 3",
       nop + nop},
      {"byte 0 in a name", raw("ab\0cd: nop\n"), "124 : Ungueltiges Zeichen in Zeile 1", ""},
      {"byte 0 begins a statement", raw("\0\n"), "123 : Ungueltiges Zeichen in Zeile 1", ""},
      // The operand text ends at the byte 0, and so does the string.
      {"byte 0 in a string", raw(" dc.b 'a\0b'\n"), "51 : Ungueltige ASCII-Konstante in Zeile 1", ""},
      {"line of 100000 characters in a comment", " nop\n nop ;" + std::string(99994, 'x') + "\n",
       "131 : Zu lange Eingabezeile in Zeile 2", ""},
      {"label of 100000 characters", std::string(100000, 'a') + ": nop\n", "131 : Zu lange Eingabezeile in Zeile 1",
       ""},
      {"mnemonic of 100000 characters stops in pass 1", " " + std::string(100000, 'a') + "\n",
       "7 : Unbekannter Opcode in Zeile 1", ""},
      {"operand of 100000 characters stops in pass 1", " move.b " + std::string(100000, 'r') + "\n",
       "75 : Ungueltige Adressierung od. Operand in Zeile 1", ""},
      {"4999 labels fit", labels(4999) + " dc.w l4998\n", "0 : Normales Ende in Zeile 5001", nop},
      {"5001 labels", labels(5001), "129 : Pointer-Array fuer Label voll in Zeile 5000", ""},
      {"20 nested brackets", " dc.b " + repeat("(", 20) + "7" + repeat(")", 20) + "\n", "0 : Normales Ende in Zeile 2",
       "\x07"},
      {"20 prefix operators", " dc.b " + repeat("-", 20) + "7\n", "0 : Normales Ende in Zeile 2", "\x07"},
      {"file ends inside a quote", " nop\n dc.b 'abc", "51 : Ungueltige ASCII-Konstante in Zeile 2", ""},
      // Inside the bracket the comma separates nothing: one operand, then none.
      {"file ends inside a bracket", " nop\n move.b (r27|r26,r1", "75 : Ungueltige Adressierung od. Operand in Zeile 2",
       ""},
      {"no line end after the last line", " nop\n add.b r1,r2", "0 : Normales Ende in Zeile 3", nop + "\x21\x0c"},
      {"lone carriage returns", " nop\r add.b r1,r2\rx: dc.b x\r", "0 : Normales Ende in Zeile 4",
       nop + "\x21\x0c\x04"},
      {"carriage return, line feed", " nop\r\n add.b r1,r2\r\n", "0 : Normales Ende in Zeile 3", nop + "\x21\x0c"},
      {"location counter across 2^31", "@ = $7ffffffe\n nop\n nop\n dc.w @&$ffff\n", "0 : Normales Ende in Zeile 5",
       nop + nop + raw("\x02\0")},
      // From $80000000 back to $7ffffffe: -4 bytes, -2 words; from $80000002: -3 words.
      {"branches back across 2^31", "@ = $7ffffffe\nl: nop\n bne.b l\n br.w l\n", "0 : Normales Ende in Zeile 5",
       nop + "\xf1\xf7\xfd\xcf"},
      // From 0 to $fffffffe: the distance wraps to -4 bytes.
      {"branch back below 0", " beq.b $fffffffe\n", "0 : Normales Ende in Zeile 2", "\xf1\xf3"},
      {"huge reservations without fill", " blk.b $7fffffff\n blk.w $7fffffff\n blk.l -1\n nop\n",
       "0 : Normales Ende in Zeile 5", nop},
      {"negative count with fill", " blk.b -5,1\n blk.l $80000000,1\n", "0 : Normales Ende in Zeile 3", ""},
      {"most negative value by -1", " dc.l $80000000/-1,$80000000\\-1\n", "0 : Normales Ende in Zeile 2",
       raw("\0\0\0\x80\0\0\0\0")},
      {"even with alignment 0, -1, -2", " dc.b 1\n even 0\n even -1\n even -2\n", "0 : Normales Ende in Zeile 5",
       "\x01"},
  };
  // clang-format on
  for (const RiskyCase& c : cases) {
    SCOPED_TRACE(c.what);
    Result r = assemble_source(c.source);
    const std::string tail = std::string("\n\n") + c.console_line + "\n";
    // Ends the test before substr could be given a start position that wrapped below zero.
    ASSERT_GE(r.console.size(), tail.size()) << r.console;
    EXPECT_EQ(r.console.substr(r.console.size() - tail.size()), tail);
    EXPECT_EQ(r.diag.site, site_of(c.console_line));
    if (r.diag.site == 0) {
      // Only a normal end has its image compared. In the rows that stop, the empty string is a
      // filler and says nothing about what was written.
      EXPECT_EQ(r.image, c.image);
    }
    // Checked in both directions: a normal end must leave a HEX file and a stop must not,
    // whichever pass it came in.
    EXPECT_EQ(r.has_hex, r.diag.site == 0);
  }
}

}  // namespace

}  // namespace vornu::test
