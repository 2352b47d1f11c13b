// Work areas and the table operations the program calls on them.
//
// Four numbered work areas each hold at most one open table, with an optional controlling
// index and an optional filter. One area is current; every operation below acts on it.
// Records marked deleted stay visible; tables are opened exclusively; seeks are not soft.
#pragma once

#include <functional>
#include <source_location>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

using Here = std::source_location;

constexpr int kWorkAreas = 4;

// --- Work areas -----------------------------------------------------------------------------

void DbSelectArea(int area, Here where = Here::current());
int current_area();

// Opens "<name>.dbf" in the current area under the alias `name`, closing what was open there,
// positioned on its first record. A table held open by another run is refused (error report).
void DbUseArea(const std::string& name, Here where = Here::current());
bool used();
std::string alias();

// Closes every table in every area, indexes with them; what was changed reaches the disk.
void dbcloseall();
// close all: every table closed, and work area 1 current again.
void close_all();
// clear all: every table closed, and the alternate output switched off and its file closed.
void clear_all(Here where = Here::current());

// --- Creating and copying -------------------------------------------------------------------

// Creates the empty structure table "<name>.dbf" (field_name C10, field_type C1, field_len N3,
// field_dec N4) and leaves it open in the current area.
void dbcreate(const std::string& name, Here where = Here::current());

// Creates "<name>.dbf" (replacing a file of that name) with one field per record of the
// structure table `structure` (open in the current area, or opened by name), closes the
// structure table and leaves the new table open in the current area.
void dbcreate(const std::string& name, const std::string& structure, Here where = Here::current());

// Copies the current table, all fields and every record in record order, to "<name>.dbf".
void dbcopy(const std::string& name, Here where = Here::current());

// --- Records --------------------------------------------------------------------------------

// Appends a blank record, which becomes the current record.
void dbappend(Here where = Here::current());
void dbdelete(Here where = Here::current());
bool deleted();
// Removes the records marked deleted and renumbers the rest from 1; goes to the top.
void dbpack(Here where = Here::current());

// --- Movement -------------------------------------------------------------------------------

// The first record that passes the filter, in the controlling order.
void dbgotop(Here where = Here::current());
// Record n; below 1 or above the last record the table is at its end, on the blank record.
void dbgoto(long n, Here where = Here::current());
// The next record that passes the filter in the controlling order, from the current record's
// own place in it (also after dbgoto and after a change of its key).
void DbSkip(long n = 1, Here where = Here::current());
bool eof();
long recno();
long lastrec();

// --- Fields by position ---------------------------------------------------------------------

int fcount();
// Name of field n (from 1), in lower case; "" when n is out of range.
std::string field(int n);

// --- Evaluation, filter, index --------------------------------------------------------------

// Evaluates `action` for every record that passes the filter (and `condition`, when given),
// walking by skips from the top of the controlling order.
void dbeval(const std::function<void()>& action, const std::function<bool()>& condition = {},
            Here where = Here::current());

// Sets the filter of the current area (replacing any), with its text.
void dbsetfilte(std::function<bool()> condition, std::string text, Here where = Here::current());
std::string dbfilter();

// Builds the index "<file>.idx" over every record (whatever the filter), keys ordered by their
// bytes and equal keys by record number; with unique keys on, one entry per key (the lowest
// record number). It becomes the only open index and the controlling order of the area.
void dbcreateindex(const std::string& file, const std::string& key_text,
                   std::function<std::string()> key, Here where = Here::current());
// The same, keyed on fields joined at their full width (a key such as "city +state +country"):
// a write to a field outside the key then leaves the index alone.
class Field;
void dbcreateindex(const std::string& file, const std::string& key_text,
                   const std::vector<Field>& key_fields, Here where = Here::current());

// Closes the indexes of the current area; it is back in record order.
void ordlistcle(Here where = Here::current());

// The first entry of the controlling order, among the records that pass the filter, whose key
// begins with `value` (compared over its length, at most the key's length). When there is none
// the table is at its end and found() is false.
bool dbseek(std::string_view value, Here where = Here::current());
bool found();

// set 10: unique index keys, read by each index build.
void set_unique(bool on);
bool unique_keys();

// --- Delimited import and export ------------------------------------------------------------

// Appends every line of the comma-separated text file as one record, columns to fields in
// order, character values optionally in double quotes.
void dbappdel(const std::string& file, Here where = Here::current());

// Writes the listed fields of every record that passes the filter, from the top of the
// controlling order, as comma-separated lines ended by CR LF; leaves the table at its end.
void dbcopyde(const std::string& file, const std::vector<std::string>& fields,
              Here where = Here::current());

// --- Fields by name -------------------------------------------------------------------------

class Area;

// A field of the table open in the current area when the Field is made, resolved once.
// Reads and writes go to that table's current record.
class Field {
 public:
  explicit Field(std::string_view name, Here where = Here::current());

  // The field at its full width, text followed by its filling blanks.
  std::string text() const;
  std::string_view view() const;
  // The stored number; a blank numeric field reads as 0.
  double num() const;

  // fieldput: a number is rounded to the field's decimals (halves away from zero) and stored
  // right-aligned; a text is stored padded with blanks. A value that does not fit is error 205.
  void put(double value, Here where = Here::current()) const;
  // Whether put stores `value` without a field overflow.
  bool fits(double value) const;
  void put(std::string_view value, Here where = Here::current()) const;

  const std::string& name() const;
  char type() const;
  int width() const;
  int decimals() const;
  bool numeric() const;
  // Position of the field in its table, from 0.
  int position() const { return index_; }

 private:
  Area* area_;
  long serial_;
  int index_;
};

}  // namespace platform
