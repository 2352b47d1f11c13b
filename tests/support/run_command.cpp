// Runs a child process with its standard streams on pipes. All three pipes are served by one
// poll loop, so a child that writes much to both outputs, or reads its input slowly, never
// blocks the test; a deadline kills a child that hangs.
#include "support/workdir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

namespace testing_support {

namespace {

using Clock = std::chrono::steady_clock;

struct Pipe {
  int read_end = -1;
  int write_end = -1;
};

Pipe make_pipe() {
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) throw std::system_error(errno, std::generic_category(), "pipe2");
  return Pipe{ends[0], ends[1]};
}

void close_fd(int& fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}

// In the child between fork and exec: only async-signal-safe calls.
[[noreturn]] void child_fails(const char* what) {
  const char* reason = strerror(errno);
  (void)!write(2, what, strlen(what));
  (void)!write(2, reason, strlen(reason));
  (void)!write(2, "\n", 1);
  _exit(127);
}

[[noreturn]] void exec_child(char* const* argv, const char* dir, int input_fd, int out_fd,
                             int err_fd) {
  setsid();  // no controlling terminal, and a process group of its own to kill
  if (input_fd < 0) input_fd = open("/dev/null", O_RDONLY);
  if (dup2(input_fd, 0) < 0 || dup2(out_fd, 1) < 0 || dup2(err_fd, 2) < 0) child_fails("dup2: ");
  if (chdir(dir) != 0) child_fails("chdir: ");
  struct sigaction default_action {};
  default_action.sa_handler = SIG_DFL;
  sigaction(SIGPIPE, &default_action, nullptr);  // the test process ignores it; the child must not
  execv(argv[0], argv);
  child_fails("exec: ");
}

void kill_child(pid_t pid) {
  kill(-pid, SIGKILL);
  kill(pid, SIGKILL);
}

int milliseconds_until(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  return left.count() > 0 ? static_cast<int>(left.count()) + 1 : 0;
}

}  // namespace

RunResult run_command(const std::vector<std::string>& argv, const std::filesystem::path& dir,
                      const std::string& input, int timeout_seconds) {
  RunResult result;
  if (argv.empty()) {
    ADD_FAILURE() << "run_command without a command";
    return result;
  }
  // A child that stops reading its input must not kill the test with SIGPIPE.
  signal(SIGPIPE, SIG_IGN);

  std::vector<char*> child_argv;
  for (const auto& arg : argv) child_argv.push_back(const_cast<char*>(arg.c_str()));
  child_argv.push_back(nullptr);
  const std::string dir_text = dir.string();

  Pipe input_pipe;
  if (!input.empty()) input_pipe = make_pipe();
  Pipe out_pipe = make_pipe();
  Pipe err_pipe = make_pipe();

  const pid_t pid = fork();
  if (pid < 0) throw std::system_error(errno, std::generic_category(), "fork");
  if (pid == 0) {
    exec_child(child_argv.data(), dir_text.c_str(), input_pipe.read_end, out_pipe.write_end,
               err_pipe.write_end);
  }
  close_fd(input_pipe.read_end);
  close_fd(out_pipe.write_end);
  close_fd(err_pipe.write_end);
  int input_fd = input_pipe.write_end;
  int out_fd = out_pipe.read_end;
  int err_fd = err_pipe.read_end;
  if (input_fd >= 0) fcntl(input_fd, F_SETFL, fcntl(input_fd, F_GETFL) | O_NONBLOCK);

  const auto deadline = Clock::now() + std::chrono::seconds(timeout_seconds);
  bool timed_out = false;
  size_t input_written = 0;
  char chunk[65536];

  auto read_into = [&chunk](int& fd, std::string& target) {
    const ssize_t count = read(fd, chunk, sizeof chunk);
    if (count > 0) {
      target.append(chunk, static_cast<size_t>(count));
    } else if (count == 0 || (errno != EINTR && errno != EAGAIN)) {
      close_fd(fd);
    }
  };

  while (input_fd >= 0 || out_fd >= 0 || err_fd >= 0) {
    const int wait_ms = milliseconds_until(deadline);
    if (wait_ms == 0) {
      timed_out = true;
      break;
    }
    pollfd watched[3] = {{input_fd, POLLOUT, 0}, {out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}};
    if (poll(watched, 3, wait_ms) < 0) {
      if (errno == EINTR) continue;
      throw std::system_error(errno, std::generic_category(), "poll");
    }
    if (input_fd >= 0 && watched[0].revents != 0) {
      const ssize_t count = write(input_fd, input.data() + input_written, input.size() - input_written);
      if (count > 0) input_written += static_cast<size_t>(count);
      const bool gone = count < 0 && errno != EAGAIN && errno != EINTR;  // EPIPE: child closed it
      if (gone || input_written == input.size()) close_fd(input_fd);
    }
    if (out_fd >= 0 && watched[1].revents != 0) read_into(out_fd, result.out);
    if (err_fd >= 0 && watched[2].revents != 0) read_into(err_fd, result.err);
  }
  close_fd(input_fd);
  close_fd(out_fd);
  close_fd(err_fd);

  // The child may close its outputs and still go on; the deadline holds until it has ended.
  int status = 0;
  for (;;) {
    if (timed_out) kill_child(pid);
    const pid_t ended = waitpid(pid, &status, timed_out ? 0 : WNOHANG);
    if (ended == pid) break;
    if (ended < 0 && errno != EINTR) throw std::system_error(errno, std::generic_category(), "waitpid");
    if (ended == 0) {
      if (milliseconds_until(deadline) == 0) {
        timed_out = true;
      } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
    }
  }
  if (timed_out) {
    ADD_FAILURE() << argv[0] << " did not end within " << timeout_seconds << " s and was killed";
  }
  result.exit_status = WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
  return result;
}

}  // namespace testing_support
