/*
 * Checks that error_report prints a complete report to stderr and then settles the error without a
 * keypress, because stdin comes from /dev/null. An ignorable error is let pass and sets
 * errors_let_pass. An error that cannot be ignored throws RunAborted carrying its number. The
 * let-pass flag outlives a call, so each test resets it first.
 */
#include "platform/error_report.h"

#include <gtest/gtest.h>

#include <source_location>
#include <string>

#include "platform/run_end.h"
#include "stdin_redirect.h"

namespace {

// can_ignore decides whether Ignore is among the offered choices, and so whether an unattended run
// lets the error pass or aborts.
platform::ErrorInfo field_overflow(bool can_ignore) {
  platform::ErrorInfo info;
  info.number = platform::kIllegalFieldValue;
  info.operation = "fieldput";
  info.file = "words.dbf";
  info.description = "the value does not fit the field";
  info.can_ignore = can_ignore;
  return info;
}

TEST(ErrorReportUnattended, ShowsEverythingAndLetsPassWhereAllowed) {
  StdinFromDevNull no_keys;
  platform::reset_errors_let_pass();
  // The location is taken once and passed in, so the expected function name and line match what
  // the report prints.
  const std::source_location here = std::source_location::current();
  testing::internal::CaptureStderr();
  platform::error_report(field_overflow(true), here);
  std::string report = testing::internal::GetCapturedStderr();

  for (const std::string& part :
       {std::string("Error 205: illegal field value"), std::string(here.function_name()),
        "line " + std::to_string(here.line()), std::string("fieldput"), std::string("words.dbf"),
        std::string("the value does not fit the field"), std::string("Ignore, Abort, Callstack")}) {
    EXPECT_NE(report.find(part), std::string::npos) << part << " missing in:\n" << report;
  }
  EXPECT_TRUE(platform::errors_let_pass());
  // Cleared again so later tests do not start with the flag set.
  platform::reset_errors_let_pass();
}

TEST(ErrorReportUnattended, AbortsWhereIgnoreIsNotOffered) {
  StdinFromDevNull no_keys;
  platform::reset_errors_let_pass();
  testing::internal::CaptureStderr();
  try {
    platform::error_report(field_overflow(false), std::source_location::current());
    // Reached only when error_report returns instead of throwing.
    ADD_FAILURE() << "the report returned";
  } catch (const platform::RunAborted& aborted) {
    EXPECT_EQ(aborted.number, platform::kIllegalFieldValue);
  }
  std::string report = testing::internal::GetCapturedStderr();
  EXPECT_NE(report.find("Choices: Abort, Callstack\n"), std::string::npos) << report;
  EXPECT_NE(report.find("No key can be read: Abort"), std::string::npos) << report;
  EXPECT_FALSE(platform::errors_let_pass());
}

}  // namespace
