// The shared test helpers checked against each other: the table writer against the independent
// reader, and the process runner against plain shell commands.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/dbf_writer.h"
#include "support/dbfread.h"
#include "support/workdir.h"

namespace {

using namespace testing_support;

// Each record takes a different path through the writer and dbfread: a character value with a
// non-ASCII byte and inner blanks, a deleted record with a blank number, a text longer than its
// field, and logical values that are neither true nor false.
TEST(TestSupportTest, WrittenTableReadsBackThroughDbfread) {
  WorkDir dir;
  const std::vector<TestField> fields = {
      {"city", 'C', 12, 0}, {"weight", 'N', 8, 4}, {"count", 'N', 5, 0}, {"sure", 'L', 1, 0}};
  const std::vector<TestRecord> records = {
      {{"Z\xfcrich  x", "0.0500", "12", "T"}, false},
      {{"deleted one", "-1.2500", "", "F"}, true},
      {{"a text longer than twelve", "1", "99999", " "}, false},
      {{"", "", "0", "?"}, false},
  };
  write_test_dbf(dir / "t.dbf", fields, records);

  const DbfContents table = read_with_dbfread(dir / "t.dbf");
  // The names were given in lower case; the writer upper-cases them, so dbfread reports them in
  // capitals.
  EXPECT_EQ(table.field_names, (std::vector<std::string>{"CITY", "WEIGHT", "COUNT", "SURE"}));
  EXPECT_EQ(table.field_types, (std::vector<std::string>{"C", "N", "N", "L"}));
  EXPECT_EQ(table.field_widths, (std::vector<int>{12, 8, 5, 1}));
  EXPECT_EQ(table.field_decimals, (std::vector<int>{0, 4, 0, 0}));
  // Deleted flags come back in file order because the reader script rebuilds that order from the
  // flag bytes.
  EXPECT_EQ(table.deleted, (std::vector<bool>{false, true, false, false}));
  // These are dbfread's str() texts. "a text longer than twelve" is cut to its first 12 bytes and
  // loses trailing blanks, "0.0500" reads as 0.05, and blank numbers become None. The logical
  // values " " and "?" also become None.
  const std::vector<std::vector<std::string>> expected = {
      {"Z\xfcrich  x", "0.05", "12", "True"},
      {"deleted one", "-1.25", "None", "False"},
      {"a text longe", "1", "99999", "None"},
      {"", "None", "0", "None"},
  };
  EXPECT_EQ(table.records, expected);
}

TEST(TestSupportTest, EmptyTableHasHeaderDescriptorsAndEndMarkOnly) {
  WorkDir dir;
  const std::string bytes = test_dbf_bytes({{"a", 'C', 3, 0}, {"b", 'N', 4, 1}}, {});
  // The expected size is a 32-byte header, two 32-byte descriptors, byte 13 and byte 26, which is
  // 98 bytes with no record bytes at all.
  EXPECT_EQ(bytes.size(), 32u + 2 * 32 + 1 + 1);
  EXPECT_EQ(bytes.back(), '\x1A');
  dir.write("empty.dbf", bytes);
  const DbfContents table = read_with_dbfread(dir / "empty.dbf");
  EXPECT_EQ(table.field_names, (std::vector<std::string>{"A", "B"}));
  EXPECT_TRUE(table.records.empty());
}

// Each broken input must show up as a nonfatal test failure carrying the reader's message, not as
// an exception.
TEST(TestSupportTest, DbfreadProblemsFailTheCallingTest) {
  WorkDir dir;
  const std::vector<TestRecord> one_record = {{{"x"}, false}};
  dir.write("unknown_type.dbf", test_dbf_bytes({{"a", 'X', 3, 0}}, one_record));
  EXPECT_NONFATAL_FAILURE(read_with_dbfread(dir / "unknown_type.dbf"), "Unknown field type");

  std::string wrong_count = test_dbf_bytes({{"a", 'C', 3, 0}}, one_record);
  // Byte 4 is the lowest byte of the little-endian record count, so the header now claims 2
  // records while only 1 follows.
  wrong_count[4] = 2;
  dir.write("wrong_count.dbf", wrong_count);
  EXPECT_NONFATAL_FAILURE(read_with_dbfread(dir / "wrong_count.dbf"),
                          "the header counts 2 records, the file holds 1");

  // A file that was never written fails inside dbfread, and its error text is passed on.
  EXPECT_NONFATAL_FAILURE(read_with_dbfread(dir / "missing.dbf"), "could not find file");
}

TEST(TestSupportTest, WorkDirHoldsFilesAndIsRemoved) {
  std::filesystem::path kept;
  {
    WorkDir dir;
    kept = dir.path();
    // The content holds a NUL, a CR and an LF, so writing and reading must be binary and keep the
    // full length; the explicit length 4 keeps the NUL.
    dir.write("a.bin", std::string("x\0\r\n", 4));
    EXPECT_TRUE(dir.exists("a.bin"));
    EXPECT_FALSE(dir.exists("b.bin"));
    EXPECT_EQ(dir.read("a.bin"), std::string("x\0\r\n", 4));
    EXPECT_NONFATAL_FAILURE(dir.read("b.bin"), "missing file b.bin");

    const auto before = std::filesystem::current_path();
    {
      // InDirectory switches the working directory for its lifetime and restores it when it goes
      // out of scope. The check compares against canonical() because current_path reports a
      // resolved path.
      InDirectory inside(dir.path());
      EXPECT_EQ(std::filesystem::current_path(), std::filesystem::canonical(dir.path()));
    }
    EXPECT_EQ(std::filesystem::current_path(), before);
  }
  // Leaving the scope must remove the directory together with its file.
  EXPECT_FALSE(std::filesystem::exists(kept));
}

TEST(TestSupportTest, RunCommandPassesStreamsDirectoryAndExitStatus) {
  WorkDir dir;
  // One script checks every channel. cat echoes the input and pwd shows the working directory,
  // while stderr is collected on its own and exit 3 sets the status. The /dev/tty probe prints
  // "tty" only when the child has a controlling terminal, and the expected output lacks it.
  const RunResult run = run_command(
      {"/bin/sh", "-c", "cat; pwd; echo oops >&2; (: </dev/tty) 2>/dev/null && echo tty; exit 3"},
      dir.path(), "input\n");
  EXPECT_EQ(run.exit_status, 3);
  EXPECT_EQ(run.out, "input\n" + std::filesystem::canonical(dir.path()).string() + "\n");
  EXPECT_EQ(run.err, "oops\n");

  // A child killed by a signal reports 128 plus the signal number: SIGTERM is 15, so the status is
  // 143.
  EXPECT_EQ(run_command({"/bin/sh", "-c", "kill -TERM $$"}, dir.path()).exit_status, 128 + 15);
  // Without an input argument, cat meets end of file at once, so only "end" comes out.
  EXPECT_EQ(run_command({"/bin/sh", "-c", "cat; echo end"}, dir.path()).out, "end\n");  // /dev/null

  // A program that cannot be executed yields status 127 and the exec error text on stderr.
  const RunResult missing = run_command({"/nonexistent/program"}, dir.path());
  EXPECT_EQ(missing.exit_status, 127);
  EXPECT_EQ(missing.err, "exec: No such file or directory\n");
}

TEST(TestSupportTest, RunCommandServesLargeStreamsWithoutDeadlock) {
  WorkDir dir;
  // 1 MiB of input and 300000 bytes of stderr both exceed what a pipe buffers. The run can only
  // finish if input is written while both outputs are drained.
  const std::string input(1 << 20, 'i');
  // Fills standard error before it reads any input, then echoes all of it.
  const RunResult run =
      run_command({"/bin/sh", "-c", "head -c 300000 /dev/zero >&2; cat"}, dir.path(), input);
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_EQ(run.out, input);
  EXPECT_EQ(run.err.size(), 300000u);

  // A child that ends without reading its input.
  EXPECT_EQ(run_command({"/bin/true"}, dir.path(), input).exit_status, 0);
}

TEST(TestSupportTest, RunCommandKillsAChildThatDoesNotEnd) {
  WorkDir dir;
  RunResult run;
  // With a 1-second limit the sleeping child must be killed and a failure recorded; 128 + 9 is the
  // SIGKILL status.
  EXPECT_NONFATAL_FAILURE(run = run_command({"/bin/sleep", "60"}, dir.path(), "", 1),
                          "did not end within 1 s");
  EXPECT_EQ(run.exit_status, 128 + 9);
  // Its outputs closed but still running.
  EXPECT_NONFATAL_FAILURE(
      run = run_command({"/bin/sh", "-c", "exec >&- 2>&-; sleep 60"}, dir.path(), "", 1),
      "did not end within 1 s");
  // Here stdout and stderr close first, so end of output alone cannot count as the child ending;
  // the timeout still has to kill it.
  EXPECT_EQ(run.exit_status, 128 + 9);
}

TEST(TestSupportTest, RunProgramRunsTheBuiltProgram) {
  WorkDir dir;
  // Any non-negative exit status passes; no particular result of the program is checked.
  const RunResult run = run_program(dir.path());
  EXPECT_GE(run.exit_status, 0);
}

}  // namespace
