// The working tables ti, inv, intclass and words, each created from the structure table temp;
// the first three are filled from the normalised copies of the extracts.
#pragma once

namespace pipeline {

// Area 1: ti from "applyear.txt", with fyear, nr and the future years marked deleted.
void make_ti();
// Area 2: inv from "address.txt".
void make_inv();
// Area 3: intclass from "applnipc.txt".
void make_intclass();
// Area 4: the empty table words; then every table is closed.
void make_words();

}  // namespace pipeline
