// Byte-level files, addressed by numeric handles. Nothing translates line ends.
#pragma once

#include <source_location>
#include <string>
#include <string_view>

namespace platform {

// Opens for reading only; -1 when the file cannot be read. A missing file is silent; one that
// exists but cannot be opened (a directory, a loop of links, no permission) is an error report
// naming the file and the system's reason, and -1 when the user lets it pass.
int fopen(const std::string& name, std::source_location where = std::source_location::current());

// Creates the file, or empties it, for writing. A file that cannot be created (a name that is a
// symbolic link among them) is an error report naming the file and the reason; -1 when the user
// lets it pass.
int fcreate(const std::string& name, std::source_location where = std::source_location::current());

// Reads up to n bytes (n never above buffer.size()) into the first bytes of `buffer`, in place;
// returns the count read: n while n more bytes remain, fewer at the end, 0 at the end, -1 for
// the handle -1.
long fread(int handle, std::string& buffer, long n,
           std::source_location where = std::source_location::current());

// Writes the whole text, or its first n bytes; nothing for n = 0 or the handle -1. A refused
// write is an error report naming the file and the system's reason.
void fwrite(int handle, std::string_view text, long n = -1,
            std::source_location where = std::source_location::current());

// Closes the file; nothing for the handle -1. Pending bytes that cannot be written are an error
// report as for fwrite.
void fclose(int handle, std::source_location where = std::source_location::current());

// Opens a file that the program creates or rewrites, with open(2)'s `flags` and `mode` and with
// O_NOFOLLOW and O_CLOEXEC added: a name that is a symbolic link is never written through, since
// a link placed in the working directory would make a run overwrite a file anywhere its user may
// write. The descriptor, or -1 with errno set (ELOOP for a link, which a create or write error
// report explains as such).
int open_to_write(const std::string& name, int flags, unsigned mode);

// Deletes a file; a missing file is no error. A name that is a symbolic link loses the link,
// never the file it points to.
void ferase(const std::string& name);

// Whether the file exists in the working directory.
bool file(const std::string& name);

// Closes every open handle; used when the run ends early.
void fclose_all();

}  // namespace platform
