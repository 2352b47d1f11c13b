// Running an operation that reports an error, and keeping what the report said.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "platform/error_report.h"
#include "platform/run_end.h"

namespace testing_support {

struct AbortedRun {
  int number = 0;      // the error that ended the run; 0 when it went on
  std::string report;  // what reached standard error
};

// Runs `operation`, which must end the run through the error report.
template <class Operation>
AbortedRun run_to_abort(Operation operation) {
  AbortedRun run;
  testing::internal::CaptureStderr();
  try {
    operation();
  } catch (const platform::RunAborted& aborted) {
    run.number = aborted.number;
  }
  run.report = testing::internal::GetCapturedStderr();
  EXPECT_NE(run.number, 0) << "the run went on; report: " << run.report;
  return run;
}

// The report of `operation`, which must end the run through the error report.
template <class Operation>
std::string aborting_report(Operation operation) {
  return run_to_abort(operation).report;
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

}  // namespace testing_support
