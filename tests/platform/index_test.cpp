// Key indexes through the work areas: order, unique keys, seeks under a filter, and walks that
// change the keys they walk by.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/text.h"
#include "support/dbfread.h"
#include "work_area_fixture.h"

namespace {

using namespace platform;

using IndexTest = WorkAreaTest;

// A table "t" with one character field "k" holding these keys, in record order.
void keys_table(const std::vector<std::string>& keys, int width = 12) {
  create_table("t", {{"k", "c", width, 0}});
  const Field k("k");
  for (const std::string& key : keys) {
    dbappend();
    k.put(key);
  }
}

void index_on_k() {
  const Field k("k");
  dbcreateindex("tk", "k", [k] { return k.text(); });
}

// Record numbers met by a walk from the top with skips.
std::vector<long> walk() {
  std::vector<long> met;
  for (dbgotop(); !eof(); DbSkip()) met.push_back(recno());
  return met;
}

TEST_F(IndexTest, OrdersByUnsignedBytesThenRecordNumber) {
  keys_table({"aachen", "Essenbach", "Zurich", "\xC3\x9C" "lzen", "Essen", "Zurich", "", "Essen"});
  index_on_k();
  // Blank before capitals before small letters before bytes above 127; a city that begins a
  // longer one first; equal keys by record number.
  EXPECT_EQ(walk(), (std::vector<long>{7, 5, 8, 2, 3, 6, 1, 4}));
  EXPECT_TRUE(dir_.exists("tk.idx"));
}

TEST_F(IndexTest, UniqueKeysMeetTheLowestRecordOfEachKey) {
  keys_table({"Bonn", "Austin", "Bonn", "Austin", "Austin", "Cairo"});
  set_unique(true);
  index_on_k();
  EXPECT_EQ(walk(), (std::vector<long>{2, 1, 6}));

  // The setting is read by each build, not kept by the area.
  set_unique(false);
  index_on_k();
  EXPECT_EQ(walk(), (std::vector<long>{2, 4, 5, 1, 3, 6}));
}

TEST_F(IndexTest, UniqueIndexStaysUniqueThroughAPack) {
  keys_table({"x", "Bonn", "Austin", "Bonn", "Austin"});
  set_unique(true);
  index_on_k();
  set_unique(false);
  dbgoto(1);
  dbdelete();
  dbpack();
  EXPECT_EQ(walk(), (std::vector<long>{2, 1}));  // Austin (was 3), Bonn (was 2)
}

// A record without an entry of its own (a repeated key under unique keys) still has a place:
// a skip from it goes on with the next key.
TEST_F(IndexTest, UniqueIndexSkipsOnFromARecordWithoutEntry) {
  keys_table({"Bonn", "Austin", "Bonn", "Cairo"});
  set_unique(true);
  index_on_k();
  dbgoto(3);  // the second Bonn
  DbSkip();
  EXPECT_EQ(recno(), 4);
  dbgoto(3);
  Field("k").put("Aachen");  // wherever its new key puts it, the walk goes on from there
  DbSkip();
  EXPECT_FALSE(eof());
  EXPECT_EQ(recno(), 2);
}

struct SeekCase {
  const char* sought;
  bool found;
  long recno;  // lastrec + 1 when not found
};

TEST_F(IndexTest, SeekFindsTheFirstEntryBeginningWithTheValue) {
  keys_table({"Essenbach", "Essen", "Bonn", "Essen", "Zurich"}, 6);
  index_on_k();
  const SeekCase cases[] = {
      {"Essen", true, 2},          // the lowest record of the equal keys
      {"Ess", true, 2},            // a prefix
      {"Essenb", true, 1},         // the whole key
      {"Essenbach", true, 1},      // longer than the key: compared over the key's length
      {"Essen ", true, 2},         // the filling blank is part of the key
      {"Bonn  and more", true, 3},
      {"Berlin", false, 6},
      {"Zz", false, 6},
      {"", true, 3},               // an empty value begins every key: the first entry
  };
  for (const SeekCase& c : cases) {
    SCOPED_TRACE(c.sought);
    EXPECT_EQ(dbseek(c.sought), c.found);
    EXPECT_EQ(found(), c.found);
    EXPECT_EQ(eof(), !c.found);
    EXPECT_EQ(recno(), c.recno);
  }
}

// Two levels of classes in one table, as the class weights use them: the index holds both,
// the filter decides which a seek may find.
TEST_F(IndexTest, SeekUnderAFilterNeverFindsTheOtherLevel) {
  keys_table({"A01B", "A01", "B02", "A01C", "B02A"}, 6);
  const Field k("k");
  auto level = [k](long length) { return [k, length] { return len(trim(k.text())) == length; }; };
  dbsetfilte(level(3), "len(trim(k)) =3");
  index_on_k();
  EXPECT_EQ(walk(), (std::vector<long>{2, 3}));

  const SeekCase level3[] = {{"A01", true, 2}, {"A01B", false, 6}, {"B02", true, 3}, {"A", true, 2}};
  for (const SeekCase& c : level3) {
    SCOPED_TRACE(c.sought);
    EXPECT_EQ(dbseek(c.sought), c.found);
    EXPECT_EQ(recno(), c.recno);
  }

  // The index built under the first filter holds every record: the other level is there.
  dbsetfilte(level(4), "len(trim(k)) =4");
  const SeekCase level4[] = {{"A01", true, 1}, {"A01C", true, 4}, {"B02", true, 5}, {"B02 ", false, 6}};
  for (const SeekCase& c : level4) {
    SCOPED_TRACE(c.sought);
    EXPECT_EQ(dbseek(c.sought), c.found);
    EXPECT_EQ(recno(), c.recno);
  }
}

TEST_F(IndexTest, SkipAfterGotoGoesOnFromThatRecordsPlace) {
  keys_table({"d", "b", "e", "a", "c"});
  index_on_k();
  const std::pair<long, long> goto_then_skip[] = {{4, 2}, {2, 5}, {5, 1}, {1, 3}};
  for (auto [from, next] : goto_then_skip) {
    dbgoto(from);
    EXPECT_EQ(recno(), from);
    DbSkip();
    EXPECT_EQ(recno(), next) << "after dbgoto " << from;
  }
  dbgoto(3);  // the last key
  DbSkip();
  EXPECT_TRUE(eof());
}

TEST_F(IndexTest, KeyChangeMovesTheEntryAndTheWalkGoesOnFromItsNewPlace) {
  keys_table({"m", "b", "x", "k"});
  index_on_k();
  const Field k("k");
  dbgoto(2);  // b: order b, k, m, x
  k.put("n");  // now k, m, n, x
  DbSkip();
  EXPECT_EQ(recno(), 3);  // x, after n's new place
  EXPECT_EQ(walk(), (std::vector<long>{4, 1, 2, 3}));
  ASSERT_TRUE(dbseek("n"));
  EXPECT_EQ(recno(), 2);
  EXPECT_FALSE(dbseek("b"));
}

// The state blanking: records with one id, city and country are walked by an index on id,
// city, state and country, and each blanked state moves its record to a lower place.
TEST_F(IndexTest, BlankingKeysDuringAWalkPassesOverNoRecord) {
  create_table("temp2", {{"id", "c", 4, 0}, {"city", "c", 6, 0}, {"state", "c", 6, 0},
                         {"cc", "c", 3, 0}, {"country", "c", 4, 0}});
  const Field id("id"), city("city"), state("state"), cc("cc"), country("country");
  struct Address {
    const char *id, *state, *cc;
  };
  const Address addresses[] = {{"A", "XX", "DE"}, {"A", "XX", "FR"}, {"A", "", "DE"},
                               {"A", "XX", ""},   {"B", "XX", "USA"}, {"B", "TX", "US"},
                               {"B", "XX", "BE"}};
  for (const Address& a : addresses) {
    dbappend();
    id.put(a.id);
    city.put("Essen");
    state.put(a.state);
    cc.put(a.cc);
    country.put("Land");
  }
  dbcreateindex("nr", "id +city +state +country",
                [=] { return id.text() + city.text() + state.text() + country.text(); });

  std::vector<long> met;
  dbeval([&] { met.push_back(recno()); state.put("  "); },
         [&] {
           return plain_ne(trim(cc.text()), "US") && plain_gt(trim(state.text()), " ");
         });
  // Order at the start: 3 1 2 4 | 6 5 7. Blanking 1 puts it before 3, which is met again;
  // the same for 2; 4 moves behind 3; 5 (USA counts as US) keeps its state; 7 moves before 6.
  EXPECT_EQ(met, (std::vector<long>{1, 2, 4, 7}));
  std::vector<std::string> states;
  for (dbgoto(1); !eof(); dbgoto(recno() + 1)) states.push_back(trim(state.text()));
  EXPECT_EQ(states, (std::vector<std::string>{"", "", "", "", "XX", "TX", ""}));
}

TEST_F(IndexTest, WalkOrderWhileBlankingMeetsRecordsInBetweenAgain) {
  keys_table({"AX", "AX", "A ", "AX", "BX"}, 2);
  index_on_k();
  const Field k("k");
  std::vector<long> met;
  dbeval([&] {
    met.push_back(recno());
    if (k.text()[1] == 'X') k.put(k.text().substr(0, 1));
  });
  EXPECT_EQ(met, (std::vector<long>{3, 1, 3, 2, 3, 4, 5}));
}

TEST_F(IndexTest, AppendedRecordTakesItsPlaceInTheOrder) {
  keys_table({"b", "d"});
  index_on_k();
  dbappend();
  Field("k").put("c");
  EXPECT_EQ(walk(), (std::vector<long>{1, 3, 2}));
  ASSERT_TRUE(dbseek("c"));
  EXPECT_EQ(recno(), 3);
}

TEST_F(IndexTest, IndexOfAnEmptyTable) {
  keys_table({});
  index_on_k();
  dbgotop();
  EXPECT_TRUE(eof());
  EXPECT_FALSE(dbseek("a"));
  dbappend();
  Field("k").put("a");
  EXPECT_EQ(walk(), (std::vector<long>{1}));
}

TEST_F(IndexTest, ClosingTheIndexReturnsToRecordOrder) {
  keys_table({"c", "a", "b"});
  index_on_k();
  EXPECT_EQ(walk(), (std::vector<long>{2, 3, 1}));
  ordlistcle();
  EXPECT_EQ(walk(), (std::vector<long>{1, 2, 3}));
  const std::string report = aborting_report([] { dbseek("a"); });
  EXPECT_NE(report.find("controlling index"), std::string::npos) << report;
}

TEST_F(IndexTest, IndexFileIsWrittenAndReplacedByANewBuild) {
  keys_table({"c", "a", "b"});
  index_on_k();
  const std::string first = dir_.read("tk.idx");
  EXPECT_FALSE(first.empty());
  const Field k("k");
  dbcreateindex("tk", "k + k", [k] { return k.text() + k.text(); });
  const std::string second = dir_.read("tk.idx");
  EXPECT_NE(second, first);
  EXPECT_NE(second.find("k + k"), std::string::npos);
}

// An index file that cannot be written is reported, and its table still reaches the disk.
TEST_F(IndexTest, TableIsWrittenEvenWhenItsIndexFileCannotBe) {
  keys_table({"b", "a"});
  index_on_k();
  dbgoto(1);
  Field("k").put("c");
  std::filesystem::remove(dir_ / "tk.idx");
  std::filesystem::create_directory(dir_ / "tk.idx");
  const std::string report = aborting_report([] { dbcloseall(); });
  EXPECT_NE(report.find("tk.idx"), std::string::npos) << report;
  EXPECT_FALSE(used());
  EXPECT_EQ(testing_support::read_with_dbfread(dir_ / "t.dbf").records,
            (std::vector<std::vector<std::string>>{{"c"}, {"a"}}));
}

}  // namespace
