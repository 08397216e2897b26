#include "driver/driver.h"

namespace vornu {

// With --cycles, a line before a label that ends a run of instructions:
// the sum of their fixed counts since the label before, and how many
// branches and skips there were besides.
void list_cycles_since_label(Emitter& emit, CycleSum& sum, std::string& label_before, const std::string& label) {
  if (!sum.empty() && emit.at_line_start() && !label_before.empty()) {
    std::string line =
        ";==== " + std::to_string(sum.fixed) + (sum.fixed == 1 ? " cycle" : " cycles") + " since " + label_before;
    if (sum.varying)
      line += ", and " + std::to_string(sum.varying) + (sum.varying == 1 ? " branch or skip" : " branches or skips");
    line += "\n";
    emit.source_line(line);
  }
  sum = CycleSum{};
  label_before = label;
}

// The place of the definitions of the current line: the name at `column`.
inline void mark_place(Assembler& a, int column) {
  a.symbols.set_place(a.reader.depth() == 0 ? 0 : a.reader.current_frame().number, a.reader.line_number(), column);
}

void define_label(Assembler& a, const Statement& label) {
  // A label stands for the location counter where it stands; those of a
  // skipped part are read, not defined.
  if (!a.conditions.assembling()) return;
  const SymbolKind kind = label.text[0] == '_' ? SymbolKind::Local
                          : label.global       ? SymbolKind::Global
                                               : SymbolKind::Block;
  const std::string name(label.text);
  mark_place(a, label.column);
  a.symbols.keep_local_scope(a.reader.current_frame().in_expansion);
  a.symbols.define(name.c_str(), a.symbols.location(), kind);
  a.symbols.keep_local_scope(false);
  note_unlisted_symbol(a, name);
  if (a.assembly.cycles && a.second_pass())
    list_cycles_since_label(a.emit, a.assembly.cycles_since_label, a.cycles_label, name);
  if (a.assembly.debug && a.second_pass()) {
    const int entry = a.symbols.find(name);
    a.assembly.debug->label(entry);
    if (a.reader.current_frame().left_out) a.debug.leave_out(entry);
  }
}

namespace {

// What a statement was doing when it failed, for the run that goes on.
struct Attempt {
  Assembler::Errors::Counters start;  // the counters where the statement began
  bool was_if = false;
  int depth = 0;              // of the conditional blocks before it
  std::string_view defining;  // the name it defines, in the reader's buffer
  int column = 0;             // where its label or word begins, for the report
};

template <typename T>
void set_at(std::vector<T>& v, int line, const T& value) {
  if (static_cast<size_t>(line) >= v.size()) v.resize(static_cast<size_t>(line) + 1);
  v[static_cast<size_t>(line)] = value;
}

bool failed_in_pass1(const Assembler& a, int line) {
  const std::vector<bool>& f = a.error_state.failed_in_pass1;
  return static_cast<size_t>(line) < f.size() && f[static_cast<size_t>(line)];
}

inline Assembler::Errors::Counters counters_of(const Assembler& a) {
  return {a.symbols.location(), a.symbols.image_counter(), a.image.size()};
}

// What a line of the first pass added to the counters, from `start`, in the
// order of the lines, for the second. Mostly the three moved alike by a few
// bytes (an instruction, an item): one byte says it.
void remember_other(Assembler& a, int line, const Assembler::Errors::Counters& now) {
  Assembler::Errors& e = a.error_state;
  e.line_size.resize(static_cast<size_t>(line) - 1);
  e.line_size.push_back(Assembler::Errors::kOther);
  e.other[line] = now;
}

inline void remember_counters(Assembler& a, int line, const Assembler::Errors::Counters& start) {
  Assembler::Errors& e = a.error_state;
  const Assembler::Errors::Counters now = counters_of(a);
  const uint32_t moved = static_cast<uint32_t>(now.location) - static_cast<uint32_t>(start.location);
  if (moved < Assembler::Errors::kOther && e.line_size.size() + 1 == static_cast<size_t>(line) &&
      static_cast<uint32_t>(now.image_counter) - static_cast<uint32_t>(start.image_counter) == moved &&
      now.image_size - start.image_size == moved) {
    e.line_size.push_back(static_cast<uint8_t>(moved));
  } else {
    remember_other(a, line, now);
  }
}

// The counters after `line` as the first pass had them; the line began at
// `start` in both passes.
void restore_counters(Assembler& a, int line, const Assembler::Errors::Counters& start) {
  const Assembler::Errors& e = a.error_state;
  if (line < 1 || static_cast<size_t>(line) > e.line_size.size()) return;
  const uint8_t size = e.line_size[static_cast<size_t>(line) - 1];
  Assembler::Errors::Counters c = start;
  if (size == Assembler::Errors::kOther) {
    c = e.other.at(line);
  } else {
    c.location = static_cast<int32_t>(static_cast<uint32_t>(c.location) + size);
    c.image_counter = static_cast<int32_t>(static_cast<uint32_t>(c.image_counter) + size);
    c.image_size += size;
  }
  a.symbols.set_counters(c.location, c.image_counter);
  a.image.set_size(c.image_size);
}

// After a statement that failed: it is reported unless it follows from an
// earlier error, the line is left (a quote or bracket it left open closes
// with it), an "if" among them skips its block, and in the second pass the
// counters take their first-pass values.
void recover(Assembler& a, const Diagnostic& d, const Attempt& at) {
  Assembler::Errors& e = a.error_state;
  // What the passes remember of a line goes by its place in the run; the
  // report gives its line in its file.
  const int line = a.reader.line_in_run();
  const int file_line = a.reader.line_number();
  const bool follows =
      (d.msg == static_cast<int>(Message::SymbolNotFound) && !d.name.empty() && e.undefined_names.count(d.name)) ||
      (a.second_pass() && failed_in_pass1(a, line));
  // Where the error lies in its line, found before the line is left.
  const ErrorAt where = follows ? ErrorAt{} : locate_error(a, d, at.column);
  if (!at.defining.empty()) e.undefined_names.insert(std::string(at.defining));
  if (!d.name.empty() && d.msg != static_cast<int>(Message::SymbolNotFound)) e.undefined_names.insert(d.name);
  if (!a.second_pass()) {
    set_at(e.failed_in_pass1, line, true);
    set_at(e.if_failed_in_pass1, line, at.was_if);
  }
  if (at.was_if) a.conditions.fail_if(at.depth, file_line);
  drop_pending_include(a);
  a.macros.pending = {};
  a.symbols.keep_local_scope(false);
  a.reader.abandon_line();
  if (a.second_pass()) {
    restore_counters(a, line, at.start);
  } else {
    remember_counters(a, line, at.start);
  }
  a.reader.next_line();
  if (follows) return;
  // The first error in the second pass ends the listing and the image there,
  // as a stop would have; the rest of the pass only looks for errors.
  if (a.second_pass() && e.count == 0 && a.outputs.writing()) {
    a.listing.file().finish();
    a.image.write_placed();
    a.image.image_file().finish();
    a.image.hex_file().abandon();
  }
  if (d.site == static_cast<int>(Site::BlankInName) && d.detail.empty() && at.defining.empty()) {
    // Among a statement's operands a blank between two names is a comma left out.
    Diagnostic missing_comma = d;
    missing_comma.detail = "expected ',' between the operands";
    note_error(a, missing_comma, file_line, true, where);
    return;
  }
  note_error(a, d, file_line, true, where);
}

// The statements up to the end of the source, or up to a stop. `at` says
// what the current statement was doing, for a stop.
void statements(Assembler& a, Attempt& at) {
  const bool goes_on = !a.options.dialogue;
  for (;;) {
    at.was_if = false;
    at.column = 0;
    at.defining = {};
    if (goes_on) at.start = counters_of(a);
    const Statement st = a.reader.next();
    at.column = st.column;
    if (st.kind == Statement::Kind::End) {
      // The end of an included file goes on in the file that included it.
      if (leave_include(a)) continue;
      return;
    }
    if (st.kind == Statement::Kind::Label) {
      at.defining = st.text;
      define_label(a, st);
      continue;
    }
    if (a.second_pass() && goes_on && failed_in_pass1(a, a.reader.line_in_run())) {
      // Failed in the first pass: passed over, as it was failed then.
      at.was_if = a.error_state.if_failed_in_pass1[static_cast<size_t>(a.reader.line_in_run())];
      at.depth = a.conditions.depth();
      recover(a, diagnostic_of(Site::NormalEnd), at);
      continue;
    }
    // The three words of conditional assembly are followed in every state,
    // so that nesting is kept inside a skipped part too.
    const std::string_view w = st.text;
    const bool word = st.kind == Statement::Kind::Word;
    const char first = w.empty() ? 0 : w[0];
    if (word && first == 'i' && w == "if") {
      at.was_if = true;
      at.depth = a.conditions.depth();
      if_directive(a.assembly);
    } else if (word && first == 'e' && w == "else") {
      else_directive(a.assembly);
    } else if (word && first == 'e' && w == "endif") {
      endif_directive(a.assembly);
    } else if (!a.conditions.assembling()) {
      a.reader.skip_statement();
    } else if (word && first == 'i' && w == "include") {
      include_directive(a);
    } else if (word) {
      // The words of the table, then those the run follows itself: a
      // macro, a call, a repeat, an alias.
      if (a.second_pass() && a.image.placed()) note_code_place(a, st);
      if (!assemble_known_word(a.assembly, w) && !run_word(a, st) && !segment_word(a, st)) stop_unknown_word(w);
    } else {
      at.defining = w;
      const std::string name(w);
      mark_place(a, st.column);
      const int32_t location = a.symbols.location();
      a.symbols.keep_local_scope(a.reader.current_frame().in_expansion);
      assignment(a.assembly, name.c_str(), st.global);
      a.symbols.keep_local_scope(false);
      note_unlisted_symbol(a, name);
      if (a.assembly.debug && a.second_pass() && a.symbols.location() != location) a.debug.jump();
      if (a.assembly.debug && a.second_pass() && a.reader.current_frame().left_out)
        a.debug.leave_out(a.symbols.find(name));
    }
    a.reader.end_statement();
    if (a.second_pass()) {
      a.emit.source_line(a.reader.take_line());
    } else if (goes_on) {
      remember_counters(a, a.reader.line_in_run(), at.start);
    }
    a.reader.next_line();
    if (a.includes.pending) enter_pending_include(a);
    if (a.macros.pending.kind != Assembler::Macros::Pending::Kind::None) enter_pending_expansion(a);
  }
}

}  // namespace

void statement_loop(Assembler& a) {
  // About a line for every 32 bytes of the source.
  if (!a.options.dialogue && !a.second_pass()) a.error_state.line_size.reserve(a.source.size() / 32 + 16);
  Attempt at;
  for (;;) {
    try {
      statements(a, at);
      return;
    } catch (const Diagnostic& d) {
      // The dialogue stops at the first error; the run that goes on stops
      // only where nothing after could be trusted.
      if (a.options.dialogue) throw;
      if (ends_the_run(d)) {
        if (!stops_for_the_files(static_cast<Site>(d.site))) a.error_state.stop_at = locate_error(a, d, at.column);
        throw;
      }
      recover(a, d, at);
    }
  }
}

}  // namespace vornu
