// The labels, map, vertex-vector and cluster files of one IPC level, byte for byte.
#include <gtest/gtest.h>

#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "pipeline/class_files.h"
#include "platform/error_report.h"
#include "platform/print.h"
#include "platform/runtime.h"
#include "platform/text.h"
#include "support/dbf_writer.h"
#include "support/dbfread.h"
#include "support/reports.h"
#include "support/workdir.h"

namespace {

using namespace testing_support;

// The header ends in "\n" while every data row ends in "\r\n", as the expected files show.
const std::string kHeader = "id,label,x,y,normalized weight,cluster\n";

// Values as text in the field order of class_fields(); deleted marks the record deleted in
// vos.dbf.
struct ClassRow {
  std::string ipc, id, label, x, y, weight, cluster;
  bool deleted = false;
};

// Coordinates are numeric (N8.2) or character (C8): both are exported as they stand.
std::vector<TestField> class_fields(int weight_decimals, char coordinate_type = 'N') {
  // A character field takes no decimals, so C8 coordinates get 0.
  const int coordinate_decimals = coordinate_type == 'N' ? 2 : 0;
  // This order is relied on: weights are read back as record[5], and BadVos.position counts into
  // this list.
  return {{"ipc", 'C', 10, 0},
          {"id", 'N', 4, 0},
          {"label", 'C', 20, 0},
          {"x", coordinate_type, 8, coordinate_decimals},
          {"y", coordinate_type, 8, coordinate_decimals},
          {"weight", 'N', 8, weight_decimals},
          {"cluster", 'N', 5, 0}};
}

// vos as the weights of `level` leave it: open in work area 2 under the level's filter.
void open_vos(pipeline::IpcLevel level, const std::vector<TestField>& fields,
              const std::vector<ClassRow>& rows) {
  std::vector<TestRecord> records;
  for (const ClassRow& r : rows)
    records.push_back({{r.ipc, r.id, r.label, r.x, r.y, r.weight, r.cluster}, r.deleted});
  write_test_dbf("vos.dbf", fields, records);
  platform::DbSelectArea(2);
  platform::DbUseArea("vos");
  // Only records whose trimmed ipc is as long as the level's symbols stay visible, so at level
  // three A01 passes and A01B is hidden. The filter text is what dbfilter() reports, and it must
  // still match after the run.
  const platform::Field ipc("ipc");
  const long length = pipeline::symbol_length(level);
  platform::dbsetfilte([ipc, length] { return platform::len(platform::trim(ipc.view())) == length; },
                       "len(trim(ipc)) =" + std::to_string(length));
  // Walking to eof leaves vos where weighing leaves it, so write_class_files has to return to the
  // top itself.
  platform::dbgotop();
  while (!platform::eof()) platform::DbSkip();
}

struct FileCase {
  std::string name;
  pipeline::IpcLevel level;
  int weight_decimals;
  std::vector<ClassRow> classes;
  std::map<std::string, std::string> files;  // expected bytes; "" for a file of 0 bytes
  std::vector<std::string> weights_after;    // weight of every record of vos, as dbfread reads it
  char coordinate_type = 'N';
};

void PrintTo(const FileCase& c, std::ostream* out) { *out << c.name; }

class ClassFilesTest : public ::testing::Test {
 protected:
  // Resets the alternate file name and flag, which the run may have set, before the next test.
  void TearDown() override {
    platform::dbcloseall();
    platform::set_alternate_file("");
    platform::set_alternate(false);
  }
  // dir is declared first because in is built from dir.path().
  WorkDir dir;
  InDirectory in{dir.path()};
};

class ClassFileCases : public ClassFilesTest, public ::testing::WithParamInterface<FileCase> {};

TEST_P(ClassFileCases, WriteTheLevelsFilesAndZeroSmallWeights) {
  const FileCase& c = GetParam();
  // A stale temp2.txt, which the run must delete.
  dir.write("temp2.txt", "left by an earlier run");
  open_vos(c.level, class_fields(c.weight_decimals, c.coordinate_type), c.classes);

  pipeline::write_class_files(c.level);

  // The run leaves area 2 current under the unchanged level filter.
  EXPECT_EQ(platform::current_area(), 2);
  EXPECT_EQ(platform::dbfilter(),
            "len(trim(ipc)) =" + std::to_string(pipeline::symbol_length(c.level)));
  EXPECT_FALSE(dir.exists("temp2.txt"));
  for (const auto& [name, bytes] : c.files) EXPECT_EQ(dir.read(name), bytes) << name;
  // Level four writes no labels.txt.
  if (c.level == pipeline::IpcLevel::four) {
    EXPECT_FALSE(dir.exists("labels.txt"));
  }

  // vos is closed first so dbfread reads what the run wrote. Visible weights under 0.051, such as
  // 0.0509 and 0.0500, come back as 0.0, while hidden records keep their weights.
  platform::dbcloseall();
  const DbfContents vos = read_with_dbfread("vos.dbf");
  std::vector<std::string> weights;
  for (const auto& record : vos.records) weights.push_back(record[5]);
  EXPECT_EQ(weights, c.weights_after);
  for (size_t i = 0; i < c.classes.size(); ++i)
    EXPECT_EQ(vos.deleted[i], c.classes[i].deleted) << "record " << i + 1;
}

// Four classes of the 3-character level, with a hidden 4-character class among them, and the
// last one marked deleted: deleted records go out like any other.
const std::vector<ClassRow> kWorkedExample = {
    {"A01", "1", "Alpha", "10.5", "-3.25", "0.7370", "2"},
    {"A02", "2", " ", "4", "7.1", "0.0500", "1000"},
    {"A01B", "40", "Hidden", "1", "1", "0.0300", "9"},
    {"A03", "3", "Gamma", "0", "0", "0.0300", "5"},
    {"A04", "17", "Delta", "1.25", "2", "1.5850", "3", true},
};

// In these rows the hidden A01B is left out and the deleted A04 is kept. The blank label becomes
// "", numeric coordinates take the field's two decimals and weights their four. vos3.txt shows the
// weights before zeroing, ipc3.vec after.
const std::string kWorkedExampleRows =
    "1,\"Alpha\",10.50,-3.25,0.7370,2\r\n"
    "2,\"\",4.00,7.10,0.0500,1000\r\n"
    "3,\"Gamma\",0.00,0.00,0.0300,5\r\n"
    "17,\"Delta\",1.25,2.00,1.5850,3\r\n";

// These rows test the edges of the weight threshold: 0.0510 survives, while 0.0509 and 0.0500 are
// zeroed. The first label keeps its leading blanks and inner quotes and loses its trailing blanks;
// id 1234 fills its 4-digit field.
const std::vector<ClassRow> kThresholds = {
    {"B01", "5", "  \"Quoted\" label  ", "1", "2", "0.0510", "7"},
    {"B02", "6", "Just below", "1", "2", "0.0509", "7"},
    {"B03", "1234", "Rounded to 0.05", "1", "2", "0.0500", "1000"},
    {"B04", "7", "Zero", "-1", "-2", "0.0000", "1000"},
};

// ipc3.cls lists the id of every visible record whose weight survives, right-aligned in 4 places,
// with "\n" between ids and none after; temp.txt holds the same text after a leading "\n".
// ipc3.vec gives each visible weight after zeroing, with the field's decimals, so a 2-decimal
// field gives 0.00.
INSTANTIATE_TEST_SUITE_P(
    Levels, ClassFileCases,
    ::testing::Values(
        FileCase{"WorkedExample",
                 pipeline::IpcLevel::three,
                 4,
                 kWorkedExample,
                 {{"labels.txt", "\n" + kHeader},
                  {"vos3.txt", kHeader + kWorkedExampleRows},
                  {"ipc3.vec", "\n*Vertices 124\n0.7370\n0.0000\n0.0000\n1.5850\n"},
                  {"ipc3.cls", "   1\n  17"},
                  {"temp.txt", "\n   1\n  17"}},
                 {"0.737", "0.0", "0.03", "0.0", "1.585"}},
        FileCase{"FourCharacterLevel",
                 pipeline::IpcLevel::four,
                 4,
                 kWorkedExample,
                 {{"vos4.txt", kHeader + "40,\"Hidden\",1.00,1.00,0.0300,9\r\n"},
                  {"ipc4.vec", "\n*Vertices 630\n0.0000\n"},
                  {"ipc4.cls", ""}},
                 {"0.737", "0.05", "0.0", "0.03", "1.585"}},
        FileCase{"LevelWithoutClasses",
                 pipeline::IpcLevel::three,
                 4,
                 {{"C01D", "1", "Four", "0", "0", "1.0000", "1"}},
                 {{"labels.txt", "\n" + kHeader},
                  {"vos3.txt", kHeader},
                  {"ipc3.vec", "\n*Vertices 124\n"},
                  {"ipc3.cls", ""}},
                 {"1.0"}},
        FileCase{"ThresholdsOnTheStoredWeight",
                 pipeline::IpcLevel::three,
                 4,
                 kThresholds,
                 {{"vos3.txt", kHeader + "5,\"  \"Quoted\" label\",1.00,2.00,0.0510,7\r\n"
                                         "6,\"Just below\",1.00,2.00,0.0509,7\r\n"
                                         "1234,\"Rounded to 0.05\",1.00,2.00,0.0500,1000\r\n"
                                         "7,\"Zero\",-1.00,-2.00,0.0000,1000\r\n"},
                  {"ipc3.vec", "\n*Vertices 124\n0.0510\n0.0000\n0.0000\n0.0000\n"},
                  {"ipc3.cls", "   5"}},
                 {"0.051", "0.0", "0.0", "0.0"}},
        FileCase{"TwoDecimalWeights",
                 pipeline::IpcLevel::three,
                 2,
                 {{"D01", "8", " ", "0", "0", "0.05", "1000"},
                  {"D02", "9", "Kept", "0", "0", "0.06", "4"}},
                 {{"vos3.txt", kHeader + "8,\"\",0.00,0.00,0.05,1000\r\n"
                                         "9,\"Kept\",0.00,0.00,0.06,4\r\n"},
                  {"ipc3.vec", "\n*Vertices 124\n0.00\n0.06\n"},
                  {"ipc3.cls", "   9"}},
                 {"0.0", "0.06"}},
        FileCase{"CharacterCoordinates",
                 pipeline::IpcLevel::three,
                 4,
                 {{"E01", "1", "Alpha", "10.5", "-3.25", "0.7370", "2"},
                  {"E02", "2", " ", " 7.1", "", "0.0500", "1000"}},
                 {{"vos3.txt", kHeader + "1,\"Alpha\",\"10.5\",\"-3.25\",0.7370,2\r\n"
                                         "2,\"\",\" 7.1\",\"\",0.0500,1000\r\n"},
                  {"ipc3.vec", "\n*Vertices 124\n0.7370\n0.0000\n"},
                  {"ipc3.cls", "   1"}},
                 {"0.737", "0.0"},
                 'C'}),
    [](const ::testing::TestParamInfo<FileCase>& param_info) { return param_info.param.name; });

// A damaged vos: the field at position gets a new type or is dropped, and the run must stop with
// error.
struct BadVos {
  std::string name;
  size_t position;  // in class_fields()
  char type;        // 0: the field is left out
  int error;
};

void PrintTo(const BadVos& bad, std::ostream* out) { *out << bad.name; }

class BadVosTable : public ClassFilesTest, public ::testing::WithParamInterface<BadVos> {};

TEST_P(BadVosTable, StopsTheRunBeforeAnyFileIsWritten) {
  const BadVos& bad = GetParam();
  std::vector<TestField> fields = class_fields(4);
  std::vector<ClassRow> rows = kWorkedExample;
  std::vector<TestRecord> records;
  for (const ClassRow& r : rows)
    records.push_back({{r.ipc, r.id, r.label, r.x, r.y, r.weight, r.cluster}, false});
  // Changes the field at bad.position to bad.type in both the field list and the records, or drops
  // it when the type is 0.
  damage_field(fields, records, bad.position, bad.type);
  write_test_dbf("vos.dbf", fields, records);
  platform::DbSelectArea(2);
  platform::DbUseArea("vos");

  // run_to_abort returns the error number the run stopped with and the text it reported.
  const auto [number, report] =
      run_to_abort([] { pipeline::write_class_files(pipeline::IpcLevel::three); });
  EXPECT_EQ(number, bad.error);
  EXPECT_NE(report.find("vos.dbf"), std::string::npos) << report;
  // The report names the table and names the field as class_fields() spells it.
  EXPECT_NE(report.find("field " + class_fields(4)[bad.position].name), std::string::npos)
      << report;
  // No output file exists, so the fields are checked before anything is written. Unlike open_vos,
  // no level filter is set here.
  for (const char* file : {"labels.txt", "temp.txt", "vos3.txt", "ipc3.vec", "ipc3.cls"})
    EXPECT_FALSE(dir.exists(file)) << file;
}

INSTANTIATE_TEST_SUITE_P(
    Fields, BadVosTable,
    ::testing::Values(BadVos{"ClusterMissing", 6, 0, platform::kNoSuchField},
                      BadVos{"IdMissing", 1, 0, platform::kNoSuchField},
                      BadVos{"WeightCharacter", 5, 'C', platform::kDataTypeMismatch},
                      BadVos{"LabelNumeric", 2, 'N', platform::kDataTypeMismatch}),
    [](const ::testing::TestParamInfo<BadVos>& param_info) { return param_info.param.name; });

}  // namespace
