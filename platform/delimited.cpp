// Delimited import (dbappdel) and export (dbcopyde): comma-separated text, character values in
// double quotes.
//
// Both run once per row on extracts of millions of lines, so they work on the table's record
// memory directly, resolve the field layout once, and move the file in large blocks.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "platform/area.h"
#include "platform/error_report.h"
#include "platform/interrupt.h"
#include "platform/runtime.h"
#include "platform/text.h"

namespace platform {
namespace {

constexpr size_t kBlockSize = size_t{1} << 20;
constexpr long kPollEvery = 4096;

[[noreturn]] void fail(int number, const char* title, const char* operation,
                       const std::string& file, const std::string& description, Here where) {
  error_report({number, title, operation, file, description, false}, where);
  throw RunAborted{number};  // not reached: the report offers no "Ignore"
}

// Closes the file however the operation ends (the break key unwinds through here).
class FileHandle {
 public:
  explicit FileHandle(int fd) : fd_(fd) {}
  ~FileHandle() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;
  int get() const { return fd_; }
  // Closes now and reports whether the system accepted it.
  bool close() {
    const int fd = fd_;
    fd_ = -1;
    return ::close(fd) == 0;
  }

 private:
  int fd_;
};

bool is_line_end_byte(char c) { return c == '\r' || c == '\n' || c == '\x1a'; }

// --- Import -------------------------------------------------------------------------------

// How one field takes its column.
enum class Reading { character, numeric, raw, none };

struct FieldPlan {
  Reading reading;
  int offset;
  size_t width;
  int decimals;
  const std::string* name;
};

std::vector<FieldPlan> plan_fields(const DbfTable& table) {
  std::vector<FieldPlan> plans;
  for (const FieldDesc& f : table.fields()) {
    Reading reading = Reading::raw;
    if (f.type == 'C') reading = Reading::character;
    if (f.type == 'N' || f.type == 'F') reading = Reading::numeric;
    // A memo field holds a block number in its memo file; text from a line is no such number.
    if (f.type == 'M') reading = Reading::none;
    plans.push_back({reading, f.offset, static_cast<size_t>(f.width), f.decimals, &f.name});
  }
  return plans;
}

class LineImporter {
 public:
  LineImporter(Area& area, DbfTable& table, const std::string& file, Here where)
      : area_(area), table_(table), fields_(plan_fields(table)), file_(file), where_(where) {}

  // One line, its line end included; appends one record.
  void import(const char* begin, const char* end) {
    while (end > begin && is_line_end_byte(end[-1])) --end;
    const long n = table_.append_blank();
    fill(table_.record(n), begin, end);
    area_.recno = n;
    if (area_.index) {
      area_.position = area_.index->add(n);
      area_.index_changed = true;
    }
    if (n % kPollEvery == 0) poll_break();
  }

 private:
  // Fills the fields from the columns of [at, end); `at` is null once the columns ran out.
  void fill(char* record, const char* at, const char* end) {
    for (const FieldPlan& f : fields_) {
      if (at == nullptr) return;  // no column left: the rest stays blank
      char* into = record + f.offset;
      switch (f.reading) {
        case Reading::character:
          at = read_character(into, f.width, at, end);
          break;
        case Reading::numeric:
          at = read_numeric(into, f, at, end);
          break;
        case Reading::raw:
        case Reading::none: {
          const char* comma = find_comma(at, end);
          if (f.reading == Reading::raw) copy_cut(into, f.width, at, comma ? comma : end);
          at = comma ? comma + 1 : nullptr;
          break;
        }
      }
    }
  }

  static const char* find_comma(const char* at, const char* end) {
    return static_cast<const char*>(std::memchr(at, ',', static_cast<size_t>(end - at)));
  }

  // The record starts blank, so a shorter value is already padded.
  static void copy_cut(char* into, size_t width, const char* begin, const char* end) {
    const size_t length = static_cast<size_t>(end - begin);
    std::memcpy(into, begin, length < width ? length : width);
  }

  // Returns where the next column starts, or null when this one ended the line.
  static const char* read_character(char* into, size_t width, const char* at, const char* end) {
    if (at < end && *at == '"') {
      const char* value = at + 1;
      const auto* closing =
          static_cast<const char*>(std::memchr(value, '"', static_cast<size_t>(end - value)));
      if (closing == nullptr) {
        copy_cut(into, width, value, end);
        return nullptr;
      }
      copy_cut(into, width, value, closing);
      // What stands between the closing quote and the next comma is dropped.
      const char* comma = find_comma(closing + 1, end);
      return comma ? comma + 1 : nullptr;
    }
    while (at < end && (*at == ' ' || *at == '\t')) ++at;
    const char* comma = find_comma(at, end);
    copy_cut(into, width, at, comma ? comma : end);
    return comma ? comma + 1 : nullptr;
  }

  // The raw column, quotes and blanks included, cut to the width before it is read.
  const char* read_numeric(char* into, const FieldPlan& f, const char* at, const char* end) {
    const char* comma = find_comma(at, end);
    const size_t length = static_cast<size_t>((comma ? comma : end) - at);
    const double value = val(std::string_view(at, length < f.width ? length : f.width));
    const std::string text = str(value, static_cast<int>(f.width), f.decimals);
    if (text.front() == '*') {
      // As for any field write; let pass, the field stays blank.
      error_report({kIllegalFieldValue, "illegal field value", "dbappdel", file_,
                    "Numeric field overflow: " + std::string(at, length) + " does not fit the field " +
                        *f.name + " N" + std::to_string(f.width) + "." + std::to_string(f.decimals),
                    true},
                   where_);
    } else {
      std::memcpy(into, text.data(), f.width);
    }
    return comma ? comma + 1 : nullptr;
  }

  Area& area_;
  DbfTable& table_;
  const std::vector<FieldPlan> fields_;
  const std::string& file_;
  Here where_;
};

// --- Export -------------------------------------------------------------------------------

// Collects the output and hands it to the file system in large writes.
class BlockWriter {
 public:
  BlockWriter(int fd, const std::string& file, Here where) : fd_(fd), file_(file), where_(where) {
    buffer_.reserve(kBlockSize + 4096);
  }

  std::string& buffer() { return buffer_; }
  void flush_if_full() {
    if (buffer_.size() >= kBlockSize) flush();
  }
  void flush() {
    const char* data = buffer_.data();
    size_t left = buffer_.size();
    while (left > 0) {
      const ssize_t written = ::write(fd_, data, left);
      if (written < 0 && errno == EINTR) {
        poll_break();
        continue;
      }
      if (written <= 0)
        fail(kWriteError, "write error", "dbcopyde", file_,
             file_ + ": " + (written < 0 ? std::strerror(errno) : "nothing could be written"),
             where_);
      data += written;
      left -= static_cast<size_t>(written);
    }
    buffer_.clear();
  }

 private:
  int fd_;
  const std::string& file_;
  Here where_;
  std::string buffer_;
};

std::string_view without_trailing_blanks(std::string_view text) {
  const size_t last = text.find_last_not_of(' ');
  return last == std::string_view::npos ? std::string_view() : text.substr(0, last + 1);
}

std::string_view without_blanks(std::string_view text) {
  const size_t first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  return without_trailing_blanks(text.substr(first));
}

void append_value(std::string& out, const FieldDesc& f, const char* record) {
  const std::string_view stored(record + f.offset, static_cast<size_t>(f.width));
  if (f.type == 'C') {
    out += '"';
    out += without_trailing_blanks(stored);
    out += '"';
  } else if (f.type == 'N' || f.type == 'F') {
    out += without_blanks(str(val(stored), f.width, f.decimals));
  } else {
    out += without_blanks(stored);  // dates as YYYYMMDD, logicals as their letter
  }
}

}  // namespace

void dbappdel(const std::string& file, Here where) {
  Area& area = current_area_state();
  DbfTable& table = current_table("dbappdel", where);
  FileHandle input(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
  if (input.get() < 0)
    fail(kOpenError, "open error", "dbappdel", file, file + ": " + std::strerror(errno), where);

  LineImporter importer(area, table, file, where);
  std::vector<char> buffer(kBlockSize);
  size_t unfinished = 0;  // bytes of a line whose end has not been read yet, at the front
  for (;;) {
    if (unfinished == buffer.size()) buffer.resize(buffer.size() * 2);  // a very long line
    const ssize_t got = ::read(input.get(), buffer.data() + unfinished, buffer.size() - unfinished);
    if (got < 0 && errno == EINTR) {
      poll_break();
      continue;
    }
    if (got < 0)
      fail(kReadError, "read error", "dbappdel", file, file + ": " + std::strerror(errno), where);
    if (got == 0) break;

    const char* line = buffer.data();
    const char* search = buffer.data() + unfinished;
    const char* const filled = search + got;
    while (const auto* lf = static_cast<const char*>(
               std::memchr(search, '\n', static_cast<size_t>(filled - search)))) {
      importer.import(line, lf + 1);
      line = search = lf + 1;
    }
    unfinished = static_cast<size_t>(filled - line);
    std::memmove(buffer.data(), line, unfinished);
  }
  // The last line needs no line end.
  if (unfinished > 0) importer.import(buffer.data(), buffer.data() + unfinished);
}

void dbcopyde(const std::string& file, const std::vector<std::string>& fields, Here where) {
  DbfTable& table = current_table("dbcopyde", where);
  std::vector<const FieldDesc*> listed;
  for (const std::string& name : fields) {
    const int at = table.field_index(name);
    if (at < 0)
      fail(kNoSuchField, "no such field", "dbcopyde", table.path(),
           table.path() + " has no field " + name, where);
    listed.push_back(&table.fields()[static_cast<size_t>(at)]);
  }
  // No list: every field, in order.
  if (fields.empty())
    for (const FieldDesc& f : table.fields()) listed.push_back(&f);

  FileHandle output(::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
  if (output.get() < 0)
    fail(kCreateError, "create error", "dbcopyde", file, file + ": " + std::strerror(errno), where);

  Area& area = current_area_state();
  BlockWriter writer(output.get(), file, where);
  std::string& out = writer.buffer();
  for (dbgotop(where); !eof(); DbSkip(1, where)) {
    const char* record = area.current_record();
    for (size_t i = 0; i < listed.size(); ++i) {
      if (i > 0) out += ',';
      append_value(out, *listed[i], record);
    }
    out += "\r\n";
    writer.flush_if_full();
  }
  writer.flush();
  if (!output.close())
    fail(kWriteError, "write error", "dbcopyde", file, file + ": " + std::strerror(errno), where);
}

}  // namespace platform
