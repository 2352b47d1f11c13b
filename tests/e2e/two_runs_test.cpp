// Two runs in one working directory: the first holds the directory for its whole length, and a
// second one started meanwhile says so and ends without touching anything.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <grp.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "e2e/hardening_support.h"
#include "support/workdir.h"

namespace {

namespace fs = std::filesystem;
using hardening::Child;
using testing_support::RunResult;
using testing_support::WorkDir;

constexpr int kNobody = 65534;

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

// The directory's name in the abstract socket namespace, made the way the program makes it.
sockaddr_un directory_name(const fs::path& dir, socklen_t& size) {
  struct stat directory {};
  if (::stat(dir.c_str(), &directory) != 0) ADD_FAILURE() << dir << ": " << std::strerror(errno);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const int length = std::snprintf(address.sun_path + 1, sizeof address.sun_path - 1,
                                   "quorbin1 working directory %llx:%llx",
                                   static_cast<unsigned long long>(directory.st_dev),
                                   static_cast<unsigned long long>(directory.st_ino));
  size = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + static_cast<size_t>(length));
  return address;
}

struct ImpostorKind {
  const char* what;
  int socket_type;
  bool listens;
};

// Each socket type has names of its own. The program's name is a stream socket's, and a holder
// that listens there is asked whose it is; the name of a datagram socket is one it does not take.
constexpr ImpostorKind kImpostorKinds[] = {
    {"a stream socket that listens", SOCK_STREAM, true},
    {"a stream socket that only binds", SOCK_STREAM, false},
    {"a datagram socket", SOCK_DGRAM, false},
};

// A process of another user that takes the name of a directory, as anyone may, and keeps it
// until the object goes.
class Impostor {
 public:
  Impostor(const fs::path& dir, int user, const ImpostorKind& kind) {
    socklen_t size = 0;
    const sockaddr_un address = directory_name(dir, size);
    int ready[2];
    if (::pipe2(ready, O_CLOEXEC) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(ready[0]);
      const auto id = static_cast<uid_t>(user);
      if (::setgroups(0, nullptr) != 0 || ::setgid(id) != 0 || ::setuid(id) != 0) ::_exit(1);
      const int fd = ::socket(AF_UNIX, kind.socket_type, 0);
      if (fd < 0 || ::bind(fd, reinterpret_cast<const sockaddr*>(&address), size) != 0 ||
          (kind.listens && ::listen(fd, SOMAXCONN) != 0))
        ::_exit(1);
      if (::write(ready[1], "", 1) != 1) ::_exit(1);
      for (;;) ::pause();
    }
    ::close(ready[1]);
    char byte;
    ready_ = pid_ > 0 && ::read(ready[0], &byte, 1) == 1;  // 0: it ended without the name
    ::close(ready[0]);
  }
  ~Impostor() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  Impostor(const Impostor&) = delete;
  Impostor& operator=(const Impostor&) = delete;

  bool ready() const { return ready_; }

 private:
  pid_t pid_ = -1;
  bool ready_ = false;
};

// Any user may bind the directory's name; nobody, who may not write in a directory of root's,
// has no run there, and a run that can lock the directory goes on.
TEST_F(TwoRuns, NameTakenByAnotherUserHoldsNothing) {
  if (::geteuid() != 0) GTEST_SKIP() << "a process of another user needs root to start";
  for (const ImpostorKind& kind : kImpostorKinds) {
    SCOPED_TRACE(kind.what);
    WorkDir dir;  // root's, 0700
    hardening::copy_inputs(inputs(), dir.path(), true);
    Impostor impostor(dir.path(), kNobody, kind);
    ASSERT_TRUE(impostor.ready());
    const RunResult run = testing_support::run_program(dir.path());
    EXPECT_EQ(run.exit_status, 0) << run.err;
  }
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

// Makes `dir`, under `root`, a directory that may be written and searched but not listed, so that
// it cannot be opened for its lock. Root lists any directory, so as root it is given, with all in
// it, to nobody, and the runs there are made as nobody.
void make_unlisted(const fs::path& root, const fs::path& dir) {
  if (::geteuid() == 0) {
    ASSERT_EQ(::chmod(root.c_str(), 0711), 0);
    for (const auto& entry : fs::directory_iterator(dir))
      ASSERT_EQ(::chown(entry.path().c_str(), kNobody, kNobody), 0);
    ASSERT_EQ(::chown(dir.c_str(), kNobody, kNobody), 0);
  }
  ASSERT_EQ(::chmod(dir.c_str(), 0300), 0);
}

// An unlisted directory is held all the same, by its name.
TEST_F(TwoRuns, DirectoryThatCannotBeListedIsHeldToo) {
  const bool as_root = ::geteuid() == 0;
  const int user = as_root ? kNobody : -1;
  if (as_root && !user_can_run_program(kNobody))
    GTEST_SKIP() << "the user nobody cannot reach " << testing_support::program_path();

  WorkDir root;
  const fs::path dir = root / "work";
  hardening::copy_inputs(inputs(), dir, false);
  const std::string applyear = hardening::make_applyear_a_pipe(dir);
  ASSERT_NO_FATAL_FAILURE(make_unlisted(root.path(), dir));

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

// There the name is the only hold, so a name taken by a process of a user that is neither the
// owner nor root leaves a run nothing to hold it by: it ends, saying whose process took it.
TEST_F(TwoRuns, NameTakenByAnotherUserLeavesAnUnlistedDirectoryUnheld) {
  constexpr int kDaemon = 1;
  if (::geteuid() != 0) GTEST_SKIP() << "a process of another user needs root to start";
  if (!user_can_run_program(kNobody))
    GTEST_SKIP() << "the user nobody cannot reach " << testing_support::program_path();

  WorkDir root;
  const fs::path dir = root / "work";
  hardening::copy_inputs(inputs(), dir, false);
  ASSERT_NO_FATAL_FAILURE(make_unlisted(root.path(), dir));
  Impostor impostor(dir, kDaemon, kImpostorKinds[0]);
  ASSERT_TRUE(impostor.ready());

  const auto before = hardening::listing(dir);
  Child run({.dir = dir, .output = root / "run", .user = kNobody});
  run.wait();
  ASSERT_EQ(run.exit_status(), 1) << run.err();  // a run that went on fills the log otherwise
  EXPECT_EQ(run.out(), "");
  const std::string refusal = fs::canonical(dir).string() + " cannot be held against a second run";
  EXPECT_NE(run.err().find(refusal), std::string::npos) << run.err();
  const std::string whose = "a process of user " + std::to_string(kDaemon) + " that may not write";
  EXPECT_NE(run.err().find(whose), std::string::npos) << run.err();
  EXPECT_EQ(hardening::listing(dir), before);
}

}  // namespace
