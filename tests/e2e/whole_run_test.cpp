// Whole runs on the hand-made fixture in fixtures/small: the inputs are copied into a fresh
// directory, the program runs unattended, and every result file is compared byte for byte with
// fixtures/small/expected; the tables are compared through dbfread, field by field, since their
// headers carry the date of the run.
//
// The extracts: applyear.csv ends its lines with LF, address.csv with CR LF (one pair straddles
// bytes 512 and 513, the first two reads of the conversion), applnipc.csv's last line has none.
// The class and cosine tables are written here, from the descriptions below, so that what they
// hold can be read beside the expected values.
//
// How the expected values come about:
//
// Class weights. Each row of an application with k rows adds 1/(k+1) to its class, and the sum
// is stored at 4 decimals after every addition; the final weight is log2(1 + sum), stored at
// 4 decimals.
//
//   class  shares (in applnipc order)        stored sum  weight   exact sum would give
//   A01    1/2, 1/3, 1/3 (A01B, A01C)         1.1666      1.1154   1.1155 (7/6)
//   A61    1/3, 1/3, 1/2, 1/3, 1/3, 1/2       2.3332      1.7369   1.7370 (7/3)
//   G06    1/4, 1/3, 1/2, 1/2 (101 twice)     1.5833      1.3692
//   H04    1/4, 1/4, 1/3, 1/2                 1.3333      1.2224
//   A01B   1/2, 1/3                           0.8333      0.8744
//   A61K   1/3, 1/2, 1/3 (beside a blank      1.6666      1.4150
//          ipc), 1/2
//   A61P   1/3, 1/3                           0.6666      0.7369
//   C07D   1/3 (no C07 at the 3-char level)   0.3333      0.4150
//   B60, H04W: no hits, so 0.05 with a blank label and cluster 1000, then 0 in the vector file.
//
// Counts: A01 3, A61 10+6, G06 4, H04 2+4; A01B 2, A61K 4, A61P 5+2, C07D 1, G06F 4, H04L 4.
//
// Rao-Stirling: D = 2 * sum over pairs i<j with counts of (ci/S)(cj/S)(1 - cos_ij).
//   3-char level, S = 29: pair terms ci*cj*(1-cos) add up to 205.0, D = 410/841 = 0.48751.
//   4-char level, S = 22: they add up to 153.65, D = 307.3/484 = 0.63492.
// Cells below the diagonal hold 9 and would spoil both results if they were read.
//
// Addresses: see temp2.dbf.txt for the cleaned rows. Per city line (words.dbf.txt):
//   Muenchen  ("D-80331 MUENCHEN", "Muenchen" of EP102 with 3 addresses, "MUENCHEN 2" of EP104):
//             wordcount 3, fwordcount 0.33333 + 0.33333 + 1 = 1.66666, patcount 2.
//   Bruxelles (EP101 alone, EP102): 1 + 0.33333 = 1.33333.
//   Springfield IL (EP103 with 2 addresses, EP199 alone, whose id is in no application): 1.5,
//             patcount 1.
//   08001 barcelona: EP112 has a second address without a city, listed nowhere, so 0.5; the
//             application stands twice in applyear, so patcount 2.
//   " TX, United States": a US address with a state and no city is listed, with a leading blank.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/dbf_writer.h"
#include "support/dbfread.h"
#include "support/workdir.h"

namespace {

namespace fs = std::filesystem;
using testing_support::RunResult;
using testing_support::TestField;
using testing_support::TestRecord;
using testing_support::WorkDir;

fs::path fixture_dir() { return testing_support::source_dir() / "tests/e2e/fixtures/small"; }

std::string read_file(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) ADD_FAILURE() << "missing fixture file " << file;
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string expected(const std::string& name) {
  return read_file(fixture_dir() / "expected" / name);
}

// ---- The class table ---------------------------------------------------------------------

struct ClassRow {
  std::string ipc, id, label, x, y, weight, cluster, count;
};

// Records 1 to 124 are the 3-character level and 125 on the 4-character one, since the cosine
// tables are addressed by record number; records of neither length fill the gap. The weights
// the table brings (9.9999, 1.0000) must not survive the run.
std::vector<ClassRow> class_rows() {
  std::vector<ClassRow> rows = {
      {"A01", "1", "Agriculture", "12.5000", "-3.2500", "9.9999", "1", "0"},
      {"A61", "2", "Medical, \"dental\" science", "4.0000", "7.1000", "0.0000", "2", "10"},
      {"B60", "3", "Vehicles", "8.0000", "-0.7500", "0.5000", "3", "0"},
      {"G06", "4", " Computing", "-1.1250", "2.0000", "0.0000", "4", "0"},
      {"H04", "5", "Electric communication", "3.3333", "0.5000", "0.0000", "5", "2"},
  };
  while (rows.size() < 124) rows.push_back({"-", "0", "", "0.0000", "0.0000", "1.0000", "0", "0"});
  const std::vector<ClassRow> level4 = {
      {"A01B", "101", "Soil working", "1.0000", "1.0000", "0.0000", "1", "0"},
      {"A61K", "102", "Preparations for medical purposes", "2.0000", "2.0000", "0.0000", "2", "0"},
      {"A61P", "103", "Therapeutic activity", "3.0000", "3.0000", "0.0000", "2", "5"},
      {"C07D", "104", "Heterocyclic compounds", "4.0000", "4.0000", "0.0000", "6", "0"},
      {"G06F", "105", "Electric digital data processing", "5.0000", "5.0000", "0.0000", "4", "0"},
      {"H04L", "106", "Transmission of digital information", "6.0000", "6.0000", "0.0000", "5",
       "0"},
      {"H04W", "107", "Wireless communication networks", "7.0000", "7.0000", "0.0000", "5", "0"},
  };
  rows.insert(rows.end(), level4.begin(), level4.end());
  return rows;
}

std::string lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// The field widths of a real class table, and one field the program only copies.
void write_ipc_dbf(const WorkDir& dir) {
  const std::vector<TestField> fields = {
      {"ipc", 'C', 10, 0},   {"id", 'N', 4, 0},     {"label", 'C', 60, 0},
      {"x", 'N', 10, 4},     {"y", 'N', 10, 4},     {"weight", 'N', 10, 4},
      {"cluster", 'N', 4, 0}, {"count", 'N', 8, 0}, {"note", 'C', 8, 0},
  };
  std::vector<TestRecord> records;
  for (const ClassRow& r : class_rows()) {
    const std::string note = r.ipc == "-" ? "" : lower(r.ipc);
    records.push_back({{r.ipc, r.id, r.label, r.x, r.y, r.weight, r.cluster, r.count, note}});
  }
  testing_support::write_test_dbf(dir / "ipc.dbf", fields, records);
}

// ---- The cosine tables -------------------------------------------------------------------

// above[r] holds the cells of row r + 1 right of the diagonal; the diagonal is 1 and every cell
// below it 9, which no valid result can survive.
void write_cosine_table(const fs::path& file, const std::vector<std::vector<double>>& above) {
  const size_t n = above.size() + 1;
  std::vector<TestField> fields;
  for (size_t f = 1; f <= n; ++f) fields.push_back({"c" + std::to_string(f), 'N', 7, 4});
  std::vector<TestRecord> records;
  for (size_t r = 0; r < n; ++r) {
    TestRecord record;
    for (size_t f = 0; f < n; ++f) {
      const double value = f < r ? 9.0 : f == r ? 1.0 : above[r][f - r - 1];
      char text[16];
      std::snprintf(text, sizeof text, "%.4f", value);
      record.values.push_back(text);
    }
    records.push_back(record);
  }
  testing_support::write_test_dbf(file, fields, records);
}

// Rows and columns: A01, A61, B60, G06, H04.
void write_cos_ipc3(const WorkDir& dir) {
  write_cosine_table(dir / "cos_ipc3.dbf",
                     {{0.1, 0.0, 0.05, 0.2}, {0.3, 0.15, 0.25}, {0.4, 0.35}, {0.6}});
}

// Rows and columns: A01B, A61K, A61P, C07D, G06F, H04L, H04W.
void write_cos_ipc4(const WorkDir& dir) {
  write_cosine_table(dir / "cos_ipc4.dbf", {{0.2, 0.1, 0.0, 0.05, 0.0, 0.3},
                                            {0.7, 0.3, 0.1, 0.05, 0.0},
                                            {0.25, 0.05, 0.0, 0.1},
                                            {0.0, 0.1, 0.2},
                                            {0.45, 0.5},
                                            {0.8}});
}

// ---- Runs and comparisons ----------------------------------------------------------------

void copy_extracts(const WorkDir& dir) {
  for (const char* name : {"applyear.csv", "address.csv", "applnipc.csv"}) {
    fs::copy_file(fixture_dir() / "input" / name, dir / name);
  }
}

void expect_clean_run(const RunResult& run) {
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_EQ(run.err, "");
}

// Every result file but "ipc_rao.txt", which depends on the cosine tables.
const std::vector<std::string> kResultFiles = {
    "applyear.txt", "address.txt", "applnipc.txt", "labels.txt",  "vos3.txt",
    "vos4.txt",     "ipc3.vec",    "ipc4.vec",     "ipc3.cls",    "ipc4.cls",
    "cit_inv.txt",  "cit_sci2.txt",
};

void expect_result_files(const WorkDir& dir, const std::vector<std::string>& names) {
  for (const std::string& name : names) EXPECT_EQ(dir.read(name), expected(name)) << name;
}

// A table as text: its fields on the first line, then one line per record, the deleted flag
// ('*' or blank) followed by the values as dbfread gives them, joined by '|'.
std::string readable(const testing_support::DbfContents& table) {
  std::string text;
  for (size_t f = 0; f < table.field_names.size(); ++f) {
    text += (f ? "|" : "") + table.field_names[f] + " " + table.field_types[f] +
            std::to_string(table.field_widths[f]) + "." + std::to_string(table.field_decimals[f]);
  }
  text += "\n";
  for (size_t r = 0; r < table.records.size(); ++r) {
    text += table.deleted[r] ? "*" : " ";
    for (size_t f = 0; f < table.records[r].size(); ++f) {
      text += (f ? "|" : "") + table.records[r][f];
    }
    text += "\n";
  }
  return text;
}

void expect_table(const WorkDir& dir, const std::string& name) {
  EXPECT_EQ(readable(testing_support::read_with_dbfread(dir / name)), expected(name + ".txt"))
      << name;
}

TEST(SmallFixture, WholeRunWritesTheExpectedFilesAndTables) {
  WorkDir dir;
  copy_extracts(dir);
  write_ipc_dbf(dir);
  write_cos_ipc3(dir);
  write_cos_ipc4(dir);

  expect_clean_run(testing_support::run_program(dir.path()));

  expect_result_files(dir, kResultFiles);
  expect_result_files(dir, {"ipc_rao.txt"});
  for (const char* table : {"ti.dbf", "vos.dbf", "temp2.dbf", "words.dbf"}) {
    expect_table(dir, table);
  }
}

TEST(SmallFixture, WithoutBothCosineTablesTheDiversityFileIsLeftAlone) {
  struct Case {
    const char* name;
    bool cos3;
    bool cos4;
  };
  for (const Case c : {Case{"neither", false, false}, Case{"only cos_ipc3", true, false},
                       Case{"only cos_ipc4", false, true}}) {
    SCOPED_TRACE(c.name);
    WorkDir dir;
    copy_extracts(dir);
    write_ipc_dbf(dir);
    if (c.cos3) write_cos_ipc3(dir);
    if (c.cos4) write_cos_ipc4(dir);
    const std::string old = "\nleft by an earlier run\n";
    dir.write("ipc_rao.txt", old);

    expect_clean_run(testing_support::run_program(dir.path()));

    EXPECT_EQ(dir.read("ipc_rao.txt"), old);
    // The run went on to its end.
    expect_result_files(dir, kResultFiles);
    expect_table(dir, "words.dbf");
  }
}

TEST(SmallFixture, WithoutIpcDbfTheRunEndsAfterTheWorkingTables) {
  WorkDir dir;
  copy_extracts(dir);
  write_cos_ipc3(dir);
  write_cos_ipc4(dir);

  const RunResult run = testing_support::run_program(dir.path());
  EXPECT_EQ(run.exit_status, 1);
  EXPECT_EQ(run.err, "");

  expect_result_files(dir, {"applyear.txt", "address.txt", "applnipc.txt"});
  expect_table(dir, "ti.dbf");
  for (const char* table : {"temp.dbf", "inv.dbf", "intclass.dbf", "words.dbf"}) {
    EXPECT_TRUE(dir.exists(table)) << table;
    const auto contents = testing_support::read_with_dbfread(dir / table);
    EXPECT_FALSE(contents.field_names.empty()) << table;
  }
  EXPECT_EQ(testing_support::read_with_dbfread(dir / "inv.dbf").records.size(), 20u);
  EXPECT_EQ(testing_support::read_with_dbfread(dir / "intclass.dbf").records.size(), 19u);
  EXPECT_TRUE(testing_support::read_with_dbfread(dir / "words.dbf").records.empty());

  for (const char* later :
       {"vos.dbf", "ipc.idx", "labels.txt", "vos3.txt", "ipc3.vec", "ipc3.cls", "vos4.txt",
        "ipc4.vec", "ipc4.cls", "ipc_rao.txt", "temp2.dbf", "city2.idx", "cit_inv.txt",
        "cit_sci2.txt", "nr.idx", "word.idx"}) {
    EXPECT_FALSE(dir.exists(later)) << later;
  }
}

}  // namespace
