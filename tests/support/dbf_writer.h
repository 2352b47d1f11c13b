// A small dBase III writer of the tests' own, independent of the platform code under test,
// for the input tables that the tests feed to the program.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace testing_support {

struct TestField {
  std::string name;   // written in upper case
  char type = 'C';    // C, N, F, L, D or M
  int width = 10;
  int decimals = 0;
};

struct TestRecord {
  std::vector<std::string> values;  // one text per field: C left-aligned, N/F right-aligned
  bool deleted = false;
};

// Writes a valid dBase III table (version byte 3, header, descriptors, records, byte 26).
void write_test_dbf(const std::filesystem::path& file, const std::vector<TestField>& fields,
                    const std::vector<TestRecord>& records);

// The same table as bytes, for tests that damage it before writing it.
std::string test_dbf_bytes(const std::vector<TestField>& fields,
                           const std::vector<TestRecord>& records);

// A table that lacks a field, or has it of another type: the field at `position` is dropped
// with its values when `type` is 0, and otherwise given `type` (without decimals).
void damage_field(std::vector<TestField>& fields, std::vector<TestRecord>& records,
                  size_t position, char type);

}  // namespace testing_support
