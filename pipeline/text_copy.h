// The chunked text copy: a text file turned into another in 512-byte chunks, in four variants.
#pragma once

#include <string>

namespace pipeline {

// An input extract becomes its normalised copy: every LF gets a CR before it, and a run of CRs
// is halved, whatever the chunk boundaries.
void extract_conversion(const std::string& source, const std::string& result);

// The scratch file "temp.txt" becomes a map file: the map header line first, then the export.
void map_file_copy(const std::string& vout);

// The scratch file "temp.txt" becomes a cluster file: the printed id lines without the first LF.
void cluster_file_copy(const std::string& vout);

// The scratch file "temp.txt" becomes a city list: the printed lines without the first LF.
void city_list_copy(const std::string& vout);

}  // namespace pipeline
