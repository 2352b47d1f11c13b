// The chunked copies' results by plain rules over the whole text, without 512-byte reads: the
// model the fuzz target and the tests check the copies against.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

namespace text_copy_model {

inline constexpr size_t kChunk = 512;

// The blanks at the end of the last, short read are left out: those among the final
// `size % 512` bytes of what the chunks read.
inline std::string without_last_chunk_blanks(std::string out, size_t chunked_size) {
  size_t droppable = chunked_size % kChunk;
  while (droppable > 0 && !out.empty() && out.back() == ' ') {
    out.pop_back();
    --droppable;
  }
  return out;
}

// Counted on the source: an LF gets a CR; a run of k CRs before an LF keeps (k + 2) / 2 of them,
// one that no LF follows (k + 1) / 2; every other byte stays.
inline std::string expected_conversion(std::string_view source) {
  std::string out;
  size_t i = 0;
  while (i < source.size()) {
    const size_t run_end = source.find_first_not_of('\r', i);
    const size_t run = (run_end == std::string_view::npos ? source.size() : run_end) - i;
    i += run;
    if (i < source.size() && source[i] == '\n') {
      out.append((run + 2) / 2, '\r');
      out += '\n';
      ++i;
    } else {
      out.append((run + 1) / 2, '\r');
      if (i < source.size()) out += source[i++];
    }
  }
  return without_last_chunk_blanks(std::move(out), source.size());
}

}  // namespace text_copy_model
