/*
 * Serves an editor over a pair of file descriptors: it keeps the open buffers, runs the programs
 * they belong to in memory, answers questions about places in them and publishes their
 * diagnostics. The loop in run hands each message body to handle, which parses it and passes it to
 * request or notification. Notifications only change the buffers and mark programs dirty;
 * analyse_dirty does the runs later, before a question about a text is answered or once no more
 * input is pending. The initialize request has to come first, since it settles the unit of columns
 * and the client's flags.
 */
#include "lsp/server.h"

#include <signal.h>
#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>

#include "avr/device.h"
#include "lsp/program.h"
#include "lsp/transport.h"

namespace vornu::lsp {

namespace {

using json = nlohmann::json;

// The error codes of JSON-RPC and of the protocol.
enum class ErrorCode : int {
  ParseError = -32700,
  InvalidRequest = -32600,
  MethodNotFound = -32601,
  InvalidParams = -32602,
  InternalError = -32603,
  ServerNotInitialized = -32002,
  RequestFailed = -32803,
};

// The protocol's numbers for the kinds of things it shows.
enum class DiagnosticSeverity : int { Error = 1, Warning = 2, Information = 3 };
enum class LspSymbolKind : int { Module = 2, Method = 6, Function = 12, Variable = 13, Constant = 14 };
enum class LspCompletionKind : int {
  Method = 2, Function = 3, Variable = 6, Value = 12, Keyword = 14, Constant = 21 };
// Incremental means that the client sends edits as ranges; Server::change applies them, and takes
// a whole text as well.
enum class SyncKind : int { Incremental = 2 };

// Thrown to refuse a message. Server::handle turns it into an error response for a request and
// into a log line for a notification. It does not derive from std::exception, so it needs a catch
// clause of its own wherever it may pass.
struct Failure {
  ErrorCode code;
  std::string message;
};

// Source text may hold bytes that are not valid UTF-8, on which a plain dump throws; the replace
// handler writes U+FFFD for them instead. The -1 keeps the output on one line.
std::string dump(const json& j) { return j.dump(-1, ' ', false, json::error_handler_t::replace); }

// file:///a%20b/c.mac <-> /a b/c.mac
std::string path_of_uri(const std::string& uri) {
  if (uri.compare(0, 7, "file://") != 0) throw Failure{ErrorCode::InvalidParams, "not a file URI: " + uri};
  std::string path;
  for (size_t i = 7; i < uri.size(); ++i) {
    // A percent sign without two hex digits after it is kept as it stands, so "/a%2" stays "/a%2".
    if (uri[i] == '%' && i + 2 < uri.size() && std::isxdigit(static_cast<unsigned char>(uri[i + 1])) &&
        std::isxdigit(static_cast<unsigned char>(uri[i + 2]))) {
      // "%20" gives stoi("20", 16) = 32, a space. Skipping two more here, with the loop's own
      // step, passes all three characters.
      path += static_cast<char>(std::stoi(uri.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      path += uri[i];
    }
  }
  if (path.empty() || path[0] != '/') throw Failure{ErrorCode::InvalidParams, "not a local file URI: " + uri};
  return path;
}

// Escapes byte by byte, so a two-byte UTF-8 letter C3 A9 becomes "%C3%A9". The loop variable is
// unsigned because a negative char would index kHex out of range and is not allowed for isalnum. A
// client may have spelled the same path with other escapes; path_of_uri brings both spellings to
// one path.
std::string uri_of_path(const std::string& path) {
  static const char* kHex = "0123456789ABCDEF";
  std::string uri = "file://";
  for (unsigned char c : path) {
    if (std::isalnum(c) || c == '/' || c == '-' || c == '.' || c == '_' || c == '~') {
      uri += static_cast<char>(c);
    } else {
      uri += '%';
      uri += kHex[c >> 4];
      uri += kHex[c & 15];
    }
  }
  return uri;
}

// The case of the extension does not matter: "/a/B.MAC" counts too. update_roots uses this to tell
// sources, which are programs of their own, from files that are included.
bool ends_in_mac(const std::string& path) {
  if (path.size() < 4) return false;
  std::string ext = path.substr(path.size() - 4);
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext == ".mac";
}

// "/a/b.mac" gives "/a", "/a" gives "/", and a name without a slash gives ".". "/" and "." map to
// themselves, which is why the climb in options_for has to stop at them.
std::string folder_of(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : path.substr(0, slash == 0 ? 1 : slash);
}

// Where a line starts, from the start of the text.
size_t line_offset(const std::string& text, int line) {
  size_t at = 0;
  for (int n = 0; n < line; ++n) {
    const size_t e = text.find('\n', at);
    // Too few lines: the end of the text stands for the missing line, so an edit there appends.
    if (e == std::string::npos) return text.size();
    at = e + 1;
  }
  return at;
}

// Line without its "\n" or "\r\n", empty past the end. The view points into `text` and is dead
// once that string changes.
std::string_view line_at(const std::string& text, int line) {
  const size_t b = line_offset(text, line);
  size_t e = text.find('\n', b);
  if (e == std::string::npos) e = text.size();
  if (e > b && text[e - 1] == '\r') --e;
  return std::string_view(text).substr(b, e - b);
}

// Holds the whole state of one session. Buffers, programs and cached disk texts are keyed by path,
// the published diagnostics by URI.
class Server {
 public:
  Server(int in, int out, const ServerSettings& s) : io_(in, out), settings_(s) {}
  int run();

 private:
  // A buffer as the client has it, saved or not; while it is open it takes the place of the file
  // on disk.
  struct Document {
    std::string text;
    int version = 0;
  };
  // A program under the path of its main file. `dirty` says that its texts may have changed since
  // its last run, and `built` that it has had a run at all; `built` stays true through later
  // edits.
  struct Root {
    Program program;
    RunOptions options;
    bool dirty = true;
    bool built = false;
  };

  void handle(const std::string& body);
  json request(const std::string& method, const json& params);
  void notification(const std::string& method, const json& params);
  void respond(const json& id, const json& result) { send({{"jsonrpc", "2.0"}, {"id", id}, {"result", result}}); }
  void respond_error(const json& id, ErrorCode code, const std::string& message) {
    send({{"jsonrpc", "2.0"}, {"id", id}, {"error", {{"code", static_cast<int>(code)}, {"message", message}}}});
  }
  // A failed write is only noted here; run sees the flag after the message is handled and ends the
  // loop.
  void send(const json& j) {
    if (!io_.send(dump(j))) output_gone_ = true;
  }
  void log(const std::string& text) {
    // Type 4 is the protocol's plain log message, the least pressing of its kinds.
    send({{"jsonrpc", "2.0"}, {"method", "window/logMessage"}, {"params", {{"type", 4}, {"message", text}}}});
  }

  json initialize(const json& params);
  void open(const json& params);
  void change(const json& params);
  void close(const json& params);
  // The programs: each open source (.mac) is one, and an open file that no
  // program includes is one of its own.
  bool update_roots();  // whether a program was dropped
  void analyse_dirty();
  void publish();
  Root* root_for(const std::string& path);
  RunOptions options_for(const std::string& path);
  std::string text_of(const std::string& path);

  // Positions: the protocol's (UTF-16 code units, or bytes with utf-8) and ours (bytes).
  int to_byte(std::string_view line, int character) const;
  int to_character(std::string_view line, int byte) const;
  std::string_view line_of(const std::string& path, int line);
  // The line's text is needed to turn bytes into the client's units, so the file should be in a
  // clean program or open; otherwise line_of gives an empty line and each byte counts as one unit,
  // or none is changed with utf-8.
  json position(const std::string& path, int line, int byte) {
    return {{"line", line}, {"character", to_character(line_of(path, line), byte)}};
  }
  json range(const Span& s) {
    return {{"start", position(s.path, s.line, s.column)}, {"end", position(s.path, s.line, s.column + s.length)}};
  }
  json location(const Span& s) { return {{"uri", uri_of_path(s.path)}, {"range", range(s)}}; }
  // The file, line and byte column a request names.
  struct At {
    std::string path;
    int line = 0, column = 0;
  };
  At at_of(const json& params);

  Transport io_;
  ServerSettings settings_;
  bool initialized_ = false, shut_down_ = false, output_gone_ = false, exit_seen_ = false;
  // Set once by initialize; to_byte and to_character both read it, so that the two directions
  // agree.
  bool utf8_ = false;
  std::vector<std::string> init_flags_;
  std::map<std::string, Document> documents_;
  std::map<std::string, std::unique_ptr<Root>> roots_;
  std::map<std::string, std::string> published_;  // by URI: the diagnostics last sent
  struct DiskText {
    // No file has size -1, so a new entry cannot match what stat reports, and the first lookup
    // reads the file.
    long long mtime = 0, size = -1;
    std::string text;
  };
  std::map<std::string, DiskText> disk_;
};

// Walks the line a character at a time until enough UTF-16 units are passed, and stops at the
// line's end. For "é=1" and character 2, é takes 2 bytes and 1 unit, "=" takes 1 byte and 1 unit,
// and the result is byte 3.
int Server::to_byte(std::string_view line, int character) const {
  if (character <= 0) return 0;
  if (utf8_) return std::min(character, static_cast<int>(line.size()));
  int units = 0;
  size_t i = 0;
  while (i < line.size() && units < character) {
    const unsigned char c = static_cast<unsigned char>(line[i]);
    // The lead byte gives the length of the sequence. A stray continuation byte (0x80 to 0xBF)
    // counts as one byte and one unit, so the walk moves on over bad text too.
    const size_t n = c < 0x80 ? 1 : c >= 0xf0 ? 4 : c >= 0xe0 ? 3 : c >= 0xc0 ? 2 : 1;
    // A four-byte sequence lies outside the basic plane and takes a surrogate pair, two units, in
    // UTF-16.
    units += n == 4 ? 2 : 1;
    // A sequence cut off by the line's end must not carry the offset past it.
    i = std::min(line.size(), i + n);
  }
  return static_cast<int>(i);
}

// The way back from to_byte, with the same lengths and units: byte 3 of "é=1" gives character 2. A
// byte inside a sequence counts the whole character, so byte 1 gives 1, as byte 2 does.
int Server::to_character(std::string_view line, int byte) const {
  if (byte <= 0) return 0;
  if (utf8_) return byte;
  int units = 0;
  const size_t end = std::min(line.size(), static_cast<size_t>(byte));
  for (size_t i = 0; i < end;) {
    const unsigned char c = static_cast<unsigned char>(line[i]);
    const size_t n = c < 0x80 ? 1 : c >= 0xf0 ? 4 : c >= 0xe0 ? 3 : c >= 0xc0 ? 2 : 1;
    units += n == 4 ? 2 : 1;
    i += n;
  }
  // Past the end of the line (a token at the line end): a unit a byte.
  return units + (static_cast<size_t>(byte) > line.size() ? byte - static_cast<int>(line.size()) : 0);
}

// The view is borrowed from a program or a buffer, so use it before either is rebuilt or edited.
// Dirty programs are passed over because their lines may be older than the buffer.
std::string_view Server::line_of(const std::string& path, int line) {
  // A program's copy knows where its lines start; all programs analysed
  // since the last change hold the same text.
  for (const auto& r : roots_)
    if (!r.second->dirty)
      if (const TextFile* f = r.second->program.file(path)) return f->line(line);
  const auto d = documents_.find(path);
  if (d != documents_.end()) return line_at(d->second.text, line);
  return {};
}

// The open buffer goes before the disk, and a file that cannot be found reads as empty. Disk texts
// are cached, so that a run after each edit does not read unchanged files again.
std::string Server::text_of(const std::string& path) {
  const auto d = documents_.find(path);
  if (d != documents_.end()) return d->second.text;
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return "";
  DiskText& cached = disk_[path];
  // Nanoseconds, so that two writes within one second can still be told apart; the size is
  // compared as well.
  const long long mtime = static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
  if (cached.mtime != mtime || cached.size != static_cast<long long>(st.st_size)) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    cached.text = all.str();
    cached.mtime = mtime;
    cached.size = static_cast<long long>(st.st_size);
  }
  return cached.text;
}

// The options of the folder: vornu_flags.txt in the file's folder or the
// nearest one above it, one option a line, then those the client gave.
RunOptions Server::options_for(const std::string& path) {
  RunOptions o;
  o.max_errors = 100;
  o.search.installed_dir = settings_.installed_include_dir;
  std::vector<std::pair<std::string, std::string>> flags;  // option and the folder it is relative to
  // Only the nearest flags file counts: the climb stops at the first one that opens, and those
  // further up are not merged in.
  for (std::string dir = folder_of(path);; dir = folder_of(dir)) {
    std::ifstream in(dir + (dir == "/" ? "" : "/") + "vornu_flags.txt");
    if (in) {
      std::string line;
      while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::istringstream words(line);
        std::string w;
        while (words >> w) {
          // A "#" at the start of a word drops the rest of the line; inside a word it is part of
          // the option.
          if (w[0] == '#') break;
          // Options are split at blanks, so "-I inc" makes two entries; the loop below joins them
          // again through `value`.
          flags.push_back({w, dir});
        }
      }
      break;
    }
    if (dir == "/" || dir == ".") break;
  }
  // The client's flags come after those of the file, so its device or error limit replaces an
  // earlier one. Their relative folders start from the folder of the program's main file.
  for (const std::string& f : init_flags_) flags.push_back({f, folder_of(path)});
  for (size_t i = 0; i < flags.size(); ++i) {
    const std::string& f = flags[i].first;
    // Takes the value from the option itself or else from the next word, moving `i` past it:
    // "--mcu=x", "--mcux" and "--mcu x" all give "x". An option that ends the list without a value
    // gives an empty string.
    const auto value = [&](size_t prefix) -> std::string {
      if (f.size() > prefix) return f.substr(f[prefix] == '=' ? prefix + 1 : prefix);
      return i + 1 < flags.size() ? flags[++i].first : std::string();
    };
    // "inc" from a flags file in /p becomes "/p/inc"; absolute and empty values stay as they are.
    const auto relative = [&](const std::string& d) {
      return d.empty() || d[0] == '/' ? d : flags[i].second + "/" + d;
    };
    if (f.compare(0, 5, "--mcu") == 0 || f.compare(0, 6, "-mmcu=") == 0) {
      // The second character tells the spellings apart: "-mmcu=x" has an "m" there and its name
      // starts at 6, "--mcu" has a dash.
      const std::string name = f[1] == 'm' ? f.substr(6) : value(5);
      o.device = find_device(name);
      if (!o.device) log("vornu_flags.txt: unknown device '" + name + "'");
    } else if (f.compare(0, 2, "-I") == 0) {
      o.search.dirs.push_back(relative(value(2)));
    } else if (f.compare(0, 12, "--max-errors") == 0) {
      const std::string n = value(12);
      const long v = std::strtol(n.c_str(), nullptr, 10);
      // strtol gives 0 for a word that is no number, so such a value, zero and negative ones leave
      // the limit as it was.
      if (v > 0) o.max_errors = static_cast<int>(std::min(v, 1000000L));
    } else if (f == "--list-system-includes") {
      o.search.list_installed = true;
    } else if (f == "--cycles" || f == "--elf" || f == "-MD" || f == "--check") {
      // Options of the files a run writes: nothing to an editor.
    } else {
      log("vornu_flags.txt: option '" + f + "' is not taken by the language server");
    }
  }
  return o;
}

// Missing or mistyped members throw a json exception, which handle answers as invalid parameters.
// The column can be converted only after path and line are known, as it depends on the line's
// text.
Server::At Server::at_of(const json& params) {
  At at;
  at.path = path_of_uri(params.at("textDocument").at("uri").get<std::string>());
  const json& p = params.at("position");
  at.line = p.at("line").get<int>();
  at.column = to_byte(line_of(at.path, at.line), p.at("character").get<int>());
  return at;
}

// A file with a program of its own is answered from that one. An included file is answered from
// the first program, in path order, that holds it, even where several do; nullptr where none does.
// The pointer lives until update_roots drops the program.
Server::Root* Server::root_for(const std::string& path) {
  const auto own = roots_.find(path);
  if (own != roots_.end()) return own->second.get();
  for (auto& r : roots_)
    if (r.second->built && r.second->program.holds(path)) return r.second.get();
  return nullptr;
}

// Works in two stages, because which files a source includes is known only after its run. While a
// source is new or dirty, it just makes sure that each has a Root and returns; once they are clean
// it can settle which other open files need a program and drop the rest.
bool Server::update_roots() {
  // Each open source, and each open file that no source's program holds.
  std::set<std::string> wanted;
  for (const auto& d : documents_)
    if (ends_in_mac(d.first)) wanted.insert(d.first);
  // Which files the sources hold is known once they are analysed.
  for (const std::string& w : wanted) {
    const auto r = roots_.find(w);
    if (r == roots_.end() || !r->second->built || r->second->dirty) {
      for (const std::string& x : wanted)
        if (!roots_.count(x)) roots_[x] = std::make_unique<Root>();
      return false;
    }
  }
  for (const auto& d : documents_) {
    if (wanted.count(d.first)) continue;
    bool held = false;
    for (const std::string& w : wanted) {
      const auto r = roots_.find(w);
      held = held || (r != roots_.end() && r->second->built && r->second->program.holds(d.first));
    }
    // `wanted` grows during this loop, but the added files are no sources, and one of them does
    // not keep another from getting its own program before both have run.
    if (!held) wanted.insert(d.first);
  }
  bool dropped = false;
  for (auto it = roots_.begin(); it != roots_.end();) {
    if (wanted.count(it->first)) {
      ++it;
    } else {
      it = roots_.erase(it);
      dropped = true;
    }
  }
  // A new Root starts dirty, so the caller's loop runs it in the same round.
  for (const std::string& w : wanted)
    if (!roots_.count(w)) roots_[w] = std::make_unique<Root>();
  return dropped;
}

// The first round runs the sources; the second knows what they hold. With main.mac and x.inc open,
// round one runs main.mac, and round two gives x.inc a program only if main.mac does not include
// it. Publishing waits for both rounds, so that a program about to be dropped adds nothing.
void Server::analyse_dirty() {
  bool any = false;
  for (int round = 0; round < 2; ++round) {
    // A program dropped (its source closed) takes back the diagnostics it published.
    if (update_roots()) any = true;
    for (auto& r : roots_) {
      Root& root = *r.second;
      if (!root.dirty) continue;
      any = true;
      // Every open buffer goes into the run, not only the main file, so that unsaved text in
      // included files is seen.
      std::map<std::string, std::string> buffers;
      for (const auto& d : documents_) buffers[d.first] = d.second.text;
      root.options = options_for(r.first);
      MemoryAnalysis m = analyse_in_memory(r.first, buffers, root.options);
      root.program.build(std::move(m), root.options, [this](const std::string& p) { return text_of(p); });
      root.built = true;
      // Cleared last: if the run or the build throws, the program stays dirty and is tried again
      // at the next call.
      root.dirty = false;
    }
    // A file that a new program now holds has no program of its own any more.
  }
  if (any) publish();
}

// Gathers the diagnostics of all programs by file before sending, since the protocol replaces a
// file's whole list with each message and a file may belong to several programs.
void Server::publish() {
  // Every file of every program, and those published before: the
  // diagnostics each has now.
  std::map<std::string, json> by_path;
  std::map<std::string, std::set<std::string>> seen;
  // Files that had diagnostics start with an empty list, so that one whose problems are gone, or
  // that no program holds now, is cleared at the client.
  for (const auto& p : published_) by_path[path_of_uri(p.first)] = json::array();
  for (const auto& r : roots_) {
    const Program& program = r.second->program;
    for (const TextFile& f : program.files()) by_path.emplace(f.path, json::array());
    const std::vector<Report>& reports = program.run().reports;
    std::set<int> error_sites;
    for (const Report& rep : reports)
      if (rep.severity == Severity::Error) error_sites.insert(rep.diagnostic.site);
    for (const Report& rep : reports) {
      // A closing report is left out when it has site 0 or when an error with the same site is
      // already shown; otherwise it is published as an error.
      if (rep.severity == Severity::End && (rep.diagnostic.site == 0 || error_sites.count(rep.diagnostic.site)))
        continue;
      json d;
      // A report without a file is shown in the program's main file.
      const std::string file = rep.place.file.empty() ? r.first : rep.place.file;
      // Places in reports count from 1 and the protocol counts from 0; the max keeps an unset 0
      // from becoming -1.
      int line = std::max(0, rep.place.line - 1);
      Span s{file, line, std::max(0, rep.place.column - 1), rep.length};
      if (!rep.with_line) s = {file, 0, 0, 0};
      // Without a column the whole line is marked: the column is already 0 here, and the length
      // becomes that of the line.
      if (rep.place.column <= 0 && rep.with_line) s.length = static_cast<int>(line_of(file, line).size());
      d["range"] = range(s);
      d["severity"] = static_cast<int>(rep.severity == Severity::Warning ? DiagnosticSeverity::Warning
                                       : rep.severity == Severity::Note  ? DiagnosticSeverity::Information
                                                                         : DiagnosticSeverity::Error);
      d["source"] = "vornu";
      if (rep.severity == Severity::Error || rep.severity == Severity::End) {
        d["code"] = rep.diagnostic.site;
        d["message"] = english_text(rep.diagnostic);
      } else {
        d["message"] = rep.text;
      }
      json related = json::array();
      for (const ReportNote& n : rep.notes) {
        // A related place needs a URI, so a note without a file cannot be shown.
        if (n.place.file.empty()) continue;
        related.push_back({{"location", location({n.place.file, std::max(0, n.place.line - 1),
                                                  std::max(0, n.place.column - 1), n.length})},
                           {"message", n.text}});
      }
      for (const Place& p : rep.included_from)
        related.push_back({{"location", location({p.file, std::max(0, p.line - 1), 0, 0})},
                           {"message", "included from here"}});
      if (!related.empty()) d["relatedInformation"] = related;
      // The whole diagnostic as text is the key. A header included by two programs yields the same
      // object twice and is listed once; if anything differs, such as the chain of includes, both
      // stay.
      const std::string key = dump(d);
      if (seen[file].insert(key).second) by_path[file].push_back(std::move(d));
    }
  }
  std::map<std::string, std::string> now;
  for (auto& p : by_path) {
    const std::string uri = uri_of_path(p.first);
    json params = {{"uri", uri}, {"diagnostics", p.second}};
    const auto doc = documents_.find(p.first);
    // Tells the client which state of the buffer the ranges belong to.
    if (doc != documents_.end()) params["version"] = doc->second.version;
    const std::string text = dump(p.second);
    const auto before = published_.find(uri);
    const bool changed = before == published_.end() || before->second != text || doc != documents_.end();
    // An open file has its diagnostics after every run, none as well; a
    // file that is not open, where they change.
    if (changed && (!p.second.empty() || before != published_.end() || doc != documents_.end()))
      send({{"jsonrpc", "2.0"}, {"method", "textDocument/publishDiagnostics"}, {"params", params}});
    // Only lists with something in them are remembered. A closed file that becomes clean is sent
    // one empty list and then forgotten, so later runs send nothing for it.
    if (!p.second.empty()) now[uri] = text;
  }
  published_ = std::move(now);
}

// Picks the unit of columns and takes the client's flags. UTF-16 is the protocol's default, so
// bytes are used only if the client lists "utf-8".
json Server::initialize(const json& params) {
  const json* encodings = nullptr;
  // Each key is tested before it is read, because operator[] on a const json object must not be
  // used with a missing key.
  if (params.contains("capabilities") && params["capabilities"].contains("general") &&
      params["capabilities"]["general"].contains("positionEncodings"))
    encodings = &params["capabilities"]["general"]["positionEncodings"];
  if (encodings && encodings->is_array())
    for (const json& e : *encodings)
      if (e.is_string() && e.get<std::string>() == "utf-8") utf8_ = true;
  if (params.contains("initializationOptions") && params["initializationOptions"].is_object()) {
    const json& o = params["initializationOptions"];
    if (o.contains("flags") && o["flags"].is_array())
      for (const json& f : o["flags"])
        if (f.is_string()) {
          // Split at blanks as in the flags file, so that "-I inc" in one string reaches
          // options_for as two words.
          std::istringstream words(f.get<std::string>());
          std::string w;
          while (words >> w) init_flags_.push_back(w);
        }
  }
  initialized_ = true;
  // What is offered here has to match the methods that request takes in kTextRequests and the
  // notifications that notification handles.
  return {{"capabilities",
           {{"positionEncoding", utf8_ ? "utf-8" : "utf-16"},
            {"textDocumentSync",
             {{"openClose", true}, {"change", static_cast<int>(SyncKind::Incremental)}, {"save", {{"includeText", false}}}}},
            {"definitionProvider", true},
            {"referencesProvider", true},
            {"hoverProvider", true},
            {"completionProvider", {{"triggerCharacters", {".", "?", "_", "@", "#"}}}},
            {"documentSymbolProvider", true},
            {"renameProvider", {{"prepareProvider", true}}}}},
          {"serverInfo", {{"name", "vornu"}, {"version", settings_.version}}}};
}

void Server::open(const json& params) {
  const json& doc = params.at("textDocument");
  const std::string path = path_of_uri(doc.at("uri").get<std::string>());
  // The text is read before the file is entered: a text of the wrong type opens no empty buffer over the disk.
  std::string text = doc.at("text").get<std::string>();
  Document& d = documents_[path];
  d.text = std::move(text);
  d.version = doc.contains("version") && doc["version"].is_number_integer() ? doc["version"].get<int>() : 0;
  // Any program may include the file, and its buffer may differ from the disk, so all are run
  // again. A program for the file itself is made later by update_roots.
  for (auto& r : roots_) r.second->dirty = true;
}

// Applies the edits in the order given, each to the text that the one before it left, as the
// protocol counts their positions.
void Server::change(const json& params) {
  const json& doc = params.at("textDocument");
  const std::string path = path_of_uri(doc.at("uri").get<std::string>());
  const auto it = documents_.find(path);
  if (it == documents_.end()) {
    log("a change of '" + path + "', which is not open, is left alone");
    return;
  }
  // The changes are made on a copy, taken only when every one of them could be made.
  Document edited = it->second;
  Document& d = edited;
  for (const json& c : params.at("contentChanges")) {
    // Throws if the text is no string; the copy is then thrown away and the buffer keeps its old
    // state.
    const std::string& text = c.at("text").get_ref<const std::string&>();
    // An edit without a range is the whole new text.
    if (!c.contains("range")) {
      d.text = text;
      continue;
    }
    const json& r = c["range"];
    const auto offset = [&](const json& p) {
      const int line = p.at("line").get<int>();
      const size_t start = line_offset(d.text, std::max(0, line));
      return start + static_cast<size_t>(to_byte(line_at(d.text, std::max(0, line)), p.at("character").get<int>()));
    };
    size_t b = std::min(offset(r.at("start")), d.text.size());
    size_t e = std::min(offset(r.at("end")), d.text.size());
    // A range given backwards is turned round, since e - b is unsigned and would wrap to a huge
    // count.
    if (e < b) std::swap(b, e);
    d.text.replace(b, e - b, text);
  }
  if (doc.contains("version") && doc["version"].is_number_integer()) d.version = doc["version"].get<int>();
  it->second = std::move(edited);
  for (auto& r : roots_) r.second->dirty = true;
}

void Server::close(const json& params) {
  const std::string path = path_of_uri(params.at("textDocument").at("uri").get<std::string>());
  // From now on text_of reads the file from the disk again, and update_roots drops its program
  // unless it is still wanted.
  documents_.erase(path);
  for (auto& r : roots_) r.second->dirty = true;
}

void Server::notification(const std::string& method, const json& params) {
  // Nothing to do here: handle has already set exit_seen_, which ends the loop in run.
  if (method == "exit") return;
  // A notification has no response, so one that comes too early is dropped without a word.
  if (!initialized_) return;
  if (method == "textDocument/didOpen") {
    open(params);
  } else if (method == "textDocument/didChange") {
    change(params);
  } else if (method == "textDocument/didClose") {
    close(params);
  } else if (method == "textDocument/didSave" || method == "workspace/didChangeWatchedFiles" ||
             method == "workspace/didChangeConfiguration") {
    // Included files or a flags file may have changed on the disk, so each program is run again
    // with its options read anew.
    for (auto& r : roots_) r.second->dirty = true;
  }
  // Every other notification ($/cancelRequest, initialized, ...) is passed over.
}

// Returns the result, where a JSON null means that there is nothing to show, or throws for handle
// to make an error response of it.
json Server::request(const std::string& method, const json& params) {
  if (method == "initialize") {
    if (initialized_) throw Failure{ErrorCode::InvalidRequest, "initialize twice"};
    return initialize(params);
  }
  if (!initialized_) throw Failure{ErrorCode::ServerNotInitialized, "the server is not initialized"};
  if (method == "shutdown") {
    // Only noted: the process goes on until "exit" comes, and run returns 0 only if this was seen
    // first.
    shut_down_ = true;
    return nullptr;
  }
  if (shut_down_) throw Failure{ErrorCode::InvalidRequest, "the server is shut down"};
  static const std::set<std::string> kTextRequests = {
      "textDocument/definition", "textDocument/references",  "textDocument/hover",       "textDocument/completion",
      "textDocument/documentSymbol", "textDocument/rename", "textDocument/prepareRename"};
  // Tested before the analysis, so that an unknown method costs no run.
  if (!kTextRequests.count(method)) throw Failure{ErrorCode::MethodNotFound, "no method '" + method + "'"};
  // Answers must fit the latest text. It has to come before root_for, as it may drop programs and
  // leave a pointer taken earlier dangling.
  analyse_dirty();
  const std::string path = path_of_uri(params.at("textDocument").at("uri").get<std::string>());
  Root* root = root_for(path);
  if (method == "textDocument/documentSymbol") {
    json out = json::array();
    if (!root) return out;
    // A std::function rather than a plain lambda, because it calls itself for the children.
    std::function<json(const OutlineEntry&)> entry = [&](const OutlineEntry& e) {
      const LspSymbolKind kind = e.kind == OutlineKind::Label      ? LspSymbolKind::Function
                                 : e.kind == OutlineKind::Constant ? LspSymbolKind::Constant
                                 : e.kind == OutlineKind::Macro    ? LspSymbolKind::Method
                                 : e.kind == OutlineKind::Section  ? LspSymbolKind::Module
                                                                   : LspSymbolKind::Variable;
      json j = {{"name", e.name}, {"kind", static_cast<int>(kind)}, {"range", range(e.span)},
                {"selectionRange", range(e.span)}};
      if (!e.detail.empty()) j["detail"] = e.detail;
      if (!e.children.empty()) {
        json children = json::array();
        for (const OutlineEntry& c : e.children) children.push_back(entry(c));
        j["children"] = children;
        // The label's range holds its local labels.
        j["range"] = {{"start", range(e.span)["start"]},
                      {"end", position(path, e.children.back().span.line,
                                       static_cast<int>(line_of(path, e.children.back().span.line).size()))}};
      }
      return j;
    };
    for (const OutlineEntry& e : root->program.outline(path)) out.push_back(entry(e));
    return out;
  }
  if (method == "textDocument/completion") {
    json out = json::array();
    if (!root) return out;
    // Only the line is passed on, not the column, so narrowing the list to what has been typed is
    // left to the client.
    const int line = params.at("position").at("line").get<int>();
    for (const Completion& c : root->program.completions(path, line)) {
      LspCompletionKind kind = LspCompletionKind::Keyword;
      switch (c.kind) {
        case CompletionKind::Word: case CompletionKind::Directive: kind = LspCompletionKind::Keyword; break;
        case CompletionKind::Register: kind = LspCompletionKind::Value; break;
        case CompletionKind::Label: kind = LspCompletionKind::Function; break;
        case CompletionKind::Constant: kind = LspCompletionKind::Constant; break;
        case CompletionKind::Variable: case CompletionKind::Alias: kind = LspCompletionKind::Variable; break;
        case CompletionKind::Macro: kind = LspCompletionKind::Method; break;
      }
      out.push_back({{"label", c.label}, {"kind", static_cast<int>(kind)}, {"detail", c.detail}});
    }
    return out;
  }
  // Read before the test of `root`, so that a malformed position is an error even for a file that
  // no program holds.
  const At at = at_of(params);
  if (!root) return nullptr;
  const Program& p = root->program;
  if (method == "textDocument/definition") {
    json out = json::array();
    for (const Span& s : p.definition(at.path, at.line, at.column)) out.push_back(location(s));
    return out;
  }
  if (method == "textDocument/references") {
    // Without a context, or without the member in it, the definition is left out.
    const bool with = params.contains("context") && params["context"].value("includeDeclaration", false);
    json out = json::array();
    for (const Span& s : p.references(at.path, at.line, at.column, with)) out.push_back(location(s));
    return out;
  }
  if (method == "textDocument/hover") {
    Span where;
    const std::string text = p.hover(at.path, at.line, at.column, &where);
    if (text.empty()) return nullptr;
    return {{"contents", {{"kind", "markdown"}, {"value", text}}}, {"range", range(where)}};
  }
  std::string refused;
  if (method == "textDocument/prepareRename") {
    Span current;
    // The empty name asks only whether the place can be renamed; `current` receives the range of
    // the name there.
    p.rename(at.path, at.line, at.column, "", &refused, &current);
    if (!refused.empty()) throw Failure{ErrorCode::RequestFailed, refused};
    const TextFile* f = p.file(current.path);
    // The old name is cut from the line by bytes, as spans count them, and offered as the text to
    // edit.
    const std::string name = f ? std::string(f->line(current.line).substr(static_cast<size_t>(current.column),
                                                                          static_cast<size_t>(current.length)))
                               : std::string();
    return {{"range", range(current)}, {"placeholder", name}};
  }
  const std::string name = params.at("newName").get<std::string>();
  const std::vector<Span> places = p.rename(at.path, at.line, at.column, name, &refused);
  if (!refused.empty()) throw Failure{ErrorCode::RequestFailed, refused};
  json changes = json::object();
  // push_back turns the null that operator[] makes for a new URI into an array, so the edits
  // gather by file. With no places the result is an empty object.
  for (const Span& s : places) changes[uri_of_path(s.path)].push_back({{"range", range(s)}, {"newText", name}});
  return {{"changes", changes}};
}

// Checks one message and sends it on its way. A message with an id is a request and gets a result
// or an error; one without is a notification, whose failures are only logged.
void Server::handle(const std::string& body) {
  json message;
  try {
    message = json::parse(body);
  } catch (const json::exception& e) {
    // The id could not be read, so the response carries null, as JSON-RPC asks.
    respond_error(nullptr, ErrorCode::ParseError, std::string("not JSON: ") + e.what());
    return;
  }
  if (!message.is_object()) {
    respond_error(nullptr, ErrorCode::InvalidRequest, "a message is an object");
    return;
  }
  const bool has_id = message.contains("id");
  json id = has_id ? message["id"] : json(nullptr);
  // A number with a fraction is refused as well, since only integers pass.
  if (has_id && !id.is_string() && !id.is_number_integer() && !id.is_null()) {
    respond_error(nullptr, ErrorCode::InvalidRequest, "an id is a number or a string");
    return;
  }
  if (!message.contains("method")) {
    if (has_id && (message.contains("result") || message.contains("error"))) return;  // a response: none asked for
    respond_error(id, ErrorCode::InvalidRequest, "a request without a method");
    return;
  }
  if (!message["method"].is_string() || message.value("jsonrpc", "") != "2.0") {
    if (has_id) respond_error(id, ErrorCode::InvalidRequest, "not a JSON-RPC 2.0 request");
    return;
  }
  const std::string method = message["method"].get<std::string>();
  const json params = message.contains("params") ? message["params"] : json::object();
  if (!has_id) {
    // Set before notification is called, which ignores what comes before initialize; so "exit"
    // ends the server even then.
    if (method == "exit") exit_seen_ = true;
    try {
      notification(method, params);
    } catch (const Failure& f) {
      log(f.message);
    } catch (const json::exception& e) {
      log(std::string("a notification '") + method + "' with bad parameters: " + e.what());
    }
    return;
  }
  try {
    // The request is worked out in full before respond runs, so if it throws, only the error is
    // sent. The clauses below go from the special to the general: json exceptions and bad_alloc
    // derive from std::exception and would be caught by the last one if it came first.
    respond(id, request(method, params));
  } catch (const Failure& f) {
    respond_error(id, f.code, f.message);
  } catch (const json::exception& e) {
    respond_error(id, ErrorCode::InvalidParams, e.what());
  } catch (const std::bad_alloc&) {
    respond_error(id, ErrorCode::InternalError, "out of memory");
  } catch (const std::exception& e) {
    respond_error(id, ErrorCode::InternalError, e.what());
  }
}

int Server::run() {
  std::string body, why;
  for (;;) {
    const Transport::Got got = io_.next(body, why);
    if (got == Transport::Got::End) break;
    if (got == Transport::Got::Malformed) {
      // A malformed message is answered with a null id and the loop goes on with the next.
      respond_error(nullptr, ErrorCode::ParseError, why);
    } else {
      handle(body);
    }
    // Tested before the analysis, so that no run is started for a client that is leaving.
    if (exit_seen_ || output_gone_) break;
    // Changes that came together are analysed once, after the last of them.
    if (!io_.pending()) {
      try {
        // A failure here belongs to no request, so it is logged and the loop goes on; the program
        // that failed is still dirty and is tried again after the next message.
        analyse_dirty();
      } catch (const std::exception& e) {
        log(std::string("the analysis failed: ") + e.what());
      } catch (const Failure& f) {
        log(f.message);
      }
    }
  }
  // Success needs both "shutdown" and "exit"; input that just ends, or a client that is gone,
  // gives 1.
  return exit_seen_ && shut_down_ ? 0 : 1;
}

}  // namespace

// Blocks until the session ends and returns the exit status from run.
int serve(int in_fd, int out_fd, const ServerSettings& settings) {
  // A client gone is an end, not a signal.
  ::signal(SIGPIPE, SIG_IGN);
  Server server(in_fd, out_fd, settings);
  return server.run();
}

}  // namespace vornu::lsp
