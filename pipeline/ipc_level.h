// The two levels at which the classes are weighed: a class symbol of 3 or of 4 characters.
#pragma once

namespace pipeline {

enum class IpcLevel { three = 3, four = 4 };

// The number of characters of a class symbol at this level.
constexpr long symbol_length(IpcLevel level) { return static_cast<long>(level); }

}  // namespace pipeline
