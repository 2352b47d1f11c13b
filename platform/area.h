// The state of one work area: its table, position, controlling index and filter.
// Internal to the platform.
#pragma once

#include <functional>
#include <memory>
#include <source_location>
#include <string>
#include <vector>

#include "platform/index.h"
#include "platform/table.h"

namespace platform {

class Area {
 public:
  std::unique_ptr<DbfTable> table;
  std::string alias;
  long serial = 0;            // changes whenever a table is opened or closed here
  long recno = 1;             // current record; count + 1 at the end
  std::unique_ptr<Index> index;
  Index::Position position;   // the current entry, while an index controls the order
  std::function<bool()> filter;
  std::string filter_text;
  bool found = false;
  bool index_changed = false; // an entry moved or was added since the index file was written

  bool at_end() const { return !table || recno > table->count(); }

  // The current record, or the blank record at the end.
  char* current_record();
  const char* current_record() const;

  std::vector<int> index_fields;  // the fields the key is made of; empty when not known

  // Called after field `field` of the current record was written: keeps the index in step.
  void record_changed(int field);

  // Positions on record n without regard to the index (for index builds).
  void go_to_raw(long n) { recno = n; }

  void close_index(std::source_location where);
  void close(std::source_location where);
};

// Work area n (1 to 4) and the current one.
Area& work_area(int n);
Area& current_area_state();
// The table of the current area; an area without a table is an error report.
DbfTable& current_table(const char* operation, std::source_location where);

// "<name>.dbf" unless the name already ends in ".dbf".
std::string table_path(const std::string& name);

}  // namespace platform
