// dBase III layout: a 32-byte header, one 32-byte descriptor per field, byte 13, the records
// (a flag byte, blank or '*', then the field texts at their widths) and byte 26 at the end.
#include "support/dbf_writer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ctime>
#include <fstream>
#include <stdexcept>

namespace testing_support {

namespace {

// Stores the low 16 bits of value little-endian at offsets at and at+1, which must already exist
// in bytes.
void put_u16(std::string& bytes, size_t at, unsigned value) {
  bytes[at] = static_cast<char>(value & 0xFF);
  bytes[at + 1] = static_cast<char>((value >> 8) & 0xFF);
}

// Stores value little-endian, lowest byte first, at offsets at to at+3.
void put_u32(std::string& bytes, size_t at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[at + static_cast<size_t>(i)] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

// Only a–z change; every other byte stays, so names come out the way dbfread reports them.
std::string upper_ascii(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

// The header length counts 32 bytes, 32 per field and the terminating byte 13, so two fields give
// 97. The record length comes from the caller.
std::string header(const std::vector<TestField>& fields, size_t record_count, unsigned record_length) {
  std::string bytes(32, '\0');
  // Bytes 1 to 3 take the local date, so the same table written on different days differs there.
  const std::time_t now = std::time(nullptr);
  std::tm today{};
  localtime_r(&now, &today);
  bytes[0] = 0x03;
  bytes[1] = static_cast<char>(today.tm_year);  // years since 1900
  bytes[2] = static_cast<char>(today.tm_mon + 1);
  bytes[3] = static_cast<char>(today.tm_mday);
  put_u32(bytes, 4, static_cast<std::uint32_t>(record_count));
  put_u16(bytes, 8, static_cast<unsigned>(32 + 32 * fields.size() + 1));
  put_u16(bytes, 10, record_length);
  return bytes;
}

std::string descriptor(const TestField& field) {
  // The limits keep the name inside the zero-filled name area and the width and decimals within
  // single bytes. Violations throw invalid_argument.
  if (field.name.empty() || field.name.size() > 10) {
    throw std::invalid_argument("field name must have 1 to 10 characters: '" + field.name + "'");
  }
  if (field.width < 1 || field.width > 255 || field.decimals < 0 || field.decimals > 255) {
    throw std::invalid_argument("field " + field.name + ": width or decimals out of range");
  }
  std::string bytes(32, '\0');
  bytes.replace(0, field.name.size(), upper_ascii(field.name));
  bytes[11] = field.type;
  bytes[16] = static_cast<char>(field.width);
  bytes[17] = static_cast<char>(field.decimals);
  return bytes;
}

// Longer values are cut to the width from the right. Type C pads with blanks after the text, and
// every other type pads before it: "12" in an N field of width 5 becomes "   12".
std::string field_text(const TestField& field, const std::string& value) {
  const auto width = static_cast<size_t>(field.width);
  std::string text = value.substr(0, width);
  const std::string padding(width - text.size(), ' ');
  return field.type == 'C' ? text + padding : padding + text;
}

}  // namespace

std::string test_dbf_bytes(const std::vector<TestField>& fields,
                           const std::vector<TestRecord>& records) {
  // Starting at 1 counts the flag byte that begins every record; the reader script checks the
  // length as 1 plus the widths.
  unsigned record_length = 1;
  for (const auto& field : fields) record_length += static_cast<unsigned>(field.width);
  // The record length must fit the 16-bit header field written by put_u16.
  if (record_length > 0xFFFF) throw std::invalid_argument("record longer than 65535 bytes");

  std::string bytes = header(fields, records.size(), record_length);
  for (const auto& field : fields) bytes += descriptor(field);
  bytes += '\x0D';
  for (const auto& record : records) {
    if (record.values.size() != fields.size()) {
      throw std::invalid_argument("record with " + std::to_string(record.values.size()) +
                                  " values for " + std::to_string(fields.size()) + " fields");
    }
    // The reader accepts only '*' or a blank as the flag byte.
    bytes += record.deleted ? '*' : ' ';
    for (size_t i = 0; i < fields.size(); ++i) bytes += field_text(fields[i], record.values[i]);
  }
  bytes += '\x1A';
  return bytes;
}

void write_test_dbf(const std::filesystem::path& file, const std::vector<TestField>& fields,
                    const std::vector<TestRecord>& records) {
  const std::string bytes = test_dbf_bytes(fields, records);
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  // The stream state is checked after close so that a failed final flush also counts; the failure
  // is nonfatal.
  if (!out) ADD_FAILURE() << "cannot write " << file;
}

// position must be a valid index. Dropping a field also drops its value from every record, so the
// value counts keep matching the fields.
void damage_field(std::vector<TestField>& fields, std::vector<TestRecord>& records,
                  size_t position, char type) {
  const auto at = static_cast<std::ptrdiff_t>(position);
  if (type == 0) {
    fields.erase(fields.begin() + at);
    for (TestRecord& r : records) r.values.erase(r.values.begin() + at);
  } else {
    fields[position].type = type;
    fields[position].decimals = 0;
  }
}

}  // namespace testing_support
