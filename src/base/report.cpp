/*
 * Renders Report values as text in three forms: the GNU error line with an optional caret, the
 * dialogue's closing line, and a SARIF log. Reports in the header calls print_gnu (unless SARIF is
 * chosen) and print_dialogue for each report; they split the severities, so End goes to the
 * dialogue and the rest to the GNU form. SARIF reports are collected and rendered once by
 * sarif_log, which relies on json_string, uri_of and region for its pieces. nearest_name stands
 * apart: it picks a likely intended word. Nothing here keeps state between calls.
 */
#include "base/report.h"

#include <algorithm>
#include <cstdio>

namespace vornu {

namespace {

// gcc's colours (its defaults, GCC_COLORS is not read): the place bold,
// error red, warning magenta, note cyan, the caret green.
constexpr const char* kBold = "\033[01m\033[K";
constexpr const char* kRed = "\033[01;31m\033[K";
constexpr const char* kMagenta = "\033[01;35m\033[K";
constexpr const char* kCyan = "\033[01;36m\033[K";
constexpr const char* kGreen = "\033[32m\033[K";
constexpr const char* kPlain = "\033[m\033[K";

std::string painted(const std::string& text, const char* colour, bool on) {
  return on ? colour + text + kPlain : text;
}

std::string place_text(const Place& p, bool with_line) {
  std::string s = p.file;
  if (with_line) {
    s += ":" + std::to_string(p.line);
    if (p.column > 0) s += ":" + std::to_string(p.column);
  }
  return s + ":";
}

// The source line as gcc shows it, tabs expanded to the next multiple of 8,
// and a line with '^' under the token at byte `column` and '~' along the
// rest of its `length` bytes.
void caret_lines(std::string& out, int line_number, std::string_view line, int column, int length, bool colour) {
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
  std::string shown, marks;
  // `column` must be at least 1, or the cast would wrap to a huge offset; print_gnu checks this
  // before it calls. Column 5 with length 3 marks the bytes at offsets 4 to 6, and a length below
  // 1 still gets its caret.
  const size_t from = static_cast<size_t>(column - 1);
  const size_t to = from + static_cast<size_t>(length < 1 ? 1 : length);
  // The loop goes one step past the last byte so that a token just behind the text, such as
  // something missing at the line's end, still gets a mark.
  for (size_t i = 0; i <= line.size(); ++i) {
    const bool at = i >= from && i < to;
    if (i == line.size()) {
      if (at) marks += i == from ? '^' : '~';
      break;
    }
    const char c = line[i];
    // After 3 shown characters a tab becomes 5 blanks, after 8 it becomes 8.
    const size_t width = c == '\t' ? 8 - shown.size() % 8 : 1;
    // A control character shows as a blank: no terminal acts on it.
    const bool control = (static_cast<unsigned char>(c) < ' ' || c == 0x7f);
    shown.append(width, control ? ' ' : c);
    // A byte that continues a UTF-8 character takes no column of its own.
    if ((static_cast<unsigned char>(c) & 0xC0) == 0x80) continue;
    // A tab under the token takes several columns: only the first gets '^', the others '~', so
    // there is one caret in all.
    for (size_t k = 0; k < width; ++k) marks += !at ? ' ' : (i == from && k == 0) ? '^' : '~';
  }
  while (!marks.empty() && marks.back() == ' ') marks.pop_back();
  const size_t first = marks.find_first_not_of(' ');
  const std::string number = std::to_string(line_number);
  const std::string margin(number.size() < 4 ? 4 : number.size(), ' ');
  out += " " + margin.substr(number.size()) + number + " | " + shown + "\n";
  out += " " + margin + " | ";
  // No byte was marked, as for a column well past the line's end; substr must not be called with
  // npos, so the second line holds only its margin.
  if (first == std::string::npos) {
    out += "\n";
    return;
  }
  out += marks.substr(0, first) + painted(marks.substr(first), kGreen, colour) + "\n";
}

}  // namespace

namespace {

// The optimal string alignment distance of a and b, or more than `limit`
// once it is sure to be.
int edit_distance(std::string_view a, std::string_view b, int limit) {
  const int n = static_cast<int>(a.size()), m = static_cast<int>(b.size());
  // Each edit changes the length by at most one, so the difference in length is a lower bound and
  // the table can be skipped.
  if (n - m > limit || m - n > limit) return limit + 1;
  std::vector<int> d(static_cast<size_t>((n + 1) * (m + 1)));
  // d is one flat table of rows of m + 1 cells; at(i, j) is the distance between the first i
  // characters of a and the first j of b.
  const auto at = [&d, m](int i, int j) -> int& { return d[static_cast<size_t>(i * (m + 1) + j)]; };
  for (int i = 0; i <= n; ++i) at(i, 0) = i;
  for (int j = 0; j <= m; ++j) at(0, j) = j;
  for (int i = 1; i <= n; ++i) {
    for (int j = 1; j <= m; ++j) {
      const int cost = a[static_cast<size_t>(i - 1)] == b[static_cast<size_t>(j - 1)] ? 0 : 1;
      int v = std::min(std::min(at(i - 1, j) + 1, at(i, j - 1) + 1), at(i - 1, j - 1) + cost);
      // Two neighbours swapped count as one edit: for "lid" and "ldi" the last cell takes at(1, 1)
      // + 1 = 1, where plain substitutions would give 2.
      if (i > 1 && j > 1 && a[static_cast<size_t>(i - 1)] == b[static_cast<size_t>(j - 2)] &&
          a[static_cast<size_t>(i - 2)] == b[static_cast<size_t>(j - 1)])
        v = std::min(v, at(i - 2, j - 2) + 1);
      at(i, j) = v;
    }
  }
  return at(n, m);
}

}  // namespace

std::string nearest_name(std::string_view typed, const std::vector<std::string_view>& candidates) {
  constexpr int kLimit = 2;
  int best = kLimit + 1;
  std::string_view found;
  bool tied = false;
  for (const std::string_view c : candidates) {
    if (c == typed) continue;
    const int d = edit_distance(typed, c, kLimit);
    // A strictly nearer candidate also clears an earlier tie: distances 2, 2, 1 yield the third
    // name. The same name listed twice is no tie, as c != found below sees to.
    if (d < best) {
      best = d;
      found = c;
      tied = false;
    } else if (d == best && c != found) {
      tied = true;
    }
  }
  return best <= kLimit && !tied ? std::string(found) : std::string();
}

void print_gnu(Console& out, const Report& r, const ReportStyle& style) {
  if (r.severity == Severity::End) return;
  if (r.severity == Severity::Note) {
    out.print(("vornu: " + r.text + "\n").c_str());
    return;
  }
  const bool c = style.colour;
  std::string text;
  for (const Place& p : r.included_from)
    text += "In file included from " + painted(p.file + ":" + std::to_string(p.line), kBold, c) + ":\n";
  text += painted(place_text(r.place, r.with_line), kBold, c);
  if (r.severity == Severity::Warning)
    text += " " + painted("warning: ", kMagenta, c) + r.text + "\n";
  else
    text += " " + painted("error: ", kRed, c) + english_text(r.diagnostic) + " [" + std::to_string(r.diagnostic.site) +
            "]\n";
  if (style.caret && r.with_line && r.place.column > 0 && !r.line.empty())
    caret_lines(text, r.place.line, r.line, r.place.column, r.length, c);
  for (const ReportNote& n : r.notes) {
    text += painted(place_text(n.place, true), kBold, c) + " " + painted("note: ", kCyan, c) + n.text + "\n";
    // A note at the very place of the error would repeat the source line just shown, so only its
    // text is printed.
    const bool here = n.place.file == r.place.file && n.place.line == r.place.line && n.place.column == r.place.column;
    if (style.caret && n.place.column > 0 && !n.line.empty() && !here)
      caret_lines(text, n.place.line, n.line, n.place.column, n.length, c);
  }
  out.print(text.c_str());
}

void print_dialogue(Console& out, const Report& r, bool english) {
  if (r.severity != Severity::End) return;
  out.print("\n\n");
  out.print_number(r.diagnostic.site);
  out.print(" : ");
  if (english) {
    out.print(english_text(r.diagnostic).c_str());
    out.print(" in line ");
  } else {
    out.print(message_text(r.diagnostic.msg));
    out.print(" in Zeile ");
  }
  out.print_number(r.place.line);
  out.print("\n");
}

namespace {

// A JSON string of `s`; a byte that is no part of a UTF-8 character becomes U+FFFD.
std::string json_string(std::string_view s) {
  std::string out = "\"";
  // The loop has no step of its own: each branch must advance i, by one byte or by a whole
  // character.
  for (size_t i = 0; i < s.size();) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      if (c == '"' || c == '\\') {
        out += '\\';
        out += static_cast<char>(c);
      } else if (c < 0x20) {
        char buf[8];
        std::snprintf(buf, sizeof buf, "\\u%04x", c);
        out += buf;
      } else {
        out += static_cast<char>(c);
      }
      ++i;
      continue;
    }
    // The lead byte gives the character's length; 0 marks a byte that cannot lead one. Bytes from
    // 0xF5 up fall into the 3 case here and are turned down by the next line, which also checks
    // the length before any following byte is read.
    const size_t n = c >= 0xF0 && c < 0xF5 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 && c < 0xE0 ? 2 : 0;
    bool good = n > 0 && i + n <= s.size() && c < 0xF5;
    for (size_t k = 1; good && k < n; ++k) good = (static_cast<unsigned char>(s[i + k]) & 0xC0) == 0x80;
    if (good) {
      out.append(s.substr(i, n));
      i += n;
    } else {
      // Only the one byte is replaced and reading resumes right behind it, so the bytes C3 41 give
      // U+FFFD and then "A".
      out += "\xEF\xBF\xBD";
      ++i;
    }
  }
  return out + "\"";
}

// A file name as a relative or absolute URI reference.
std::string uri_of(const std::string& path) {
  static const char* const kHex = "0123456789ABCDEF";
  std::string out;
  for (const char ch : path) {
    const unsigned char c = static_cast<unsigned char>(ch);
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
        c == '_' || c == '~' || c == '/') {
      out += ch;
    } else {
      // Each byte is escaped by itself: a blank becomes %20, and a two-byte UTF-8 character two
      // escapes.
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

// The code points before byte `column` of `line`, plus 1.
int code_point_column(std::string_view line, int column) {
  // Without the source line there is nothing to count, and the byte column is passed on.
  if (line.empty() || column < 1) return column;
  int n = 1;
  // Continuation bytes are not counted: with a two-byte letter and a blank before it, a token at
  // byte column 4 is at code point column 3. A column past the end stops at the line's end.
  for (size_t i = 0; i + 1 < static_cast<size_t>(column) && i < line.size(); ++i)
    if ((static_cast<unsigned char>(line[i]) & 0xC0) != 0x80) ++n;
  return n;
}

std::string region(const Place& p, std::string_view line, int length, bool with_line) {
  std::string s = "{\"physicalLocation\":{\"artifactLocation\":{\"uri\":" + json_string(uri_of(p.file)) + "}";
  if (with_line && p.line > 0) {
    s += ",\"region\":{\"startLine\":" + std::to_string(p.line);
    if (p.column > 0) {
      const int start = code_point_column(line, p.column);
      // The end column is exclusive: column 5 with length 3 gives 5 and 8. Where both ends fall on
      // the same code point column, as past the line's end, the region is made one column wide.
      const int end = code_point_column(line, p.column + (length > 0 ? length : 1));
      s += ",\"startColumn\":" + std::to_string(start) + ",\"endColumn\":" + std::to_string(end > start ? end : start + 1);
    }
    s += "}";
  }
  return s + "}}";
}

// `level` and `where` go in as they stand, so `where` must already be finished JSON, as region
// returns it; the rule and the message are escaped here.
std::string result(const std::string& rule, const char* level, const std::string& message, const std::string& where) {
  std::string s = "{\"ruleId\":" + json_string(rule) + ",\"level\":\"" + level + "\",\"message\":{\"text\":" +
                  json_string(message) + "}";
  if (!where.empty()) s += ",\"locations\":[" + where + "]";
  return s + "}";
}

}  // namespace

std::string sarif_log(const std::vector<Report>& reports, const std::string& version) {
  std::string results;
  // Holds the site of the latest error, so that a note about the run that follows is filed under
  // it; "0" until an error has come.
  std::string rule = "0";
  const auto add = [&results](const std::string& r) {
    if (!results.empty()) results += ",\n";
    results += "        " + r;
  };
  for (const Report& r : reports) {
    if (r.severity == Severity::Note) {
      add(result(rule, "note", r.text, ""));
      continue;
    }
    // Whatever is neither a note nor an error is written as a warning, so End reports must be kept
    // out beforehand, as Reports::report does.
    const bool error = r.severity == Severity::Error;
    if (error) rule = std::to_string(r.diagnostic.site);
    const std::string id = error ? rule : "warning";
    add(result(id, error ? "error" : "warning", error ? english_text(r.diagnostic) : r.text,
               region(r.place, r.line, r.length, r.with_line)));
    for (const ReportNote& n : r.notes) add(result(id, "note", n.text, region(n.place, n.line, n.length, true)));
  }
  return "{\n  \"version\": \"2.1.0\",\n"
         "  \"$schema\": \"https://json.schemastore.org/sarif-2.1.0.json\",\n"
         "  \"runs\": [\n    {\n"
         "      \"tool\": {\"driver\": {\"name\": \"vornu\", \"version\": " +
         json_string(version) +
         "}},\n"
         "      \"columnKind\": \"unicodeCodePoints\",\n"
         "      \"results\": [\n" +
         results + (results.empty() ? "" : "\n") + "      ]\n    }\n  ]\n}\n";
}

}  // namespace vornu
