/*
 * Resolves the fields of the table in the current work area once, in the constructor, then reads a
 * column's value from whatever record is current. A column out of range, or one that holds no
 * numbers, goes to the error report as a data type mismatch; if the report lets it pass, the cell
 * reads 0.
 */
#include "diversity/cosine_table.h"

#include <string>

#include "platform/error_report.h"

namespace diversity {

namespace {

double mismatch(const std::string& file, const std::string& what, platform::Here where) {
  platform::error_report({platform::kDataTypeMismatch, "+", file,
                          what + " cannot be added to the cosine of the pair", true},
                         where);
  return 0;
}

}  // namespace

CosineTable::CosineTable() : file_(platform::alias() + ".dbf") {
  const int count = platform::fcount();
  columns_.reserve(static_cast<size_t>(count));
  for (int n = 1; n <= count; ++n) columns_.emplace_back(platform::field(n));
}

double CosineTable::value(long column, platform::Here where) const {
  // Columns count from 1. With 5 fields, column 0 or 6 is reported, and column 1 to 5 reads
  // columns_[0] to columns_[4].
  if (column < 1 || column > static_cast<long>(columns_.size()))
    return mismatch(file_, "The empty name of column " + std::to_string(column) + " (the table has " +
                        std::to_string(columns_.size()) + " fields)",
                    where);
  const platform::Field& field = columns_[static_cast<size_t>(column - 1)];
  if (!field.numeric())
    return mismatch(file_, "The " + std::string(1, field.type()) + " field " + field.name() +
                        " of column " + std::to_string(column),
                    where);
  return field.num();
}

}  // namespace diversity
