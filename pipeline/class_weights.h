// The class table vos and its weights and counts per IPC level.
#pragma once

#include <initializer_list>

#include "pipeline/ipc_level.h"

namespace pipeline {

// vos made anew as a copy of "ipc.dbf", open in work area 2 (current), every weight 0.
void make_vos();

// The weights and counts of the 3- or 4-character classes from the runs of
// intclass in work area 1 into vos in work area 2. Leaves area 2 current, vos in record order
// under the level's filter, at its end.
void weigh_level(IpcLevel level);

// What a step needs of a field's type. A map coordinate is only exported, and the export
// writes character and numeric values alike.
enum class FieldKind { character, numeric, exported };

struct RequiredField {
  const char* name;
  FieldKind kind;
};

// The platform's error report, and the end of the run, when the table in the current area
// lacks one of the fields or holds it with another type.
void require_fields(std::initializer_list<RequiredField> fields);

}  // namespace pipeline
