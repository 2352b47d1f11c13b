// Class weights and counts per IPC level in vos, checked through an independent dBase reader.
#include <gtest/gtest.h>

#include <map>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "pipeline/class_files.h"
#include "pipeline/class_weights.h"
#include "platform/error_report.h"
#include "platform/files.h"
#include "platform/runtime.h"
#include "support/dbf_writer.h"
#include "support/dbfread.h"
#include "support/reports.h"
#include "support/workdir.h"

namespace {

using namespace testing_support;

// The widths and decimals of a real class table, and two fields the program does not know.
const std::vector<TestField> kClassFields = {
    {"ipc", 'C', 10, 0},    {"id", 'N', 4, 0},      {"label", 'C', 60, 0}, {"x", 'N', 10, 4},
    {"y", 'F', 10, 4},      {"weight", 'N', 10, 4}, {"cluster", 'N', 4, 0}, {"count", 'N', 8, 0},
    {"note", 'C', 12, 0},   {"checked", 'L', 1, 0}};

// The per-record values of the class table; x and y are the same for every record and are set in
// class_records.
struct ClassRow {
  std::string ipc, id, label, weight, cluster, count, note, checked;
};

// Record 8 repeats A01 and so never receives a hit; record 9 belongs to neither level.
const std::vector<ClassRow> kClasses = {
    {"A01", "1", "Agriculture", "3.0000", "5", "0", "first", "T"},
    {"B60", "2", "Vehicles", "", "6", "7", "", "F"},
    {"C07", "3", "Organic chemistry", "0.0500", "7", "0", "x", "T"},
    {"A01B", "11", "Soil working", "0.2000", "8", "0", "", "T"},
    {"B60C", "12", "Tyres", "0.0000", "9", "3", "tyres", "F"},
    {"H04L", "13", "Transmission", "1.0000", "10", "0", "", "T"},
    {"C07D", "14", "Heterocyclic", "0.0000", "11", "0", "", "F"},
    {"A01", "99", "Duplicate", "0.0000", "12", "0", "", "T"},
    {"X", "98", "Odd length", "1.0000", "13", "2", "odd", "F"},
};

// Every record gets x 1.5000 and y -2.2500 and is left undeleted.
std::vector<TestRecord> class_records() {
  std::vector<TestRecord> records;
  for (const ClassRow& c : kClasses)
    records.push_back({{c.ipc, c.id, c.label, "1.5000", "-2.2500", c.weight, c.cluster, c.count,
                        c.note, c.checked},
                       false});
  return records;
}

// Four character fields; patnr is EP followed by the id, and nr stays empty.
const std::vector<TestField> kIntclassFields = {
    {"id", 'C', 20, 0}, {"patnr", 'C', 35, 0}, {"ipc", 'C', 50, 0}, {"nr", 'C', 10, 0}};

using Rows = std::vector<std::pair<std::string, std::string>>;  // id, ipc

// intclass as step 9 leaves it: open in work area 1 at its first record, area 2 current.
void open_intclass(const Rows& rows) {
  std::vector<TestRecord> records;
  for (const auto& [id, ipc] : rows) records.push_back({{id, "EP" + id, ipc, ""}, false});
  write_test_dbf("intclass.dbf", kIntclassFields, records);
  // intclass is opened in area 1 at its first record, then area 2 is selected for make_vos.
  platform::DbSelectArea(1);
  platform::DbUseArea("intclass");
  platform::DbSelectArea(2);
}

// make_vos runs first, then level three and then level four. The tables are closed so that dbfread
// sees the written vos.dbf.
void run_both_levels() {
  pipeline::make_vos();
  pipeline::weigh_level(pipeline::IpcLevel::three);
  pipeline::weigh_level(pipeline::IpcLevel::four);
  platform::dbcloseall();
}

class ClassWeightsTest : public ::testing::Test {
 protected:
  void TearDown() override {
    platform::dbcloseall();
    platform::reset_errors_let_pass();
  }
  WorkDir dir;
  InDirectory in{dir.path()};
};

// The expected weight and count field of one vos record after both levels.
struct Hit {
  double weight;
  int count;
};

struct WeightCase {
  std::string name;
  Rows rows;
  std::map<int, Hit> hits;  // by record number of vos; every other class has no weight
};

void PrintTo(const WeightCase& c, std::ostream* out) { *out << c.name; }

class WeightCases : public ClassWeightsTest, public ::testing::WithParamInterface<WeightCase> {};

TEST_P(WeightCases, GiveWeightsCountsLabelsAndClusters) {
  const WeightCase& c = GetParam();
  write_test_dbf("ipc.dbf", kClassFields, class_records());
  open_intclass(c.rows);
  run_both_levels();

  const DbfContents vos = read_with_dbfread("vos.dbf");
  ASSERT_EQ(vos.records.size(), kClasses.size());
  for (size_t i = 0; i < kClasses.size(); ++i) {
    SCOPED_TRACE("record " + std::to_string(i + 1));
    const ClassRow& original = kClasses[i];
    const std::vector<std::string>& r = vos.records[i];
    // ipc, id, coordinates, note and the logical field pass through unchanged. dbfread renders
    // numbers without trailing zeros and logicals as True or False.
    EXPECT_EQ(r[0], original.ipc);
    EXPECT_EQ(r[1], original.id);
    EXPECT_EQ(r[3], "1.5");
    EXPECT_EQ(r[4], "-2.25");
    EXPECT_EQ(r[8], original.note);
    EXPECT_EQ(r[9], original.checked == "T" ? "True" : "False");

    // A class of a level without hits, or whose shares all rounded away, has no weight.
    const bool of_a_level = original.ipc.size() == 3 || original.ipc.size() == 4;
    // Every weight of the table is replaced. A class of either level without a hit ends at 0.05,
    // with its label blanked and cluster 1000, and any other class ends at 0.0. Counts keep the
    // table value unless hit, so record 9, X, expects weight 0.0 and count 2.
    const auto hit = c.hits.find(static_cast<int>(i) + 1);
    const double weight = hit != c.hits.end() ? hit->second.weight : of_a_level ? 0.05 : 0.0;
    const int count = hit != c.hits.end() ? hit->second.count : std::stoi(original.count);
    const bool without_weight = of_a_level && weight == 0.05;
    EXPECT_NEAR(std::stod(r[5]), weight, 1e-9);
    EXPECT_EQ(std::stoi(r[7]), count);
    EXPECT_EQ(r[2], without_weight ? "" : original.label);
    EXPECT_EQ(r[6], without_weight ? "1000" : original.cluster);
  }
}

// One row hits A01B; the other 20 000 rows of its run name nothing, so its share 1/20002
// rounds to 0.0000 in the weight field although the hit is counted.
Rows long_run_with_one_hit() {
  Rows rows(20000, {"P9", ""});
  // The hit sits inside the blank rows, so all 20 001 rows still form one run of the same id.
  rows.insert(rows.begin() + 5000, {"P9", "A01B 1/00"});
  return rows;
}

// A weight is log2(1 + sum of shares), and one share is 1/(rows in the run + 1). So one row gives
// log2(1.5) and a single hit in a three-row run gives log2(1.25).
constexpr double kLog2Of1_5 = 0.5850;
constexpr double kLog2Of1_25 = 0.3219;

// Runs are consecutive rows with equal ids. A01B 3/00 counts as A01 at level three and as A01B at
// level four, so with three rows A01 and A01B each get two quarters, log2(1.5) with count 2. P1,
// P4, P1 makes two one-row runs for P1: 0.5 + 0.5 gives log2(2) = 1.0. CountGrowsFromTableValue
// starts from B60's 7 and B60C's 3.
INSTANTIATE_TEST_SUITE_P(
    Runs, WeightCases,
    ::testing::Values(
        WeightCase{"EmptyIntclass", {}, {}},
        WeightCase{"SingleRowAddsHalfAtBothLevels",
                   {{"P1", "A01B 1/00"}},
                   {{1, {kLog2Of1_5, 1}}, {4, {kLog2Of1_5, 1}}}},
        WeightCase{"ThreeRowsShareAQuarterEach",
                   {{"P2", "A01B 3/00"}, {"P2", "C07D 401/00"}, {"P2", "A01B 5/00"}},
                   {{1, {kLog2Of1_5, 2}},
                    {3, {kLog2Of1_25, 1}},
                    {4, {kLog2Of1_5, 2}},
                    {7, {kLog2Of1_25, 1}}}},
        // 0.3333 + 0.3333 = 0.6666, not 2/3: log2(1.6666) = 0.7369 where log2(5/3) = 0.7370.
        WeightCase{"SumRoundedAfterEveryAddition",
                   {{"P3", "A01B 1/00"}, {"P3", "A01B 7/00"}},
                   {{1, {0.7369, 2}}, {4, {0.7369, 2}}}},
        WeightCase{"NonAdjacentRunsAreTwoApplications",
                   {{"P1", "A01B 1/00"}, {"P4", "C07D 1/00"}, {"P1", "A01B 2/00"}},
                   {{1, {1.0, 2}}, {3, {kLog2Of1_5, 1}}, {4, {1.0, 2}}, {7, {kLog2Of1_5, 1}}}},
        // A plain comparison of trimmed ids would join P10 to the run of P1.
        WeightCase{"IdsCompareExactly",
                   {{"P1", "A01B 1/00"}, {"P10", "A01B 2/00"}},
                   {{1, {1.0, 2}}, {4, {1.0, 2}}}},
        WeightCase{"ClassOnlyAtFourCharacterLevel",
                   {{"P5", "H04L 12/00"}},
                   {{6, {kLog2Of1_5, 1}}}},
        WeightCase{"CountGrowsFromTableValue",
                   {{"P6", "B60C 23/00"}},
                   {{2, {kLog2Of1_5, 8}}, {5, {kLog2Of1_5, 4}}}},
        WeightCase{"UnmatchedAndBlankRowsCountInTheRun",
                   {{"P7", ""}, {"P7", "Z99Z 1/00"}, {"P7", "A01B 1/00"}, {"P8", "A0"}},
                   {{1, {kLog2Of1_25, 1}}, {4, {kLog2Of1_25, 1}}}},
        WeightCase{"ShareRoundingToZeroLeavesNoWeight",
                   long_run_with_one_hit(),
                   {{1, {0.05, 1}}, {4, {0.05, 1}}}}),
    [](const ::testing::TestParamInfo<WeightCase>& param_info) { return param_info.param.name; });

// After level three, vos sits at eof under the level filter. From the top only records 1, 2, 3 and
// 8 show, the duplicate A01 included.
TEST_F(ClassWeightsTest, LeavesVosFilteredInRecordOrderAtItsEnd) {
  write_test_dbf("ipc.dbf", kClassFields, class_records());
  open_intclass({{"P1", "A01B 1/00"}, {"P2", "C07D 1/00"}});
  pipeline::make_vos();
  pipeline::weigh_level(pipeline::IpcLevel::three);
  EXPECT_EQ(platform::current_area(), 2);
  EXPECT_EQ(platform::dbfilter(), "len(trim(ipc)) =3");
  EXPECT_TRUE(platform::eof());
  platform::dbgotop();
  std::vector<long> visible;
  for (; !platform::eof(); platform::DbSkip()) visible.push_back(platform::recno());
  EXPECT_EQ(visible, (std::vector<long>{1, 2, 3, 8}));  // record order: no index is open
  // ipc.idx stays on disk even though it does not set the order.
  EXPECT_TRUE(platform::file("ipc.idx"));

  pipeline::weigh_level(pipeline::IpcLevel::four);
  EXPECT_EQ(platform::dbfilter(), "len(trim(ipc)) =4");
  EXPECT_TRUE(platform::eof());
  // intclass in area 1 has been read to its end as well.
  platform::DbSelectArea(1);
  EXPECT_TRUE(platform::eof());
}

TEST_F(ClassWeightsTest, NarrowWeightFieldReportsOverflowAndGoesOn) {
  std::vector<TestField> fields = kClassFields;
  fields[5] = {"weight", 'N', 4, 2};  // at most 9.99: the 20th half of A01B overflows
  write_test_dbf("ipc.dbf", fields, class_records());
  Rows rows;
  // Each of the 22 distinct ids is its own one-row run adding 0.5 to A01B. The overflow is
  // reported and let pass, and the run continues.
  for (int i = 0; i < 22; ++i) rows.push_back({"P" + std::to_string(i), "A01B 1/00"});
  open_intclass(rows);

  const std::string report = passing_report([] { run_both_levels(); });
  EXPECT_NE(report.find("Error 205"), std::string::npos) << report;
  EXPECT_TRUE(platform::errors_let_pass());
  const DbfContents vos = read_with_dbfread("vos.dbf");
  EXPECT_EQ(vos.records[3][7], "22");  // every hit still counted
}

// Coordinates are only exported: a character y is weighed like any class table and reaches the
// map rows as the text it holds.
TEST_F(ClassWeightsTest, CharacterCoordinatesReachTheMapRows) {
  std::vector<TestField> fields = kClassFields;
  std::vector<TestRecord> records = class_records();
  // Position 4 is y, turned into a character field.
  damage_field(fields, records, 4, 'C');
  write_test_dbf("ipc.dbf", fields, records);
  open_intclass({{"P1", "A01B 1/00"}});

  pipeline::make_vos();
  pipeline::weigh_level(pipeline::IpcLevel::three);
  // Only A01 is hit at level three. The other visible classes, the duplicate A01 with id 99
  // included, export with weight 0.0500, an empty label and cluster 1000; x keeps its four
  // decimals and y its quoted text.
  pipeline::write_class_files(pipeline::IpcLevel::three);

  EXPECT_EQ(dir.read("vos3.txt"),
            "id,label,x,y,normalized weight,cluster\n"
            "1,\"Agriculture\",1.5000,\"-2.2500\",0.5850,5\r\n"
            "2,\"\",1.5000,\"-2.2500\",0.0500,1000\r\n"
            "3,\"\",1.5000,\"-2.2500\",0.0500,1000\r\n"
            "99,\"\",1.5000,\"-2.2500\",0.0500,1000\r\n");
}

struct BadField {
  std::string name;
  size_t position;  // in kClassFields
  char type;        // 0: the field is left out
  int error;
};

void PrintTo(const BadField& bad, std::ostream* out) { *out << bad.name; }

class BadClassTable : public ClassWeightsTest, public ::testing::WithParamInterface<BadField> {};

// make_vos must stop on a class table that lacks a field or has a field of the wrong type, naming
// ipc.dbf and the field, before vos.dbf exists.
TEST_P(BadClassTable, StopsTheRunBeforeVosIsWritten) {
  const BadField& bad = GetParam();
  std::vector<TestField> fields = kClassFields;
  std::vector<TestRecord> records = class_records();
  damage_field(fields, records, bad.position, bad.type);
  write_test_dbf("ipc.dbf", fields, records);
  open_intclass({{"P1", "A01B 1/00"}});

  const auto [number, report] = run_to_abort([] { pipeline::make_vos(); });
  EXPECT_EQ(number, bad.error);
  EXPECT_NE(report.find("ipc.dbf"), std::string::npos) << report;
  EXPECT_NE(report.find("field " + kClassFields[bad.position].name), std::string::npos) << report;
  EXPECT_FALSE(platform::file("vos.dbf"));
}

// Missing fields give kNoSuchField and wrong types give kDataTypeMismatch. kClassFields already
// holds y as an F field, yet a D y is rejected.
INSTANTIATE_TEST_SUITE_P(
    Fields, BadClassTable,
    ::testing::Values(BadField{"CountMissing", 7, 0, platform::kNoSuchField},
                      BadField{"IpcMissing", 0, 0, platform::kNoSuchField},
                      BadField{"ClusterMissing", 6, 0, platform::kNoSuchField},
                      BadField{"IpcNumeric", 0, 'N', platform::kDataTypeMismatch},
                      BadField{"LabelNumeric", 2, 'N', platform::kDataTypeMismatch},
                      BadField{"WeightCharacter", 5, 'C', platform::kDataTypeMismatch},
                      BadField{"CountCharacter", 7, 'C', platform::kDataTypeMismatch},
                      BadField{"YDate", 4, 'D', platform::kDataTypeMismatch}),
    [](const ::testing::TestParamInfo<BadField>& param_info) { return param_info.param.name; });

}  // namespace
