/*
 * Turns a stop into an exception and then into text. ende throws the site and message number, and
 * print_diagnostic looks the number up in meld and writes the line through print_string and
 * print_dec. Both end in the same console buffer, which is echoed to a stream where one is set.
 */
#include "driver/driver.h"

namespace vornu {

// The position is the message number, so inserting or reordering entries changes what existing
// stops print; "-" holds the place of a number without a text.
const char* const meld[MESSAGES] = {
    "Normales Ende",
    "Unbekannter Opcode",
    "Ungerade Befehlsadresse",
    "-",
    "Byte-Wert zu gross",
    "Word-Wert zu gross",
    "Zu grosser Sprungoffset",
    "-",
    "-",
    "Ungueltige Adressierung od. Operand",
    "Label nicht gefunden",
    "Kein Wert",
    "Ungueltiges Zeichen",
    "-",
    "Ungueltiger Ausdruck",
    "-",
    "-",
    "Ungueltiges Leerzeichen",
    "Punkt im Label",
    "Label doppelt definiert",
    "Zu viele Operanden",
    "Zu lange Eingabezeile",
    "Zu lange ASCII-Konstante",
    "Labelpuffer voll",
    "Pointer-Array fuer Label voll",
    "Ungueltige ASCII-Konstante",
    "Zu viele Klammern",
    "Felendes ENDIF",
    "Zu viele IF's",
    "Zu viele ELSE's",
    "Zu viele ENDIF's",
    "Quelltextdatei konnte nicht geoeffnet werden",
    "Listdatei konnte nicht geoeffnet werden",
    "COM-Datei konnte nicht geoeffnet werden",
    "Listdatei konnte nicht geschrieben werden",
    "COM-Datei konnte nicht geschrieben werden",
    "HEX-Datei konnte nicht geschrieben werden",
    "Quelltextdatei konnte nicht gelesen werden",
    "Quelltextdatei waehrend der Assemblierung geaendert",
    "Quelltextdatei zu gross",
    "COM-Datei zu gross",
};

// Relies on the FileStop values running in the same order as the texts from entry 34 on:
// LISTING_NOT_WRITTEN gives 34, the next site 35.
int message_of(FileStop site) { return 34 + (site - LISTING_NOT_WRITTEN); }

bool stops_for_the_files(int site) {
  return site == 1 || site == 2 || site == 3 || site == 4 || (site >= LISTING_NOT_WRITTEN && site <= SOURCE_TOO_LARGE);
}

// Every stop, the normal end included, unwinds to the top level, which prints
// the diagnostic and closes the files (finish_run). Nothing in between has to
// expect a stop back.
void ende(Assembler&, int site, int msg) { throw Diagnostic{site, msg}; }

void print_string(Assembler& a, const char* s) {
  size_t start = a.console.size();
  a.console += s;
  if (a.console_fp) {
    // Only the part just appended goes out, since the buffer keeps everything printed before.
    std::fwrite(a.console.data() + start, 1, a.console.size() - start, a.console_fp);
    std::fflush(a.console_fp);
  }
}

void print_dec(Assembler& a, int32_t n) {
  // Digits of the magnitude from the highest power of ten down; the magnitude
  // of -2147483648 only fits unsigned.
  char buf[16];
  int k = 0;
  uint32_t m = static_cast<uint32_t>(n);
  if (n < 0) {
    buf[k++] = '-';
    // Unsigned negation wraps, so -2147483648 becomes 2147483648 without signed overflow.
    m = 0u - m;
  }
  // For 305, p climbs to 100 and the digits come out as 3, 0, 5; for 0 it stays 1 and one "0" is
  // printed.
  uint32_t p = 1;
  while (m / p >= 10) p *= 10;
  for (; p > 0; p /= 10) buf[k++] = static_cast<char>('0' + (m / p) % 10);
  buf[k] = 0;
  print_string(a, buf);
}

void print_diagnostic(Assembler& a, const Diagnostic& d) {
  print_string(a, "\n\n");
  print_dec(a, d.site);
  print_string(a, " : ");
  // A number outside the table prints "-" instead of reading past its end.
  print_string(a, (d.msg >= 0 && d.msg < MESSAGES) ? meld[d.msg] : "-");
  print_string(a, " in Zeile ");
  print_dec(a, a.line_nr);
  print_string(a, "\n");
}

void close_after_stop(Assembler& a) {
  a.mac.close();
  a.lst.abandon();
  a.com.abandon();
  a.hex.abandon();
}

}  // namespace vornu
