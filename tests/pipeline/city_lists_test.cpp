/*
 * Runs write_city_lists on a temp2 of chosen addresses and an empty words table in a scratch
 * directory, then checks its three text files and the words records against one expected list of
 * lines. expect_lines turns that list into the exact bytes of cit_inv.txt, cit_sci2.txt and
 * temp.txt, and it reads words back with an independent dBase reader. open_tables must run first:
 * it writes both tables and opens words in area 1 and temp2 in area 2, which is left current.
 * TearDown closes every area and resets the unique flag and the let-pass error state, so one case
 * cannot leak into the next.
 */
#include "pipeline/city_lists.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "platform/error_report.h"
#include "platform/runtime.h"
#include "platform/stdin_redirect.h"
#include "support/dbf_writer.h"
#include "support/working_tables.h"
#include "support/dbfread.h"
#include "support/reports.h"
#include "support/workdir.h"

namespace {

using testing_support::InDirectory;
using testing_support::kAddressFields;
using testing_support::kWordsFields;
using testing_support::passing_report;
using testing_support::read_with_dbfread;
using testing_support::TestField;
using testing_support::TestRecord;
using testing_support::WorkDir;
using testing_support::write_test_dbf;

// One temp2 address; the ID and P values and the two trailing empty fields are filled in by
// open_tables.
struct Address {
  std::string city, state, cc, country;
};

// Drops trailing blanks only, the way the words field reads back: "ab  " gives "ab". On "" or an
// all-blank text, find_last_not_of returns npos, npos + 1 wraps to 0, and the whole text is
// erased.
std::string trim_right(std::string text) {
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

class CityListsTest : public ::testing::Test {
 protected:
  // temp2 holding the addresses and an empty words, open as the address cleaning leaves them;
  // result files of an earlier run stand in the directory.
  void open_tables(const std::vector<Address>& addresses) {
    std::vector<TestRecord> records;
    long n = 0;
    // Records are numbered from 1, so the first address gets ID1 and P1.
    for (const Address& a : addresses) {
      ++n;
      records.push_back({{"ID" + std::to_string(n), "P" + std::to_string(n), a.city, a.state, a.cc,
                          a.country, "", ""}});
    }
    write_test_dbf(dir_ / "temp2.dbf", kAddressFields, records);
    // words starts with no records, so every record read back afterwards was appended by the run.
    write_test_dbf(dir_ / "words.dbf", kWordsFields, {});
    // Stale text in all three outputs makes the expectations prove that each file is rewritten
    // from the start, not appended to.
    for (const char* stale : {"temp.txt", "cit_inv.txt", "cit_sci2.txt"})
      dir_.write(stale, "stale lines of an earlier run\n");
    // words goes in area 1 and temp2 in area 2, selected last so it is current when
    // write_city_lists starts.
    platform::DbSelectArea(1);
    platform::DbUseArea("words");
    platform::DbSelectArea(2);
    platform::DbUseArea("temp2");
  }

  // Both lists, the scratch file and words hold exactly these lines, in this order.
  void expect_lines(const std::vector<std::string>& lines) {
    std::string listed;
    // With lines {"Essen, Germany"}, cit_inv.txt is "Essen, Germany\n", cit_sci2.txt puts the
    // "city, country" header in front, and temp.txt puts a blank line before that header.
    for (const std::string& line : lines) listed += line + "\n";
    EXPECT_EQ(dir_.read("cit_inv.txt"), listed);
    EXPECT_EQ(dir_.read("cit_sci2.txt"), "city, country\n" + listed);
    EXPECT_EQ(dir_.read("temp.txt"), "\ncity, country\n" + listed);

    const auto words = read_with_dbfread(dir_ / "words.dbf");
    ASSERT_EQ(words.records.size(), lines.size());
    for (size_t i = 0; i < lines.size(); ++i) {
      // Only the first 80 characters reach words, right-trimmed, and the other four fields read
      // back as "" and "None". The 81-character line of 79 z's, a comma and a blank is stored as
      // the 79 z's and the comma.
      const std::vector<std::string> expected = {trim_right(lines[i].substr(0, 80)), "", "None",
                                                 "None", "None"};
      EXPECT_EQ(words.records[i], expected) << "words record " << i + 1;
    }
  }

  void TearDown() override {
    platform::dbcloseall();
    platform::set_unique(false);
    platform::reset_errors_let_pass();
  }

  // dir_ must be declared before inside_, because members are built in declaration order and
  // inside_ reads dir_.path().
  WorkDir dir_;
  InDirectory inside_{dir_.path()};
};

struct ListCase {
  std::string name;
  std::vector<Address> temp2;
  std::vector<std::string> lines;
};

// Lets gtest show a case by its name instead of its bytes.
void PrintTo(const ListCase& list_case, std::ostream* out) { *out << list_case.name; }

class CityListCases : public CityListsTest, public ::testing::WithParamInterface<ListCase> {};

TEST_P(CityListCases, ListsAndWordsHoldTheLines) {
  open_tables(GetParam().temp2);
  pipeline::write_city_lists();
  // Tables are closed before the text files and words.dbf are read.
  platform::dbcloseall();
  expect_lines(GetParam().lines);
  EXPECT_FALSE(platform::errors_let_pass());
}

// The same place with only the code changed: with USA the state is left out, with US it is kept.
// So the two LowestRecord cases show that the first record of a key decides its line.
const Address kUsaFirst = {"Austin", "TX", "USA", "United States"};
const Address kUsFirst = {"Austin", "TX", "US", "United States"};

// The cases pin the line form "city state, country". The state appears only when the code is
// exactly "US" and the state starts above a blank. Records with the same key give one line. A
// record whose city is empty or led by a tab gives none, except that a US state without a city
// gives " TX, United States". Distinct keys with equal text give two equal lines.
INSTANTIATE_TEST_SUITE_P(
    Temp2, CityListCases,
    ::testing::Values(
        // Bytes as unsigned codes over the padded key: a filling blank before a letter,
        // capitals before small letters before bytes above 127, the state before the country.
        ListCase{"KeyOrder",
                 {{"aachen", "XX", "DE", "Germany"},
                  {"Essenbach", "XX", "DE", "Germany"},
                  {"\xdc" "bach", "XX", "DE", "Germany"},
                  {"Zurich", "XX", "CH", "Switzerland"},
                  {"Essen", "XX", "DE", "Germany"},
                  {"Austin", "XX", "US", "United States"},
                  {"Austin", "TX", "US", "United States"}},
                 {"Austin TX, United States", "Austin XX, United States", "Essen, Germany",
                  "Essenbach, Germany", "Zurich, Switzerland", "aachen, Germany",
                  "\xdc" "bach, Germany"}},
        ListCase{"LowestRecordUsa", {kUsaFirst, kUsFirst}, {"Austin, United States"}},
        ListCase{"LowestRecordUs", {kUsFirst, kUsaFirst}, {"Austin TX, United States"}},
        ListCase{"SamePlaceThreeTimes",
                 {{"La Paz", "XX", "BO", "Bolivia"},
                  {"La Paz", "XX", "BO", "Bolivia"},
                  {"La Paz", "XX", "BO", "Bolivia"}},
                 {"La Paz, Bolivia"}},
        ListCase{"UsWithoutState", {{"Austin", "", "US", "United States"}}, {"Austin, United States"}},
        ListCase{"UsStateWithoutCity", {{"", "TX", "US", "United States"}}, {" TX, United States"}},
        ListCase{"CodesNotExactlyUs",
                 {{"Austin", "TX", "USA", "United States"},
                  {"Boston", "MA", " US", "United States"},
                  {"Chicago", "IL", "us", "United States"}},
                 {"Austin, United States", "Boston, United States", "Chicago, United States"}},
        ListCase{"StateNotAboveBlank",
                 {{"Austin", " TX", "US", "United States"}, {"Boston", "\tMA", "US", "United States"}},
                 {"Austin, United States", "Boston, United States"}},
        ListCase{"NoCityNoLine",
                 {{"", "XX", "DE", "Germany"},
                  {"\tBonn", "XX", "DE", "Germany"},
                  {"", "", "US", "United States"}},
                 {}},
        ListCase{"LeadingBlankAndEmptyCountry",
                 {{"Paris", "XX", "FR", ""}, {" Bonn", "XX", "DE", "Germany"}},
                 {" Bonn, Germany", "Paris, "}},
        ListCase{"TwoKeysOneText",
                 {{"Austin", "TX", "USA", "United States"}, {"Austin", "", "US", "United States"}},
                 {"Austin, United States", "Austin, United States"}},
        ListCase{"EmptyTemp2", {}, {}}),
    [](const ::testing::TestParamInfo<ListCase>& case_info) { return case_info.param.name; });

TEST_F(CityListsTest, LongTextsAreListedWholeAndCutInWords) {
  const std::string city90 = "Sankt Ingbert-Rohrbach-" + std::string(37, 'x');  // 60 characters
  const std::string country90(28, 'y');
  const std::string line90 = city90 + ", " + country90;
  const std::string city79(79, 'z');
  const std::string line81 = city79 + ", ";  // only a blank beyond the 80th character
  ASSERT_EQ(line90.size(), 90u);
  open_tables({{city90, "XX", "DE", country90}, {city79, "XX", "FR", ""}});

  // Standard input comes from the null device for this run, so reporting the overflow cannot block
  // on the keyboard.
  StdinFromDevNull no_keys;
  // passing_report returns what was reported while the error was let pass and the run went on.
  const std::string reports = passing_report([] { pipeline::write_city_lists(); });
  platform::dbcloseall();

  expect_lines({line90, line81});
  EXPECT_TRUE(platform::errors_let_pass());
  // The report quotes the first 20 characters of the text and its trimmed length against the C80.0
  // field. Its spelling must match exactly.
  const std::string description = "Character field overflow, loosing data;'" +
                                  line90.substr(0, 20) + "...' trimmed lenght=90 > C80.0 field";
  EXPECT_NE(reports.find(description), std::string::npos) << reports;
  EXPECT_NE(reports.find("Error 205: illegal field value"), std::string::npos) << reports;
  // find and rfind agree only when Error 205 occurs once. The 81-character line, whose only lost
  // character is a blank, raises none.
  EXPECT_EQ(reports.find("Error 205"), reports.rfind("Error 205")) << "only the 90 characters";
}

TEST_F(CityListsTest, LeavesTemp2UnchangedInRecordOrder) {
  open_tables({{"Zurich", "XX", "CH", "Switzerland"},
               {"Bonn", "XX", "DE", "Germany"},
               {"Bonn", "XX", "DE", "Germany"}});
  // Raw bytes taken before the run and compared after closing, to show temp2 was not rewritten.
  const std::string temp2_before = dir_.read("temp2.dbf");
  pipeline::write_city_lists();

  EXPECT_FALSE(platform::unique_keys());
  // temp2 is still current and walks 1, 2, 3 in record order, duplicate Bonn included. So no index
  // order or unique setting is left active, though city2.idx stays on disk.
  EXPECT_EQ(platform::current_area(), 2);
  std::vector<long> walk;
  for (platform::dbgotop(); !platform::eof(); platform::DbSkip(1)) walk.push_back(platform::recno());
  EXPECT_EQ(walk, (std::vector<long>{1, 2, 3}));
  platform::dbcloseall();

  EXPECT_EQ(dir_.read("temp2.dbf"), temp2_before);
  EXPECT_TRUE(dir_.exists("city2.idx"));
  // The duplicate Bonn yields a single line, sorted before Zurich.
  expect_lines({"Bonn, Germany", "Zurich, Switzerland"});
}

}  // namespace
