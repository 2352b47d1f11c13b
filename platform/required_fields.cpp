/*
 * Checks that each named field exists in the table of the current area and has the kind of type
 * asked for. Building a Field reports a missing name. Any other type ends the run with a report
 * that names the table as the alias plus ".dbf", the field, its actual type letter and the type
 * expected.
 */
#include "platform/required_fields.h"

#include <string>

#include "platform/error_report.h"
#include "platform/runtime.h"

namespace platform {

namespace {

bool has_kind(const Field& field, FieldKind kind) {
  switch (kind) {
    case FieldKind::character:
      return field.type() == 'C';
    case FieldKind::numeric:
      return field.numeric();
    case FieldKind::exported:
      // An exported field may be either character or numeric, so a date or memo field fails all
      // three kinds.
      return field.type() == 'C' || field.numeric();
  }
  // Reached only for a value outside the enum, which then counts as a mismatch.
  return false;
}

const char* kind_text(FieldKind kind) {
  switch (kind) {
    case FieldKind::character:
      return "character (C)";
    case FieldKind::numeric:
      return "numeric (N or F)";
    case FieldKind::exported:
      return "character (C) or numeric (N or F)";
  }
  return "";
}

}  // namespace

void require_fields(std::initializer_list<RequiredField> fields, std::source_location where) {
  // The name in the report is built from the alias, not from the table's path.
  const std::string table = alias() + ".dbf";
  for (const RequiredField& required : fields) {
    const Field field(required.name, where);  // a missing field is reported here
    if (has_kind(field, required.kind)) continue;
    report_and_abort(kDataTypeMismatch, "field", table,
                     table + ": the field " + std::string(required.name) + " is of type " +
                         std::string(1, field.type()) + ", not " + kind_text(required.kind),
                     where);
  }
}

}  // namespace platform
