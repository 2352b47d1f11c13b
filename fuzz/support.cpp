/*
 * Gives fuzz targets their process setup and their checks. setup_process must run first: it keeps
 * a copy of standard error for reports, points standard input at /dev/null, makes a temporary work
 * directory that is removed at exit, and sends crash files to the starting directory. InWorkDir
 * and run_input depend on the two directories it records. run_input runs one exercise in the work
 * directory. It turns an escaped exception, an abort the caller counts as a finding, or a change
 * in open descriptors into fail, which reports on the kept descriptor and aborts.
 */
#include "fuzz/support.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "platform/run_end.h"
#include "platform/runtime.h"

// Present when a sanitizer is linked in (clang or g++); null otherwise.
extern "C" void __sanitizer_set_report_fd(void* fd) __attribute__((weak));

namespace fuzz {

namespace {

// The real standard error, taken before anyone silences it.
int report_fd = STDERR_FILENO;
// Set by setup_process; while it is still empty, remove_work_dir removes nothing.
std::filesystem::path work_dir;
// Where the process started; InWorkDir returns here when it goes out of scope.
std::filesystem::path run_dir;

void remove_work_dir() {
  std::error_code ignored;
  if (!work_dir.empty()) std::filesystem::remove_all(work_dir, ignored);
}

// Many inputs per second each write a few files: memory-backed storage when there is some.
std::filesystem::path temp_root() {
  std::error_code ignored;
  // /dev/shm is used only when it is a directory this process may write to; otherwise the system's
  // temporary directory is used.
  if (std::filesystem::is_directory("/dev/shm", ignored) && ::access("/dev/shm", W_OK) == 0)
    return "/dev/shm";
  return std::filesystem::temp_directory_path();
}

void write_all(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = ::write(fd, text.data(), text.size());
    // An error or a zero-byte write ends the loop quietly, since this only carries the message
    // fail writes just before it aborts.
    if (n <= 0) return;
    text.remove_prefix(static_cast<size_t>(n));
  }
}

// Reads a little-endian value: the bytes 0x20 0x01 give 0x0120, which is 288. The caller keeps at
// + 1 inside b.
unsigned u16(const std::string& b, size_t at) {
  return static_cast<unsigned char>(b[at]) | static_cast<unsigned>(static_cast<unsigned char>(b[at + 1])) << 8;
}

unsigned long u32(const std::string& b, size_t at) {
  unsigned long v = 0;
  for (size_t i = 0; i < 4; ++i)
    v |= static_cast<unsigned long>(static_cast<unsigned char>(b[at + i])) << (8 * i);
  return v;
}

}  // namespace

void setup_process(int* argc, char*** argv) {
  // Duplicated before standard error is redirected, so fail still reaches the real standard error
  // after silence_stderr.
  report_fd = ::dup(STDERR_FILENO);
  const int null_in = ::open("/dev/null", O_RDONLY);
  if (null_in >= 0) {
    ::dup2(null_in, STDIN_FILENO);
    ::close(null_in);
  }
  run_dir = std::filesystem::current_path();
  std::string pattern = (temp_root() / "quorbin1-fuzz-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) fail("cannot make a temporary directory");
  work_dir = pattern;
  std::atexit(remove_work_dir);

  // A crash is written while the input runs, inside the temporary directory: name the run's own
  // directory instead, unless the command line says where.
  static std::vector<std::string> added;
  // Both vectors are static, so the argv handed back keeps pointing to storage for as long as the
  // process runs.
  static std::vector<char*> arguments;
  arguments.assign(*argv, *argv + *argc);
  bool named = false;
  for (const char* argument : arguments) {
    const std::string_view text(argument);
    named = named || text.starts_with("-artifact_prefix=") || text.starts_with("-exact_artifact_path=");
  }
  if (!named) {
    added.push_back("-artifact_prefix=" + run_dir.string() + "/");
    arguments.push_back(added.back().data());
    ++*argc;
  }
  // The new argv ends with a null pointer, as main's does; argc does not count it.
  arguments.push_back(nullptr);
  *argv = arguments.data();
}

InWorkDir::InWorkDir() { std::filesystem::current_path(work_dir); }
InWorkDir::~InWorkDir() { std::filesystem::current_path(run_dir); }

void silence_stderr() {
  // With a sanitizer linked in, its reports go to the kept descriptor and stay visible after
  // standard error is sent to /dev/null.
  if (__sanitizer_set_report_fd) __sanitizer_set_report_fd(reinterpret_cast<void*>(static_cast<intptr_t>(report_fd)));
  const int null_out = ::open("/dev/null", O_WRONLY);
  if (null_out >= 0) {
    ::dup2(null_out, STDERR_FILENO);
    ::close(null_out);
  }
}

void fail(const std::string& what) {
  write_all(report_fd, "fuzz property broken: " + what + "\n");
  std::abort();
}

void write_file(const std::string& name, std::string_view bytes) {
  std::ofstream out(name, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) fail("cannot write " + name);
}

std::string read_file(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  if (!in) fail("cannot read " + name);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

int open_descriptors() {
  // Counts every entry, including . and .. and the descriptor opendir holds. These extras are the
  // same on each call and cancel out, because only two counts are ever compared.
  DIR* dir = ::opendir("/proc/self/fd");
  if (dir == nullptr) return -1;
  int count = 0;
  while (::readdir(dir) != nullptr) ++count;
  ::closedir(dir);
  return count;
}

void check_table_file(const std::string& name, long records) {
  const std::string b = read_file(name);
  auto bad = [&](const std::string& why) { fail(name + " is no valid table: " + why); };
  // The minimum is a 32-byte file header, one 32-byte field descriptor, the byte 13 that ends the
  // header, and the final byte 26.
  if (b.size() < 32 + 32 + 1 + 1) bad("shorter than a header with one field");
  const size_t header = u16(b, 8);
  // A header is 32 bytes, plus 32 per field, plus 1. With two fields that is 97, and (97 - 33) %
  // 32 is 0.
  if (header < 32 + 32 + 1 || (header - 33) % 32 != 0 || header > b.size())
    bad("header length " + std::to_string(header));
  if (b[header - 1] != '\x0d') bad("no byte 13 at the end of the header");
  // Starts at 1 for the deleted mark that leads every record.
  size_t widths = 1;
  for (size_t at = 32; at + 1 < header; at += 32) {
    if (b[at + 10] != '\0') bad("a field name without its terminating zero");
    const char type = b[at + 11];
    if (std::string_view("CNFLDM").find(type) == std::string_view::npos)
      bad(std::string("field type ") + type);
    size_t width = static_cast<unsigned char>(b[at + 16]);
    if (type == 'C') width += 256 * static_cast<unsigned char>(b[at + 17]);
    if (width == 0) bad("a field of width 0");
    widths += width;
  }
  const size_t length = u16(b, 10);
  if (length != widths) bad("record length " + std::to_string(length) + ", fields " + std::to_string(widths));
  const unsigned long count = u32(b, 4);
  if (count != static_cast<unsigned long>(records))
    bad(std::to_string(count) + " records, expected " + std::to_string(records));
  // The size is the header, then the records, then one end byte: with a 97-byte header and three
  // 28-byte records, 97 + 84 + 1 = 182.
  if (b.size() != header + count * length + 1) bad("file size " + std::to_string(b.size()));
  if (b.back() != '\x1a') bad("no byte 26 at the end");
}

void run_input(std::string_view input, void (*exercise)(std::string_view), const char* what,
               AbortIs abort_is) {
  const InWorkDir inside;
  // Counted before the exercise starts, so a table it leaves open shows up as one more descriptor.
  const int descriptors = open_descriptors();
  try {
    exercise(input);
  } catch (const platform::RunAborted& aborted) {
    if (abort_is == AbortIs::finding)
      fail(std::string(what) + " ended the run with error " + std::to_string(aborted.number));
    // The abort is not a finding here: the tables the run left open are closed, and a second abort
    // during that closing is ignored, so the descriptor check below still runs.
    try {
      platform::dbcloseall();
    } catch (const platform::RunAborted&) {
    }
  } catch (const std::exception& unexpected) {
    fail(std::string("an exception escaped: ") + unexpected.what());
  }
  if (open_descriptors() != descriptors) fail("a file was left open");
}

}  // namespace fuzz
