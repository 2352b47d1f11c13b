// The main procedure: the whole run, step by step, and the steps that close tables.
#pragma once

namespace pipeline {

// How `main` ended: the whole run, or the early end because "ipc.dbf" is missing.
enum class RunEnd { complete, ipc_dbf_missing };

RunEnd main();

// Every table closed, indexes with them.
void close_databases();
// Also work area 1 current again.
void close_all();
// Also the alternate output switched off and its file closed.
void clear_all();

}  // namespace pipeline
