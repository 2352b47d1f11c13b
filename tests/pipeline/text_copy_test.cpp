/*
 * Checks pipeline::extract_conversion and the three scratch copies, each run in a temporary
 * directory entered through InDirectory so the relative file names resolve there. The conversion
 * is checked two ways: against a table of hand-made cases, and against 300 generated inputs
 * compared with text_copy_model::expected_conversion. Many input lengths sit around 512-byte chunk
 * boundaries, where the handling of trailing blanks and carriage returns changes. Each copy test
 * writes temp.txt, runs one copy into result.txt, then checks the result and that temp.txt was
 * left unchanged.
 */
#include "pipeline/text_copy.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "fuzz/text_copy_model.h"
#include "support/workdir.h"

namespace {

using testing_support::InDirectory;
using testing_support::WorkDir;

std::string repeat(char byte, size_t count) { return std::string(count, byte); }

// Header that map_file_copy writes ahead of the scratch bytes, even when the scratch file is empty
// or absent; it ends in a bare LF, not CR LF.
const std::string kMapHeader = "id,label,x,y,normalized weight,cluster\n";

using text_copy_model::expected_conversion;

// Writes source to in.csv and runs the conversion with the working directory switched to dir.
// InDirectory lives only inside the inner block, so out.txt is read after the previous directory
// is restored.
std::string convert(const WorkDir& dir, const std::string& source) {
  dir.write("in.csv", source);
  {
    InDirectory inside(dir.path());
    pipeline::extract_conversion("in.csv", "out.txt");
  }
  return dir.read("out.txt");
}

struct ConversionCase {
  const char* name;
  std::string source;
  std::string expected;
};

// The cases pin down the rules: a bare LF gains a CR, and runs of CRs shrink by half (three CRs
// before an LF become two, 1500 become 750). Trailing blanks are dropped only from a final chunk
// shorter than 512 bytes. For example, 509 x plus LF plus two blanks is 512 input bytes, so the
// blanks stay. 512 x plus one blank leaves a one-byte last chunk, so that blank goes.
TEST(ExtractConversion, ConvertsLineEndsAndKeepsChunkBlanks) {
  const std::string x511 = repeat('x', 511);
  const std::string x512 = repeat('x', 512);
  const std::vector<ConversionCase> cases = {
      {"empty", "", ""},
      {"lf gets a cr", "a,b\nc,d\n", "a,b\r\nc,d\r\n"},
      {"crlf unchanged", "a,b\r\nc,d\r\n", "a,b\r\nc,d\r\n"},
      {"cr cr lf stays", "a\r\r\nb", "a\r\r\nb"},
      {"three crs and lf", "a\r\r\r\nb", "a\r\r\nb"},
      {"lone cr stays", "a\rb", "a\rb"},
      {"two crs become one", "a\r\rb", "a\rb"},
      {"byte 26 copied", "a\x1a\nb\x1a", "a\x1a\r\nb\x1a"},
      {"short last chunk loses trailing blanks", "ab \n  ", "ab \r\n"},
      {"cr before final blanks stays", "a\r  ", "a\r"},
      {"exactly 512 keeps its blanks", repeat('x', 509) + "\n  ", repeat('x', 509) + "\r\n  "},
      {"1024 keeps its blanks", repeat('y', 1022) + "  ", repeat('y', 1022) + "  "},
      {"513 ending in a blank", x512 + " ", x512},
      {"blanks of a full chunk kept before more", repeat('x', 510) + "  z ",
       repeat('x', 510) + "  z"},
      {"cr at 512, lf at 513", x511 + "\r\n" + "y", x511 + "\r\n" + "y"},
      {"cr at 512, cr lf after", x511 + "\r\r\n", x511 + "\r\r\n"},
      {"cr cr across", x511 + "\r\ry", x511 + "\ry"},
      {"lf at 513 without cr", x512 + "\n", x512 + "\r\n"},
      {"cr ends a full chunk and the file", x511 + "\r", x511 + "\r"},
      {"two crs end a full chunk, lf follows", repeat('x', 510) + "\r\r\n",
       repeat('x', 510) + "\r\r\n"},
      {"only crs over three chunks", repeat('\r', 1500), repeat('\r', 750)},
      {"only lfs", repeat('\n', 600), [] {
         // Each of the 600 bare LFs becomes CR LF, so the expected text is 600 such pairs.
         std::string out;
         for (int i = 0; i < 600; ++i) out += "\r\n";
         return out;
       }()},
  };
  // One directory serves every case; in.csv and out.txt are rewritten by each convert call.
  WorkDir dir;
  for (const ConversionCase& c : cases) {
    EXPECT_EQ(convert(dir, c.source), c.expected) << c.name;
  }
}

// Random inputs make reads fall at varying offsets, and the result must still match the model.
TEST(ExtractConversion, DoesNotDependOnWhereTheReadsFall) {
  // Fixed seed, so a failing round reproduces on every run.
  std::mt19937 random(20240611);
  // CR, LF and blank are repeated in the alphabet, which makes runs of them far more likely than
  // single letters.
  const std::string alphabet = "\r\r\r\n\n   ab\x1a,";
  std::uniform_int_distribution<size_t> pick(0, alphabet.size() - 1);
  std::uniform_int_distribution<size_t> length(0, 2100);
  WorkDir dir;
  for (int round = 0; round < 300; ++round) {
    // Some lengths right at the chunk boundaries, the rest anywhere.
    long near_boundary = 512L * (round % 5) + (round % 7) - 3;
    // Only every third round uses a near-boundary length; the others draw 0 to 2100 bytes.
    size_t size = round % 3 == 0 ? static_cast<size_t>(std::max(near_boundary, 0L))
                                 : length(random);
    std::string source;
    for (size_t i = 0; i < size; ++i) source += alphabet[pick(random)];
    // ASSERT stops at the first mismatch, so the reported round is the one to reproduce.
    ASSERT_EQ(convert(dir, source), expected_conversion(source)) << "round " << round;
  }
}

// A missing source still truncates out.txt to empty instead of leaving the old contents.
TEST(ExtractConversion, MissingSourceGivesEmptyResult) {
  WorkDir dir;
  dir.write("out.txt", "old contents");
  InDirectory inside(dir.path());
  pipeline::extract_conversion("absent.csv", "out.txt");
  EXPECT_EQ(dir.read("out.txt"), "");
}

// Selects which of the three copy functions run_copy calls.
enum class Copy { map, cluster, city };

struct CopyCase {
  const char* name;
  Copy copy;
  std::string scratch;
  std::string expected;
};

void run_copy(Copy copy, const std::string& result) {
  switch (copy) {
    case Copy::map: pipeline::map_file_copy(result); break;
    case Copy::cluster: pipeline::cluster_file_copy(result); break;
    case Copy::city: pipeline::city_list_copy(result); break;
  }
}

// For the map copy the head is the first 10 scratch bytes. 10 + 510 x + two blanks makes one full
// 512-byte chunk, which keeps its blanks. 10 + 512 x + one blank leaves a one-byte last chunk,
// which loses its blank. Byte 26 stays inside the head, becomes a blank after it, and is then
// subject to the trailing-blank rule. The cluster and city copies skip the first LF. The cluster
// copy also drops a final byte 26.
TEST(ScratchCopies, WriteHeaderHeadAndChunks) {
  const std::string row = "1,\"A01\",12,34,0.5,1\r\n";
  const std::vector<CopyCase> cases = {
      {"map: export copied", Copy::map, row + row, kMapHeader + row + row},
      {"map: empty scratch", Copy::map, "", kMapHeader},
      {"map: shorter than head", Copy::map, "ab\r\n", kMapHeader + "ab"},
      {"map: cr lf across the head's end", Copy::map, "123456789\r\nrest",
       kMapHeader + "123456789\r\nrest"},
      {"map: byte 26 kept in head, blanked behind it", Copy::map,
       "\x1a" "23456789ab\x1a" "c\x1a", kMapHeader + "\x1a" "23456789ab c"},
      {"map: head plus 512 keeps chunk blanks", Copy::map, "0123456789" + repeat('x', 510) + "  ",
       kMapHeader + "0123456789" + repeat('x', 510) + "  "},
      {"map: head plus 513 ending in blank", Copy::map, "0123456789" + repeat('x', 512) + " ",
       kMapHeader + "0123456789" + repeat('x', 512)},
      {"cluster: ids without first lf", Copy::cluster, "\n  1\n 12\n123", "  1\n 12\n123"},
      {"cluster: empty", Copy::cluster, "", ""},
      {"cluster: last byte 26 left out", Copy::cluster, "\n  7\x1a", "  7"},
      {"city: lines each followed by lf", Copy::city, "\nParis, France\nRome, Italy\n",
       "Paris, France\nRome, Italy\n"},
      {"city: only the final lf", Copy::city, "\n", ""},
      {"city: blanks in the head kept", Copy::city, "\n a b, C\n", " a b, C\n"},
      {"city: byte 26 kept", Copy::city, "\nabc\x1a, D\n", "abc\x1a, D\n"},
      {"city: head plus 512", Copy::city, "\nabc" + repeat('z', 511) + "\n",
       "abc" + repeat('z', 511) + "\n"},
  };
  WorkDir dir;
  for (const CopyCase& c : cases) {
    dir.write("temp.txt", c.scratch);
    {
      InDirectory inside(dir.path());
      run_copy(c.copy, "result.txt");
    }
    EXPECT_EQ(dir.read("result.txt"), c.expected) << c.name;
    // The copies only read the scratch file; it must come through byte for byte.
    EXPECT_EQ(dir.read("temp.txt"), c.scratch) << c.name << ": scratch file left unchanged";
  }
}

// Without temp.txt, result.txt is still replaced: the map copy gets just the header, and the
// others get an empty file.
TEST(ScratchCopies, MissingScratchStillCreatesResult) {
  const std::vector<std::pair<Copy, std::string>> cases = {
      {Copy::map, kMapHeader}, {Copy::cluster, ""}, {Copy::city, ""}};
  WorkDir dir;
  for (const auto& [copy, expected] : cases) {
    // Pre-filled so a result left untouched would show up as a failure.
    dir.write("result.txt", "left from an earlier run");
    {
      InDirectory inside(dir.path());
      run_copy(copy, "result.txt");
    }
    EXPECT_EQ(dir.read("result.txt"), expected);
  }
}

}  // namespace
