#include "platform/table.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>

#include "platform/error_report.h"
#include "platform/files.h"
#include "platform/raw_write.h"

namespace platform {
namespace {

constexpr size_t kHeaderSize = 32;
constexpr size_t kDescriptorSize = 32;
constexpr char kHeaderEnd = 0x0D;
constexpr char kFileEnd = 0x1A;

unsigned read_u16(const unsigned char* p) { return p[0] | (p[1] << 8); }
unsigned long read_u32(const unsigned char* p) {
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<unsigned long>(p[3]) << 24);
}
void put_u16(std::string& out, size_t at, unsigned v) {
  out[at] = static_cast<char>(v & 0xFF);
  out[at + 1] = static_cast<char>((v >> 8) & 0xFF);
}
void put_u32(std::string& out, size_t at, unsigned long v) {
  for (int i = 0; i < 4; ++i) out[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

std::string lower_name(std::string_view name) {
  std::string out(name);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

[[noreturn]] void damaged(const std::string& path, const std::string& what,
                          std::source_location where) {
  report_and_abort(kCorruptTable, "DbUseArea", path, path + ": " + what, where);
}

// A byte for a report: 0x41 ('A'), or 0x00 alone for a byte that does not print.
std::string byte_text(char byte) {
  static const char kDigits[] = "0123456789ABCDEF";
  const auto value = static_cast<unsigned char>(byte);
  std::string text = std::string("0x") + kDigits[value >> 4] + kDigits[value & 0x0F];
  if (value > 0x20 && value < 0x7F) text += std::string(" ('") + byte + "')";
  return text;
}

// strchr would find the terminating zero: a type byte 0 is no type.
bool known_type(char type) { return type != '\0' && std::strchr("CNFLDM", type) != nullptr; }

// Visual FoxPro tables keep a 263-byte backlink (to a database container; zeros for none) after
// the header's end byte, and their readers look for it there.
size_t backlink_size(unsigned char version) { return visual_foxpro(version) ? 263 : 0; }

// The numbers in the first bytes of a table file.
struct HeaderNumbers {
  HeaderMarks marks;
  unsigned long record_count;
  size_t length;  // of the header with its field descriptors: where the records begin
  size_t record_length;
};

HeaderNumbers numbers_of(const std::string& header) {
  const auto* u = reinterpret_cast<const unsigned char*>(header.data());
  return {{u[0], u[28], u[29]}, read_u32(u + 4), read_u16(u + 8), read_u16(u + 10)};
}

// Reads `size` bytes at `offset`; a read the system refuses, or a file that ends first, ends the
// run.
void read_at(int fd, const std::string& path, char* into, size_t size, size_t offset,
             std::source_location where) {
  size_t got = 0;
  while (got < size) {
    ssize_t n = ::pread(fd, into + got, size - got, static_cast<off_t>(offset + got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) abort_on_system_error(kReadError, "DbUseArea", path, errno, where);
    if (n == 0)
      report_and_abort(kReadError, "DbUseArea", path,
                       path + ": the file ended while it was read", where);
    got += static_cast<size_t>(n);
  }
}

// The header as the file holds it: the first 32 bytes, then the field descriptors up to the
// length those bytes claim.
std::string read_header(int fd, const std::string& path, size_t file_size,
                        std::source_location where) {
  if (file_size < kHeaderSize + 1)
    damaged(path, "the file is shorter than a table header", where);
  std::string header(kHeaderSize, '\0');
  read_at(fd, path, header.data(), kHeaderSize, 0, where);
  const size_t claimed = numbers_of(header).length;
  if (claimed > file_size)
    damaged(path, "the header claims " + std::to_string(claimed) + " bytes but the file holds " +
                      std::to_string(file_size), where);
  if (claimed > kHeaderSize) {
    header.resize(claimed);
    read_at(fd, path, header.data() + kHeaderSize, claimed - kHeaderSize, kHeaderSize, where);
  }
  return header;
}

// The fields the header's descriptors describe, each of a known type and a width.
std::vector<FieldDesc> parse_fields(const std::string& header, const std::string& path,
                                    std::source_location where) {
  const auto* u = reinterpret_cast<const unsigned char*>(header.data());
  const size_t header_length = numbers_of(header).length;
  std::vector<FieldDesc> fields;
  size_t at = kHeaderSize;
  while (at < header_length && header[at] != kHeaderEnd) {
    if (at + kDescriptorSize > header_length)
      damaged(path, "the header length does not fit the field descriptors", where);
    FieldDesc f;
    const char* name = header.data() + at;
    f.name = std::string(name, strnlen(name, 11));
    f.type = header[at + 11];
    f.width = u[at + 16];
    f.decimals = u[at + 17];
    f.displacement = read_u32(u + at + 12);
    f.flags = u[at + 18];
    if (f.type == 'C' && f.decimals > 0) {  // wide character fields keep the high byte here
      f.width += f.decimals * 256;
      f.decimals = 0;
    }
    if (!known_type(f.type))
      damaged(path, "field " + lower_name(f.name) + " has the unknown type '" +
                        std::string(1, f.type) + "'", where);
    if (f.width == 0) damaged(path, "field " + lower_name(f.name) + " has width 0", where);
    fields.push_back(std::move(f));
    at += kDescriptorSize;
  }
  if (at >= header_length)
    damaged(path, "the header length does not fit the field descriptors", where);
  if (fields.empty()) damaged(path, "the table has no fields", where);
  return fields;
}

}  // namespace

bool visual_foxpro(unsigned char version) {
  return version == 0x30 || version == 0x31 || version == 0x32;
}

std::vector<FieldDesc> layout_fields(std::vector<FieldDesc> fields) {
  int offset = 1;
  for (FieldDesc& f : fields) {
    f.name = lower_name(f.name);
    if (f.type >= 'a' && f.type <= 'z') f.type = static_cast<char>(f.type - 'a' + 'A');
    f.offset = offset;
    offset += f.width;
  }
  return fields;
}

DbfTable::~DbfTable() {
  if (fd_ >= 0) ::close(fd_);
}

int DbfTable::field_index(std::string_view name) const {
  std::string wanted = lower_name(name);
  for (size_t i = 0; i < fields_.size(); ++i)
    if (fields_[i].name == wanted) return static_cast<int>(i);
  return -1;
}

std::unique_ptr<DbfTable> DbfTable::locked(const std::string& path, int fd, int read_only,
                                           Purpose purpose, std::source_location where) {
  const ErrorNumber number = purpose == Purpose::create ? kCreateError : kOpenError;
  const char* operation = purpose == Purpose::create ? "dbcreate" : "DbUseArea";
  if (fd < 0) abort_on_system_error(number, operation, path, errno, where);
  // The table owns the file from here: it is closed however the run ends.
  std::unique_ptr<DbfTable> table(new DbfTable());
  table->path_ = path;
  table->fd_ = fd;
  table->read_only_ = read_only;
  if (flock(fd, LOCK_EX | LOCK_NB) != 0)
    report_and_abort(number, operation, path,
                     path + ": the table is held open by another program", where);
  return table;
}

void DbfTable::set_fields(std::vector<FieldDesc> fields) {
  fields_ = layout_fields(std::move(fields));
  record_length_ = 1;
  for (const FieldDesc& f : fields_) record_length_ += f.width;
  blank_.assign(static_cast<size_t>(record_length_), ' ');
}

void DbfTable::read_records(size_t header_length, std::source_location where) {
  const size_t record_length = static_cast<size_t>(record_length_);
  records_.resize(static_cast<size_t>(count_) * record_length);
  read_at(fd_, path_, records_.data(), records_.size(), header_length, where);
  // Every record begins with its deleted mark, a blank or '*'. Any other byte there means the
  // records are not where the header puts them (a header length a byte off, say): read on,
  // every field would be read shifted.
  const char* mark = records_.data();
  for (long n = 1; n <= count_; ++n, mark += record_length)
    if (*mark != ' ' && *mark != '*')
      damaged(path_, "record " + std::to_string(n) + " begins with the byte " + byte_text(*mark) +
                         " where its deleted mark, a blank or '*', belongs: the records are not "
                         "where the header puts them", where);
}

std::unique_ptr<DbfTable> DbfTable::open(const std::string& path, std::source_location where) {
  // A table may be written back when it is closed, but never through a symbolic link. An input
  // placed as a link is read through it; only a change to it is refused, when it is written.
  int fd = open_to_write(path, O_RDWR, 0644);
  int read_only = 0;
  if (fd < 0 && (errno == EACCES || errno == EROFS || errno == ELOOP)) {
    read_only = errno;
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  }
  std::unique_ptr<DbfTable> table = locked(path, fd, read_only, Purpose::open, where);

  struct stat st {};
  if (fstat(fd, &st) != 0) abort_on_system_error(kOpenError, "DbUseArea", path, errno, where);
  const size_t file_size = static_cast<size_t>(st.st_size);
  const std::string header = read_header(fd, path, file_size, where);
  table->set_fields(parse_fields(header, path, where));

  const HeaderNumbers numbers = numbers_of(header);
  if (static_cast<size_t>(table->record_length_) != numbers.record_length)
    damaged(path, "the record length " + std::to_string(numbers.record_length) +
                      " does not match the fields' widths (" +
                      std::to_string(table->record_length_) + ")", where);
  if (numbers.length + numbers.record_count * numbers.record_length > file_size)
    damaged(path, "the header counts " + std::to_string(numbers.record_count) +
                      " records but the file ends before them", where);
  table->marks_ = numbers.marks;
  table->count_ = static_cast<long>(numbers.record_count);
  table->read_records(numbers.length, where);
  return table;
}

std::unique_ptr<DbfTable> DbfTable::create(const std::string& path, std::vector<FieldDesc> fields,
                                           std::source_location where, HeaderMarks marks) {
  if (fields.empty())
    report_and_abort(kCreateError, "dbcreate", path, path + ": a table needs at least one field",
                     where);
  // The header length is a 16-bit number: 32 bytes, 32 per field, the end byte and a backlink.
  if (fields.size() > (0xFFFF - kHeaderSize - 1 - backlink_size(marks.version)) / kDescriptorSize)
    report_and_abort(
        kCreateError, "dbcreate", path,
        path + ": " + std::to_string(fields.size()) + " fields do not fit a table header", where);
  for (FieldDesc& f : fields) {
    const char type = static_cast<char>(f.type & ~0x20);
    // A character field's decimals byte holds the high byte of a wide width, so a decimals
    // value there would change the width when the table is read again.
    if (type == 'C') f.decimals = 0;
    const int widest = type == 'C' ? 65534 : 255;
    if (!known_type(type) || f.width < 1 || f.width > widest || f.decimals < 0 ||
        f.decimals > 254 || f.name.empty() || f.name.size() > 10)
      report_and_abort(kCreateError, "dbcreate", path,
                       path + ": field '" + f.name + "' has no valid name, type, width or decimals",
                       where);
  }
  std::unique_ptr<DbfTable> table =
      locked(path, open_to_write(path, O_RDWR | O_CREAT, 0644), 0, Purpose::create, where);
  table->set_fields(std::move(fields));
  if (table->record_length_ > 65535)
    report_and_abort(kCreateError, "dbcreate", path, path + ": records longer than 65535 bytes",
                     where);
  const unsigned char default_version = table->marks_.version;
  table->marks_ = marks;
  if (marks.version == 0) {
    table->marks_.version = default_version;
    for (const FieldDesc& f : table->fields_)
      if (f.type == 'M') table->marks_.version = 0x83;
  }
  table->write_file(where);
  return table;
}

long DbfTable::append_blank() {
  records_.insert(records_.end(), blank_.begin(), blank_.end());
  changed_ = true;
  return ++count_;
}

void DbfTable::reserve(long n) {
  records_.reserve(records_.size() + static_cast<size_t>(n) * static_cast<size_t>(record_length_));
}

void DbfTable::pack() {
  const size_t length = static_cast<size_t>(record_length_);
  size_t kept = 0;
  for (long n = 1; n <= count_; ++n) {
    const char* rec = record(n);
    if (rec[0] == '*') continue;
    if (kept != static_cast<size_t>(n - 1)) std::memmove(records_.data() + kept * length, rec, length);
    ++kept;
  }
  records_.resize(kept * length);
  count_ = static_cast<long>(kept);
  changed_ = true;
}

void DbfTable::write_file(std::source_location where) { write_records(records_.data(), count_, where); }

void DbfTable::close_with_records_of(const DbfTable& source, std::source_location where) {
  if (fd_ < 0) return;
  write_records(source.records_.data(), source.count_, where);
  ::close(fd_);
  fd_ = -1;
}

std::string DbfTable::header_bytes(long count) const {
  const size_t header_length =
      kHeaderSize + kDescriptorSize * fields_.size() + 1 + backlink_size(marks_.version);
  std::string header(header_length, '\0');
  std::time_t now = std::time(nullptr);
  std::tm today{};
  localtime_r(&now, &today);
  header[0] = static_cast<char>(marks_.version);
  header[1] = static_cast<char>(today.tm_year);  // years since 1900, as readers take it
  header[2] = static_cast<char>(today.tm_mon + 1);
  header[3] = static_cast<char>(today.tm_mday);
  put_u32(header, 4, static_cast<unsigned long>(count));
  put_u16(header, 8, static_cast<unsigned>(header_length));
  put_u16(header, 10, static_cast<unsigned>(record_length_));
  header[28] = static_cast<char>(marks_.table_flags);
  header[29] = static_cast<char>(marks_.language_driver);
  size_t at = kHeaderSize;
  for (const FieldDesc& f : fields_) {
    for (size_t i = 0; i < f.name.size() && i < 10; ++i)
      header[at + i] = static_cast<char>(std::toupper(static_cast<unsigned char>(f.name[i])));
    header[at + 11] = f.type;
    int width = f.width, decimals = f.decimals;
    if (f.type == 'C' && width > 255) {  // the usual extension for wide character fields
      decimals = width / 256;
      width %= 256;
    }
    header[at + 16] = static_cast<char>(width);
    header[at + 17] = static_cast<char>(decimals);
    if (visual_foxpro(marks_.version)) {
      put_u32(header, at + 12, f.displacement);
      header[at + 18] = static_cast<char>(f.flags);
    }
    at += kDescriptorSize;
  }
  header[at] = kHeaderEnd;
  return header;
}

void DbfTable::ensure_header(std::string header, std::source_location where) {
  struct stat st {};
  if (::fstat(fd_, &st) != 0 || static_cast<size_t>(st.st_size) >= header.size()) return;
  put_u32(header, 4, 0);
  if (const int error = write_all(fd_, header, off_t{0}).error) {
    ::unlink(path_.c_str());
    abort_on_system_error(kWriteError, "dbcloseall", path_, error, where,
                          "; the table could not be written and was removed");
  }
}

void DbfTable::write_records(const char* records, long count, std::source_location where) {
  if (read_only_ != 0)
    abort_on_system_error(kWriteError, "dbcloseall", path_, read_only_, where,
                          "; the changes cannot be written");
  std::string header = header_bytes(count);
  ensure_header(header, where);
  // Then the records, and the header last: until it is written, the header in the file counts
  // only records that are in the file. A write the disk refuses leaves a header that counts the
  // records that reached it.
  const size_t record_length = static_cast<size_t>(record_length_);
  const Written body = write_all(
      fd_, {records, static_cast<size_t>(count) * record_length}, static_cast<off_t>(header.size()));
  const size_t kept = body.error == 0 ? static_cast<size_t>(count) : body.bytes / record_length;
  const size_t end_at = header.size() + kept * record_length;
  const int end_error = write_all(fd_, {&kFileEnd, 1}, static_cast<off_t>(end_at)).error;
  put_u32(header, 4, static_cast<unsigned long>(kept));
  if (const int error = write_all(fd_, header, off_t{0}).error)
    abort_on_system_error(kWriteError, "dbcloseall", path_, error, where);
  int error = body.error != 0 ? body.error : end_error;
  if (::ftruncate(fd_, static_cast<off_t>(end_at + (end_error == 0 ? 1 : 0))) != 0 && error == 0)
    error = errno;
  if (error != 0)
    abort_on_system_error(kWriteError, "dbcloseall", path_, error, where,
                          "; the file holds " + std::to_string(kept) + " of its " +
                              std::to_string(count) + " records");
  changed_ = false;
}

void DbfTable::close(std::source_location where) {
  if (fd_ < 0) return;
  if (changed_) write_file(where);
  ::close(fd_);
  fd_ = -1;
}

}  // namespace platform
