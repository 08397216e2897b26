// vornu --lsp through real clients (Node with vscode-jsonrpc, headless
// Neovim, the VS Code extension's activate()), and a table of malformed
// messages, each answered or passed over without a crash, a hang or a leak.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "program_folder.h"
#include "support.h"

namespace vornu::test {
namespace {

namespace fs = std::filesystem;

// Two parent_path() steps climb from the fixtures folder to the root that holds README.md, tests
// and editors. VORNU_FIXTURES must not end in a slash: parent_path() would then remove only the
// slash in its first step and stop one folder too low.
const fs::path kSource = fs::path(VORNU_FIXTURES).parent_path().parent_path();
const fs::path kClients = kSource / "tests" / "editors";

// The length counts the bytes of the body alone, without the header or the blank line: frame("42")
// gives "Content-Length: 2", the blank line and then 42. The malformed cases build their wrong
// headers by hand instead.
std::string frame(const std::string& body) {
  return "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}
// `inner` is a list of JSON members without the outer braces. It is pasted in as it stands, so
// quotes and line ends inside its strings must already be escaped for JSON.
std::string message(const std::string& inner) { return frame("{\"jsonrpc\":\"2.0\"," + inner + "}"); }
const std::string kInitialize = message("\"id\":1,\"method\":\"initialize\",\"params\":{\"capabilities\":{}}");
// The usual end of a session. The exit has no id and gets no answer, so the answer to id 99 is the
// last one a test can wait for.
const std::string kShutdownAndExit =
    message("\"id\":99,\"method\":\"shutdown\"") + message("\"method\":\"exit\"");

// The bodies of the frames the server wrote.
std::vector<std::string> frames_of(const std::string& out) {
  std::vector<std::string> bodies;
  // Where the next search begins. It moves past whole bodies, so a "Content-Length: " inside a
  // body is not taken for a header.
  size_t at = 0;
  for (;;) {
    const size_t h = out.find("Content-Length: ", at);
    if (h == std::string::npos) break;
    const size_t e = out.find("\r\n\r\n", h);
    if (e == std::string::npos) break;
    // 16 is the length of "Content-Length: ". stoul stops at the first character that is no digit
    // and throws if there is none, so a garbled header from the server fails the test with an
    // exception.
    const size_t n = std::stoul(out.substr(h + 16, e - h - 16));
    // substr cuts a last body that is shorter than its header says down to what is there.
    bodies.push_back(out.substr(e + 4, n));
    // After such a short body this lies past the end of `out`. find then returns npos and the loop
    // ends.
    at = e + 4 + n;
  }
  return bodies;
}

// Each test plays a session against the program in a folder of its own, either through an editor's
// client or by serve(), which hands over all the messages at once.
class LanguageServer : public ProgramFolder {
 protected:
  LanguageServer() : ProgramFolder("vornu-lsp") {}
  // The server run on `input` to its end: its exit status and its frames.
  struct Served {
    // A server that hangs is stopped by timeout, which reports 124, so it cannot pass for the 0 or
    // 1 that the tests expect.
    int status;
    std::vector<std::string> frames;
  };
  // The whole input lies in a file before the server starts, so no message can depend on an
  // earlier answer and their order is the only control a test has. Standard error stays in err.txt
  // for the caller to read, and the next call replaces it.
  Served serve(const std::string& input) {
    write("in.bin", input);
    // A hang guard far above what a run takes, under load or the sanitizers.
    const Shell r = shell("cd '" + dir + "' && timeout 120 '" + vornu + "' --lsp < in.bin > out.bin 2> err.txt");
    return {r.status, frames_of(read("out.bin"))};
  }
};

TEST_F(LanguageServer, ARealClientOpensEditsAndAsks) {
  if (!have_tool("node")) GTEST_SKIP() << "node not found (package nodejs): the client session is not run";
  // Node alone is not enough: without the installed package the script would fail on loading it,
  // which says nothing about the server.
  if (!fs::exists(kClients / "node_modules" / "vscode-jsonrpc"))
    GTEST_SKIP() << "vscode-jsonrpc not installed: run npm ci in tests/editors";
  const Shell r = shell_merged("cd '" + kClients.string() + "' && timeout 120 node lsp_client.js '" + vornu + "' '" +
                               dir + "'");
  EXPECT_EQ(r.status, 0) << r.out;
  // The status alone would not do: Node also ends with 0 when its event loop runs empty while a
  // promise is still unsettled. The closing line shows that the script came to its end.
  EXPECT_NE(r.out.find("every check held"), std::string::npos) << r.out;
}

TEST_F(LanguageServer, TheVsCodeExtensionStartsTheServerAsItsSettingsSay) {
  if (!have_tool("node")) GTEST_SKIP() << "node not found (package nodejs): the extension is not activated";
  // The package is looked for beside the extension, in editors/vscode, although the script itself
  // is run from tests/editors.
  if (!fs::exists(kSource / "editors" / "vscode" / "node_modules" / "vscode-languageclient"))
    GTEST_SKIP() << "vscode-languageclient not installed: run npm ci in editors/vscode";
  const Shell r = shell_merged("cd '" + kClients.string() + "' && timeout 120 node vscode_activate.js '" + vornu + "'");
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("every check held"), std::string::npos) << r.out;
}

// The README's Neovim setup: its block of Lua, without the indentation of
// the list it stands in.
std::string readme_neovim_setup() {
  const std::string readme = read_file((kSource / "README.md").string());
  // The first Lua block of the README is the one taken, so another block put before it would be
  // run as the setup.
  const size_t fence = readme.find("```lua\n");
  // The empty string stands for a README without such a block, and the caller turns it into a
  // failure of its own.
  if (fence == std::string::npos) return "";
  // For a fence on the very first line rfind gives npos, and npos + 1 wraps round to 0, the start
  // of the text.
  const size_t line_start = readme.rfind('\n', fence) + 1;
  // What stands before the fence on its line: for a fence set in by three spaces, those three
  // spaces.
  const std::string indent = readme.substr(line_start, fence - line_start);
  std::string setup;
  // 7 is the length of the opening fence with its line end. Without a closing fence the block runs
  // to the end of the README.
  for (size_t at = fence + 7; at < readme.size();) {
    size_t end = readme.find('\n', at);
    if (end == std::string::npos) end = readme.size();
    std::string line = readme.substr(at, end - at);
    at = end + 1;
    // Only the indentation of the list goes, so the Lua code keeps its own deeper one. A blank
    // line without any indentation does not match and stays as it is.
    if (line.compare(0, indent.size(), indent) == 0) line.erase(0, indent.size());
    // Tested after the indentation is gone, or the closing fence of an indented block would not be
    // seen at the start of its line.
    if (line.compare(0, 3, "```") == 0) break;
    setup += line + "\n";
  }
  return setup;
}

TEST_F(LanguageServer, NeovimShowsTheErrorsGoesToADefinitionAndHovers) {
  if (!have_tool("nvim")) GTEST_SKIP() << "nvim not found (package neovim): the Neovim session is not run";
  const std::string setup = readme_neovim_setup();
  ASSERT_NE(setup, "") << "README.md shows no Neovim setup";
  write("setup.lua", setup);
  write("p.mac",
        "start:  nop\n"
        "        move.b  #300,r16\n"  // 300 is no byte: site 75 at "#300", byte 16 of line 1 (from 0)
        "_loop:  dec.b   r16\n"       // dec r16: 1001 010d dddd 1010 = 950a
        "        bne.b   _loop\n");
  // The program on the PATH, as the setup names it.
  const std::string bin = vornu.substr(0, vornu.rfind('/'));
  // The program's folder comes first in PATH, so that this build is found before an installed one.
  // "$PATH" stands outside the single quotes for the shell to expand. --clean keeps the user's own
  // Neovim configuration out of the session.
  const Shell r = shell_merged("cd '" + dir + "' && PATH='" + bin + "':\"$PATH\" OUT=out.txt SETUP=setup.lua SOURCE=p.mac " +
                               "timeout 120 nvim --headless --clean -c 'luafile " +
                               (kClients / "nvim_lsp.lua").string() + "'");
  EXPECT_EQ(r.status, 0) << r.out;
  const std::string seen = read("out.txt");
  // Each text is looked for from the start of the output, so these checks do not depend on the
  // order in which the script writes.
  EXPECT_NE(seen.find("diagnostic 1 16 75 value 300 does not fit an immediate byte (-128..255)\n"), std::string::npos)
      << seen;
  // The cursor on line 3 (from 1), column 0: the definition of _loop.
  EXPECT_NE(seen.find("definition 3 0\n"), std::string::npos) << seen;
  EXPECT_NE(seen.find("dec r16"), std::string::npos) << seen;
  EXPECT_NE(seen.find("950a"), std::string::npos) << seen;
  EXPECT_NE(seen.find("after the edit 0\n"), std::string::npos) << seen;
}

TEST_F(LanguageServer, MalformedMessagesAreAnsweredOrPassedOver) {
  write("ok.mac", " nop\n");
  // The path is pasted in without percent-encoding, so `dir` must be absolute and hold no
  // character that a URI has to escape.
  const std::string ok = "file://" + dir + "/ok.mac";
  const std::string open = message("\"method\":\"textDocument/didOpen\",\"params\":{\"textDocument\":{\"uri\":\"" + ok +
                                   "\",\"languageId\":\"vornu\",\"version\":1,\"text\":\" nop\\n\"}}");
  // A source of 64 MiB and one byte: past the largest the run takes.
  const std::string huge(size_t{64} << 20, ';');
  const struct Case {
    const char* what;
    std::string input;
    // 1 also stands for an exit without an accepted shutdown before it. After the JSON that is no
    // object, the shutdown itself is refused with -32002, as no initialize came first, and the
    // exit then gives 1.
    int status;                          // 0: shut down and exited; 1: the input ended first
    // An empty list leaves only the status and standard error to be checked. Texts that span
    // several members rely on the server writing its keys in alphabetical order: id, jsonrpc,
    // result.
    std::vector<std::string> answers;    // a text each answer holds, in order
  } cases[] = {
      {"a truncated header", "Content-Length: 10\r\n", 1, {}},
      {"a truncated body", kInitialize.substr(0, kInitialize.size() - 5), 1, {}},
      {"a body longer than its Content-Length",
       "Content-Length: 5\r\n\r\n{\"jsonrpc\":\"2.0\",\"id\":7}" + kInitialize + kShutdownAndExit, 0,
       {"\"code\":-32700", "\"code\":-32700", "\"capabilities\"", "\"id\":99,\"jsonrpc\":\"2.0\",\"result\":null"}},
      {"a header without Content-Length", "Content-Type: x\r\n\r\n" + kInitialize + kShutdownAndExit, 0,
       {"\"code\":-32700", "\"capabilities\"", "\"result\":null"}},
      {"a Content-Length that is no number", "Content-Length: ten\r\n\r\n" + kInitialize + kShutdownAndExit, 0,
       {"\"code\":-32700", "\"capabilities\""}},
      {"a Content-Length past what the server takes", "Content-Length: 999999999999\r\n\r\n{}", 1,
       {"\"code\":-32700"}},
      {"a body that is no JSON", frame("{\"jsonrpc\":") + kInitialize + kShutdownAndExit, 0,
       {"\"code\":-32700", "\"capabilities\"", "\"result\":null"}},
      {"JSON that is no object", frame("[1,2]") + frame("42") + kShutdownAndExit, 1,
       {"\"code\":-32600", "\"code\":-32600", "\"code\":-32002"}},
      {"a request before initialize", message("\"id\":3,\"method\":\"textDocument/hover\",\"params\":{}"), 1,
       {"\"code\":-32002"}},
      {"an unknown method", kInitialize + message("\"id\":4,\"method\":\"no/such\",\"params\":{}") + kShutdownAndExit,
       0, {"\"capabilities\"", "\"code\":-32601", "\"result\":null"}},
      {"an unknown notification", kInitialize + message("\"method\":\"no/such\"") + kShutdownAndExit, 0,
       {"\"capabilities\"", "\"result\":null"}},
      {"a request without its parameters",
       kInitialize + message("\"id\":5,\"method\":\"textDocument/definition\"") + kShutdownAndExit, 0,
       {"\"capabilities\"", "\"code\":-32602", "\"result\":null"}},
      {"a request for a file that is not open",
       kInitialize + message("\"id\":6,\"method\":\"textDocument/definition\",\"params\":{\"textDocument\":{\"uri\":"
                             "\"file:///nowhere/x.mac\"},\"position\":{\"line\":0,\"character\":0}}") +
           kShutdownAndExit,
       0, {"\"capabilities\"", "\"id\":6,\"jsonrpc\":\"2.0\",\"result\":null"}},
      {"a position far past the end of the file",
       kInitialize + open +
           message("\"id\":8,\"method\":\"textDocument/hover\",\"params\":{\"textDocument\":{\"uri\":\"" + ok +
                   "\"},\"position\":{\"line\":100000,\"character\":-5}}") +
           kShutdownAndExit,
       0, {"\"capabilities\"", "\"id\":8,\"jsonrpc\":\"2.0\",\"result\":null"}},
      {"a change of a file that is not open",
       kInitialize +
           message("\"method\":\"textDocument/didChange\",\"params\":{\"textDocument\":{\"uri\":\"file:///n/x.mac\","
                   "\"version\":2},\"contentChanges\":[{\"text\":\"x\"}]}") +
           kShutdownAndExit,
       0, {"\"capabilities\"", "not open", "\"result\":null"}},
      {"a change that makes the program huge",
       kInitialize + open +
           message("\"method\":\"textDocument/didChange\",\"params\":{\"textDocument\":{\"uri\":\"" + ok +
                   "\",\"version\":2},\"contentChanges\":[{\"text\":\"" + huge + ";\"}]}") +
           message("\"id\":9,\"method\":\"textDocument/documentSymbol\",\"params\":{\"textDocument\":{\"uri\":\"" + ok +
                   "\"}}") +
           kShutdownAndExit,
       0, {"\"capabilities\"", "larger than 64 MiB", "\"id\":9,\"jsonrpc\":\"2.0\",\"result\":[]", "\"result\":null"}},
      {"a response nobody asked for", kInitialize + message("\"id\":77,\"result\":{}") + kShutdownAndExit, 0,
       {"\"capabilities\"", "\"result\":null"}},
      {"exit without shutdown", kInitialize + message("\"method\":\"exit\""), 1, {"\"capabilities\""}},
  };
  // Each case gets a server of its own, so nothing one case leaves open reaches the next.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Served s = serve(c.input);
    EXPECT_EQ(s.status, c.status);
    // The first frame not yet used up by an answer. Frames that do not match, such as published
    // diagnostics, are stepped over, so a case lists only the answers it cares about.
    size_t next = 0;
    for (const std::string& want : c.answers) {
      while (next < s.frames.size() && s.frames[next].find(want) == std::string::npos) ++next;
      EXPECT_LT(next, s.frames.size()) << "no answer with " << want << " after the ones before";
      // One frame serves one answer: two "-32700" in a row need two error frames. After a miss
      // `next` lies past the end, so the remaining answers fail too without reading a frame that
      // is not there.
      ++next;
    }
    EXPECT_EQ(read("err.txt"), "") << "the server wrote on standard error: a sanitizer's report";
  }
}

// A notification whose parameters are of the wrong type is passed over whole: it opens no empty buffer over
// the file on disk, and a change list with a bad change in it edits nothing.
TEST_F(LanguageServer, ANotificationWithBadParametersLeavesTheFilesAsTheyWere) {
  write("main.mac", "        include \"sub.inc\"\n        bsr.w   helper\n");
  // This file is never validly opened, so the definition of helper has to come from the disk.
  write("sub.inc", "helper: rts\n");
  const std::string main = "file://" + dir + "/main.mac", sub = "file://" + dir + "/sub.inc";
  // The buffer holds the same text as main.mac on the disk, escaped once for JSON and once more
  // for C++.
  const std::string open = message("\"method\":\"textDocument/didOpen\",\"params\":{\"textDocument\":{\"uri\":\"" +
                                   main + "\",\"languageId\":\"vornu\",\"version\":1,\"text\":\"" +
                                   "        include \\\"sub.inc\\\"\\n        bsr.w   helper\\n\"}}");
  // helper in `bsr.w helper`, line 1, columns 16 to 22.
  const std::string definition =
      message("\"id\":5,\"method\":\"textDocument/definition\",\"params\":{\"textDocument\":{\"uri\":\"" + main +
              "\"},\"position\":{\"line\":1,\"character\":17}}");
  // Either notification would spoil the definition if it were half applied. An empty buffer for
  // sub.inc would hide the label helper, and the first change alone would put `nowhere` under the
  // cursor at column 17.
  const struct Case {
    const char* what;
    std::string notification;
  } cases[] = {
      {"a didOpen whose text is a number",
       message("\"method\":\"textDocument/didOpen\",\"params\":{\"textDocument\":{\"uri\":\"" + sub +
               "\",\"languageId\":\"vornu\",\"version\":1,\"text\":5}}")},
      {"a didChange whose second change has a number for its text",
       message("\"method\":\"textDocument/didChange\",\"params\":{\"textDocument\":{\"uri\":\"" + main +
               "\",\"version\":2},\"contentChanges\":[{\"range\":{\"start\":{\"line\":1,\"character\":16},"
               "\"end\":{\"line\":1,\"character\":22}},\"text\":\"nowhere\"},{\"text\":7}]}")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The bad notification stands between the open and the question, so the answer shows the state
    // it left behind.
    const Served s = serve(kInitialize + open + c.notification + definition + kShutdownAndExit);
    EXPECT_EQ(s.status, 0);
    // Without this flag a session that never answers would pass, since the check in the loop would
    // not be reached.
    bool found = false;
    for (const std::string& f : s.frames) {
      // The comma keeps longer ids that begin with 5 from matching.
      if (f.find("\"id\":5,") == std::string::npos) continue;
      found = true;
      EXPECT_NE(f.find("\"range\":{\"end\":{\"character\":6,\"line\":0},\"start\":{\"character\":0,\"line\":0}},"
                       "\"uri\":\"" + sub + "\""),
                std::string::npos)
          << f;
    }
    EXPECT_TRUE(found) << "no answer to the definition";
    EXPECT_EQ(read("err.txt"), "") << "the server wrote on standard error: a sanitizer's report";
  }
}

// Closing the last open file leaves no diagnostics behind that nothing would update: its errors, and those of
// the files it included, are taken back.
TEST_F(LanguageServer, ClosingASourceTakesBackItsDiagnostics) {
  // Each file has a line with a word that is no instruction, so that each has an error of its own,
  // and the include brings sub.inc into the program though no client opens it.
  write("main.mac", "        include \"sub.inc\"\n        zork\n");
  write("sub.inc", "        blorp\n");
  const std::string main = "file://" + dir + "/main.mac", sub = "file://" + dir + "/sub.inc";
  const Served s = serve(
      kInitialize +
      message("\"method\":\"textDocument/didOpen\",\"params\":{\"textDocument\":{\"uri\":\"" + main +
              "\",\"languageId\":\"vornu\",\"version\":1,\"text\":\"        include \\\"sub.inc\\\"\\n        zork\\n\"}}") +
      message("\"id\":5,\"method\":\"textDocument/documentSymbol\",\"params\":{\"textDocument\":{\"uri\":\"" + main +
              "\"}}") +
      message("\"method\":\"textDocument/didClose\",\"params\":{\"textDocument\":{\"uri\":\"" + main + "\"}}") +
      // A question after the close, so that it is taken in before the end of the input.
      message("\"id\":6,\"method\":\"textDocument/hover\",\"params\":{\"textDocument\":{\"uri\":\"" + main +
              "\"},\"position\":{\"line\":1,\"character\":9}}") +
      kShutdownAndExit);
  EXPECT_EQ(s.status, 0);
  // The last diagnostics of each file, after the answer that shows both were analysed.
  std::map<std::string, std::string> last;
  bool answered = false;
  for (const std::string& f : s.frames) {
    answered = answered || f.find("\"id\":6,") != std::string::npos;
    // With the keys in alphabetical order, the uri of the params is either their last member,
    // closed by two braces, or followed by the version. The uri of a related location is closed by
    // one brace with more text after it. A later frame replaces an earlier one, so the last state
    // of each file remains.
    for (const std::string& uri : {main, sub})
      // The uri of the params, not one of a related information's.
      if (f.find("publishDiagnostics") != std::string::npos &&
          (f.find("\"uri\":\"" + uri + "\"}}") != std::string::npos ||
           f.find("\"uri\":\"" + uri + "\",\"version\"") != std::string::npos))
        last[uri] = f;
  }
  EXPECT_TRUE(answered);
  for (const std::string& uri : {main, sub}) {
    SCOPED_TRACE(uri);
    // This has to stop the test: last[uri] below would otherwise add an empty entry and report
    // that instead of the missing frame.
    ASSERT_TRUE(last.count(uri)) << "no diagnostics published";
    // An empty list is how a server takes diagnostics back, since each publication replaces the
    // one before it for that file.
    EXPECT_NE(last[uri].find("\"diagnostics\":[]"), std::string::npos) << last[uri];
  }
}

}  // namespace
}  // namespace vornu::test
