// The result files of one IPC level from the class table vos: labels, map, vertex-vector and
// cluster files.
#pragma once

#include "pipeline/ipc_level.h"

namespace pipeline {

// Work area 2 is current and holds vos under the level's filter, in record
// order, with the level's final weights. Weights below 0.051 become 0 in vos.
void write_class_files(IpcLevel level);

}  // namespace pipeline
