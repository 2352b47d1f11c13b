// Two runs in one working directory: the first holds the directory for its whole length, and a
// second one started meanwhile says so and ends without touching anything.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "e2e/hardening_support.h"
#include "support/workdir.h"

namespace {

namespace fs = std::filesystem;
using hardening::Child;
using testing_support::RunResult;
using testing_support::WorkDir;

class TwoRuns : public hardening::GeneratedInputs<50> {
 protected:
  // The refusal names the directory and the reason, and nothing else reaches the console.
  static void expect_refused(const RunResult& second, const fs::path& dir) {
    EXPECT_EQ(second.exit_status, 1);
    EXPECT_EQ(second.out, "");
    EXPECT_NE(second.err.find("another run is working in " + fs::canonical(dir).string()),
              std::string::npos)
        << second.err;
  }
};

// The directory's lock, taken the way the program takes it.
class DirectoryLock {
 public:
  explicit DirectoryLock(const fs::path& dir)
      : fd_(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {}
  ~DirectoryLock() {
    if (fd_ >= 0) ::close(fd_);
  }
  DirectoryLock(const DirectoryLock&) = delete;
  DirectoryLock& operator=(const DirectoryLock&) = delete;
  bool try_lock() const { return fd_ >= 0 && ::flock(fd_, LOCK_EX | LOCK_NB) == 0; }

 private:
  int fd_;
};

TEST_F(TwoRuns, SecondRunIsRefusedAndTouchesNothing) {
  WorkDir dir;
  hardening::copy_inputs(inputs(), dir.path(), true);
  // The results of an earlier run are there too: every file the program would write.
  ASSERT_EQ(testing_support::run_program(dir.path()).exit_status, 0);

  DirectoryLock held(dir.path());
  ASSERT_TRUE(held.try_lock());
  const auto before = hardening::listing(dir.path());
  expect_refused(testing_support::run_program(dir.path(), "x"), dir.path());
  EXPECT_EQ(hardening::listing(dir.path()), before);
}

TEST_F(TwoRuns, RunHoldsItsDirectoryUntilItEnds) {
  WorkDir root;
  const fs::path dir = root / "work";
  hardening::copy_inputs(inputs(), dir, false);
  const std::string applyear = hardening::make_applyear_a_pipe(dir);

  // The first run waits in the middle of its first step for the extract to arrive.
  Child first({dir, root / "first", {}});
  const int writer = hardening::writer_of(dir / "applyear.csv");
  ASSERT_GE(writer, 0) << "the program never opened the pipe";
  // Its copy is created next; then it reads the pipe, and waits.
  ASSERT_TRUE(hardening::appears(dir / "applyear.txt"));

  EXPECT_FALSE(DirectoryLock(dir).try_lock());
  const auto before = hardening::listing(dir);
  // A run that is not refused would wait on the pipe as well; it is not left to do so long.
  expect_refused(testing_support::run_command({testing_support::program_path()}, dir, "", 30), dir);
  EXPECT_EQ(hardening::listing(dir), before);

  EXPECT_EQ(::write(writer, applyear.data(), applyear.size()), static_cast<ssize_t>(applyear.size()));
  ::close(writer);
  first.wait();
  EXPECT_EQ(first.exit_status(), 0) << first.err();
  EXPECT_EQ(hardening::read_file(dir / "applyear.txt"), applyear);  // CR LF lines stay as they are

  // Released with the process: the next run works there.
  EXPECT_TRUE(DirectoryLock(dir).try_lock());
  fs::remove(dir / "applyear.csv");
  hardening::write_file(dir / "applyear.csv", applyear);
  EXPECT_EQ(testing_support::run_program(dir).exit_status, 0);
}

// Whether `user` may run the program: every directory above it must let that user through.
bool user_can_run_program(int user) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    const auto id = static_cast<uid_t>(user);
    const bool can = ::setgroups(0, nullptr) == 0 && ::setgid(id) == 0 && ::setuid(id) == 0 &&
                     ::access(testing_support::program_path().c_str(), X_OK) == 0;
    ::_exit(can ? 0 : 1);
  }
  int status = 0;
  return pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) &&
         WEXITSTATUS(status) == 0;
}

// A directory that may be written and searched but not listed cannot be opened for its lock; it
// is held all the same. Root reads any directory, so as root the runs are made as nobody.
TEST_F(TwoRuns, DirectoryThatCannotBeListedIsHeldToo) {
  constexpr int kNobody = 65534;
  const bool as_root = ::geteuid() == 0;
  const int user = as_root ? kNobody : -1;
  if (as_root && !user_can_run_program(kNobody))
    GTEST_SKIP() << "the user nobody cannot reach " << testing_support::program_path();

  WorkDir root;
  const fs::path dir = root / "work";
  hardening::copy_inputs(inputs(), dir, false);
  const std::string applyear = hardening::make_applyear_a_pipe(dir);
  if (as_root) {
    ASSERT_EQ(::chmod(root.path().c_str(), 0711), 0);
    for (const auto& entry : fs::directory_iterator(dir))
      ASSERT_EQ(::chown(entry.path().c_str(), kNobody, kNobody), 0);
    ASSERT_EQ(::chown(dir.c_str(), kNobody, kNobody), 0);
  }
  ASSERT_EQ(::chmod(dir.c_str(), 0300), 0);

  // The first run waits in its first step for the extract, with the directory held.
  Child first({.dir = dir, .output = root / "first", .user = user});
  const int writer = hardening::writer_of(dir / "applyear.csv");
  ASSERT_GE(writer, 0) << "the program never opened the pipe: " << first.err();
  ASSERT_TRUE(hardening::appears(dir / "applyear.txt"));

  // A second run as the same user, and one that can list the directory (root, where the test is
  // root), are refused alike.
  std::vector<int> second_users{user};
  if (as_root) second_users.push_back(-1);
  for (const int second_user : second_users) {
    const auto before = hardening::listing(dir);
    Child second({.dir = dir, .output = root / "second", .user = second_user});
    second.wait(30);  // a run that is not refused would wait on the pipe as well
    EXPECT_EQ(second.exit_status(), 1) << "user " << second_user;
    EXPECT_EQ(second.out(), "");
    EXPECT_NE(second.err().find("another run is working in " + fs::canonical(dir).string()),
              std::string::npos)
        << "user " << second_user << ": " << second.err();
    EXPECT_EQ(hardening::listing(dir), before);
  }

  EXPECT_EQ(::write(writer, applyear.data(), applyear.size()), static_cast<ssize_t>(applyear.size()));
  ::close(writer);
  first.wait();
  EXPECT_EQ(first.exit_status(), 0) << first.err();
  ::chmod(dir.c_str(), 0700);
}

}  // namespace
