// Standard input replaced for the lifetime of the object: key waits and error reports read
// from it, and must not wait for a key when the tests run from a terminal.
#pragma once

#include <fcntl.h>
#include <unistd.h>

class StdinRedirect {
 public:
  // Standard input from `fd` (which stays the caller's), or closed when fd is -1.
  explicit StdinRedirect(int fd) : saved_(::dup(STDIN_FILENO)) {
    if (fd >= 0) {
      ::dup2(fd, STDIN_FILENO);
    } else {
      ::close(STDIN_FILENO);
    }
  }
  ~StdinRedirect() {
    ::dup2(saved_, STDIN_FILENO);
    ::close(saved_);
  }
  StdinRedirect(const StdinRedirect&) = delete;
  StdinRedirect& operator=(const StdinRedirect&) = delete;

 private:
  int saved_;
};

class StdinFromDevNull {
 public:
  StdinFromDevNull() : null_(::open("/dev/null", O_RDONLY)), redirect_(null_) {}
  ~StdinFromDevNull() { ::close(null_); }
  StdinFromDevNull(const StdinFromDevNull&) = delete;
  StdinFromDevNull& operator=(const StdinFromDevNull&) = delete;

 private:
  int null_;
  StdinRedirect redirect_;
};
