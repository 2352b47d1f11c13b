// The Rao-Stirling diversity of the IPC classes at the 3- and the 4-character level.
#pragma once

namespace diversity {

// Reads the class counts of "vos.dbf" and the two cosine tables "cos_ipc3.dbf" and
// "cos_ipc4.dbf", writes both results to "ipc_rao.txt" (and the console), and ends with every
// table closed and the alternate output file closed.
void ipc_rao();

}  // namespace diversity
