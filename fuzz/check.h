// One assembly run of an arbitrary source, held in memory, and the rules every
// run must keep whatever the source holds: it ends normally or with exactly
// one diagnostic of a known site and that site's message, the console shows
// that one diagnostic line, and the files left behind fit the way it ended.
#pragma once

#include <string>

namespace vornu::fuzz {

// The message each site stops with; -1 for a number that is no site.
int message_of_site(int site);

// Assembles `source` as fuzz.mac (both passes, symbol list, HEX file) and
// returns what is wrong with the run, or the empty text when nothing is.
std::string check_source(const std::string& source);

}  // namespace vornu::fuzz
