#include "driver/driver.h"
#include "source/source.h"

namespace vornu {

void line_too_long() { stop(Site::LineTooLong); }

void skip_comment(Assembler& a) {
  deliver_run(a, run_classes.comment, [](const unsigned char*, size_t) {});
  while (get_char(a) != '\n') {
  }
}

void skip_statement(Assembler& a) {
  if (a.scan.active) a.scan.next = a.scan.count;  // the line was read whole: nothing of it is left
  while (a.current_char != '\n' && a.current_char != -1) read_char(a);
}

}  // namespace vornu
