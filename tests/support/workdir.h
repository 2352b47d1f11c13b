// A fresh temporary working directory per test, and running the program in one.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace testing_support {

class WorkDir {
 public:
  WorkDir();   // a new empty directory under the system's temporary directory
  ~WorkDir();  // removes it with everything in it
  WorkDir(const WorkDir&) = delete;
  WorkDir& operator=(const WorkDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

  void write(const std::string& name, const std::string& bytes) const;
  std::string read(const std::string& name) const;  // the file's bytes; fails the test if missing
  bool exists(const std::string& name) const;

 private:
  std::filesystem::path path_;
};

// Changes the process's working directory for the lifetime of the object (for in-process tests
// of pipeline steps, which work on fixed file names).
class InDirectory {
 public:
  explicit InDirectory(const std::filesystem::path& dir);
  ~InDirectory();
  InDirectory(const InDirectory&) = delete;
  InDirectory& operator=(const InDirectory&) = delete;

 private:
  std::filesystem::path previous_;
};

struct RunResult {
  int exit_status = -1;  // the exit status, or 128 + signal number
  std::string out;       // standard output
  std::string err;       // standard error
};

// Runs the built program in `dir` with `input` as standard input (empty: /dev/null),
// no terminal, and the given arguments.
RunResult run_program(const std::filesystem::path& dir, const std::string& input = "",
                      const std::vector<std::string>& args = {});

// Runs any command (argv[0] is its path) the same way, killed and failing the calling test when
// it has not ended within `timeout_seconds`; used for the program and for helper tools.
RunResult run_command(const std::vector<std::string>& argv, const std::filesystem::path& dir,
                      const std::string& input = "", int timeout_seconds = 120);

// Path of the built program and of the source tree.
std::filesystem::path program_path();
// The program built without the sanitizers (program_path() itself in a build without them).
std::filesystem::path plain_program_path();
std::filesystem::path source_dir();

}  // namespace testing_support
