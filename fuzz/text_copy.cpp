// Any bytes as an extract and as the scratch file: each of the four chunked copies writes what
// plain rules over the whole text give (the copies work in 512-byte reads; the rules do not),
// and leaves the scratch file as it was.
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/support.h"
#include "fuzz/text_copy_model.h"
#include "pipeline/text_copy.h"

namespace {

using text_copy_model::expected_conversion;
using text_copy_model::without_last_chunk_blanks;

// Header, then the first `head` bytes without their CR LF pairs and then their LFs, then the
// rest with byte 26 as a blank where the copy asks for it.
std::string expected_copy(std::string_view scratch, std::string_view header, size_t head,
                          bool blank_byte_26) {
  std::string first(scratch.substr(0, head));
  std::string kept;
  for (size_t i = 0; i < first.size(); ++i) {
    if (first[i] == '\r' && i + 1 < first.size() && first[i + 1] == '\n') {
      ++i;
    } else if (first[i] != '\n') {
      kept += first[i];
    }
  }
  std::string rest(scratch.substr(std::min(head, scratch.size())));
  if (blank_byte_26)
    for (char& c : rest)
      if (c == '\x1a') c = ' ';
  const size_t rest_size = rest.size();
  return std::string(header) + kept + without_last_chunk_blanks(std::move(rest), rest_size);
}

void expect_file(const std::string& name, const std::string& expected, const char* copy) {
  if (fuzz::read_file(name) != expected)
    fuzz::fail(std::string(copy) + ": the result differs from the rules (" +
               std::to_string(fuzz::read_file(name).size()) + " bytes, expected " +
               std::to_string(expected.size()) + ")");
}

void exercise(std::string_view input) {
  fuzz::write_file("in.csv", input);
  pipeline::extract_conversion("in.csv", "out.txt");
  expect_file("out.txt", expected_conversion(input), "extract conversion");

  fuzz::write_file("temp.txt", input);
  pipeline::map_file_copy("map.txt");
  expect_file("map.txt", expected_copy(input, "id,label,x,y,normalized weight,cluster\n", 10, true),
              "map-file copy");
  pipeline::cluster_file_copy("cls.txt");
  expect_file("cls.txt", expected_copy(input, "", 1, true), "cluster-file copy");
  pipeline::city_list_copy("cit.txt");
  expect_file("cit.txt", expected_copy(input, "", 4, false), "city-list copy");
  if (fuzz::read_file("temp.txt") != input) fuzz::fail("a copy changed the scratch file");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  fuzz::setup_process(argc, argv);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::run_input(fuzz::bytes_of(data, size), exercise, "a copy", fuzz::AbortIs::finding);
  return 0;
}
