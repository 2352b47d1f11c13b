/*
 * Gives each test a temporary directory that mkdtemp creates and that is removed with its contents
 * on destruction, plus helpers to write, read and check files in it. InDirectory switches the
 * process's working directory and restores the previous one when destroyed. run_program puts the
 * built program's path before the arguments and calls run_command with its default timeout.
 */
#include "support/workdir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <system_error>

namespace testing_support {

WorkDir::WorkDir() {
  // mkdtemp replaces the trailing XXXXXX in place, so pattern then names the created directory.
  std::string pattern = (std::filesystem::temp_directory_path() / "quorbin1-test-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) {
    throw std::system_error(errno, std::generic_category(), "mkdtemp " + pattern);
  }
  path_ = pattern;
}

WorkDir::~WorkDir() {
  std::error_code ignored;
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::filesystem::remove_all(path_, ignored);
}

void WorkDir::write(const std::string& name, const std::string& bytes) const {
  std::ofstream file(path_ / name, std::ios::binary | std::ios::trunc);
  file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // A failed open or write only marks the test failed; the test goes on.
  if (!file) ADD_FAILURE() << "cannot write " << (path_ / name);
}

std::string WorkDir::read(const std::string& name) const {
  std::ifstream file(path_ / name, std::ios::binary);
  if (!file) {
    ADD_FAILURE() << "missing file " << name << " in " << path_;
    return {};
  }
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

bool WorkDir::exists(const std::string& name) const {
  std::error_code ignored;
  return std::filesystem::exists(path_ / name, ignored);
}

InDirectory::InDirectory(const std::filesystem::path& dir)
    : previous_(std::filesystem::current_path()) {
  // Throws if dir cannot be entered; the object then never exists, so no restore runs.
  std::filesystem::current_path(dir);
}

InDirectory::~InDirectory() {
  std::error_code ignored;
  std::filesystem::current_path(previous_, ignored);
}

RunResult run_program(const std::filesystem::path& dir, const std::string& input,
                      const std::vector<std::string>& args) {
  std::vector<std::string> argv = {program_path().string()};
  argv.insert(argv.end(), args.begin(), args.end());
  return run_command(argv, dir, input);
}

std::filesystem::path program_path() { return QUORBIN_BINARY; }
std::filesystem::path plain_program_path() { return QUORBIN_PLAIN_BINARY; }
std::filesystem::path source_dir() { return QUORBIN_SOURCE_DIR; }

}  // namespace testing_support
