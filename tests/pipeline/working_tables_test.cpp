// The working tables built from normalised copies written here, read back with dbfread.
#include "pipeline/working_tables.h"

#include <gtest/gtest.h>

#include <ctime>
#include <string>
#include <vector>

#include "platform/runtime.h"
#include "support/dbf_writer.h"
#include "support/dbfread.h"
#include "support/workdir.h"

namespace {

using namespace testing_support;
using Strings = std::vector<std::string>;
using Records = std::vector<Strings>;

// Local calendar year; tm_year counts years from 1900, hence the addition.
int this_year() {
  const std::time_t now = std::time(nullptr);
  std::tm today{};
  localtime_r(&now, &today);
  return today.tm_year + 1900;
}

// Gives each test a fresh directory and enters it. dir is declared before in_dir, and members are
// built in declaration order, so the path exists when InDirectory is constructed. TearDown calls
// dbcloseall so a test that stops midway does not leave tables open for the next one.
class WorkingTablesTest : public ::testing::Test {
 protected:
  void TearDown() override { platform::dbcloseall(); }

  // applyear.txt feeds ti.dbf, address.txt feeds inv.dbf and applnipc.txt feeds intclass.dbf, as
  // the tests below show.
  void write_copies(const std::string& applyear, const std::string& address,
                    const std::string& applnipc) {
    dir.write("applyear.txt", applyear);
    dir.write("address.txt", address);
    dir.write("applnipc.txt", applnipc);
  }

  // Rebuilds every working table from the current copies; words.dbf and its structure table
  // temp.dbf take no rows from them.
  static void make_all() {
    pipeline::make_ti();
    pipeline::make_inv();
    pipeline::make_intclass();
    pipeline::make_words();
  }

  WorkDir dir;
  InDirectory in_dir{dir.path()};
};

// Parallel vectors, one entry per field, in table order.
struct Layout {
  Strings names, types;
  std::vector<int> widths, decimals;
};

// Comparing each attribute on its own makes a failure show which one differs; file labels the
// message.
void expect_layout(const DbfContents& table, const Layout& layout, const std::string& file) {
  EXPECT_EQ(table.field_names, layout.names) << file;
  EXPECT_EQ(table.field_types, layout.types) << file;
  EXPECT_EQ(table.field_widths, layout.widths) << file;
  EXPECT_EQ(table.field_decimals, layout.decimals) << file;
}

TEST_F(WorkingTablesTest, TablesHaveTheirFieldsAndTheImportedRows) {
  // Left by an earlier run: replaced, not appended to.
  write_test_dbf(dir / "words.dbf", {{"word", 'C', 5, 0}}, {{{"old"}, false}});
  // Stale words.dbf and temp.dbf with foreign layouts; both must be recreated, not appended to.
  write_test_dbf(dir / "temp.dbf", {{"x", 'C', 3, 0}}, {{{"old"}, false}});
  // 90 bytes, longer than the 80-wide CITY field, so it comes back cut to 80.
  const std::string city90(90, 'c');
  // Row 2 stops after the country, so INVNR and NR stay blank. Row 3 has two extra columns, which
  // are ignored. The quoted city keeps its comma.
  write_copies("id,patnr,fdate\r\n",
               "id,patnr,city,state,cc,country,invnr,nr\r\n"
               "1,P1,\"Paris, Texas\",TX,US,USA,i1,n1\r\n"
               "2,P2," + city90 + ",,FR,France\r\n"
               "3,P3,Oslo,,NO,Norway,i3,n3,extra9,extra10\r\n",
               "id,patnr,ipc,nr\r\n1,P1,A61K 31/00,n1\r\n1,P1,C07D,n2\r\n");
  make_all();
  // make_all leaves no table open in any work area.
  for (int area = 1; area <= platform::kWorkAreas; ++area) {
    platform::DbSelectArea(area);
    EXPECT_FALSE(platform::used()) << "area " << area;
  }

  const DbfContents ti = read_with_dbfread(dir / "ti.dbf");
  expect_layout(ti,
                {{"ID", "PATNR", "FDATE", "FYEAR", "NR", "TC"},
                 {"C", "C", "C", "N", "C", "N"},
                 {20, 35, 20, 4, 10, 5},
                 {0, 0, 0, 0, 0, 0}},
                "ti.dbf");
  // applyear.txt holds only its first line, so ti.dbf gets no records.
  EXPECT_TRUE(ti.records.empty());

  const DbfContents inv = read_with_dbfread(dir / "inv.dbf");
  expect_layout(inv,
                {{"ID", "PATNR", "CITY", "STATE", "CC", "COUNTRY", "INVNR", "NR"},
                 Strings(8, "C"),
                 {20, 35, 80, 6, 10, 30, 12, 10},
                 std::vector<int>(8, 0)},
                "inv.dbf");
  EXPECT_EQ(inv.records, (Records{{"1", "P1", "Paris, Texas", "TX", "US", "USA", "i1", "n1"},
                                  {"2", "P2", std::string(80, 'c'), "", "FR", "France", "", ""},
                                  {"3", "P3", "Oslo", "", "NO", "Norway", "i3", "n3"}}));

  const DbfContents intclass = read_with_dbfread(dir / "intclass.dbf");
  expect_layout(intclass,
                {{"ID", "PATNR", "IPC", "NR"}, Strings(4, "C"), {20, 35, 50, 10}, {0, 0, 0, 0}},
                "intclass.dbf");
  EXPECT_EQ(intclass.records,
            (Records{{"1", "P1", "A61K 31/00", "n1"}, {"1", "P1", "C07D", "n2"}}));

  const DbfContents words = read_with_dbfread(dir / "words.dbf");
  expect_layout(words,
                {{"WORD", "VARNAME", "PATCOUNT", "WORDCOUNT", "FWORDCOUNT"},
                 {"C", "C", "N", "N", "N"},
                 {80, 10, 6, 6, 10},
                 {0, 0, 0, 0, 5}},
                "words.dbf");
  EXPECT_TRUE(words.records.empty());

  // The structure table keeps the words structure; field_dec only where a table gives one.
  const DbfContents temp = read_with_dbfread(dir / "temp.dbf");
  expect_layout(temp,
                {{"FIELD_NAME", "FIELD_TYPE", "FIELD_LEN", "FIELD_DEC"},
                 {"C", "C", "N", "N"},
                 {10, 1, 3, 4},
                 {0, 0, 0, 0}},
                "temp.dbf");
  // Blank numeric values read back as "None", and the type letters come back lowercase.
  EXPECT_EQ(temp.records, (Records{{"word", "c", "80", "None"},
                                   {"varname", "c", "10", "None"},
                                   {"patcount", "n", "6", "0"},
                                   {"wordcount", "n", "6", "0"},
                                   {"fwordcount", "n", "10", "5"}}));
  EXPECT_EQ(temp.deleted, std::vector<bool>(5, false));
}

// fyear is the number at the start of fdate: "2005-03-14" gives 2005, "14/03/2005" gives 14
// because the slash ends the number, and an empty or non-digit start gives 0. A record whose year
// is after the current one is stored marked deleted. The current year itself is kept.
TEST_F(WorkingTablesTest, TiDerivesYearAndTagAndMarksFutureYears) {
  const std::string now = std::to_string(this_year());
  const std::string next = std::to_string(this_year() + 1);
  struct Row {
    std::string line;
    Strings expected;  // id, patnr, fdate, fyear, nr, tc as dbfread gives them
    bool deleted;
  };
  std::vector<Row> rows = {
      {"1,P1,2005-03-14", {"1", "P1", "2005-03-14", "2005", "n1", "None"}, false},
      {"2,P2,14/03/2005", {"2", "P2", "14/03/2005", "14", "n2", "None"}, false},
      {"3,P3,", {"3", "P3", "", "0", "n3", "None"}, false},
      {"4,P4,abcd-01-01", {"4", "P4", "abcd-01-01", "0", "n4", "None"}, false},
      {"5,P5," + next + "-01-01", {"5", "P5", next + "-01-01", next, "n5", "None"}, true},
      {"6,P6," + now + "-12-31", {"6", "P6", now + "-12-31", now, "n6", "None"}, false},
      // Columns for fyear and nr are overwritten; tc is read from its raw, cut column.
      {"7,P7,1999,1,x, 12345", {"7", "P7", "1999", "1999", "n7", "1234"}, false},
      {"8,P8,2001,,,\"42\"", {"8", "P8", "2001", "2001", "n8", "0"}, false},
      {"", {"", "", "", "0", "n9", "None"}, false},
  };
  // Ids 10 to 25 land in records 10 to 25, so "n" + id is also the record's own number.
  for (int n = 10; n <= 25; ++n) {
    const std::string id = std::to_string(n);
    rows.push_back({id + ",P,2010", {id, "P", "2010", "2010", "n" + id, "None"}, false});
  }
  std::string applyear = "id,patnr,fdate\r\n";
  for (const Row& row : rows) applyear += row.line + "\r\n";
  write_copies(applyear, "", "");
  make_all();

  const DbfContents ti = read_with_dbfread(dir / "ti.dbf");
  // Checked first so the indexing below stays in bounds.
  ASSERT_EQ(ti.records.size(), rows.size());
  for (size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(ti.records[i], rows[i].expected) << "record " << i + 1;
    EXPECT_EQ(ti.deleted[i], rows[i].deleted) << "record " << i + 1;
  }
}

TEST_F(WorkingTablesTest, OnlyTheFirstLineIsDropped) {
  struct Case {
    std::string applyear;
    Records expected;
  };
  const std::vector<Case> cases = {
      {"", {}},
      {"id,patnr,fdate\r\n", {}},
      // Without a header the first data line is lost.
      {"1,P1,2005\r\n2,P2,2006", {{"2", "P2", "2006", "2006", "n1", "None"}}},
      // An empty first line is what goes: the header stays as record 1.
      {"\r\nid,patnr,fdate\r\n1,P1,2005\r\n",
       {{"id", "patnr", "fdate", "0", "n1", "None"}, {"1", "P1", "2005", "2005", "n2", "None"}}},
      // Two line ends at the very end, or byte 26 after the last: one more, blank record.
      {"h\r\n1,P1,2005\r\n\r\n",
       {{"1", "P1", "2005", "2005", "n1", "None"}, {"", "", "", "0", "n2", "None"}}},
      {"h\r\n1,P1,2005\r\n\x1a",
       {{"1", "P1", "2005", "2005", "n1", "None"}, {"", "", "", "0", "n2", "None"}}},
  };
  for (const Case& c : cases) {
    // The address and IPC copies hold only a first line, so inv.dbf and intclass.dbf come out
    // empty; every case rebuilds all tables.
    write_copies(c.applyear, "h\r\n", "h\r\n");
    make_all();
    // PrintToString escapes the CR, LF and byte 26 in the failure message.
    EXPECT_EQ(read_with_dbfread(dir / "ti.dbf").records, c.expected)
        << ::testing::PrintToString(c.applyear);
    EXPECT_TRUE(read_with_dbfread(dir / "inv.dbf").records.empty());
  }
}

TEST_F(WorkingTablesTest, AnOverlongAddressLineIsOneRecord) {
  // 1300 bytes with its line end: one record whose values are cut to their fields.
  std::string line = "1,P1,\"" + std::string(1200, 'c') + "\",CA,US,USA,";
  // The prefix is 6 + 1200 + 12 = 1218 bytes, so 80 i's bring the line to 1298, and CR LF makes
  // 1300. INVNR keeps 12 of the i's. The line has only seven columns, so NR stays blank.
  line += std::string(1298 - line.size(), 'i');
  write_copies("", "h\r\n" + line + "\r\n2,P2,Oslo\r\n", "");
  make_all();
  const DbfContents inv = read_with_dbfread(dir / "inv.dbf");
  EXPECT_EQ(inv.records, (Records{{"1", "P1", std::string(80, 'c'), "CA", "US", "USA",
                                   std::string(12, 'i'), ""},
                                  {"2", "P2", "Oslo", "", "", "", "", ""}}));
}

}  // namespace
