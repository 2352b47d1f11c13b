// A fresh working directory for tests of the work areas, which are process-wide: every area
// is closed again afterwards, whatever the test left open.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/error_report.h"
#include "platform/runtime.h"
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

// Runs `operation`, which must end the run through the error report, and returns the report.
template <class Operation>
std::string aborting_report(Operation operation) {
  testing::internal::CaptureStderr();
  bool aborted = false;
  try {
    operation();
  } catch (const platform::RunAborted&) {
    aborted = true;
  }
  std::string report = testing::internal::GetCapturedStderr();
  EXPECT_TRUE(aborted) << "the run went on; report: " << report;
  return report;
}

// Runs `operation`, whose error the report must let pass, and returns the report.
template <class Operation>
std::string passing_report(Operation operation) {
  platform::reset_errors_let_pass();
  testing::internal::CaptureStderr();
  try {
    operation();
  } catch (const platform::RunAborted&) {
    ADD_FAILURE() << "the run was aborted";
  }
  std::string report = testing::internal::GetCapturedStderr();
  EXPECT_TRUE(platform::errors_let_pass()) << "no error was reported";
  return report;
}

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
