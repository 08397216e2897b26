// --cycles: the clock cycles of each instruction in the listing, on the core
// of --mcu. The expected counts come from Microchip's AVR Instruction Set
// Manual (DS40002198B, section 5, "Instruction Set Summary", and section 6,
// each instruction's "Cycles"); on the classic core they are measured too,
// in simavr, between two reads of Timer1 at prescaler 1. The listing comes
// from the real program.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "program_folder.h"
#include "support.h"

namespace vornu::test {
namespace {

// The listing's cycles column on the line that ends in `mark`.
std::string cycles_of(const std::string& listing, const std::string& mark) {
  std::istringstream in(listing);
  for (std::string line; std::getline(in, line);) {
    if (line.size() < 40 || line.compare(line.size() - std::min(line.size(), mark.size()), mark.size(), mark) != 0)
      continue;
    std::string text = line.substr(32, 8);
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
  }
  return "(no line " + mark + ")";
}

// The devices of the table: the classic core with a 16-bit and a 22-bit
// program counter, the xmega core with both, the AVRxt core and the reduced core.
const char* const kDevices[] = {"atmega328p", "atmega2560", "atxmega32a4", "atxmega128a1", "attiny817", "attiny10"};

struct CycleRow {
  const char* statement;
  const char* counts[6];  // by kDevices; "" where the device has no such instruction
};

const CycleRow kRows[] = {
    {"add.b r17,r16",           {"1", "1", "1", "1", "1", "1"}                      },
    {"addq.w #1,r25|r24",       {"2", "2", "2", "2", "2", ""}                       },
    {"mulu.b r16,r17,r1|r0",    {"2", "2", "2", "2", "2", ""}                       },
    {"move.b (r27|r26),r16",    {"2", "2", "1", "1", "2", "1/2"}                    },
    {"move.b (r27|r26)+,r16",   {"2", "2", "1", "1", "2", "2/3"}                    },
    {"move.b -(r27|r26),r16",   {"2", "2", "2", "2", "2", "2/3"}                    },
    {"move.b 3(r29|r28),r16",   {"2", "2", "2", "2", "2", ""}                       },
    {"move.b $50,r16",          {"2", "2", "2", "2", "3", "1"}                      },
    {"move.b r16,(r27|r26)",    {"2", "2", "1", "1", "1", "1"}                      },
    {"move.b r16,-(r27|r26)",   {"2", "2", "2", "2", "1", "2"}                      },
    {"move.b r16,3(r29|r28)",   {"2", "2", "2", "2", "1", ""}                       },
    {"move.b r16,(sp)-",        {"2", "2", "1", "1", "1", "1"}                      },
    {"move.b +(sp),r16",        {"2", "2", "2", "2", "2", "3"}                      },
    {"move.bit #1,?$05[1]",     {"2", "2", "1", "1", "1", "1"}                      },
    {"skipeq.bit #1,?$05[1]",   {"1/2/3", "1/2/3", "2/3/4", "2/3/4", "1/2/3", "1/2"}},
    {"skipeq.b r16,r17",        {"1/2/3", "1/2/3", "1/2/3", "1/2/3", "1/2/3", "1/2"}},
    {"bne.b t",                 {"1/2", "1/2", "1/2", "1/2", "1/2", "1/2"}          },
    {"br.w t",                  {"2", "2", "2", "2", "2", "2"}                      },
    {"bsr.w t",                 {"3", "4", "2", "3", "2", "3"}                      },
    {"jsr.l t",                 {"4", "5", "3", "4", "3", ""}                       },
    {"jmp.l t",                 {"3", "3", "3", "3", "3", ""}                       },
    {"jsr.w (r31|r30)",         {"3", "4", "2", "3", "2", "3"}                      },
    {"rts",                     {"4", "5", "4", "5", "4", "6"}                      },
    {"rte",                     {"4", "5", "4", "5", "4", "6"}                      },
    {"movepm.b (r31|r30)+,r16", {"3", "3", "3", "3", "3", ""}                       },
    {"move.w r1|r0,r3|r2",      {"1", "1", "1", "1", "1", ""}                       },
    {"nop",                     {"1", "1", "1", "1", "1", "1"}                      },
    {"prog",                    {"-", "-", "-", "-", "-", ""}                       },
};

class Cycles : public ProgramFolder {
 protected:
  Cycles() : ProgramFolder("vornu-cycles-") {}
};

TEST_F(Cycles, TheListingShowsTheCountsOfTheManualOnEachCore) {
  for (size_t d = 0; d < sizeof kDevices / sizeof kDevices[0]; ++d) {
    std::string source;
    for (size_t i = 0; i < sizeof kRows / sizeof kRows[0]; ++i)
      if (*kRows[i].counts[d])
        source += "        " + std::string(kRows[i].statement) + " ; case " + std::to_string(i) + "\n";
    source += "t:      nop\n";
    write("table.mac", source);
    const Run r = run(std::string("--cycles --mcu ") + kDevices[d] + " table.mac");
    ASSERT_EQ(r.status, 0) << kDevices[d] << ": " << r.err;
    const std::string listing = read("table.lst");
    for (size_t i = 0; i < sizeof kRows / sizeof kRows[0]; ++i) {
      if (!*kRows[i].counts[d]) continue;
      EXPECT_EQ(cycles_of(listing, "; case " + std::to_string(i)), kRows[i].counts[d])
          << kDevices[d] << ": " << kRows[i].statement;
    }
  }
}

// Without --mcu the counts are those of the classic core with a 16-bit
// program counter, and without --cycles the listing is the same but for the
// cycles column, which stays blank.
TEST_F(Cycles, WithoutCyclesTheListingIsTheSameButForItsColumn) {
  std::string source;
  for (size_t i = 0; i < sizeof kRows / sizeof kRows[0]; ++i)
    source += "        " + std::string(kRows[i].statement) + " ; case " + std::to_string(i) + "\n";
  write("t.mac", source + "t:      dc.b 1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16\n");
  ASSERT_EQ(run("--cycles t.mac").status, 0);
  const std::string with = read("t.lst");
  for (size_t i = 0; i < sizeof kRows / sizeof kRows[0]; ++i)
    EXPECT_EQ(cycles_of(with, "; case " + std::to_string(i)), kRows[i].counts[0]) << kRows[i].statement;
  ASSERT_EQ(run("t.mac").status, 0);
  std::istringstream plain(read("t.lst")), cycles(with);
  int lines = 0;
  const auto next_line = [&cycles](std::string& c) {
    // The lines of the sums between labels stand only in the listing with cycles.
    while (std::getline(cycles, c))
      if (c.compare(0, 46, std::string(40, ' ') + ";====") != 0) return true;
    return false;
  };
  for (std::string p, c; std::getline(plain, p) && next_line(c); ++lines) {
    if (c.find("; case") != std::string::npos) c.replace(32, 8, 8, ' ');
    EXPECT_EQ(c, p);
  }
  EXPECT_GT(lines, 30);
}

// ---------------------------------------------------------------------------
// Measured in simavr on the ATmega328P: each case reads Timer1 (running at
// the clock, prescaler 1) before and after its instruction and writes the
// difference to the UART. The first case has no instruction: the reads' own
// cost, taken off the others. The reads keep their values in r2..r5.

struct Measure {
  const char* setup;        // before the first read
  const char* instruction;  // the instruction measured, with what follows it up to the second read
  const char* cleanup;      // after the second read
  const char* listed;       // its count in the listing
  int path;                 // which of the counts it takes: 0 the first (not taken, no skip), 1 the second...
};

const Measure kMeasures[] = {
    {"",                                                                                            "",                                "",                                  "",      0},
    {"",                                                                                            "add.b r17,r16",                   "",                                  "1",     0},
    {"",                                                                                            "addq.w #1,r25|r24",               "",                                  "2",     0},
    {"",                                                                                            "mulu.b r16,r17,r1|r0",            "",                                  "2",     0},
    {"move.b #0,r26\n move.b #2,r27",                                                               "move.b (r27|r26),r16",            "",                                  "2",     0},
    {"move.b #0,r26\n move.b #2,r27",                                                               "move.b -(r27|r26),r16",           "",                                  "2",     0},
    {"move.b #0,r28\n move.b #2,r29",                                                               "move.b 3(r29|r28),r16",           "",                                  "2",     0},
    {"",                                                                                            "move.b $200,r16",                 "",                                  "2",     0},
    {"move.b #0,r26\n move.b #2,r27",                                                               "move.b r16,(r27|r26)+",           "",                                  "2",     0},
    {"",                                                                                            "move.b r16,(sp)-",                "move.b +(sp),r16",                  "2",     0},
    {"move.b r16,(sp)-",                                                                            "move.b +(sp),r16",                "",                                  "2",     0},
    {"",                                                                                            "move.bit #1,?$1e[0]",             "",                                  "2",     0},
    {"move.bit #0,?$1e[0]",                                                                         "skipeq.bit #1,?$1e[0]",           "",                                  "1/2/3", 0},
    {"move.bit #1,?$1e[0]",                                                                         "skipeq.bit #1,?$1e[0]\n nop",     "",                                  "1/2/3", 1},
    {"move.bit #1,?$1e[0]",                                                                         "skipeq.bit #1,?$1e[0]\n jmp.l 0", "",                                  "1/2/3", 2},
    {"move.b #1,r16\n move.b #2,r17",                                                               "skipeq.b r16,r17",                "",                                  "1/2/3", 0},
    {"move.b #1,r16\n move.b #1,r17",                                                               "skipeq.b r16,r17\n nop",          "",                                  "1/2/3", 1},
    {"move.bit #1,sr[1]",                                                                           "bne.b HERE",                      "",                                  "1/2",   0},
    {"move.bit #0,sr[1]",                                                                           "bne.b HERE",                      "",                                  "1/2",   1},
    {"",                                                                                            "br.w HERE",                       "",                                  "2",     0},
    {"",                                                                                            "jmp.l HERE",                      "",                                  "3",     0},
    {"",                                                                                            "bsr.w HERE",                      "move.b +(sp),r0\n move.b +(sp),r0", "3",     0},
    {"",                                                                                            "jsr.l HERE",                      "move.b +(sp),r0\n move.b +(sp),r0", "4",     0},
    {"move.b #(HERE >> 1) & $ff,r30\n move.b #HERE >> 9,r31",                                       "jsr.w (r31|r30)",                 "move.b +(sp),r0\n move.b +(sp),r0",
     "3",                                                                                                                                                                            0},
    {"move.b #(HERE >> 1) & $ff,r30\n move.b #HERE >> 9,r31",                                       "jmp.w (r31|r30)",                 "",                                  "2",     0},
    {"move.b #(HERE >> 1) & $ff,r16\n move.b r16,(sp)-\n move.b #HERE >> 9,r16\n move.b r16,(sp)-", "rts",                             "",                                  "4",     0},
    {"move.b #(HERE >> 1) & $ff,r16\n move.b r16,(sp)-\n move.b #HERE >> 9,r16\n move.b r16,(sp)-", "rte",
     "move.bit #0,sr[7]",                                                                                                                                                   "4",     0},
    {"",                                                                                            "movepm.b (r31|r30)+,r16",         "",                                  "3",     0},
    {"",                                                                                            "move.w r1|r0,r11|r10",            "",                                  "1",     0},
};

// TCCR1B: Timer1 at `prescaler` (1: the clock itself, 4: a 256th of it).
std::string timer(int prescaler) {
  return "        move.b  #" + std::to_string(prescaler) + ",r16\n        move.b  r16,$81\n";
}

// Setting up the stack, the UART (115200 baud) and Timer1.
std::string start(int prescaler) {
  return "        move.b  #$08,r16\n        move.b  r16,?$3e\n        move.b  #$ff,r16\n        move.b  r16,?$3d\n"
         "        move.b  #0,r16\n        move.b  r16,$c5\n        move.b  #16,r16\n        move.b  r16,$c4\n"
         "        move.b  #2,r16\n        move.b  r16,$c0\n        move.b  #8,r16\n        move.b  r16,$c1\n"
         "        move.b  #6,r16\n        move.b  r16,$c2\n" +
         timer(prescaler);
}

// The reads of TCNT1 (low byte first: it latches the high byte) around
// `body`, whose first line ends in `mark` and whose `HERE` stands for the
// label of the second read, and the difference written to the UART as four
// hex digits and a blank.
std::string measured(const std::string& name, std::string setup, std::string body, const std::string& cleanup,
                     const std::string& mark = "") {
  for (std::string* text : {&setup, &body})
    for (size_t at; (at = text->find("HERE")) != std::string::npos;) text->replace(at, 4, name);
  if (!mark.empty()) body.insert(std::min(body.find('\n'), body.size()), mark);
  std::string p = setup.empty() ? "" : " " + setup + "\n";
  p += "        move.b  $84,r2\n        move.b  $85,r3\n";
  if (!body.empty()) p += " " + body + "\n";
  p += name + ": move.b $84,r4\n        move.b  $85,r5\n";
  if (!cleanup.empty()) p += " " + cleanup + "\n";
  return p + "        bsr.w   report\n";
}

// The end of a measuring program, and its routines.
const char* const kReport =
    "        move.b  #10,r16\n        bsr.w   send\n        move.bit #0,sr[7]\n        sleep\n"
    "report: sub.b   r2,r4\n        subc.b  r3,r5\n        move.b  r5,r16\n        bsr.w   hex\n"
    "        move.b  r4,r16\n        bsr.w   hex\n        move.b  #' ',r16\n        br.w    send\n"
    "hex:    move.b  r16,r6\n        rol.b   #4,r16\n        bsr.w   digit\n        move.b  r6,r16\n"
    "digit:  and.b   #15,r16\n        cmp.b   #10,r16\n        bcs.b   _low\n        sub.b   #-('a' - 10),r16\n"
    "        br.w    send\n"
    "_low:   sub.b   #-'0',r16\n"
    "send:   move.b  $c0,r17\n        skipeq.bit #1,r17[5]\n        br.w    send\n        move.b  r16,$c6\n"
    "        rts\n";

// The numbers a measuring program wrote, run in simavr.
std::vector<long> simavr_numbers(const std::string& hex, std::string* out) {
  const Shell run = shell_merged("timeout 120 simavr -m atmega328p -f 16000000 '" + hex + "'");
  *out = run.out;
  std::vector<long> numbers;
  std::istringstream in(run.out);
  // simavr colours the UART's text: "\x1b[32m0004".
  static const std::regex number("^(\x1b\\[32m)?([0-9a-f]{4})$");
  std::smatch m;
  for (std::string word; in >> word;)
    if (std::regex_match(word, m, number)) numbers.push_back(std::strtol(m[2].str().c_str(), nullptr, 16));
  return numbers;
}

TEST_F(Cycles, SimavrMeasuresTheListedCountsOnTheClassicCore) {
  std::string program = start(1);
  for (size_t i = 0; i < sizeof kMeasures / sizeof kMeasures[0]; ++i) {
    const Measure& m = kMeasures[i];
    program += measured("read" + std::to_string(i), m.setup, m.instruction, m.cleanup, " ; case " + std::to_string(i));
  }
  write("measure.mac", program + kReport);
  const Run r = run("--cycles --mcu atmega328p measure.mac");
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string listing = read("measure.lst");
  for (size_t i = 1; i < sizeof kMeasures / sizeof kMeasures[0]; ++i)
    EXPECT_EQ(cycles_of(listing, "; case " + std::to_string(i)), kMeasures[i].listed) << kMeasures[i].instruction;

  if (!have_tool("simavr")) GTEST_SKIP() << "simavr not found (package simavr): the counts were not measured";
  std::string out;
  const std::vector<long> numbers = simavr_numbers(dir + "/measure.hex", &out);
  ASSERT_EQ(numbers.size(), sizeof kMeasures / sizeof kMeasures[0]) << out;
  for (size_t i = 1; i < numbers.size(); ++i) {
    // The count of the path the case takes: "1/2/3" and path 2 is 3.
    const std::string listed = kMeasures[i].listed;
    const int expected = listed[static_cast<size_t>(2 * kMeasures[i].path)] - '0';
    EXPECT_EQ(numbers[i] - numbers[0], expected) << kMeasures[i].instruction << " (" << listed << ")";
  }
}

// The delay loop of examples/blink.mac, worked out by hand: r18 = 16 outer
// rounds, each loading r25|r24 with $ffff and counting it down to 0 with
// SBIW (2) and BRNE (2 taken, 1 at the end):
//   LDI r18                                         1
//   16 x (LDI, LDI: 2; 65535 x SBIW: 131070;
//         65534 x BRNE taken: 131068; BRNE: 1; DEC: 1)   16 x 262142 = 4194272
//   BRNE _outer: 15 taken, 1 not                    31
//   RET                                              4
//   = 4194308 cycles, and 4194311 with the RCALL (3) that calls it.
TEST_F(Cycles, TheDelayLoopOfTheBlinkExampleTakesTheCyclesWorkedOutByHand) {
  ASSERT_EQ(shell("cp " VORNU_EXAMPLES "/blink.mac '" + dir + "'").status, 0);
  ASSERT_EQ(run("--cycles --mcu atmega328p blink.mac").status, 0);
  // The routine's lines in the listing, from its label to its RET.
  std::istringstream listing(read("blink.lst"));
  std::vector<std::string> counts, sums;
  std::string routine;
  for (std::string line; std::getline(listing, line);) {
    if (line.find("delay:") != std::string::npos && line.size() > 40 && line.compare(40, 6, "delay:") == 0)
      counts.push_back("");
    if (counts.empty() || line.size() < 40) continue;
    if (line.compare(40, 5, ";====") == 0) {
      sums.push_back(line.substr(40));
      continue;
    }
    routine += line.substr(40) + "\n";
    std::string text = line.substr(32, 8);
    while (!text.empty() && text.back() == ' ') text.pop_back();
    counts.back() = text;
    if (line.find("rts") != std::string::npos) break;
    counts.push_back("");
  }
  const std::vector<std::string> by_hand = {"1", "1", "1", "2", "1/2", "1", "1/2", "4"};
  ASSERT_EQ(counts, by_hand) << routine;
  // Between the labels, the sums of the fixed counts: LDI; LDI, LDI; SBIW, DEC and RET besides the branches.
  const std::vector<std::string> sums_by_hand = {";==== 1 cycle since delay", ";==== 2 cycles since _outer"};
  EXPECT_EQ(sums, sums_by_hand);
  EXPECT_NE(read("blink.lst").find(";==== 7 cycles since _inner, and 2 branches or skips\n"), std::string::npos);
  // The same sum from the listing's counts: LDI, LDI, LDI, SBIW, BRNE, DEC, BRNE, RET.
  const auto n = [&counts](size_t line, size_t path = 0) { return counts[line][2 * path] - '0'; };
  const long inner = 65535L * n(3) + 65534L * n(4, 1) + n(4, 0);
  const long delay = n(0) + 16 * (n(1) + n(2) + inner + n(5)) + 15 * n(6, 1) + n(6, 0) + n(7);
  EXPECT_EQ(delay, 4194308);

  // Measured: the low 16 bits at prescaler 1, and at a 256th of the clock
  // the count to within 256 cycles, which tells the multiple of 65536.
  if (!have_tool("simavr")) GTEST_SKIP() << "simavr not found (package simavr): the loop was not measured";
  std::string program = start(1) + measured("base", "", "", "") + measured("fine", "", "bsr.w delay", "") + timer(4) +
                        measured("coarse", "", "bsr.w delay", "") + kReport + routine;
  write("delay.mac", program);
  const Run r = run("--mcu atmega328p delay.mac");
  ASSERT_EQ(r.status, 0) << r.err << program;
  std::string out;
  const std::vector<long> numbers = simavr_numbers(dir + "/delay.hex", &out);
  ASSERT_EQ(numbers.size(), 3u) << out;
  const long fine = (numbers[1] - numbers[0]) & 0xFFFF, coarse = numbers[2] * 256;
  const long cycles = fine + 65536 * ((coarse - fine + 32768) / 65536);
  EXPECT_EQ(cycles, delay + 3) << "fine " << fine << ", coarse " << coarse;
}

}  // namespace
}  // namespace vornu::test
