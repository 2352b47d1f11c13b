#include "platform/activity.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <exception>

namespace platform {

namespace {

// Enough for closing every table and writing the message: the index files are written from one
// buffer each, four bytes a record.
constexpr size_t kReserveBytes = size_t{4} << 20;

const char* current_step = nullptr;
char failed_operation[160] = "";
void* reserve = nullptr;

// Appends `text` to the terminated string in `out` of `size` bytes, cut to fit.
void append(char* out, size_t size, std::string_view text) {
  const size_t used = std::strlen(out);
  if (used + 1 >= size) return;
  const size_t n = std::min(text.size(), size - used - 1);
  std::memcpy(out + used, text.data(), n);
  out[used + n] = '\0';
}

}  // namespace

void set_step(const char* step) {
  current_step = step;
  failed_operation[0] = '\0';
}

Doing::Doing(const char* what, std::string_view name, const char* link,
             std::string_view other) noexcept
    : exceptions_(std::uncaught_exceptions()) {
  text_[0] = '\0';
  append(text_, sizeof text_, what);
  append(text_, sizeof text_, " ");
  append(text_, sizeof text_, name);
  if (link != nullptr) {
    append(text_, sizeof text_, " ");
    append(text_, sizeof text_, link);
    append(text_, sizeof text_, " ");
    append(text_, sizeof text_, other);
  }
}

Doing::~Doing() {
  if (std::uncaught_exceptions() > exceptions_ && failed_operation[0] == '\0')
    append(failed_operation, sizeof failed_operation, text_);
}

bool hold_memory_reserve() {
  // Plain malloc: the reserve is never used, only given back, so its pages are never touched.
  if (reserve == nullptr) reserve = std::malloc(kReserveBytes);
  return reserve != nullptr;
}

void release_memory_reserve() {
  std::free(reserve);
  reserve = nullptr;
}

void out_of_memory_message(char* out, size_t size) {
  if (size == 0) return;
  out[0] = '\0';
  append(out, size, "quorbin1: out of memory");
  if (current_step != nullptr) {
    append(out, size, " in ");
    append(out, size, current_step);
  }
  if (failed_operation[0] != '\0') {
    append(out, size, ", while ");
    append(out, size, failed_operation);
  }
  append(out, size, "; try a smaller extract or a machine with more memory.\n");
}

}  // namespace platform
