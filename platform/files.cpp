#include "platform/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <map>

#include "platform/error_report.h"
#include "platform/interrupt.h"

namespace platform {

namespace {

// The copies move large files in 512-byte pieces; a big stdio buffer keeps that to few calls.
constexpr size_t kFileBufferSize = 1 << 16;

struct OpenFile {
  std::FILE* stream = nullptr;
  std::string name;
  bool write_failed = false;  // reported once; later writes to a broken file are dropped
};

std::map<int, OpenFile>& open_files() {
  static std::map<int, OpenFile> files;
  return files;
}

int next_handle = 0;

OpenFile* find(int handle) {
  auto it = open_files().find(handle);
  return it == open_files().end() ? nullptr : &it->second;
}

int remember(std::FILE* stream, const std::string& name) {
  std::setvbuf(stream, nullptr, _IOFBF, kFileBufferSize);
  int handle = next_handle++;
  open_files()[handle] = OpenFile{stream, name, false};
  return handle;
}

// "<operation> of "<name>" failed: <reason>", an error the user may let pass.
void report(ErrorNumber number, const char* operation, const std::string& name, int error,
            std::source_location where) {
  // A break key that interrupted the system call is not a failure of the file.
  if (error == EINTR) poll_break();
  report_system_error(number, operation, std::string(operation) + " of", name, error, where);
}

void report_write_error(OpenFile& file, const char* operation, int error,
                        std::source_location where) {
  if (file.write_failed) return;
  file.write_failed = true;
  report(kWriteError, operation, file.name, error, where);
}

}  // namespace

int fopen(const std::string& name, std::source_location where) {
  std::FILE* stream = nullptr;
  do {
    stream = std::fopen(name.c_str(), "rb");
    if (stream == nullptr && errno == EINTR) poll_break();
  } while (stream == nullptr && errno == EINTR);
  // A missing file reads as empty; one that is there and cannot be read is worth a report.
  int error = stream == nullptr ? errno : 0;
  struct stat info {};
  if (stream != nullptr && ::fstat(::fileno(stream), &info) == 0 && S_ISDIR(info.st_mode)) {
    std::fclose(stream);
    stream = nullptr;
    error = EISDIR;
  }
  if (stream != nullptr) return remember(stream, name);
  if (error != ENOENT) report(kOpenError, "fopen", name, error, where);
  return -1;
}

int fcreate(const std::string& name, std::source_location where) {
  // The mode stdio's "wb" gives, which the user's umask narrows.
  const int fd = open_to_write(name, O_WRONLY | O_CREAT | O_TRUNC, 0666);
  std::FILE* stream = fd < 0 ? nullptr : ::fdopen(fd, "wb");
  if (stream == nullptr) {
    const int error = errno;
    if (fd >= 0) ::close(fd);
    report(kCreateError, "fcreate", name, error, where);
    return -1;
  }
  return remember(stream, name);
}

int open_to_write(const std::string& name, int flags, unsigned mode) {
  return ::open(name.c_str(), flags | O_NOFOLLOW | O_CLOEXEC, static_cast<mode_t>(mode));
}

long fread(int handle, std::string& buffer, long n, std::source_location where) {
  OpenFile* file = find(handle);
  if (file == nullptr) return -1;
  if (n < 0 || static_cast<size_t>(n) > buffer.size()) {
    error_report({kBadArgument, "fread", file->name,
                  "fread of " + std::to_string(n) + " bytes into a buffer of " +
                      std::to_string(buffer.size()) + " bytes",
                  true},
                 where);
    n = n < 0 ? 0 : static_cast<long>(buffer.size());
  }
  size_t count = std::fread(buffer.data(), 1, static_cast<size_t>(n), file->stream);
  if (count < static_cast<size_t>(n) && std::ferror(file->stream)) {
    int error = errno;
    std::clearerr(file->stream);
    report(kReadError, "fread", file->name, error, where);
  }
  return static_cast<long>(count);
}

void fwrite(int handle, std::string_view text, long n, std::source_location where) {
  OpenFile* file = find(handle);
  if (file == nullptr || file->write_failed) return;
  size_t count = text.size();
  if (n >= 0 && static_cast<size_t>(n) < count) count = static_cast<size_t>(n);
  if (count == 0) return;
  if (std::fwrite(text.data(), 1, count, file->stream) != count) {
    report_write_error(*file, "fwrite", errno, where);
  }
}

void fclose(int handle, std::source_location where) {
  auto it = open_files().find(handle);
  if (it == open_files().end()) return;
  OpenFile file = std::move(it->second);
  open_files().erase(it);
  // Bytes still in the stdio buffer reach the disk only here; their failure counts as well.
  if (std::fclose(file.stream) != 0) report_write_error(file, "fclose", errno, where);
}

void ferase(const std::string& name) { std::remove(name.c_str()); }

bool file(const std::string& name) {
  struct stat info {};
  return ::stat(name.c_str(), &info) == 0 && !S_ISDIR(info.st_mode);
}

void fclose_all() {
  // The run is ending early; a report here could not be answered sensibly any more.
  for (auto& [handle, open] : open_files()) std::fclose(open.stream);
  open_files().clear();
}

}  // namespace platform
