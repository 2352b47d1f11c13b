// A dBase III table file held in memory while it is open.
//
// The file is read whole when opened and written back whole when it is closed after a change,
// so records are read and written without a system call each. The file stays locked against
// other runs while it is open.
#pragma once

#include <memory>
#include <source_location>
#include <string>
#include <string_view>
#include <vector>

#include "platform/memory.h"

namespace platform {

struct FieldDesc {
  std::string name;  // lower case
  char type = 'C';   // upper case: C, N, F, L, D, M
  int width = 0;
  int decimals = 0;
  int offset = 0;    // from the start of the record, after the deleted mark
  // As a Visual FoxPro header holds them (0 elsewhere): the field's place in the record, and
  // its flags (system, may be null, binary).
  unsigned long displacement = 0;
  unsigned char flags = 0;
};

// The header bytes that say how a table's bytes are to be read, beside its fields: a copy,
// whose records are its source's byte for byte, keeps them.
struct HeaderMarks {
  // Which program's format it is, and which memo file goes with it; 0 for dBase III's (flagged
  // for a memo file when a field is a memo).
  unsigned char version = 0;
  unsigned char table_flags = 0;      // byte 28: 0x01 a structural index, 0x02 a memo file,
                                      // 0x04 a database
  unsigned char language_driver = 0;  // byte 29: the code page of the texts; 0 for none named
};

class DbfTable {
 public:
  ~DbfTable();
  DbfTable(const DbfTable&) = delete;
  DbfTable& operator=(const DbfTable&) = delete;

  // Opens "path" exclusively. A missing, locked or damaged file is an error report naming the
  // file and the problem, and ends the run: none of them can be let pass.
  static std::unique_ptr<DbfTable> open(const std::string& path, std::source_location where);
  // Creates (or replaces) "path" as an empty table with these fields and writes it at once,
  // its header marked with `marks`.
  static std::unique_ptr<DbfTable> create(const std::string& path, std::vector<FieldDesc> fields,
                                          std::source_location where, HeaderMarks marks = {});

  const std::string& path() const { return path_; }
  const std::vector<FieldDesc>& fields() const { return fields_; }
  // Position (from 0) of the field with this name, matched without regard to case; -1 if none.
  int field_index(std::string_view name) const;
  long count() const { return count_; }
  int record_length() const { return record_length_; }
  // The version byte: which program's format it is, and which memo file goes with it.
  unsigned char version() const { return marks_.version; }
  const HeaderMarks& marks() const { return marks_; }

  // Record n (from 1 to count()): the deleted mark, then the fields.
  char* record(long n) { return records_.data() + (n - 1) * static_cast<size_t>(record_length_); }
  const char* record(long n) const {
    return records_.data() + (n - 1) * static_cast<size_t>(record_length_);
  }
  // All blanks: what a table at its end reads.
  const char* blank_record() const { return blank_.data(); }

  // Appends a blank record and returns its number.
  long append_blank();
  // Reserves room for n more records (for bulk appends).
  void reserve(long n);
  // Removes the records whose deleted mark is set.
  void pack();
  // Records that a record changed, so that close() writes the file back.
  void mark_changed() { changed_ = true; }

  // Writes the table back when it changed, then releases the file.
  void close(std::source_location where);
  // Writes the table with every record of "source", a table of the same fields, in record
  // order, then releases the file: a copy that never holds the records a second time.
  void close_with_records_of(const DbfTable& source, std::source_location where);

 private:
  enum class Purpose { open, create };

  DbfTable() = default;
  // The table of the file just opened as `fd` (-1, with errno set, when it could not be), once
  // the file is locked against other runs. Failures are reported as the open's or the create's.
  static std::unique_ptr<DbfTable> locked(const std::string& path, int fd, int read_only,
                                          Purpose purpose, std::source_location where);
  // Lays the fields out and sizes the records by them.
  void set_fields(std::vector<FieldDesc> fields);
  // Reads the count_ records that begin at `header_length` and checks their deleted marks.
  void read_records(size_t header_length, std::source_location where);

  void write_file(std::source_location where);
  // Writes the header and `count` records in an order that leaves a valid table at every step.
  void write_records(const char* records, long count, std::source_location where);
  // The header and field descriptors for `count` records, dated today.
  std::string header_bytes(long count) const;
  // A file too short for `header` (a table just created) first gets it, counting no records:
  // without it the file is no table at all, and none is better than one no reader opens.
  void ensure_header(std::string header, std::source_location where);

  std::string path_;
  int fd_ = -1;
  int read_only_ = 0;  // why the file could be opened for reading only; 0 when it is writable
  std::vector<FieldDesc> fields_;
  int record_length_ = 1;
  long count_ = 0;
  BulkVector<char> records_;
  std::vector<char> blank_;
  HeaderMarks marks_{.version = 0x03};
  bool changed_ = false;
};

// Whether the version byte names a Visual FoxPro table.
bool visual_foxpro(unsigned char version);

// Builds a field list with offsets from names, types, widths and decimals.
std::vector<FieldDesc> layout_fields(std::vector<FieldDesc> fields);

}  // namespace platform
