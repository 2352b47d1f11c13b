// The cleaned address table temp2: a copy of inv without the "NULL" rows, whose city and state
// are rewritten so that one place is written one way for the city lists and counts.
#pragma once

namespace pipeline {

// Opens words in area 1 (the city lists append to it) and leaves temp2 current in area 2.
void make_temp2();

}  // namespace pipeline
