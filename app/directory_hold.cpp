#include "app/directory_hold.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

// The directory's own lock: seen by every run on any machine that shares the file system, as
// far as the file system carries locks. Needs the directory opened for reading.
Hold lock_directory(std::string& reason) {
  const int fd = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    reason = std::string("it cannot be opened: ") + std::strerror(errno);
    return Hold::impossible;
  }
  int locked;
  do {
    locked = ::flock(fd, LOCK_EX | LOCK_NB);
  } while (locked != 0 && errno == EINTR);
  if (locked == 0) return Hold::held;  // the descriptor stays open, and the lock held, to the end
  const int error = errno;
  ::close(fd);
  if (error == EWOULDBLOCK) return Hold::held_elsewhere;
  reason = std::string("it cannot be locked: ") + std::strerror(error);
  return Hold::impossible;
}

// The name of the working directory in the abstract socket namespace (one per machine, or per
// network namespace), made from its device and inode; `size` is the address length to use.
sockaddr_un directory_name(const struct stat& directory, socklen_t& size) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // sun_path[0] stays 0: the abstract namespace.
  const int length = std::snprintf(address.sun_path + 1, sizeof address.sun_path - 1,
                                   "quorbin1 working directory %llx:%llx",
                                   static_cast<unsigned long long>(directory.st_dev),
                                   static_cast<unsigned long long>(directory.st_ino));
  size = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + static_cast<size_t>(length));
  return address;
}

// Who holds a taken name, as the kernel tells a process that connects to it. A run listens on
// its name for this; a holder that only binds it, or whose queue is full, tells nothing.
struct NameHolder {
  bool known = false;
  ucred credentials{};
  std::vector<gid_t> groups;  // supplementary
  int error = 0;              // why it is not known
};

// The supplementary groups of the connected peer. The kernel gives their count only when the
// buffer is short (ERANGE); they are fixed from when the peer began to listen, so a second ask
// with that count fits.
bool read_peer_groups(int fd, std::vector<gid_t>& groups) {
  groups.resize(16);
  for (int ask = 0; ask < 2; ++ask) {
    auto bytes = static_cast<socklen_t>(groups.size() * sizeof(gid_t));
    const bool read = ::getsockopt(fd, SOL_SOCKET, SO_PEERGROUPS, groups.data(), &bytes) == 0;
    const int error = errno;
    if (!read && error != ERANGE) return false;
    groups.resize(bytes / sizeof(gid_t));
    if (read) return true;
  }
  return false;
}

NameHolder name_holder(const sockaddr_un& address, socklen_t size) {
  NameHolder holder;
  // Not blocking: a holder whose queue is full would keep the connect waiting.
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    holder.error = errno;
    return holder;
  }
  socklen_t credentials_size = sizeof holder.credentials;
  holder.known =
      ::connect(fd, reinterpret_cast<const sockaddr*>(&address), size) == 0 &&
      ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &holder.credentials, &credentials_size) == 0 &&
      read_peer_groups(fd, holder.groups);
  if (!holder.known) holder.error = errno;
  ::close(fd);
  return holder;
}

// A run works by writing in its directory: a process of a user that may not write there is no
// run of it, whatever name it took. Where owner, group and others overlap this says "may" more
// often than the kernel would; a doubt then refuses a run rather than letting two work at once.
bool holder_may_write(const NameHolder& holder, const struct stat& directory) {
  const ucred& who = holder.credentials;
  const bool owner = who.uid == directory.st_uid;
  const bool in_group = who.gid == directory.st_gid ||
                        std::find(holder.groups.begin(), holder.groups.end(), directory.st_gid) !=
                            holder.groups.end();
  return who.uid == 0 || (owner && (directory.st_mode & S_IWUSR) != 0) ||
         (in_group && (directory.st_mode & S_IWGRP) != 0) || (directory.st_mode & S_IWOTH) != 0;
}

// Anyone may bind any name, so a taken name refuses this run only when a run of the directory
// holds it; any other holder leaves the directory to its lock.
Hold name_taken(const NameHolder& holder, const struct stat& directory, std::string& reason) {
  if (holder.known && holder_may_write(holder, directory)) return Hold::held_elsewhere;
  if (holder.known)
    reason = "its name is taken by a process of user " + std::to_string(holder.credentials.uid) +
             " that may not write in it";
  else
    reason = std::string("its name is taken by a process that does not say whose it is: ") +
             std::strerror(holder.error);
  return Hold::impossible;
}

// The directory's name: it needs no read permission (a directory that may be written but not
// listed cannot be opened for its lock) and no lock support from the file system, and it leaves
// no file behind. The socket listens, never accepting, so that another run can learn whose it is;
// it is released with the process like the lock.
Hold claim_directory_name(std::string& reason) {
  struct stat directory {};
  if (::stat(".", &directory) != 0) {
    reason = std::string("it cannot be examined: ") + std::strerror(errno);
    return Hold::impossible;
  }
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    reason = std::string("no socket for its name: ") + std::strerror(errno);
    return Hold::impossible;
  }
  socklen_t size = 0;
  const sockaddr_un address = directory_name(directory, size);
  // A run binds its name a moment before it listens on it, and gives it up as it ends: a holder
  // that tells nothing is asked again, a little later, before it counts as no run.
  constexpr int kTries = 3;
  for (int attempt = 1;; ++attempt) {
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), size) == 0 &&
        ::listen(fd, SOMAXCONN) == 0)
      return Hold::held;  // the socket stays open to the end
    const int error = errno;
    if (error != EADDRINUSE) {
      ::close(fd);
      reason = std::string("its name cannot be claimed: ") + std::strerror(error);
      return Hold::impossible;
    }
    const NameHolder holder = name_holder(address, size);
    if (holder.known || attempt == kTries) {
      ::close(fd);
      return name_taken(holder, directory, reason);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

}  // namespace

// A run holds its working directory from start to end: a second run there would replace the
// files and tables the first is still working on. Every run takes both holds where it can, so
// that a run that can take only one of them still meets every other run; a run that can take
// neither does not start. A name taken by a process that is no run leaves a run that holds the
// lock going on.
Hold hold_working_directory(std::string& reason) {
  std::string lock_reason, name_reason;
  const Hold lock = lock_directory(lock_reason);
  if (lock == Hold::held_elsewhere) return lock;
  const Hold name = claim_directory_name(name_reason);
  if (name == Hold::held_elsewhere) return name;
  if (lock == Hold::held || name == Hold::held) return Hold::held;
  reason = lock_reason + "; " + name_reason;
  return Hold::impossible;
}
