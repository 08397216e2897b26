// A stop of the run: where it was raised (the site) and which message it prints.
#pragma once

namespace vornu {

// Thrown by ende and by a file that cannot be written; the top level prints
// it, puts the files in order and exits.
struct Diagnostic {
  int site;
  int msg;
};

}  // namespace vornu
