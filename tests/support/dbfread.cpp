// The reader is a Python script run with the system's python3-dbfread. It prints length-prefixed
// items ("<length>:<bytes>"), so any byte in a value comes through unchanged and unambiguously.
#include "support/dbfread.h"

#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>

#include "support/workdir.h"

namespace testing_support {

namespace {

// dbfread keeps live and deleted records in two lists; the flag bytes of the file put them back
// in file order. The checks beyond dbfread's own are those that other dBase readers depend on:
// a record length that matches the fields and a record count that matches the records.
constexpr const char* kReaderScript = R"PY(
import sys
import dbfread

def fail(message):
    sys.stderr.write(message + "\n")
    sys.exit(1)

try:
    table = dbfread.DBF(sys.argv[1], load=True, recfactory=None,
                        char_decode_errors='surrogateescape')
except Exception as error:
    fail(type(error).__name__ + ": " + str(error))

header = table.header
fields_length = 1 + sum(field.length for field in table.fields)
if header.recordlen != fields_length:
    fail("record length %d in the header, %d from the fields" % (header.recordlen, fields_length))

with open(table.filename, 'rb') as file:
    data = file.read()
flags = []
position = header.headerlen
while position < len(data) and data[position:position + 1] != b'\x1a':
    flag = data[position]
    if flag not in (0x20, 0x2a):
        fail("record %d has the flag byte 0x%02x" % (len(flags) + 1, flag))
    if position + header.recordlen > len(data):
        fail("record %d is cut short by the end of the file" % (len(flags) + 1))
    flags.append(flag == 0x2a)
    position += header.recordlen
if header.numrecords != len(flags):
    fail("the header counts %d records, the file holds %d" % (header.numrecords, len(flags)))

out = []
def item(value):
    if not isinstance(value, str):
        value = str(value)
    raw = value.encode(table.encoding, 'surrogateescape')
    out.append(str(len(raw)).encode('ascii') + b':' + raw)

item(len(table.fields))
for field in table.fields:
    item(field.name)
    item(field.type)
    item(field.length)
    item(field.decimal_count)
live = iter(table.records)
deleted = iter(table.deleted)
item(len(flags))
for is_deleted in flags:
    record = next(deleted) if is_deleted else next(live)
    item(1 if is_deleted else 0)
    for name, value in record:
        item(value)
sys.stdout.buffer.write(b''.join(out))
)PY";

// Walks the script's output one length-prefixed item at a time. It keeps a reference to the text,
// which must outlive the reader.
class ItemReader {
 public:
  explicit ItemReader(const std::string& text) : text_(text) {}

  std::string next() {
    // Only the digits before the colon are parsed; then exactly that many bytes are taken, so
    // "3:a:b" gives "a:b" and values may hold colons or digits.
    const size_t colon = text_.find(':', position_);
    if (colon == std::string::npos) throw std::runtime_error("reader output ends early");
    const size_t length = std::stoul(text_.substr(position_, colon - position_));
    // Bad digits make stoul or stoi throw as well, and each such error is caught in
    // read_with_dbfread.
    if (colon + 1 + length > text_.size()) throw std::runtime_error("reader output cut short");
    std::string value = text_.substr(colon + 1, length);
    position_ = colon + 1 + length;
    return value;
  }
  int next_number() { return std::stoi(next()); }
  bool at_end() const { return position_ == text_.size(); }

 private:
  const std::string& text_;
  size_t position_ = 0;
};

// Items are read in the script's order: the field count, four items per field, the record count,
// and per record the deleted flag followed by one value per field.
DbfContents parse_contents(const std::string& output) {
  DbfContents contents;
  ItemReader reader(output);
  const int field_count = reader.next_number();
  for (int i = 0; i < field_count; ++i) {
    contents.field_names.push_back(reader.next());
    contents.field_types.push_back(reader.next());
    contents.field_widths.push_back(reader.next_number());
    contents.field_decimals.push_back(reader.next_number());
  }
  const int record_count = reader.next_number();
  for (int r = 0; r < record_count; ++r) {
    contents.deleted.push_back(reader.next() == "1");
    std::vector<std::string> values;
    for (int i = 0; i < field_count; ++i) values.push_back(reader.next());
    contents.records.push_back(std::move(values));
  }
  // Leftover bytes mean the output and this parser disagree about the item order or count.
  if (!reader.at_end()) throw std::runtime_error("reader output has bytes left over");
  return contents;
}

}  // namespace

// The file is made absolute because the child runs in the temporary directory. A nonzero exit, or
// output that does not parse, records a nonfatal failure and returns empty contents instead of
// throwing.
DbfContents read_with_dbfread(const std::filesystem::path& file) {
  const RunResult run =
      run_command({PYTHON_WITH_DBFREAD, "-c", kReaderScript, std::filesystem::absolute(file).string()},
                  std::filesystem::temp_directory_path());
  if (run.exit_status != 0) {
    ADD_FAILURE() << "dbfread cannot read " << file << ": " << run.err;
    return {};
  }
  try {
    return parse_contents(run.out);
  } catch (const std::exception& error) {
    ADD_FAILURE() << "unreadable dbfread output for " << file << ": " << error.what();
    return {};
  }
}

}  // namespace testing_support
