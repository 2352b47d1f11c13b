// Reads a table the program wrote with an independent reader: python3-dbfread.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace testing_support {

struct DbfContents {
  std::vector<std::string> field_names;   // as dbfread reports them (upper case)
  std::vector<std::string> field_types;   // "C", "N", ...
  std::vector<int> field_widths;
  std::vector<int> field_decimals;
  // Every record, deleted ones included, each value as dbfread decodes it and Python's str()
  // prints it: a character field without its trailing blanks, a number as int or float text,
  // a blank number as "None".
  std::vector<std::vector<std::string>> records;
  std::vector<bool> deleted;
};

// Fails the calling test (ADD_FAILURE) and returns empty contents when dbfread cannot open it.
DbfContents read_with_dbfread(const std::filesystem::path& file);

}  // namespace testing_support
