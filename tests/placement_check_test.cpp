// Acceptance checks of code at its address and of the sections, on programs
// of their own: the bytes where the labels say they are.
#include <gtest/gtest.h>

#include <string>

#include "program_folder.h"
#include "support.h"

namespace vornu::test {
namespace {

class Placement : public ProgramFolder {
 protected:
  Placement() : ProgramFolder("vornu-placement-") {}
};

// Room reserved in the EEPROM leaves a gap there: the byte after it is at
// its label's address in NAME.eep, as code that reads the EEPROM at that
// label finds it.
TEST_F(Placement, AReservationInTheEepromLeavesAGap) {
  write("e.mac",
        " section eeprom\n"
        " dc.b 1\n"
        " blk.b 3\n"
        "x: dc.b 2\n"
        " blk.w 2\n"
        "y: dc.b 3\n"
        " section code\n"
        " dc.w x,y\n");
  const Run r = run("-fno-diagnostics-show-caret e.mac");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(read("e.com"), std::string("\x04\x00\x09\x00", 4));
  // Worked out by hand: 1 at 0, 2 at 4, 3 at 9; count, address, type, data, checksum.
  EXPECT_EQ(read("e.eep"),
            ":020000020000fc\n"
            ":0100000001fe\n"
            ":0100040002f9\n"
            ":0100090003f3\n"
            ":00000001ff\n");
}

}  // namespace
}  // namespace vornu::test
