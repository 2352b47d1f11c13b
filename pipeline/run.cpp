#include "pipeline/run.h"

#include <climits>

#include "pipeline/text_copy.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/runtime.h"

namespace pipeline {

namespace {

constexpr int kRightEdge = INT_MAX;  // a scroll this wide reaches the screen's right edge

void clear_screen() {
  platform::scroll();
  platform::setpos(0, 0);
}

void start_screen() {
  clear_screen();
  platform::textsave();
  platform::qqout();
  platform::qout("");
  platform::qout(" The program assumes three files as input:");
  platform::qout(" * 1: applyear.csv;");
  platform::qout(" * 2: address.csv;");
  platform::qout(" * 3: applnipc.csv.");
  platform::qout(" ");
  platform::qout(" These file names should be precise.");
  platform::qout(" ");
  platform::textrest();
  platform::wait();

  clear_screen();
  platform::devpos(13, 1);
  platform::devout("Processing >> ");
  platform::devpos(14, 1);
  platform::devout("(One can interrupt with Ctrl-Break.) ");
}

void report_missing_ipc_dbf() {
  clear_screen();
  platform::devpos(12, 3);
  platform::devout("The file ipc.dbf is missing.");
  platform::scroll(22, 3, 22, kRightEdge);
  platform::setpos(22, 3);
  platform::wait();
}

}  // namespace

void close_databases() { platform::dbcloseall(); }

void close_all() {
  platform::dbcloseall();
  platform::DbSelectArea(1);
}

void clear_all() {
  platform::dbcloseall();
  platform::set_alternate(false);
  platform::set_alternate_file("");
}

RunEnd main() {
  start_screen();                                          // step 1

  extract_conversion("applyear.csv", "applyear.txt");      // step 2
  // step 3: table ti from "applyear.txt" (make_ti)
  extract_conversion("address.csv", "address.txt");        // step 4
  // step 5: table inv from "address.txt" (make_inv)
  extract_conversion("applnipc.csv", "applnipc.txt");      // step 6
  // step 7: table intclass from "applnipc.txt" (make_intclass)
  // step 8: the empty table words (make_words), then:
  close_databases();

  // step 9: intclass opened in work area 1, then the check in work area 2
  platform::DbSelectArea(1);
  platform::DbSelectArea(2);
  if (!platform::file("ipc.dbf")) {
    report_missing_ipc_dbf();
    clear_all();
    return RunEnd::ipc_dbf_missing;
  }

  // steps 10 to 13: make_vos, weigh_level(3), write_class_files(3), weigh_level(4),
  // write_class_files(4)

  clear_all();                                             // step 14
  // ipc_rao, when file() finds "cos_ipc3.dbf" and then "cos_ipc4.dbf"
  clear_all();

  // step 15: the cleaned address table temp2 (make_temp2)
  // step 16: the city lists (write_city_lists)
  // step 17: the address count pass, which opens with the close-all step (count_addresses)
  // step 18: the application count pass and the state blanking (count_applications)

  clear_all();                                             // step 19
  return RunEnd::complete;
}

}  // namespace pipeline
