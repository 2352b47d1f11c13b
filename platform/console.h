// The text console and the alternate output file.
//
// On a terminal, text is placed with the terminal's own cursor control and key waits read one
// key without echo. When standard output is not a terminal the same texts are written without
// cursor control, and key waits do not block (see wait()).
#pragma once

#include <source_location>
#include <string>
#include <string_view>

namespace platform {

// Clears the whole screen.
void scroll();
// Clears the rectangle from (top, left) to (bottom, right), inclusive.
void scroll(int top, int left, int bottom, int right);
// Places the cursor (rows and columns counted from 0).
void setpos(int row, int col);
void devpos(int row, int col);
// Text at the cursor.
void devout(std::string_view text);

// A printed line: a line feed, then the text, on the console and, while it is on, in the
// alternate output file.
void qout(std::string_view text = {});
// Printed text without the line feed first.
void qqout(std::string_view text = {});

// A block of literal lines: between the two calls, printed lines go to the console only.
void textsave();
void textrest();

// Prints a line end and "Press any key to continue ... ", then waits for one key. Returns at
// once when standard input is at its end or is not a terminal (a byte waiting in a pipe is
// taken as the key).
void wait();

// set 19: closes any alternate output file, then creates or empties `name` and makes it the
// alternate output file; an empty name only closes it (closing adds nothing).
void set_alternate_file(const std::string& name,
                        std::source_location where = std::source_location::current());
// set 18: printed lines go into the alternate output file while on.
void set_alternate(bool on);

// Writes out what the console holds back; called at the end of the run.
void console_flush();

// True when standard output is a terminal.
bool console_is_terminal();

// Writes to standard output or error, which may be a pipe nobody reads or a terminal held with
// Ctrl-S: the wait for it ends when a stop signal comes, and after a stop what the stream does
// not take within a short grace is dropped, so that the run can still end.
void write_standard_stream(int fd, std::string_view bytes);

}  // namespace platform
