#include "platform/index.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <string_view>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "platform/error_report.h"
#include "platform/files.h"
#include "platform/interrupt.h"
#include "platform/raw_write.h"

namespace platform {

bool Index::Order::operator()(uint32_t a, uint32_t b) const {
  int c = std::memcmp(index->key_of(a), index->key_of(b), index->key_length_);
  return c < 0 || (c == 0 && a < b);
}

bool Index::Order::operator()(uint32_t a, Prefix p) const {
  size_t n = std::min(p.value.size(), index->key_length_);
  return std::memcmp(index->key_of(a), p.value.data(), n) < 0;
}

bool Index::Order::operator()(Prefix p, uint32_t b) const {
  size_t n = std::min(p.value.size(), index->key_length_);
  return std::memcmp(p.value.data(), index->key_of(b), n) < 0;
}

void Index::store_key(long recno, const std::string& key) {
  // Keys are fixed-length: a shorter key is padded with blanks, a longer one cut.
  char* at = keys_.data() + static_cast<size_t>(recno - 1) * key_length_;
  size_t n = std::min(key.size(), key_length_);
  std::memcpy(at, key.data(), n);
  std::memset(at + n, ' ', key_length_ - n);
}

namespace index_order {

namespace {

// The keys of records 1 to count, record n's at (n - 1) * length.
struct Keys {
  const char* data;
  size_t length;
  const char* of(uint32_t recno) const { return data + (recno - 1) * length; }
};

// The first eight key bytes as one number, so that most comparisons need no memory of the key.
uint64_t head_of(const char* key, size_t length) {
  uint64_t head = 0;
  for (size_t i = 0; i < 8; ++i)
    head = (head << 8) | (i < length ? static_cast<unsigned char>(key[i]) : 0u);
  return head;
}

struct Sortable {
  uint64_t head;
  uint32_t recno;
};

Sortable sortable(const Keys& keys, uint32_t recno) {
  return {head_of(keys.of(recno), keys.length), recno};
}

// By key bytes, then by record number.
void sort_by_key(const Keys& keys, std::vector<Sortable>& entries) {
  const size_t skip = std::min<size_t>(8, keys.length);
  std::sort(entries.begin(), entries.end(), [&keys, skip](const Sortable& a, const Sortable& b) {
    if (a.head != b.head) return a.head < b.head;
    int c = std::memcmp(keys.of(a.recno) + skip, keys.of(b.recno) + skip, keys.length - skip);
    return c < 0 || (c == 0 && a.recno < b.recno);
  });
}

}  // namespace

std::vector<uint32_t> build(const char* keys, size_t key_length, size_t count) {
  std::vector<uint32_t> order;
  if (by_groups(keys, key_length, count, true, order)) return order;
  return by_sorting(keys, key_length, count);
}

std::vector<uint32_t> by_sorting(const char* key_data, size_t key_length, size_t count) {
  const Keys keys{key_data, key_length};
  std::vector<Sortable> sorted(count);
  for (size_t i = 0; i < count; ++i) sorted[i] = sortable(keys, static_cast<uint32_t>(i + 1));
  sort_by_key(keys, sorted);
  std::vector<uint32_t> order;
  order.reserve(count);
  for (const Sortable& entry : sorted) order.push_back(entry.recno);
  return order;
}

std::optional<size_t> by_groups(const char* key_data, size_t key_length, size_t count,
                                bool may_give_up, std::vector<uint32_t>& order) {
  // Many records share a key (a city, a patent): only the distinct keys need sorting.
  constexpr size_t kSample = 65536;
  const Keys keys{key_data, key_length};
  std::vector<uint32_t> group_of(count);
  std::vector<uint32_t> first_record;  // per group: its lowest record number
  std::vector<uint64_t> group_hash;
  std::vector<uint32_t> slots(1u << 16, 0);  // group + 1, or 0 when free
  size_t mask = slots.size() - 1;
  std::hash<std::string_view> hasher;

  auto insert_slot = [&](uint64_t hash, uint32_t group) {
    size_t i = hash & mask;
    while (slots[i] != 0) i = (i + 1) & mask;
    slots[i] = group + 1;
  };
  for (size_t i = 0; i < count; ++i) {
    const uint32_t n = static_cast<uint32_t>(i + 1);
    const std::string_view key(keys.of(n), key_length);
    const uint64_t hash = hasher(key);
    size_t at = hash & mask;
    uint32_t group = UINT32_MAX;
    while (slots[at] != 0) {
      const uint32_t candidate = slots[at] - 1;
      if (group_hash[candidate] == hash &&
          std::memcmp(keys.of(first_record[candidate]), key.data(), key_length) == 0) {
        group = candidate;
        break;
      }
      at = (at + 1) & mask;
    }
    if (group == UINT32_MAX) {
      group = static_cast<uint32_t>(first_record.size());
      first_record.push_back(n);
      group_hash.push_back(hash);
      slots[at] = group + 1;
      if (first_record.size() * 2 > slots.size()) {  // keep the table at most half full
        slots.assign(slots.size() * 2, 0);
        mask = slots.size() - 1;
        for (uint32_t g = 0; g < first_record.size(); ++g) insert_slot(group_hash[g], g);
      }
    }
    group_of[i] = group;
    if (may_give_up && n == kSample && first_record.size() * 2 > kSample) return std::nullopt;
  }

  std::vector<Sortable> groups(first_record.size());
  for (size_t g = 0; g < groups.size(); ++g) groups[g] = sortable(keys, first_record[g]);
  sort_by_key(keys, groups);

  // Where each group's records start in the order, then the records in ascending number.
  std::vector<uint32_t> rank(groups.size());
  for (size_t r = 0; r < groups.size(); ++r)
    rank[group_of[groups[r].recno - 1]] = static_cast<uint32_t>(r);
  std::vector<uint32_t> start(groups.size() + 1, 0);
  for (uint32_t g : group_of) ++start[rank[g] + 1];
  for (size_t r = 0; r < groups.size(); ++r) start[r + 1] += start[r];
  order.assign(count, 0);
  for (size_t i = 0; i < count; ++i)
    order[start[rank[group_of[i]]]++] = static_cast<uint32_t>(i + 1);
  return groups.size();
}

}  // namespace index_order

Index::Index(std::string file, std::string key_text, std::function<std::string()> key,
             long record_count, const std::function<void(long)>& go_to, bool unique)
    : file_(std::move(file)),
      key_text_(std::move(key_text)),
      key_(std::move(key)),
      unique_(unique),
      entries_(Order{this}) {
  // The key length comes from the blank record when the table is empty.
  go_to(record_count >= 1 ? 1 : record_count + 1);
  key_length_ = key_().size();
  keys_.resize(static_cast<size_t>(record_count) * key_length_);
  for (long n = 1; n <= record_count; ++n) {
    if ((n & 0xFFFF) == 0) poll_break();
    go_to(n);
    store_key(n, key_());
  }
  // Fill the tree in key order: linear once the order is known.
  node_of_.assign(static_cast<size_t>(record_count), entries_.end());
  const char* previous = nullptr;
  for (uint32_t n : index_order::build(keys_.data(), key_length_,
                                       static_cast<size_t>(record_count))) {
    if (unique_) {
      const char* k = key_of(n);
      if (previous && std::memcmp(previous, k, key_length_) == 0) continue;
      previous = k;
    }
    node_of_[n - 1] = entries_.emplace_hint(entries_.end(), n);
  }
}

Index::Position Index::seek(std::string_view value) const {
  Position at = entries_.lower_bound(Order::Prefix{value});
  return begins_with(at, value) ? at : entries_.end();
}

bool Index::begins_with(Position at, std::string_view value) const {
  if (at == entries_.end()) return false;
  size_t n = std::min(value.size(), key_length_);
  return std::memcmp(key_of(*at), value.data(), n) == 0;
}

Index::Position Index::place_of(long recno) const {
  if (recno < 1 || static_cast<size_t>(recno) * key_length_ > keys_.size()) return entries_.end();
  Position own = node_of_[static_cast<size_t>(recno - 1)];
  if (own != entries_.end()) return own;
  // Every record keeps its key, with or without an entry, so the order can place it.
  return entries_.lower_bound(static_cast<uint32_t>(recno));
}

bool Index::rekey(long recno, Position& position) {
  std::string key = key_();
  if (key.size() != key_length_) key.resize(key_length_, ' ');
  const auto n = static_cast<uint32_t>(recno);
  if (std::memcmp(key_of(n), key.data(), key_length_) == 0) return false;
  Position& own = node_of_[n - 1];
  const bool member = own != entries_.end();
  if (member) {
    entries_.erase(own);
    own = entries_.end();
  }
  store_key(recno, key);
  if (!member && unique_) {
    position = place_of(recno);
    return true;
  }
  if (unique_) {
    Position same = seek(key);
    if (same != entries_.end() && std::memcmp(key_of(*same), key.data(), key_length_) == 0) {
      position = place_of(recno);  // the key already has its entry
      return true;
    }
  }
  position = own = entries_.insert(n).first;
  return true;
}

Index::Position Index::add(long recno) {
  keys_.resize(static_cast<size_t>(recno) * key_length_);
  node_of_.resize(static_cast<size_t>(recno), entries_.end());
  std::string key = key_();
  store_key(recno, key);
  if (unique_) {
    Position same = seek(key.substr(0, key_length_));
    if (same != entries_.end() &&
        std::memcmp(key_of(*same), key_of(static_cast<uint32_t>(recno)), key_length_) == 0)
      return place_of(recno);
  }
  return node_of_[static_cast<size_t>(recno - 1)] = entries_.insert(static_cast<uint32_t>(recno)).first;
}

namespace {
void put_u32(std::string& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}
}  // namespace

void Index::save(std::source_location where) const {
  // "QIDX1", NUL; key length, unique flag, entry count and key text length (u32 each); the key
  // text; then the record numbers in index order (u32 each, little-endian).
  std::string out("QIDX1", 6);
  put_u32(out, static_cast<uint32_t>(key_length_));
  put_u32(out, unique_ ? 1 : 0);
  put_u32(out, static_cast<uint32_t>(entries_.size()));
  put_u32(out, static_cast<uint32_t>(key_text_.size()));
  out += key_text_;
  out.reserve(out.size() + 4 * entries_.size());
  for (uint32_t n : entries_) put_u32(out, n);

  const std::string path = file_ + ".idx";
  const int fd = open_to_write(path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) abort_on_system_error(kWriteError, "dbcreateindex", path, errno, where);
  int error = write_all(fd, out).error;
  if (::close(fd) != 0 && error == 0) error = errno;
  if (error != 0) {
    // A cut-off index file would describe entries it does not hold; no file is better.
    ::unlink(path.c_str());
    abort_on_system_error(kWriteError, "dbcreateindex", path, error, where);
  }
}

}  // namespace platform
