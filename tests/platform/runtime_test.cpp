// Field writes and reads, movement, filters and evaluation in the work areas.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "platform/text.h"
#include "work_area_fixture.h"

namespace {

using namespace platform;

using RuntimeTest = WorkAreaTest;

// One case of a numeric put: the field's width and decimals, the double handed to put, and the
// exact text the record must hold afterwards, blanks included.
struct NumberCase {
  int width, decimals;
  double value;
  const char* stored;
};

// Rounding is half away from zero, so 2.5 becomes 3 and -2.5 becomes -3, not the even neighbour 2.
// A value that rounds to zero, like -0.000001 at five decimals, is stored without a minus sign. A
// result may fill the whole width: -9.96 at N5.1 rounds to -10.0, exactly five characters.
TEST_F(RuntimeTest, NumberIsRoundedHalfAwayFromZeroAndRightAligned) {
  const NumberCase cases[] = {
      {10, 5, 1.0 / 64, "   0.01563"},  // 0.015625
      {10, 5, -1.0 / 64, "  -0.01563"},
      {10, 5, 1.0 / 3, "   0.33333"},
      {10, 5, 0.0, "   0.00000"},
      {10, 5, -0.000001, "   0.00000"},  // no negative zero
      {6, 0, 2.5, "     3"},
      {6, 0, -2.5, "    -3"},
      {6, 0, 999999, "999999"},
      {4, 0, 2005, "2005"},
      {8, 4, 0.03125, "  0.0313"},
      {5, 1, -9.96, "-10.0"},
  };
  for (const NumberCase& c : cases) {
    SCOPED_TRACE(std::string("N") + std::to_string(c.width) + "." + std::to_string(c.decimals) +
                 " " + c.stored);
    // Each case closes the previous table so create_table builds a fresh one-field table with the
    // case's width and decimals.
    dbcloseall();
    create_table("t", {{"x", "n", c.width, c.decimals}});
    dbappend();
    const Field x("x");
    x.put(c.value);
    EXPECT_EQ(x.text(), c.stored);
    // The read-back number equals what val parses from the stored text, so reads see the rounded
    // value: 1/64 comes back as 0.01563, not 0.015625.
    EXPECT_DOUBLE_EQ(x.num(), val(c.stored));
  }
  // None of these puts, even those filling the width, may have produced a report that was let
  // pass.
  EXPECT_FALSE(errors_let_pass());
}

// Each put rounds before the next read. With five decimals, 1/3 is stored as 0.33333; 0.33333 +
// 1/3 = 0.666663… is stored as 0.66666; then 0.66666 + 1/3 = 0.999993… becomes 0.99999. The sum
// never reaches 1.00000.
TEST_F(RuntimeTest, SumsAreRoundedAfterEveryAddition) {
  create_table("words", {{"fwordcount", "n", 10, 5}, {"wordcount", "n", 6, 0}});
  dbappend();
  const Field fwordcount("fwordcount"), wordcount("wordcount");
  EXPECT_EQ(fwordcount.num(), 0.0);  // blank reads 0
  // A fresh record holds blanks in a numeric field, six spaces for N6.0, not a zero.
  EXPECT_EQ(wordcount.text(), "      ");
  std::vector<std::string> stored;
  for (int i = 0; i < 3; ++i) {
    fwordcount.put(fwordcount.num() + 1.0 / 3);
    wordcount.put(wordcount.num() + 1);
    // ltrim and trim strip the right-aligned padding so only the digits are compared.
    stored.push_back(trim(ltrim(fwordcount.text())));
  }
  EXPECT_EQ(stored, (std::vector<std::string>{"0.33333", "0.66666", "0.99999"}));
  EXPECT_DOUBLE_EQ(wordcount.num(), 3);
}

// An N6.0 field holds at most six characters: 1000000 needs seven, and so does -100000. For N10.5,
// 10000 becomes 10000.00000, eleven characters. NaN has no digits at all. Each put yields Error
// 205 naming the field, and the field's earlier text survives.
TEST_F(RuntimeTest, NumberTooWideIsErrorTwoHundredFiveAndTheFieldKeepsItsValue) {
  create_table("t", {{"count", "n", 6, 0}, {"weight", "n", 10, 5}});
  dbappend();
  const Field count("count"), weight("weight");
  count.put(999999);
  weight.put(9999.99999);
  const std::pair<const Field*, double> too_wide[] = {
      {&count, 1000000}, {&count, -100000}, {&weight, 10000},
      {&weight, std::numeric_limits<double>::quiet_NaN()}};
  for (auto [target, value] : too_wide) {
    SCOPED_TRACE(value);
    const std::string before = target->text();
    // passing_report runs the put and returns the report text it produced, so the field can be
    // checked after the failed put.
    const std::string report = passing_report([&] { target->put(value); });
    EXPECT_NE(report.find("Error 205: illegal field value"), std::string::npos) << report;
    EXPECT_NE(report.find(target->name()), std::string::npos) << report;
    EXPECT_EQ(target->text(), before);
  }
}

// Surplus trailing blanks are dropped without a report. Only the non-blank part must fit the
// width.
TEST_F(RuntimeTest, TextIsPaddedAndSurplusBlanksAreCutSilently) {
  create_table("t", {{"word", "c", 8, 0}});
  dbappend();
  const Field word("word");
  word.put("abcdefgh");
  word.put("ab");
  EXPECT_EQ(word.text(), "ab      ");  // a shorter text fills the field with blanks again
  word.put("La Paz" + std::string(30, ' '));
  EXPECT_EQ(word.text(), "La Paz  ");
  // The value is a view into the same bytes the put overwrites. The expected "Paz     " shows the
  // whole value is taken before the field is refilled.
  word.put(word.view().substr(3));  // a value read from the field itself
  EXPECT_EQ(word.text(), "Paz     ");
  // Eight characters plus blanks fit C8, because the blanks are cut first.
  word.put("12345678   ");
  EXPECT_EQ(word.text(), "12345678");
  word.put("");
  EXPECT_EQ(word.text(), std::string(8, ' '));
  EXPECT_FALSE(errors_let_pass());
}

// The text is 86 characters before its two trailing blanks, which do not count. The report quotes
// the first 20 characters ("Saint-Remy-en-Bouzem") and the trimmed length, and the field keeps the
// first 80 characters.
TEST_F(RuntimeTest, CharacterOverflowIsReportedWithTheLengthAndKeepsTheFirstCharacters) {
  create_table("words", {{"word", "c", 80, 0}});
  dbappend();
  const Field word("word");
  const std::string city_text = "Saint-Remy-en-Bouzemont-Saint-Genest-et-Isson " + std::string(40, 'x') +
                                "  ";  // 86 characters before its blanks
  const std::string report = passing_report([&] { word.put(city_text); });
  EXPECT_NE(report.find("Error 205: illegal field value"), std::string::npos) << report;
  EXPECT_NE(report.find("Character field overflow, loosing data;'Saint-Remy-en-Bouzem...' "
                        "trimmed lenght=86 > C80.0 field"),
            std::string::npos)
      << report;
  EXPECT_EQ(word.text(), city_text.substr(0, 80));
}

// A double put into a character field and a string put into a numeric field both give Error 201.
// Both fields keep their earlier values.
TEST_F(RuntimeTest, ValueOfTheWrongTypeIsADataTypeMismatch) {
  create_table("t", {{"name", "c", 4, 0}, {"n", "n", 4, 0}});
  dbappend();
  const Field name("name"), n("n");
  name.put("ab");
  n.put(7);
  std::string report = passing_report([&] { name.put(1.5); });
  EXPECT_NE(report.find("Error 201: data type mismatch"), std::string::npos) << report;
  report = passing_report([&] { n.put("12"); });
  EXPECT_NE(report.find("Error 201"), std::string::npos) << report;
  EXPECT_EQ(name.text(), "ab  ");
  EXPECT_EQ(n.num(), 7);
}

// Any target outside 1..lastrec, including 0 and negatives, leaves the area at the end. recno is
// then lastrec+1 (4 here), fields read blank or zero, and skipping from there stays at the end.
TEST_F(RuntimeTest, GotoOutsideTheTableIsTheEndOnABlankRecord) {
  create_table("t", {{"name", "c", 4, 0}, {"n", "n", 5, 2}});
  const Field name("name"), n("n");
  for (int i = 1; i <= 3; ++i) {
    dbappend();
    name.put("r" + std::to_string(i));
    n.put(i * 1.5);
  }
  for (long target : {0L, -1L, 4L, 1000L}) {
    SCOPED_TRACE(target);
    dbgoto(target);
    EXPECT_TRUE(eof());
    EXPECT_EQ(recno(), 4);
    EXPECT_EQ(name.text(), "    ");
    EXPECT_EQ(n.num(), 0.0);
    EXPECT_FALSE(deleted());
    DbSkip();
    EXPECT_TRUE(eof());
  }
  // Writes at the end go nowhere: the blank record stays blank, no record changes.
  dbgoto(99);
  name.put("zz");
  n.put(9);
  dbdelete();
  EXPECT_EQ(name.text(), "    ");
  EXPECT_EQ(n.num(), 0.0);
  EXPECT_EQ(lastrec(), 3);
  dbgoto(3);
  EXPECT_EQ(name.text(), "r3  ");
  EXPECT_FALSE(deleted());
}

// Field names come back lower-cased. A position outside 1..fcount gives an empty name rather than
// a report, while a Field made with an unknown name aborts with a report naming it.
TEST_F(RuntimeTest, FieldNamesByPositionAndOutOfRange) {
  create_table("t", {{"Field_One", "c", 1, 0}, {"two", "n", 2, 0}});
  EXPECT_EQ(fcount(), 2);
  EXPECT_EQ(field(1), "field_one");
  EXPECT_EQ(field(2), "two");
  for (int n : {0, -1, 3, 631}) EXPECT_EQ(field(n), "") << n;
  EXPECT_EQ(Field("FIELD_ONE").name(), "field_one");
  const std::string report = aborting_report([] { Field("three"); });
  EXPECT_NE(report.find("three"), std::string::npos) << report;
}

TEST_F(RuntimeTest, FilterAndConditionChooseTheRecordsOfWalksAndSums) {
  create_table("vos", {{"ipc", "c", 6, 0}, {"count", "n", 6, 0}});
  const Field ipc("ipc"), count("count");
  const std::pair<const char*, int> classes[] = {{"A01", 1}, {"A01B", 2}, {"B02", 4}, {"C03D", 8}, {"C03", 16}};
  for (auto [code, n] : classes) {
    dbappend();
    ipc.put(code);
    count.put(n);
  }
  // The filter is a predicate plus its source text. dbfilter returns that text. Copying ipc into
  // the lambda keeps the Field valid whenever the filter runs.
  dbsetfilte([ipc] { return len(trim(ipc.text())) == 3; }, "len(trim(ipc)) =3");
  EXPECT_EQ(dbfilter(), "len(trim(ipc)) =3");
  std::vector<long> met;
  // Three-character codes pass the filter: A01, B02 and C03, which are records 1, 3 and 5. Their
  // counts sum to 1+4+16 = 21. With count > 1 as the condition, A01 drops out, giving 20.
  for (dbgotop(); !eof(); DbSkip()) met.push_back(recno());
  EXPECT_EQ(met, (std::vector<long>{1, 3, 5}));

  double vsum = 0;
  dbeval([&] { vsum += count.num(); });
  EXPECT_EQ(vsum, 21);
  vsum = 0;
  dbeval([&] { vsum += count.num(); }, [&] { return count.num() > 1; });
  EXPECT_EQ(vsum, 20);

  // A second filter replaces the first; records of no level stay out of both.
  dbsetfilte([ipc] { return len(trim(ipc.text())) == 4; }, "len(trim(ipc)) =4");
  // Under the second filter only A01B (2) and C03D (8) pass, so the sum is 10.
  vsum = 0;
  dbeval([&] { vsum += count.num(); });
  EXPECT_EQ(vsum, 10);
  dbgoto(1);  // a goto is not bound by the filter
  EXPECT_EQ(recno(), 1);
  // Record 2, A01B, passes the four-character filter, so the skip lands on it.
  DbSkip();
  EXPECT_EQ(recno(), 2);
}

// dbeval with a condition marks 2999 and 3001 (records 2 and 4). A following dbeval without a
// condition still visits all four records, because marked records are not left out of walks.
TEST_F(RuntimeTest, EvaluationVisitsMarkedRecordsAndCanMarkThem) {
  create_table("ti", {{"fyear", "n", 4, 0}});
  const Field fyear("fyear");
  for (int y : {2001, 2999, 2002, 3001}) {
    dbappend();
    fyear.put(y);
  }
  dbeval([] { dbdelete(); }, [&] { return fyear.num() > 2500; });
  int visited = 0;
  dbeval([&] { ++visited; });
  EXPECT_EQ(visited, 4);
  std::vector<bool> marks;
  for (dbgotop(); !eof(); DbSkip()) marks.push_back(deleted());
  EXPECT_EQ(marks, (std::vector<bool>{false, true, false, true}));
}

// Each work area keeps its own table and record position. A Field stays bound to the area's table
// that existed when it was made, so b reads area 2's record 2 while area 1 is selected. DbUseArea
// reopens "two" in area 2 at record 1, and the 42 written before is read back from the file.
TEST_F(RuntimeTest, AreasHoldTheirOwnTablesAndPositions) {
  DbSelectArea(1);
  create_table("one", {{"a", "c", 2, 0}});
  dbappend();
  Field("a").put("x1");
  DbSelectArea(2);
  create_table("two", {{"b", "n", 3, 0}});
  const Field b("b");
  dbappend();
  dbappend();
  b.put(42);
  DbSelectArea(1);
  EXPECT_EQ(Field("a").text(), "x1");
  EXPECT_EQ(lastrec(), 1);
  EXPECT_EQ(b.num(), 42);  // a field stays bound to its own area's table
  DbSelectArea(2);
  EXPECT_EQ(recno(), 2);
  DbUseArea("two");  // closed, written and read again
  EXPECT_EQ(alias(), "two");
  EXPECT_EQ(recno(), 1);
  dbgoto(2);
  EXPECT_EQ(Field("b").num(), 42);
}

// A Field whose table was closed aborts on its next use. Operations on an empty area abort naming
// the area, and selecting area 5 aborts as a nonexistent area.
TEST_F(RuntimeTest, UsesOfClosedOrMissingTablesAreErrorReports) {
  create_table("t", {{"a", "c", 2, 0}});
  const Field a("a");
  dbcloseall();
  std::string report = aborting_report([&] { a.text(); });
  EXPECT_NE(report.find("no longer open"), std::string::npos) << report;

  DbSelectArea(3);
  EXPECT_FALSE(used());
  // The unary plus turns each captureless lambda into a plain function pointer, so the initializer
  // list has one element type.
  for (auto operation : {+[] { dbappend(); }, +[] { dbgotop(); }, +[] { DbSkip(); },
                         +[] { dbgoto(1); }, +[] { dbpack(); }}) {
    report = aborting_report(operation);
    EXPECT_NE(report.find("work area 3 holds no open table"), std::string::npos) << report;
  }
  report = aborting_report([] { DbSelectArea(5); });
  EXPECT_NE(report.find("work area 5 does not exist"), std::string::npos) << report;
}

// Field types are accepted in either case. The new table is open in the current area, empty and at
// its end. Its structure comes from the "struct" table, whose three records match the three
// fields.
TEST_F(RuntimeTest, CreateFromStructureTakesTypesInEitherCaseAndLeavesTheNewTableOpen) {
  create_table("inv", {{"city", "C", 80, 0}, {"patcount", "n", 6, 0}, {"fwordcount", "N", 10, 5}});
  EXPECT_EQ(alias(), "inv");
  EXPECT_EQ(lastrec(), 0);
  EXPECT_TRUE(eof());
  const Field city("city"), fwordcount("fwordcount");
  EXPECT_EQ(city.type(), 'C');
  EXPECT_EQ(city.width(), 80);
  EXPECT_TRUE(fwordcount.numeric());
  EXPECT_EQ(fwordcount.decimals(), 5);
  // The structure table was closed: it opens again elsewhere.
  DbSelectArea(2);
  DbUseArea("struct");
  EXPECT_EQ(lastrec(), 3);
}

// Without a structure, dbcreate makes the four-field structure table itself. Recreating it while
// it is open in this area replaces it with an empty one.
TEST_F(RuntimeTest, StructureTableCanBeRemadeInTheAreaThatHoldsIt) {
  dbcreate("struct");
  dbappend();
  dbcreate("struct");
  EXPECT_EQ(lastrec(), 0);
  EXPECT_EQ(fcount(), 4);
}

}  // namespace
