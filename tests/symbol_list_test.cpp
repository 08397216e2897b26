// The symbol list at the end of the listing: which entries, their width, the
// line breaks, and when the list is not written at all.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "support.h"

namespace vornu::test {
namespace {

std::string read_fixture(const std::string& name) {
  std::ifstream in(std::string(VORNU_FIXTURES) + "/symbols/" + name, std::ios::binary);
  EXPECT_TRUE(in) << "missing fixture " << name;
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Each fixture NAME.mac comes with the whole listing it must give, NAME.lst.
//  worked: local, "@" and undefined names left out, a name longer than 15
//          characters beginning the second line, -1 as ffffffff.
//  widths: names of 14 (one dot), 15 (no dot), 16, 28 and 29 characters;
//          a line that reaches column 64 goes on, one that reaches 65 breaks;
//          a block label defined in two blocks is listed twice, in order;
//          a name beginning with "." is listed, a constant from an expression
//          that stays undefined is not.
TEST(SymbolList, FixturesGiveTheirListings) {
  for (const char* name : {"worked", "widths"}) {
    SCOPED_TRACE(name);
    Result r = assemble_source(read_fixture(std::string(name) + ".mac"));
    ASSERT_EQ(r.status, 0) << r.console;
    EXPECT_EQ(r.listing, read_fixture(std::string(name) + ".lst"));
  }
}

TEST(SymbolList, WhatFollowsTheLastSourceLine) {
  const std::string b40(40, ' ');
  struct Case {
    const char* what;
    const char* source;
    std::string listing;
  };
  const Case cases[] = {
      {"an empty source: the single line feed",                    "",                                            "\n"                               },
      {"nothing listable: the single line feed",                   "@v = 1\n_l = 2\nu = nothing\nw == nothing\n",
       b40 + "@v = 1\n" + b40 + "_l = 2\n" + b40 + "u = nothing\n" + b40 + "w == nothing\n" + "\n"                                                   },
      {"a constant that is still undefined in pass 2 is left out", "x = y\ny = z\nz = 1\n",
       b40 + "x = y\n" + b40 + "y = z\n" + b40 + "z = 1\n" + "\n\ny.............. 00000001   z.............. 00000001"                               },
      {"global labels and constants are listed",                   "g:: nop\nh == $1234\n",
       "00000000: 00000000: 0000 " + std::string(15,                                                                                                   ' ') + "g:: nop\n" + b40 + "h == $1234\n" +
           "\n\ng.............. 00000000   h.............. 00001234"},
      {"a last line without line feed: one empty line only",                                                          "x = 1",                                                    b40 + "x = 1" + "\n\nx.............. 00000001"                      },
      {"nolist at the end: no symbol list",                                                          "x = 1\nnolist\n",                                                                     b40 + "x = 1\n"       },
      {"nolist twice and list once at the end: still off",                                                          "x = 1\nnolist\nnolist\nlist\n",                                                      b40 + "x = 1\n"},
      {"nolist and list at the end: the list is written",                                                          "x = 1\nnolist\nlist\n",
       b40 + "x = 1\n" + b40 + "list\n" + "\n\nx.............. 00000001"                },
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Result r = assemble_source(c.source);
    ASSERT_EQ(r.status, 0) << r.console;
    EXPECT_EQ(r.listing, c.listing);
  }
}

}  // namespace
}  // namespace vornu::test
