// Whole runs of the frame: the start screen, the extract conversion, the early end without
// "ipc.dbf", the break key and error reports, without and with a terminal.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/workdir.h"

namespace {

namespace fs = std::filesystem;
using testing_support::RunResult;
using testing_support::WorkDir;
using namespace std::chrono_literals;

// Pairs an extract as given to the program, its file name and bytes, with the name and exact
// contents of the copy the run must write from it. In the third entry below, the bare LF after the
// header's CR CR LF becomes CR LF, and the two trailing blanks after "2" are dropped with no line
// end added.
struct Extract {
  std::string name;
  std::string bytes;
  std::string normalised_name;
  std::string normalised;
};

// LF line ends, CR LF line ends, and CR CR LF with blanks at the very end.
const std::vector<Extract> kExtracts = {
    {"applyear.csv", "id,patnr,date\n1,EP100,20010315\n2,EP101,19991231\n", "applyear.txt",
     "id,patnr,date\r\n1,EP100,20010315\r\n2,EP101,19991231\r\n"},
    {"address.csv",
     "id,patnr,city,state,cc,country,invnr,nr\r\n1,EP100,Paris,,FR,France,1,1\r\n", "address.txt",
     "id,patnr,city,state,cc,country,invnr,nr\r\n1,EP100,Paris,,FR,France,1,1\r\n"},
    {"applnipc.csv", "id,patnr,ipc,nr\r\r\n1,EP100,A01B,1\n2,EP101,H04L,2  ", "applnipc.txt",
     "id,patnr,ipc,nr\r\r\n1,EP100,A01B,1\r\n2,EP101,H04L,2"},
};

// Puts every extract into the directory under its .csv name, bytes unchanged, so each test starts
// from the same three inputs.
void write_extracts(const WorkDir& dir) {
  for (const Extract& extract : kExtracts) dir.write(extract.name, extract.bytes);
}

// Runs once without arguments and once with "--help ipc.dbf", each in a fresh directory. Both must
// convert all three extracts, end with status 1 before writing vos.dbf, and print the same console
// text, so arguments are shown to change nothing.
TEST(RunFrame, WithoutIpcDbfConvertsTheExtractsAndEndsEarly) {
  std::vector<RunResult> runs;
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{}, std::vector<std::string>{"--help", "ipc.dbf"}}) {
    WorkDir dir;
    write_extracts(dir);
    RunResult run = testing_support::run_program(dir.path(), "", args);
    EXPECT_EQ(run.exit_status, 1) << run.err;
    for (const Extract& extract : kExtracts) {
      EXPECT_EQ(dir.read(extract.normalised_name), extract.normalised) << extract.name;
    }
    EXPECT_FALSE(dir.exists("vos.dbf"));
    runs.push_back(run);
  }
  const std::string& out = runs[0].out;
  for (const char* text :
       {" The program assumes three files as input:", " These file names should be precise.",
        "Press any key to continue ... ", "Processing >> ", "(One can interrupt with Ctrl-Break.) ",
        "The file ipc.dbf is missing."}) {
    EXPECT_NE(out.find(text), std::string::npos) << text << " not in:\n" << out;
  }
  // The conversion comes first: the missing ipc.dbf is only reported after "Processing >> " has
  // been printed.
  EXPECT_LT(out.find("Processing >> "), out.find("The file ipc.dbf is missing."));
  EXPECT_EQ(runs[1].out, out) << "arguments changed the run";
}

TEST(RunFrame, MissingExtractsGiveEmptyCopies) {
  WorkDir dir;
  // A stale copy from an earlier run must be overwritten, not kept: with no extracts present, each
  // copy, this one included, is expected to end up empty.
  dir.write("applyear.txt", "left from an earlier run");
  RunResult run = testing_support::run_program(dir.path());
  EXPECT_EQ(run.exit_status, 1);
  EXPECT_EQ(run.err, "");
  for (const Extract& extract : kExtracts) EXPECT_EQ(dir.read(extract.normalised_name), "");
}

TEST(RunFrame, ResultThatCannotBeCreatedIsReportedAndFailsTheRun) {
  WorkDir dir;
  write_extracts(dir);
  // Opening a directory for writing fails with EISDIR whatever the permissions, so the copy cannot
  // be created even by root.
  fs::create_directory(dir / "applyear.txt");  // refused even to root
  RunResult run = testing_support::run_program(dir.path());
  EXPECT_EQ(run.exit_status, 1);
  EXPECT_NE(run.err.find("Error 1002"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("applyear.txt"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("Is a directory"), std::string::npos) << run.err;
  // Let pass, the run goes on to import the copy, which cannot be read either: that ends it.
  EXPECT_NE(run.err.find("Operation: dbappdel"), std::string::npos) << run.err;
  // The run ends in the first conversion, so the second extract's copy is never made.
  EXPECT_FALSE(dir.exists("address.txt"));
}

// ---- On a terminal, through tmux ----------------------------------------------------------

std::string find_tmux() {
  // Looks for an executable tmux only at these fixed paths; an empty result makes OnATerminal skip
  // its tests.
  for (const char* candidate : {"/usr/bin/tmux", "/usr/local/bin/tmux", "/bin/tmux"}) {
    if (::access(candidate, X_OK) == 0) return candidate;
  }
  return "";
}

std::string rtrim(std::string text) {
  // When the text is empty or all blanks, find_last_not_of gives npos and npos + 1 wraps to 0, so
  // the whole string is erased.
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

// The program in an 80 x 25 terminal of a private tmux server, whose socket lives and goes with
// the working directory; the shell around the program records its exit status and the
// terminal's settings after the run.
class TerminalRun {
 public:
  // "trap : INT" keeps the shell alive through Ctrl-C while the program, started from it, still
  // takes the break key. The stty output is renamed into place only after status.txt is written,
  // so when stty.txt exists both files are whole. "sleep 600" keeps the pane open so the last
  // screen can still be captured.
  TerminalRun(const std::string& tmux, const WorkDir& dir)
      : tmux_(tmux), dir_(dir), socket_((dir.path() / "tmux.socket").string()) {
    const std::string command = "trap : INT; '" + testing_support::program_path().string() +
                                "'; echo $? > status.txt; stty -a > stty.part; mv stty.part stty.txt; sleep 600";
    // "-f /dev/null" keeps any user configuration out; the size is fixed so the row numbers the
    // tests check hold.
    RunResult started = tmux_command({"-f", "/dev/null", "new-session", "-d", "-x", "80", "-y", "25", "-s", "run",
                  "-c", dir.path().string(), command});
    EXPECT_EQ(started.exit_status, 0) << started.err;
  }
  // Killing the private server also ends the sleeping shell, so nothing outlives the test.
  ~TerminalRun() { tmux_command({"kill-server"}); }
  TerminalRun(const TerminalRun&) = delete;
  TerminalRun& operator=(const TerminalRun&) = delete;

  std::vector<std::string> screen() {
    RunResult capture = tmux_command({"capture-pane", "-p", "-t", "run"});
    std::vector<std::string> rows;
    std::istringstream lines(capture.out);
    for (std::string line; std::getline(lines, line);) rows.push_back(rtrim(line));
    // Capture output can lack rows at the end; padding to 25 with empty strings lets callers index
    // any row up to 24.
    rows.resize(25);
    return rows;
  }

  // Polls the screen until `shows` holds; fails the test after a generous time.
  bool wait_for(const std::function<bool(const std::vector<std::string>&)>& shows,
                const char* what) {
    for (auto deadline = std::chrono::steady_clock::now() + 30s;
         std::chrono::steady_clock::now() < deadline; std::this_thread::sleep_for(50ms)) {
      if (shows(screen())) return true;
    }
    ADD_FAILURE() << "the terminal never showed " << what << ":\n" << screen_text();
    return false;
  }

  void send_keys(const std::string& keys) { tmux_command({"send-keys", "-t", "run", keys}); }

  // The run's exit status as the shell saw it; -1 when it has not ended in time.
  int exit_status(const std::function<void()>& while_waiting = {}) {
    // Polls every 100 ms for up to 60 s; while_waiting, when given, runs on each poll that finds
    // the run still going.
    for (auto deadline = std::chrono::steady_clock::now() + 60s;
         std::chrono::steady_clock::now() < deadline; std::this_thread::sleep_for(100ms)) {
      if (dir_.exists("stty.txt")) return std::stoi(dir_.read("status.txt"));
      if (while_waiting) while_waiting();
    }
    ADD_FAILURE() << "the run did not end:\n" << screen_text();
    return -1;
  }

  std::string screen_text() {
    std::string text;
    for (const std::string& row : screen()) text += "|" + row + "\n";
    return text;
  }

 private:
  RunResult tmux_command(std::vector<std::string> args) {
    // Every command names this run's socket, so it talks only to the server started in the
    // constructor.
    args.insert(args.begin(), {tmux_, "-S", socket_});
    return testing_support::run_command(args, dir_.path(), "", 30);
  }

  std::string tmux_;
  // Held by reference: the WorkDir must outlive this object, which each test ensures by declaring
  // the WorkDir first.
  const WorkDir& dir_;
  std::string socket_;
};

class OnATerminal : public testing::Test {
 protected:
  void SetUp() override {
    tmux_ = find_tmux();
    if (tmux_.empty()) GTEST_SKIP() << "tmux is not installed";
  }
  std::string tmux_;
};

bool prompt_at(const std::vector<std::string>& rows, size_t row) {
  // Screen rows are already stripped of trailing blanks, so the prompt's final space is not part
  // of the match.
  return rows[row] == "Press any key to continue ...";
}

// The terminal is back in line mode with echo after the run.
void expect_terminal_restored(const WorkDir& dir) {
  // Flags that are off appear in stty -a output with a leading "-", such as "-icanon", so only a
  // whole-word match means the flag is on.
  std::string settings = dir.read("stty.txt");
  std::istringstream words(settings);
  bool line_mode = false;
  bool echo = false;
  for (std::string word; words >> word;) {
    line_mode = line_mode || word == "icanon";
    echo = echo || word == "echo";
  }
  EXPECT_TRUE(line_mode && echo) << settings;
}

// Opens the named pipe for writing once the program reads it, writes `bytes` and closes it.
void feed_fifo(const fs::path& fifo, const std::string& bytes) {
  for (auto deadline = std::chrono::steady_clock::now() + 30s;
       std::chrono::steady_clock::now() < deadline; std::this_thread::sleep_for(20ms)) {
    // A nonblocking open for writing of a FIFO fails while no process has it open for reading, so
    // the loop retries until the program opens it. Closing after the write gives the program end
    // of file.
    int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
    if (fd < 0) continue;  // ENXIO: nobody reads it yet
    EXPECT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    ::close(fd);
    return;
  }
  ADD_FAILURE() << "the program never opened " << fifo;
}

TEST_F(OnATerminal, StartScreenProcessingAndMissingIpcDbf) {
  WorkDir dir;
  write_extracts(dir);
  // The run blocks on this pipe in its first conversion, with "Processing >> " on the screen.
  ::unlink((dir / "applyear.csv").c_str());
  ASSERT_EQ(::mkfifo((dir / "applyear.csv").c_str(), 0600), 0);
  TerminalRun run(tmux_, dir);

  // Row 9 is the last of the ten start-screen rows listed below.
  ASSERT_TRUE(run.wait_for([](const auto& rows) { return prompt_at(rows, 9); }, "the prompt"));
  const std::vector<std::string> start_screen = {
      "",
      "",
      " The program assumes three files as input:",
      " * 1: applyear.csv;",
      " * 2: address.csv;",
      " * 3: applnipc.csv.",
      "",
      " These file names should be precise.",
      "",
      "Press any key to continue ...",
  };
  std::vector<std::string> rows = run.screen();
  for (size_t row = 0; row < start_screen.size(); ++row) {
    EXPECT_EQ(rows[row], start_screen[row]) << "row " << row;
  }

  run.send_keys("x");
  ASSERT_TRUE(run.wait_for([](const auto& r) { return r[13] == " Processing >>"; }, "processing"));
  rows = run.screen();
  // Besides the two processing lines, every row must be empty: the start screen has been cleared.
  for (size_t row = 0; row < rows.size(); ++row) {
    if (row == 13) continue;
    EXPECT_EQ(rows[row], row == 14 ? " (One can interrupt with Ctrl-Break.)" : "") << "row " << row;
  }

  feed_fifo(dir / "applyear.csv", kExtracts[0].bytes);
  // After the extract arrives, the run finishes the conversions and prompts again on the bottom
  // row under the missing-file message.
  ASSERT_TRUE(run.wait_for([](const auto& r) { return prompt_at(r, 23); }, "the second prompt"));
  rows = run.screen();
  EXPECT_EQ(rows[12], "   The file ipc.dbf is missing.");
  EXPECT_EQ(rows[13], "");
  EXPECT_EQ(rows[22], "");

  run.send_keys("x");
  EXPECT_EQ(run.exit_status(), 1);
  EXPECT_EQ(dir.read("applyear.txt"), kExtracts[0].normalised);
  expect_terminal_restored(dir);
}

TEST_F(OnATerminal, CtrlCDuringTheKeyWaitEndsTheRun) {
  WorkDir dir;
  write_extracts(dir);
  TerminalRun run(tmux_, dir);
  ASSERT_TRUE(run.wait_for([](const auto& rows) { return prompt_at(rows, 9); }, "the prompt"));

  run.send_keys("C-c");
  // 130 is 128 + SIGINT: the program ended on the break key, and the shell's trap still let it
  // record the status.
  EXPECT_EQ(run.exit_status(), 130);
  EXPECT_FALSE(dir.exists("applyear.txt")) << "the run went on after the break key";
  expect_terminal_restored(dir);
}

TEST_F(OnATerminal, ErrorReportAnswersIgnoreCallstackAndAbort) {
  struct Answer {
    const char* keys;
    bool run_goes_on;
  };
  // "i" lets the run go on to a second error, which must then be aborted; "a" ends it at once.
  // Both end with status 1 and never write address.txt.
  for (const Answer answer : {Answer{"i", true}, Answer{"a", false}}) {
    WorkDir dir;
    write_extracts(dir);
    fs::create_directory(dir / "applyear.txt");
    TerminalRun run(tmux_, dir);
    ASSERT_TRUE(run.wait_for([](const auto& rows) { return prompt_at(rows, 9); }, "the prompt"));
    run.send_keys("x");

    // Builds a predicate that holds when any screen row contains the text.
    auto shows = [](const std::string& text) {
      return [text](const std::vector<std::string>& rows) {
        for (const std::string& row : rows) {
          if (row.find(text) != std::string::npos) return true;
        }
        return false;
      };
    };
    ASSERT_TRUE(run.wait_for(shows("[I]gnore  [A]bort  [C]allstack ?"), "the choices"));
    std::string report = run.screen_text();
    EXPECT_NE(report.find("Error 1002"), std::string::npos) << report;
    EXPECT_NE(report.find("applyear.txt"), std::string::npos) << report;

    // The call stack is asked for first, and the answer is sent only after it shows, so the
    // choices must still be taken after the stack has been printed.
    run.send_keys("c");
    ASSERT_TRUE(run.wait_for(shows("Callstack:"), "the call stack"));
    run.send_keys(answer.keys);
    if (answer.run_goes_on) {
      // The run goes on to import the copy it could not create, which it cannot open either;
      // that error offers no "Ignore".
      ASSERT_TRUE(run.wait_for(shows("dbappdel"), "the next report"));
      run.send_keys("a");
    }
    EXPECT_EQ(run.exit_status(), 1) << answer.keys;
    EXPECT_FALSE(dir.exists("address.txt")) << answer.keys;
    expect_terminal_restored(dir);
  }
}

}  // namespace
