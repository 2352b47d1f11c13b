#include "pipeline/city_counts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "pipeline/city_text.h"
#include "platform/error_report.h"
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
  // The lines of words start with blank counts, or with the patcounts given.
  void write_tables(const std::vector<Address>& temp2, const std::vector<std::string>& words,
                    const std::vector<Application>& ti,
                    const std::vector<std::string>& patcounts = {}) {
    std::vector<TestRecord> records;
    for (const Address& a : temp2)
      records.push_back({{a.id, a.patnr, a.city, a.state, a.cc, a.country, "", ""}});
    write_test_dbf(dir_ / "temp2.dbf", kAddressFields, records);

    records.clear();
    for (size_t i = 0; i < words.size(); ++i)
      records.push_back({{words[i], "", i < patcounts.size() ? patcounts[i] : "", "", ""}});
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

// The application pass done literally, as a model: every ti record, in record order, walks the
// addresses of its id in the order of "nr" and adds 1 to the line of each group's City text; an
// addition that would pass 999999 is reported instead. Returns the reports; `patcount` holds
// each line's count (nullopt: blank).
size_t literal_application_walk(const std::vector<Address>& temp2,
                                const std::vector<std::string>& words,
                                const std::vector<Application>& ti,
                                std::vector<std::optional<long>>& patcount) {
  auto pad = [](const std::string& text, size_t width) {
    return text.substr(0, width) + std::string(width - std::min(width, text.size()), ' ');
  };
  auto key = [&](size_t i) {
    const Address& a = temp2[i];
    return pad(a.id, 20) + pad(a.city, 80) + pad(a.state, 6) + pad(a.country, 30);
  };
  std::vector<size_t> nr(temp2.size());
  std::iota(nr.begin(), nr.end(), 0);
  std::stable_sort(nr.begin(), nr.end(), [&](size_t a, size_t b) { return key(a) < key(b); });
  std::vector<size_t> word(words.size());
  std::iota(word.begin(), word.end(), 0);
  std::stable_sort(word.begin(), word.end(),
                   [&](size_t a, size_t b) { return pad(words[a], 80) < pad(words[b], 80); });

  size_t reports = 0;
  for (const Application& application : ti) {
    for (size_t at = 0; at < nr.size(); ++at) {
      const std::string k = key(nr[at]);
      if (k.compare(0, 20, pad(application.id, 20)) != 0) continue;
      if (at > 0 && key(nr[at - 1]) == k) continue;  // not the first address of its group
      const Address& a = temp2[nr[at]];
      const std::string text =
          pipeline::city_text(pad(a.city, 80), pad(a.state, 6), pad(a.cc, 10), pad(a.country, 30));
      const size_t n = std::min<size_t>(text.size(), 80);
      for (size_t line : word) {
        if (pad(words[line], 80).compare(0, n, text, 0, n) != 0) continue;
        if (patcount[line].value_or(0) < 999999) {
          patcount[line] = patcount[line].value_or(0) + 1;
        } else {
          ++reports;
        }
        break;
      }
    }
  }
  return reports;
}

// Random tables against the model: ids repeated next to each other and apart, blank ids, ids
// without addresses and addresses without ti records, states that split one line into groups,
// groups without a line; on every third table some lines start near the limit, so that
// additions overflow and each is reported.
TEST_F(CityCountsTest, ApplicationCountsMatchTheWalkOfEveryTiRecord) {
  const std::vector<std::string> ids = {"", "A1", "A2", "B", "C7", "X"};
  const std::vector<Address> places = {
      in("", "", "Bonn"),           in("", "", "Bonn", "DE", ""),
      in("", "", "Koeln"),          in("", "", ""),
      in("", "", "Austin", "US", "TX", "United States"),
      in("", "", "Austin", "US", "", "United States"),
      in("", "", "", "US", "TX", "United States"),
      in("", "", "Lyon", "FR", "XX", "France"),
      in("", "", "Lyon", "USA", "XX", "France"),
  };
  for (uint32_t seed = 1; seed <= 12; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    auto pick = [&random](size_t n) { return static_cast<size_t>(random() % n); };

    std::vector<Address> temp2;
    for (size_t i = 0, n = 5 + pick(30); i < n; ++i) {
      Address a = places[pick(places.size())];
      a.id = ids[pick(ids.size())];
      temp2.push_back(a);
    }
    std::vector<std::string> words;
    for (const Address& a : places) {
      const std::string line = pipeline::city_text(a.city, a.state, a.cc, a.country);
      if (pick(5) != 0 && std::find(words.begin(), words.end(), line) == words.end())
        words.push_back(line);
    }
    std::vector<std::optional<long>> patcount(words.size());
    for (auto& count : patcount) {
      if (seed % 3 == 0 && pick(2) == 0) {
        count = 999995 + static_cast<long>(pick(5));
      } else if (pick(3) == 0) {
        count = static_cast<long>(pick(100));
      }
    }
    std::vector<Application> ti;
    for (size_t i = 0, n = pick(60); i < n; ++i)
      ti.push_back({pick(3) == 0 ? "" : ids[pick(ids.size())] + (pick(8) == 0 ? "Z" : "")});

    std::vector<std::string> patcount_texts;
    for (const auto& count : patcount) patcount_texts.push_back(count ? std::to_string(*count) : "");
    write_tables(temp2, words, ti, patcount_texts);
    const size_t reports = literal_application_walk(temp2, words, ti, patcount);
    testing::internal::CaptureStderr();
    pipeline::count_applications();
    platform::dbcloseall();
    const std::string report = testing::internal::GetCapturedStderr();
    platform::reset_errors_let_pass();

    size_t reported = 0;
    for (size_t at = report.find("Error 205"); at != std::string::npos;
         at = report.find("Error 205", at + 1))
      ++reported;
    EXPECT_EQ(reported, reports);
    if (reports > 0) {
      EXPECT_NE(report.find("count_applications"), std::string::npos) << report;
    }
    const auto table = read_with_dbfread(dir_ / "words.dbf");
    ASSERT_EQ(table.records.size(), words.size());
    for (size_t i = 0; i < words.size(); ++i)
      EXPECT_EQ(table.records[i][2], patcount[i] ? std::to_string(*patcount[i]) : "None")
          << words[i];
  }
}

}  // namespace
