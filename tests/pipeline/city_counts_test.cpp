#include "pipeline/city_counts.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "platform/runtime.h"
#include "support/dbf_writer.h"
#include "support/working_tables.h"
#include "support/dbfread.h"
#include "support/workdir.h"

namespace {

using testing_support::InDirectory;
using testing_support::kAddressFields;
using testing_support::kTiFields;
using testing_support::kWordsFields;
using testing_support::read_with_dbfread;
using testing_support::TestField;
using testing_support::TestRecord;
using testing_support::WorkDir;
using testing_support::write_test_dbf;

constexpr size_t kState = 3;

struct Address {
  std::string id, patnr, city, state, cc, country;
};

struct Application {
  std::string id;
  bool deleted = false;  // a year in the future
};

// A city line of words as dbfread gives it back: blank counts read "None".
struct CityLine {
  std::string word, patcount, wordcount, fwordcount;
};

class CityCountsTest : public ::testing::Test {
 protected:
  void write_tables(const std::vector<Address>& temp2, const std::vector<std::string>& words,
                    const std::vector<Application>& ti) {
    std::vector<TestRecord> records;
    for (const Address& a : temp2)
      records.push_back({{a.id, a.patnr, a.city, a.state, a.cc, a.country, "", ""}});
    write_test_dbf(dir_ / "temp2.dbf", kAddressFields, records);

    records.clear();
    for (const std::string& word : words) records.push_back({{word, "", "", "", ""}});
    write_test_dbf(dir_ / "words.dbf", kWordsFields, records);

    records.clear();
    for (const Application& t : ti)
      records.push_back({{t.id, "", "2001-01-01", "2001", "", "1"}, t.deleted});
    write_test_dbf(dir_ / "ti.dbf", kTiFields, records);
  }

  // Both count passes and the state blanking, as the end of the run does them.
  void count() {
    pipeline::count_addresses();
    pipeline::count_applications();
    platform::dbcloseall();
  }

  std::vector<CityLine> city_lines() {
    std::vector<CityLine> lines;
    for (const auto& r : read_with_dbfread(dir_ / "words.dbf").records)
      lines.push_back({r.at(0), r.at(2), r.at(3), r.at(4)});
    return lines;
  }

  void TearDown() override { platform::dbcloseall(); }

  WorkDir dir_;
  InDirectory inside_{dir_.path()};
};

void expect_lines(const std::vector<CityLine>& actual, const std::vector<CityLine>& expected) {
  ASSERT_EQ(actual.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE("line " + expected[i].word);
    EXPECT_EQ(actual[i].word, expected[i].word);
    EXPECT_EQ(actual[i].patcount, expected[i].patcount);
    EXPECT_EQ(actual[i].wordcount, expected[i].wordcount);
    EXPECT_EQ(actual[i].fwordcount, expected[i].fwordcount);
  }
}

Address in(const std::string& id, const std::string& patnr, const std::string& city,
           const std::string& cc = "DE", const std::string& state = "XX",
           const std::string& country = "Germany") {
  return {id, patnr, city, state, cc, country};
}

// fwordcount after k shares of 1/n, each addition rounded to five decimals, halves away from 0.
double shares(int k, int n) {
  double sum = 0;
  for (int i = 0; i < k; ++i) sum = std::round((sum + 1.0 / n) * 1e5) / 1e5;
  return sum;
}

TEST_F(CityCountsTest, CountsAddressesSharesAndApplicationsPerCityLine) {
  const std::string long_city = "Sankt Ingbert-Rohrbach-" + std::string(37, 'x');  // 60
  const std::string long_country(28, 'y');
  const std::string long_line = (long_city + ", " + long_country).substr(0, 80);

  std::vector<Address> temp2 = {
      // Two cities of one patent and one application.
      in("A1", "P1", "Bonn"), in("A1", "P1", "Koeln"), in("A1", "P1", "Bonn"),
      // Three shares of one third; the application's ti record is marked deleted.
      in("A2", "P2", "Paris", "FR", "XX", "France"), in("A2", "P2", "Paris", "FR", "XX", "France"),
      in("A2", "P2", "Paris", "FR", "XX", "France"),
      // A single address; its id stands twice in ti.
      in("A3", "P3", "Lyon", "FR", "XX", "France"),
      // Blank patnr: one patent of four addresses; blank id: one blank ti record.
      in("", "", "Oslo", "NO", "XX", "Norway"), in("", "", "Bergen", "NO", "XX", "Norway"),
      in("", "", "Oslo", "NO", "XX", "Norway"), in("", "", "Tromso", "NO", "XX", "Norway"),
      // A blank city counts nowhere but still in n.
      in("A5", "P5", "", "DE"), in("A5", "P5", "Dresden"),
      // A US state without a city.
      in("A6", "P6", "", "US", "TX", "United States"),
      // No ti record for this id.
      in("X7", "P7", "Roma", "IT", "XX", "Italy"),
      // Only the first 80 characters of the City text stand in words.
      in("A8", "P8", long_city, "DE", "XX", long_country),
  };
  // One share of 1/64; the other 63 addresses of the patent are in a city without a line.
  temp2.push_back(in("A64", "P64", "Graz", "AT", "XX", "Austria"));
  for (int i = 0; i < 63; ++i) temp2.push_back(in("A64", "P64", "Wien", "AT", "XX", "Austria"));

  write_tables(temp2,
               {"Bonn, Germany", "Koeln, Germany", "Paris, France", "Lyon, France",
                "Oslo, Norway", "Bergen, Norway", "Tromso, Norway", "Dresden, Germany",
                " TX, United States", "Roma, Italy", long_line, "Graz, Austria", "Madrid, Spain"},
               {{"A1"}, {"A2", true}, {"A3"}, {"A3"}, {""}, {"A5"}, {"A6"}, {"A8"}, {"A64"},
                {"A9"}});
  count();

  expect_lines(city_lines(), {{"Bonn, Germany", "1", "2", "0.66666"},
                              {"Koeln, Germany", "1", "1", "0.33333"},
                              {"Paris, France", "1", "3", "0.99999"},
                              {"Lyon, France", "2", "1", "1.0"},
                              {"Oslo, Norway", "1", "2", "0.5"},
                              {"Bergen, Norway", "1", "1", "0.25"},
                              {"Tromso, Norway", "1", "1", "0.25"},
                              {"Dresden, Germany", "1", "1", "0.5"},
                              {" TX, United States", "1", "1", "1.0"},
                              {"Roma, Italy", "None", "1", "1.0"},
                              {long_line, "1", "1", "1.0"},
                              {"Graz, Austria", "1", "1", "0.01563"},
                              {"Madrid, Spain", "None", "None", "None"}});
}

TEST_F(CityCountsTest, BlanksEveryStateWhoseCodeDoesNotBeginWithUs) {
  struct Blanking {
    std::string cc, state, state_after;
  };
  const std::vector<Blanking> cases = {
      {"US", "TX", "TX"}, {"USA", "XX", "XX"}, {"USX", "CA", "CA"}, {"DE", "XX", ""},
      {"", "XX", ""},     {"U", "XX", ""},     {" US", "XX", ""},   {"us", "XX", ""},
      {"DE", "", ""},     {"DE", " X", " X"},  {"FR", "\tX", "\tX"},
  };
  std::vector<Address> temp2;
  for (const Blanking& c : cases) temp2.push_back(in("C", "P", "City" + c.cc, c.cc, c.state));
  // One id, city and country several times: each blanking moves its record within the order.
  temp2.push_back(in("M", "Q", "Bonn", "DE", "XX"));
  temp2.push_back(in("M", "Q", "Bonn", "US", ""));
  temp2.push_back(in("M", "Q", "Bonn", "DE", "XX"));
  temp2.push_back(in("M", "Q", "Bonn", "FR", "XX"));
  write_tables(temp2, {}, {{"M"}});

  pipeline::count_addresses();
  pipeline::count_applications();
  // The index "nr" holds the blanked states: the Bonn records now share one key.
  std::vector<long> bonn;
  for (platform::dbseek("M"); !platform::eof(); platform::DbSkip(1)) bonn.push_back(platform::recno());
  const long first_bonn = static_cast<long>(cases.size()) + 1;
  EXPECT_EQ(bonn, (std::vector<long>{first_bonn, first_bonn + 1, first_bonn + 2, first_bonn + 3}));
  platform::dbcloseall();

  const auto table = read_with_dbfread(dir_ / "temp2.dbf");
  ASSERT_EQ(table.records.size(), temp2.size());
  for (size_t i = 0; i < cases.size(); ++i)
    EXPECT_EQ(table.records[i][kState], cases[i].state_after) << "code '" << cases[i].cc << "'";
  for (size_t i = cases.size(); i < temp2.size(); ++i)
    EXPECT_EQ(table.records[i][kState], "") << "record " << i + 1;
  EXPECT_TRUE(dir_.exists("nr.idx"));
  EXPECT_TRUE(dir_.exists("word.idx"));
}

// One patent and one application with 20000 addresses: every share is 1/20000.
TEST_F(CityCountsTest, HugeBlankPatentGroup) {
  constexpr int kAddresses = 20000;
  const std::vector<std::string> cities = {"Oslo", "Bergen", "Tromso"};
  std::vector<Address> temp2;
  for (int i = 0; i < kAddresses; ++i)
    temp2.push_back(in("BIG", "", cities[static_cast<size_t>(i) % 3], "NO", "XX", "Norway"));
  write_tables(temp2, {"Oslo, Norway", "Bergen, Norway", "Tromso, Norway"}, {{"BIG"}});
  count();

  const auto lines = city_lines();
  ASSERT_EQ(lines.size(), 3u);
  const int per_city[] = {6667, 6667, 6666};
  for (size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(lines[i].word);
    EXPECT_EQ(lines[i].patcount, "1");
    EXPECT_EQ(lines[i].wordcount, std::to_string(per_city[i]));
    EXPECT_NEAR(std::stod(lines[i].fwordcount), shares(per_city[i], kAddresses), 1e-9);
  }
  const auto table = read_with_dbfread(dir_ / "temp2.dbf");
  size_t blanked = 0;
  for (const auto& r : table.records) blanked += r[kState].empty() ? 1 : 0;
  EXPECT_EQ(blanked, temp2.size());
}

}  // namespace
