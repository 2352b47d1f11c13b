// What every fuzz target shares: a private working directory, no terminal, a way to fail loudly
// while the platform's own error reports are kept quiet, and an independent look at table files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace fuzz {

// Once per process, from LLVMFuzzerInitialize and before anything silences standard error:
// standard input from /dev/null (so an error report never waits for a key) and a fresh temporary
// directory for the inputs' files, removed at exit. Unless the command line names one, findings
// are written to the directory the run started in (the "artifact prefix").
void setup_process(int* argc, char*** argv);

// The temporary directory as the working directory while an input runs (the program's files
// have fixed relative names); the run's own directory again afterwards, where libFuzzer reads
// and writes its corpus.
class InWorkDir {
 public:
  InWorkDir();
  ~InWorkDir();
  InWorkDir(const InWorkDir&) = delete;
  InWorkDir& operator=(const InWorkDir&) = delete;
};

// Points the sanitizers' reports at the real standard error, then sends standard error itself,
// where the platform's error reports go, to /dev/null. The replay driver calls it; a libFuzzer
// run gets the same from -close_fd_mask=2.
void silence_stderr();

// A broken property: the message on the real standard error, then abort (a finding).
[[noreturn]] void fail(const std::string& what);

void write_file(const std::string& name, std::string_view bytes);
std::string read_file(const std::string& name);

// The bytes of a fuzz input.
inline std::string_view bytes_of(const uint8_t* data, size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// What a report that ends the run means for a target: a broken property (a finding), or a sound
// answer to the input (whatever is open is then closed).
enum class AbortIs { finding, answer };

// Runs one input through `exercise` in the temporary directory. An exception that escapes, or a
// file left open, is a finding; so is a report that ends the run, unless the target takes it as
// an answer. `what` names the exercised code in a finding's message.
void run_input(std::string_view input, void (*exercise)(std::string_view), const char* what,
               AbortIs abort_is);

// The open file descriptors of the process; an input must leave the count as it found it.
int open_descriptors();

// Checks, without the platform's code, that the file is a dBase III table that any reader takes:
// header and descriptor sizes, the end byte of the header, the record length, the file size and
// the final byte 26, and `records` records. Fails with the reason otherwise.
void check_table_file(const std::string& name, long records);

}  // namespace fuzz
