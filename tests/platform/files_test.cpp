/*
 * Exercises the byte-file calls inside a temporary working directory: creating, opening, reading,
 * writing, closing, erasing and testing for existence. Calls on handle -1 and on missing files
 * stay silent. A failed create, write or close is reported once, naming the file and the system's
 * reason. Because no key can be read, such a report is let pass and sets errors_let_pass.
 */
#include "platform/files.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/error_report.h"
#include "support/workdir.h"
#include "stdin_redirect.h"

namespace {

using testing_support::InDirectory;
using testing_support::WorkDir;

// Searching resumes one byte past each hit, so overlapping matches count: "aa" occurs twice in
// "aaa".
size_t occurrences(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

TEST(ByteFiles, CreateEmptiesAndWritesWholeOrFirstBytes) {
  WorkDir dir;
  dir.write("out.bin", "old contents that must go");
  InDirectory inside(dir.path());
  int handle = platform::fcreate("out.bin");
  ASSERT_GE(handle, 0);
  platform::fwrite(handle, "abc");
  // A length writes only that many leading bytes: 2 writes "de", 0 writes nothing, and 99 on "xy"
  // writes just its two bytes.
  platform::fwrite(handle, "defgh", 2);
  platform::fwrite(handle, "ignored", 0);
  // Built with an explicit length so the NUL survives; the bytes must reach the file unchanged.
  platform::fwrite(handle, std::string("\0\r\n\x1a", 4));
  platform::fwrite(handle, "xy", 99);
  platform::fclose(handle);
  // 3 + 2 + 0 + 4 + 2 = 11 bytes, with the old longer contents gone.
  EXPECT_EQ(dir.read("out.bin"), std::string("abcde\0\r\n\x1axy", 11));
}

TEST(ByteFiles, ReadFillsTheBufferInPlace) {
  WorkDir dir;
  dir.write("in.bin", "abcdef");
  InDirectory inside(dir.path());
  int handle = platform::fopen("in.bin");
  ASSERT_GE(handle, 0);
  std::string buffer = "XXXXXXXX";
  // fread overwrites only the bytes it reads and returns their count. A short read returns 2 and
  // touches two bytes. At end of file it returns 0 and leaves the buffer alone.
  EXPECT_EQ(platform::fread(handle, buffer, 4), 4);
  EXPECT_EQ(buffer, "abcdXXXX");
  EXPECT_EQ(platform::fread(handle, buffer, 4), 2);
  EXPECT_EQ(buffer, "efcdXXXX");
  EXPECT_EQ(platform::fread(handle, buffer, 4), 0);
  EXPECT_EQ(buffer, "efcdXXXX");
  platform::fclose(handle);
}

TEST(ByteFiles, MissingFilesAndHandleMinusOneAreSilent) {
  WorkDir dir;
  InDirectory inside(dir.path());
  platform::reset_errors_let_pass();
  testing::internal::CaptureStderr();

  int handle = platform::fopen("absent.txt");
  EXPECT_EQ(handle, -1);
  std::string buffer = "    ";
  // On handle -1, fread returns -1 and leaves the buffer untouched.
  EXPECT_EQ(platform::fread(handle, buffer, 4), -1);
  EXPECT_EQ(buffer, "    ");
  platform::fwrite(handle, "text");
  platform::fclose(handle);
  platform::ferase("absent.txt");

  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  // The flag staying false shows that none of these calls made a report.
  EXPECT_FALSE(platform::errors_let_pass());
}

TEST(ByteFiles, FileTellsWhetherAFileExists) {
  WorkDir dir;
  dir.write("there.dbf", "x");
  std::filesystem::create_directory(dir / "folder.dbf");
  InDirectory inside(dir.path());
  EXPECT_TRUE(platform::file("there.dbf"));
  EXPECT_FALSE(platform::file("absent.dbf"));
  // A directory under the name does not count as a file.
  EXPECT_FALSE(platform::file("folder.dbf"));
  platform::ferase("there.dbf");
  EXPECT_FALSE(platform::file("there.dbf"));
}

TEST(ByteFiles, CloseAllWritesWhatIsPendingAndForgetsTheHandles) {
  WorkDir dir;
  InDirectory inside(dir.path());
  int first = platform::fcreate("one.txt");
  int second = platform::fcreate("two.txt");
  platform::fwrite(first, "1");
  platform::fwrite(second, "2");
  // Pending writes must reach disk here, since the files are read back after it.
  platform::fclose_all();
  platform::fwrite(first, "more");  // a closed handle takes nothing
  platform::fclose(first);
  EXPECT_EQ(dir.read("one.txt"), "1");
  EXPECT_EQ(dir.read("two.txt"), "2");
}

struct FailureCase {
  const char* name;
  std::string file;        // a path that cannot be created, or /dev/full
  std::string bytes;       // written before the close
  // -1 when fcreate itself fails; 1 when it succeeds and the failure comes on write or close.
  int expected_handle_sign;
  std::string number;
  std::string reason;
};

// Run as root as well: a path under a regular file and /dev/full fail whatever the rights.
TEST(ByteFileErrors, AreReportedOnceNamingFileAndReason) {
  WorkDir dir;
  dir.write("plain", "a regular file, so nothing can be created under it");
  // The two /dev/full cases differ only in whether the bytes fit within the write buffer.
  const std::vector<FailureCase> cases = {
      {"create", "plain/result.txt", "", -1, "Error 1002", "Not a directory"},
      {"write held back until close", "/dev/full", "short", 1, "Error 1003",
       "No space left on device"},
      {"write larger than the buffer", "/dev/full", std::string(300000, 'w'), 1, "Error 1003",
       "No space left on device"},
  };
  StdinFromDevNull no_keys;
  InDirectory inside(dir.path());
  for (const FailureCase& c : cases) {
    // Reset for each case, so the check that the flag is set applies to this case alone.
    platform::reset_errors_let_pass();
    testing::internal::CaptureStderr();
    int handle = platform::fcreate(c.file);
    platform::fwrite(handle, c.bytes);
    platform::fwrite(handle, c.bytes);
    platform::fclose(handle);
    std::string report = testing::internal::GetCapturedStderr();

    EXPECT_EQ(handle < 0 ? -1 : 1, c.expected_handle_sign) << c.name;
    // Exactly once, even though the failing handle goes through two fwrites and an fclose.
    EXPECT_EQ(occurrences(report, c.number), 1u) << c.name << "\n" << report;
    EXPECT_NE(report.find(c.file), std::string::npos) << c.name << "\n" << report;
    EXPECT_NE(report.find(c.reason), std::string::npos) << c.name << "\n" << report;
    EXPECT_TRUE(platform::errors_let_pass()) << c.name;
  }
  platform::reset_errors_let_pass();
}

}  // namespace
