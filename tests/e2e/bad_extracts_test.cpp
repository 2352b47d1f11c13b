// Extracts that are not what their names claim: binary bytes, NUL bytes, empty files, a header
// alone, line ends alone, a single line of 100 MB. The run completes as for any extract (one
// record per line), in memory that does not grow with the length of a line, and its tables open
// in another reader.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "e2e/hardening_support.h"
#include "platform/runtime.h"
#include "support/dbf_writer.h"
#include "support/dbfread.h"
#include "support/workdir.h"

namespace {

namespace fs = std::filesystem;
using hardening::Child;
using testing_support::WorkDir;

constexpr const char* kExtracts[] = {"applyear.csv", "address.csv", "applnipc.csv"};
constexpr const char* kTables[] = {"ti.dbf", "inv.dbf", "intclass.dbf"};

// Each test writes its own extracts; of the generated inputs it takes only ipc.dbf.
class BadExtracts : public hardening::GeneratedInputs<1> {
 protected:
  static fs::path ipc_dbf() { return inputs() / "ipc.dbf"; }
};

// The record count in a table's header (dbfread has checked it against the file).
uint32_t header_count(const fs::path& table) {
  const std::string bytes = hardening::read_file(table);
  if (bytes.size() < 8) return UINT32_MAX;
  uint32_t n = 0;
  for (int i = 7; i >= 4; --i) n = (n << 8) | static_cast<unsigned char>(bytes[static_cast<size_t>(i)]);
  return n;
}

// Lines of a normalised copy as the import reads them: each ends after a line feed, the last
// needs none.
size_t lines_of(const std::string& copy) {
  const size_t feeds = static_cast<size_t>(std::count(copy.begin(), copy.end(), '\n'));
  return feeds + (!copy.empty() && copy.back() != '\n' ? 1 : 0);
}

// A header line, then lines of random bytes of every value but the line feed, short enough that
// no value overflows a field.
std::string random_bytes(uint32_t seed) {
  std::mt19937 random(seed);
  std::string text = "id,patnr,value,more\n";
  for (int line = 0; line < 300; ++line) {
    const int length = static_cast<int>(random() % 30);
    for (int i = 0; i < length; ++i) {
      char byte = static_cast<char>(random() % 256);
      text += byte == '\n' ? ',' : byte;
    }
    text += '\n';
  }
  return text;
}

TEST_F(BadExtracts, RunCompletesWithATablePerExtract) {
  struct Case {
    const char* name;
    std::function<std::string(int extract)> bytes;
  };
  const std::vector<Case> cases = {
      {"binary bytes", [](int extract) { return random_bytes(static_cast<uint32_t>(extract) + 1); }},
      {"NUL bytes",
       [](int) {
         return std::string("id,patnr\0,x\n1\0,EP\0\0 1,2001\r\n", 25) + std::string(700, '\0') +
                "\n" + std::string(3, '\0');
       }},
      {"empty files", [](int) { return std::string(); }},
      {"a header alone", [](int) { return std::string("id,patnr,date\r\n"); }},
      {"a header without its line end", [](int) { return std::string("id,patnr,date"); }},
      {"line ends alone", [](int) { return std::string("\r\n\n\r\r\n\n\x1a\n"); }},
  };
  for (const Case& c : cases) {
    WorkDir dir;
    fs::copy_file(ipc_dbf(), dir / "ipc.dbf");
    for (int i = 0; i < 3; ++i) dir.write(kExtracts[i], c.bytes(i));
    const testing_support::RunResult run = testing_support::run_program(dir.path());
    EXPECT_EQ(run.exit_status, 0) << c.name << ":\n" << run.err;
    EXPECT_EQ(run.err, "") << c.name;
    EXPECT_EQ(hardening::tables_that_do_not_open({dir.path()}), "") << c.name;
    for (int i = 0; i < 3; ++i) {
      // Every line of the copy one record, less the header line.
      const std::string copy = dir.read(fs::path(kExtracts[i]).replace_extension(".txt"));
      const size_t lines = lines_of(copy);
      EXPECT_EQ(header_count(dir / kTables[i]), lines > 0 ? lines - 1 : 0) << c.name << ", " << kTables[i];
    }
  }
}

TEST_F(BadExtracts, LineOf100MegabytesIsOneRecordInBoundedMemory) {
  WorkDir root;
  const fs::path dir = root / "work";
  fs::create_directory(dir);
  fs::copy_file(ipc_dbf(), dir / "ipc.dbf");
  hardening::write_file(dir / "address.csv", "id,patnr,city,state,cc,country,invnr,nr\n");
  hardening::write_file(dir / "applnipc.csv", "id,patnr,ipc,nr\n");
  constexpr size_t kLine = size_t{100} << 20;
  {
    // One line: id, patnr, a date column of 100 MB, then the columns after it.
    std::ofstream out(dir / "applyear.csv", std::ios::binary);
    out << "id,patnr,date,year,nr,tc\n7,EP7,2001";
    const std::string block(1 << 20, 'x');
    for (size_t written = 0; written < kLine; written += block.size()) out << block;
    out << ",12,n,345\n8,EP8,1999\n";
    ASSERT_TRUE(out.good());
  }
  // Memory the sanitizer keeps back from freed blocks would hide what the run itself holds.
  const char* asan = std::getenv("ASAN_OPTIONS");
  Child run({dir, root / "run", {"ASAN_OPTIONS=" + std::string(asan ? asan : "") + ":quarantine_size_mb=1"}});
  run.wait(120);
  EXPECT_EQ(run.exit_status(), 0) << run.err();
  EXPECT_EQ(run.err(), "");
  // Holding the line even once would take more.
  EXPECT_LT(run.peak_rss_kb(), static_cast<long>(kLine >> 10));

  const testing_support::DbfContents ti = testing_support::read_with_dbfread(dir / "ti.dbf");
  ASSERT_EQ(ti.records.size(), 2u);
  EXPECT_EQ(ti.records[0], (std::vector<std::string>{"7", "EP7", "2001xxxxxxxxxxxxxxxx", "2001", "n1",
                                                     "345"}));
  EXPECT_EQ(ti.records[1][0], "8");
  EXPECT_EQ(hardening::tables_that_do_not_open({dir}), "");
}

// The import reads an extract in blocks (of 1 MiB), so a line may be cut anywhere: inside a
// quoted value, in leading blanks, in a number, in the run of CRs that ends it. Wherever the cut
// falls, the line gives the record it gives alone.
class ImportAcrossBlocks : public testing::Test {
 protected:
  void TearDown() override { platform::dbcloseall(); }

  std::vector<std::vector<std::string>> import(const std::string& bytes) {
    dir.write("in.txt", bytes);
    testing_support::write_test_dbf(
        dir / "target.dbf",
        {{"name", 'C', 8, 0}, {"code", 'C', 3, 0}, {"num", 'N', 5, 0}, {"amt", 'N', 7, 2}}, {});
    platform::DbSelectArea(1);
    platform::DbUseArea("target");
    platform::dbappdel("in.txt");
    std::vector<platform::Field> fields;
    for (int i = 1; i <= platform::fcount(); ++i) fields.emplace_back(platform::field(i));
    std::vector<std::vector<std::string>> records;
    for (long n = 1; n <= platform::lastrec(); ++n) {
      platform::dbgoto(n);
      std::vector<std::string> values;
      for (const platform::Field& f : fields) values.push_back(f.text());
      records.push_back(values);
    }
    platform::dbcloseall();
    return records;
  }

  WorkDir dir;
  testing_support::InDirectory in_dir{dir.path()};
};

TEST_F(ImportAcrossBlocks, EveryCutOfALineGivesTheSameRecord) {
  constexpr size_t kBlock = size_t{1} << 20;
  const std::vector<std::string> lines = {
      "\"q,uo\"junk , 12.5, 7.25,x\r\x1a\r",
      "\t \tlead,ab\"c, \"4,",
      "\"open\r\r",       // a quote never closed, then the CRs that end the line
      "a\rb,c\x1a\r\r\x1a",  // CR and 26 inside a value, and ending it
  };
  for (const std::string& line : lines) {
    const auto alone = import(line + "\n");
    ASSERT_EQ(alone.size(), 1u);
    // The line begins `cut` bytes before a block ends: from before its first byte to after its
    // line feed. Padding lines fill the blocks between.
    std::string bytes;
    auto pad_to = [&bytes](size_t start) {  // a padding line, so that the next line begins there
      bytes += std::string(start - bytes.size() - 1, 'p') + "\n";
    };
    auto next_boundary = [&bytes](size_t room) {
      size_t boundary = kBlock;
      while (boundary < bytes.size() + room) boundary += kBlock;
      return boundary;
    };
    for (size_t cut = 0; cut <= line.size() + 1; ++cut) {
      pad_to(next_boundary(cut + 2) - cut);
      bytes += line + "\n";
    }
    // And once as the last line, without a line feed, its last two bytes past the boundary.
    pad_to(next_boundary(line.size() + 2) + 2 - line.size());
    bytes += line;
    const auto records = import(bytes);
    ASSERT_EQ(records.size(), 2 * (line.size() + 3)) << line;
    for (size_t i = 1; i < records.size(); i += 2)
      EXPECT_EQ(records[i], alone[0]) << "line " << testing::PrintToString(line) << ", cut " << i / 2;
  }
}

}  // namespace
