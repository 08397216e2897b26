#include "driver/driver.h"

namespace vornu {

// The place of the definitions of the current line: the name at `column`.
inline void mark_place(SymbolTable& symbols, const Reader& reader, int column) {
  symbols.set_place(reader.depth() == 0 ? 0 : reader.current_frame().number, reader.line_number(), column);
}

void define_label(Assembler& a, const Statement& label) {
  // A label stands for the location counter where it stands; those of a
  // skipped part are read, not defined.
  if (!a.assembly.conditions.assembling()) return;
  const SymbolKind kind = label.text[0] == '_' ? SymbolKind::Local
                          : label.global       ? SymbolKind::Global
                                               : SymbolKind::Block;
  const std::string name(label.text);
  mark_place(a.symbols, a.reader, label.column);
  a.symbols.keep_local_scope(a.reader.current_frame().in_expansion);
  a.symbols.define(name.c_str(), a.symbols.location(), kind);
  a.symbols.keep_local_scope(false);
  if (a.sections.used && a.second_pass()) note_label_section(a, name);
  note_unlisted_symbol(a.reader, a.symbols, a.includes, name);
  a.outputs.emit.label(name, a.reader.current_frame().debug.left_out);
}

namespace {

// Where the items of the current statement come from, by its frame: an
// expansion's are shown to the debuggers at its outermost call.
inline ItemPlace item_place(const Reader& r) {
  const FileFrame& f = r.current_frame();
  const int line = r.line_number();
  return {line, f.debug.file, static_cast<uint32_t>(f.debug.line ? f.debug.line : line)};
}

// What a statement was doing when it failed, for the run that goes on.
struct Attempt {
  Counters start;  // the counters where the statement began
  bool was_if = false;
  int depth = 0;              // of the conditional blocks before it
  std::string_view defining;  // the name it defines, in the reader's buffer
  int column = 0;             // where its label or word begins, for the report
};

// `image`: where the bytes go (nullptr: the data space, where none do).
inline Counters counters_of(const SymbolTable& symbols, const ImageWriter* image) {
  return {symbols.location(), symbols.image_counter(), image ? image->size() : 0};
}

// The counters after `line` as the first pass had them; the line began at
// `start` in both passes.
void restore_counters(const ErrorRecovery& e, SymbolTable& symbols, ImageWriter* image, int line,
                      const Counters& start) {
  Counters c;
  if (!e.after(line, start, &c)) return;
  symbols.set_counters(c.location, c.image_counter);
  if (image) image->set_size(c.image_size);
}

// After a statement that failed: it is reported unless it follows from an
// earlier error, the line is left (a quote or bracket it left open closes
// with it), an "if" among them skips its block, and in the second pass the
// counters take their first-pass values.
void recover(Assembler& a, const Diagnostic& d, const Attempt& at) {
  ErrorRecovery& e = a.recovery;
  // What the passes remember of a line goes by its place in the run; the
  // report gives its line in its file.
  const int line = a.reader.line_in_run();
  const int file_line = a.reader.line_number();
  const bool follows =
      (d.msg == static_cast<int>(Message::SymbolNotFound) && !d.name.empty() && e.known_undefined(d.name)) ||
      (a.second_pass() && e.failed_in_pass1(line));
  // Where the error lies in its line, found before the line is left.
  const ErrorAt where = follows ? ErrorAt{} : locate_error(a, d, at.column);
  if (!at.defining.empty()) e.undefined(std::string(at.defining));
  if (!d.name.empty() && d.msg != static_cast<int>(Message::SymbolNotFound)) e.undefined(d.name);
  if (!a.second_pass()) e.mark_failed(line, at.was_if);
  if (at.was_if) a.assembly.conditions.fail_if(at.depth, file_line);
  a.includes.drop_pending();
  a.macros.drop_pending();
  a.symbols.keep_local_scope(false);
  a.reader.abandon_line();
  if (a.second_pass()) {
    restore_counters(e, a.symbols, a.outputs.emit.writer(), line, at.start);
  } else {
    e.remember(line, at.start, counters_of(a.symbols, a.outputs.emit.writer()));
  }
  a.reader.next_line();
  if (follows) return;
  // The first error in the second pass ends the listing and the image there,
  // as a stop would have; the rest of the pass only looks for errors.
  if (a.second_pass() && e.count() == 0 && a.outputs.writing()) {
    a.outputs.listing.file().finish();
    a.outputs.image.write_placed();
    a.outputs.image.image_file().finish();
    a.outputs.image.hex_file().abandon();
    a.outputs.eeprom.hex_file().abandon();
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
    if (goes_on) at.start = counters_of(a.symbols, a.outputs.emit.writer());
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
    if (a.second_pass()) {
      if (a.outputs.emit.wants_place())
        a.outputs.emit.at(item_place(a.reader));
      else
        a.outputs.emit.at_line(a.reader.line_number());
    }
    if (a.second_pass() && goes_on && a.recovery.failed_in_pass1(a.reader.line_in_run())) {
      // Failed in the first pass: passed over, as it was failed then.
      at.was_if = a.recovery.if_failed_in_pass1(a.reader.line_in_run());
      at.depth = a.assembly.conditions.depth();
      recover(a, diagnostic_of(Site::NormalEnd), at);
      continue;
    }
    // The three words of conditional assembly are followed in every state,
    // so that nesting is kept inside a skipped part too.
    const std::string_view w = st.text;
    const bool word = st.kind == Statement::Kind::Word;
    // They and "include" begin with an 'e' or an 'i'.
    const char first = w.empty() ? 0 : w[0];
    const bool conditional_or_include = word && (first == 'e' || first == 'i');
    if (conditional_or_include && w == "if") {
      at.was_if = true;
      at.depth = a.assembly.conditions.depth();
      if_directive(a.assembly);
    } else if (conditional_or_include && w == "else") {
      else_directive(a.assembly);
    } else if (conditional_or_include && w == "endif") {
      endif_directive(a.assembly);
    } else if (!a.assembly.conditions.assembling()) {
      a.reader.skip_statement();
    } else if (conditional_or_include && w == "include") {
      include_directive(a);
    } else if (word) {
      // The words of the table, then those the run follows itself: a
      // macro, a call, a repeat, an alias, then org and section.
      if (a.sections.met) before_word_in_sections(a, st);
      if (!assemble_known_word(a.assembly, w) && !run_word(a, st)) segment_word(a, st);
    } else {
      at.defining = w;
      const std::string name(w);
      mark_place(a.symbols, a.reader, st.column);
      const int32_t location = a.symbols.location();
      a.symbols.keep_local_scope(a.reader.current_frame().in_expansion);
      assignment(a.assembly, name.c_str(), st.global);
      a.symbols.keep_local_scope(false);
      note_unlisted_symbol(a.reader, a.symbols, a.includes, name);
      a.outputs.emit.counter_set(location);
      if (a.reader.current_frame().debug.left_out) a.outputs.emit.left_out(name);
    }
    a.reader.end_statement();
    if (a.second_pass()) {
      a.outputs.emit.source_line(a.reader.take_line());
    } else if (goes_on) {
      a.recovery.remember(a.reader.line_in_run(), at.start, counters_of(a.symbols, a.outputs.emit.writer()));
    }
    a.reader.next_line();
    if (a.includes.pending()) enter_pending_include(a);
    if (a.macros.pending()) enter_pending_expansion(a);
  }
}

}  // namespace

void statement_loop(Assembler& a) {
  // About a line for every 32 bytes of the source.
  if (!a.options.dialogue && !a.second_pass()) a.recovery.expect_lines(a.source.text.size() / 32 + 16);
  Attempt at;
  for (;;) {
    try {
      statements(a, at);
      return;
    } catch (const Diagnostic& d) {
      // A write beside the run that failed before this came first.
      settle_writes();
      // The dialogue stops at the first error; the run that goes on stops
      // only where nothing after could be trusted.
      if (a.options.dialogue) throw;
      if (ends_the_run(d)) {
        if (!stops_for_the_files(static_cast<Site>(d.site))) a.recovery.set_stop_at(locate_error(a, d, at.column));
        throw;
      }
      recover(a, d, at);
    }
  }
}

}  // namespace vornu
