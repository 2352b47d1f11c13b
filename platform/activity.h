// What the run is doing, for the one failure no error report can name: memory that runs out.
// The pipeline names each step as it starts and the table operations name themselves while they
// run; naming costs a few stores per step or operation, nothing per record, and takes no memory.
#pragma once

#include <cstddef>
#include <string_view>

namespace platform {

// The step that starts now, as a text that lasts the whole run (a literal), e.g. "step 17 of
// 19 (counting the addresses per city)". Also forgets what an earlier step recorded.
void set_step(const char* step);

// An operation on a table or file while it runs: Doing("building the index", "nr", "on",
// "temp2") reads "building the index nr on temp2". When an exception leaves the operation its
// text is kept for the message; the innermost operation's wins.
class Doing {
 public:
  Doing(const char* what, std::string_view name, const char* link = nullptr,
        std::string_view other = {}) noexcept;
  ~Doing();
  Doing(const Doing&) = delete;
  Doing& operator=(const Doing&) = delete;

 private:
  char text_[160];
  int exceptions_;  // the exceptions in flight when it began
};

// A block of memory held from the start, given back when memory runs out so that the tables
// can still be closed and the message written. False when even that much cannot be had.
bool hold_memory_reserve();
void release_memory_reserve();

// Writes "quorbin1: out of memory in <step>, while <operation>; try ...", and a line end, into
// `out` (always terminated, cut to its size), from what was recorded; takes no memory.
void out_of_memory_message(char* out, size_t size);

}  // namespace platform
