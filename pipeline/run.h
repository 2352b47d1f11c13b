// The main procedure: the whole run, step by step.
#pragma once

namespace pipeline {

// How `main` ended: the whole run, or the early end because "ipc.dbf" is missing.
enum class RunEnd { complete, ipc_dbf_missing };

RunEnd main();

}  // namespace pipeline
