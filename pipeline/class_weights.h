// The class table vos and its weights and counts per IPC level.
#pragma once

#include "pipeline/ipc_level.h"

namespace pipeline {

// vos made anew as a copy of "ipc.dbf", open in work area 2 (current), every weight 0.
void make_vos();

// The weights and counts of the 3- or 4-character classes from the runs of
// intclass in work area 1 into vos in work area 2. Leaves area 2 current, vos in record order
// under the level's filter, at its end.
void weigh_level(IpcLevel level);

}  // namespace pipeline
