#include "platform/runtime.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <exception>

#include "platform/activity.h"
#include "platform/area.h"
#include "platform/error_report.h"
#include "platform/files.h"
#include "platform/interrupt.h"
#include "platform/memo_file.h"
#include "platform/print.h"
#include "platform/text.h"

namespace platform {
namespace {

std::array<Area, kWorkAreas> areas;
int selected = 1;
bool unique_on = false;
long next_serial = 1;

constexpr long kPollEvery = 0x3FFF;

bool passes(Area& a) { return !a.filter || a.filter(); }

// Sets recno from the index position.
void follow_position(Area& a) {
  a.recno = a.position == a.index->end() ? a.table->count() + 1 : static_cast<long>(*a.position);
}

// From the current place, moves forward until a record passes the filter or the end is reached.
void settle_forward(Area& a) {
  long steps = 0;
  if (a.index) {
    while (a.position != a.index->end()) {
      follow_position(a);
      if (passes(a)) return;
      ++a.position;
      if ((++steps & kPollEvery) == 0) poll_break();
    }
    follow_position(a);
  } else {
    while (a.recno <= a.table->count() && !passes(a)) {
      ++a.recno;
      if ((++steps & kPollEvery) == 0) poll_break();
    }
  }
}

void go_top(Area& a) {
  if (a.index) {
    a.position = a.index->begin();
  } else {
    a.recno = 1;
  }
  settle_forward(a);
}

void skip_one(Area& a) {
  if (a.at_end()) return;
  if (a.index) {
    // A record without an entry of its own (unique keys) already stands before its position.
    if (a.position != a.index->end() && static_cast<long>(*a.position) == a.recno) ++a.position;
  } else {
    ++a.recno;
  }
  settle_forward(a);
}

std::vector<FieldDesc> structure_fields() {
  return {{"field_name", 'C', 10, 0, 0},
          {"field_type", 'C', 1, 0, 0},
          {"field_len", 'N', 3, 0, 0},
          {"field_dec", 'N', 4, 0, 0}};
}

// The header marks of a copy of `source`. Its records are the source's byte for byte, so the code
// page of their texts and, in Visual FoxPro, each field's place and flags are the source's too. A
// copy with memo fields keeps the version that names its memo file's format, and the mark that it
// has a memo file; it claims no structural index or database, which it does not have.
HeaderMarks copied_marks(const DbfTable& source, bool has_memo) {
  constexpr unsigned char kHasMemoFile = 0x02;
  const HeaderMarks& kept = source.marks();
  HeaderMarks marks;
  marks.language_driver = kept.language_driver;
  if (has_memo) {
    marks.version = kept_memo_version(kept.version);
    marks.table_flags = kept.table_flags & kHasMemoFile;
  }
  return marks;
}

void open_in_current(std::unique_ptr<DbfTable> table, const std::string& name, Here where) {
  Area& a = current_area_state();
  a.close(where);
  a.table = std::move(table);
  a.alias = lower(name);
  a.serial = next_serial++;
  a.recno = 1;
  a.found = false;
}

}  // namespace

// --- Area ---------------------------------------------------------------------------------

char* Area::current_record() {
  return at_end() ? const_cast<char*>(table->blank_record()) : table->record(recno);
}

const char* Area::current_record() const {
  return at_end() ? table->blank_record() : table->record(recno);
}

void Area::record_changed(int field) {
  if (!index_fields.empty() &&
      std::find(index_fields.begin(), index_fields.end(), field) == index_fields.end())
    return;
  if (index && !at_end()) {
    if (index->rekey(recno, position)) index_changed = true;
  }
}

void Area::close_index(Here where) {
  if (index && index_changed) {
    const Doing doing("writing the index", index->file(), "of", alias);
    index->save(where);
  }
  index.reset();
  index_fields.clear();
  index_changed = false;
}

void Area::close(Here where) {
  // The table is closed, and its changes written, even when its index file cannot be.
  std::exception_ptr index_failure;
  try {
    close_index(where);
  } catch (...) {
    index_failure = std::current_exception();
    index.reset();
    index_fields.clear();
    index_changed = false;
  }
  filter = nullptr;
  filter_text.clear();
  found = false;
  if (table) {
    std::unique_ptr<DbfTable> closing = std::move(table);
    serial = next_serial++;
    alias.clear();
    const Doing doing("writing the table", closing->path());
    closing->close(where);
  }
  if (index_failure) std::rethrow_exception(index_failure);
}

Area& work_area(int n) { return areas.at(static_cast<size_t>(n - 1)); }
Area& current_area_state() { return work_area(selected); }

DbfTable& current_table(const char* operation, Here where) {
  Area& a = current_area_state();
  if (!a.table)
    report_and_abort(kNoTable, operation, "",
                     "work area " + std::to_string(selected) + " holds no open table", where);
  return *a.table;
}

std::string table_path(const std::string& name) {
  if (name.size() > 4 && lower(name.substr(name.size() - 4)) == ".dbf") return name;
  return name + ".dbf";
}

// --- Work areas ---------------------------------------------------------------------------

void DbSelectArea(int area, Here where) {
  if (area < 1 || area > kWorkAreas)
    report_and_abort(kBadArgument, "DbSelectArea", "",
                     "work area " + std::to_string(area) + " does not exist", where);
  selected = area;
}

int current_area() { return selected; }

void DbUseArea(const std::string& name, Here where) {
  current_area_state().close(where);
  const Doing doing("opening the table", name);
  std::unique_ptr<DbfTable> table = DbfTable::open(table_path(name), where);
  // Like a dBase engine, refuse at the open a table whose memo texts are not there: before the
  // program acts on it (erases the copy of an earlier run, say).
  if (has_memo_fields(*table)) memo_file_of(*table, "DbUseArea", where);
  open_in_current(std::move(table), name, where);
  dbgotop(where);
}

bool used() { return current_area_state().table != nullptr; }
std::string alias() { return current_area_state().alias; }

void dbcloseall() {
  // Close every area even when one of them fails to write; report the first failure after.
  std::exception_ptr first_failure;
  for (Area& a : areas) {
    try {
      a.close(Here::current());
    } catch (...) {
      if (!first_failure) first_failure = std::current_exception();
    }
  }
  if (first_failure) std::rethrow_exception(first_failure);
}

void close_all() {
  dbcloseall();
  DbSelectArea(1);
}

void clear_all(Here where) {
  dbcloseall();
  set_alternate(false);
  set_alternate_file("", where);
}

// --- Creating and copying -----------------------------------------------------------------

void dbcreate(const std::string& name, Here where) {
  current_area_state().close(where);  // the area may hold the very table being replaced
  auto table = DbfTable::create(table_path(name), structure_fields(), where);
  open_in_current(std::move(table), name, where);
  dbgotop(where);
}

void dbcreate(const std::string& name, const std::string& structure, Here where) {
  const Doing doing("creating the table", name, "from the structure in", structure);
  if (!(used() && alias() == lower(structure))) DbUseArea(structure, where);
  DbfTable& source = current_table("dbcreate", where);
  const int name_at = source.field_index("field_name");
  const int type_at = source.field_index("field_type");
  const int len_at = source.field_index("field_len");
  const int dec_at = source.field_index("field_dec");
  if (name_at < 0 || type_at < 0 || len_at < 0 || dec_at < 0)
    report_and_abort(
        kNoSuchField, "dbcreate", source.path(),
        source.path() + " is not a structure table (field_name, field_type, field_len, field_dec)",
        where);
  auto text_of = [&](long n, int at) {
    const FieldDesc& f = source.fields()[static_cast<size_t>(at)];
    return std::string(source.record(n) + f.offset, static_cast<size_t>(f.width));
  };
  std::vector<FieldDesc> fields;
  for (long n = 1; n <= source.count(); ++n) {
    FieldDesc f;
    f.name = trim(ltrim(text_of(n, name_at)));
    const std::string type = trim(text_of(n, type_at));
    f.type = type.empty() ? ' ' : static_cast<char>(upper(type)[0]);
    f.width = static_cast<int>(val(text_of(n, len_at)));
    f.decimals = static_cast<int>(val(text_of(n, dec_at)));
    fields.push_back(f);
  }
  current_area_state().close(where);
  auto table = DbfTable::create(table_path(name), std::move(fields), where);
  open_in_current(std::move(table), name, where);
  dbgotop(where);
}

void dbcopy(const std::string& name, Here where) {
  Area& a = current_area_state();
  DbfTable& source = current_table("dbcopy", where);
  const Doing doing("copying the table", a.alias, "to", name);
  const std::string target_path = table_path(name);
  const bool has_memo = has_memo_fields(source);
  if (has_memo) {
    // Memo texts live in a memo file beside the table, in a format its version byte names. The
    // copy keeps that version and takes the memo file along, or readers of the copy would find
    // none, or read it in the wrong format. The memo file goes first, and the table follows once
    // it is whole: a stop or a failure meanwhile leaves no table whose memo blocks are missing,
    // not even an earlier copy beside the new memo file.
    const std::string memo_target =
        with_extension(target_path, memo_extension(kept_memo_version(source.version())));
    ferase(target_path);
    copy_memo_file(memo_file_of(source, "dbcopy", where), memo_target, where);
    // A memo file of the other kind, left beside the copy by an earlier one, could be taken for
    // this copy's.
    ferase(with_extension(target_path, memo_target.ends_with(".fpt") ? ".dbt" : ".fpt"));
  }
  auto target = DbfTable::create(target_path, source.fields(), where, copied_marks(source, has_memo));
  if (!a.index && !a.filter) {
    // Every record in record order: the source's records are the copy's. The walk it stands
    // for ends at the end of the table.
    target->close_with_records_of(source, where);
    a.recno = source.count() + 1;
  } else {
    const size_t length = static_cast<size_t>(source.record_length());
    target->reserve(source.count());
    for (go_top(a); !a.at_end(); skip_one(a)) {
      long n = target->append_blank();
      std::memcpy(target->record(n), a.current_record(), length);
    }
    target->close(where);
  }
}

// --- Records ------------------------------------------------------------------------------

void dbappend(Here where) {
  Area& a = current_area_state();
  DbfTable& t = current_table("dbappend", where);
  a.recno = t.append_blank();
  if (a.index) {
    a.position = a.index->add(a.recno);
    a.index_changed = true;
  }
  if ((a.recno & kPollEvery) == 0) poll_break();
}

void dbdelete(Here where) {
  Area& a = current_area_state();
  DbfTable& t = current_table("dbdelete", where);
  if (a.at_end()) return;
  t.record(a.recno)[0] = '*';
  t.mark_changed();
}

bool deleted() {
  Area& a = current_area_state();
  return a.table && !a.at_end() && a.table->record(a.recno)[0] == '*';
}

void dbpack(Here where) {
  Area& a = current_area_state();
  DbfTable& t = current_table("dbpack", where);
  const Doing doing("packing the table", a.alias);
  t.pack();
  if (a.index) {
    // Record numbers changed: the index is built again over the packed table.
    std::string file = a.index->file(), key_text = a.index->key_text();
    auto key = a.index->key_function();
    const bool unique = a.index->unique();
    a.index.reset();
    a.index = std::make_unique<Index>(file, key_text, key, t.count(),
                                      [&a](long n) { a.go_to_raw(n); }, unique);
    a.index_changed = true;
  }
  go_top(a);
}

// --- Movement -----------------------------------------------------------------------------

void dbgotop(Here where) {
  current_table("dbgotop", where);
  go_top(current_area_state());
}

void dbgoto(long n, Here where) {
  Area& a = current_area_state();
  DbfTable& t = current_table("dbgoto", where);
  if (n < 1 || n > t.count()) {
    a.recno = t.count() + 1;
    if (a.index) a.position = a.index->end();
    return;
  }
  a.recno = n;
  if (a.index) a.position = a.index->place_of(n);
}

void DbSkip(long n, Here where) {
  Area& a = current_area_state();
  current_table("DbSkip", where);
  if (n < 0)
    report_and_abort(kBadArgument, "DbSkip", a.table->path(),
                     "skipping backwards is not supported", where);
  for (long i = 0; i < n && !a.at_end(); ++i) skip_one(a);
  if ((a.recno & kPollEvery) == 0) poll_break();
}

bool eof() { return current_area_state().at_end(); }

long recno() {
  Area& a = current_area_state();
  return a.table ? a.recno : 0;
}

long lastrec() {
  Area& a = current_area_state();
  return a.table ? a.table->count() : 0;
}

int fcount() {
  Area& a = current_area_state();
  return a.table ? static_cast<int>(a.table->fields().size()) : 0;
}

std::string field(int n) {
  Area& a = current_area_state();
  if (!a.table || n < 1 || n > static_cast<int>(a.table->fields().size())) return "";
  return a.table->fields()[static_cast<size_t>(n - 1)].name;
}

// --- Evaluation, filter, index ------------------------------------------------------------

void dbeval(const std::function<void()>& action, const std::function<bool()>& condition,
            Here where) {
  Area& a = current_area_state();
  current_table("dbeval", where);
  long steps = 0;
  for (go_top(a); !a.at_end(); skip_one(a)) {
    if (!condition || condition()) action();
    if ((++steps & kPollEvery) == 0) poll_break();
  }
}

void dbsetfilte(std::function<bool()> condition, std::string text, Here where) {
  current_table("dbsetfilte", where);
  Area& a = current_area_state();
  a.filter = std::move(condition);
  a.filter_text = std::move(text);
}

std::string dbfilter() { return current_area_state().filter_text; }

void dbcreateindex(const std::string& file, const std::string& key_text,
                   std::function<std::string()> key, Here where) {
  Area& a = current_area_state();
  DbfTable& t = current_table("dbcreateindex", where);
  a.close_index(where);
  const Doing doing("building the index", file, "on", a.alias);
  a.index = std::make_unique<Index>(file, key_text, std::move(key), t.count(),
                                    [&a](long n) { a.go_to_raw(n); }, unique_on);
  a.index->save(where);
  a.index_changed = false;
  go_top(a);
}

void dbcreateindex(const std::string& file, const std::string& key_text,
                   const std::vector<Field>& key_fields, Here where) {
  dbcreateindex(
      file, key_text,
      [key_fields] {
        std::string key;
        for (const Field& f : key_fields) key += f.view();
        return key;
      },
      where);
  Area& a = current_area_state();
  for (const Field& f : key_fields) a.index_fields.push_back(f.position());
}

void ordlistcle(Here where) {
  current_table("ordlistcle", where);
  current_area_state().close_index(where);
}

bool dbseek(std::string_view value, Here where) {
  Area& a = current_area_state();
  current_table("dbseek", where);
  if (!a.index)
    report_and_abort(kBadArgument, "dbseek", a.table->path(),
                     "a seek needs a controlling index", where);
  a.position = a.index->seek(value);
  while (a.index->begins_with(a.position, value)) {
    follow_position(a);
    if (passes(a)) {
      a.found = true;
      return true;
    }
    ++a.position;
  }
  a.position = a.index->end();
  follow_position(a);
  a.found = false;
  return false;
}

bool found() { return current_area_state().found; }

void set_unique(bool on) { unique_on = on; }
bool unique_keys() { return unique_on; }

// --- Field --------------------------------------------------------------------------------

Field::Field(std::string_view name, Here where) : area_(&current_area_state()) {
  DbfTable& t = current_table("field", where);
  serial_ = area_->serial;
  index_ = t.field_index(name);
  if (index_ < 0)
    report_and_abort(kNoSuchField, "field", t.path(),
                     t.path() + " has no field " + std::string(name), where);
}

namespace {
const FieldDesc& desc_of(const Area* area, int index) {
  return area->table->fields()[static_cast<size_t>(index)];
}
}  // namespace

std::string_view Field::view() const {
  if (area_->serial != serial_ || !area_->table)
    report_and_abort(kNoTable, "field", "", "the table of this field is no longer open",
                     Here::current());
  const FieldDesc& f = desc_of(area_, index_);
  return {area_->current_record() + f.offset, static_cast<size_t>(f.width)};
}

std::string Field::text() const { return std::string(view()); }

double Field::num() const { return val(view()); }

namespace {

// str marks a number too wide for its field with asterisks.
bool is_overflow(std::string_view stored_text) {
  return stored_text.find('*') != std::string_view::npos;
}

}  // namespace

bool Field::fits(double value) const {
  const FieldDesc& f = desc_of(area_, index_);
  return !is_overflow(str(value, f.width, f.decimals));
}

void Field::put(double value, Here where) const {
  std::string_view current = view();
  const FieldDesc& f = desc_of(area_, index_);
  if (f.type != 'N' && f.type != 'F') {
    error_report({kDataTypeMismatch, "fieldput", area_->table->path(),
                  "a number cannot be stored in the " + std::string(1, f.type) + " field " + f.name,
                  true},
                 where);
    return;
  }
  std::string text = str(value, f.width, f.decimals);
  if (is_overflow(text)) {
    error_report({kIllegalFieldValue, "fieldput", area_->table->path(),
                  "Numeric field overflow: " + std::to_string(value) + " does not fit the field " +
                      f.name + " N" + std::to_string(f.width) + "." + std::to_string(f.decimals),
                  true},
                 where);
    return;  // let pass: the field keeps its value
  }
  if (area_->at_end()) return;
  std::memcpy(const_cast<char*>(current.data()), text.data(), text.size());
  area_->table->mark_changed();
  area_->record_changed(index_);
}

void Field::put(std::string_view value, Here where) const {
  std::string_view current = view();
  const FieldDesc& f = desc_of(area_, index_);
  if (f.type != 'C') {
    error_report({kDataTypeMismatch, "fieldput", area_->table->path(),
                  "a text cannot be stored in the " + std::string(1, f.type) + " field " + f.name,
                  true},
                 where);
    return;
  }
  const size_t width = static_cast<size_t>(f.width);
  if (value.size() > width) {
    std::string trimmed = trim(value);
    if (trimmed.size() > width) {
      char description[256];
      // The program's own message, spelt ("loosing", "lenght") as the tools that read its
      // reports expect it: do not correct it.
      std::snprintf(description, sizeof description,
                    "Character field overflow, loosing data;'%s...' trimmed lenght=%zu > C%d.0 field",
                    std::string(value.substr(0, 20)).c_str(), trimmed.size(), f.width);
      error_report({kIllegalFieldValue, "fieldput", area_->table->path(),
                    description, true},
                   where);
    }
    value = value.substr(0, width);
  }
  if (area_->at_end()) return;
  char* at = const_cast<char*>(current.data());
  std::memmove(at, value.data(), value.size());  // the value may be this very field
  std::memset(at + value.size(), ' ', width - value.size());
  area_->table->mark_changed();
  area_->record_changed(index_);
}

const std::string& Field::name() const { return desc_of(area_, index_).name; }
char Field::type() const { return desc_of(area_, index_).type; }
int Field::width() const { return desc_of(area_, index_).width; }
int Field::decimals() const { return desc_of(area_, index_).decimals; }
bool Field::numeric() const { return type() == 'N' || type() == 'F'; }

}  // namespace platform
