// The fields a step needs of the table in the current area, checked before the step writes
// anything, so that a table of the wrong structure ends the run with a report naming the field.
#pragma once

#include <initializer_list>
#include <source_location>

namespace platform {

// What a step needs of a field's type. A map coordinate is only exported, and the export
// writes character and numeric values alike.
enum class FieldKind { character, numeric, exported };

struct RequiredField {
  const char* name;
  FieldKind kind;
};

// The error report, and the end of the run, when the table in the current area lacks one of
// the fields or holds it with another type.
void require_fields(std::initializer_list<RequiredField> fields,
                    std::source_location where = std::source_location::current());

}  // namespace platform
