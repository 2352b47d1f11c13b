// The text console: the screen, the key wait and the standard streams.
//
// On a terminal, text is placed with the terminal's own cursor control and key waits read one
// key without echo. When standard output is not a terminal the same texts are written without
// cursor control, and key waits do not block (see wait()). Printed lines, which may also go to
// the alternate output file, are in platform/print.h.
#pragma once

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

// A line on the screen only: a line feed, then the text. What a printed line shows on the
// screen; the error report shows its lines so, keeping them out of the alternate output file.
void screen_line(std::string_view text);
// Text on the screen only, where the last text ended: what printed text without the line feed
// shows on the screen. Unlike devout, it waits in the console's buffer like a printed line.
void screen_text(std::string_view text);

// Prints a line end and "Press any key to continue ... ", then waits for one key. Returns at
// once when standard input is at its end or is not a terminal (a byte waiting in a pipe is
// taken as the key).
void wait();

// Writes out what the console holds back; called at the end of the run.
void console_flush();

// True when standard output is a terminal.
bool console_is_terminal();

// Writes to standard output or error, which may be a pipe nobody reads or a terminal held with
// Ctrl-S: the wait for it ends when a stop signal comes, and after a stop what the stream does
// not take within a short grace is dropped, so that the run can still end.
void write_standard_stream(int fd, std::string_view bytes);

}  // namespace platform
