#include "pipeline/run.h"

#include <climits>

#include "diversity/ipc_rao.h"
#include "pipeline/address_cleaning.h"
#include "pipeline/city_counts.h"
#include "pipeline/city_lists.h"
#include "pipeline/class_files.h"
#include "pipeline/class_weights.h"
#include "pipeline/text_copy.h"
#include "pipeline/working_tables.h"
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
  make_ti();                                               // step 3
  extract_conversion("address.csv", "address.txt");        // step 4
  make_inv();                                              // step 5
  extract_conversion("applnipc.csv", "applnipc.txt");      // step 6
  make_intclass();                                         // step 7
  make_words();                                            // step 8, with its close-databases step

  platform::DbSelectArea(1);                               // step 9
  platform::DbUseArea("intclass");
  platform::DbSelectArea(2);
  if (!platform::file("ipc.dbf")) {
    report_missing_ipc_dbf();
    clear_all();
    return RunEnd::ipc_dbf_missing;
  }

  make_vos();                                              // step 10
  weigh_level(IpcLevel::three);
  write_class_files(IpcLevel::three);                      // step 11
  weigh_level(IpcLevel::four);                             // step 12
  write_class_files(IpcLevel::four);                       // step 13

  clear_all();                                             // step 14
  if (platform::file("cos_ipc3.dbf") && platform::file("cos_ipc4.dbf")) diversity::ipc_rao();
  clear_all();

  make_temp2();                                            // step 15
  write_city_lists();                                      // step 16
  count_addresses();                                       // step 17, after its close-all step
  count_applications();                                    // step 18, after its close-all step

  clear_all();                                             // step 19
  return RunEnd::complete;
}

}  // namespace pipeline
