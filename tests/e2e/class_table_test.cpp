// Class tables that look sound to a careless reader: records shifted by a header length a byte
// off are refused before any class file is written.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "e2e/hardening_support.h"
#include "support/dbfread.h"
#include "support/workdir.h"

namespace {

namespace fs = std::filesystem;
using testing_support::RunResult;
using testing_support::WorkDir;

class ClassTable : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    inputs_ = new WorkDir;
    hardening::generate_inputs(inputs_->path(), 20);
  }
  static void TearDownTestSuite() {
    delete inputs_;
    inputs_ = nullptr;
  }
  static const fs::path& inputs() { return inputs_->path(); }

 private:
  static WorkDir* inputs_;
};

WorkDir* ClassTable::inputs_ = nullptr;

unsigned u16_at(const std::string& bytes, size_t at) {
  return static_cast<unsigned char>(bytes[at]) | static_cast<unsigned char>(bytes[at + 1]) << 8;
}
void put_u16(std::string& bytes, size_t at, unsigned value) {
  bytes[at] = static_cast<char>(value & 0xFF);
  bytes[at + 1] = static_cast<char>(value >> 8);
}

const char* const kClassFiles[] = {"vos.dbf", "labels.txt", "vos3.txt", "ipc3.vec", "ipc3.cls"};

TEST_F(ClassTable, MisalignedRecordsAreRefusedBeforeAnyClassFile) {
  WorkDir dir;
  hardening::copy_inputs(inputs(), dir.path(), false);
  // One byte more header than the fields need: read from there, every record is one byte off.
  std::string ipc = dir.read("ipc.dbf");
  put_u16(ipc, 8, u16_at(ipc, 8) + 1);
  dir.write("ipc.dbf", ipc);

  const RunResult run = testing_support::run_program(dir.path());
  EXPECT_EQ(run.exit_status, 1);
  for (const char* expected : {"Error 1005", "File: ipc.dbf\n", "ipc.dbf: record 1 begins with"})
    EXPECT_NE(run.err.find(expected), std::string::npos) << expected << " in\n" << run.err;
  for (const char* name : kClassFiles) EXPECT_FALSE(dir.exists(name)) << name;
  EXPECT_EQ(dir.read("ipc.dbf"), ipc);
}

}  // namespace
