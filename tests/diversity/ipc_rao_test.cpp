// The Rao-Stirling diversity: the worked values, the record-to-row mapping of both levels,
// and what short or malformed cosine tables give.
#include "diversity/ipc_rao.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "platform/error_report.h"
#include "platform/print.h"
#include "platform/run_end.h"
#include "platform/runtime.h"
#include "support/dbf_writer.h"
#include "support/workdir.h"

namespace {

using testing_support::InDirectory;
using testing_support::TestField;
using testing_support::TestRecord;
using testing_support::WorkDir;
using testing_support::write_test_dbf;

constexpr long kClasses3 = 124;
constexpr long kClasses4 = 630;

const std::string kLine3 = "The Rao-Stirling diversity at 3-digit level IPC (124 classes) is: ";
const std::string kLine4 = "The Rao-Stirling diversity at 4-digit level IPC (630 classes) is: ";

std::string expected_file(const std::string& d3, const std::string& d4) {
  return "\n" + kLine3 + d3 + "\n" + kLine4 + d4 + "\n";
}

std::string number(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.4f", value);
  return text;
}

// Counts by record number of vos; every other class counts 0.
using Counts = std::map<long, double>;

// vos as the class weights leave it: 124 3-character classes, then 630 4-character ones
// (unless `ipc_of` says otherwise).
void write_vos(const WorkDir& dir, const Counts& counts,
               const std::function<std::string(long)>& ipc_of = {}) {
  std::vector<TestRecord> records;
  for (long r = 1; r <= kClasses3 + kClasses4; ++r) {
    const std::string ipc = ipc_of ? ipc_of(r) : r <= kClasses3 ? "A01" : "A01B";
    const auto found = counts.find(r);
    records.push_back({{ipc, std::to_string(r), found == counts.end() ? "0" : number(found->second)}});
  }
  write_test_dbf(dir / "vos.dbf", {{"ipc", 'C', 6, 0}, {"id", 'N', 5, 0}, {"count", 'N', 12, 4}},
                 records);
}

std::vector<TestField> numeric_columns(int count) {
  std::vector<TestField> fields;
  for (int c = 1; c <= count; ++c) fields.push_back({"c" + std::to_string(c), 'N', 10, 4});
  return fields;
}

// A cell's text by row and column (both from 1); "" leaves it blank.
using Cells = std::function<std::string(long, long)>;

void write_cosine(const WorkDir& dir, const std::string& name, long rows,
                  const std::vector<TestField>& fields, const Cells& cell) {
  std::vector<TestRecord> records;
  for (long r = 1; r <= rows; ++r) {
    TestRecord record;
    for (long c = 1; c <= static_cast<long>(fields.size()); ++c) record.values.push_back(cell(r, c));
    records.push_back(std::move(record));
  }
  write_test_dbf(dir / name, fields, records);
}

Cells everywhere(double value) {
  return [value](long, long) { return number(value); };
}

size_t occurrences(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

bool any_table_open() {
  bool open = false;
  for (int area = 1; area <= platform::kWorkAreas; ++area) {
    platform::DbSelectArea(area);
    open = open || platform::used();
  }
  return open;
}

class IpcRaoTest : public testing::Test {
 protected:
  void TearDown() override { platform::reset_errors_let_pass(); }

  // Runs ipc_rao in the directory and returns what it wrote to standard error.
  std::string run() {
    InDirectory here(dir.path());
    testing::internal::CaptureStderr();
    try {
      diversity::ipc_rao();
    } catch (const platform::RunAborted& aborted) {
      ADD_FAILURE() << "the run ended with error " << aborted.number;
    }
    return testing::internal::GetCapturedStderr();
  }

  WorkDir dir;
};

// One set of classes and cosines, laid out the same way at both levels: class k of the level
// is record k of vos at the 3-character level and record 124 + k at the 4-character level.
struct LevelCase {
  std::string name;
  Counts counts;  // by class number within the level
  Cells cells;
  std::string expected;
  std::function<std::string(long)> column_name = {};
};

void PrintTo(const LevelCase& level, std::ostream* out) { *out << level.name; }

class IpcRaoLevelTest : public IpcRaoTest, public testing::WithParamInterface<LevelCase> {};

TEST_P(IpcRaoLevelTest, GivesTheSameResultAtBothLevels) {
  const LevelCase& level = GetParam();
  Counts counts;
  for (const auto& [k, count] : level.counts) {
    counts[k] = count;
    counts[kClasses3 + k] = count;
  }
  write_vos(dir, counts);
  std::vector<TestField> fields = numeric_columns(6);
  if (level.column_name)
    for (long c = 1; c <= 6; ++c) fields[static_cast<size_t>(c - 1)].name = level.column_name(c);
  write_cosine(dir, "cos_ipc3.dbf", 6, fields, level.cells);
  write_cosine(dir, "cos_ipc4.dbf", 6, fields, level.cells);

  EXPECT_EQ(run(), "");
  EXPECT_EQ(dir.read("ipc_rao.txt"), expected_file(level.expected, level.expected));
}

double symmetric_cosine(long row, long column) {
  if (row == column) return 1;
  if (row > column) std::swap(row, column);
  return 0.1 * static_cast<double>(row) + 0.01 * static_cast<double>(column);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, IpcRaoLevelTest,
    testing::Values(
        // 2 x 0.25 x 0.75 x 0.8; the cell below the diagonal is never read.
        LevelCase{"WorkedCase", {{2, 1}, {5, 3}},
                  [](long r, long c) {
                    if (r == 2 && c == 5) return number(0.2);
                    if (r == 5 && c == 2) return number(0.99);
                    return number(0.5);
                  },
                  "0.3000"},
        // Exactly 0.03125: the half goes away from zero.
        LevelCase{"EqualCountsHalfRoundsUp", {{1, 2}, {3, 2}}, everywhere(0.9375), "0.0313"},
        LevelCase{"AllZeroTwoClasses", {{1, 1}, {2, 1}}, everywhere(0), "0.5000"},
        LevelCase{"AllZeroThreeClasses", {{1, 1}, {2, 1}, {4, 1}}, everywhere(0), "0.6667"},
        LevelCase{"AllOne", {{1, 5}, {2, 3}, {3, 1}}, everywhere(1), "0.0000"},
        LevelCase{"Symmetric", {{1, 1}, {2, 2}, {3, 3}, {5, 4}},
                  [](long r, long c) { return number(symmetric_cosine(r, c)); }, "0.5238"},
        LevelCase{"OnlyAboveTheDiagonal", {{1, 1}, {2, 2}, {3, 3}, {5, 4}},
                  [](long r, long c) { return r < c ? number(symmetric_cosine(r, c)) : ""; },
                  "0.5238"},
        LevelCase{"NoClassWithACount", {}, everywhere(0.3), "0.0000"},
        LevelCase{"OneClassWithACount", {{3, 7}}, everywhere(0.3), "0.0000"},
        // A zero sum of counts divides to 0 without a message.
        LevelCase{"CountsThatCancel", {{1, 2}, {2, -2}}, everywhere(0), "0.0000"},
        // Shares 0.5, -1.5 and 2: (-0.75 + 1 - 3) x 0.75 x 2.
        LevelCase{"FractionalAndNegativeCounts", {{1, 0.5}, {2, -1.5}, {3, 2}}, everywhere(0.25),
                  "-4.1250"},
        // 2 x 0.25 x 3001 = 1500.5 does not fit 8 characters.
        LevelCase{"TooWideForItsText", {{1, 1}, {2, 1}}, everywhere(-3000), "********"},
        // Columns bear the names of the walk's own variables; they change nothing.
        LevelCase{"ColumnsNamedLikeTheVariables", {{1, 1}, {3, 1}},
                  [](long r, long c) { return number(r == 1 && c == 3 ? 0.5 : 0.1); }, "0.2500",
                  [](long c) -> std::string {
                    const char* names[] = {"vrecno", "vrecno2", "vcos", "c4", "c5", "c6"};
                    return names[c - 1];
                  }},
        // A column whose name an earlier field already bears reads that earlier field.
        LevelCase{"DuplicateNameReadsTheFirstField", {{2, 1}, {3, 1}},
                  [](long r, long c) {
                    if (r == 2 && c == 1) return number(0.5);
                    return number(0.1);
                  },
                  "0.2500",
                  [](long c) { return c == 3 ? std::string("c1") : "c" + std::to_string(c); }}),
    [](const testing::TestParamInfo<LevelCase>& param_info) { return param_info.param.name; });

TEST_F(IpcRaoTest, FullSizeTablesMapRecordsToRowsAndColumns) {
  // 3-character level: the worked case. 4-character level: records 125 and 754 of vos are
  // row and column 1 and 630, where the cosine is 0.5 and every other cell 0.9.
  write_vos(dir, {{2, 1}, {5, 3}, {125, 1}, {754, 1}});
  write_cosine(dir, "cos_ipc3.dbf", kClasses3, numeric_columns(kClasses3), [](long r, long c) {
    return number(r == 2 && c == 5 ? 0.2 : 0.7);
  });
  write_cosine(dir, "cos_ipc4.dbf", kClasses4, numeric_columns(kClasses4), [](long r, long c) {
    return number(r == 1 && c == kClasses4 ? 0.5 : 0.9);
  });
  dir.write("ipc_rao.txt", std::string(400, 'x'));  // an earlier, longer result

  EXPECT_EQ(run(), "");
  EXPECT_EQ(dir.read("ipc_rao.txt"), expected_file("0.3000", "0.2500"));

  EXPECT_FALSE(any_table_open());
  platform::set_alternate(true);
  platform::qout("after the call");  // the file is closed: nothing more reaches it
  platform::set_alternate(false);
  EXPECT_EQ(dir.read("ipc_rao.txt"), expected_file("0.3000", "0.2500"));
}

TEST_F(IpcRaoTest, NoClassesAtAllGivesZeroAtBothLevels) {
  write_test_dbf(dir / "vos.dbf", {{"ipc", 'C', 6, 0}, {"count", 'N', 12, 4}}, {});
  write_cosine(dir, "cos_ipc3.dbf", 3, numeric_columns(3), everywhere(0.5));
  write_cosine(dir, "cos_ipc4.dbf", 3, numeric_columns(3), everywhere(0.5));

  EXPECT_EQ(run(), "");
  const std::string written = dir.read("ipc_rao.txt");
  EXPECT_EQ(written, expected_file("0.0000", "0.0000"));
  EXPECT_EQ(written.size(), 147u);
}

TEST_F(IpcRaoTest, RowsOutsideTheCosineTableReadAsZeroWithoutAMessage) {
  // 3-character level: rows 5 and 6 lie beyond a table of 4 records. 4-character level: a
  // 4-character class stored at record 2 of vos has row 2 - 124, below the first.
  write_vos(dir, {{5, 1}, {6, 1}, {2, 1}, {130, 1}}, [](long r) {
    return std::string(r == 2 || r > kClasses3 ? "A01B" : "A01");
  });
  write_cosine(dir, "cos_ipc3.dbf", 4, numeric_columns(6), everywhere(0.9));
  write_cosine(dir, "cos_ipc4.dbf", 6, numeric_columns(6), everywhere(0.9));

  EXPECT_EQ(run(), "");
  EXPECT_EQ(dir.read("ipc_rao.txt"), expected_file("0.5000", "0.5000"));
}

TEST_F(IpcRaoTest, MissingOrCharacterColumnIsAMismatchThatCountsAsZeroWhenLetPass) {
  struct Shape {
    std::string name;
    std::vector<TestField> fields;
  };
  std::vector<TestField> character_column = numeric_columns(6);
  character_column[4] = {"c5", 'C', 10, 0};
  const std::vector<Shape> shapes = {{"too few fields", numeric_columns(4)},
                                     {"character column", character_column}};
  for (const Shape& shape : shapes) {
    SCOPED_TRACE(shape.name);
    // The pairs (2, 5) and (3, 5) reach column 5; the pair (2, 3) reads 0.9 as usual.
    write_vos(dir, {{2, 1}, {3, 1}, {5, 1}});
    write_cosine(dir, "cos_ipc3.dbf", 6, shape.fields, everywhere(0.9));
    write_cosine(dir, "cos_ipc4.dbf", 6, numeric_columns(6), everywhere(0.9));

    const std::string errors = run();
    EXPECT_EQ(occurrences(errors, "Error 201: data type mismatch"), 2u) << errors;
    EXPECT_TRUE(platform::errors_let_pass());
    // 2 x 1/9 x (0.1 + 1 + 1)
    EXPECT_EQ(dir.read("ipc_rao.txt"), expected_file("0.4667", "0.0000"));
    EXPECT_FALSE(any_table_open());
    platform::reset_errors_let_pass();
  }
}

}  // namespace
