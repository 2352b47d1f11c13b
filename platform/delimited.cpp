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
#include "platform/file_handle.h"
#include "platform/files.h"
#include "platform/interrupt.h"
#include "platform/raw_write.h"
#include "platform/runtime.h"
#include "platform/text.h"

namespace platform {
namespace {

constexpr size_t kBlockSize = size_t{1} << 20;
constexpr long kPollEvery = 4096;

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

// An overflow report shows this much of a numeric column.
constexpr size_t kShownColumn = 64;

// Reads lines into records. A line reaches it in pieces, as the blocks of the file bring it, and
// the reading of a column resumes where the last piece ended: a line of any length costs no more
// memory than its record.
class LineImporter {
 public:
  LineImporter(Area& area, DbfTable& table, const std::string& file, Here where)
      : area_(area), table_(table), fields_(plan_fields(table)), file_(file), where_(where) {}

  bool in_line() const { return record_ != 0; }

  // Appends the record of the next line.
  void start_line() {
    record_ = table_.append_blank();
    column_ = Column{};
    held_ = false;
  }

  // The next bytes of the line, without its line feed; `last` when the line ends after them.
  // The CRs and bytes 26 that end a line are not part of it. A piece that ends in such bytes
  // cannot tell whether they end the line, so the reading before them is kept, to go back to.
  void piece(const char* begin, const char* end, bool last) {
    const char* content_end = end;
    while (content_end > begin && is_line_end_byte(content_end[-1])) --content_end;
    if (last) {
      if (content_end > begin) {
        read(begin, content_end);
      } else if (held_) {
        restore();
      }
      finish_line();
      return;
    }
    if (content_end > begin) {
      held_ = false;
      read(begin, content_end);
    }
    if (content_end < end) {
      if (!held_) hold();
      read(content_end, end);
    }
  }

 private:
  enum class Step { column_start, leading_blanks, value, quoted, after_quote };

  // Where the reading of the line stands.
  struct Column {
    size_t field = 0;  // past the last field the rest of the line is dropped
    Step step = Step::column_start;
    size_t stored = 0;         // bytes of the value stored in the field so far
    std::string number;        // a numeric column as read so far, as far as it is needed
    bool number_cut = false;   // the numeric column went on beyond `number`
  };

  void read(const char* p, const char* end) {
    char* record = table_.record(record_);
    while (p < end && column_.field < fields_.size()) {
      const FieldPlan& f = fields_[column_.field];
      switch (column_.step) {
        case Step::column_start:
          // Only a quote that opens a character column quotes it.
          if (f.reading == Reading::character && *p == '"') {
            ++p;
            column_.step = Step::quoted;
          } else {
            column_.step = f.reading == Reading::character ? Step::leading_blanks : Step::value;
          }
          break;
        case Step::leading_blanks:
          while (p < end && (*p == ' ' || *p == '\t')) ++p;
          if (p < end) column_.step = Step::value;
          break;
        case Step::value:
        case Step::quoted: {
          const char stop = column_.step == Step::quoted ? '"' : ',';
          const auto* found =
              static_cast<const char*>(std::memchr(p, stop, static_cast<size_t>(end - p)));
          take(f, record, p, found ? found : end);
          if (found == nullptr) return;
          p = found + 1;
          if (stop == '"') {
            column_.step = Step::after_quote;  // what follows up to the comma is dropped
          } else {
            next_column(record);
          }
          break;
        }
        case Step::after_quote: {
          const auto* comma =
              static_cast<const char*>(std::memchr(p, ',', static_cast<size_t>(end - p)));
          if (comma == nullptr) return;
          p = comma + 1;
          next_column(record);
          break;
        }
      }
    }
  }

  // Bytes of the current column's value; a value longer than its field is cut.
  void take(const FieldPlan& f, char* record, const char* begin, const char* end) {
    const size_t length = static_cast<size_t>(end - begin);
    if (f.reading == Reading::character || f.reading == Reading::raw) {
      const size_t room = f.width - column_.stored;
      const size_t n = length < room ? length : room;
      std::memcpy(record + f.offset + column_.stored, begin, n);
      column_.stored += n;
    } else if (f.reading == Reading::numeric) {
      const size_t keep = f.width > kShownColumn ? f.width : kShownColumn;
      const size_t room = keep - column_.number.size();
      column_.number.append(begin, length < room ? length : room);
      column_.number_cut = column_.number_cut || length > room;
    }
  }

  void next_column(char* record) {
    finish_column(record);
    ++column_.field;
    column_.step = Step::column_start;
    column_.stored = 0;
    column_.number.clear();
    column_.number_cut = false;
  }

  // A numeric field takes its column, quotes and blanks included, cut to its width; an empty
  // column reads as 0.
  void finish_column(char* record) {
    const FieldPlan& f = fields_[column_.field];
    if (f.reading != Reading::numeric) return;
    const std::string_view column = column_.number;
    const double value = val(column.substr(0, f.width));
    const std::string text = str(value, static_cast<int>(f.width), f.decimals);
    if (text.front() != '*') {
      std::memcpy(record + f.offset, text.data(), f.width);
      return;
    }
    // As for any field write; let pass, the field stays blank.
    const std::string shown = std::string(column.substr(0, kShownColumn)) +
                              (column_.number_cut || column.size() > kShownColumn ? "..." : "");
    error_report({kIllegalFieldValue, "dbappdel", file_,
                  "Numeric field overflow: " + shown + " does not fit the field " + *f.name + " N" +
                      std::to_string(f.width) + "." + std::to_string(f.decimals),
                  true},
                 where_);
  }

  void finish_line() {
    // The column the line ends in is complete; the fields after it stay blank.
    if (column_.field < fields_.size()) finish_column(table_.record(record_));
    const long n = record_;
    record_ = 0;
    area_.recno = n;
    if (area_.index) {
      area_.position = area_.index->add(n);
      area_.index_changed = true;
    }
    if (n % kPollEvery == 0) poll_break();
  }

  void hold() {
    held_column_ = column_;
    const char* record = table_.record(record_);
    held_record_.assign(record, record + table_.record_length());
    held_ = true;
  }

  void restore() {
    column_ = held_column_;
    std::memcpy(table_.record(record_), held_record_.data(), held_record_.size());
    held_ = false;
  }

  Area& area_;
  DbfTable& table_;
  const std::vector<FieldPlan> fields_;
  const std::string& file_;
  Here where_;
  long record_ = 0;  // the record of the line being read; 0 between lines
  Column column_;
  bool held_ = false;
  Column held_column_;
  std::string held_record_;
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
    if (const int error = write_all(fd_, buffer_, std::nullopt, OnBreak::end_run).error)
      abort_on_system_error(kWriteError, "dbcopyde", file_, error, where_);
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

namespace {

// The block of the file at `offset`: its length, 0 at the end. A failed read ends the run.
size_t read_block(int fd, std::vector<char>& buffer, off_t offset, const std::string& file,
                  Here where) {
  for (;;) {
    const ssize_t got = ::pread(fd, buffer.data(), buffer.size(), offset);
    if (got >= 0) return static_cast<size_t>(got);
    if (errno != EINTR)
      abort_on_system_error(kReadError, "dbappdel", file, errno, where);
    poll_break();
  }
}

// The number of lines in the file (a last line without its line end included).
long count_lines(int fd, std::vector<char>& buffer, const std::string& file, Here where) {
  long lines = 0;
  bool open_line = false;
  for (off_t offset = 0;;) {
    const size_t got = read_block(fd, buffer, offset, file, where);
    if (got == 0) break;
    const char* at = buffer.data();
    const char* const filled = at + got;
    while (const void* lf = std::memchr(at, '\n', static_cast<size_t>(filled - at))) {
      ++lines;
      at = static_cast<const char*>(lf) + 1;
    }
    open_line = at < filled;
    offset += static_cast<off_t>(got);
  }
  return lines + (open_line ? 1 : 0);
}

}  // namespace

void dbappdel(const std::string& file, Here where) {
  Area& area = current_area_state();
  DbfTable& table = current_table("dbappdel", where);
  FileHandle input(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
  if (input.get() < 0)
    abort_on_system_error(kOpenError, "dbappdel", file, errno, where);

  LineImporter importer(area, table, file, where);
  std::vector<char> buffer(kBlockSize);
  // Room for every line at once, at the records' exact size: a table grown record by record
  // would, at each doubling, hold the old records and twice their room together, up to three
  // times the table's size at the peak. Counting the lines first costs one more read of the file.
  table.reserve(count_lines(input.get(), buffer, file, where));
  for (off_t offset = 0;;) {
    const size_t got = read_block(input.get(), buffer, offset, file, where);
    if (got == 0) break;
    offset += static_cast<off_t>(got);
    poll_break();  // a single line may run through many blocks

    const char* at = buffer.data();
    const char* const filled = at + got;
    while (at < filled) {
      if (!importer.in_line()) importer.start_line();
      const auto* lf =
          static_cast<const char*>(std::memchr(at, '\n', static_cast<size_t>(filled - at)));
      importer.piece(at, lf ? lf : filled, lf != nullptr);
      at = lf ? lf + 1 : filled;
    }
  }
  // The last line needs no line end.
  if (importer.in_line()) importer.piece(buffer.data(), buffer.data(), true);
}

void dbcopyde(const std::string& file, const std::vector<std::string>& fields, Here where) {
  DbfTable& table = current_table("dbcopyde", where);
  std::vector<const FieldDesc*> listed;
  for (const std::string& name : fields) {
    const int at = table.field_index(name);
    if (at < 0)
      report_and_abort(kNoSuchField, "dbcopyde", table.path(),
                       table.path() + " has no field " + name, where);
    listed.push_back(&table.fields()[static_cast<size_t>(at)]);
  }
  // No list: every field, in order.
  if (fields.empty())
    for (const FieldDesc& f : table.fields()) listed.push_back(&f);

  FileHandle output(open_to_write(file, O_WRONLY | O_CREAT | O_TRUNC, 0644));
  if (output.get() < 0)
    abort_on_system_error(kCreateError, "dbcopyde", file, errno, where);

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
    abort_on_system_error(kWriteError, "dbcopyde", file, errno, where);
}

}  // namespace platform
