/*
 * Drives the whole run as nineteen steps in a fixed order, and names each step with set_step
 * before it starts so that an out-of-memory message can say which step failed. The three CSV
 * extracts are normalised and loaded into work tables. Then intclass is opened in area 1, and vos
 * is built in area 2, weighed and written at the three- and four-character levels, each weighing
 * before its files. The city steps follow, and clear_all closes everything at the end, or at the
 * early end when ipc.dbf is missing.
 */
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
#include "platform/activity.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/print.h"
#include "platform/runtime.h"

namespace pipeline {

namespace {

// On any terminal width this passes scroll's right >= columns - 1 test, so each row is erased to
// the line end.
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
  // Row 22 is blanked from column 3 to the edge, and the cursor is set there before the key
  // prompt.
  platform::scroll(22, 3, 22, kRightEdge);
  platform::setpos(22, 3);
  platform::wait();
}

}  // namespace

RunEnd main() {
  using platform::clear_all;
  using platform::set_step;
  set_step("step 1 of 19 (the start screen)");
  start_screen();
  set_step("step 2 of 19 (copying applyear.csv to applyear.txt)");
  extract_conversion("applyear.csv", "applyear.txt");
  set_step("step 3 of 19 (the table ti from applyear.txt)");
  make_ti();
  set_step("step 4 of 19 (copying address.csv to address.txt)");
  extract_conversion("address.csv", "address.txt");
  set_step("step 5 of 19 (the table inv from address.txt)");
  make_inv();
  set_step("step 6 of 19 (copying applnipc.csv to applnipc.txt)");
  extract_conversion("applnipc.csv", "applnipc.txt");
  set_step("step 7 of 19 (the table intclass from applnipc.txt)");
  make_intclass();
  set_step("step 8 of 19 (the table words)");
  make_words();                                            // with its close-databases step

  set_step("step 9 of 19 (opening intclass)");
  // add_run_shares reads intclass from area 1; selecting area 2 before the check makes make_vos
  // open vos there.
  platform::DbSelectArea(1);
  platform::DbUseArea("intclass");
  platform::DbSelectArea(2);
  if (!platform::file("ipc.dbf")) {
    report_missing_ipc_dbf();
    // Tables are cleared before the early return, as at the end of a full run.
    clear_all();
    return RunEnd::ipc_dbf_missing;
  }

  set_step("step 10 of 19 (the table vos and the weights of the 3-character classes)");
  make_vos();
  weigh_level(IpcLevel::three);
  set_step("step 11 of 19 (the files of the 3-character classes)");
  write_class_files(IpcLevel::three);
  set_step("step 12 of 19 (the weights of the 4-character classes)");
  weigh_level(IpcLevel::four);
  set_step("step 13 of 19 (the files of the 4-character classes)");
  write_class_files(IpcLevel::four);

  set_step("step 14 of 19 (the class diversity, ipc_rao.txt)");
  // The step begins and ends with a clear-all, whether or not the diversity is computed: the
  // steps after it start from nothing open and no alternate output.
  clear_all();
  // The diversity runs only when both cos_ipc3.dbf and cos_ipc4.dbf exist; otherwise the step does
  // nothing between its two clears.
  if (platform::file("cos_ipc3.dbf") && platform::file("cos_ipc4.dbf")) diversity::ipc_rao();
  clear_all();

  set_step("step 15 of 19 (the cleaned address table temp2)");
  make_temp2();
  set_step("step 16 of 19 (the city lists cit_inv.txt and cit_sci2.txt)");
  write_city_lists();
  set_step("step 17 of 19 (counting the addresses per city)");
  count_addresses();                                       // after its close-all step
  set_step("step 18 of 19 (counting the applications per city)");
  count_applications();                                    // after its close-all step

  set_step("step 19 of 19 (closing the tables)");
  clear_all();
  return RunEnd::complete;
}

}  // namespace pipeline
