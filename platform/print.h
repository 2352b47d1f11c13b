// Printed output: lines on the console and, while it is on, in the alternate output file.
#pragma once

#include <source_location>
#include <string>
#include <string_view>

namespace platform {

// A printed line: a line feed, then the text, on the console and, while it is on, in the
// alternate output file.
void qout(std::string_view text = {});
// Printed text without the line feed first.
void qqout(std::string_view text = {});

// A block of literal lines: between the two calls, printed lines go to the console only.
void textsave();
void textrest();

// set 19: closes any alternate output file, then creates or empties `name` and makes it the
// alternate output file; an empty name only closes it (closing adds nothing).
void set_alternate_file(const std::string& name,
                        std::source_location where = std::source_location::current());
// set 18: printed lines go into the alternate output file while on.
void set_alternate(bool on);

}  // namespace platform
