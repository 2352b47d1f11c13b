// Whole runs stopped from outside at many moments of their length: by the break key (SIGINT),
// by break keys that keep coming while the run closes its tables, and by SIGTERM. Whatever the
// moment, every table left behind opens in another reader, and the exit status says what
// happened.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "e2e/hardening_support.h"
#include "support/workdir.h"

namespace {

namespace fs = std::filesystem;
using hardening::Child;
using testing_support::WorkDir;
using Clock = std::chrono::steady_clock;

class Interruption : public hardening::GeneratedInputs<400> {};

enum class Stop { break_key, break_keys_while_closing, terminate };

const char* name_of(Stop stop) {
  switch (stop) {
    case Stop::break_key: return "SIGINT";
    case Stop::break_keys_while_closing: return "SIGINT again and again";
    case Stop::terminate: return "SIGTERM";
  }
  return "";
}

TEST_F(Interruption, StoppedAtManyMomentsEveryTableStaysWhole) {
  WorkDir root;
  // The moments are shares of the processor time a whole run uses: a busy machine draws a run
  // out on the clock, not in the work it does before each moment. The first run of a test reads
  // through cold caches, so the shorter of two counts.
  hardening::copy_inputs(inputs(), root / "whole", true);
  auto whole_run = std::chrono::nanoseconds::max();
  for (int i = 0; i < 2; ++i) {
    Child whole({root / "whole", root / "whole", {}});
    whole.wait();
    ASSERT_EQ(whole.exit_status(), 0) << whole.err();
    whole_run = std::min(whole_run, whole.processor_time());
  }
  for (const char* input : {"ipc.dbf", "cos_ipc3.dbf", "cos_ipc4.dbf"}) fs::remove(root / "whole" / input);
  const size_t inputs_count = 6;

  constexpr int kRuns = 24;
  // A run can do its work in less time than the whole runs took and end before its moment; it
  // is made again, with the moments taken from the shortest run so far.
  constexpr int kTries = 4;
  std::vector<fs::path> dirs{root / "whole"};
  int interrupted = 0;
  std::string summary;
  for (int i = 0; i < kRuns; ++i) {
    const Stop stop = static_cast<Stop>(i % 3);
    const int signal_number = stop == Stop::terminate ? SIGTERM : SIGINT;
    for (int attempt = 0; attempt < kTries; ++attempt) {
      const auto moment =
          std::chrono::duration_cast<std::chrono::microseconds>(whole_run * i / kRuns);
      const std::string name = "run-" + std::to_string(i) + "-" + std::to_string(attempt);
      const fs::path dir = root / name;
      hardening::copy_inputs(inputs(), dir, true);
      const std::string what = std::string(name_of(stop)) + " after " +
                               std::to_string(moment.count()) + " us of processor time, in " +
                               dir.string();

      Child run({dir, root / name, {}});
      if (run.wait_for_processor_time(moment)) {
        run.signal(signal_number);
        if (stop == Stop::break_keys_while_closing) {
          while (!run.ended()) {
            std::this_thread::sleep_for(std::chrono::microseconds(100));
            run.signal(SIGINT);
          }
        }
      }
      run.wait();
      summary += std::to_string(moment.count()) + "us:" +
                 (run.killed_by() ? "k" + std::to_string(run.killed_by())
                                  : std::to_string(run.exit_status())) +
                 " ";

      if (run.killed_by() == signal_number) {
        // Before the program could take the signal itself: it touched nothing yet.
        EXPECT_EQ(hardening::listing(dir).size(), inputs_count) << what;
      } else {
        ASSERT_TRUE(run.exited()) << what << ": killed by signal " << run.killed_by();
        const int stopped = 128 + signal_number;
        EXPECT_TRUE(run.exit_status() == stopped || run.exit_status() == 0)
            << what << ": exit status " << run.exit_status();
        if (run.exit_status() == stopped) ++interrupted;
        EXPECT_EQ(run.err(), "") << what;
      }
      // The program never writes its input tables; the check is for the tables it wrote.
      for (const char* input : {"ipc.dbf", "cos_ipc3.dbf", "cos_ipc4.dbf"}) fs::remove(dir / input);
      dirs.push_back(dir);
      if (run.exit_status() != 0) break;
      whole_run = std::min(whole_run, run.processor_time());
    }
  }
  // Only the first moments come before the program takes the signal, and only the last after its
  // work is done.
  EXPECT_GE(interrupted, kRuns / 2) << "too few runs were stopped before their end: " << summary;
  EXPECT_EQ(hardening::tables_that_do_not_open(dirs), "");
}

TEST_F(Interruption, RunWaitingOnAnExtractThatIsAPipeEndsOnTheBreakKey) {
  WorkDir root;
  const fs::path dir = root / "work";
  hardening::copy_inputs(inputs(), dir, false);
  hardening::make_applyear_a_pipe(dir);

  // Blocked first in opening the pipe, then in reading it: nothing comes.
  Child run({dir, root / "run", {}});
  const int writer = hardening::writer_of(dir / "applyear.csv");
  ASSERT_GE(writer, 0) << "the program never opened the pipe";
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(run.ended());
  run.signal(SIGINT);
  run.wait();
  ::close(writer);
  EXPECT_EQ(run.exit_status(), 130) << run.err();
  EXPECT_EQ(hardening::tables_that_do_not_open({dir}), "");
}

TEST_F(Interruption, StopIsHeardWhileTheConsoleIsAPipeNobodyReads) {
  WorkDir root;
  const fs::path dir = root / "work";
  // Enough applications that the city lists fill the console's buffer, and so the pipe, while
  // the run still has tables open.
  hardening::generate_inputs(dir, 2000);
  int console[2];
  ASSERT_EQ(::pipe2(console, O_CLOEXEC), 0);
  ::fcntl(console[1], F_SETPIPE_SZ, 4096);  // the smallest pipe: it is full sooner

  Child run({.dir = dir, .output = root / "run", .stdout_fd = console[1]});
  ::close(console[1]);
  // It cannot end while nobody reads: it waits on its console once the pipe is full.
  const auto deadline = Clock::now() + std::chrono::seconds(60);
  while (!run.ended() && Clock::now() < deadline && !run.blocked_over(std::chrono::milliseconds(300))) {
  }
  ASSERT_FALSE(run.ended()) << "the run ended while nobody read its console: " << run.err();
  ASSERT_LT(Clock::now(), deadline) << "the run never waited on its console";

  run.signal(SIGTERM);
  run.wait();
  ::close(console[0]);
  EXPECT_EQ(run.exit_status(), 128 + SIGTERM) << run.err();
  EXPECT_EQ(run.err(), "");
  for (const char* input : {"ipc.dbf", "cos_ipc3.dbf", "cos_ipc4.dbf"}) fs::remove(dir / input);
  EXPECT_GT(hardening::count_tables(dir), 0u);
  EXPECT_EQ(hardening::tables_that_do_not_open({dir}), "");
}

}  // namespace
