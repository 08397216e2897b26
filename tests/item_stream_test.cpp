// The stream of items as a new output would follow it: a sink added to the
// emitter hears each instruction, datum and counter move of the second pass,
// with its address, its offset in the image and the place of its statement,
// through included files and a macro's expansion.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "driver/driver.h"
#include "support.h"

namespace vornu::test {
namespace {

// Each event as a line: "i ADDRESS-END @OFFSET line L/D" for an instruction
// (L its line in its file, D the line the debuggers show), "d VALUE/SIZE
// ADDRESS @OFFSET line L" for a datum, "set FROM-TO" and "reserve FROM-TO"
// for the counter's moves, "label NAME".
class Recorder final : public ItemSink {
 public:
  std::vector<std::string> events;
  void instruction(const InstructionItem& i, const ItemPlace& p) override {
    events.push_back("i " + hex(i.address) + "-" + hex(i.end) + " @" + hex(i.offset) + " line " +
                     std::to_string(p.line) + "/" + std::to_string(p.debug_line));
  }
  void data(const DataItem& d, const ItemPlace& p) override {
    events.push_back("d " + hex(d.value) + "/" + std::to_string(d.size) + " " + hex(d.address) + " @" +
                     hex(d.offset) + " line " + std::to_string(p.line));
  }
  void counter_moved(const CounterMove& m) override {
    events.push_back(std::string(m.kind == CounterMove::Kind::Set ? "set " : "reserve ") + hex(m.from) + "-" +
                     hex(m.to));
  }
  void label(int, const std::string& name) override { events.push_back("label " + name); }

 private:
  static std::string hex(uint32_t v) {
    char t[16];
    std::snprintf(t, sizeof t, "%x", v);
    return t;
  }
};

TEST(ItemStream, ASinkHearsEveryItemOfThePassThatWrites) {
  MemoryFiles fs;
  fs.files["inc.mac"] = " nop\n nop\n";
  fs.files["stream.mac"] =
      "start: nop\n"         // 1
      " include \"inc.mac\"\n"  // 2
      " macro two\n"          // 3
      " nop\n"                // 4
      " dc.b 7\n"             // 5
      " endm\n"               // 6
      " two\n"                // 7
      "@ = $20\n"             // 8
      " dc.w $1234\n"         // 9
      " blk.b 2\n"            // 10
      " nop\n";               // 11
  Assembler a(fs);
  a.source.base_name = "stream";
  Recorder sink;
  a.outputs.emit.add_sink(&sink);
  ASSERT_EQ(finish_run(a), 0) << a.reports.console.text();
  // Worked out by hand: a nop is 2 bytes; the include's lines are its own
  // 1 and 2; the macro's body stands on the definition's lines 4 and 5 and
  // is shown to the debuggers at its call, line 7; moving @ leaves the
  // image offset (@@) where it was, and so does the reservation.
  const std::vector<std::string> expected = {
      "label start",
      "i 0-2 @0 line 1/1",
      "i 2-4 @2 line 1/1",
      "i 4-6 @4 line 2/2",
      "i 6-8 @6 line 4/7",
      "d 7/1 8 @8 line 5",
      "set 9-20",
      "d 1234/2 20 @9 line 9",
      "reserve 22-24",
      "i 24-26 @b line 11/11",
  };
  EXPECT_EQ(sink.events, expected);
}

}  // namespace
}  // namespace vornu::test
