// Whole runs under an address-space limit, from one too small to start with to one the run fits
// in: memory that runs out ends the run with a message naming the step, status 1, and every table
// written so far whole.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e/hardening_support.h"
#include "support/workdir.h"

namespace {

namespace fs = std::filesystem;
using hardening::Child;
using testing_support::WorkDir;

// The program without the sanitizers: the address sanitizer alone reserves more address space
// than any of these limits.
TEST(OutOfMemory, RunEndsWithMessageAndWholeTablesAtAnyLimit) {
  WorkDir root;
  const fs::path inputs = root / "inputs";
  hardening::generate_inputs(inputs, 400);

  constexpr rlim_t kMiB = rlim_t{1} << 20;
  std::vector<fs::path> dirs;
  int ran_out_in_a_step = 0, completed = 0;
  for (rlim_t limit = 6 * kMiB; limit <= 40 * kMiB; limit += kMiB) {
    const fs::path dir = root / ("limit-" + std::to_string(limit / kMiB));
    hardening::copy_inputs(inputs, dir, true);
    Child run({.dir = dir,
               .output = root / ("run-" + std::to_string(limit / kMiB)),
               .address_space_limit = limit,
               .program = testing_support::plain_program_path()});
    run.wait();
    const std::string what = std::to_string(limit / kMiB) + " MiB: " + run.err();
    ASSERT_TRUE(run.exited()) << what << " (killed by signal " << run.killed_by() << ")";
    EXPECT_EQ(run.err().find("terminate called"), std::string::npos) << what;
    if (run.exit_status() == 0) {
      EXPECT_EQ(run.err(), "") << what;
      ++completed;
    } else if (run.err().starts_with("quorbin1: out of memory in step ")) {
      EXPECT_EQ(run.exit_status(), 1) << what;
      EXPECT_NE(run.err().find("try a smaller extract or a machine with more memory.\n"),
                std::string::npos)
          << what;
      ++ran_out_in_a_step;
    } else if (run.exit_status() == 1 && run.err().starts_with("quorbin1: not enough memory to start")) {
      EXPECT_EQ(hardening::listing(dir).size(), 6u) << what << ": a run that did not start touched files";
    } else if (run.exit_status() != 127) {  // 127: the loader itself found too little room
      ADD_FAILURE() << "exit status " << run.exit_status() << " at " << what;
    }
    for (const char* input : {"ipc.dbf", "cos_ipc3.dbf", "cos_ipc4.dbf"}) fs::remove(dir / input);
    dirs.push_back(dir);
  }
  EXPECT_GT(ran_out_in_a_step, 0) << "no limit made the run fail halfway";
  EXPECT_GT(completed, 0) << "no limit was large enough for the whole run";
  EXPECT_EQ(hardening::tables_that_do_not_open(dirs), "");
}

}  // namespace
