// The working directory held against a second run, from start to end of a run.
#pragma once

#include <string>

enum class Hold { held, held_elsewhere, impossible };

// Takes the directory's lock and its socket name where it can. `reason` says why, when the
// directory cannot be held at all.
Hold hold_working_directory(std::string& reason);
