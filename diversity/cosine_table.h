// Cells of a cosine table, read the way the pair walk addresses them: the current record of
// its work area, and a column by position whose value is that of the field found by the
// column's name (the first field of that name).
#pragma once

#include <string>
#include <vector>

#include "platform/runtime.h"

namespace diversity {

class CosineTable {
 public:
  // The table open in the current work area; every column is resolved here, once.
  CosineTable();

  // The value in the current record of `column` (from 1). A column the table lacks, or one
  // that does not hold numbers, is a data type mismatch (error 201); let pass, it reads 0.
  double value(long column, platform::Here where = platform::Here::current()) const;

 private:
  std::string file_;  // for the error report
  std::vector<platform::Field> columns_;
};

}  // namespace diversity
