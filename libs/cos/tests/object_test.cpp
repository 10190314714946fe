/*
 * Checks the value types that make up a document and the buffers that hold their bytes.
 * Dictionaries keep their entries in order and gain a hash index as they grow, so many tests
 * compare a bulk or indexed result with one built entry by entry. Stream data sits in shared
 * buffers, where copies and appends may use the same memory; comparing data pointers shows whether
 * bytes were shared or copied. The last tests run tables of text strings, dates and error messages
 * through their conversions.
 */
#include "cos/object.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <span>
#include <string>
#include <string_view>

#include "cos/dates.hpp"
#include "cos/error.hpp"

namespace vexa::cos {
namespace {

std::string key(int i) { return "K" + std::to_string(i); }

// The value and the position of a key are both its number, so a loop can tell from i alone what a
// lookup should return.
Dictionary with_keys(int n) {
  Dictionary d;
  for (int i = 0; i < n; ++i) d.set(key(i), Object::integer(i));
  return d;
}

// Setting an existing key replaces its value in place, so the order of entries doesn't depend on
// later updates.
TEST(Dictionary, SetKeepsPositionOfExistingKey) {
  Dictionary d;
  d.set("A", Object::integer(1));
  d.set("B", Object::integer(2));
  d.set("A", Object::integer(3));
  ASSERT_EQ(d.size(), 2u);
  EXPECT_EQ(d.entries()[0].key, "A");
  EXPECT_EQ(d.entries()[0].value, Object::integer(3));
  EXPECT_EQ(d.entries()[1].key, "B");
}

// The index is built when the entry count reaches 32 and is not dropped when entries go away
// again.
TEST(Dictionary, IndexArrivesWithThe32ndKeyAndStays) {
  // One key short of the threshold, so these lookups still scan the entries.
  Dictionary d = with_keys(31);
  EXPECT_FALSE(d.has_index());
  d.set(key(5), Object::integer(55));  // existing key: no index yet
  EXPECT_FALSE(d.has_index());
  d.set(key(31), Object::integer(31));
  EXPECT_TRUE(d.has_index());
  // The first 31 keys were stored before there was an index, so building it has to take them in
  // too.
  for (int i = 0; i < 32; ++i) EXPECT_EQ(d.find(key(i)), std::optional<std::size_t>(i)) << i;
  EXPECT_FALSE(d.find("missing"));

  // Removing shifts later positions, through the index as well.
  Dictionary e = with_keys(40);
  ASSERT_TRUE(e.has_index());
  // Removing returns the old value and closes the gap: K5 moves from position 5 to 4, and the
  // index has to follow.
  auto removed = e.remove(key(4));
  ASSERT_TRUE(removed);
  EXPECT_EQ(*removed, Object::integer(4));
  EXPECT_FALSE(e.find(key(4)));
  for (int i = 5; i < 40; ++i) EXPECT_EQ(e.find(key(i)), std::optional<std::size_t>(i - 1)) << i;
  while (e.size() > 3) e.remove(e.entries().back().key);
  // Only K0, K1 and K2 are left, far below 32, yet the index remains and must stay correct for the
  // next insertions.
  EXPECT_TRUE(e.has_index());
  EXPECT_EQ(e.find(key(2)), std::optional<std::size_t>(2));
  e.set("new", Object::null());
  EXPECT_EQ(e.find("new"), std::optional<std::size_t>(3));
  EXPECT_FALSE(e.remove("absent"));

  // A copy carries its own index.
  Dictionary copy = e;
  // Had the two dictionaries a common index, the new key would also turn up in the original, at a
  // position it doesn't have.
  copy.set("other", Object::null());
  EXPECT_TRUE(copy.has_index());
  EXPECT_FALSE(e.find("other"));
  EXPECT_EQ(copy.find("other"), std::optional<std::size_t>(4));
}

// from_entries stores what set() would store entry by entry: the same
// order, values, lookups and index, for every size around the index's.
TEST(Dictionary, FromEntriesIsSetOneByOne) {
  // The extra key "Kx" below counts as well, so 31 gives 32 distinct keys and an index. Size 30
  // with a repeat has 32 entries but only 31 distinct keys, and so gets none.
  for (int size : {0, 1, 2, 30, 31, 32, 33, 40}) {
    for (bool repeat : {false, true}) {
      SCOPED_TRACE(testing::Message() << size << (repeat ? " with a repeated key" : ""));
      std::vector<Dictionary::Entry> entries;
      for (int i = 0; i < size; ++i) entries.push_back({key(i), Object::integer(i)});
      // A repeated key (and a key differing only after its first byte).
      if (repeat && size > 0) entries.push_back({key(0), Object::integer(100)});
      entries.push_back({"Kx", Object::boolean(true)});
      // The dictionary filled through set() is the reference that the bulk result is measured
      // against.
      Dictionary one_by_one;
      for (const auto& e : entries) one_by_one.set(e.key, e.value);
      const Dictionary built = Dictionary::from_entries(entries);
      EXPECT_EQ(built, one_by_one);
      // Checked apart from the contents, so that both ways of building cross the threshold at the
      // same number of distinct keys.
      EXPECT_EQ(built.has_index(), one_by_one.has_index());
      for (const auto& e : one_by_one.entries())
        EXPECT_EQ(built.find(e.key), one_by_one.find(e.key)) << e.key;
      // "K" begins all the stored keys but is not one itself, so a lookup that stops at a prefix
      // would fail here.
      EXPECT_FALSE(built.find("K"));
    }
  }
}

// A small dictionary finds a key only by all its bytes.
TEST(Dictionary, LinearFindComparesWholeKeys) {
  Dictionary d;
  // Seven keys stay well below the index's threshold, so the lookups go through the linear scan.
  // The empty string is a key like others.
  for (const char* k : {"Type", "Typf", "T", "", "Ty", "TypeX", "Subtype"}) d.set(k, Object::name(k));
  // The misses differ from a stored key in the last byte, in case or in length. "T" with a zero
  // byte needs an explicit length, since a plain literal would end at the zero and match "T".
  const std::vector<std::pair<std::string_view, std::optional<std::size_t>>> cases = {
      {"Type", 0}, {"Typf", 1}, {"T", 2}, {"", 3}, {"Ty", 4}, {"TypeX", 5}, {"Subtype", 6},
      {"Typg", std::nullopt}, {"type", std::nullopt}, {"Typ", std::nullopt}, {"S", std::nullopt},
      {"Subtypf", std::nullopt}, {"X", std::nullopt}, {std::string_view("T\0", 2), std::nullopt},
  };
  for (const auto& [key, position] : cases) EXPECT_EQ(d.find(key), position) << key;
}

// Keys that share length, first and last byte are still told apart, and a
// key repeated anywhere keeps its first position and takes its last value.
TEST(Dictionary, FromEntriesFindsRepeatsAmongLookalikes) {
  struct Case {
    std::vector<std::string> keys;
    std::vector<std::string> kept;  // the keys in order after from_entries
  };
  // "Type" and "Tape" agree in length, first and last byte, so only the middle tells them apart.
  // In the last case the ninth entry repeats the second, which must be found across the entries
  // between them.
  const std::vector<Case> cases = {
      {{"AxB", "AyB", "AzB"}, {"AxB", "AyB", "AzB"}},
      {{"A", "B", "A", "C"}, {"A", "B", "C"}},
      {{"Type", "Tape", "Type"}, {"Type", "Tape"}},
      {{"", "", "x"}, {"", "x"}},
      {{"P", "Q", "R", "S", "T", "U", "V", "W", "Q"}, {"P", "Q", "R", "S", "T", "U", "V", "W"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.keys));
    std::vector<Dictionary::Entry> entries;
    Dictionary one_by_one;
    // Each value is the entry's index, which shows whose value won: for A, B, A, C the key A stays
    // first but holds 2.
    for (std::size_t i = 0; i < c.keys.size(); ++i) {
      entries.push_back({c.keys[i], Object::integer(static_cast<std::int64_t>(i))});
      one_by_one.set(c.keys[i], Object::integer(static_cast<std::int64_t>(i)));
    }
    const Dictionary built = Dictionary::from_entries(std::move(entries));
    EXPECT_EQ(built, one_by_one);
    // The expected order is also written out in the table, so a mistake common to set() and
    // from_entries would still show.
    std::vector<std::string> kept;
    for (const auto& e : built.entries()) kept.push_back(e.key);
    EXPECT_EQ(kept, c.kept);
  }
}

// The typed getters return nothing for an absent key or a value of another kind; only numbers are
// converted.
TEST(Dictionary, TypedGetters) {
  Dictionary d;
  d.set("I", Object::integer(-7));
  d.set("R3", Object::real(3.0));
  d.set("R35", Object::real(3.5));
  d.set("Big", Object::real(1e300));
  d.set("Small", Object::real(-1e300));
  d.set("NaN", Object::real(std::nan("")));
  d.set("Inf", Object::real(std::numeric_limits<double>::infinity()));
  d.set("N", Object::name("Type"));
  d.set("S", Object::string("Type"));
  d.set("Ref", Object::reference(12, 3));
  // A real counts as an integer when it has no fraction, so 3.0 gives 3 and 3.5 gives nothing.
  // Finite values out of range are clamped to the nearest 64-bit limit, while NaN and infinity
  // have no integer at all.
  EXPECT_EQ(d.get_integer("I"), -7);
  EXPECT_EQ(d.get_integer("R3"), 3);
  EXPECT_EQ(d.get_integer("R35"), std::nullopt);
  EXPECT_EQ(d.get_integer("Big"), std::numeric_limits<std::int64_t>::max());
  EXPECT_EQ(d.get_integer("Small"), std::numeric_limits<std::int64_t>::min());
  EXPECT_EQ(d.get_integer("NaN"), std::nullopt);
  EXPECT_EQ(d.get_integer("Inf"), std::nullopt);
  EXPECT_EQ(d.get_integer("N"), std::nullopt);
  EXPECT_EQ(d.get_integer("absent"), std::nullopt);
  EXPECT_EQ(d.get_name("N"), "Type");
  // The string holds the same text as the name, but the kinds are kept apart.
  EXPECT_EQ(d.get_name("S"), std::nullopt);
  EXPECT_EQ(d.get_reference("Ref"), (ObjectId{12, 3}));
  EXPECT_EQ(d.get_reference("I"), std::nullopt);
}

TEST(Object, Equality) {
  // The same two entries in opposite order, which makes the dictionaries unequal below.
  Dictionary ab, ba;
  ab.set("A", Object::integer(1));
  ab.set("B", Object::integer(2));
  ba.set("B", Object::integer(2));
  ba.set("A", Object::integer(1));
  const Bytes data = {'a', 'b', 'c'};
  // The first two streams have separate copies of the bytes, so they are equal only if contents
  // are compared, not buffers.
  Object s1 = Object::stream(Stream{Dictionary{}, SharedBytes::copy_of(data)});
  Object s2 = Object::stream(Stream{Dictionary{}, SharedBytes::copy_of(data)});
  Object s3 = Object::stream(Stream{Dictionary{}, SharedBytes::copy_of(Bytes{'a', 'b'})});

  struct Case {
    Object a, b;
    bool equal;
  };
  // Equality is by kind first: integer 1 differs from real 1.0, and a name from a string with its
  // text. Reals follow floating-point rules, so NaN is unequal to itself and 0.0 equals -0.0. A
  // string's hex flag and a reference's generation count too.
  const std::vector<Case> cases = {
      {Object::integer(1), Object::real(1.0), false},
      {Object::real(std::nan("")), Object::real(std::nan("")), false},
      {Object::real(0.0), Object::real(-0.0), true},
      {Object::dictionary(ab), Object::dictionary(ba), false},
      {Object::dictionary(ab), Object::dictionary(ab), true},
      {Object::string("ab"), Object::string("ab", true), false},
      {Object::string("ab"), Object::string("ab"), true},
      {Object::name("ab"), Object::string("ab"), false},
      {s1, s2, true},
      {s1, s3, false},
      {Object::array({Object::integer(1), Object::null()}),
       Object::array({Object::integer(1), Object::null()}), true},
      {Object::array({Object::integer(1)}), Object::array({Object::integer(1), Object::null()}), false},
      {Object::reference(1, 0), Object::reference(1, 1), false},
      {Object::null(), Object::null(), true},
  };
  for (std::size_t i = 0; i < cases.size(); ++i)
    EXPECT_EQ(cases[i].a == cases[i].b, cases[i].equal) << "case " << i;
}

TEST(Object, CopyingAStreamSharesItsBuffer) {
  Object s = Object::stream(Stream{Dictionary{}, SharedBytes::copy_of(Bytes{1, 2, 3})});
  // Cloning a large stream costs no copy of its data, yet its dictionary can be changed on its
  // own.
  Object copy = s.clone();
  EXPECT_TRUE(copy.as_stream()->data.same_range(s.as_stream()->data));
  copy.as_stream()->dict.set("Length", Object::integer(3));
  EXPECT_FALSE(s.as_stream()->dict.contains("Length"));  // the dictionary is deep-copied
}

// Every value type may be assigned a value that lives inside it: the source
// is read in full before the old value goes (the sanitizer build catches a
// read of freed entries; the values checked here catch a lost one).
TEST(Assignment, SourceInsideTheTarget) {
  // Long enough that common string implementations keep it on the heap, where reading it after its
  // owner is gone can be noticed.
  const std::string long_text(200, 'x');
  // Builds a new dictionary on each call, so the expected value has no tie to the one that is
  // moved from or destroyed.
  auto inner_dictionary = [&](int keys) {
    Dictionary inner = with_keys(keys);  // 40 keys: with a hash index
    inner.set("Text", Object::string(long_text));
    return inner;
  };
  // With "Text" added these are 3 and 41 entries, one dictionary without an index and one with it.
  for (int keys : {2, 40}) {
    for (bool move : {false, true}) {
      SCOPED_TRACE(testing::Message() << keys << " keys, " << (move ? "move" : "copy"));
      Dictionary names;
      names.set("Names", Object::dictionary(inner_dictionary(keys)));
      names.set("Other", Object::integer(1));
      // This points into the dictionary about to be overwritten. After the assignment the entry
      // that held it is gone, so the pointer must not be used again.
      Dictionary* source = names.get("Names")->as_dictionary();
      if (move)
        names = std::move(*source);
      else
        names = *source;
      EXPECT_EQ(names, inner_dictionary(keys));
      EXPECT_EQ(names.get("K1")->as_integer(), 1);
      // The old outer entries have to disappear completely, not mix with the ones taken from
      // inside.
      EXPECT_FALSE(names.contains("Names"));

      // Here the kind changes as well: the array that owns the element is replaced by that
      // element's dictionary.
      Object value = Object::array({Object::dictionary(inner_dictionary(keys)), Object::integer(3)});
      Object& element = (*value.as_array())[0];
      if (move)
        value = std::move(element);
      else
        value = element;
      ASSERT_NE(value.as_dictionary(), nullptr);
      EXPECT_EQ(*value.as_dictionary(), inner_dictionary(keys));

      Object list = Object::array({Object::array({Object::string(long_text)}), Object::null()});
      Object& nested = (*list.as_array())[0];  // same kind: the array's own assignment
      if (move)
        list = std::move(nested);
      else
        list = nested;
      // The outer array had two elements and the inner one has one, so the size shows which of
      // them was kept.
      ASSERT_EQ(list.as_array()->size(), 1u);
      EXPECT_EQ((*list.as_array())[0].as_string()->bytes, long_text);

      // The hex flag is set so that a string that arrives with its bytes but without its flag is
      // noticed.
      Object text = Object::array({Object::string(long_text, true)});
      if (move)
        text = std::move((*text.as_array())[0]);
      else
        text = (*text.as_array())[0];
      ASSERT_NE(text.as_string(), nullptr);
      EXPECT_EQ(text.as_string()->bytes, long_text);
      EXPECT_TRUE(text.as_string()->hex);

      // A stream has two parts to replace. The source lives in the target's dictionary, so
      // assigning that dictionary first would destroy the source before its data is taken.
      Dictionary stream_dict = inner_dictionary(keys);
      Stream inner_stream{inner_dictionary(keys), SharedBytes::copy_of(Bytes{1, 2, 3})};
      stream_dict.set("Inner", Object::stream(inner_stream));
      Stream outer{std::move(stream_dict), SharedBytes::copy_of(Bytes{9})};
      Stream* held = outer.dict.get("Inner")->as_stream();
      if (move)
        outer = std::move(*held);
      else
        outer = *held;
      EXPECT_EQ(outer.dict, inner_dictionary(keys));
      // Three bytes are the inner stream's data; the outer one had a single byte.
      EXPECT_EQ(outer.data.size(), 3u);
      EXPECT_EQ(outer.data.bytes()[2], 3);
    }
  }
}

// The end is exclusive, so 1 to 3 covers two bytes. A reversed range, or one that ends past the
// buffer, reads as empty and is not cut to what exists.
TEST(SharedBytes, InvalidRangeReadsEmpty) {
  auto buffer = ByteBuffer::make(Bytes{1, 2, 3, 4});
  EXPECT_EQ(SharedBytes(buffer, 1, 3).size(), 2u);
  EXPECT_TRUE(SharedBytes(buffer, 3, 1).empty());
  EXPECT_TRUE(SharedBytes(buffer, 2, 9).empty());
  EXPECT_TRUE(SharedBytes().empty());
}

std::string text_of(const ByteBuffer& buffer) { return std::string(buffer.begin(), buffer.end()); }
// Only a view: the text has to outlive the span, so a named string is used where the bytes are
// needed later.
std::span<const std::uint8_t> bytes_of(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// An append writes into the room past a buffer's end once: the buffers
// share their bytes and the earlier one ends where it did; a second append
// to the same buffer, or one that does not fit, copies both parts.
TEST(ByteBuffer, AppendsIntoTheRoomPastItsEndOnce) {
  // Four bytes of content and eight of room behind them. "+one" takes four, "!" one more, and the
  // three left are too few for the 13 bytes of the last tail.
  std::shared_ptr<ByteBuffer> filled = ByteBuffer::uninitialized(4, 8);
  std::memcpy(filled->writable(), "head", 4);
  // Appending works on shared read-only handles, so the content is filled in through the writable
  // pointer first.
  const SharedBuffer head = filled;
  const SharedBuffer first = ByteBuffer::appended(head, bytes_of("+one"));
  EXPECT_EQ(text_of(*first), "head+one");
  // The same address means that the tail was written behind "head" without copying it.
  EXPECT_EQ(first->data(), head->data());
  EXPECT_EQ(text_of(*head), "head");
  // The room after "head" is taken: the next append to it goes elsewhere.
  const SharedBuffer second = ByteBuffer::appended(head, bytes_of("+two"));
  EXPECT_EQ(text_of(*second), "head+two");
  EXPECT_NE(second->data(), head->data());
  // Had the second append used the same room, it would have overwritten "+one" here.
  EXPECT_EQ(text_of(*first), "head+one");
  // An append to the newest buffer goes on in place while it fits.
  const SharedBuffer third = ByteBuffer::appended(first, bytes_of("!"));
  EXPECT_EQ(third->data(), head->data());
  EXPECT_EQ(text_of(*third), "head+one!");
  const SharedBuffer long_tail = ByteBuffer::appended(third, bytes_of("past the room"));
  EXPECT_NE(long_tail->data(), head->data());
  EXPECT_EQ(text_of(*long_tail), "head+one!past the room");
  // A buffer of a vector has no room, and an append copies it.
  const SharedBuffer plain = ByteBuffer::make(4, std::uint8_t{'x'});
  const SharedBuffer joined = ByteBuffer::appended(plain, bytes_of("yz"));
  EXPECT_EQ(text_of(*joined), "xxxxyz");
  // A missing buffer counts as an empty one, so the result is just the tail.
  EXPECT_EQ(text_of(*ByteBuffer::appended(nullptr, bytes_of("alone"))), "alone");
}

// A block of a megabyte and more is a mapping of its own: it is filled,
// appended to in its room and copied as a block of the heap is.
TEST(ByteBuffer, ALargeBlockIsFilledAndAppendedToAsASmallOne) {
  // One size below a megabyte and one just above it, so both ways of getting a block run through
  // the same checks.
  for (const std::size_t size : {std::size_t{100}, (std::size_t{1} << 20) + 5}) {
    SCOPED_TRACE(size);
    std::vector<std::uint8_t> expected(size);
    // The factor 7 is odd, so the byte values repeat only after 256 positions and a copy that is
    // slightly shifted would not match.
    for (std::size_t i = 0; i < size; ++i) expected[i] = static_cast<std::uint8_t>(i * 7);
    // The room for a block of this size must hold at least the four bytes of "tail", or the append
    // below couldn't stay in place.
    std::shared_ptr<ByteBuffer> filled = ByteBuffer::uninitialized(size, ByteBuffer::append_room(size));
    std::memcpy(filled->writable(), expected.data(), size);
    const SharedBuffer head = filled;
    const SharedBuffer first = ByteBuffer::appended(head, bytes_of("tail"));
    EXPECT_EQ(first->data(), head->data());
    // The room was taken by the first append, so this one copies the whole block and leaves both
    // earlier buffers as they were.
    const SharedBuffer second = ByteBuffer::appended(head, bytes_of("other"));
    EXPECT_NE(second->data(), head->data());
    ASSERT_EQ(second->size(), size + 5);
    for (const SharedBuffer& buffer : {head, first, second}) {
      EXPECT_EQ(std::memcmp(buffer->data(), expected.data(), size), 0);
    }
    EXPECT_EQ(text_of(*first).substr(size), "tail");
    EXPECT_EQ(text_of(*second).substr(size), "other");
  }
}

// A block of several megabytes starts on a 2 MiB boundary, and all of it,
// to the last byte of its room, is its own to write: a tail that fills the
// room exactly is appended in place.
TEST(ByteBuffer, ABlockOfMegabytesIsAlignedAndWholeToItsLastByte) {
  // One size is no multiple of a page and the other is a whole number of megabytes, so the
  // alignment can't come from the size.
  for (const std::size_t size : {(std::size_t{4} << 20) + 12345, std::size_t{9} << 20}) {
    SCOPED_TRACE(size);
    const std::size_t room = ByteBuffer::append_room(size);
    std::shared_ptr<ByteBuffer> filled = ByteBuffer::uninitialized(size, room);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(filled->data()) % (std::size_t{2} << 20), 0u);
    std::memset(filled->writable(), 'h', size);
    const SharedBuffer head = filled;
    // Exactly as long as the room: a block even one byte shorter than promised could not take it
    // in place.
    const std::string tail(room, 't');
    const SharedBuffer whole = ByteBuffer::appended(head, bytes_of(tail));
    EXPECT_EQ(whole->data(), head->data());
    ASSERT_EQ(whole->size(), size + room);
    // The last byte of the old content and the last of the room, the two spots where a wrong
    // boundary would show first.
    EXPECT_EQ(whole->data()[size - 1], 'h');
    EXPECT_EQ(whole->data()[size + room - 1], 't');
  }
}

// The input is raw data, so the old /Filter is only replaced, not applied. The old /DecodeParms
// described that filter and would be wrong for Flate.
TEST(Stream, FlateSetsFilterInPlaceAndDropsParams) {
  Dictionary d;
  d.set("Filter", Object::name("ASCIIHexDecode"));
  d.set("DecodeParms", Object::dictionary(Dictionary{}));
  d.set("Type", Object::name("XObject"));
  const std::string text(1000, 'x');
  Stream s = Stream::flate(d, as_bytes(text));
  // Three entries went in and two remain: /Filter in its old first place, and /Type.
  ASSERT_EQ(s.dict.size(), 2u);
  EXPECT_EQ(s.dict.entries()[0].key, "Filter");
  EXPECT_TRUE(s.dict.entries()[0].value.is_name("FlateDecode"));
  // A thousand equal bytes compress well, so a shorter result shows that the data was really
  // coded.
  EXPECT_LT(s.data.size(), text.size());
  EXPECT_EQ(s.data.bytes()[0], 0x78);  // zlib header
}

TEST(TextString, Decode) {
  struct Case {
    std::string bytes, text;
  };
  // FE FF marks UTF-16BE; a repeated mark and an odd last byte are dropped, and a lone surrogate
  // becomes U+FFFD. EF BB BF marks UTF-8. Unmarked bytes are read as UTF-8 if valid, else as
  // PDFDocEncoding, so E9 alone is an accented e and 80 a bullet. Texts with zero bytes need
  // explicit lengths, and some literals are split because a hex escape would swallow a following
  // letter A to F.
  const std::vector<Case> cases = {
      {std::string("\xFE\xFF\x00\x41", 4), "A"},
      {std::string("\xFE\xFF\x00\x41\x00", 5), "A"},
      {std::string("\xFE\xFF\xFE\xFF\x00\x41", 6), "A"},
      {std::string("\xFE\xFF\xD8\x00\x00\x41", 6),
       "\xEF\xBF\xBD"
       "A"},
      {std::string("\xFE\xFF\xD8\x3D\xDE\x00", 6), "\xF0\x9F\x98\x80"},
      {"\xEF\xBB\xBF"
       "a\xFF",
       "a\xEF\xBF\xBD"},
      {"caf\xC3\xA9", "caf\xC3\xA9"},
      {"caf\xE9", "caf\xC3\xA9"},
      {"\x80", "\xE2\x80\xA2"},
      {"\x18", "\xCB\x98"},
      {"\x9F", "\xEF\xBF\xBD"},
      {"\xA0", "\xE2\x82\xAC"},
      {"plain", "plain"},
      {"", ""},
      {std::string("a\0\x17\x20\x7f", 5), std::string("a\0\x17\x20\x7f", 5)},
      {"a\x1f", "a\xCB\x9C"},
      {"ab\x81", "ab\xE2\x80\xA0"},
  };
  for (const auto& c : cases) EXPECT_EQ(decode_text_string(c.bytes), c.text) << c.bytes;
}

TEST(TextString, Encode) {
  struct Case {
    std::string text, bytes;
  };
  // Printable ASCII with tab, CR and LF is stored as it is. A single other character turns the
  // whole text into marked UTF-16BE, so the "a" before the euro sign takes two bytes as well.
  // Characters past FFFF become a surrogate pair, and 7F also needs the wide form.
  const std::vector<Case> cases = {
      {"Abc 12\t\r\n", "Abc 12\t\r\n"},
      {"", ""},
      {"\xC3\xA9", std::string("\xFE\xFF\x00\xE9", 4)},
      {"a\xE2\x82\xAC", std::string("\xFE\xFF\x00\x61\x20\xAC", 6)},
      {"\xF0\x9F\x98\x80", std::string("\xFE\xFF\xD8\x3D\xDE\x00", 6)},
      {"\x7F", std::string("\xFE\xFF\x00\x7F", 4)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(encode_text_string(c.text), c.bytes) << c.text;
    // Whichever form the encoder picks, the decoder has to recognise it and give back the same
    // text.
    EXPECT_EQ(decode_text_string(encode_text_string(c.text)), c.text) << c.text;
  }
}

TEST(Dates, Readable) {
  // Fields left out at the end take their lowest value, so "D:2019" is the first of January at
  // midnight, and the "D:" itself is optional. The zone may lack its minutes or be absent. Fields
  // out of range, a half field and text without a year give nothing rather than a partial date.
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {"D:20190501102233+02'00'", "2019-05-01 10:22:33 +02:00"},
      {"D:20190501102233-05'30", "2019-05-01 10:22:33 -05:30"},
      {"D:20190501102233+02", "2019-05-01 10:22:33 +02:00"},
      {"D:20190501102233Z", "2019-05-01 10:22:33 UTC"},
      {"D:20190501102233Z00'00'", "2019-05-01 10:22:33 UTC"},
      {"20190501102233", "2019-05-01 10:22:33"},
      {"D:2019", "2019-01-01 00:00:00"},
      {"D:201905", "2019-05-01 00:00:00"},
      {"D:2019050110", "2019-05-01 10:00:00"},
      {"D:20191301", std::nullopt},       // month 13
      {"D:20190532", std::nullopt},       // day 32
      {"D:201905011060", std::nullopt},   // minute 60
      {"D:2019050110223", std::nullopt},  // a digit left over
      {"D:20190501102233+25'00'", std::nullopt},
      {"Tuesday", std::nullopt},
      {"", std::nullopt},
      {"D:", std::nullopt},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(readable_date(text), want) << text;
}

TEST(Error, Texts) {
  // The offset is printed in decimal and comes before the reason, though it is passed after it.
  EXPECT_EQ(Error::syntax("unexpected end of data", 1734).fmt(),
            "syntax error at byte 1734: unexpected end of data");
  // An object with its generation is shown as a reference is written in a PDF, while a missing
  // object is named by its number alone.
  EXPECT_EQ(Error::not_dictionary({7, 0}).fmt(), "object 7 0 R is not a dictionary");
  EXPECT_EQ(Error::missing(9).fmt(), "object 9 is missing");
  // The prefix is added by the formatting, so callers pass only the inner reason; the image tests
  // rely on the same wording.
  EXPECT_EQ(Error::decode("FlateDecode: corrupt data: unexpected end of deflate data").fmt(),
            "stream data could not be decoded: FlateDecode: corrupt data: unexpected end of deflate data");
  EXPECT_EQ(Error::not_pdf().fmt(), "not a PDF file (no %PDF- header)");
}

}  // namespace
}  // namespace vexa::cos
