// Driving the reader, the scanner and the symbol table routine by routine, and
// tables of whole sources with the stop and the image they must give.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "driver/driver.h"
#include "support.h"
#include "symbols/expression.h"
#include "symbols/symbol_table.h"

namespace vornu::test {

// define_symbol with the kind as the table stores it: negated for a value
// that is not known yet.
inline void define_stored(Assembler& a, const char* name, int32_t value, int stored_kind) {
  const int kind = stored_kind < 0 ? -stored_kind : stored_kind;
  a.symbols.define(name, value, static_cast<SymbolKind>(kind), stored_kind >= 0);
}

// The kind of entry i as the table stores it: negated for a value not known yet.
inline int stored_kind(const SymbolTable& t, int i) {
  return t.known(i) ? static_cast<int>(t.kind(i)) : -static_cast<int>(t.kind(i));
}

// The next statement word as the statement loop sees it: labels on the way
// defined where the state assembles, as the run defines them, and an
// assignment read as "name =" or "name ==". 0 at the end of the source.
inline int read_statement_word(Assembler& a, std::string_view& word) {
  static std::string text;
  for (;;) {
    const Statement st = a.reader.next();
    switch (st.kind) {
      case Statement::Kind::End: return 0;
      case Statement::Kind::Label: define_label(a, st); continue;
      case Statement::Kind::Word: word = st.text; return 1;
      case Statement::Kind::Assignment:
        text = std::string(st.text) + (st.global ? " ==" : " =");
        word = text;
        return 1;
    }
  }
}

// An assembler whose source is `src`, held in memory, with the look-ahead
// primed as the run primes it, in pass 1 or pass 2.
struct MemorySource {
  MemoryFiles fs;
  Assembler a{fs};

  explicit MemorySource(const std::string& src = "", int pass2 = 0) {
    fs.files["unit.mac"] = src;
    fs.read_source("unit.mac", a.source.text);
    a.set_second_pass(pass2);
    a.reader.start(pass2 != 0);
  }

  // The table as the run prepares it: "@" is entry 0, "@@" entry 1.
  MemorySource& with_counters() {
    const bool second = a.second_pass();
    a.symbols.begin_first_pass();
    a.set_second_pass(second);
    return *this;
  }

  // The index of the first entry named `name`, by its name alone (no scope), or -1.
  int entry(const std::string& name) const {
    for (int i = 0; i <= a.symbols.last(); ++i)
      if (stored_kind(a.symbols, i) != 0 && name == a.symbols.name(i)) return i;
    return -1;
  }
};

// The diagnostic `f` stops with; {-1, -1} when it returns.
template <class F>
Diagnostic stop_of(F f) {
  try {
    f();
  } catch (const Diagnostic& d) {
    return d;
  }
  return {-1, -1};
}

// A whole source and how its run ends: site 0 for the normal end (with the
// image words), or the site, message and line of the stop.
struct SourceCase {
  const char* what;
  std::string source;
  int site;
  int msg;
  int line;
  std::vector<uint16_t> image;
};

inline void expect_run(const SourceCase& c) {
  SCOPED_TRACE(c.what);
  Result r = assemble_source(c.source);
  EXPECT_EQ(r.diag.site, c.site);
  EXPECT_EQ(r.diag.msg, c.msg);
  EXPECT_EQ(r.line, c.line);
  EXPECT_EQ(r.status, c.site == 0 ? 0 : 1);
  EXPECT_NE(r.console.find(diagnostic_line(c.site, c.msg, c.line)), std::string::npos) << r.console;
  if (c.site == 0) {
    EXPECT_EQ(words(r.image), c.image);
  }
}

inline void expect_runs(const std::vector<SourceCase>& cases) {
  for (const SourceCase& c : cases) expect_run(c);
}

// Whether a run got as far as pass 2.
inline bool reached_pass2(const Result& r) { return r.console.find(" Pass 2") != std::string::npos; }

}  // namespace vornu::test
