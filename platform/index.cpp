#include "platform/index.h"

#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "platform/error_report.h"
#include "platform/interrupt.h"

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
  // Sort once, then fill the tree in order: linear after the sort.
  std::vector<uint32_t> order(static_cast<size_t>(record_count));
  for (long n = 1; n <= record_count; ++n) order[static_cast<size_t>(n - 1)] = static_cast<uint32_t>(n);
  Order less{this};
  std::sort(order.begin(), order.end(), less);
  const char* previous = nullptr;
  for (uint32_t n : order) {
    if (unique_) {
      const char* k = key_of(n);
      if (previous && std::memcmp(previous, k, key_length_) == 0) continue;
      previous = k;
    }
    entries_.emplace_hint(entries_.end(), n);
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

Index::Position Index::find(long recno) const {
  if (recno < 1 || static_cast<size_t>(recno) * key_length_ > keys_.size()) return entries_.end();
  return entries_.find(static_cast<uint32_t>(recno));
}

Index::Position Index::place_of(long recno) const {
  if (recno < 1 || static_cast<size_t>(recno) * key_length_ > keys_.size()) return entries_.end();
  // Every record keeps its key, with or without an entry, so the order can place it.
  return entries_.lower_bound(static_cast<uint32_t>(recno));
}

Index::Position Index::rekey(long recno) {
  std::string key = key_();
  if (key.size() != key_length_) key.resize(key_length_, ' ');
  const auto n = static_cast<uint32_t>(recno);
  Position at = entries_.find(n);
  if (std::memcmp(key_of(n), key.data(), key_length_) == 0) return place_of(recno);
  const bool member = at != entries_.end();
  if (member) entries_.erase(at);
  store_key(recno, key);
  if (!member && unique_) return place_of(recno);
  if (unique_) {
    Position same = seek(key);
    if (same != entries_.end() && std::memcmp(key_of(*same), key.data(), key_length_) == 0)
      return place_of(recno);  // the key already has its entry
  }
  return entries_.insert(n).first;
}

Index::Position Index::add(long recno) {
  keys_.resize(static_cast<size_t>(recno) * key_length_);
  std::string key = key_();
  store_key(recno, key);
  if (unique_) {
    Position same = seek(key.substr(0, key_length_));
    if (same != entries_.end() &&
        std::memcmp(key_of(*same), key_of(static_cast<uint32_t>(recno)), key_length_) == 0)
      return place_of(recno);
  }
  return entries_.insert(static_cast<uint32_t>(recno)).first;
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
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  bool ok = fd >= 0;
  size_t done = 0;
  while (ok && done < out.size()) {
    ssize_t n = ::write(fd, out.data() + done, out.size() - done);
    if (n < 0 && errno == EINTR) continue;
    ok = n > 0;
    if (ok) done += static_cast<size_t>(n);
  }
  int saved_errno = errno;
  if (fd >= 0 && ::close(fd) != 0 && ok) {
    ok = false;
    saved_errno = errno;
  }
  if (!ok)
    error_report({kWriteError, "write error", "dbcreateindex", path,
                  path + ": " + std::strerror(saved_errno), false},
                 where);
}

}  // namespace platform
