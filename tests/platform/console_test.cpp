/*
 * Checks the console layer: the alternate file that mirrors printed lines, waiting for a key, and
 * placed text when standard output is not a terminal. console_output brackets an action with two
 * console flushes and captures standard output, so only what that action prints is compared. The
 * error tests also capture standard error. They check the report text and that errors_let_pass
 * ends up set, resetting that flag before and after.
 */
#include "platform/console.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "platform/error_report.h"
#include "platform/print.h"
#include "stdin_redirect.h"
#include "support/workdir.h"

namespace {

using testing_support::InDirectory;
using testing_support::WorkDir;

// What the console shows while `action` runs (standard output is not a terminal under ctest).
template <typename Action>
std::string console_output(Action action) {
  // The first flush keeps earlier buffered text out of this capture; the second pushes the
  // action's own text into it.
  platform::console_flush();
  testing::internal::CaptureStdout();
  action();
  platform::console_flush();
  return testing::internal::GetCapturedStdout();
}

// qout begins with a line end and qqout does not. So "first", then " and more", then qout("") and
// "second" make "\nfirst and more\n\nsecond". Nothing goes to the file before it is switched on,
// between textsave and textrest, after it is switched off, or once the file name is cleared.
// Opening the file discards its old contents.
TEST(AlternateFile, ReceivesPrintedLinesWhileOnOutsideLiteralBlocks) {
  WorkDir dir;
  dir.write("alt.txt", "old contents");
  InDirectory inside(dir.path());
  std::string shown = console_output([] {
    platform::set_alternate_file("alt.txt");
    platform::qout("before on");
    platform::set_alternate(true);
    platform::qout("first");
    platform::qqout(" and more");
    platform::textsave();
    platform::qout("literal");
    platform::textrest();
    platform::qout("");
    platform::qout("second");
    platform::set_alternate(false);
    platform::qout("after off");
    platform::set_alternate(true);
    platform::set_alternate_file("");
    platform::qout("after close");
    platform::set_alternate(false);
  });
  EXPECT_EQ(dir.read("alt.txt"), "\nfirst and more\n\nsecond");
  // The exact screen text is compared only when standard output is not a terminal.
  if (!platform::console_is_terminal()) {
    EXPECT_EQ(shown, "\nbefore on\nfirst and more\nliteral\n\nsecond\nafter off\nafter close");
  }
}

TEST(AlternateFile, NewFileClosesThePreviousOneWhole) {
  WorkDir dir;
  InDirectory inside(dir.path());
  console_output([] {
    platform::set_alternate(true);
    platform::set_alternate_file("one.txt");
    // 3 << 20 is 3145728 bytes.
    platform::qout(std::string(3 << 20, 'a'));  // more than the file's buffer holds
    // Switching files must write out and close one.txt in full before two.txt opens.
    platform::set_alternate_file("two.txt");
    platform::qout("b");
    platform::set_alternate_file("");
    platform::set_alternate(false);
  });
  std::string long_line = "\n";
  long_line.append(3 << 20, 'a');
  EXPECT_EQ(dir.read("one.txt"), long_line);
  EXPECT_EQ(dir.read("two.txt"), "\nb");
}

TEST(AlternateFile, CreateAndWriteFailuresAreReportedOnce) {
  WorkDir dir;
  dir.write("plain", "a regular file");
  StdinFromDevNull no_keys;
  InDirectory inside(dir.path());

  platform::reset_errors_let_pass();
  testing::internal::CaptureStderr();
  // "plain" is a regular file, so no file can be created beneath it.
  platform::set_alternate_file("plain/alt.txt");
  std::string create_report = testing::internal::GetCapturedStderr();
  EXPECT_NE(create_report.find("Error 1002"), std::string::npos) << create_report;
  EXPECT_NE(create_report.find("plain/alt.txt"), std::string::npos) << create_report;
  EXPECT_TRUE(platform::errors_let_pass());

  platform::reset_errors_let_pass();
  testing::internal::CaptureStderr();
  console_output([] {
    // /dev/full opens, but every write to it fails with no space left on the device.
    platform::set_alternate_file("/dev/full");
    platform::set_alternate(true);
    for (int i = 0; i < 4; ++i) platform::qout(std::string(1 << 20, 'x'));
    platform::set_alternate(false);
    platform::set_alternate_file("");
  });
  std::string write_report = testing::internal::GetCapturedStderr();
  // The first and last match being equal means at most one report; the next line requires at least
  // one.
  EXPECT_EQ(write_report.find("Error 1003"), write_report.rfind("Error 1003")) << write_report;
  EXPECT_NE(write_report.find("Error 1003"), std::string::npos) << write_report;
  EXPECT_NE(write_report.find("/dev/full"), std::string::npos) << write_report;
  EXPECT_NE(write_report.find("No space left on device"), std::string::npos) << write_report;
  EXPECT_TRUE(platform::errors_let_pass());
  platform::reset_errors_let_pass();
}

// Standard input is in turn a pipe holding "xy", the same pipe empty, the pipe after its write end
// is closed, and no descriptor at all. wait must return in every case, or the test hangs.
TEST(KeyWait, ShowsThePromptAndNeverBlocksWithoutATerminal) {
  int bytes[2];
  ASSERT_EQ(::pipe(bytes), 0);
  ASSERT_EQ(::write(bytes[1], "xy", 2), 2);

  std::string shown;
  {
    StdinRedirect from_pipe(bytes[0]);
    shown = console_output([] { platform::wait(); });
  }
  // One wait takes one waiting byte.
  char rest[4] = {};
  // Only 'y' remains because wait took exactly one byte; the 4-byte buffer would reveal any extra
  // byte.
  EXPECT_EQ(::read(bytes[0], rest, sizeof rest), 1);
  EXPECT_EQ(rest[0], 'y');
  if (!platform::console_is_terminal()) {
    EXPECT_EQ(shown, "\nPress any key to continue ... ");
  }

  {
    StdinRedirect empty_pipe(bytes[0]);
    console_output([] { platform::wait(); });  // nothing waiting: returns at once
  }
  ::close(bytes[1]);
  {
    StdinRedirect at_end(bytes[0]);
    console_output([] { platform::wait(); });
  }
  ::close(bytes[0]);
  {
    StdinRedirect closed(-1);
    console_output([] { platform::wait(); });
  }
}

// qout("") supplies the first line end. Each placed text then ends up on a line of its own, and
// scroll and setpos add no text of their own.
TEST(ConsoleWithoutTerminal, KeepsPlacedTextsOnLinesOfTheirOwn) {
  if (platform::console_is_terminal()) GTEST_SKIP() << "standard output is a terminal";
  std::string shown = console_output([] {
    platform::qout("");  // starts from an empty line
    platform::scroll();
    platform::setpos(0, 0);
    platform::devpos(13, 1);
    platform::devout("Processing >> ");
    platform::devpos(14, 1);
    platform::devout("(One can interrupt with Ctrl-Break.) ");
    platform::scroll(22, 3, 22, 79);
    platform::setpos(22, 3);
  });
  EXPECT_EQ(shown, "\nProcessing >> \n(One can interrupt with Ctrl-Break.) \n");
}

}  // namespace
