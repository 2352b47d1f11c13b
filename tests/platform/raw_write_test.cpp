#include "platform/raw_write.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>

#include "platform/interrupt.h"
#include "platform/run_end.h"
#include "support/workdir.h"

namespace {

using testing_support::WorkDir;
using platform::OnBreak;
using platform::write_all;
using platform::write_once;
using platform::Written;

// Bytes that show where each one belongs: a piece written twice or out of place shows.
std::string numbered_bytes(size_t size) {
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7 + i / 251) % 256);
  return bytes;
}

TEST(RawWrite, WritesEveryByteAtAnOffsetOrAtTheFilePosition) {
  WorkDir dir;
  dir.write("f.bin", "0123456789");
  const int fd = ::open((dir / "f.bin").c_str(), O_RDWR);
  ASSERT_GE(fd, 0);
  Written written = write_all(fd, "ab", off_t{3});
  EXPECT_EQ(written.bytes, 2u);
  EXPECT_EQ(written.error, 0);
  // A write at an offset leaves the position where it was.
  written = write_all(fd, "XY");
  EXPECT_EQ(written.bytes, 2u);
  EXPECT_EQ(written.error, 0);
  // Past the end the file grows, with zeros in the gap.
  EXPECT_EQ(write_all(fd, "end", off_t{12}).error, 0);
  // Nothing to write is no write, whatever the descriptor.
  EXPECT_EQ(write_all(fd, "").bytes, 0u);
  EXPECT_EQ(write_all(-1, "").error, 0);
  EXPECT_EQ(write_once(-1, "").error, 0);
  ::close(fd);
  EXPECT_EQ(dir.read("f.bin"), std::string("XY2ab56789\0\0end", 15));
}

// A refused write gives the system's own reason, never a stale errno.
TEST(RawWrite, ARefusedWriteGivesTheSystemsReason) {
  WorkDir dir;
  dir.write("read-only.bin", "x");
  std::signal(SIGPIPE, SIG_IGN);  // as the program has it
  int no_reader[2];
  ASSERT_EQ(::pipe(no_reader), 0);
  ::close(no_reader[0]);
  struct Case {
    const char* what;
    int fd;
    int reason;
  };
  const Case cases[] = {
      {"a full device", ::open("/dev/full", O_WRONLY | O_CLOEXEC), ENOSPC},
      {"a pipe nobody reads", no_reader[1], EPIPE},
      {"a file open for reading", ::open((dir / "read-only.bin").c_str(), O_RDONLY), EBADF},
      {"no file", -1, EBADF},
  };
  const std::string bytes = numbered_bytes(100000);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    errno = EAGAIN;  // a stale reason that must not come back
    const Written all = write_all(c.fd, bytes);
    EXPECT_EQ(all.bytes, 0u);
    EXPECT_EQ(all.error, c.reason) << std::strerror(all.error);
    const Written once = write_once(c.fd, bytes, off_t{0});
    EXPECT_EQ(once.bytes, 0u);
    // pwrite has no place in a pipe.
    EXPECT_EQ(once.error, c.fd == no_reader[1] ? ESPIPE : c.reason) << std::strerror(once.error);
    if (c.fd >= 0) ::close(c.fd);
  }
}

// Lowers the file size limit for its lifetime, with SIGXFSZ ignored: a write across the limit
// then takes the bytes up to it, and the next one fails with EFBIG.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &saved_);
    previous_ = std::signal(SIGXFSZ, SIG_IGN);
    rlimit lower = saved_;
    lower.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &lower);
  }
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &saved_);
    std::signal(SIGXFSZ, previous_);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  rlimit saved_{};
  void (*previous_)(int) = SIG_DFL;
};

TEST(RawWrite, AWriteCutShortGoesOnAndCountsTheBytesThatArrived) {
  WorkDir dir;
  const std::string bytes = numbered_bytes(4000);
  {
    FileSizeLimit limit(1000);
    const int fd = ::open((dir / "limited.bin").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    // The first write takes 1000 bytes; only the second attempt learns why the rest cannot go.
    Written written = write_all(fd, bytes);
    EXPECT_EQ(written.bytes, 1000u);
    EXPECT_EQ(written.error, EFBIG);
    // At an offset the limit counts from the start of the file all the same.
    written = write_all(fd, bytes, off_t{600});
    EXPECT_EQ(written.bytes, 400u);
    EXPECT_EQ(written.error, EFBIG);
    ::close(fd);
  }
  EXPECT_EQ(dir.read("limited.bin"), bytes.substr(0, 600) + bytes.substr(0, 400));
}

extern "C" void note_signal(int) {}

// The state letter of a thread of this process (R running, S waiting, ...).
char thread_state(pid_t thread) {
  std::ifstream stat("/proc/self/task/" + std::to_string(thread) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  const size_t name_end = text.rfind(')');
  return name_end == std::string::npos || name_end + 2 >= text.size() ? '?' : text[name_end + 2];
}

// Signals whose handler does not restart system calls, as the program's stop signals are set up,
// cut a write to a full pipe short, or end it before it took a byte (EINTR).
TEST(RawWrite, SignalsThatInterruptAWriteToAFullPipeLoseNoByte) {
  struct sigaction action {}, previous {};
  action.sa_handler = note_signal;
  sigemptyset(&action.sa_mask);
  ASSERT_EQ(::sigaction(SIGUSR1, &action, &previous), 0);
  int pipe_ends[2];
  ASSERT_EQ(::pipe(pipe_ends), 0);
  const std::string bytes = numbered_bytes(size_t{1} << 20);

  Written written;
  std::atomic<pid_t> writer_id{0};
  std::atomic<bool> writer_done{false};
  std::thread writer([&] {
    writer_id = ::gettid();
    written = write_all(pipe_ends[1], bytes);
    writer_done = true;
    ::close(pipe_ends[1]);  // the end of what the reader gets
  });
  const int capacity = ::fcntl(pipe_ends[0], F_GETPIPE_SZ);
  for (int round = 0; round < 4 && !writer_done; ++round) {
    // Wait (a few seconds at most) until the pipe is full and the writer waits in its write.
    for (int tries = 0; tries < 5000; ++tries) {
      int queued = 0;
      ::ioctl(pipe_ends[0], FIONREAD, &queued);
      if (writer_id != 0 && queued >= capacity && thread_state(writer_id) == 'S') break;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ::pthread_kill(writer.native_handle(), SIGUSR1);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  std::string arrived;
  char piece[4096];
  for (;;) {
    const ssize_t got = ::read(pipe_ends[0], piece, sizeof piece);
    if (got > 0) {
      arrived.append(piece, static_cast<size_t>(got));
    } else if (got == 0 || errno != EINTR) {
      break;
    }
  }
  writer.join();
  ::close(pipe_ends[0]);
  ::sigaction(SIGUSR1, &previous, nullptr);
  EXPECT_EQ(written.error, 0) << std::strerror(written.error);
  EXPECT_EQ(written.bytes, bytes.size());
  EXPECT_TRUE(arrived == bytes) << arrived.size() << " of " << bytes.size() << " bytes arrived";
}

// An export to a pipe whose reader stalls ends at the break key instead of waiting for ever.
TEST(RawWrite, TheBreakKeyEndsAWriteThatMayEndTheRun) {
  int pipe_ends[2];
  ASSERT_EQ(::pipe(pipe_ends), 0);
  std::fflush(nullptr);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    platform::install_break_handler();
    int status = 3;
    try {
      write_all(pipe_ends[1], numbered_bytes(size_t{1} << 20), std::nullopt, OnBreak::end_run);
      status = 2;  // nobody read the bytes: only a stop can end the write
    } catch (const platform::RunInterrupted&) {
      status = 0;
    }
    ::_exit(status);
  }
  // Once the pipe is full the child waits in its write; then the break key.
  const int capacity = ::fcntl(pipe_ends[0], F_GETPIPE_SZ);
  for (int queued = 0, tries = 0; queued < capacity && tries < 5000; ++tries) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ::ioctl(pipe_ends[0], FIONREAD, &queued);
  }
  ::kill(child, SIGINT);
  // A child still in its write after a minute would wait for ever: end it, and fail.
  int status = 0;
  pid_t ended = 0;
  for (int tries = 0; tries < 6000 && ended == 0; ++tries) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ended = ::waitpid(child, &status, WNOHANG);
  }
  if (ended == 0) {
    ::kill(child, SIGKILL);
    ::waitpid(child, &status, 0);
    ADD_FAILURE() << "the write went on after the break key";
  } else {
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
  }
  ::close(pipe_ends[0]);
  ::close(pipe_ends[1]);
}

}  // namespace
