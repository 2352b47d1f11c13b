// The two lists of the places named in the addresses, "cit_inv.txt" and "cit_sci2.txt", and the
// city lines of words that the counts go into.
#pragma once

namespace pipeline {

// Expects words open in area 1 and temp2 current in area 2, as the address cleaning leaves
// them. Writes one line per distinct city, state and country of temp2 in the order of the index
// "city2", appends each line of the first list to words, and leaves temp2 in record order.
void write_city_lists();

}  // namespace pipeline
