// Helpers of the hardening tests: generated inputs a suite shares, starting the program and
// ending it from outside, its processor time and peak memory, directory listings, a tmpfs of the
// test's own, and one dbfread pass over many tables.
#pragma once

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "support/workdir.h"

extern char** environ;

namespace hardening {

namespace fs = std::filesystem;

inline std::string read_file(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

inline void write_file(const fs::path& file, const std::string& bytes) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << bytes;
  ASSERT_TRUE(out.good()) << file;
}

struct Launch {
  fs::path dir = {};                 // the working directory
  fs::path output = {};              // standard output and error go to <output>.out / .err
  std::vector<std::string> env = {}; // added to the test's environment ("NAME=value")
  rlim_t file_size_limit = RLIM_INFINITY;
  rlim_t address_space_limit = RLIM_INFINITY;
  fs::path program = {};             // empty: the program under test
  int stdout_fd = -1;                // standard output instead of <output>.out
  int user = -1;                     // a user id to run as (with the group of the same number)
};

// The program started in the background; standard input is /dev/null.
class Child {
 public:
  explicit Child(const Launch& launch) : output_(launch.output) {
    // An added variable takes the place of one of the same name.
    std::vector<std::string> env_text = launch.env;
    for (char** e = environ; *e != nullptr; ++e) {
      const std::string_view name(*e, std::strcspn(*e, "="));
      bool replaced = false;
      for (const std::string& added : launch.env) replaced = replaced || added.starts_with(std::string(name) + "=");
      if (!replaced) env_text.emplace_back(*e);
    }
    std::vector<char*> envp;
    for (std::string& e : env_text) envp.push_back(e.data());
    envp.push_back(nullptr);
    const std::string program =
        (launch.program.empty() ? testing_support::program_path() : launch.program).string();
    const std::string out = output_.string() + ".out", err = output_.string() + ".err";
    const std::string dir = launch.dir.string();

    pid_ = ::fork();
    if (pid_ == 0) {
      // Only async-signal-safe calls from here to exec.
      const int in_fd = ::open("/dev/null", O_RDONLY);
      const int out_fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      const int err_fd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      const int stdout_fd = launch.stdout_fd >= 0 ? launch.stdout_fd : out_fd;
      if (in_fd < 0 || out_fd < 0 || err_fd < 0 || ::dup2(in_fd, 0) < 0 ||
          ::dup2(stdout_fd, 1) < 0 || ::dup2(err_fd, 2) < 0)
        ::_exit(127);
      if (launch.user >= 0) {
        const auto id = static_cast<uid_t>(launch.user);
        if (::setgroups(0, nullptr) != 0 || ::setgid(id) != 0 || ::setuid(id) != 0) ::_exit(127);
      }
      if (::chdir(dir.c_str()) != 0) ::_exit(127);
      // The program decides about these signals itself, whatever the test runner set.
      for (int s : {SIGINT, SIGTERM, SIGHUP, SIGXFSZ, SIGPIPE}) ::signal(s, SIG_DFL);
      sigset_t none;
      sigemptyset(&none);
      ::sigprocmask(SIG_SETMASK, &none, nullptr);
      if (launch.file_size_limit != RLIM_INFINITY) {
        const rlimit limit{launch.file_size_limit, launch.file_size_limit};
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(127);
      }
      if (launch.address_space_limit != RLIM_INFINITY) {
        const rlimit limit{launch.address_space_limit, launch.address_space_limit};
        if (::setrlimit(RLIMIT_AS, &limit) != 0) ::_exit(127);
      }
      char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
      ::execve(argv[0], argv, envp.data());
      ::_exit(127);
    }
    EXPECT_GT(pid_, 0) << std::strerror(errno);
  }
  ~Child() {
    if (!ended_ && pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  void signal(int number) const {
    if (!ended_) ::kill(pid_, number);
  }

  // Whether it has ended by now (reaped: its status is then known).
  bool ended() {
    if (!ended_) reap(WNOHANG);
    return ended_;
  }

  // Waits until it ends; a run still going after `seconds` is killed and fails the test.
  void wait(int seconds = 60) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!ended()) {
      if (std::chrono::steady_clock::now() > deadline) {
        ADD_FAILURE() << "the run did not end within " << seconds << " s";
        ::kill(pid_, SIGKILL);
        reap(0);
        return;
      }
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  }

  // The processor time it has used so far; all it used, once it has ended.
  std::chrono::nanoseconds processor_time() {
    if (!ended()) {
      // Its clock stays readable until it is reaped, also once it has exited.
      clockid_t clock;
      const int refused = ::clock_getcpuclockid(pid_, &clock);
      timespec used{};
      if (refused == 0 && ::clock_gettime(clock, &used) == 0)
        return std::chrono::seconds(used.tv_sec) + std::chrono::nanoseconds(used.tv_nsec);
      ADD_FAILURE() << "the processor clock of the run cannot be read: "
                    << std::strerror(refused != 0 ? refused : errno);
      return std::chrono::nanoseconds::max();
    }
    const auto total = [](const timeval& t) {
      return std::chrono::seconds(t.tv_sec) + std::chrono::microseconds(t.tv_usec);
    };
    return total(usage_.ru_utime) + total(usage_.ru_stime);
  }

  // Waits until it has used `span` of processor time, however busy the machine is; false when
  // it ended before.
  bool wait_for_processor_time(std::chrono::nanoseconds span) {
    for (auto used = processor_time(); !ended(); used = processor_time()) {
      if (used >= span) return true;
      // One thread uses no more processor time than passes on the clock: no sleep overshoots.
      std::this_thread::sleep_for(span - used);
    }
    return false;
  }

  // Whether it waits in the kernel and used no processor time over `span`: blocked, not working.
  bool blocked_over(std::chrono::milliseconds span) const {
    const std::string before = state_and_times();
    std::this_thread::sleep_for(span);
    const std::string after = state_and_times();
    return !before.empty() && before == after && before[0] == 'S';
  }

  bool exited() const { return WIFEXITED(status_); }
  int exit_status() const { return WIFEXITED(status_) ? WEXITSTATUS(status_) : -1; }
  int killed_by() const { return WIFSIGNALED(status_) ? WTERMSIG(status_) : 0; }
  long peak_rss_kb() const { return usage_.ru_maxrss; }
  std::string out() const { return read_file(output_.string() + ".out"); }
  std::string err() const { return read_file(output_.string() + ".err"); }

 private:
  void reap(int options) {
    int status = 0;
    rusage usage{};
    const pid_t ended = ::wait4(pid_, &status, options, &usage);
    if (ended == pid_) {
      ended_ = true;
      status_ = status;
      usage_ = usage;
    }
  }

  // The state letter, then user and system time, from /proc/<pid>/stat; empty once it is gone.
  std::string state_and_times() const {
    const std::string stat = read_file("/proc/" + std::to_string(pid_) + "/stat");
    const size_t name_end = stat.rfind(')');
    if (name_end == std::string::npos) return "";
    std::istringstream fields(stat.substr(name_end + 2));
    std::vector<std::string> field;
    for (std::string f; fields >> f && field.size() < 13;) field.push_back(f);
    if (field.size() < 13) return "";
    return field[0] + " " + field[11] + " " + field[12];  // state, utime, stime
  }

  fs::path output_;
  pid_t pid_ = -1;
  bool ended_ = false;
  int status_ = 0;
  rusage usage_{};
};

// Opens the write end of a named pipe once the program has opened it for reading; -1 when it
// never does.
inline int writer_of(const fs::path& fifo) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < deadline) {
    const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
    if (fd >= 0) return fd;  // until the program opens it: ENXIO
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return -1;
}

// Waits until `file` exists, as a sign of how far a run has come; false when it never appears.
inline bool appears(const fs::path& file) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!fs::exists(file)) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// Name, size and modification time of every entry, to show that a run touched nothing.
inline std::map<std::string, std::string> listing(const fs::path& dir) {
  std::map<std::string, std::string> entries;
  for (const auto& entry : fs::directory_iterator(dir)) {
    struct stat st {};
    ::lstat(entry.path().c_str(), &st);
    entries[entry.path().filename().string()] =
        std::to_string(st.st_size) + " bytes, modified " + std::to_string(st.st_mtim.tv_sec) + "." +
        std::to_string(st.st_mtim.tv_nsec);
  }
  return entries;
}

// The python3-dbfread checks of testing_support::read_with_dbfread, for every .dbf in each of
// many directories in one interpreter: dbfread opens and decodes every record, the record length
// matches the fields, and the header's record count matches the records in the file.
inline std::string tables_that_do_not_open(const std::vector<fs::path>& dirs) {
  static const char* kScript = R"PY(
import glob, os, sys
import dbfread
problems = []
for directory in sys.argv[1:]:
    for name in sorted(glob.glob(os.path.join(directory, '*.dbf'))):
        try:
            table = dbfread.DBF(name, load=True, char_decode_errors='surrogateescape')
            header = table.header
            if header.recordlen != 1 + sum(f.length for f in table.fields):
                raise ValueError('record length %d does not match the fields' % header.recordlen)
            with open(name, 'rb') as f:
                data = f.read()
            records = 0
            at = header.headerlen
            while at < len(data) and data[at:at + 1] != b'\x1a':
                if data[at] not in (0x20, 0x2a):
                    raise ValueError('record %d has the flag byte 0x%02x' % (records + 1, data[at]))
                if at + header.recordlen > len(data):
                    raise ValueError('record %d is cut short' % (records + 1))
                records += 1
                at += header.recordlen
            if records != header.numrecords:
                raise ValueError('the header counts %d records, the file holds %d'
                                 % (header.numrecords, records))
            if records != len(table.records) + len(table.deleted):
                raise ValueError('dbfread read %d records of %d'
                                 % (len(table.records) + len(table.deleted), records))
        except Exception as error:
            problems.append('%s: %s: %s' % (name, type(error).__name__, error))
print('\n'.join(problems))
)PY";
  std::vector<std::string> argv{PYTHON_WITH_DBFREAD, "-c", kScript};
  for (const fs::path& dir : dirs) argv.push_back(dir.string());
  testing_support::RunResult run = testing_support::run_command(argv, fs::temp_directory_path());
  if (run.exit_status != 0) return "the table check itself failed: " + run.err;
  std::string problems = run.out;
  while (!problems.empty() && problems.back() == '\n') problems.pop_back();
  return problems;
}

inline size_t count_tables(const fs::path& dir) {
  size_t n = 0;
  for (const auto& entry : fs::directory_iterator(dir))
    if (entry.path().extension() == ".dbf") ++n;
  return n;
}

// A generated working directory (extracts, ipc.dbf and the cosine tables) from the project's
// generator, with a fixed seed.
inline void generate_inputs(const fs::path& dir, int applications) {
  testing_support::RunResult made = testing_support::run_command(
      {"/usr/bin/python3", (testing_support::source_dir() / "tools" / "generate.py").string(),
       dir.string(), "--applications", std::to_string(applications), "--seed", "7"},
      fs::temp_directory_path());
  ASSERT_EQ(made.exit_status, 0) << made.err;
}

// A suite whose tests share one generated working directory of `applications` applications,
// made before its first test and removed after its last; each test copies what it needs.
template <int applications>
class GeneratedInputs : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    inputs_ = new testing_support::WorkDir;
    generate_inputs(inputs_->path(), applications);
  }
  static void TearDownTestSuite() {
    delete inputs_;
    inputs_ = nullptr;
  }
  static const fs::path& inputs() { return inputs_->path(); }

 private:
  static inline testing_support::WorkDir* inputs_ = nullptr;
};

inline void copy_inputs(const fs::path& from, const fs::path& to, bool with_cosine_tables) {
  fs::create_directories(to);
  for (const char* name : {"applyear.csv", "address.csv", "applnipc.csv", "ipc.dbf"})
    fs::copy_file(from / name, to / name, fs::copy_options::overwrite_existing);
  if (with_cosine_tables)
    for (const char* name : {"cos_ipc3.dbf", "cos_ipc4.dbf"})
      fs::copy_file(from / name, to / name, fs::copy_options::overwrite_existing);
}

// Puts a named pipe in place of the extract applyear.csv in `dir`: a run then waits in its first
// step until the test writes into the pipe. Returns what the extract held.
inline std::string make_applyear_a_pipe(const fs::path& dir) {
  const fs::path extract = dir / "applyear.csv";
  std::string bytes = read_file(extract);
  fs::remove(extract);
  if (::mkfifo(extract.c_str(), 0600) != 0)
    ADD_FAILURE() << "no pipe " << extract << ": " << std::strerror(errno);
  return bytes;
}

// A tmpfs of the given size mounted on `dir` for the life of the object; mounted() is false
// where the sandbox forbids mounting.
class SmallDisk {
 public:
  SmallDisk(const fs::path& dir, size_t bytes) : dir_(dir) {
    fs::create_directories(dir);
    const std::string options = "size=" + std::to_string(bytes);
    mounted_ = ::mount("tmpfs", dir.c_str(), "tmpfs", 0, options.c_str()) == 0;
    if (!mounted_) reason_ = std::strerror(errno);
  }
  ~SmallDisk() {
    if (mounted_) ::umount2(dir_.c_str(), MNT_DETACH);
  }
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;

  bool mounted() const { return mounted_; }
  const std::string& reason() const { return reason_; }
  bool make_read_only() {
    return ::mount(nullptr, dir_.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0;
  }

 private:
  fs::path dir_;
  bool mounted_ = false;
  std::string reason_;
};

}  // namespace hardening
