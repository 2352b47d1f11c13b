// A fresh working directory for tests of the work areas, which are process-wide: every area
// is closed again afterwards, whatever the test left open.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/error_report.h"
#include "platform/runtime.h"
#include "support/reports.h"
#include "support/workdir.h"
#include "stdin_redirect.h"

class WorkAreaTest : public ::testing::Test {
 protected:
  WorkAreaTest() : in_dir_(dir_.path()) { platform::reset_errors_let_pass(); }
  ~WorkAreaTest() override {
    try {
      platform::dbcloseall();
    } catch (...) {
      ADD_FAILURE() << "closing the work areas failed";
    }
    platform::set_unique(false);
    platform::DbSelectArea(1);
    platform::reset_errors_let_pass();
  }

  testing_support::WorkDir dir_;
  testing_support::InDirectory in_dir_;
  StdinFromDevNull no_terminal_;  // error reports must not wait for a key
};

using testing_support::aborting_report;
using testing_support::passing_report;

struct NewField {
  std::string name;
  std::string type;  // "c" or "n", as the program writes them
  int width;
  int decimals;
};

// Creates "<name>.dbf" the program's way: a structure table filled, then the table from it.
// The new table is left open in the current area.
inline void create_table(const std::string& name, const std::vector<NewField>& fields) {
  platform::dbcreate("struct");
  const platform::Field field_name("field_name"), field_type("field_type"),
      field_len("field_len"), field_dec("field_dec");
  for (const NewField& f : fields) {
    platform::dbappend();
    field_name.put(f.name);
    field_type.put(f.type);
    field_len.put(f.width);
    if (f.decimals != 0) field_dec.put(f.decimals);
  }
  platform::dbcreate(name, "struct");
}
