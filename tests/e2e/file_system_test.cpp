// Whole runs where the file system says no: a disk that fills up at different points of the
// run, a file size limit, a read-only directory, extracts that exist but cannot be read. Each
// time an error report names the file and the reason, the run ends with status 1 of its own
// accord (no crash, no hang), and every table in the directory opens in another reader.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <map>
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

class FileSystemSaysNo : public hardening::GeneratedInputs<300> {
 protected:
  // A run that the file system stopped: it ended by itself with status 1 and reported why.
  static void expect_reported(Child& run, const std::string& reason, const std::string& what) {
    run.wait();
    ASSERT_TRUE(run.exited()) << what << ": killed by signal " << run.killed_by();
    EXPECT_EQ(run.exit_status(), 1) << what;
    const std::string err = run.err();
    EXPECT_NE(err.find(reason), std::string::npos) << what << ":\n" << err;
    EXPECT_NE(err.find("\nFile: "), std::string::npos) << what << ":\n" << err;
  }
};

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

// A result, table or index whose name is a symbolic link to a file elsewhere (or to none) is
// never written through: what is outside stays as it was, the link stays, and the report names
// the file. Inputs that are links are read through them as usual.
TEST_F(FileSystemSaysNo, NamesThatAreLinksAreNeverWrittenThrough) {
  struct Case {
    std::vector<std::string> links;  // each to the same name in a directory outside
    bool inputs;                     // links to the inputs, moved outside; else to a user's file
  };
  const std::vector<Case> cases = {
      {{"applyear.txt"}, false},  // a copy of an extract
      {{"ti.dbf"}, false},        // a working table
      {{"ipc.idx"}, false},       // an index
      {{"labels.txt"}, false},    // the alternate output file
      {{"vos3.txt"}, false},      // a map file
      {{"cit_inv.txt"}, false},   // a city list
      {{"ipc_rao.txt"}, false},   // the diversity file
      {{"applyear.csv", "ipc.dbf", "cos_ipc3.dbf", "cos_ipc4.dbf"}, true},
  };
  WorkDir root;
  for (const Case& c : cases) {
    const std::string what = c.links.front();
    SCOPED_TRACE(what);
    const fs::path dir = root / ("run-" + what), outside = root / ("outside-" + what);
    hardening::copy_inputs(inputs(), dir, true);
    fs::create_directory(outside);
    for (const std::string& name : c.links) {
      if (c.inputs) {
        fs::rename(dir / name, outside / name);
      } else {
        hardening::write_file(outside / name, "a file of the user's, elsewhere\n");
      }
      fs::create_symlink(outside / name, dir / name);
    }
    // A link to no file at all, which a write through it would create.
    if (!c.inputs) fs::create_symlink(outside / "nothing.txt", dir / "ipc3.cls");
    const auto outside_before = hardening::listing(outside);
    std::map<std::string, std::string> bytes_before;
    for (const auto& entry : fs::directory_iterator(outside))
      bytes_before[entry.path().filename()] = hardening::read_file(entry.path());

    Child run({dir, root / ("run-" + what), {}});
    run.wait();
    ASSERT_TRUE(run.exited()) << "killed by signal " << run.killed_by();
    const std::string err = run.err();
    EXPECT_EQ(run.exit_status(), c.inputs ? 0 : 1) << err;
    EXPECT_EQ(hardening::listing(outside), outside_before);
    for (const auto& [name, bytes] : bytes_before)
      EXPECT_TRUE(hardening::read_file(outside / name) == bytes) << name << " was changed";
    for (const std::string& name : c.links) EXPECT_TRUE(fs::is_symlink(dir / name)) << name;
    if (c.inputs) continue;
    EXPECT_NE(err.find("File: " + what + "\n"), std::string::npos) << err;
    EXPECT_NE(err.find("it is a symbolic link; the program does not write through links"),
              std::string::npos)
        << err;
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
