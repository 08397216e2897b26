// The run, the statement loop, conditional assembly and the diagnostics.
#pragma once

#include <functional>

#include "disasm/flash.h"
#include "driver/assembler.h"

namespace vornu {

// How the run ended, reported: the dialogue's printer makes of it two line
// feeds, "site : message in Zeile n" and a line feed.
void print_diagnostic(Assembler& a, const Diagnostic& d, int line);

// The source's name as the user gave it.
std::string source_name(const Assembler& a);

// A run that goes on after errors: whether a stop ends it all the same (the
// files, full tables, nesting too deep, an image too large); an error
// reported at `line`, which ends the run at the limit of errors where
// `may_stop`; a warning.
bool ends_the_run(const Diagnostic& d);
// Where in its line an error lies and what notes it takes (ErrorAt): the
// token at fault (the word at `word_column`, or the operand and the token in
// it that the diagnostic names), the line as it stands, the first definition
// of a name defined twice, the word or name the user may have meant. Found
// only once there is an error, before the line is left.
ErrorAt locate_error(Assembler& a, const Diagnostic& d, int word_column);
// The word of line `line` of the current file, for an error or a warning
// found after the line was read.
ErrorAt locate_word(Assembler& a, int line);
void note_error(Assembler& a, const Diagnostic& d, int line, bool may_stop = true, const ErrorAt& at = {});
void note_warning(Assembler& a, const std::string& text, int line);
// After a stop while the outputs are written: a stop of the source in pass 2
// puts the listing and the image in place as far as they go, any other stop
// removes them. Gives the diagnostic to report, which is a failure of the
// files where putting them in place failed.
Diagnostic settle_outputs(Assembler& a, const Diagnostic& stop);
// Closes what is still open after a stop.
void close_after_stop(SourceFile& source, OutputSet& outputs);

// The run.
void print_banner(Console& console);
// Reads the base name as typed, one character at a time from `next` (-1 at the end of input).
std::string read_file_name(const std::function<int()>& next);
// Both passes, the symbol list, the HEX file. Gives how the run ended: the
// normal end, or the first error of a run that went on after errors; a stop
// is thrown.
Diagnostic assemble(Assembler& a);
// assemble() with the stop caught: prints the diagnostic, closes the files and
// returns the exit status (0 after the normal end, 1 after any other diagnostic).
int finish_run(Assembler& a, Diagnostic* out = nullptr);
// The whole dialogue: banner, prompt, file name from `next`, both passes.
int run_dialogue(Assembler& a, const std::function<int()>& next);

// The statement loop of one pass.
void statement_loop(Assembler& a);
// A source file read whole into `f`, false where it holds more than `limit`
// bytes, or the stop that says why not (`cannot_open` where it cannot be
// opened).
bool read_whole_file(FileSystem& fs, const std::string& name, InFile& f, Site cannot_open, size_t limit);
// The "if" left open at the end of a file: a stop in the dialogue, an error
// at its line in the first pass of the run that goes on.
void report_open_if(Assembler& a);
// Include files: the list of open files at the start of a pass; the name of
// the file being read (the source's, outside a pass); `include "FILE"`,
// which finds and reads FILE (the first pass) or takes the one the first
// pass found, to be entered once its line has ended (IncludeFiles drops it
// when the line fails); leaving an included file at its end (false in the main
// source); the name of an included file that changed since it was read, if
// any; a name just defined, kept out of the listing's symbol list where the
// file that defines it is kept out of the listing.
void begin_includes(FileSystem& fs, const SourceFile& main, Reader& reader, IncludeFiles& includes, bool second);
std::string current_file(const Reader& reader, const SourceFile& source);
inline std::string current_file(const Assembler& a) { return current_file(a.reader, a.source); }
[[gnu::cold]] void include_directive(Assembler& a);
[[gnu::cold]] void enter_pending_include(Assembler& a);
bool leave_include(Assembler& a);
const std::string* changed_include(FileSystem& fs, const IncludeFiles& includes);
void note_unlisted_symbol(const Reader& reader, const SymbolTable& symbols, IncludeFiles& includes,
                          const std::string& name);

// Whether `s` ends in `ext` (lower case), in any case, after at least one character.
bool ends_with_any_case(const std::string& s, const char* ext);
// What vornu --disassemble is asked for besides the file: the device of
// --mcu (nullptr: none), the folder of the definition files, whose
// DEVICE.inc names the device's registers, and the reading of overlapping
// HEX records.
struct DisassemblyOptions {
  const Device* device = nullptr;
  std::string include_dir;
  HexOverlap overlap = HexOverlap::Refused;
};
// vornu --disassemble: `input` (NAME.hex, NAME.elf, NAME.com, or NAME for
// the first of them there is) as a program of the language, on standard
// output or into `output`. Gives the exit status: 0, or 1 after an error,
// which it reports on standard error; warnings go there too.
int disassemble_file(FileSystem& fs, const std::string& input, const std::string& output,
                     const DisassemblyOptions& options);

// Macros, repeats and aliases: at the start of a pass; a word the run
// follows itself (macro, endm, rept, endr, exitm, listmac, nolistmac, a
// call, NAME equr REGISTER), true where it was one; what its line starts,
// once the line has ended; the end of an expansion's frame (a repeat reads
// it again), true where it was a macro's.
constexpr int kFrameLimit = 64;  // files and expansions together, the main source the first
void begin_macros(MacroState& macros, Assembly& assembly);
bool run_word(Assembler& a, const Statement& st);
void enter_pending_expansion(Assembler& a);
bool leave_expansion(Assembler& a, bool exiting);

// org and section, where `st` is one of them (a macro of the same name is
// called instead: the macros come first); else the stop of a word that is
// no word of the language. In a placed image, each statement's place in
// the second pass, for the note of an overlap.
[[gnu::cold]] void segment_word(Assembler& a, const Statement& st);
void note_code_place(Assembler& a, const Statement& st);
// The entry of `code_places` where the byte of an overlap was placed first, -1: none.
int overlapped_place(const Assembler& a);
// The sections at the start of a pass: the code's, the others at their
// starts. Their limits on `device`. Outside the code, the stop of an
// instruction. A label's section, kept in the second pass of a program
// with sections.
void begin_sections(Assembler& a);
void limit_sections(Assembler& a, const Device& device);
void check_section_word(Assembler& a, std::string_view word);
// Once an org or a section has been met, before each word: its place for
// the note of an overlap, and outside the code the stop of an instruction.
[[gnu::noinline, gnu::cold]] void before_word_in_sections(Assembler& a, const Statement& st);
void note_label_section(Assembler& a, const std::string& name);
// With --elf, the size of the variable defined last: what its blk reserved.
void end_variable(Assembler& a);
// The letter that marks a section in the listing.
char section_mark(Assembler::Section s);

// Defines a label the reader handed out, where the state assembles.
void define_label(Assembler& a, const Statement& label);

}  // namespace vornu
