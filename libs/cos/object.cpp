#include "cos/object.hpp"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <unordered_map>

#include "cos/heap_settings.hpp"
#include "cos/utf8.hpp"
#include "filters/flate.hpp"

namespace vexa::cos {

// ---------------------------------------------------------------------------
// ByteBuffer

ByteBuffer::~ByteBuffer() {
  if (mapping_ != nullptr) ::munmap(mapping_, mapping_size_);
}

std::shared_ptr<const ByteBuffer> ByteBuffer::adopt(Bytes bytes) {
  return std::make_shared<const ByteBuffer>(std::move(bytes));
}

// The bytes of a block are written once each: `used` is where the next
// append starts, taken by the one append that moves it on, so two appends
// to the same buffer never write the same bytes.
struct ByteBuffer::Block {
  explicit Block(std::size_t size);
  ~Block();
  Block(const Block&) = delete;
  Block& operator=(const Block&) = delete;

  std::uint8_t* bytes = nullptr;
  std::size_t capacity = 0;
  std::atomic<std::size_t> used{0};
  // Whether the bytes are a mapping of their own rather than the heap's.
  bool mapped = false;
};

namespace {

// From this size a block is a mapping of its own whose first bytes, those
// filled at once (a file read into it), are faulted in by one call rather
// than a page at a time as they are written: a file of 5.6 MB is read in
// about a third less time.
constexpr std::size_t kMappedBlock = std::size_t{1} << 20;
using heap::kLargePage;
constexpr std::size_t kLargePageBlock = 2 * kLargePage;
#ifndef MADV_POPULATE_WRITE
constexpr int MADV_POPULATE_WRITE = 23;
#endif

// A private mapping of `size` bytes. From kLargePageBlock it starts on a
// 2 MiB boundary and is backed by 2 MiB pages where the system grants them
// on request: a file of megabytes is otherwise faulted in a 4 KiB page at a
// time. None when the system has no room for it.
void* map_block(std::size_t size) {
  constexpr int kProtection = PROT_READ | PROT_WRITE;
  constexpr int kFlags = MAP_PRIVATE | MAP_ANONYMOUS;
  if (size < kLargePageBlock || size > std::numeric_limits<std::size_t>::max() - kLargePage) {
    void* memory = ::mmap(nullptr, size, kProtection, kFlags, -1, 0);
    return memory == MAP_FAILED ? nullptr : memory;
  }
  void* memory = ::mmap(nullptr, size + kLargePage, kProtection, kFlags, -1, 0);
  if (memory == MAP_FAILED) return nullptr;
  const auto start = reinterpret_cast<std::uintptr_t>(memory);
  const std::uintptr_t aligned = (start + kLargePage - 1) & ~(kLargePage - 1);
  // The slack before and after the aligned range goes back at once.
  const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
  const auto page_end = [page](std::uintptr_t at) { return (at + page - 1) & ~(page - 1); };
  const std::uintptr_t used_end = page_end(aligned + size);
  const std::uintptr_t mapped_end = page_end(start + size + kLargePage);
  if (aligned > start) ::munmap(memory, aligned - start);
  if (mapped_end > used_end) ::munmap(reinterpret_cast<void*>(used_end), mapped_end - used_end);
  heap::advise_large_pages(reinterpret_cast<void*>(aligned), size);
  return reinterpret_cast<void*>(aligned);
}

}  // namespace

ByteBuffer::Block::Block(std::size_t size) : capacity(size) {
  if (size >= kMappedBlock) {
    if (void* memory = map_block(size)) {
      bytes = static_cast<std::uint8_t*>(memory);
      mapped = true;
      return;
    }
  }
  bytes = new std::uint8_t[size];
}

ByteBuffer::Block::~Block() {
  if (mapped) {
    ::munmap(bytes, capacity);
  } else {
    delete[] bytes;
  }
}

std::shared_ptr<ByteBuffer> ByteBuffer::uninitialized(std::size_t size, std::size_t room) {
  auto buffer = std::make_shared<ByteBuffer>();
  buffer->block_ =
      std::make_shared<Block>(size + std::min(room, std::numeric_limits<std::size_t>::max() - size));
  Block& block = *buffer->block_;
  // A kernel without the call faults the pages in as they are written.
  if (block.mapped && size > 0) (void)::madvise(block.bytes, size, MADV_POPULATE_WRITE);
  block.used = size;
  buffer->data_ = block.bytes;
  buffer->size_ = size;
  return buffer;
}

std::uint8_t* ByteBuffer::writable() { return block_ ? block_->bytes : nullptr; }

void ByteBuffer::shrink(std::size_t size) {
  size_ = std::min(size_, size);
  if (block_) block_->used = size_;
}

std::size_t ByteBuffer::append_room(std::size_t size) {
  constexpr std::size_t kMinAppendRoom = std::size_t{1} << 16;
  return std::max(kMinAppendRoom, size / 16);
}

std::shared_ptr<const ByteBuffer> ByteBuffer::appended(const std::shared_ptr<const ByteBuffer>& head,
                                                       std::span<const std::uint8_t> tail) {
  const std::size_t size = head ? head->size_ : 0;
  if (head && head->block_ && head->data_ == head->block_->bytes &&
      tail.size() <= head->block_->capacity - size) {
    Block& block = *head->block_;
    std::size_t end = size;
    if (block.used.compare_exchange_strong(end, size + tail.size())) {
      if (!tail.empty()) std::memcpy(block.bytes + size, tail.data(), tail.size());
      auto buffer = std::make_shared<ByteBuffer>();
      buffer->block_ = head->block_;
      buffer->data_ = block.bytes;
      buffer->size_ = size + tail.size();
      return buffer;
    }
  }
  std::shared_ptr<ByteBuffer> buffer = uninitialized(size + tail.size(), append_room(size + tail.size()));
  if (size > 0) std::memcpy(buffer->writable(), head->data_, size);
  if (!tail.empty()) std::memcpy(buffer->writable() + size, tail.data(), tail.size());
  return buffer;
}

std::shared_ptr<const ByteBuffer> ByteBuffer::map(int fd, std::size_t size) {
  if (size == 0) return nullptr;
  void* mapped = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
  if (mapped == MAP_FAILED) return nullptr;
  // Pages the mapping reads from the disk come in large pieces, as a read
  // of the file would bring them: a file first read here through faults in
  // scattered places is otherwise cached page by page, and every later
  // mapping of it (this one's other readers, the next command's) pays for
  // each page. Only advice: a system without it reads as before.
  (void)::madvise(mapped, size, MADV_HUGEPAGE);
  auto buffer = std::make_shared<ByteBuffer>();
  buffer->mapping_ = mapped;
  buffer->mapping_size_ = size;
  buffer->data_ = static_cast<const std::uint8_t*>(mapped);
  buffer->size_ = size;
  return buffer;
}

// ---------------------------------------------------------------------------
// SharedBytes

SharedBytes SharedBytes::copy_of(BytesView bytes) { return adopt(Bytes(bytes.begin(), bytes.end())); }

SharedBytes SharedBytes::adopt(Bytes bytes) {
  auto size = bytes.size();
  return SharedBytes(ByteBuffer::adopt(std::move(bytes)), 0, size);
}

BytesView SharedBytes::bytes() const {
  if (!buffer_ || start_ > end_ || end_ > buffer_->size()) return {};
  return BytesView(buffer_->data() + start_, end_ - start_);
}

// ---------------------------------------------------------------------------
// Object

std::string_view kind_name(Kind kind) {
  static constexpr std::array<std::string_view, 10> names = {
      "null", "boolean", "integer", "real", "string", "name", "array", "dictionary", "stream", "reference"};
  return names[static_cast<std::size_t>(kind)];
}

std::optional<double> Object::as_number() const {
  if (auto* v = std::get_if<std::int64_t>(&value_)) return static_cast<double>(*v);
  if (auto* v = std::get_if<double>(&value_)) return *v;
  return std::nullopt;
}
std::optional<std::int64_t> Object::as_integral() const {
  if (auto i = as_integer()) return i;
  auto r = as_real();
  if (!r) return std::nullopt;
  const double x = *r;
  if (!std::isfinite(x) || x != std::trunc(x)) return std::nullopt;
  if (x >= 9223372036854775808.0) return INT64_MAX;
  if (x <= -9223372036854775808.0) return INT64_MIN;
  return static_cast<std::int64_t>(x);
}

bool Object::equals(const Object& a, const Object& b) {
  if (a.kind() != b.kind()) return false;
  switch (a.kind()) {
    case Kind::Null:
      return true;
    case Kind::Boolean:
      return *a.as_bool() == *b.as_bool();
    case Kind::Integer:
      return *a.as_integer() == *b.as_integer();
    case Kind::Real:
      return *a.as_real() == *b.as_real();  // NaN != NaN, 0.0 == -0.0
    case Kind::String:
      return a.as_string()->hex == b.as_string()->hex && a.as_string()->bytes == b.as_string()->bytes;
    case Kind::Name:
      return *a.as_name() == *b.as_name();
    case Kind::Array: {
      const Array& x = *a.as_array();
      const Array& y = *b.as_array();
      if (x.size() != y.size()) return false;
      for (std::size_t i = 0; i < x.size(); ++i)
        if (!equals(x[i], y[i])) return false;
      return true;
    }
    case Kind::Dictionary:
      return Dictionary::equals(*a.as_dictionary(), *b.as_dictionary());
    case Kind::Stream: {
      const Stream& x = *a.as_stream();
      const Stream& y = *b.as_stream();
      if (!Dictionary::equals(x.dict, y.dict)) return false;
      if (x.data.same_range(y.data)) return true;
      auto p = x.data.bytes();
      auto q = y.data.bytes();
      return p.size() == q.size() && std::equal(p.begin(), p.end(), q.begin());
    }
    case Kind::Reference:
      return *a.as_reference() == *b.as_reference();
  }
  return false;
}

// ---------------------------------------------------------------------------
// Dictionary index: a hash map keyed with per-process random keys, so that
// hostile files cannot pick colliding names.

namespace {

struct KeyedHash {
  using is_transparent = void;

  static std::array<std::uint64_t, 2> process_keys() {
    static const std::array<std::uint64_t, 2> keys = [] {
      std::random_device rd;
      auto word = [&] { return (std::uint64_t(rd()) << 32) ^ rd(); };
      return std::array<std::uint64_t, 2>{word(), word()};
    }();
    return keys;
  }

  // SipHash-1-3 of the key bytes.
  std::size_t operator()(std::string_view s) const {
    static const auto k = process_keys();
    std::uint64_t v0 = 0x736f6d6570736575ULL ^ k[0];
    std::uint64_t v1 = 0x646f72616e646f6dULL ^ k[1];
    std::uint64_t v2 = 0x6c7967656e657261ULL ^ k[0];
    std::uint64_t v3 = 0x7465646279746573ULL ^ k[1];
    auto rotl = [](std::uint64_t x, int b) { return (x << b) | (x >> (64 - b)); };
    auto round = [&] {
      v0 += v1;
      v1 = rotl(v1, 13);
      v1 ^= v0;
      v0 = rotl(v0, 32);
      v2 += v3;
      v3 = rotl(v3, 16);
      v3 ^= v2;
      v0 += v3;
      v3 = rotl(v3, 21);
      v3 ^= v0;
      v2 += v1;
      v1 = rotl(v1, 17);
      v1 ^= v2;
      v2 = rotl(v2, 32);
    };
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    std::size_t n = s.size();
    std::size_t full = n & ~std::size_t(7);
    for (std::size_t i = 0; i < full; i += 8) {
      std::uint64_t m;
      std::memcpy(&m, p + i, 8);
      v3 ^= m;
      round();
      v0 ^= m;
    }
    std::uint64_t last = std::uint64_t(n) << 56;
    for (std::size_t i = full; i < n; ++i) last |= std::uint64_t(p[i]) << (8 * (i - full));
    v3 ^= last;
    round();
    v0 ^= last;
    v2 ^= 0xff;
    round();
    round();
    round();
    return static_cast<std::size_t>(v0 ^ v1 ^ v2 ^ v3);
  }
};

struct KeyEqual {
  using is_transparent = void;
  bool operator()(std::string_view a, std::string_view b) const { return a == b; }
};

// Key equality for the linear search: most keys that differ differ in
// length or first byte, and the rest of a key (a few bytes) is compared in
// place rather than by a call.
inline bool same_key(std::string_view a, std::string_view b) {
  const std::size_t size = a.size();
  if (b.size() != size) return false;
  if (size == 0) return true;
  if (a[0] != b[0]) return false;
  std::size_t i = 1;
  while (i < size && a[i] == b[i]) ++i;
  return i == size;
}

// Whether two entries have one key. Each key sets one of 64 bits picked by
// its length and its first and last bytes; only a key whose bit is already
// set is compared with the keys before it, so distinct keys (nearly always
// the case) are told apart in one pass.
bool has_repeated_key(const std::vector<Dictionary::Entry>& entries) {
  std::uint64_t seen = 0;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const std::string& key = entries[i].key;
    const unsigned first = key.empty() ? 0 : static_cast<unsigned char>(key.front());
    const unsigned last = key.empty() ? 0 : static_cast<unsigned char>(key.back());
    const std::uint64_t bit = std::uint64_t{1} << ((key.size() * 7 + first * 3 + last) & 63);
    if (seen & bit) {
      for (std::size_t j = 0; j < i; ++j) {
        if (same_key(key, entries[j].key)) return true;
      }
    }
    seen |= bit;
  }
  return false;
}

}  // namespace

struct Dictionary::Index {
  std::unordered_map<std::string, std::size_t, KeyedHash, KeyEqual> positions;
};

Dictionary::Dictionary() = default;
Dictionary::Dictionary(const Dictionary& other)
    : entries_(other.entries_), index_(other.index_ ? std::make_unique<Index>(*other.index_) : nullptr) {}
Dictionary::Dictionary(Dictionary&&) noexcept = default;
Dictionary& Dictionary::operator=(const Dictionary& other) {
  Dictionary copy(other);
  entries_.swap(copy.entries_);
  index_.swap(copy.index_);
  return *this;
}
Dictionary& Dictionary::operator=(Dictionary&& other) noexcept {
  Dictionary taken(std::move(other));
  entries_.swap(taken.entries_);
  index_.swap(taken.index_);
  return *this;
}
Dictionary::~Dictionary() = default;

std::optional<std::size_t> Dictionary::find(std::string_view key) const {
  if (index_) {
    auto it = index_->positions.find(key);
    if (it == index_->positions.end()) return std::nullopt;
    return it->second;
  }
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    if (same_key(entries_[i].key, key)) return i;
  }
  return std::nullopt;
}

const Object* Dictionary::get(std::string_view key) const {
  auto pos = find(key);
  return pos ? &entries_[*pos].value : nullptr;
}

Object* Dictionary::get(std::string_view key) {
  auto pos = find(key);
  return pos ? &entries_[*pos].value : nullptr;
}

void Dictionary::set(std::string key, Object value) {
  if (auto pos = find(key)) {
    entries_[*pos].value = std::move(value);
    return;
  }
  const std::size_t position = entries_.size();
  if (index_) {
    index_->positions.emplace(key, position);
  } else if (entries_.size() > kLinearLimit) {
    index_ = std::make_unique<Index>();
    index_->positions.reserve(entries_.size() + 1);
    for (std::size_t i = 0; i < entries_.size(); ++i) index_->positions.emplace(entries_[i].key, i);
    index_->positions.emplace(key, position);
  }
  entries_.push_back(Entry{std::move(key), std::move(value)});
}

Dictionary Dictionary::from_entries(std::vector<Entry> entries) {
  Dictionary dict;
  // Up to the size at which set() would build an index, the entries are
  // taken as they are when no key repeats.
  if (entries.size() <= kLinearLimit + 1) {
    if (!has_repeated_key(entries)) {
      dict.entries_ = std::move(entries);
      return dict;
    }
  }
  dict.reserve(entries.size());
  for (Entry& entry : entries) dict.set(std::move(entry.key), std::move(entry.value));
  return dict;
}

std::optional<Object> Dictionary::remove(std::string_view key) {
  auto pos = find(key);
  if (!pos) return std::nullopt;
  if (index_) {
    index_->positions.erase(index_->positions.find(key));
    for (auto& [k, p] : index_->positions)
      if (p > *pos) --p;
  }
  Object value = std::move(entries_[*pos].value);
  entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(*pos));
  return value;
}

std::optional<std::int64_t> Dictionary::get_integer(std::string_view key) const {
  const Object* v = get(key);
  return v ? v->as_integral() : std::nullopt;
}

std::optional<std::string_view> Dictionary::get_name(std::string_view key) const {
  const Object* v = get(key);
  return v ? v->as_name() : std::nullopt;
}

std::optional<ObjectId> Dictionary::get_reference(std::string_view key) const {
  const Object* v = get(key);
  return v ? v->as_reference() : std::nullopt;
}

bool Dictionary::equals(const Dictionary& a, const Dictionary& b) {
  if (a.entries_.size() != b.entries_.size()) return false;
  for (std::size_t i = 0; i < a.entries_.size(); ++i) {
    if (a.entries_[i].key != b.entries_[i].key) return false;
    if (!Object::equals(a.entries_[i].value, b.entries_[i].value)) return false;
  }
  return true;
}

// ---------------------------------------------------------------------------
// Stream

Stream& Stream::operator=(const Stream& other) {
  Stream copy(other);
  dict = std::move(copy.dict);
  data = std::move(copy.data);
  return *this;
}
Stream& Stream::operator=(Stream&& other) noexcept {
  Stream taken(std::move(other));
  dict = std::move(taken.dict);
  data = std::move(taken.data);
  return *this;
}

Stream Stream::flate(Dictionary dict, BytesView bytes) {
  dict.set("Filter", Object::name("FlateDecode"));
  dict.remove("DecodeParms");
  return Stream{std::move(dict), SharedBytes::adopt(filters::flate::encode(bytes))};
}

// ---------------------------------------------------------------------------
// Text strings

namespace {

// PDFDocEncoding where it differs from Latin-1: 0x18..0x1F and 0x80..0xA0.
constexpr std::array<char32_t, 8> kDocLow = {0x02D8, 0x02C7, 0x02C6, 0x02D9, 0x02DD, 0x02DB, 0x02DA, 0x02DC};
constexpr std::array<char32_t, 33> kDocHigh = {
    0x2022, 0x2020, 0x2021, 0x2026, 0x2014, 0x2013, 0x0192, 0x2044, 0x2039, 0x203A, 0x2212,
    0x2030, 0x201E, 0x201C, 0x201D, 0x2018, 0x2019, 0x201A, 0x2122, 0xFB01, 0xFB02, 0x0141,
    0x0152, 0x0160, 0x0178, 0x017D, 0x0131, 0x0142, 0x0153, 0x0161, 0x017E, 0xFFFD, 0x20AC};

char32_t pdf_doc_char(std::uint8_t b) {
  if (b >= 0x18 && b <= 0x1F) return kDocLow[b - 0x18];
  if (b >= 0x80 && b <= 0xA0) return kDocHigh[b - 0x80];
  return b;
}

}  // namespace

std::string decode_text_string(std::string_view b) {
  // Bytes below 0x80 other than PDFDocEncoding's accents at 0x18..0x1F
  // read as themselves, and can hold no byte order mark.
  if (std::all_of(b.begin(), b.end(), [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return u < 0x18 || (u > 0x1F && u < 0x80);
      })) {
    return std::string(b);
  }
  std::string out;
  if (b.size() >= 2 && static_cast<unsigned char>(b[0]) == 0xFE && static_cast<unsigned char>(b[1]) == 0xFF) {
    out = utf16be_to_utf8(b.substr(2));
  } else if (b.size() >= 3 && b.substr(0, 3) == "\xEF\xBB\xBF") {
    out = utf8_lossy(b.substr(3));
  } else if (is_valid_utf8(b) &&
             std::any_of(b.begin(), b.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; })) {
    out = std::string(b);
  } else {
    out.reserve(b.size());
    for (char c : b) append_utf8(out, pdf_doc_char(static_cast<std::uint8_t>(c)));
  }
  // Byte order marks that survived the decoding are dropped from the start.
  std::string_view bom = "\xEF\xBB\xBF";
  std::size_t skip = 0;
  while (std::string_view(out).substr(skip, 3) == bom) skip += 3;
  if (skip) out.erase(0, skip);
  return out;
}

std::string encode_text_string(std::string_view text) {
  bool plain = std::all_of(text.begin(), text.end(), [](char c) {
    auto u = static_cast<unsigned char>(c);
    return (u >= 32 && u <= 126) || u == 9 || u == 10 || u == 13;
  });
  if (plain) return std::string(text);
  std::string out = "\xFE\xFF";
  for_each_code_point(text, [&](char32_t cp) {
    auto unit = [&](std::uint16_t u) {
      out.push_back(static_cast<char>(u >> 8));
      out.push_back(static_cast<char>(u & 0xFF));
    };
    if (cp >= 0x10000) {
      cp -= 0x10000;
      unit(static_cast<std::uint16_t>(0xD800 + (cp >> 10)));
      unit(static_cast<std::uint16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      unit(static_cast<std::uint16_t>(cp));
    }
  });
  return out;
}

}  // namespace vexa::cos
