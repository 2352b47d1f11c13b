// Any bytes as a table file ("ipc.dbf", a cosine table): opening it, walking every record and
// reading every field by position ends in records or in the platform's error report, never in a
// crash. A table that opens is also left as it was, and its copy and a changed table written back
// are valid tables that open again with the same records.
#include <cstdint>
#include <string>
#include <vector>

#include "diversity/cosine_table.h"
#include "fuzz/support.h"
#include "platform/runtime.h"

namespace {

using Records = std::vector<std::string>;

volatile double sink;  // keeps the numeric reads from being optimised away

// Every record of the current table as its deleted mark and fields (found by the name of each
// position, as the program finds them), walked in order and then visited by number.
Records walk() {
  std::vector<platform::Field> fields;
  for (int n = 1; n <= platform::fcount(); ++n) fields.emplace_back(platform::field(n));
  Records records;
  double sum = 0;
  for (platform::dbgotop(); !platform::eof(); platform::DbSkip()) {
    std::string record(1, platform::deleted() ? '*' : ' ');
    for (const platform::Field& f : fields) {
      record += f.text();
      sum += f.num();
    }
    records.push_back(std::move(record));
  }
  if (static_cast<long>(records.size()) != platform::lastrec())
    fuzz::fail("the walk saw " + std::to_string(records.size()) + " of " +
               std::to_string(platform::lastrec()) + " records");
  for (long n = 1; n <= platform::lastrec(); ++n) {
    platform::dbgoto(n);
    if (platform::recno() != n || platform::eof()) fuzz::fail("dbgoto missed record " + std::to_string(n));
  }
  sink = sum;
  return records;
}

// As the diversity step reads a cosine table: columns by position, past the last field and
// past the last record (the blank record, which reads 0).
void read_as_cosine_table() {
  const diversity::CosineTable cells;
  const int columns = platform::fcount();
  if (!platform::field(0).empty() || !platform::field(columns + 1).empty())
    fuzz::fail("a field name outside the fields");
  double sum = 0;
  for (platform::dbgotop(); !platform::eof(); platform::DbSkip())
    for (long column = 0; column <= columns + 1; ++column) sum += cells.value(column);
  platform::dbgoto(platform::lastrec() + 1);
  if (!platform::eof()) fuzz::fail("dbgoto past the end is not at the end");
  for (long column = 0; column <= columns + 1; ++column)
    if (cells.value(column) != 0) fuzz::fail("the blank record reads a number");
  sink = sum;
}

// A blank record with a value put into every field it takes.
void append_one() {
  platform::dbappend();
  for (int n = 1; n <= platform::fcount(); ++n) {
    const platform::Field f(platform::field(n));
    if (f.numeric()) {
      f.put(7.0);
    } else {
      f.put("x");  // a date, logical or memo field reports a type mismatch, let pass
    }
  }
}

void same_records(const Records& got, const Records& expected, const std::string& what) {
  if (got.size() < expected.size()) fuzz::fail(what + ": records lost");
  for (size_t i = 0; i < expected.size(); ++i)
    if (got[i] != expected[i]) fuzz::fail(what + ": record " + std::to_string(i + 1) + " changed");
}

void exercise(std::string_view input) {
  fuzz::write_file("t.dbf", input);
  fuzz::write_file("c.dbf", input);

  platform::DbSelectArea(1);
  platform::DbUseArea("t");
  const Records original = walk();
  const long count = platform::lastrec();

  platform::DbSelectArea(2);
  platform::DbUseArea("c");
  read_as_cosine_table();

  // As "ipc.dbf" becomes vos: a copy, then fields written.
  platform::DbSelectArea(1);
  platform::dbcopy("k");
  platform::dbcloseall();
  if (fuzz::read_file("t.dbf") != input) fuzz::fail("reading the table changed its file");
  fuzz::check_table_file("k.dbf", count);

  platform::DbSelectArea(3);
  platform::DbUseArea("k");
  const Records copied = walk();
  if (copied.size() != original.size()) fuzz::fail("the copy has another record count");
  same_records(copied, original, "the copy");
  append_one();
  platform::dbcloseall();
  fuzz::check_table_file("k.dbf", count + 1);

  platform::DbUseArea("k");
  const Records changed = walk();
  if (static_cast<long>(changed.size()) != count + 1) fuzz::fail("the appended record is lost");
  same_records(changed, original, "the changed table");
  platform::dbcloseall();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  fuzz::setup_process(argc, argv);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // An error report that ends the run is a sound answer to a damaged table.
  fuzz::run_input(fuzz::bytes_of(data, size), exercise, "reading the table", fuzz::AbortIs::answer);
  return 0;
}
