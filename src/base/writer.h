// The outputs' writes beside the assembly: a thread that takes the full
// chunks of the disk files and write()s them while the run fills the next.
//
// A chunk handed over is written in the order it was handed over, by one
// thread, at its place in its file (pwrite), so the files get the same bytes
// in the same order as when the run writes them itself. Memory stays bounded: a small pool of chunks,
// and a run that fills chunks faster than the disk takes them waits for one.
//
// A failed write is noticed by the run a little later, at the next chunk it
// hands over, at the file's end, or at a settle_writes(): before the run
// shows anything (a report, a console line), changes its frames of files, or
// ends on a stop of its own. The writes after a failed one are not made, and
// the run stops as if the failed write had been its own: the same
// diagnostic, the same files left. Only a run whose reports of a file's
// failure show no line (the command line without -v) writes this way.
//
// The thread takes none of the signals that end the program: those sent to
// the process go to the run's thread as before, and one raised at the thread
// itself (SIGXFSZ past a file size limit) is passed on to the run's thread,
// whose handler removes the temporary files.
#pragma once

#include <signal.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "base/diagnostic.h"

namespace vornu {

class DiskCalls;
class OutFile;

class Writer {
 public:
  // The size of a chunk, and how many may wait for the thread: 1 MiB, as
  // much as the run writes in a few milliseconds, so that a thread that the
  // system lets wait for a processor (a busy machine) seldom holds it up.
  static constexpr size_t kChunk = size_t{1} << 16;
  static constexpr int kQueued = 16;
  // Writes beside the run at all (off: every write is the run's own). The
  // thread starts only after the run has written kOwnChunks full chunks
  // itself: a small output, and a short run, never start it.
  // On a virtual machine a second thread that takes pages for the files
  // while the run takes pages for its own memory costs more than it saves
  // until the outputs are large (a 10 MB listing came out slower, an 88 MB
  // one faster): by default the thread starts past 16 MiB.
  static void allow(bool on, int own_chunks = kOwnChunks);
  static constexpr int kOwnChunks = 256;
  // The thread for the next full chunk, or null: the caller writes it.
  static Writer* for_chunk();
  // The thread if it has started, or null; active(): and writes beside the
  // run are allowed.
  static Writer* running();
  static Writer* active();
  // A chunk from the pool, and one given back.
  static char* take_chunk();
  static void give_chunk(char* chunk);

  // Hands over `n` bytes at `data` for `fd`, to be written whole, after
  // those handed over before; `chunk` (or null: the bytes are the caller's,
  // who waits for them) goes back to the pool once written. Notices an
  // earlier failure first (see settle). The number of the write, for wait().
  uint64_t hand_over(OutFile* owner, int fd, DiskCalls* calls, off_t offset, const char* data, size_t n,
                     char* chunk);
  // Until write `number` and all before it are done.
  void wait(uint64_t number);
  // Until everything handed over is done; then a failed write throws its
  // file's diagnostic (once).
  void settle();
  // Whether a write has failed and the run has not yet been told.
  bool failed() const;
  // Closes `fd` beside the run: the last close of a large file that is
  // gone from its name frees its pages, which takes a while.
  void close_later(int fd);
  // A file that goes: a failure of its own that the run has not been told
  // of yet is told without it.
  static void forget(const OutFile* file);
  // A file whose pages take long enough to free that handing its close to
  // the thread pays for the calls that it takes.
  static constexpr long long kLargeFile = 1 << 20;
  // Removes the file at `path` from its name at once, and frees its pages
  // beside the run: where the thread is there for this run and the file is
  // large. False where it did nothing (the caller removes the file itself).
  static bool remove_beside(const std::string& path);

 private:
  Writer() = default;
  static Writer* start();
  void run();
  [[noreturn]] void throw_failure();
};

// Before the run shows or does anything that a failed write beside it would
// have prevented (a report, a change of its frames of files, the end of the
// run on a stop of its own): every write handed over is made, and a failure
// throws its file's diagnostic.
void settle_writes();

// The signals that end a program by default and that it may hold back (see
// SignalsHeld).
sigset_t ending_signals();

}  // namespace vornu
