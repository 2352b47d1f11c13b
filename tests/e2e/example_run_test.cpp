// A whole run on the bundled example directory, checked by the properties its results must
// have whatever the data: too many values to derive by hand, but enough to catch a step that
// loses, doubles or misplaces records.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "support/dbfread.h"
#include "support/workdir.h"

namespace {

namespace fs = std::filesystem;
using testing_support::DbfContents;
using testing_support::WorkDir;

size_t count_of(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// Lines as the import reads them: the last one needs no line end.
size_t line_count(const std::string& text) {
  return count_of(text, "\n") + (!text.empty() && text.back() != '\n' ? 1 : 0);
}

std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t end = text.find('\n'); end != std::string::npos; end = text.find('\n', start)) {
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

// A diversity as the result file prints it: one digit, the point and four decimals (every result
// lies between 0 and 2).
bool is_result_number(const std::string& text) {
  const auto digit = [](char c) { return c >= '0' && c <= '9'; };
  return text.size() == 6 && digit(text[0]) && text[1] == '.' &&
         std::all_of(text.begin() + 2, text.end(), digit);
}

size_t field_index(const DbfContents& table, const std::string& name) {
  const auto at = std::find(table.field_names.begin(), table.field_names.end(), name);
  EXPECT_NE(at, table.field_names.end()) << name;
  return static_cast<size_t>(at - table.field_names.begin());
}

// dbfread gives character values without their trailing blanks, as trim does.
std::string city_text(const std::vector<std::string>& address, const DbfContents& temp2) {
  const std::string& city = address[field_index(temp2, "CITY")];
  const std::string& state = address[field_index(temp2, "STATE")];
  const std::string& cc = address[field_index(temp2, "CC")];
  const std::string& country = address[field_index(temp2, "COUNTRY")];
  const bool with_state =
      cc == "US" && !state.empty() && static_cast<unsigned char>(state[0]) > ' ';
  return city + (with_state ? " " + state : "") + ", " + country;
}

// The counting passes seek the City text in words' 80-character word: a line is found when the
// padded word begins with the text, compared over at most 80 characters.
bool has_line(const std::string& text, const std::vector<std::string>& words) {
  const std::string sought = text.substr(0, 80);
  return std::any_of(words.begin(), words.end(), [&sought](const std::string& word) {
    const std::string padded = word + std::string(80 - word.size(), ' ');
    return padded.compare(0, sought.size(), sought) == 0;
  });
}

TEST(ExampleDirectory, WholeRunKeepsItsInvariants) {
  WorkDir dir;
  fs::copy(testing_support::source_dir() / "examples", dir.path(), fs::copy_options::recursive);

  const testing_support::RunResult run = testing_support::run_program(dir.path());
  ASSERT_EQ(run.exit_status, 0) << run.err;
  EXPECT_EQ(run.err, "");

  // Every table opens, its header's record count true to its records.
  for (const char* table : {"temp.dbf", "ti.dbf", "inv.dbf", "intclass.dbf"}) {
    EXPECT_FALSE(testing_support::read_with_dbfread(dir / table).field_names.empty()) << table;
  }
  struct Imported {
    const char* table;
    const char* extract;
  };
  for (const Imported i : {Imported{"ti.dbf", "applyear.csv"}, Imported{"inv.dbf", "address.csv"},
                           Imported{"intclass.dbf", "applnipc.csv"}}) {
    EXPECT_EQ(testing_support::read_with_dbfread(dir / i.table).records.size(),
              line_count(dir.read(i.extract)) - 1)
        << i.table << ": one record per line after the header";
  }
  const DbfContents vos = testing_support::read_with_dbfread(dir / "vos.dbf");
  EXPECT_EQ(vos.records.size(), 754u);
  const DbfContents temp2 = testing_support::read_with_dbfread(dir / "temp2.dbf");
  const DbfContents words = testing_support::read_with_dbfread(dir / "words.dbf");
  ASSERT_FALSE(temp2.records.empty());
  ASSERT_FALSE(words.records.empty());

  // Class files: one row or weight line per class of the level.
  const std::string vos3 = dir.read("vos3.txt");
  EXPECT_EQ(vos3.rfind("id,label,x,y,normalized weight,cluster\n", 0), 0u);
  EXPECT_EQ(count_of(vos3, "\r\n"), 124u);
  const std::string vec4 = dir.read("ipc4.vec");
  EXPECT_EQ(vec4.rfind("\n*Vertices 630\n", 0), 0u);
  EXPECT_EQ(count_of(vec4, "\n"), 632u) << "the header, 630 weight lines and the final line feed";

  // The cluster file lists exactly the classes of the level whose weight is left above 0.05;
  // the vector step has set every weight below 0.051 to 0.
  size_t weighted3 = 0;
  for (size_t r = 0; r < 124; ++r) {
    const double weight = std::stod(vos.records[r][field_index(vos, "WEIGHT")]);
    EXPECT_TRUE(weight == 0 || weight >= 0.051) << "record " << r + 1 << ": " << weight;
    if (weight > 0.05) ++weighted3;
  }
  EXPECT_EQ(split_lines(dir.read("ipc3.cls") + "\n").size(), weighted3);

  const std::string rao_file = dir.read("ipc_rao.txt");
  const std::vector<std::string> rao = split_lines(rao_file);
  ASSERT_EQ(rao.size(), 3u);
  EXPECT_EQ(rao[0], "");
  EXPECT_EQ(rao_file.back(), '\n');
  const std::string texts[] = {
      "The Rao-Stirling diversity at 3-digit level IPC (124 classes) is: ",
      "The Rao-Stirling diversity at 4-digit level IPC (630 classes) is: "};
  for (size_t level = 0; level < 2; ++level) {
    const std::string& line = rao[level + 1];
    EXPECT_EQ(line.substr(0, texts[level].size()), texts[level]);
    EXPECT_TRUE(is_result_number(line.substr(std::min(texts[level].size(), line.size())))) << line;
  }

  // City lists: the second is the first under its header, and words holds the first's lines.
  const std::string cit_inv = dir.read("cit_inv.txt");
  EXPECT_EQ(dir.read("cit_sci2.txt"), "city, country\n" + cit_inv);
  std::vector<std::string> word_values;
  for (const auto& record : words.records) {
    word_values.push_back(record[field_index(words, "WORD")]);
  }
  EXPECT_EQ(split_lines(cit_inv), word_values);

  // Counts: every address whose City text has a line counts once in wordcount.
  long addresses_with_line = 0;
  for (const auto& address : temp2.records) {
    if (has_line(city_text(address, temp2), word_values)) ++addresses_with_line;
    EXPECT_NE(address[field_index(temp2, "STATE")], "XX");
  }
  long wordcount_sum = 0;
  for (const auto& record : words.records) {
    wordcount_sum += std::stol(record[field_index(words, "WORDCOUNT")]);
  }
  EXPECT_EQ(wordcount_sum, addresses_with_line);
}

}  // namespace
