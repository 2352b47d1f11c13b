// The layouts of the program's working tables, for tests that write them as input.
#pragma once

#include <vector>

#include "support/dbf_writer.h"

namespace testing_support {

// inv, and temp2 (its cleaned copy)
inline const std::vector<TestField> kAddressFields = {
    {"id", 'C', 20, 0},   {"patnr", 'C', 35, 0},   {"city", 'C', 80, 0}, {"state", 'C', 6, 0},
    {"cc", 'C', 10, 0},   {"country", 'C', 30, 0}, {"invnr", 'C', 12, 0}, {"nr", 'C', 10, 0}};

inline const std::vector<TestField> kWordsFields = {{"word", 'C', 80, 0},
                                                    {"varname", 'C', 10, 0},
                                                    {"patcount", 'N', 6, 0},
                                                    {"wordcount", 'N', 6, 0},
                                                    {"fwordcount", 'N', 10, 5}};

inline const std::vector<TestField> kTiFields = {{"id", 'C', 20, 0},    {"patnr", 'C', 35, 0},
                                                 {"fdate", 'C', 20, 0}, {"fyear", 'N', 4, 0},
                                                 {"nr", 'C', 10, 0},    {"tc", 'N', 5, 0}};

}  // namespace testing_support
