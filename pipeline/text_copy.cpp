#include "pipeline/text_copy.h"

#include <string_view>

#include "platform/files.h"
#include "platform/interrupt.h"
#include "platform/text.h"

namespace pipeline {

namespace {

constexpr long kChunk = 512;
constexpr std::string_view kCR = "\r";
constexpr std::string_view kLF = "\n";
constexpr std::string_view kCRLF = "\r\n";
constexpr std::string_view kCRCR = "\r\r";

// How a copy of the scratch file differs from the others.
struct ScratchCopy {
  std::string_view header;  // written before anything else
  long head_size;           // blanks of the head buffer
  long head_read;           // bytes read into it
  bool blank_byte_26;       // byte 26 in the chunks becomes a blank
};

constexpr std::string_view kMapHeader = "id,label,x,y,normalized weight,cluster\n";

// The last, short chunk goes out without its trailing blanks (and the blanks the read left).
void write_last_chunk(int outfile, const std::string& buffer) {
  long v2 = platform::len(platform::trim(buffer));
  platform::fwrite(outfile, buffer, v2);
}

std::string normalise_line_ends(std::string_view text) {
  return platform::strtran(platform::strtran(text, kLF, kCRLF), kCRCR, kCR);
}

size_t trailing_crs(std::string_view text) {
  size_t last_other = text.find_last_not_of('\r');
  return last_other == std::string_view::npos ? text.size() : text.size() - last_other - 1;
}

void copy_scratch_file(const std::string& vinp, const std::string& vout, const ScratchCopy& copy) {
  int infile = platform::fopen(vinp);
  int outfile = platform::fcreate(vout);

  std::string buffer;
  if (!copy.header.empty()) {
    buffer = copy.header;
    platform::fwrite(outfile, buffer);
  }

  // The head: the first line end of the printed lines is dropped here.
  buffer = platform::space(copy.head_size);
  long v1 = platform::fread(infile, buffer, copy.head_read);
  std::string head = platform::substr(buffer, 1, v1);
  head = platform::strtran(platform::strtran(head, kCRLF, ""), kLF, "");
  long v2 = platform::len(head);
  platform::fwrite(outfile, head, v2);

  for (;;) {
    platform::poll_break();
    buffer = platform::space(kChunk);
    v1 = platform::fread(infile, buffer, kChunk);
    if (copy.blank_byte_26) buffer = platform::strtran(buffer, platform::chr(26), " ");
    if (v1 < kChunk) {
      write_last_chunk(outfile, buffer);
      break;
    }
    platform::fwrite(outfile, buffer);
  }

  platform::fclose(infile);
  platform::fclose(outfile);
}

}  // namespace

void extract_conversion(const std::string& source, const std::string& result) {
  int infile = platform::fopen(source);
  int outfile = platform::fcreate(result);

  // A CR pair may straddle two reads, and so may a CR LF. Of the run of CRs that ends a full
  // read, an even part converts the same whatever follows; an odd last CR waits for the next
  // read, so the result never depends on where the reads fall.
  bool cr_held = false;
  for (;;) {
    platform::poll_break();
    std::string buffer = platform::space(kChunk);
    long v1 = platform::fread(infile, buffer, kChunk);
    if (cr_held) buffer.insert(buffer.begin(), '\r');
    cr_held = false;
    if (v1 < kChunk) {
      write_last_chunk(outfile, normalise_line_ends(buffer));
      break;
    }
    if (trailing_crs(buffer) % 2 == 1) {
      buffer.pop_back();
      cr_held = true;
    }
    platform::fwrite(outfile, normalise_line_ends(buffer));
  }

  platform::fclose(infile);
  platform::fclose(outfile);
}

void map_file_copy(const std::string& vout) {
  const std::string vinp = "temp.txt";
  copy_scratch_file(vinp, vout, ScratchCopy{kMapHeader, 10, 10, true});
}

void cluster_file_copy(const std::string& vout) {
  const std::string vinp = "temp.txt";
  copy_scratch_file(vinp, vout, ScratchCopy{"", 1, 1, true});
}

void city_list_copy(const std::string& vout) {
  const std::string vinp = "temp.txt";
  copy_scratch_file(vinp, vout, ScratchCopy{"", 10, 4, false});
}

}  // namespace pipeline
