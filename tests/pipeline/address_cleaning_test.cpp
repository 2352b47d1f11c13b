#include "pipeline/address_cleaning.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/runtime.h"
#include "support/dbf_writer.h"
#include "support/working_tables.h"
#include "support/dbfread.h"
#include "support/workdir.h"

namespace {

using testing_support::DbfContents;
using testing_support::InDirectory;
using testing_support::kAddressFields;
using testing_support::kWordsFields;
using testing_support::read_with_dbfread;
using testing_support::TestField;
using testing_support::TestRecord;
using testing_support::WorkDir;
using testing_support::write_test_dbf;

constexpr size_t kCity = 2, kState = 3;

struct AddressCase {
  std::string city, state, cc;
  std::string city_after, state_after;
  bool removed = false;
  std::string country = "SOMEWHERE";
};

std::string repeat(char byte, size_t count) { return std::string(count, byte); }

// One row of inv per case; the comments say what acted.
const std::vector<AddressCase> kCases = {
    // The worked examples.
    {"1000 BRUXELLES", "", "BE", "Bruxelles", "XX"},
    {"1234 AB AMSTERDAM", "", "NL", "Amsterdam", "XX"},
    {"S-123 45 STOCKHOLM", "", "SE", "Stockholm", "XX"},
    {"D-01067 DRESDEN", "", "DE", "Dresden", "XX"},
    {"Springfield, IL", "", "US", "Springfield", "IL"},
    {"SAN DIEGO", " ca", "US", "San diego", "CA"},
    {"29 PALMS", "ca", "US", "Palms", "ca"},  // digit rule: no US state rule
    {"MARSEILLE 13000", "", "FR", "Marseille", "XX"},
    {"ATHENS 10", "", "GR", "Athens", "XX"},
    {"LE MANS 72", "", "FR", "Le mans 72", "XX"},
    {"08001 BARCELONA", "", "ES", "08001 barcelona", "XX"},
    {"Boston", "MA", "USA", "Boston", "MA"},
    {"A1", "", "DE", "", "XX"},
    {"NULL", "", "DE", "", "", true},
    // The "NULL" pass: capitals anywhere in city or country.
    {"XNULLY", "", "DE", "", "", true},
    {"PARIS", "", "FR", "", "", true, "NULL"},
    {"null", "", "FR", "null", "XX", false, "Null"},
    // The "XX" pass and the code comparisons.
    {"PARIS", "IDF", "", "Paris", "XX"},
    {"BOSTON", "MA", "US-CA", "Boston", "MA"},
    {"Portland, OR", "", "USA", "Portland, or", ""},  // not exactly "US": no state rule
    {"1234 AB AMSTERDAM", "", "NLD", "Amsterdam", "XX"},
    {"SE-123 45 GOTEBORG", "", "SEK", "Goteborg", "XX"},
    // Digit and hyphen rules on a city without a blank: the first filling blank is found.
    {"13000", "", "FR", "", "XX"},
    {"D-8000", "", "DE", "", "XX"},
    // Only a full field without a blank gives position 0: 80 characters stay, 79 are cut.
    {"D-" + repeat('A', 78), "", "DE", "D-" + repeat('a', 78), "XX"},
    {"D-" + repeat('A', 77), "", "DE", "", "XX"},
    {"+5" + repeat('X', 78), "", "DE", "", "XX"},  // second-word rule cuts to nothing
    {"+5" + repeat('X', 77), "", "DE", "+5" + repeat('x', 77), "XX"},
    // A leading blank is the first blank.
    {" 75 PARIS", "", "FR", "75 paris", "XX"},  // third character '5'
    {" 3 RIVERS", "", "FR", "", "XX"},          // second-word rule sees '3 RIVERS'
    // Two blanks in a row: the hyphen rule's second cut keeps the leading blank, the digit
    // rule's does not.
    {"NL-1234 AB  5 ZWOLLE", "", "NL", "", "XX"},
    {"1234 AB  5 ZWOLLE", "", "NL", "5 zwolle", "XX"},
    {"SE-123 45  GOTEBORG", "", "SE", "Goteborg", "XX"},
    // The US state rule.
    {"Austin,TX 30301", "", "US", "Austin", "TX"},
    {"Boston,", "", "US", "Boston", ""},
    {",Boston", "", "US", "", "BO"},
    {"Austin,TX 30301", "ca", "US", "Austin,tx", "CA"},  // trailing rule tests '030'
    {"Dallas, TX", "\t", "US", "Dallas", "TX"},          // a tab state compares below " "
    {"SAN JOSE", "calif", "US", "San jose", "CA"},
    // The number rules.
    {"05A", "", "DE", "", "XX"},
    {"LE MANS 100", "", "FR", "Le mans", "XX"},
    {"LE MANS 72000", "", "FR", "Le mans", "XX"},
    {"LE MANS 10001", "", "FR", "Le mans 10001", "XX"},
    {"SAINT 3 RIVERS", "", "FR", "Saint", "XX"},
    {"", "", "FR", "", "XX"},
    // The case pass: only A to Z change, so UTF-8 characters stay whole.
    {"lyon", "", "FR", "lyon", "XX"},
    {"LYON", "", "FR", "Lyon", "XX"},
    {"M\xC3\x9C" "NCHEN", "", "DE", "M\xC3\x9C" "nchen", "XX"},
    {"\xC3\x96" "STERSUND", "", "SE", "\xC3\x96" "stersund", "XX"},
};

void expect_inv_structure(const DbfContents& table) {
  EXPECT_EQ(table.field_names, (std::vector<std::string>{"ID", "PATNR", "CITY", "STATE", "CC",
                                                         "COUNTRY", "INVNR", "NR"}));
  EXPECT_EQ(table.field_types, std::vector<std::string>(8, "C"));
  EXPECT_EQ(table.field_widths, (std::vector<int>{20, 35, 80, 6, 10, 30, 12, 10}));
}

TestRecord inv_record(size_t number, const AddressCase& c) {
  const std::string id = std::to_string(number);
  return {{id, "EP" + id, c.city, c.state, c.cc, c.country, "inv" + id, "n" + id}, false};
}

class AddressCleaningTest : public ::testing::Test {
 protected:
  void TearDown() override { platform::dbcloseall(); }

  void write_inputs(const std::vector<TestRecord>& inv) {
    write_test_dbf(dir / "inv.dbf", kAddressFields, inv);
    write_test_dbf(dir / "words.dbf", kWordsFields, {});
  }

  void run_step() {
    InDirectory inside(dir.path());
    pipeline::make_temp2();
  }

  WorkDir dir;
};

TEST_F(AddressCleaningTest, CleansCityAndStateOfEveryCase) {
  std::vector<TestRecord> inv;
  for (size_t i = 0; i < kCases.size(); ++i) inv.push_back(inv_record(i + 1, kCases[i]));
  write_inputs(inv);
  run_step();
  platform::dbcloseall();

  const DbfContents temp2 = read_with_dbfread(dir / "temp2.dbf");
  expect_inv_structure(temp2);

  // The kept rows in inv's order, each unchanged but for city and state.
  size_t row = 0;
  for (size_t i = 0; i < kCases.size(); ++i) {
    const AddressCase& c = kCases[i];
    if (c.removed) continue;
    SCOPED_TRACE("case " + std::to_string(i + 1) + ": '" + c.city + "' " + c.cc);
    ASSERT_LT(row, temp2.records.size());
    std::vector<std::string> expected = inv_record(i + 1, c).values;
    expected[kCity] = c.city_after;
    expected[kState] = c.state_after;
    EXPECT_EQ(temp2.records[row], expected);
    EXPECT_FALSE(temp2.deleted[row]);
    ++row;
  }
  EXPECT_EQ(row, temp2.records.size());

  // inv is only read.
  const DbfContents inv_after = read_with_dbfread(dir / "inv.dbf");
  ASSERT_EQ(inv_after.records.size(), inv.size());
  EXPECT_EQ(inv_after.records[0][kCity], kCases[0].city);
}

// An empty inv gives an empty temp2 of inv's structure, replacing what an earlier run left;
// words stays open in area 1 for the city lists and temp2 is current in area 2.
TEST_F(AddressCleaningTest, EmptyInvGivesEmptyTemp2AndLeavesTheAreasForTheCityLists) {
  write_inputs({});
  write_test_dbf(dir / "temp2.dbf", {{"old", 'C', 5, 0}}, {{{"stale"}, false}});
  run_step();

  EXPECT_EQ(platform::current_area(), 2);
  EXPECT_EQ(platform::alias(), "temp2");
  platform::DbSelectArea(1);
  EXPECT_EQ(platform::alias(), "words");
  platform::dbcloseall();

  const DbfContents temp2 = read_with_dbfread(dir / "temp2.dbf");
  expect_inv_structure(temp2);
  EXPECT_TRUE(temp2.records.empty());
}

}  // namespace
