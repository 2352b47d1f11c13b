// Whole runs where the file system says no: a disk that fills up at different points of the
// run, a file size limit, a read-only directory, extracts that exist but cannot be read. Each
// time an error report names the file and the reason, the run ends with status 1 of its own
// accord (no crash, no hang), and every table in the directory opens in another reader.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "e2e/hardening_support.h"
#include "support/dbfread.h"
#include "support/workdir.h"

namespace {

namespace fs = std::filesystem;
using hardening::Child;
using hardening::SmallDisk;
using testing_support::WorkDir;

class FileSystemSaysNo : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    inputs_ = new WorkDir;
    hardening::generate_inputs(inputs_->path(), 300);
  }
  static void TearDownTestSuite() {
    delete inputs_;
    inputs_ = nullptr;
  }
  static const fs::path& inputs() { return inputs_->path(); }

  // A run that the file system stopped: it ended by itself with status 1 and reported why.
  static void expect_reported(Child& run, const std::string& reason, const std::string& what) {
    run.wait();
    ASSERT_TRUE(run.exited()) << what << ": killed by signal " << run.killed_by();
    EXPECT_EQ(run.exit_status(), 1) << what;
    const std::string err = run.err();
    EXPECT_NE(err.find(reason), std::string::npos) << what << ":\n" << err;
    EXPECT_NE(err.find("\nFile: "), std::string::npos) << what << ":\n" << err;
  }

 private:
  static WorkDir* inputs_;
};

WorkDir* FileSystemSaysNo::inputs_ = nullptr;

uintmax_t bytes_in(const fs::path& dir) {
  uintmax_t total = 0;
  for (const auto& entry : fs::directory_iterator(dir))
    if (entry.is_regular_file()) total += entry.file_size();
  return total;
}

TEST_F(FileSystemSaysNo, DiskThatFillsUp) {
  WorkDir root;
  // What a whole run needs beyond its inputs.
  hardening::copy_inputs(inputs(), root / "whole", false);
  const uintmax_t inputs_size = bytes_in(root / "whole");
  ASSERT_EQ(testing_support::run_program(root / "whole").exit_status, 0);
  const uintmax_t results_size = bytes_in(root / "whole") - inputs_size;

  std::vector<std::unique_ptr<SmallDisk>> disks;
  std::vector<fs::path> dirs;
  for (int percent : {5, 20, 35, 50, 65, 80, 95}) {
    const fs::path dir = root / ("disk-" + std::to_string(percent));
    auto disk = std::make_unique<SmallDisk>(dir, inputs_size + results_size * percent / 100);
    if (!disk->mounted()) GTEST_SKIP() << "no tmpfs can be mounted here: " << disk->reason();
    hardening::copy_inputs(inputs(), dir, false);
    Child run({dir, root / ("disk-" + std::to_string(percent)), {}});
    expect_reported(run, "No space left on device", dir.string());
    disks.push_back(std::move(disk));
    dirs.push_back(dir);
  }
  EXPECT_EQ(hardening::tables_that_do_not_open(dirs), "");
}

TEST_F(FileSystemSaysNo, FileSizeLimit) {
  // Past the limit a write fails with EFBIG instead of the signal SIGXFSZ ending the run.
  WorkDir root;
  hardening::copy_inputs(inputs(), root / "whole", false);
  ASSERT_EQ(testing_support::run_program(root / "whole").exit_status, 0);
  uintmax_t largest = 0;
  for (const auto& entry : fs::directory_iterator(root / "whole"))
    largest = std::max(largest, entry.file_size());

  std::vector<fs::path> dirs;
  for (int percent : {5, 40, 90}) {
    const rlim_t limit = largest * static_cast<uintmax_t>(percent) / 100;
    const fs::path dir = root / ("limit-" + std::to_string(limit));
    hardening::copy_inputs(inputs(), dir, false);
    Child run({dir, root / ("limit-" + std::to_string(limit)), {}, limit});
    expect_reported(run, "File too large", dir.string());
    dirs.push_back(dir);
  }
  EXPECT_EQ(hardening::tables_that_do_not_open(dirs), "");
}

TEST_F(FileSystemSaysNo, ReadOnlyDirectory) {
  WorkDir root;
  for (bool earlier_results : {false, true}) {
    const fs::path dir = root / (earlier_results ? "with-results" : "inputs-only");
    SmallDisk disk(dir, 64 << 20);
    if (!disk.mounted()) GTEST_SKIP() << "no tmpfs can be mounted here: " << disk.reason();
    hardening::copy_inputs(inputs(), dir, false);
    if (earlier_results) {
      ASSERT_EQ(testing_support::run_program(dir).exit_status, 0);
    }
    ASSERT_TRUE(disk.make_read_only());

    const auto before = hardening::listing(dir);
    Child run({dir, root / dir.filename(), {}});
    expect_reported(run, "Read-only file system", dir.string());
    EXPECT_EQ(hardening::listing(dir), before) << dir;
    EXPECT_EQ(hardening::tables_that_do_not_open({dir}), "");
  }
}

TEST_F(FileSystemSaysNo, ExtractThatExistsButCannotBeRead) {
  struct Case {
    const char* extract;
    std::function<void(const fs::path&)> make;
    const char* reason;  // empty: a missing file, silent
    const char* table;   // the table the extract fills
  };
  const std::vector<Case> cases = {
      {"applyear.csv", [](const fs::path& p) { fs::create_directory(p); }, "Is a directory", "ti.dbf"},
      {"address.csv", [](const fs::path& p) { fs::create_symlink(p.filename(), p); },
       "Too many levels of symbolic links", "inv.dbf"},
      {"applnipc.csv", [](const fs::path& p) { fs::create_symlink("nowhere.csv", p); }, "",
       "intclass.dbf"},
  };
  for (const Case& c : cases) {
    WorkDir dir;
    hardening::copy_inputs(inputs(), dir.path(), false);
    fs::remove(dir / c.extract);
    c.make(dir / c.extract);
    const testing_support::RunResult run = testing_support::run_program(dir.path());
    if (*c.reason == '\0') {
      EXPECT_EQ(run.exit_status, 0) << c.extract;
      EXPECT_EQ(run.err, "") << c.extract;
    } else {
      // Let pass, the run goes on to its end with an empty copy and an empty table.
      EXPECT_EQ(run.exit_status, 1) << c.extract;
      for (const std::string& expected :
           {std::string("Error 1001"), std::string("File: ") + c.extract, std::string(c.reason)})
        EXPECT_NE(run.err.find(expected), std::string::npos) << c.extract << ":\n" << run.err;
    }
    EXPECT_TRUE(dir.exists("words.dbf")) << c.extract << ": the run did not go on";
    EXPECT_EQ(testing_support::read_with_dbfread(dir / c.table).records.size(), 0u) << c.extract;
  }
}

}  // namespace
