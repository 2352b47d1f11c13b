// Any bytes as a normalised extract: the delimited import into tables shaped like ti and inv
// stores exactly what the reading rules give for each line (checked against a plain model of
// those rules), and the tables written afterwards open again with the same records. The same
// bytes then go through the whole making of ti: header line removal, fyear, nr and the marks.
#include <cstdint>
#include <source_location>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/support.h"
#include "pipeline/working_tables.h"
#include "platform/runtime.h"
#include "platform/table.h"
#include "platform/text.h"

namespace {

struct Shape {
  const char* table;
  std::vector<platform::FieldDesc> fields;
  std::string empty_file;  // the table with no records, written once
};

std::vector<Shape>& shapes() {
  static std::vector<Shape> all = {
      {"rawti",
       {{"id", 'C', 20, 0, 0}, {"patnr", 'C', 35, 0, 0}, {"fdate", 'C', 20, 0, 0},
        {"fyear", 'N', 4, 0, 0}, {"nr", 'C', 10, 0, 0}, {"tc", 'N', 5, 0, 0}},
       {}},
      {"rawinv",
       {{"id", 'C', 20, 0, 0}, {"patnr", 'C', 35, 0, 0}, {"city", 'C', 80, 0, 0},
        {"state", 'C', 6, 0, 0}, {"cc", 'C', 10, 0, 0}, {"country", 'C', 30, 0, 0},
        {"invnr", 'C', 12, 0, 0}, {"nr", 'C', 10, 0, 0}},
       {}},
  };
  return all;
}

// --- The reading rules, plainly ---------------------------------------------------------------

bool line_end_byte(char c) { return c == '\r' || c == '\n' || c == '\x1a'; }

// A line ends after each LF; the last one needs none. The bytes CR, LF and 26 that end a line
// are not part of it.
std::vector<std::string> lines_of(std::string_view text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t lf = text.find('\n', start);
    size_t next = lf == std::string_view::npos ? text.size() : lf + 1;
    std::string line(text.substr(start, next - start));
    while (!line.empty() && line_end_byte(line.back())) line.pop_back();
    lines.push_back(line);
    start = next;
  }
  return lines;
}

std::string padded(std::string value, size_t width) {
  value.resize(width, ' ');
  return value;
}

// The record a line makes: its deleted mark (blank) and its fields at their widths.
std::string expected_record(const std::string& line, const std::vector<platform::FieldDesc>& fields) {
  std::string record = " ";
  size_t pos = 0;
  bool columns_left = true;
  for (const platform::FieldDesc& f : fields) {
    const size_t width = static_cast<size_t>(f.width);
    if (!columns_left) {
      record += std::string(width, ' ');
      continue;
    }
    size_t comma = line.find(',', pos);
    if (f.type == 'N') {
      std::string raw = line.substr(pos, comma == std::string::npos ? std::string::npos : comma - pos);
      std::string text = platform::str(platform::val(raw.substr(0, width)), f.width, f.decimals);
      record += text[0] == '*' ? std::string(width, ' ') : text;  // an overflow leaves it blank
    } else if (pos < line.size() && line[pos] == '"') {
      size_t closing = line.find('"', pos + 1);
      if (closing == std::string::npos) {
        record += padded(line.substr(pos + 1, width), width);
        columns_left = false;
        continue;
      }
      record += padded(line.substr(pos + 1, std::min(width, closing - pos - 1)), width);
      comma = line.find(',', closing + 1);
    } else {
      while (pos < line.size() && (line[pos] == ' ' || line[pos] == '\t')) ++pos;
      comma = line.find(',', pos);
      std::string value = line.substr(pos, comma == std::string::npos ? std::string::npos : comma - pos);
      record += padded(value.substr(0, width), width);
    }
    if (comma == std::string::npos) {
      columns_left = false;
    } else {
      pos = comma + 1;
    }
  }
  return record;
}

// --- The tables -----------------------------------------------------------------------------

// Every record as its deleted mark and its fields, by position.
std::vector<std::string> stored_records() {
  std::vector<platform::Field> fields;
  for (int n = 1; n <= platform::fcount(); ++n) fields.emplace_back(platform::field(n));
  std::vector<std::string> records;
  for (platform::dbgotop(); !platform::eof(); platform::DbSkip()) {
    std::string record(1, platform::deleted() ? '*' : ' ');
    for (const platform::Field& f : fields) record += f.view();
    records.push_back(std::move(record));
  }
  return records;
}

void reopens_with(const std::string& table, long records) {
  fuzz::check_table_file(table + ".dbf", records);
  platform::DbUseArea(table);
  if (platform::lastrec() != records) fuzz::fail(table + " reopens with another record count");
  platform::dbcloseall();
}

void import_into(const Shape& shape, const std::vector<std::string>& lines) {
  fuzz::write_file(std::string(shape.table) + ".dbf", shape.empty_file);
  platform::DbSelectArea(1);
  platform::DbUseArea(shape.table);
  platform::dbappdel("in.txt");
  const std::vector<std::string> stored = stored_records();
  if (stored.size() != lines.size())
    fuzz::fail(std::string(shape.table) + ": " + std::to_string(stored.size()) + " records from " +
               std::to_string(lines.size()) + " lines");
  for (size_t i = 0; i < lines.size(); ++i)
    if (stored[i] != expected_record(lines[i], shape.fields))
      fuzz::fail(std::string(shape.table) + ": record " + std::to_string(i + 1) + " is\n[" +
                 stored[i] + "]\nbut the line gives\n[" + expected_record(lines[i], shape.fields) + "]");
  platform::dbcloseall();
  reopens_with(shape.table, static_cast<long>(lines.size()));
}

// ti as the program makes it: nr tags the record, and only future years are marked.
void check_ti(long records) {
  platform::DbSelectArea(1);
  platform::DbUseArea("ti");
  const platform::Field fyear("fyear");
  const platform::Field nr("nr");
  const int this_year = platform::year(platform::date());
  for (platform::dbgotop(); !platform::eof(); platform::DbSkip()) {
    // Built by appending: g++ 12 at -O2 takes `"n" + std::string` for an overlapping memcpy
    // (-Wrestrict), a false positive.
    std::string expected_nr = "n";
    expected_nr += std::to_string(platform::recno());
    if (platform::trim(nr.view()) != expected_nr)
      fuzz::fail("ti: nr of record " + std::to_string(platform::recno()));
    if (platform::deleted() != (fyear.num() > this_year))
      fuzz::fail("ti: the mark of record " + std::to_string(platform::recno()));
  }
  platform::dbcloseall();
  reopens_with("ti", records);
}

void exercise(std::string_view input) {
  fuzz::write_file("in.txt", input);
  const std::vector<std::string> lines = lines_of(input);
  for (const Shape& shape : shapes()) import_into(shape, lines);

  // The first line is the extract's header line and leaves the table.
  const long records = lines.empty() ? 0 : static_cast<long>(lines.size()) - 1;
  fuzz::write_file("applyear.txt", input);
  pipeline::make_ti();
  platform::dbcloseall();
  check_ti(records);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  fuzz::setup_process(argc, argv);
  const fuzz::InWorkDir inside;
  for (Shape& shape : shapes()) {
    const std::string file = std::string(shape.table) + ".dbf";
    auto table = platform::DbfTable::create(file, shape.fields, std::source_location::current());
    table->close(std::source_location::current());
    shape.fields = platform::layout_fields(shape.fields);
    shape.empty_file = fuzz::read_file(file);
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Nothing here may end the run: every line of any extract makes a record.
  fuzz::run_input(fuzz::bytes_of(data, size), exercise, "the import", fuzz::AbortIs::finding);
  return 0;
}
