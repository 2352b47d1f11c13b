// dBase tables across the boundary: tables written by the tests' own writer open in the
// platform, tables the platform writes open in an independent reader, damaged files are error
// reports, and an open table is refused to every other process.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/run_end.h"
#include "platform/table.h"
#include "support/dbf_writer.h"
#include "support/dbfread.h"
#include "work_area_fixture.h"

namespace {

using namespace platform;
using testing_support::DbfContents;
using testing_support::read_with_dbfread;
using testing_support::TestField;
using testing_support::TestRecord;
using testing_support::test_dbf_bytes;
using testing_support::write_test_dbf;

using TableTest = WorkAreaTest;

// Reads a byte as 0..255; a plain char could be negative and would spread its sign into the shifts
// below.
unsigned byte_at(const std::string& bytes, size_t at) {
  return static_cast<unsigned char>(bytes[at]);
}
// Little-endian: the low byte comes first, so 0x61 0x00 reads 97.
unsigned u16_at(const std::string& bytes, size_t at) {
  return byte_at(bytes, at) | byte_at(bytes, at + 1) << 8;
}
// Two little-endian halves, the low half first.
uint32_t u32_at(const std::string& bytes, size_t at) {
  return u16_at(bytes, at) | static_cast<uint32_t>(u16_at(bytes, at + 2)) << 16;
}
// Writes the low byte, then the high one; values above 0xFFFF lose their upper bits.
void put_u16(std::string& bytes, size_t at, unsigned value) {
  bytes[at] = static_cast<char>(value & 0xFF);
  bytes[at + 1] = static_cast<char>(value >> 8);
}
void put_u32(std::string& bytes, size_t at, uint32_t value) {
  put_u16(bytes, at, value & 0xFFFF);
  put_u16(bytes, at + 2, value >> 16);
}

// A dBase III memo file with one memo in block 1.
std::string memo_file(const std::string& memo) {
  // Block 0 is a 512-byte header. The memo goes in block 1, so the next free block is 2, and the
  // file is 1024 bytes long.
  std::string bytes(512, '\0');
  put_u32(bytes, 0, 2);  // next free block
  // Two 0x1A bytes end the memo, and the block is padded with zeros to 512 bytes.
  std::string block = memo + "\x1A\x1A";
  block.resize(512, '\0');
  return bytes + block;
}

// One field of each type the reader handles: character, numeric, float, logical, date and memo.
const std::vector<TestField> kMixedFields = {
    {"city", 'C', 12, 0}, {"amount", 'N', 9, 3}, {"ratio", 'F', 10, 4},
    {"sure", 'L', 1, 0},  {"born", 'D', 8, 0},   {"note", 'M', 10, 0}};
// The second record has every field but city and sure blank, and carries the deletion mark.
const std::vector<TestRecord> kMixedRecords = {
    {{"Essen", "-12.345", "0.2500", "T", "20240131", "1"}, false},
    {{"Zurich", "", "", "F", "", ""}, true},
};

// Field names are matched without regard to case. A memo field reads as its raw block reference,
// right-aligned in its ten characters, not as the memo text.
TEST_F(TableTest, ReadsEveryFieldTypeOfAForeignTable) {
  write_test_dbf(dir_ / "mixed.dbf", kMixedFields, kMixedRecords);
  dir_.write("mixed.dbt", memo_file("first memo"));
  DbUseArea("mixed");
  ASSERT_EQ(fcount(), 6);
  EXPECT_EQ(lastrec(), 2);
  EXPECT_EQ(recno(), 1);
  const std::vector<std::string> names = {"city", "amount", "ratio", "sure", "born", "note"};
  for (int n = 1; n <= 6; ++n) EXPECT_EQ(field(n), names[static_cast<size_t>(n - 1)]);

  const Field city("CITY"), amount("amount"), ratio("Ratio"), sure("sure"), born("born"),
      note("note");
  EXPECT_EQ(city.text(), "Essen       ");
  EXPECT_DOUBLE_EQ(amount.num(), -12.345);
  EXPECT_EQ(amount.decimals(), 3);
  EXPECT_DOUBLE_EQ(ratio.num(), 0.25);
  EXPECT_EQ(ratio.type(), 'F');
  EXPECT_EQ(sure.text(), "T");
  EXPECT_EQ(born.text(), "20240131");
  EXPECT_EQ(note.text(), "         1");
  EXPECT_FALSE(deleted());

  DbSkip();
  EXPECT_EQ(city.text(), "Zurich      ");
  EXPECT_EQ(amount.num(), 0.0);  // blank
  EXPECT_EQ(ratio.num(), 0.0);
  EXPECT_TRUE(deleted());  // marked records stay visible
  DbSkip();
  EXPECT_TRUE(eof());
}

// Each of the three records holds r*1000+f+0.5 in field f, so record 2 gives 2124.5 in field 124.
TEST_F(TableTest, ReadsSixHundredThirtyNumericFields) {
  std::vector<TestField> fields;
  for (int f = 1; f <= 630; ++f) fields.push_back({"c" + std::to_string(f), 'N', 8, 3});
  std::vector<TestRecord> records;
  for (int r = 1; r <= 3; ++r) {
    TestRecord record;
    for (int f = 1; f <= 630; ++f) record.values.push_back(std::to_string(r * 1000 + f) + ".5");
    records.push_back(record);
  }
  write_test_dbf(dir_ / "cos.dbf", fields, records);

  DbUseArea("cos");
  EXPECT_EQ(fcount(), 630);
  EXPECT_EQ(field(630), "c630");
  dbgoto(2);
  for (int f : {1, 124, 125, 629, 630})
    EXPECT_DOUBLE_EQ(Field(field(f)).num(), 2000 + f + 0.5) << "field " << f;
}

// 1024 fields, the record 65535 bytes long: the most a dBase header can state.
TEST_F(TableTest, ReadsAndCopiesTheWidestRecords) {
  std::vector<TestField> fields;
  // 1023 fields of 64 plus one of 62 make 65534 bytes. With the one-byte deletion flag the record
  // is 65535 bytes, the largest value the 16-bit length at offset 10 can hold.
  for (int f = 1; f <= 1024; ++f) fields.push_back({"f" + std::to_string(f), 'C', f < 1024 ? 64 : 62, 0});
  std::vector<TestRecord> records(2);
  for (int r = 0; r < 2; ++r)
    for (int f = 1; f <= 1024; ++f)
      records[static_cast<size_t>(r)].values.push_back("r" + std::to_string(r + 1) + "f" + std::to_string(f));
  const std::string bytes = test_dbf_bytes(fields, records);
  ASSERT_EQ(u16_at(bytes, 10), 65535u);
  dir_.write("wide.dbf", bytes);

  DbUseArea("wide");
  EXPECT_EQ(fcount(), 1024);
  DbSkip();
  EXPECT_EQ(Field("f1").text().substr(0, 5), "r2f1 ");
  // "r2f1024" is 7 characters, padded with 55 blanks to the width of 62.
  EXPECT_EQ(Field("f1024").text(), "r2f1024" + std::string(55, ' '));

  // The copy is taken after the skip, yet it holds both records, first one included.
  dbcopy("widecopy");
  dbcloseall();
  const DbfContents copy = read_with_dbfread(dir_ / "widecopy.dbf");
  ASSERT_EQ(copy.field_names.size(), 1024u);
  EXPECT_EQ(copy.field_names[1023], "F1024");
  EXPECT_EQ(copy.field_widths[1023], 62);
  ASSERT_EQ(copy.records.size(), 2u);
  EXPECT_EQ(copy.records[1][1023], "r2f1024");
  EXPECT_EQ(copy.records[0][0], "r1f1");
}

TEST_F(TableTest, CreatedTableOpensInAnIndependentReader) {
  create_table("cities", {{"city", "c", 20, 0}, {"weight", "n", 10, 5}, {"count", "N", 6, 0}});
  const Field city("city"), weight("weight"), count("count");
  dbappend();
  city.put("Essen");
  weight.put(1.0 / 64);
  count.put(3);
  dbappend();
  city.put("Zurich");
  weight.put(-2.5);
  dbappend();
  city.put("gone");
  weight.put(0.5);
  count.put(7);
  dbdelete();
  dbcloseall();

  // dbfread upper-cases field names, trims character values and gives None for a blank numeric.
  // Record 2 never had count put, so it reads None.
  const DbfContents table = read_with_dbfread(dir_ / "cities.dbf");
  EXPECT_EQ(table.field_names, (std::vector<std::string>{"CITY", "WEIGHT", "COUNT"}));
  EXPECT_EQ(table.field_types, (std::vector<std::string>{"C", "N", "N"}));
  EXPECT_EQ(table.field_widths, (std::vector<int>{20, 10, 6}));
  EXPECT_EQ(table.field_decimals, (std::vector<int>{0, 5, 0}));
  EXPECT_EQ(table.deleted, (std::vector<bool>{false, false, true}));
  EXPECT_EQ(table.records, (std::vector<std::vector<std::string>>{
                               {"Essen", "0.01563", "3"}, {"Zurich", "-2.5", "None"}, {"gone", "0.5", "7"}}));

  // What other readers look for besides: version, today's date, lengths, the end byte.
  const std::string bytes = dir_.read("cities.dbf");
  const std::time_t now = std::time(nullptr);
  std::tm today{};
  localtime_r(&now, &today);
  EXPECT_EQ(byte_at(bytes, 0), 0x03u);
  EXPECT_EQ(byte_at(bytes, 1), static_cast<unsigned>(today.tm_year));  // years since 1900
  EXPECT_EQ(byte_at(bytes, 2), static_cast<unsigned>(today.tm_mon + 1));
  // Offset 4 holds the record count, offset 8 the header length and offset 10 the record length.
  EXPECT_EQ(u32_at(bytes, 4), 3u);
  // The header is 32 bytes of file header, 32 bytes per field and a terminator byte: 32+96+1 =
  // 129. A record is the deletion flag plus 20+10+6 = 37 bytes.
  EXPECT_EQ(u16_at(bytes, 8), 32u + 3 * 32 + 1);
  EXPECT_EQ(u16_at(bytes, 10), 37u);
  // 129 header bytes, 3×37 = 111 record bytes and one end-of-file byte make 241.
  EXPECT_EQ(bytes.size(), 32u + 3 * 32 + 1 + 3 * 37 + 1);
  EXPECT_EQ(bytes.back(), '\x1A');

  // The structure table it was made from is itself an ordinary table.
  const DbfContents structure = read_with_dbfread(dir_ / "struct.dbf");
  EXPECT_EQ(structure.field_names,
            (std::vector<std::string>{"FIELD_NAME", "FIELD_TYPE", "FIELD_LEN", "FIELD_DEC"}));
  EXPECT_EQ(structure.field_widths, (std::vector<int>{10, 1, 3, 4}));
  // Types keep the case they were given. A zero decimal count is stored blank, which dbfread reads
  // as None.
  EXPECT_EQ(structure.records, (std::vector<std::vector<std::string>>{
                                   {"city", "c", "20", "None"},
                                   {"weight", "n", "10", "5"},
                                   {"count", "N", "6", "None"}}));
}

// Packing drops r2 and r4, renumbers the rest 1..3 and leaves the area on record 1.
TEST_F(TableTest, PackRemovesMarkedRecordsAndShortensTheFile) {
  create_table("t", {{"name", "c", 4, 0}});
  const Field name("name");
  for (const char* text : {"r1", "r2", "r3", "r4", "r5"}) {
    dbappend();
    name.put(text);
  }
  for (long n : {2, 4}) {
    dbgoto(n);
    dbdelete();
  }
  dbpack();
  EXPECT_EQ(lastrec(), 3);
  EXPECT_EQ(recno(), 1);
  dbcloseall();

  const DbfContents table = read_with_dbfread(dir_ / "t.dbf");
  EXPECT_EQ(table.records, (std::vector<std::vector<std::string>>{{"r1"}, {"r3"}, {"r5"}}));
  EXPECT_EQ(table.deleted, (std::vector<bool>{false, false, false}));
}

// The copy's memo field reads back as the memo text, so the memo goes with it. dbfread turns dates
// into ISO form and logicals into True and False.
TEST_F(TableTest, CopyKeepsFieldsRecordsMarksAndMemos) {
  write_test_dbf(dir_ / "mixed.dbf", kMixedFields, kMixedRecords);
  dir_.write("mixed.dbt", memo_file("first memo"));
  DbUseArea("mixed");
  dbcopy("copy");
  dbcloseall();

  const DbfContents copy = read_with_dbfread(dir_ / "copy.dbf");
  EXPECT_EQ(copy.field_names,
            (std::vector<std::string>{"CITY", "AMOUNT", "RATIO", "SURE", "BORN", "NOTE"}));
  EXPECT_EQ(copy.field_types, (std::vector<std::string>{"C", "N", "F", "L", "D", "M"}));
  EXPECT_EQ(copy.field_widths, (std::vector<int>{12, 9, 10, 1, 8, 10}));
  EXPECT_EQ(copy.field_decimals, (std::vector<int>{0, 3, 4, 0, 0, 0}));
  EXPECT_EQ(copy.deleted, (std::vector<bool>{false, true}));
  EXPECT_EQ(copy.records, (std::vector<std::vector<std::string>>{
                              {"Essen", "-12.345", "0.25", "True", "2024-01-31", "first memo"},
                              {"Zurich", "None", "None", "False", "None", "None"}}));
  // The original was only read: it is left byte for byte as it was.
  EXPECT_EQ(dir_.read("mixed.dbf"), test_dbf_bytes(kMixedFields, kMixedRecords));
}

// A copy takes the records its area walks: all of them in record order, or those the filter
// lets through in the order of the controlling index. Either way the area ends at its end.
TEST_F(TableTest, CopyTakesTheRecordsOfTheAreasWalk) {
  // The four names are stored as c, a, d, b. An index on name walks a, b, c, d. The filter name >=
  // "c" keeps c and d in either order.
  struct Case {
    bool indexed;
    bool filtered;
    std::vector<std::vector<std::string>> copied;
  };
  const std::vector<Case> cases = {
      {false, false, {{"c"}, {"a"}, {"d"}, {"b"}}},
      {true, false, {{"a"}, {"b"}, {"c"}, {"d"}}},
      {false, true, {{"c"}, {"d"}}},
      {true, true, {{"c"}, {"d"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "indexed " << c.indexed << ", filtered " << c.filtered);
    create_table("t", {{"name", "c", 4, 0}});
    const Field name("name");
    for (const char* text : {"c", "a", "d", "b"}) {
      dbappend();
      name.put(text);
    }
    if (c.indexed) dbcreateindex("tn", "name", [&] { return name.text(); });
    // The stored text "c   " compares greater than or equal to "c", while "a   " and "b   "
    // compare less.
    if (c.filtered) dbsetfilte([&] { return name.text() >= "c"; }, "name >= 'c'");
    dbcopy("copy");
    EXPECT_TRUE(eof());
    dbcloseall();
    EXPECT_EQ(read_with_dbfread(dir_ / "copy.dbf").records, c.copied);
  }
}

// Creating a table over an existing one replaces its structure and drops all 50 records.
TEST_F(TableTest, CreateReplacesAnExistingTable) {
  create_table("t", {{"a", "c", 3, 0}});
  for (int i = 0; i < 50; ++i) dbappend();
  dbcloseall();
  create_table("t", {{"b", "n", 5, 1}});
  dbcloseall();
  const DbfContents table = read_with_dbfread(dir_ / "t.dbf");
  EXPECT_EQ(table.field_names, (std::vector<std::string>{"B"}));
  EXPECT_EQ(table.field_decimals, (std::vector<int>{1}));
  EXPECT_TRUE(table.records.empty());
}

// Decimals given to a character field must not turn into a wider field when read again.
TEST_F(TableTest, DecimalsOfACharacterFieldAreDropped) {
  // The two decimals given to the C10 field must leave its width at 10 when the table is read
  // again.
  create_table("t", {{"name", "c", 10, 2}});
  dbappend();
  Field("name").put("abc");
  dbcloseall();
  DbUseArea("t");
  EXPECT_EQ(Field("name").width(), 10);
  EXPECT_EQ(Field("name").text(), "abc       ");
  dbcloseall();
  EXPECT_EQ(read_with_dbfread(dir_ / "t.dbf").records,
            (std::vector<std::vector<std::string>>{{"abc"}}));
}

// 2046 fields fill a header to its 16-bit length; one more cannot be written.
TEST_F(TableTest, MoreFieldsThanAHeaderHoldsIsACreateError) {
  std::vector<NewField> fields;
  // 2046 fields need 32 + 2046×32 + 1 = 65505 header bytes, which fits in 16 bits. 2047 fields
  // need 65537, which does not.
  for (int f = 1; f <= 2047; ++f) fields.push_back({"f" + std::to_string(f), "c", 1, 0});
  const std::string report = aborting_report([&] { create_table("many", fields); });
  EXPECT_NE(report.find("many.dbf: 2047 fields do not fit a table header"), std::string::npos)
      << report;
  fields.pop_back();
  create_table("many", fields);
  dbcloseall();
  EXPECT_EQ(read_with_dbfread(dir_ / "many.dbf").field_names.size(), 2046u);
}

// The report names the file and carries the system's "No such file" text, and the area stays
// empty.
TEST_F(TableTest, MissingTableIsAnErrorNamingIt) {
  const std::string report = aborting_report([] { DbUseArea("nothere"); });
  EXPECT_NE(report.find("nothere.dbf"), std::string::npos) << report;
  EXPECT_NE(report.find("No such file"), std::string::npos) << report;
  EXPECT_FALSE(used());
}

// --- Damaged files ------------------------------------------------------------------------

struct Damage {
  // Each damage has a label for the trace, an edit applied to the sound table's bytes, and the
  // text the report must contain.
  const char* what;
  void (*apply)(std::string& bytes);
  const char* reported;
};

// Two fields (C8, N5.2) and two records: header 97 bytes, records 14 bytes, 126 bytes in all.
std::string sound_table() {
  // The header holds 32 bytes plus two 32-byte descriptors plus a terminator: 97. Each record is
  // the flag plus 8 and 5 bytes: 14. The file is 97 + 2×14 + 1 = 126.
  return test_dbf_bytes({{"city", 'C', 8, 0}, {"n", 'N', 5, 2}},
                        {{{"Essen", "1.25"}, false}, {{"Bonn", "2"}, false}});
}

// The edits use these offsets: 4 is the record count, 8 the header length, 10 the record length;
// city's descriptor starts at 32 with its type at +11, n's at 64 with its width at +16. Three
// records need 97 + 42 = 139 bytes, more than 126. A header length of 80 cuts n's descriptor, 96
// leaves out the terminator, and 10 falls before the descriptors. A count of 4294967295 times 14
// exceeds 32 bits.
const Damage kDamages[] = {
    {"shorter than a header", [](std::string& b) { b.resize(20); },
     "shorter than a table header"},
    {"header longer than the file", [](std::string& b) { put_u16(b, 8, 4000); },
     "the header claims 4000 bytes but the file holds 126"},
    {"one record more than the file holds", [](std::string& b) { put_u32(b, 4, 3); },
     "the header counts 3 records but the file ends before them"},
    {"record count near 2^32", [](std::string& b) { put_u32(b, 4, 0xFFFFFFFF); },
     "the header counts 4294967295 records"},
    {"header length cuts a descriptor", [](std::string& b) { put_u16(b, 8, 80); },
     "the header length does not fit the field descriptors"},
    {"header length without the end byte", [](std::string& b) { put_u16(b, 8, 96); },
     "the header length does not fit the field descriptors"},
    {"header length before the descriptors", [](std::string& b) { put_u16(b, 8, 10); },
     "the header length does not fit the field descriptors"},
    {"unknown field type", [](std::string& b) { b[32 + 11] = 'X'; },
     "field city has the unknown type 'X'"},
    {"field type byte 0", [](std::string& b) { b[32 + 11] = '\0'; },
     "field city has the unknown type"},
    {"field of width 0", [](std::string& b) { b[64 + 16] = 0; }, "field n has width 0"},
    {"record length unlike the fields", [](std::string& b) { put_u16(b, 10, 20); },
     "the record length 20 does not match the fields' widths (14)"},
    {"no fields",
     [](std::string& b) {
       // Only the 32-byte file header is left, followed by a terminator at offset 32. That makes a
       // 33-byte header, a record length of 1 (the flag alone) and zero records.
       b.resize(32);
       put_u32(b, 4, 0);
       put_u16(b, 8, 33);
       put_u16(b, 10, 1);
       b += "\r\x1A";
     },
     "the table has no fields"},
};

// Every damage must abort the open with a report naming the file and the fault, leave the area
// empty, and leave the file untouched.
TEST_F(TableTest, DamagedFilesAreErrorReportsNamingFileAndFault) {
  for (const Damage& damage : kDamages) {
    SCOPED_TRACE(damage.what);
    std::string bytes = sound_table();
    damage.apply(bytes);
    dir_.write("damaged.dbf", bytes);
    const std::string report = aborting_report([] { DbUseArea("damaged"); });
    EXPECT_NE(report.find("damaged.dbf"), std::string::npos) << report;
    EXPECT_NE(report.find(damage.reported), std::string::npos) << report;
    EXPECT_FALSE(used());
    // Nothing was written back: the damaged file is left for the user to look at.
    EXPECT_EQ(dir_.read("damaged.dbf"), bytes);
  }
}

// The undamaged bytes open, so each report above comes from its one edit alone.
TEST_F(TableTest, SoundTableBesideTheDamagedOnesOpens) {
  dir_.write("sound.dbf", sound_table());
  DbUseArea("sound");
  EXPECT_EQ(lastrec(), 2);
  DbSkip();
  EXPECT_DOUBLE_EQ(Field("n").num(), 2.0);
}

// --- Exclusive open -----------------------------------------------------------------------

// Whether another process can open the table now. A child process tries; its error report, if
// any, lands in `report`.
bool opens_in_another_process(const std::string& path, std::string& report) {
  const std::string report_file = path + ".report";
  // Buffered output is flushed before the fork so the child does not write it a second time.
  std::fflush(nullptr);
  const pid_t child = ::fork();
  // The child sends its error output to the report file and exits with 0 when the table opened, 2
  // when open returned nothing, and 1 when it aborted. _exit keeps the child from running the test
  // framework's exit work.
  if (child == 0) {
    const int out = ::open(report_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(out, STDERR_FILENO);
    int status = 3;
    try {
      auto table = DbfTable::open(path, std::source_location::current());
      status = table ? 0 : 2;
      if (table) table->close(std::source_location::current());
    } catch (const RunAborted&) {
      status = 1;
    }
    ::_exit(status);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  std::ifstream in(report_file, std::ios::binary);
  report.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  EXPECT_TRUE(WIFEXITED(status)) << "the child ended by a signal";
  // Only a normal exit with status 0 counts as opened.
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Once DbUseArea opens the table in this process, a child process is refused with a report naming
// the file. A table just made by create_table is refused the same way. After dbcloseall, both open
// again elsewhere.
TEST_F(TableTest, OpenTableIsRefusedToOtherProcessesUntilClosed) {
  dir_.write("held.dbf", sound_table());
  std::string report;
  ASSERT_TRUE(opens_in_another_process("held.dbf", report)) << report;

  DbSelectArea(2);
  DbUseArea("held");
  EXPECT_FALSE(opens_in_another_process("held.dbf", report));
  EXPECT_NE(report.find("held.dbf"), std::string::npos) << report;
  EXPECT_NE(report.find("held open by another program"), std::string::npos) << report;

  // A table being created is held the same way.
  DbSelectArea(3);
  create_table("made", {{"a", "c", 1, 0}});
  EXPECT_FALSE(opens_in_another_process("made.dbf", report));

  dbcloseall();
  EXPECT_TRUE(opens_in_another_process("held.dbf", report)) << report;
  EXPECT_TRUE(opens_in_another_process("made.dbf", report)) << report;
}

// A second area of the same process is refused the same way, while the first area keeps its table
// with its two records.
TEST_F(TableTest, TableOpenInOneAreaIsRefusedInAnother) {
  dir_.write("held.dbf", sound_table());
  DbUseArea("held");
  DbSelectArea(2);
  const std::string report = aborting_report([] { DbUseArea("held"); });
  EXPECT_NE(report.find("held open by another program"), std::string::npos) << report;
  DbSelectArea(1);
  EXPECT_TRUE(used());
  EXPECT_EQ(lastrec(), 2);
}

}  // namespace
