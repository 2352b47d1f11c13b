// Class tables that look sound to a careless reader: records shifted by a header length a byte
// off, and memo fields whose texts live in a memo file beside the table. The first is refused
// before any class file is written; the second gives a vos.dbf that another reader opens, with
// its memo texts and the marks of its header, or is refused, before the vos.dbf of an earlier
// run is touched, when the memo file is missing. A stop while the memo file is copied leaves
// no vos.dbf that a reader refuses.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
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

class ClassTable : public hardening::GeneratedInputs<20> {};

unsigned u16_at(const std::string& bytes, size_t at) {
  return static_cast<unsigned char>(bytes[at]) | static_cast<unsigned char>(bytes[at + 1]) << 8;
}
void put_u16(std::string& bytes, size_t at, unsigned value) {
  bytes[at] = static_cast<char>(value & 0xFF);
  bytes[at + 1] = static_cast<char>(value >> 8);
}
void put_u32(std::string& bytes, size_t at, uint32_t value, bool big_endian = false) {
  for (size_t i = 0; i < 4; ++i)
    bytes[at + (big_endian ? 3 - i : i)] = static_cast<char>((value >> (8 * i)) & 0xFF);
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

// The memo files of the formats that dBase III (blocks of 512 bytes, ended by byte 26), dBase IV
// (a length before each memo) and FoxPro (big-endian block size and lengths) write, with the
// texts from block `first` on, one block each; and the field values that point to them.
struct MemoFormat {
  const char* name;
  unsigned char version;
  const char* extension;
  int width;  // of the memo field: 10 digits, or 4 binary bytes in Visual FoxPro
  // Header byte 28 as the table's own program sets it (a structural index, a memo file, a
  // database), and as its copy must have it: a memo file, but no index or database.
  unsigned char table_flags = 0;
  unsigned char copy_table_flags = 0;
  unsigned char language_driver = 0;  // header byte 29, the code page
};

const MemoFormat kDBase4{"dBase IV", 0x8B, ".dbt", 10, 0x01, 0x00, 0x57};

constexpr size_t kFoxBlock = 64;
const std::vector<std::string> kMemos = {"first note of the class",
                                         std::string(150, 'x') + " a memo of three blocks"};

std::string memo_file(const MemoFormat& format, std::vector<uint32_t>& blocks) {
  const bool fox = std::string(format.extension) == ".fpt";
  const size_t block = fox ? kFoxBlock : 512;
  std::string file(512, '\0');
  for (const std::string& text : kMemos) {
    blocks.push_back(static_cast<uint32_t>(file.size() / block));
    std::string memo;
    if (fox) {
      memo.assign(8, '\0');
      put_u32(memo, 0, 1, true);  // a text memo
      put_u32(memo, 4, static_cast<uint32_t>(text.size()), true);
      memo += text;
    } else if (format.version == 0x8B) {
      memo = std::string("\xFF\xFF\x08\x00", 4) + std::string(4, '\0') + text + "\x1F";
      put_u32(memo, 4, static_cast<uint32_t>(text.size() + 8));
    } else {
      memo = text + "\x1A\x1A";
    }
    memo.resize((memo.size() + block - 1) / block * block, '\0');
    file += memo;
  }
  put_u32(file, 0, static_cast<uint32_t>(file.size() / block), fox);
  if (fox) file[7] = static_cast<char>(kFoxBlock);  // the block size, big-endian at 6
  if (format.version == 0x8B) put_u16(file, 20, 512);
  return file;
}

// The class table with a memo field "note" added last; records 1 and 3 point to the memos. A
// Visual FoxPro table's descriptors give each field's place in the record, and the memo field
// the flag of a binary field.
std::string with_memo_field(const std::string& table, const MemoFormat& format,
                            const std::vector<uint32_t>& blocks) {
  const size_t header = u16_at(table, 8), length = u16_at(table, 10);
  std::string descriptor(32, '\0');
  descriptor.replace(0, 4, "NOTE");
  descriptor[11] = 'M';
  descriptor[16] = static_cast<char>(format.width);
  const bool visual = format.version == 0x30;
  std::string out = table.substr(0, header - 1) + descriptor + "\r" +
                    (visual ? std::string(263, '\0') : std::string());
  out[0] = static_cast<char>(format.version);
  out[28] = static_cast<char>(format.table_flags);
  out[29] = static_cast<char>(format.language_driver);
  if (visual) {
    uint32_t displacement = 1;
    for (size_t at = 32; out[at] != '\r'; at += 32) {
      put_u32(out, at + 12, displacement);
      displacement += static_cast<unsigned char>(out[at + 16]);
    }
    out[header - 1 + 18] = 0x04;
  }
  put_u16(out, 8, static_cast<unsigned>(out.size()));
  put_u16(out, 10, static_cast<unsigned>(length + static_cast<size_t>(format.width)));
  const size_t records = (table.size() - header) / length;
  for (size_t r = 0; r < records; ++r) {
    std::string note(static_cast<size_t>(format.width), visual ? '\0' : ' ');
    const uint32_t block = r == 0 ? blocks[0] : r == 2 ? blocks[1] : 0;
    if (block != 0 && visual) put_u32(note, 0, block);
    if (block != 0 && !visual) {
      const std::string digits = std::to_string(block);
      note.replace(note.size() - digits.size(), digits.size(), digits);
    }
    out += table.substr(header + r * length, length) + note;
  }
  return out + "\x1A";
}

TEST_F(ClassTable, MemoFieldsTravelWithTheCopy) {
  const MemoFormat kFormats[] = {
      kDBase4,
      {"FoxPro 2", 0xF5, ".fpt", 10, 0x00, 0x00, 0x03},
      {"Visual FoxPro", 0x30, ".fpt", 4, 0x07, 0x02, 0xC9},
  };
  for (const MemoFormat& format : kFormats) {
    for (bool memo_file_present : {true, false}) {
      SCOPED_TRACE(std::string(format.name) + (memo_file_present ? "" : ", memo file missing"));
      WorkDir dir;
      hardening::copy_inputs(inputs(), dir.path(), false);
      std::vector<uint32_t> blocks;
      const std::string memos = memo_file(format, blocks);
      const std::string ipc = with_memo_field(dir.read("ipc.dbf"), format, blocks);
      dir.write("ipc.dbf", ipc);
      const std::string memo_name = std::string("ipc") + format.extension;
      if (memo_file_present) dir.write(memo_name, memos);

      if (!memo_file_present) {
        // The class table of an earlier run stays as it was: the table is refused when it is
        // opened, before anything is erased.
        const std::string earlier = hardening::read_file(inputs() / "ipc.dbf");
        dir.write("vos.dbf", earlier);
        const RunResult run = testing_support::run_program(dir.path());
        EXPECT_EQ(run.exit_status, 1);
        const std::string expected =
            "ipc.dbf has memo fields, but its memo file " + memo_name + " is missing";
        for (const std::string& text : {"File: " + memo_name + "\n", expected})
          EXPECT_NE(run.err.find(text), std::string::npos) << text << " in\n" << run.err;
        EXPECT_TRUE(dir.exists("vos.dbf") && dir.read("vos.dbf") == earlier)
            << "the earlier vos.dbf is gone or changed";
        for (const std::string name : kClassFiles) {
          if (name != "vos.dbf") {
            EXPECT_FALSE(dir.exists(name)) << name;
          }
        }
        continue;
      }
      const RunResult run = testing_support::run_program(dir.path());
      EXPECT_EQ(run.exit_status, 0) << run.err;
      // The copy keeps the version that names its memo file's format, and the memo file; the
      // code page, and the fields' places and flags, of its records, which are the source's.
      const std::string vos = dir.read("vos.dbf");
      EXPECT_EQ(static_cast<unsigned char>(vos[0]), format.version);
      EXPECT_EQ(static_cast<unsigned char>(vos[28]), format.copy_table_flags);
      EXPECT_EQ(static_cast<unsigned char>(vos[29]), format.language_driver);
      const size_t descriptors = ipc.find('\r', 32) - 32;
      EXPECT_EQ(vos.substr(32, descriptors), ipc.substr(32, descriptors));
      EXPECT_EQ(dir.read(std::string("vos") + format.extension), memos);
      const testing_support::DbfContents read = testing_support::read_with_dbfread(dir / "vos.dbf");
      ASSERT_GE(read.records.size(), 3u);
      ASSERT_EQ(read.field_names.back(), "NOTE");
      EXPECT_EQ(read.records[0].back(), kMemos[0]);
      EXPECT_EQ(read.records[1].back(), "None");
      EXPECT_EQ(read.records[2].back(), kMemos[1]);
    }
  }
}

// The memo file is a pipe whose writer stalls: the run waits in its open, or in a read after the
// first block came, until it is stopped. The stop ends it like any other, and every table it
// leaves opens in another reader: none stands beside a memo file that lacks its blocks, though
// an earlier run left a vos.dbf and its memo file there.
TEST_F(ClassTable, StopWhileTheMemoFileIsCopied) {
  struct Moment {
    const char* name;
    bool writer_comes;  // and hands over the first block of the memo file
    int signal_number;
  };
  for (const Moment moment : {Moment{"in the open", false, SIGTERM},
                              Moment{"in a read", true, SIGINT}}) {
    SCOPED_TRACE(moment.name);
    WorkDir root;
    const fs::path dir = root / "work";
    hardening::copy_inputs(inputs(), dir, false);
    std::vector<uint32_t> blocks;
    const std::string memos = memo_file(kDBase4, blocks);
    hardening::write_file(dir / "ipc.dbf", with_memo_field(hardening::read_file(dir / "ipc.dbf"), kDBase4, blocks));
    hardening::write_file(dir / "ipc.dbt", memos);
    ASSERT_EQ(testing_support::run_program(dir).exit_status, 0);  // vos.dbf and vos.dbt are there
    fs::remove(dir / "ipc.dbt");
    ASSERT_EQ(::mkfifo((dir / "ipc.dbt").c_str(), 0600), 0);

    hardening::Child run({dir, root / "run", {}});
    int writer = -1;
    if (moment.writer_comes) {
      writer = hardening::writer_of(dir / "ipc.dbt");
      ASSERT_GE(writer, 0) << "the program never opened the memo file";
      ASSERT_EQ(::write(writer, memos.data(), 512), 512);
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!run.ended() && std::chrono::steady_clock::now() < deadline &&
           !run.blocked_over(std::chrono::milliseconds(300))) {
    }
    ASSERT_FALSE(run.ended()) << "the run did not wait for the memo file: " << run.err();
    run.signal(moment.signal_number);
    run.wait(30);
    if (writer >= 0) ::close(writer);
    EXPECT_EQ(run.exit_status(), 128 + moment.signal_number) << run.err();
    EXPECT_EQ(run.err(), "");
    // The inputs are the test's; the pipe would keep a reader waiting.
    fs::remove(dir / "ipc.dbf");
    fs::remove(dir / "ipc.dbt");
    EXPECT_GT(hardening::count_tables(dir), 0u);
    EXPECT_EQ(hardening::tables_that_do_not_open({dir}), "");
  }
}

}  // namespace
