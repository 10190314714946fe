// PDF values: the ten kinds of object, references, insertion-ordered
// dictionaries, streams over shared byte ranges, and PDF text strings.
#pragma once

#include <fmt/format.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <variant>
#include <vector>

#include "filters/filter.hpp"

namespace vexa::cos {

using Bytes = std::vector<std::uint8_t>;
using BytesView = std::span<const std::uint8_t>;

inline BytesView as_bytes(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}
inline std::string_view as_chars(BytesView b) { return {reinterpret_cast<const char*>(b.data()), b.size()}; }

// An indirect object's number and generation, shown as "{} {} R".
struct ObjectId {
  std::uint32_t number = 0;
  std::uint16_t generation = 0;
  friend bool operator==(const ObjectId&, const ObjectId&) = default;
  friend auto operator<=>(const ObjectId&, const ObjectId&) = default;
};

// Hashes an id for unordered sets and maps of objects.
struct ObjectIdHash {
  std::size_t operator()(const ObjectId& id) const noexcept {
    return std::hash<std::uint64_t>{}((std::uint64_t{id.number} << 16) | id.generation);
  }
};

// An immutable block of bytes: a vector taken over, memory filled once
// without being cleared first (a file read into it), or a read-only mapping
// of a file. Files, and the streams read from them, share one ByteBuffer.
class ByteBuffer {
 public:
  ByteBuffer() = default;
  explicit ByteBuffer(Bytes bytes) : owned_(std::move(bytes)), data_(owned_.data()), size_(owned_.size()) {}
  ~ByteBuffer();
  ByteBuffer(const ByteBuffer&) = delete;
  ByteBuffer& operator=(const ByteBuffer&) = delete;

  // A shared buffer holding the vector (or a vector built from the
  // arguments: a size and a value, two iterators, ...).
  static std::shared_ptr<const ByteBuffer> adopt(Bytes bytes);
  template <class... Args>
  static std::shared_ptr<const ByteBuffer> make(Args&&... args) {
    return adopt(Bytes(std::forward<Args>(args)...));
  }
  // A buffer of `size` bytes that are not cleared first, for the caller to
  // fill before sharing it: see writable(). `room` more bytes are kept
  // past its end for appended().
  static std::shared_ptr<ByteBuffer> uninitialized(std::size_t size, std::size_t room = 0);
  // The room kept past the end of a buffer of `size` bytes for the updates
  // that saves append to it: a sixteenth of its size, at least 64 KiB.
  static std::size_t append_room(std::size_t size);
  // The bytes of `head` followed by `tail`. Where `head` has room past its
  // end that nothing was appended to yet, the tail is written there and
  // the two buffers share their bytes (`head` still ends where it did);
  // otherwise both are copied into a new buffer with room of its own.
  static std::shared_ptr<const ByteBuffer> appended(const std::shared_ptr<const ByteBuffer>& head,
                                                    std::span<const std::uint8_t> tail);
  // A read-only private mapping of `size` bytes of an open file; null when
  // the file cannot be mapped (a pipe, a device, no memory).
  static std::shared_ptr<const ByteBuffer> map(int fd, std::size_t size);

  // The first bytes of a buffer from uninitialized(), to be filled before
  // the buffer is shared; `size` may only shrink it.
  std::uint8_t* writable();
  void shrink(std::size_t size);

  const std::uint8_t* data() const { return data_; }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  const std::uint8_t* begin() const { return data_; }
  const std::uint8_t* end() const { return data_ + size_; }
  std::uint8_t operator[](std::size_t i) const { return data_[i]; }
  std::uint8_t back() const { return data_[size_ - 1]; }
  BytesView view() const { return {data_, size_}; }
  operator BytesView() const { return view(); }
  // A vector copy of the bytes.
  Bytes copy() const { return Bytes(begin(), end()); }

 private:
  // The block of the buffers of uninitialized() and appended().
  struct Block;
  Bytes owned_;
  std::shared_ptr<Block> block_;
  void* mapping_ = nullptr;
  std::size_t mapping_size_ = 0;
  const std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
};

using SharedBuffer = std::shared_ptr<const ByteBuffer>;

// A range of an immutable, reference-counted byte buffer. Streams read from a
// file all point into the one buffer holding the file, so copying a stream
// value never copies its data. A range outside its buffer reads as empty.
class SharedBytes {
 public:
  using Buffer = SharedBuffer;

  SharedBytes() = default;
  SharedBytes(Buffer buffer, std::size_t start, std::size_t end)
      : buffer_(std::move(buffer)), start_(start), end_(end) {}

  // A new buffer holding a copy of the bytes, with the range 0..length.
  static SharedBytes copy_of(BytesView bytes);
  // A new buffer taking over the bytes, with the range 0..length.
  static SharedBytes adopt(Bytes bytes);

  BytesView bytes() const;
  std::size_t size() const { return bytes().size(); }
  bool empty() const { return size() == 0; }

  const Buffer& buffer() const { return buffer_; }
  std::size_t start() const { return start_; }
  std::size_t end() const { return end_; }
  // Same buffer and same range: equal without comparing the bytes.
  bool same_range(const SharedBytes& other) const {
    return buffer_ == other.buffer_ && start_ == other.start_ && end_ == other.end_;
  }

 private:
  Buffer buffer_;
  std::size_t start_ = 0;
  std::size_t end_ = 0;
};

class Object;
class Dictionary;
struct Stream;
struct Error;

// A list of values. It is the standard vector, whose assignment lets go of
// its items before it reads the source: assign an Object holding the array
// (`value = (*value.as_array())[0]`), which reads first, where the source
// may live inside the target.
using Array = std::vector<Object>;

// Owns one heap value and copies it deeply; lets the recursive kinds live
// inside Object's variant while Object stays small.
template <class T>
class Box {
 public:
  explicit Box(T value) : ptr_(std::make_unique<T>(std::move(value))) {}
  Box(const Box& other) : ptr_(std::make_unique<T>(*other.ptr_)) {}
  Box(Box&&) noexcept;
  Box& operator=(const Box& other) {
    if (this != &other) ptr_ = std::make_unique<T>(*other.ptr_);
    return *this;
  }
  Box& operator=(Box&&) noexcept;
  ~Box();
  T& operator*() { return *ptr_; }
  const T& operator*() const { return *ptr_; }
  T* operator->() { return ptr_.get(); }
  const T* operator->() const { return ptr_.get(); }
  T* get() { return ptr_.get(); }
  const T* get() const { return ptr_.get(); }

 private:
  std::unique_ptr<T> ptr_;
};

// The kinds of value, in their fixed order.
enum class Kind : std::uint8_t {
  Null,
  Boolean,
  Integer,
  Real,
  String,
  Name,
  Array,
  Dictionary,
  Stream,
  Reference,
};

std::string_view kind_name(Kind kind);

// A string value: any bytes, and whether it is (to be) written in hex form.
struct StringValue {
  std::string bytes;
  bool hex = false;
};

// A name value: the bytes after the slash, with #xx escapes already decoded.
struct NameValue {
  std::string bytes;
};

// One PDF value. Copying is a deep copy, except that stream data are shared.
class Object {
 public:
  Object() = default;

  static Object null() { return Object(); }
  static Object boolean(bool value) { return Object(std::in_place_index<1>, value); }
  static Object integer(std::int64_t value) { return Object(std::in_place_index<2>, value); }
  static Object real(double value) { return Object(std::in_place_index<3>, value); }
  static Object string(std::string bytes, bool hex = false) {
    return Object(std::in_place_index<4>, StringValue{std::move(bytes), hex});
  }
  static Object name(std::string_view bytes) {
    return Object(std::in_place_index<5>, NameValue{std::string(bytes)});
  }
  static Object array(Array items);
  static Object dictionary(Dictionary dict);
  static Object stream(Stream stream);
  static Object reference(ObjectId id) { return Object(std::in_place_index<9>, id); }
  static Object reference(std::uint32_t number, std::uint16_t generation) {
    return reference(ObjectId{number, generation});
  }

  Kind kind() const { return static_cast<Kind>(value_.index()); }
  bool is_null() const { return kind() == Kind::Null; }
  bool is_number() const { return kind() == Kind::Integer || kind() == Kind::Real; }

  std::optional<bool> as_bool() const;
  std::optional<std::int64_t> as_integer() const;
  std::optional<double> as_real() const;
  // An Integer or a Real as a double.
  std::optional<double> as_number() const;
  // An Integer, or a finite Real without fraction (saturated to 64 bits).
  std::optional<std::int64_t> as_integral() const;
  const StringValue* as_string() const;
  StringValue* as_string();
  std::optional<std::string_view> as_name() const;
  const Array* as_array() const;
  Array* as_array();
  const Dictionary* as_dictionary() const;
  Dictionary* as_dictionary();
  const Stream* as_stream() const;
  Stream* as_stream();
  std::optional<ObjectId> as_reference() const;

  // True when this is the Name with exactly these bytes.
  bool is_name(std::string_view bytes) const;

  // Assignment reads the source in full before it lets go of the old value,
  // so the source may live inside this value (`value = (*value.as_array())[0]`).
  Object(const Object&) = default;
  Object(Object&&) noexcept = default;
  Object& operator=(const Object& other);
  Object& operator=(Object&& other) noexcept;
  ~Object() = default;

  // Deep copy (strings, names, arrays, dictionaries with their index are
  // copied; a stream's buffer is shared).
  Object clone() const { return *this; }

  // Deep equality: different kinds never match (Integer 1 != Real 1.0),
  // dictionaries compare in order, streams compare dictionary and data.
  static bool equals(const Object& a, const Object& b);
  friend bool operator==(const Object& a, const Object& b) { return equals(a, b); }

 private:
  using Payload = std::variant<std::monostate, bool, std::int64_t, double, StringValue, NameValue, Array,
                               Box<Dictionary>, Box<Stream>, ObjectId>;
  // Builds the payload in place: no temporary variant to move and destroy.
  template <std::size_t I, class... Args>
  explicit Object(std::in_place_index_t<I> index, Args&&... args)
      : value_(index, std::forward<Args>(args)...) {}

  Payload value_;
};

// An insertion-ordered map from name bytes to values. Small dictionaries are
// searched linearly; when the 32nd key arrives a hash index is built and kept
// from then on, also after removals.
class Dictionary {
 public:
  struct Entry {
    std::string key;
    Object value;
  };

  // A dictionary with more than this many entries gets a hash index when a
  // new key is added.
  static constexpr std::size_t kLinearLimit = 30;

  Dictionary();
  Dictionary(const Dictionary& other);
  Dictionary(Dictionary&&) noexcept;
  // Assignment copies (or takes) the source before it lets go of the old
  // entries, so the source may be a value inside them
  // (`names = *names.get("Names")->as_dictionary()`).
  Dictionary& operator=(const Dictionary& other);
  Dictionary& operator=(Dictionary&& other) noexcept;
  ~Dictionary();

  // Position of the key's entry, or nothing.
  std::optional<std::size_t> find(std::string_view key) const;
  // The value stored under the key, or null when absent.
  const Object* get(std::string_view key) const;
  Object* get(std::string_view key);
  bool contains(std::string_view key) const { return find(key).has_value(); }

  // Stores a value: an existing key keeps its position, a new key goes last.
  void set(std::string key, Object value);
  // The dictionary that set() gives for these entries in order: a repeated
  // key keeps its first position and takes its last value.
  static Dictionary from_entries(std::vector<Entry> entries);
  // Removes the entry and returns its value; later entries move down one.
  std::optional<Object> remove(std::string_view key);
  // Makes room for this many entries in all, so that as many set() calls
  // of new keys move no entry.
  void reserve(std::size_t entries) { entries_.reserve(entries); }

  // Integer value, or a finite Real without fraction (saturated to 64 bits).
  std::optional<std::int64_t> get_integer(std::string_view key) const;
  std::optional<std::string_view> get_name(std::string_view key) const;
  std::optional<ObjectId> get_reference(std::string_view key) const;

  // Entry points used by document creation; they behave as set().
  void set_for_create(std::string key, Object value) { set(std::move(key), std::move(value)); }
  void set_string_for_create(std::string key, std::string bytes, bool hex) {
    set(std::move(key), Object::string(std::move(bytes), hex));
  }

  std::size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  const std::vector<Entry>& entries() const { return entries_; }
  // Replaces the value at a position found with find().
  Object& value_at(std::size_t position) { return entries_[position].value; }
  const Object& value_at(std::size_t position) const { return entries_[position].value; }
  bool has_index() const { return index_ != nullptr; }

  Dictionary clone() const { return *this; }
  static bool equals(const Dictionary& a, const Dictionary& b);
  friend bool operator==(const Dictionary& a, const Dictionary& b) { return equals(a, b); }

 private:
  struct Index;
  std::vector<Entry> entries_;
  std::unique_ptr<Index> index_;
};

// No stream decodes to more than this many bytes.
inline constexpr std::uint64_t kMaxDecodedBytes = filters::kMaxDecodedBytes;

// What a decoder callback returns: the decoded bytes or the filter error,
// with the bytes the filter stages produced either way.
struct DecodeResult {
  std::expected<Bytes, filters::Error> result;
  std::uint64_t produced = 0;
};

// A byte budget a caller threads through the decoding of several streams
// (such as a page's content streams). Decoding only ever lowers remaining.
struct StreamBudget {
  // Keys the callers keep for their own bookkeeping.
  std::unordered_set<std::uint64_t> keys;
  // The budget's size, named when it runs out.
  std::uint64_t limit = 0;
  // What is left.
  std::uint64_t remaining = 0;

  StreamBudget() = default;
  explicit StreamBudget(std::uint64_t limit) : limit(limit), remaining(limit) {}
};

// The work allowance of one operation that decodes images (document
// conversion, optimisation, redaction). Every decoding step of the operation
// draws on `remaining`; nothing refills it.
struct DecodeBudget {
  // Work still allowed; the filters, the fax and JBIG2 decoders and the
  // per-image charge all draw on this counter.
  std::uint64_t remaining = 0;
  // Streams this program could have decoded that failed because the
  // allowance was spent.
  std::uint64_t skipped = 0;

  friend bool operator==(const DecodeBudget&, const DecodeBudget&) = default;
};

// A stream: its dictionary as read or built (its /Length is not kept in step
// with the data; the writer writes the true length) and its encoded bytes.
struct Stream {
  Dictionary dict;
  SharedBytes data;

  Stream() = default;
  Stream(Dictionary dict, SharedBytes data) : dict(std::move(dict)), data(std::move(data)) {}
  Stream(const Stream&) = default;
  Stream(Stream&&) noexcept = default;
  // Assignment reads the whole source before it lets go of the old
  // dictionary, which may hold the source.
  Stream& operator=(const Stream& other);
  Stream& operator=(Stream&& other) noexcept;
  ~Stream() = default;

  // A stream whose new buffer holds exactly these bytes. The dictionary is
  // used unchanged (/Length is left to the writer).
  static Stream create(Dictionary dict, Bytes bytes);

  // A stream of the bytes compressed as a zlib stream: /Filter becomes
  // /FlateDecode (in place when present) and /DecodeParms is removed.
  static Stream flate(Dictionary dict, BytesView bytes);

  // The filters named by /Filter with their /DecodeParms. /Filter must be
  // missing, null, a name or an array of names; anything else (an indirect
  // reference included: it is not followed) is Unsupported.
  std::expected<std::vector<filters::Filter>, filters::Error> filter_chain() const;
  // The chain a stream dictionary names, reading what it can: non-name
  // entries of /Filter are skipped, Crypt yields no filter but keeps the
  // parameter dictionaries aligned, and unreadable parameters take defaults.
  static std::vector<filters::Filter> filter_chain_params(const Dictionary& dict);

  // Lenient decoding to at most min(limit, 1 GiB) bytes.
  std::expected<Bytes, Error> decode(std::uint64_t limit) const;
  // Strict decoding to at most 1 GiB.
  std::expected<Bytes, Error> decode_strict() const;
  // Strict decoding through the first filter of the chain only.
  std::expected<Bytes, Error> decode_first_filter(std::uint64_t limit) const;
  // Lenient decoding that charges an operation's image work allowance.
  std::expected<Bytes, Error> decode_with_budget(std::uint64_t limit, std::uint64_t& counter) const;
  // The raw bytes decoded through the first `count` filters of `chain`
  // (lenient, at most `limit` bytes, charging `counter`); with count 0 a copy
  // of the raw bytes.
  std::expected<Bytes, Error> decode_leading_filters(std::uint64_t limit,
                                                     std::span<const filters::Filter> chain,
                                                     std::size_t count, std::uint64_t& counter) const;
  // Decoder callbacks for stream_bytes(): all stages together produce at most
  // min(limit, 1 GiB) bytes; the filter error is returned as it is.
  DecodeResult decode_budgeted(std::uint64_t limit) const;
  DecodeResult decode_budgeted_strict(std::uint64_t limit) const;

  // Whether the filters can decode this stream: every filter a general one,
  // except that the last may also be JBIG2Decode or CCITTFaxDecode.
  bool decodable() const;
};

// Defined here, where Dictionary and Stream are complete: clang instantiates
// them where Object's variant is first moved or destroyed, inside Object.
template <class T>
Box<T>::Box(Box&&) noexcept = default;
template <class T>
Box<T>& Box<T>::operator=(Box&&) noexcept = default;
template <class T>
Box<T>::~Box() = default;

inline Object& Object::operator=(const Object& other) {
  Payload copy(other.value_);
  value_.swap(copy);
  return *this;
}
inline Object& Object::operator=(Object&& other) noexcept {
  Payload taken(std::move(other.value_));
  value_.swap(taken);
  return *this;
}

// The accessors, inline: they are asked of nearly every value read.
inline std::optional<bool> Object::as_bool() const {
  if (auto* v = std::get_if<bool>(&value_)) return *v;
  return std::nullopt;
}
inline std::optional<std::int64_t> Object::as_integer() const {
  if (auto* v = std::get_if<std::int64_t>(&value_)) return *v;
  return std::nullopt;
}
inline std::optional<double> Object::as_real() const {
  if (auto* v = std::get_if<double>(&value_)) return *v;
  return std::nullopt;
}
inline const StringValue* Object::as_string() const { return std::get_if<StringValue>(&value_); }
inline StringValue* Object::as_string() { return std::get_if<StringValue>(&value_); }
inline std::optional<std::string_view> Object::as_name() const {
  if (auto* v = std::get_if<NameValue>(&value_)) return std::string_view(v->bytes);
  return std::nullopt;
}
inline bool Object::is_name(std::string_view bytes) const {
  auto* v = std::get_if<NameValue>(&value_);
  return v && v->bytes == bytes;
}
inline const Array* Object::as_array() const { return std::get_if<Array>(&value_); }
inline Array* Object::as_array() { return std::get_if<Array>(&value_); }
inline const Dictionary* Object::as_dictionary() const {
  if (auto* v = std::get_if<Box<Dictionary>>(&value_)) return v->get();
  return nullptr;
}
inline Dictionary* Object::as_dictionary() {
  if (auto* v = std::get_if<Box<Dictionary>>(&value_)) return v->get();
  return nullptr;
}
inline const Stream* Object::as_stream() const {
  if (auto* v = std::get_if<Box<Stream>>(&value_)) return v->get();
  return nullptr;
}
inline Stream* Object::as_stream() {
  if (auto* v = std::get_if<Box<Stream>>(&value_)) return v->get();
  return nullptr;
}
inline std::optional<ObjectId> Object::as_reference() const {
  if (auto* v = std::get_if<ObjectId>(&value_)) return *v;
  return std::nullopt;
}

inline Object Object::array(Array items) { return Object(std::in_place_index<6>, std::move(items)); }
inline Object Object::dictionary(Dictionary dict) {
  return Object(std::in_place_index<7>, Box<Dictionary>(std::move(dict)));
}
inline Object Object::stream(Stream stream) {
  return Object(std::in_place_index<8>, Box<Stream>(std::move(stream)));
}

// The Unicode text (UTF-8) of a PDF text string: UTF-16BE with FE FF,
// UTF-8 with EF BB BF or when valid with a high byte, else PDFDocEncoding.
std::string decode_text_string(std::string_view bytes);
// The bytes of a PDF text string for a UTF-8 text: unchanged when plain
// printable ASCII (with TAB, LF, CR), else FE FF and UTF-16BE.
std::string encode_text_string(std::string_view text);

}  // namespace vexa::cos

template <>
struct fmt::formatter<vexa::cos::ObjectId> : fmt::formatter<std::string_view> {
  template <class Ctx>
  auto format(const vexa::cos::ObjectId& id, Ctx& ctx) const {
    return fmt::format_to(ctx.out(), "{} {} R", id.number, id.generation);
  }
};
