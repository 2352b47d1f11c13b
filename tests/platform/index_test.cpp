// Key indexes through the work areas: order, unique keys, seeks under a filter, and walks that
// change the keys they walk by.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <numeric>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "platform/index.h"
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

// The order an index is built in, proven for each of its two ways against a plain stable sort
// on the key bytes (so equal keys keep record order), on enough records that the hash table of
// the grouping grows and the build chooses between the ways as it does on real tables.

// A kind of keys: the number record n's key is made from at n - 1.
struct KeyShape {
  const char* name;
  size_t length;
  std::vector<uint32_t> numbers;
  bool takes_groups;  // whether the build groups rather than sorts
};

// The keys of a shape: the first byte from the number's remainder by 7, the rest the quotient
// in base 39, right-aligned, over an alphabet with a blank, digits, capitals, small letters and
// bytes above 127. Equal numbers give equal keys, distinct ones distinct keys, and many keys
// share their first eight bytes.
struct Keys {
  explicit Keys(const KeyShape& shape) : length(shape.length), count(shape.numbers.size()) {
    static const char kAlphabet[] =
        " 09AMZamz\x80\x9F\xC3\xFF-.,/1234567BCDEbcdefgh\xA0\xB0\xE0\xF0";
    constexpr uint32_t kBase = sizeof kAlphabet - 1;
    for (uint32_t v : shape.numbers) {
      std::string key(length, kAlphabet[0]);
      key[0] = kAlphabet[v % 7];
      for (size_t i = length - 1, rest = v / 7; i > 0; --i, rest /= kBase)
        key[i] = kAlphabet[rest % kBase];
      bytes += key;
    }
  }
  std::string_view of(uint32_t recno) const {
    return std::string_view(bytes).substr((recno - 1) * length, length);
  }

  size_t length;
  size_t count;
  std::string bytes;
};

std::vector<KeyShape> key_shapes() {
  std::mt19937 random(20240611);
  // Distinct numbers in no order: a multiplication modulo a prime is one to one.
  auto scrambled = [](uint32_t i) {
    return static_cast<uint32_t>((uint64_t{i} * 7919 + 13) % 1000003);
  };
  std::vector<KeyShape> shapes;

  KeyShape distinct{"distinct", 14, {}, false};
  for (uint32_t i = 0; i < 120000; ++i) distinct.numbers.push_back(scrambled(i));
  shapes.push_back(distinct);

  KeyShape grouped{"grouped, long keys", 116, {}, true};
  for (int i = 0; i < 150000; ++i) grouped.numbers.push_back(static_cast<uint32_t>(random() % 900));
  shapes.push_back(grouped);

  // A fifth of the records repeat the key of an earlier record, anywhere before.
  KeyShape some_repeats{"mostly distinct, some repeated", 10, {}, false};
  for (uint32_t fresh = 0; some_repeats.numbers.size() < 130000;) {
    std::vector<uint32_t>& so_far = some_repeats.numbers;
    const bool again = !so_far.empty() && random() % 5 == 0;
    so_far.push_back(again ? so_far[random() % so_far.size()] : scrambled(fresh++));
  }
  shapes.push_back(some_repeats);

  // Runs of one to four equal keys (an application's addresses), now and then a key of an
  // earlier run again: more distinct keys than the first hash table holds, and keys that come
  // back after it has grown. Shorter than eight bytes.
  KeyShape runs{"runs of repeated keys, short", 5, {}, true};
  for (uint32_t fresh = 0; runs.numbers.size() < 240000;) {
    std::vector<uint32_t>& so_far = runs.numbers;
    const bool again = !so_far.empty() && random() % 8 == 0;
    const uint32_t v = again ? so_far[random() % so_far.size()] : scrambled(fresh++);
    for (auto r = random() % 4; r < 4; ++r) so_far.push_back(v);
  }
  shapes.push_back(runs);

  shapes.push_back({"one key", 3, std::vector<uint32_t>(70000, 5), true});
  return shapes;
}

// Record numbers by key bytes, equal keys in record order.
std::vector<uint32_t> stable_sorted(const Keys& keys) {
  std::vector<uint32_t> order(keys.count);
  std::iota(order.begin(), order.end(), 1u);
  std::stable_sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
    return std::memcmp(keys.of(a).data(), keys.of(b).data(), keys.length) < 0;
  });
  return order;
}

// The first record of each key in an order.
std::vector<uint32_t> first_of_each_key(const Keys& keys, const std::vector<uint32_t>& order) {
  std::vector<uint32_t> first;
  for (size_t i = 0; i < order.size(); ++i)
    if (i == 0 || keys.of(order[i]) != keys.of(order[i - 1])) first.push_back(order[i]);
  return first;
}

// Empty when equal, else where two orders part.
std::string difference(const std::vector<uint32_t>& got, const std::vector<uint32_t>& want) {
  if (got.size() != want.size())
    return "size " + std::to_string(got.size()) + ", not " + std::to_string(want.size());
  auto [g, w] = std::mismatch(got.begin(), got.end(), want.begin());
  if (g == got.end()) return "";
  return "at " + std::to_string(g - got.begin()) + ": record " + std::to_string(*g) + ", not " +
         std::to_string(*w);
}

TEST(IndexOrder, EachWayMatchesAStableSortOnEveryKindOfKeys) {
  for (const KeyShape& shape : key_shapes()) {
    SCOPED_TRACE(shape.name);
    const Keys keys(shape);
    const char* data = keys.bytes.data();
    const std::vector<uint32_t> want = stable_sorted(keys);

    EXPECT_EQ(difference(index_order::by_sorting(data, keys.length, keys.count), want), "");

    std::vector<uint32_t> grouped;
    const std::optional<size_t> groups =
        index_order::by_groups(data, keys.length, keys.count, false, grouped);
    EXPECT_EQ(groups, first_of_each_key(keys, want).size()) << "one group per distinct key";
    EXPECT_EQ(difference(grouped, want), "");

    // The build groups only keys that repeat, and either way gives the same order.
    std::vector<uint32_t> unused;
    EXPECT_EQ(index_order::by_groups(data, keys.length, keys.count, true, unused).has_value(),
              shape.takes_groups);
    EXPECT_EQ(difference(index_order::build(data, keys.length, keys.count), want), "");
  }
}

// The walk of a built index, without and with unique keys: every record, or the lowest record
// number of each key; only those records have an entry of their own.
TEST(IndexOrder, WalkMeetsTheStableSortAndUniqueKeysTheLowestRecordOfEach) {
  for (const KeyShape& shape : key_shapes()) {
    SCOPED_TRACE(shape.name);
    const Keys keys(shape);
    const std::vector<uint32_t> all = stable_sorted(keys);
    for (bool unique : {false, true}) {
      SCOPED_TRACE(unique ? "unique" : "not unique");
      long current = 0;
      Index index(
          "unsaved", "k", [&] { return std::string(keys.of(static_cast<uint32_t>(current))); },
          static_cast<long>(keys.count), [&](long n) { current = n; }, unique);
      const std::vector<uint32_t> want = unique ? first_of_each_key(keys, all) : all;
      EXPECT_EQ(difference(std::vector<uint32_t>(index.begin(), index.end()), want), "");

      std::vector<uint32_t> with_entry;
      for (uint32_t n = 1; n <= keys.count; ++n) {
        const Index::Position place = index.place_of(n);
        if (place != index.end() && *place == n) with_entry.push_back(n);
      }
      std::vector<uint32_t> want_entry = want;
      std::sort(want_entry.begin(), want_entry.end());
      EXPECT_EQ(difference(with_entry, want_entry), "");
    }
  }
}

}  // namespace
