// The second pass makes an instruction from what the first found for it only
// where that still holds: a value that the first pass did not know yet is
// taken as the second has it, and what only the second pass checks is
// checked there.
#include <gtest/gtest.h>

#include <string>

#include "program_folder.h"
#include "support.h"

namespace vornu::test {
namespace {

class SecondPass : public ProgramFolder {
 protected:
  SecondPass() : ProgramFolder("vornu-second-pass-") {}
};

// Each HEX file worked out by hand: ldi r16,K is 1110 KKKK 0000 KKKK, ldi
// r17,K 1110 KKKK 0001 KKKK, brne (brbc 1) 1111 01kk kkkk k001, each word
// low byte first; a record's checksum makes its bytes add up to 0.
TEST_F(SecondPass, TakesEachValueAsItStandsThere) {
  const struct {
    const char* what;
    const char* source;
    const char* hex;
  } cases[] = {
      {"a constant defined before, and the location counter",
       "x = 5\n move.b #x,r16\n move.b #@,r17\n",
       ":020000020000fc\n:0400000005e012e025\n:00000001ff\n"},
      // In the first pass `later` has no value yet and counts as 0.
      {"a constant defined after",
       " move.b #later,r16\n move.b #later+1,r17\nlater = 7\n",
       ":020000020000fc\n:0400000007e018e01d\n:00000001ff\n"},
      // The same text twice, with another value the second time.
      {"a variable assigned again between two uses",
       "@v = 1\n move.b #@v,r16\n@v = 2\n move.b #@v,r17\n",
       ":020000020000fc\n:0400000001e012e029\n:00000001ff\n"},
      {"a label further on",
       " bne.b ahead\n nop\nahead: nop\n",
       ":020000020000fc\n:0600000009f400000000fd\n:00000001ff\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    write("t.mac", c.source);
    const Run r = run("t.mac");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(read("t.hex"), c.hex);
  }
}

// The reduced core's lds reaches $40..$bf: the first pass does not check
// the address, the second does, for the line that the first pass took whole.
TEST_F(SecondPass, ChecksTheAddressOfADeviceThere) {
  write("t.mac", " move.b $40,r17\n move.b $30,r16\n");
  const Run r = run("--mcu attiny10 t.mac");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("t.mac:2:13: error: address $30 is outside $40..$bf"), std::string::npos) << r.err;
  bool hex = true;
  read_file(dir + "/t.hex", &hex);
  EXPECT_FALSE(hex);
}

}  // namespace
}  // namespace vornu::test
