// The per-city counts in words: addresses, fractional addresses and applications per city line,
// then the "XX" states of temp2 blanked again.
#pragma once

namespace pipeline {

// Closes everything, then adds to each city line of words its addresses (wordcount) and, for
// each address, one share of its patent (fwordcount: 1 / the patent's number of addresses).
void count_addresses();

// Closes everything, then adds to each city line of words one for each application (ti record)
// with an address there (patcount); then blanks the state of every address whose code does not
// begin with "US". ti, temp2 and words stay open, temp2 current.
void count_applications();

}  // namespace pipeline
