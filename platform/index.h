// A key index over a table's records: entries ordered by key bytes (unsigned) and, among equal
// keys, by record number. A key change moves its entry in logarithmic time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <source_location>
#include <string>
#include <string_view>
#include <vector>

#include "platform/memory.h"

namespace platform {

class Index {
 public:
  // Orders record numbers by their stored keys, then by number; also compares an entry with a
  // sought prefix.
  struct Order {
    using is_transparent = void;
    struct Prefix {
      std::string_view value;
    };
    const Index* index;
    bool operator()(uint32_t a, uint32_t b) const;
    bool operator()(uint32_t a, Prefix p) const;
    bool operator()(Prefix p, uint32_t b) const;
  };
  using Entries = std::set<uint32_t, Order>;
  using Position = Entries::const_iterator;

  // Builds the index over records 1 to record_count: for each, go_to(n) positions the table and
  // key() gives the record's key. Every key has the length of the first one.
  Index(std::string file, std::string key_text, std::function<std::string()> key,
        long record_count, const std::function<void(long)>& go_to, bool unique);
  Index(const Index&) = delete;
  Index& operator=(const Index&) = delete;

  Position begin() const { return entries_.begin(); }
  Position end() const { return entries_.end(); }
  // First entry whose key begins with `value` (compared over at most the key length), or end().
  Position seek(std::string_view value) const;
  // Whether the key of the entry at `at` begins with `value` (over at most the key length).
  bool begins_with(Position at, std::string_view value) const;
  // Record n's place in the order: its own entry, or, for a record without one (unique keys),
  // the first entry after where its key and number would stand, so a skip goes on from there.
  Position place_of(long recno) const;
  // Re-reads the key of the current record n (the table is positioned on it) after a change.
  // When the key changed, moves `position` to the record's new place and returns true;
  // otherwise leaves it alone.
  bool rekey(long recno, Position& position);
  // Adds record n, just appended, with the table positioned on it; returns its place.
  Position add(long recno);

  const std::string& file() const { return file_; }
  const std::string& key_text() const { return key_text_; }
  bool unique() const { return unique_; }
  const std::function<std::string()>& key_function() const { return key_; }

  // Writes the index file: see the README for its format.
  void save(std::source_location where) const;

 private:
  const char* key_of(uint32_t recno) const { return keys_.data() + (recno - 1) * key_length_; }
  void store_key(long recno, const std::string& key);

  std::string file_;
  std::string key_text_;
  std::function<std::string()> key_;
  size_t key_length_ = 0;
  bool unique_ = false;
  BulkVector<char> keys_;  // key of record n at (n - 1) * key_length_
  Entries entries_;
  std::vector<Position> node_of_;  // record n's own entry at n - 1, or end() when it has none
};

// The order an index is filled in, found from the keys of records 1 to `count`, each
// `key_length` bytes, record n's at keys + (n - 1) * key_length: the record numbers by key bytes
// (unsigned), then by number. Two ways give it, each right for any keys and quick for one kind;
// both are open so that tests can prove each (the index's tree would hide a wrong order).
namespace index_order {

// Groups when many records share a key, sorts otherwise.
std::vector<uint32_t> build(const char* keys, size_t key_length, size_t count);

// Sorts the records themselves: the quicker way when the keys are mostly distinct.
std::vector<uint32_t> by_sorting(const char* keys, size_t key_length, size_t count);

// Finds the distinct keys through a hash table, sorts one record of each and lays out each key's
// records in ascending number: the quicker way when many records share a key. Returns the number
// of distinct keys. With `may_give_up` it gives up (nullopt, `order` untouched) once more than
// half of the first 65,536 keys are distinct.
std::optional<size_t> by_groups(const char* keys, size_t key_length, size_t count,
                                bool may_give_up, std::vector<uint32_t>& order);

}  // namespace index_order

}  // namespace platform
