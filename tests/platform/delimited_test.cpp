// The delimited import and export against tables written by the tests' own writer.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/error_report.h"
#include "platform/run_end.h"
#include "platform/runtime.h"
#include "support/dbf_writer.h"
#include "support/reports.h"
#include "support/workdir.h"

namespace {

using namespace testing_support;
using Records = std::vector<std::vector<std::string>>;

// TearDown closes every table so no test leaves one open for the next.
class DelimitedTest : public ::testing::Test {
 protected:
  void TearDown() override { platform::dbcloseall(); }

  // Every record of the current table, each field as stored, and the deleted marks.
  static Records stored_records() {
    Records records;
    std::vector<platform::Field> fields;
    for (int i = 1; i <= platform::fcount(); ++i) fields.emplace_back(platform::field(i));
    for (long n = 1; n <= platform::lastrec(); ++n) {
      platform::dbgoto(n);
      std::vector<std::string> values;
      for (const platform::Field& f : fields) values.push_back(f.text());
      records.push_back(values);
    }
    return records;
  }

  WorkDir dir;
  InDirectory in_dir{dir.path()};
};

// --- Import -------------------------------------------------------------------------------

class ImportTest : public DelimitedTest {
 protected:
  // name C8, code C3, num N5, amt N7.2: opened empty in area 1.
  void open_target() {
    write_test_dbf(dir / "target.dbf",
                   {{"name", 'C', 8, 0}, {"code", 'C', 3, 0}, {"num", 'N', 5, 0}, {"amt", 'N', 7, 2}},
                   {});
    platform::DbSelectArea(1);
    platform::DbUseArea("target");
  }

  // Recreates the empty target for every call and closes it afterwards, so cases never see each
  // other's rows.
  Records import(const std::string& bytes) {
    dir.write("in.txt", bytes);
    open_target();
    platform::dbappdel("in.txt");
    Records records = stored_records();
    platform::dbcloseall();
    return records;
  }
};

TEST_F(ImportTest, ColumnsOfOneLine) {
  struct Case {
    std::string line;
    std::vector<std::string> expected;  // name, code, num, amt as stored
  };
  // Character values are padded on the right, numbers right-aligned, and leading blanks and tabs
  // are skipped. A column that is present but empty stores 0, while a missing column stays blank:
  // "\"\",,," gives 0 and 0.00, but "a" gives blanks. For numbers, quotes do not group: "\"1,5\""
  // splits at its comma, so num reads "\"1" as 0 and amt reads 5. Rounding is half away from zero:
  // -7.5 gives -8 and 0.125 gives 0.13. " 12345" is cut to " 1234" before it is read, and
  // 1234.5678 is cut to "1234.56".
  const std::vector<Case> cases = {
      {"\"Ab, c\",X,12,3.456", {"Ab, c   ", "X  ", "   12", "   3.46"}},
      // No escape: a doubled quote ends the value; the rest up to the comma is dropped.
      {"\"a\"\"b\",c,1", {"a       ", "c  ", "    1", "       "}},
      {"\"x\"junk,YZ,7,1", {"x       ", "YZ ", "    7", "   1.00"}},
      // A quote that does not open a column is an ordinary character.
      {"ab\"c,d\"e", {"ab\"c    ", "d\"e", "     ", "       "}},
      {" \t lead, \tq", {"lead    ", "q  ", "     ", "       "}},
      {" \"q,r\"", {"\"q      ", "r\" ", "     ", "       "}},
      // A quote never closed runs to the line's end; the fields after it stay blank.
      {"\"abc,def,1,2", {"abc,def,", "   ", "     ", "       "}},
      {"\"\",,,", {"        ", "   ", "    0", "   0.00"}},
      {"abcdefghijk,wxyz", {"abcdefgh", "wxy", "     ", "       "}},
      {"a,b,1,2,extra,more", {"a       ", "b  ", "    1", "   2.00"}},
      {"a", {"a       ", "   ", "     ", "       "}},
      // Numbers: the raw column cut to the width, then read.
      {"a,b, 12345,", {"a       ", "b  ", " 1234", "   0.00"}},
      {"a,b,\"12\",\t-0.125", {"a       ", "b  ", "    0", "  -0.13"}},
      {"a,b,\"1,5\"", {"a       ", "b  ", "    0", "   5.00"}},
      {"a,b,12abc,1e2x", {"a       ", "b  ", "   12", " 100.00"}},
      {"a,b,-7.5,0.125", {"a       ", "b  ", "   -8", "   0.13"}},
      {"a,b,x9,1234.5678", {"a       ", "b  ", "    0", "1234.56"}},  // cut, not rounded
  };
  for (const Case& c : cases) {
    EXPECT_EQ(import(c.line + "\r\n"), Records{c.expected}) << c.line;
  }
}

TEST_F(ImportTest, LineEndsAndEmptyLines) {
  const std::vector<std::string> a = {"a       ", "   ", "     ", "       "};
  const std::vector<std::string> b = {"b       ", "   ", "     ", "       "};
  const std::vector<std::string> blank = {"        ", "   ", "     ", "       "};
  struct Case {
    std::string bytes;
    Records expected;
  };
  // CR LF, CR CR LF and a bare LF all end a line, and an empty line gives a blank record. Byte 26
  // just before a line end does not reach the value, and byte 26 alone after the last line end
  // gives one blank record.
  const std::vector<Case> cases = {
      {"a\r\nb\r\n", {a, b}},
      {"a\r\r\nb", {a, b}},
      {"a\nb\n", {a, b}},
      {"a\r\n\r\n", {a, blank}},
      {"a\r\n\x1a", {a, blank}},
      {"a\x1a\r\n\nb", {a, blank, b}},
      {"\r\na\r\n", {blank, a}},
      {"", {}},
      // The same bytes inside a line are ordinary characters.
      {"a\rb\x1a,c\n", {{"a\rb\x1a    ", "c  ", "     ", "       "}}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(import(c.bytes), c.expected) << ::testing::PrintToString(c.bytes);
  }
}

TEST_F(ImportTest, AnOverlongLineIsOneRecord) {
  const std::string line = "\"" + std::string(1300, 'x') + "\"," + std::string(40, 'y') + ",42";
  // Three records: the first line, the overlong line with each value cut to its field width, and
  // "z".
  const Records records = import("h\r\n" + line + "\r\nz\r\n");
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[1], (std::vector<std::string>{"xxxxxxxx", "yyy", "   42", "       "}));
  EXPECT_EQ(records[2][0], "z       ");
}

TEST_F(ImportTest, LinesAcrossReadBlocks) {
  // Lines straddle the import's read blocks, and one line is longer than a block.
  std::string bytes;
  const long lines = 150000;
  for (long i = 1; i <= lines; ++i) {
    bytes += 'r';
    bytes += std::to_string(i) + ",c," + std::to_string(i % 100000) + "\r\n";
    if (i == 70000) bytes += std::string(3 << 20, 'L') + ",big,7\r\n";
  }
  bytes += "last,e,5";  // no line end
  const Records records = import(bytes);
  ASSERT_EQ(records.size(), static_cast<size_t>(lines + 2));
  for (long i : {1L, 69999L, 70000L, 99999L, 149999L}) {
    const size_t at = static_cast<size_t>(i > 70000 ? i : i - 1);
    std::string name = std::to_string(i).insert(0, 1, 'r');
    // The longest name, "r150000", is 7 bytes, so resize only pads it to the 8-wide field.
    name.resize(8, ' ');
    EXPECT_EQ(records[at][0], name) << i;
    std::string num = std::to_string(i % 100000);
    // i % 100000 keeps num within five digits; it is padded on the left as a right-aligned number.
    num.insert(0, 5 - num.size(), ' ');
    EXPECT_EQ(records[at][2], num) << i;
  }
  EXPECT_EQ(records[70000], (std::vector<std::string>{"LLLLLLLL", "big", "    7", "       "}));
  EXPECT_EQ(records.back()[0], "last    ");
}

TEST_F(ImportTest, AppendsAfterExistingRecords) {
  write_test_dbf(dir / "target.dbf", {{"name", 'C', 8, 0}, {"num", 'N', 5, 0}},
                 {{{"old", "3"}, false}});
  dir.write("in.txt", "new,4\r\n");
  // Opened directly so the existing record stays; the import appends after it.
  platform::DbUseArea("target");
  platform::dbappdel("in.txt");
  EXPECT_EQ(stored_records(), (Records{{"old     ", "    3"}, {"new     ", "    4"}}));
}

TEST_F(ImportTest, NumberTooWideForTheFieldIsReportedAndLeftBlank) {
  platform::reset_errors_let_pass();
  // 99999 fits the width of 7 as text but not with its two decimals.
  EXPECT_EQ(import("a,b,1,99999\r\n"),
            (Records{{"a       ", "b  ", "    1", "       "}}));
  EXPECT_TRUE(platform::errors_let_pass());
  platform::reset_errors_let_pass();
}

TEST_F(ImportTest, MissingFileIsAnErrorReport) {
  open_target();
  EXPECT_THROW(platform::dbappdel("missing.txt"), platform::RunAborted);
  // The abort comes before any record is added.
  EXPECT_EQ(platform::lastrec(), 0);
}

// --- Export -------------------------------------------------------------------------------

const std::vector<TestField> kMapFields = {{"id", 'N', 4, 0},     {"label", 'C', 20, 0},
                                           {"x", 'N', 8, 2},      {"y", 'N', 8, 2},
                                           {"weight", 'N', 8, 4}, {"cluster", 'N', 5, 0}};
const std::vector<std::string> kMapColumns = {"id", "label", "x", "y", "weight", "cluster"};

// Numbers are written with their field's decimals and no padding, so "4" becomes 4.00 and weight
// "0.03" becomes 0.0300. Character values are quoted with trailing blanks removed, so " " becomes
// "". Each row ends in CR LF, there is no header line, and afterwards the record pointer is at end
// of file.
TEST_F(DelimitedTest, ExportRowsOfTheMapExample) {
  write_test_dbf(dir / "vos.dbf", kMapFields,
                 {{{"1", "Alpha", "10.50", "-3.25", "0.7370", "2"}, false},
                  {{"2", " ", "4", "7.1", "0.0500", "1000"}, false},
                  {{"3", "Gamma", "0.00", "0.00", "0.03", "5"}, false},
                  {{"17", "Delta", "1.25", "2.00", "1.5850", "3"}, false}});
  platform::DbUseArea("vos");
  platform::dbcopyde("temp.txt", kMapColumns);
  EXPECT_EQ(dir.read("temp.txt"),
            "1,\"Alpha\",10.50,-3.25,0.7370,2\r\n"
            "2,\"\",4.00,7.10,0.0500,1000\r\n"
            "3,\"Gamma\",0.00,0.00,0.0300,5\r\n"
            "17,\"Delta\",1.25,2.00,1.5850,3\r\n");
  EXPECT_TRUE(platform::eof());
}

TEST_F(DelimitedTest, ExportValuesAsStored) {
  write_test_dbf(dir / "vos.dbf", kMapFields,
                 {{{"-5", "  a\"b, c  ", "", "-0.5", "", "0"}, false}});
  platform::DbUseArea("vos");
  platform::dbcopyde("temp.txt", {"label", "id", "x", "y", "weight", "cluster"});
  // Leading blanks and the inner quote are written as they are, only trailing blanks go, and empty
  // numbers print as zero with their decimals. Columns follow the list, not the table.
  EXPECT_EQ(dir.read("temp.txt"), "\"  a\"b, c\",-5,0.00,-0.50,0.0000,0\r\n");
}

TEST_F(DelimitedTest, ExportFollowsOrderAndFilterAndKeepsDeletedRecords) {
  write_test_dbf(dir / "vos.dbf", kMapFields,
                 {{{"1", "c", "0", "0", "0", "1"}, false},
                  {{"2", "a", "0", "0", "0", "1000"}, false},
                  {{"3", "b", "0", "0", "0", "2"}, true},
                  {{"4", "d", "0", "0", "0", "3"}, true}});
  platform::DbUseArea("vos");
  const platform::Field label("label");
  const platform::Field cluster("cluster");
  // The key reads label through the Field declared above, which the lambda captures by reference
  // and which lives until the test ends.
  platform::dbcreateindex("lbl", "label", [&] { return label.text(); });
  platform::dbsetfilte([&] { return cluster.num() < 1000; }, "cluster < 1000");
  platform::dbcopyde("temp.txt", {"id", "label"});
  // The index orders the labels a, b, c, d. The filter drops "a" (cluster 1000), and the deleted
  // records 3 and 4 are still written, leaving b, c, d.
  EXPECT_EQ(dir.read("temp.txt"), "3,\"b\"\r\n1,\"c\"\r\n4,\"d\"\r\n");
  EXPECT_TRUE(platform::eof());
}

TEST_F(DelimitedTest, ExportOfNoRowsTruncatesToAnEmptyFile) {
  write_test_dbf(dir / "vos.dbf", kMapFields, {});
  dir.write("temp.txt", "left over from an earlier run\r\n");
  platform::DbUseArea("vos");
  platform::dbcopyde("temp.txt", kMapColumns);
  EXPECT_TRUE(dir.exists("temp.txt"));
  // An empty export still leaves the file, truncated to zero bytes.
  EXPECT_EQ(dir.read("temp.txt"), "");
}

TEST_F(DelimitedTest, ExportFailuresAreErrorReports) {
  write_test_dbf(dir / "vos.dbf", kMapFields, {{{"1", "a", "0", "0", "0", "1"}, false}});
  platform::DbUseArea("vos");
  EXPECT_THROW(platform::dbcopyde("temp.txt", {"id", "nosuch"}), platform::RunAborted);
  // The unknown column aborts before the output file is created.
  EXPECT_FALSE(dir.exists("temp.txt"));
  EXPECT_THROW(platform::dbcopyde("no/such/dir/temp.txt", {"id"}), platform::RunAborted);
  // A write the system refuses: the file and the system's reason.
  const std::string report = aborting_report([] { platform::dbcopyde("/dev/full", {"id"}); });
  EXPECT_NE(report.find("Error 1003: write error\n"), std::string::npos) << report;
  EXPECT_NE(report.find("Description: /dev/full: No space left on device\n"), std::string::npos)
      << report;
}

}  // namespace
