// The memo file beside a table with memo fields: the texts of those fields, in a format that
// the table's version byte names.
#pragma once

#include <source_location>
#include <string>

#include "platform/table.h"

namespace platform {

bool has_memo_fields(const DbfTable& table);

// The version byte a copy with memo fields keeps, because its memo file's format goes with it;
// 0 (dBase III with a memo file) for a version that names no memo format.
unsigned char kept_memo_version(unsigned char version);

// The memo file's extension that readers look for beside a table of this version: ".fpt" for
// FoxPro, ".dbt" for dBase.
std::string memo_extension(unsigned char version);

// `path` with its extension replaced by `extension`.
std::string with_extension(const std::string& path, const std::string& extension);

// The memo file of `table`, a table with memo fields, its extension in lower or upper case.
// Without it the table's memo texts cannot be read, nor the table copied whole: a missing memo
// file is an error report that ends the run, naming the file that is missing.
std::string memo_file_of(const DbfTable& table, const char* operation,
                         std::source_location where);

// Copies the memo file `from` to `to` byte for byte, never writing through a link at `to`. A
// memo file may be a pipe that keeps the copy waiting: the break key is heard in the wait.
void copy_memo_file(const std::string& from, const std::string& to, std::source_location where);

}  // namespace platform
