/*
 * Finds and copies the memo file beside a table with memo fields. The table's version byte goes
 * through kept_memo_version, which keeps a byte that names a memo format and turns any other into
 * 0, and then through memo_extension to pick the extension. memo_file_of tries that extension in
 * lower case, then in upper case, and ends the run when neither exists. copy_memo_file streams the
 * file in 64 KiB chunks to a target opened without following links, polling the break key before
 * each read.
 */
#include "platform/memo_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <vector>

#include "platform/error_report.h"
#include "platform/file_handle.h"
#include "platform/files.h"
#include "platform/interrupt.h"
#include "platform/raw_write.h"
#include "platform/text.h"

namespace platform {

bool has_memo_fields(const DbfTable& table) {
  for (const FieldDesc& f : table.fields())
    if (f.type == 'M') return true;
  return false;
}

unsigned char kept_memo_version(unsigned char version) {
  switch (version) {
    case 0x83:  // dBase III with memo
    case 0x8B:  // dBase IV with memo
    case 0xF5:  // FoxPro 2 with memo
    case 0x30:  // Visual FoxPro
    case 0x31:  // Visual FoxPro with autoincrement fields
    case 0x32:  // Visual FoxPro with varchar fields
      return version;
    default:
      return 0;
  }
}

std::string memo_extension(unsigned char version) {
  return version == 0xF5 || visual_foxpro(version) ? ".fpt" : ".dbt";
}

std::string with_extension(const std::string& path, const std::string& extension) {
  return std::filesystem::path(path).replace_extension(extension).string();
}

std::string memo_file_of(const DbfTable& table, const char* operation,
                         std::source_location where) {
  const std::string extension = memo_extension(kept_memo_version(table.version()));
  // Lower case first: a version-0xF5 table at data/t.dbf tries data/t.fpt, then the upper-cased
  // extension. A directory by either name does not count.
  for (const std::string& candidate : {with_extension(table.path(), extension),
                                       with_extension(table.path(), upper(extension))}) {
    struct stat info {};
    if (::stat(candidate.c_str(), &info) == 0 && !S_ISDIR(info.st_mode)) return candidate;
  }
  // Reached only when neither candidate exists; the report names the lower-case path.
  const std::string expected = with_extension(table.path(), extension);
  report_and_abort(kOpenError, operation, expected,
                   table.path() + " has memo fields, but its memo file " + expected +
                       " is missing; without it the table cannot be read whole",
                   where);
}

namespace {

// Opens the memo file for reading. The open of a pipe waits for its writer; the break key
// ends the wait, and the run.
int open_to_read(const std::string& from) {
  for (;;) {
    const int fd = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    // Only an interrupted open is retried. poll_break throws when the interruption came from a
    // stopping signal, and any other failure returns -1 with errno for the caller's report.
    if (fd >= 0 || errno != EINTR) return fd;
    poll_break();
  }
}

}  // namespace

void copy_memo_file(const std::string& from, const std::string& to, std::source_location where) {
  FileHandle in(open_to_read(from));
  if (in.get() < 0) abort_on_system_error(kOpenError, "dbcopy", from, errno, where);
  FileHandle out(open_to_write(to, O_WRONLY | O_CREAT | O_TRUNC, 0644));
  if (out.get() < 0) abort_on_system_error(kCreateError, "dbcopy", to, errno, where);
  std::vector<char> buffer(1 << 16);
  for (;;) {
    poll_break();
    const ssize_t got = ::read(in.get(), buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR) continue;  // the break key is heard above
    if (got < 0) abort_on_system_error(kReadError, "dbcopy", from, errno, where);
    // A read of 0 ends the copy; for a pipe, that comes once its writer closes.
    if (got == 0) break;
    if (const int error = write_all(out.get(), {buffer.data(), static_cast<size_t>(got)}).error)
      abort_on_system_error(kWriteError, "dbcopy", to, error, where);
  }
  // The close is checked because a write error may show up only there, and it is reported against
  // `to`.
  if (!out.close()) abort_on_system_error(kWriteError, "dbcopy", to, errno, where);
}

}  // namespace platform
