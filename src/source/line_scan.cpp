// Whole-line scanning.
//
// Most statement lines are plain: names, registers, numbers, operators,
// blanks, a comment. For such a line the character reader and the scanner do
// nothing that needs one character at a time, so scan_line takes the line in
// one pass over the read buffer: it finds the labels, the word and the
// operand texts exactly as next() and read_operand would a character at a
// time, writes them as the line's record (line_records.h), and read_operand
// then hands the texts out one after the other. The commonest line of all
// (blanks, a word, one run of operands, a comment) is taken in one look at
// the masks of its blanks and its line end (plain_line); any other goes
// through the loops, which give the same record for it.
//
// A line goes the character-at-a-time way instead wherever that way could
// differ in more than speed: when it is not complete in the buffer, is too
// long to be captured, holds a CR but in a CR LF, a NUL before its comment or a
// quote inside brackets, leaves a quote or a bracket open at its end, or
// would stop the scanner (a word that is no name, a name followed by what
// may not follow it). The scan changes nothing before it has decided, so
// the other way then starts from the same state.
//
// Builds with VORNU_SCALAR_LINE_END defined look for the line end a byte at
// a time, as machines without SSE2 do.
#include <algorithm>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "base/diagnostic.h"
#include "source/reader.h"

namespace vornu {

namespace {

enum Kind : uint8_t { OTHER, NAME, BLANK, LF, SEMI, COMMA, OPEN, CLOSE, COLON, EQUAL, ODD };

// The reader's classes, by what the scan does at each character. Operands
// take the characters of char_classes.operand and .bracketed as they stand,
// but for folding.
struct LineClasses {
  uint8_t kind[256] = {};
  bool name_start[256] = {};
  char folded[256] = {};
  constexpr LineClasses() {
    for (int c = 0; c < 256; ++c) {
      folded[c] = static_cast<char>(fold(c));
      name_start[c] = is_name_start(fold(c));
      if (char_classes.name[c]) kind[c] = NAME;
    }
    // Quotes open a context of their own, a CR may end the line and a NUL
    // ends an operand: their rules reach across characters (ODD).
    const char marked[] = " \t\n;,():='\"\r";
    const Kind kinds[] = {BLANK, BLANK, LF, SEMI, COMMA, OPEN, CLOSE, COLON, EQUAL, ODD, ODD, ODD};
    for (int m = 0; marked[m]; ++m) kind[static_cast<unsigned char>(marked[m])] = kinds[m];
    kind[0] = ODD;
  }
};
constexpr LineClasses line_classes{};

// A copy of n bytes in blocks of 16, at least one, which may copy up to 16
// bytes more than n: the bytes are few, and a call of memcpy for them costs
// more than the copy.
inline void copy_blocks(void* to, const void* from, size_t n) {
  auto* t = static_cast<unsigned char*>(to);
  const auto* f = static_cast<const unsigned char*>(from);
  std::memcpy(t, f, 16);
  for (size_t i = 16; i < n; i += 16) std::memcpy(t + i, f + i, 16);
}

// Past a run of blanks and tabs from s[q] on, within the first `length`
// bytes: indentation and the gap before a comment are mostly blanks, eight
// at a time.
inline size_t skip_blanks(const unsigned char* s, size_t q, size_t length) {
  if (line_classes.kind[s[q]] != BLANK) return q;  // mostly none, between operands
#if defined(__SSE2__) && !defined(VORNU_SCALAR_LINE_END)
  // Sixteen at a time up to the first byte that is no blank (a tab among
  // them is taken a byte at a time below).
  const __m128i blank = _mm_set1_epi8(' ');
  while (q + 16 <= length) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + q));
    const unsigned other = ~static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, blank))) & 0xffffu;
    if (other) {
      q += static_cast<size_t>(__builtin_ctz(other));
      break;
    }
    q += 16;
  }
#else
  static constexpr char eight_blanks[] = "        ";
  while (q + 8 <= length && std::memcmp(s + q, eight_blanks, 8) == 0) q += 8;
#endif
  while (line_classes.kind[s[q]] == BLANK) ++q;
  return q;
}

// The line that begins at s: where its line feed stands, and whether a CR
// or a tab stands before it. A CR right before the line feed (CR LF) is told
// apart from any other. The search gives up (lf null) past `most` bytes,
// where the line is too long to be taken whole anyway. The buffer ends in a
// line feed at e, so the search ends there at the latest.
struct LineEnd {
  const unsigned char* lf = nullptr;
  bool cr = false;    // a CR, but the one of a CR LF
  bool crlf = false;  // the line ends in CR LF
  bool tab = false;
};

// What stands before the line feed at s + at, a byte at a time.
inline void look_closer(const unsigned char* s, size_t at, LineEnd& r) {
  for (size_t i = 0; i < at; ++i) {
    r.cr = r.cr || (s[i] == '\r' && i + 1 < at);
    r.tab = r.tab || s[i] == '\t';
  }
  r.crlf = at > 0 && s[at - 1] == '\r';
}

inline LineEnd find_line_end(const unsigned char* s, const unsigned char* e, size_t most) {
  LineEnd r;
  const size_t span = std::min(static_cast<size_t>(e - s), most);  // the line feed may stand at s[span] at most
  size_t i = 0;
#if defined(__SSE2__) && !defined(VORNU_SCALAR_LINE_END)
  // Sixteen bytes at a time while they lie within the buffer and its line
  // feed; a CR or a tab only marks the line for a closer look.
  const size_t avail = static_cast<size_t>(e - s) + 1;
  if (avail >= 16) {
    const size_t last = std::min(avail - 16, span);  // the last place a block may start
    const __m128i nl = _mm_set1_epi8('\n'), cr = _mm_set1_epi8('\r'), tab = _mm_set1_epi8('\t');
    auto block = [&](size_t at) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + at)); };
    auto mask = [](__m128i v, __m128i c) { return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, c))); };
    unsigned odd = 0;
    for (; i <= last; i += 16) {
      const __m128i v = block(i);
      const unsigned lfs = mask(v, nl);
      const unsigned crs_tabs =
          static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, cr), _mm_cmpeq_epi8(v, tab))));
      if (lfs) {
        const size_t at = i + static_cast<size_t>(__builtin_ctz(lfs));
        if (at > span) return r;
        r.lf = s + at;
        if (odd | (crs_tabs & ((lfs & (0u - lfs)) - 1))) {
          // The blocks again, CRs and tabs apart: a CR LF line has this work.
          auto below = [](size_t limit, size_t k) -> unsigned {
            if (limit >= k + 16) return 0xffffu;
            return limit > k ? (1u << (limit - k)) - 1 : 0u;
          };
          r.crlf = at > 0 && s[at - 1] == '\r';
          const size_t cr_limit = r.crlf ? at - 1 : at;
          unsigned crs = 0, tabs = 0;
          for (size_t k = 0; k <= i; k += 16) {
            const __m128i w = block(k);
            crs |= mask(w, cr) & below(cr_limit, k);
            tabs |= mask(w, tab) & below(at, k);
          }
          r.cr = crs != 0;
          r.tab = tabs != 0;
        }
        return r;
      }
      odd |= crs_tabs;
    }
  }
#endif
  // Near the buffer's end: the rest a byte at a time.
  for (; i <= span; ++i) {
    if (s[i] == '\n') {
      r.lf = s + i;
      look_closer(s, i, r);
      return r;
    }
  }
  return r;
}

#if defined(__SSE2__) && !defined(VORNU_SCALAR_LINE_END)
// Sixteen bytes at a time, for the runs of a line: where the bytes may be
// read (up to the buffer's line feed at `e`) and written (`room` bytes left).
constexpr bool kBlocks = true;
inline __m128i load16(const unsigned char* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
inline unsigned bits(__m128i v) { return static_cast<unsigned>(_mm_movemask_epi8(v)); }
inline __m128i in_range(__m128i v, char lo, char hi) {  // lo <= v <= hi, for lo and hi below 128
  return _mm_and_si128(_mm_cmpgt_epi8(v, _mm_set1_epi8(static_cast<char>(lo - 1))),
                       _mm_cmpgt_epi8(_mm_set1_epi8(static_cast<char>(hi + 1)), v));
}
// The sixteen bytes with upper case folded to lower.
inline __m128i folded16(__m128i v) {
  return _mm_add_epi8(v, _mm_and_si128(in_range(v, 'A', 'Z'), _mm_set1_epi8('a' - 'A')));
}
inline void store16(char* out, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(out), v); }

// The name characters among sixteen bytes, a bit each.
inline unsigned name_bits(__m128i v) {
  const __m128i letter = in_range(_mm_or_si128(v, _mm_set1_epi8(0x20)), 'a', 'z');
  const __m128i marks = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('.')), _mm_cmpeq_epi8(v, _mm_set1_epi8('_'))),
                                     _mm_cmpeq_epi8(v, _mm_set1_epi8('@')));
  return bits(_mm_or_si128(_mm_or_si128(letter, in_range(v, '0', '9')), marks));
}

// The run of name characters from s[j] on, folded into out (which has room
// for `room` bytes): its end. The bytes up to s + 16 must be readable.
inline size_t name_run(const unsigned char* s, size_t j, const unsigned char* e, char* out, size_t room) {
  size_t k = 0;
  while (s + j + k + 16 <= e + 1 && k + 16 <= room) {
    const __m128i v = load16(s + j + k);
    store16(out + k, folded16(v));
    const unsigned other = ~name_bits(v) & 0xffffu;
    if (other) return j + k + static_cast<size_t>(__builtin_ctz(other));
    k += 16;
  }
  for (unsigned char c; line_classes.kind[c = s[j + k]] == NAME; ++k) out[k] = line_classes.folded[c];
  return j + k;
}

// The commas and the brackets among sixteen bytes, a bit each.
inline unsigned mark_bits(__m128i v) {
  return bits(_mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(',')),
                           _mm_cmpeq_epi8(_mm_or_si128(v, _mm_set1_epi8(1)), _mm_set1_epi8(')'))));
}

// A run of operands split at its commas outside brackets, as the marks
// (commas and brackets) among its bytes come: each operand's text ends with
// a NUL in `text`, its place and length are in `meta`.
struct OperandSplit {
  char* text;
  uint8_t* meta;
  bool bracket = false;  // inside brackets
  int count = 0;
  size_t begin = 0;  // of the current operand
  // The marks `m` of the run's bytes from `from` on, a bit each.
  [[gnu::always_inline]] void marks(const unsigned char* run, size_t from, unsigned m) {
    for (; m; m &= m - 1) {
      const size_t at = from + static_cast<size_t>(__builtin_ctz(m));
      const unsigned char c = run[at];
      if (bracket) {
        bracket = c != ')';
      } else if (c == '(') {
        bracket = true;
      } else if (c == ',') {
        end(at);
      }
    }
  }
  // The current operand ends at `at`.
  [[gnu::always_inline]] void end(size_t at) {
    meta[3 * count] = static_cast<uint8_t>(begin);
    meta[3 * count + 1] = static_cast<uint8_t>(at - begin);
    meta[3 * count + 2] = 0;
    text[at] = 0;
    ++count;
    begin = at + 1;
  }
};

// The operands from s[q] on where they are one run of plain characters,
// commas and brackets up to the comment or the line end: into `ops` at
// once, the commas outside brackets ending each, as the loop of scan_line
// takes them. False, with nothing decided, where the run ends otherwise
// (at a blank or a quote within the operands, or inside a bracket): the
// loop takes the line then.
inline bool operand_run(const unsigned char* s, size_t q, size_t length, const unsigned char* e, char* text,
                        uint8_t* meta, int* count_out, int* out_end) {
  constexpr size_t room = LINE_LIMIT;
  // The bytes that may end the run: those below '(' (among them a blank,
  // a tab, a line end, a quote and a NUL, but '#', '$' and '%' too), the
  // bytes from 128 on, and a comment. Which of them end it is looked up.
  const auto may_stop = [](__m128i v) {
    return bits(_mm_or_si128(_mm_cmpgt_epi8(_mm_set1_epi8('('), v), _mm_cmpeq_epi8(v, _mm_set1_epi8(';'))));
  };
  size_t k = 0;  // the run's length so far
  OperandSplit split{text, meta};
  for (;;) {
    if (s + q + k + 16 > e + 1 || k + 16 > room) return false;
    const __m128i v = load16(s + q + k);
    store16(text + k, folded16(v));
    unsigned stop = may_stop(v);
    while (stop && char_classes.operand[s[q + k + static_cast<size_t>(__builtin_ctz(stop))]]) stop &= stop - 1;
    const unsigned end = stop ? static_cast<unsigned>(__builtin_ctz(stop)) : 16u;
    split.marks(s + q, k, mark_bits(v) & ((1u << end) - 1));
    k += end;
    if (end < 16) break;
  }
  if (split.bracket) return false;
  // Past the run only blanks and tabs, then the comment or the line end.
  const size_t t = skip_blanks(s, q + k, length);
  if (s[t] != ';' && s[t] != '\n') return false;
  split.end(k);
  *count_out = split.count;
  *out_end = static_cast<int>(k + 1);
  return true;
}
// The common statement line, taken in one look at its bytes: blanks, a
// word of fewer than 16 characters, a blank, and operands that are one run
// of fewer than 16 plain characters, commas and brackets (as operand_run
// takes them), then blanks and a comment or the line end; at most 64 bytes
// with its line feed, and no tab or CR in it. Into the record at `rec` as scan_line's
// loops would write it, but for where the line stands (RecordHead::set);
// false, with nothing decided, for any other line.
inline bool plain_line(const unsigned char* s, const unsigned char* e, size_t room, unsigned char* rec) {
  // The blocks are read up to 80 bytes on.
  if (static_cast<size_t>(e - s) + 1 < 80) return false;
  const auto eq = [](__m128i v, char c) { return _mm_cmpeq_epi8(v, _mm_set1_epi8(c)); };
  uint64_t blank = 0, odd = 0;
  size_t n = 64;  // where the line feed stands
  for (size_t b = 0; b < 64; b += 16) {
    const __m128i v = load16(s + b);
    blank |= uint64_t{bits(eq(v, ' '))} << b;
    odd |= uint64_t{bits(_mm_or_si128(eq(v, '\t'), eq(v, '\r')))} << b;
    if (const unsigned lfs = bits(eq(v, '\n'))) {
      n = b + static_cast<size_t>(__builtin_ctz(lfs));
      break;
    }
  }
  if (n >= 64 || n > room || s + n == e || (odd & ((uint64_t{1} << n) - 1))) return false;
  // The word after the blanks.
  const size_t i = static_cast<size_t>(__builtin_ctzll(~blank));
  if (!line_classes.name_start[s[i]]) return false;
  char* const names = reinterpret_cast<char*>(rec + sizeof(RecordHead));  // no label: the word comes first
  const __m128i w = load16(s + i);
  store16(names, folded16(w));
  const unsigned other = ~name_bits(w) & 0xffffu;
  if (!other) return false;
  const size_t j = i + static_cast<size_t>(__builtin_ctz(other));
  if (s[j] != ' ') return false;
  // The operands after the blanks, fewer than 16 bytes up to what ends
  // them: a line end, a blank, a comment, a quote or a NUL.
  const size_t q = j + static_cast<size_t>(__builtin_ctzll(~(blank >> j)));
  const uint8_t after = line_classes.kind[s[q]];
  if (after == COLON || after == EQUAL) return false;
  const __m128i v = load16(s + q);
  const unsigned ends =
      static_cast<unsigned>(((blank | uint64_t{1} << n) >> q) & 0xffffu) |
      bits(_mm_or_si128(_mm_or_si128(eq(v, ';'), eq(v, 0)), _mm_or_si128(eq(v, '"'), eq(v, '\''))));
  if (!ends) return false;
  const size_t k = static_cast<size_t>(__builtin_ctz(ends));  // the run's length
  size_t t = q + k;
  if (s[t] == ' ') t += static_cast<size_t>(__builtin_ctzll(~(blank >> t)));
  if (s[t] != ';' && s[t] != '\n') return false;
  const size_t word_len = j - i;
  names[word_len] = 0;
  char* const text = names + word_len + 1;
  store16(text, folded16(v));
  uint8_t meta[3 * (LINE_LIMIT / 2) + 16];
  OperandSplit split{text, meta};
  split.marks(s + q, 0, mark_bits(v) & ((1u << k) - 1));
  if (split.bracket) return false;
  split.end(k);
  const int count = split.count;
  auto* head = reinterpret_cast<RecordHead*>(rec);
  head->length = static_cast<uint8_t>(n + 1);
  head->outcome = 0;
  head->assign = 0;
  head->column = static_cast<uint8_t>(i + 1);
  head->layout = kPlainLine;
  head->labels = 0;
  head->names = 0;
  head->word = static_cast<uint8_t>(word_len);
  head->operands = static_cast<uint8_t>(count);
  head->text = static_cast<uint8_t>(k + 1);
  copy_blocks(text + k + 1, meta, 3 * static_cast<size_t>(count));
  return true;
}
#else
constexpr bool kBlocks = false;
inline bool plain_line(const unsigned char*, const unsigned char*, size_t, unsigned char*) { return false; }
inline bool operand_run(const unsigned char*, size_t, size_t, const unsigned char*, char*, uint8_t*, int*, int*) {
  return false;
}
inline size_t name_run(const unsigned char* s, size_t j, const unsigned char*, char* out, size_t) {
  size_t k = 0;
  for (unsigned char c; line_classes.kind[c = s[j + k]] == NAME; ++k) out[k] = line_classes.folded[c];
  return j + k;
}
#endif


}  // namespace

bool Reader::scan_line() {
  // next() has found where the line begins (nullptr: not in the buffer).
  const unsigned char* s = statement_start_;
  if (!s) return false;
  line_recorded_ = false;
  if (!recording_ && replay_line(s)) return true;
  const unsigned char* e = source_->limit();  // a line feed stands there, behind the file's bytes
  // The line with its line feed must fit behind what is captured already.
  const int room = LINE_LIMIT - 1 - captured_length_;
  if (room < 0) return false;
  // The record, written where it is kept (or into the reader's own room
  // where the line is not recorded): the head once the line is taken.
  const bool record = recording_ && !recording_off_;
  unsigned char* const rec = record ? records_.room() : scan_room_;
  if (plain_line(s, e, static_cast<size_t>(room), rec)) {
    reinterpret_cast<RecordHead*>(rec)->set(s, line_in_run_, 0);
    take_whole(rec, s, false, record);
    return true;
  }
  const LineEnd end = find_line_end(s, e, static_cast<size_t>(room));
  const unsigned char* const lf = end.lf;
  // Too long, or going on beyond the buffer (or the file ends without a
  // line feed).
  if (!lf || lf == e) return false;
  const size_t length = static_cast<size_t>(lf - s) + 1;
  // A CR LF ends the line as a blank and a line feed do: such a line is
  // scanned from a copy that has the blank. Any other CR may end the line
  // early and sends it the other way.
  unsigned char crlf_line[LINE_LIMIT + 1];
  if (end.cr) return false;
  if (end.crlf) {
    std::memcpy(crlf_line, s, length);
    crlf_line[length - 2] = ' ';
    s = crlf_line;
  }
  const uint8_t* kind = line_classes.kind;
  const char* folded = line_classes.folded;
  char* const names = reinterpret_cast<char*>(rec + sizeof(RecordHead));  // the names, then the word
  // Three bytes for each label, then three for each operand, copied behind
  // the texts once they are known.
  uint8_t meta[3 * (LINE_LIMIT / 2) + 3 * LINE_LIMIT + 16];

  // The labels and the word, as read_by_characters takes them.
  int names_len = 0;
  int label_count = 0;
  size_t i = 0;
  size_t word_len = 0;
  int assign = 0;     // '=' or ':' for «name = e» and «name == e»
  bool rest = false;  // operands follow, from `from` on
  size_t from = 0;
  // A line end, a comment or a comma at `at` ends the word, if any, and what
  // stands before it: the operands follow a comma.
  auto word_ends = [&](size_t at) {
    const uint8_t k = kind[s[at]];
    if (k == COMMA) {
      rest = true;
      from = at + 1;
    }
    return k == LF || k == SEMI || k == COMMA;
  };
  for (;;) {
    i = skip_blanks(s, i, length);
    word_len = 0;
    if (word_ends(i)) break;
    if (!line_classes.name_start[s[i]]) return false;
    size_t j = i;
    char* w = names + names_len;  // a label's name stays there, ended by a NUL, when its colon comes
    j = name_run(s, i, s == crlf_line ? s : e, w, LINE_LIMIT + 1);
    word_len = j - i;
    uint8_t t = kind[s[j]];
    if (t == BLANK) {
      // Only raw blanks are looked past here: a tab after them is no blank yet.
      size_t b = j + 1;
      while (s[b] == ' ') ++b;
      if (kind[s[b]] != COLON && kind[s[b]] != EQUAL) {
        rest = true;
        from = b;
        break;
      }
      j = b;
      t = kind[s[j]];
    }
    if (t == EQUAL) {
      size_t b = j + 1;
      while (s[b] == ' ') ++b;
      assign = '=';
      if (s[b] == '=') {
        ++b;
        assign = ':';
      }
      rest = true;
      from = b;
      break;
    }
    if (word_ends(j)) break;
    if (t != COLON) return false;
    size_t b = j + 1;
    while (s[b] == ' ') ++b;
    bool global = false;
    if (s[b] == ':') {
      ++b;
      global = true;
    }
    meta[3 * label_count] = static_cast<uint8_t>(names_len);
    meta[3 * label_count + 1] = static_cast<uint8_t>(i + 1);
    meta[3 * label_count + 2] = global;
    ++label_count;
    names_len += static_cast<int>(word_len);
    names[names_len++] = 0;
    i = b;
  }

  // The operands, as read_operand takes them one after the other: blanks
  // kept as one where a non-blank follows, none at either end.
  names[names_len + static_cast<int>(word_len)] = 0;
  char* const text = names + names_len + word_len + 1;
  uint8_t* const op_meta = meta + 3 * label_count;
  int count = 0;
  int out = 0;
  if (rest) {
    const bool* plain = char_classes.operand;
    const bool* bracketed = char_classes.bracketed;
    size_t q = skip_blanks(s, from, length);
    const bool at_once = kBlocks && s != crlf_line && operand_run(s, q, length, e, text, op_meta, &count, &out);
    for (bool more = !at_once; more;) {
      q = skip_blanks(s, q, length);
      const int begin = out;
      bool compact = false;
      for (;;) {
        unsigned char c;
        while (plain[c = s[q]]) {
          text[out++] = folded[c];
          ++q;
        }
        uint8_t k = kind[c];
        if (k == BLANK) {
          q = skip_blanks(s, q + 1, length);
          k = kind[s[q]];
          if (k == LF || k == SEMI || k == COMMA) break;  // blanks at the end are left out
          text[out++] = ' ';
          compact = true;
          continue;
        }
        if (k == LF || k == SEMI || k == COMMA) break;
        if (c == '\'' || c == '"') {
          // A quote outside brackets: its characters as they stand, a tab
          // as a blank and every blank kept, up to the same quote again.
          text[out++] = static_cast<char>(c);
          for (unsigned char in; (in = s[++q]) != c;) {
            if (in == '\n' || in == 0) return false;  // open at the line end, or a NUL
            text[out++] = static_cast<char>(in == '\t' ? ' ' : in);
          }
          text[out++] = static_cast<char>(c);
          ++q;
          compact = true;  // compact_blanks follows the quote
          continue;
        }
        if (k != OPEN) return false;  // a NUL (a CR has sent the line the other way already)
        // Inside brackets a comma and a semicolon are characters like any.
        text[out++] = '(';
        ++q;
        for (;;) {
          while (bracketed[c = s[q]]) {
            text[out++] = folded[c];
            ++q;
          }
          k = kind[c];
          if (k == CLOSE) break;
          if (k != BLANK) return false;  // open at the line end, or a quote, a CR or a NUL
          q = skip_blanks(s, q, length);
          text[out++] = ' ';
          compact = true;
        }
        text[out++] = ')';
        ++q;
      }
      op_meta[3 * count] = static_cast<uint8_t>(begin);
      op_meta[3 * count + 1] = static_cast<uint8_t>(out - begin);
      op_meta[3 * count + 2] = compact;
      text[out++] = 0;  // each text reads as a C string where it stands
      ++count;
      more = kind[s[q]] == COMMA;
      ++q;
    }
  }

  auto* head = reinterpret_cast<RecordHead*>(rec);
  head->set(lf + 1 - length, line_in_run_, 0);
  head->length = static_cast<uint8_t>(length);
  head->outcome = 0;
  head->assign = static_cast<uint8_t>(assign);
  head->column = static_cast<uint8_t>(word_len ? i + 1 : 0);
  head->layout = static_cast<uint8_t>((end.tab ? kTabInLine : 0) | (end.crlf ? kCrLfLine : 0));
  head->labels = static_cast<uint8_t>(label_count);
  head->names = static_cast<uint8_t>(names_len);
  head->word = static_cast<uint8_t>(word_len);
  head->operands = static_cast<uint8_t>(count);
  head->text = static_cast<uint8_t>(out);
  copy_blocks(text + out, meta, 3 * static_cast<size_t>(label_count) + 3 * static_cast<size_t>(count));
  take_whole(rec, s, end.tab, record);
  return true;
}

// The line is taken: from here on everything happens as it would one
// character at a time, only at once. `line` is the line as scanned (a CR
// LF line's copy), `rec` its record.
void Reader::take_whole(unsigned char* rec, const unsigned char* line, bool tab, bool record) {
  const RecordHead& head = *reinterpret_cast<const RecordHead*>(rec);
  const size_t length = head.length;
  if (capture_) {
    own_capture();
    char* captured = captured_line_ + captured_length_;
    std::memcpy(captured, line, length);
    if (tab) {
      char* const stop = captured + length;
      for (char* t = captured; (t = static_cast<char*>(std::memchr(t, '\t', static_cast<size_t>(stop - t))));)
        *t++ = ' ';
    }
    captured_length_ += static_cast<int>(length);
  }
  source_->skip_to(statement_start_ + length);
  lookahead_ = source_->get();
  current_char_ = '\n';  // the line is read: the reader delivers only its end now
  scan_.point_at(rec);
  scan_.active = true;
  if (record) {
    records_.add(record_size(head));
    line_recorded_ = true;
    // The statement takes its operands apart in a copy.
    copy_blocks(scan_room_, scan_.texts, head.text);
    scan_.texts = reinterpret_cast<char*>(scan_room_);
  }
}

// The line at s from its record, as scan_line would take it again: the
// same text gives the same labels, word and operands. A line that was not
// taken whole in the first pass, or no longer fits behind what is captured
// already, is scanned.
bool Reader::replay_line(const unsigned char* s) {
  RecordHead* head = records_.take(s, line_in_run_);
  if (!head) return false;
  const int length = head->length;
  if (length > LINE_LIMIT - captured_length_) {
    scan_.active = false;
    return false;
  }
  line_recorded_ = true;
  if (capture_ && captured_length_ == 0 && head->layout == kPlainLine) {
    // The line as it stands in the source is the line captured.
    captured_at_ = reinterpret_cast<const char*>(s);
    captured_length_ = length;
  } else if (capture_) {
    own_capture();
    char* captured = captured_line_ + captured_length_;
    std::memcpy(captured, s, static_cast<size_t>(length));
    if (head->layout & kCrLfLine) captured[length - 2] = ' ';
    if (head->layout & kTabInLine)
      for (int i = 0; i < length; ++i)
        if (captured[i] == '\t') captured[i] = ' ';
    captured_length_ += length;
  }
  source_->skip_to(s + length);
  lookahead_ = source_->get();
  current_char_ = '\n';
  scan_.point_at(reinterpret_cast<unsigned char*>(head));
  scan_.active = true;
  return true;
}

void Reader::take_operand(std::string& text) {
  ScannedLine& sc = scan_;
  if (sc.next >= sc.count) {
    ++operands_begun_;
    text.clear();
    return;
  }
  const int n = sc.next++;
  text.assign(sc.texts + sc.begin_of(n), static_cast<size_t>(sc.length_of(n)));
  if (sc.compact(n)) compact_blanks(text);
}

OperandText Reader::operand_text() {
  ScannedLine& sc = scan_;
  if (sc.active && sc.next < sc.count && !sc.compact(sc.next)) {
    const int n = sc.next++;
    return OperandText(sc.texts + sc.begin_of(n), static_cast<size_t>(sc.length_of(n)));
  }
  read_operand(operand_buffer_);
  return OperandText(operand_buffer_.data(), operand_buffer_.size());
}

void Reader::end_scanned_line() {
  ScannedLine& sc = scan_;
  sc.active = false;
  // What is left must be blanks up to the line end or a comment: nothing of
  // an operand not taken, and no comma.
  const int left = sc.count - sc.next;
  if (left > 1 || (left == 1 && sc.length_of(sc.next) != 0)) {
    operands_begun_ = sc.next;  // for the report: the line is no longer taken whole
    operands_placed_ = 0;                // its operands are found again from the line
    stop(Site::TooManyOperands);
  }
}

}  // namespace vornu
