/*
 * Checks how equal resource objects are found and merged, from the hash up to the whole document.
 * SipHasher13 is tested against known values, hash_object by the bytes it feeds, and objects_equal
 * together with the hashes, since equal values must hash alike. A ReplacementMap leads from a
 * merged object to the one that stays, and rewrite_references applies it. dedupe_resources is then
 * run on small documents, where the tests look at the returned count, the references left behind
 * and the freed slots.
 */
#include "organize/import/dedupe.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "organize_fixture.hpp"

namespace vexa::organize::dedupe {
namespace {

using fixture::Obj;

// Remembers every byte fed to it.
class RecordingSink final : public HashSink {
 public:
  void write(std::span<const std::uint8_t> bytes) override {
    // Successive writes are joined without a mark between them, so a test sees the byte sequence
    // but not how it was split into calls.
    bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
  }
  const std::vector<std::uint8_t>& bytes() const { return bytes_; }

 private:
  std::vector<std::uint8_t> bytes_;
};

// The data goes in as given and no filter is applied, even when the dictionary names one. This
// lets the comparison cases vary /Filter while the bytes stay the same.
cos::Object stream(std::string_view dict, std::string_view data) {
  cos::Bytes bytes(data.begin(), data.end());
  return cos::Object::stream(cos::Stream::create(fixture::parse_dict(dict), std::move(bytes)));
}

// The overlay is searched directly, so the slot itself is checked and not what a reference to it
// resolves to. A freed slot carries the generation for its next use: an object that was n 0 is
// expected here with generation 1. A number absent from the overlay does not count as free.
bool is_free(const cos::Document& doc, std::uint32_t number, std::uint16_t generation) {
  const auto it = doc.overlay().find(number);
  return it != doc.overlay().end() && it->second.kind == cos::Slot::Kind::Free &&
         it->second.generation == generation;
}

// A value text as the writer writes it.
using fixture::canon;

// Every id gets generation 0, as in the object texts of these fixtures.
std::vector<cos::ObjectId> ids(std::initializer_list<std::uint32_t> numbers) {
  std::vector<cos::ObjectId> out;
  for (std::uint32_t n : numbers) out.push_back({n, 0});
  return out;
}

TEST(SipHash13, MatchesThePublishedVectors) {
  // Key 00..0f, message 00..(n-1) for the vector of length n.
  const HashKey key{0x0706050403020100ULL, 0x0f0e0d0c0b0a0908ULL};
  // The lengths lie around the 8-byte block of SipHash: empty, just short of a block, exactly one,
  // and the same for two. The longest is 16, which is also the size of the message buffer.
  const std::vector<std::pair<std::size_t, std::uint64_t>> vectors = {
      {0, 0xabac0158050fc4dcULL}, {1, 0xc9f49bf37d57ca93ULL},  {7, 0xd3927d989bb11140ULL},
      {8, 0x369095118d299a8eULL}, {15, 0xd320d86d2a519956ULL}, {16, 0xcc4fdd1a7d908b66ULL}};
  std::vector<std::uint8_t> message(16);
  for (std::size_t i = 0; i < message.size(); ++i) message[i] = static_cast<std::uint8_t>(i);
  for (const auto& [length, expected] : vectors) {
    SipHasher13 whole(key);
    whole.write(std::span(message).first(length));
    EXPECT_EQ(whole.finish(), expected) << length;
    // Fed in pieces of 3 bytes: blocks that straddle writes hash alike.
    SipHasher13 pieces(key);
    // Length 8 is fed as 3, 3 and 2 bytes, the last piece cut by min. With length 15 the third
    // piece covers bytes 6 to 8 and so crosses the block boundary. For length 0 nothing is written
    // at all.
    for (std::size_t at = 0; at < length; at += 3) {
      pieces.write(std::span(message).subspan(at, std::min<std::size_t>(3, length - at)));
    }
    EXPECT_EQ(pieces.finish(), expected) << length;
  }
}

// hash_of makes a new hasher for each value, so two results can be compared only if the key stays
// the same between calls.
TEST(SipHash13, ProcessKeyIsDrawnOnce) {
  const HashKey a = process_hash_key();
  const HashKey b = process_hash_key();
  EXPECT_EQ(a.k0, b.k0);
  EXPECT_EQ(a.k1, b.k1);
  EXPECT_FALSE(a.k0 == 0 && a.k1 == 0);
}

// The exact bytes are fixed here, so a change to the form shows up even when equal objects would
// still hash alike. The hexadecimal string <6162> feeds the letters a and b, as the literal (ab)
// would.
TEST(HashObject, FeedsTheStructuralForm) {
  const cos::Document doc = fixture::document({{1, "(abc)"}, {2, "<< >>"}});
  const ReplacementMap map;
  const std::vector<std::pair<std::string, std::vector<std::uint8_t>>> cases = {
      {"[1 /A]",
       {0x06, 2, 0, 0, 0, 0, 0, 0, 0, 0x02, 1, 0, 0, 0, 0, 0, 0, 0, 0x05, 1, 0, 0, 0, 0, 0, 0, 0, 0x41}},
      {"null", {0}},
      {"true", {1, 1}},
      {"-1", {2, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff}},
      {"<6162>", {4, 2, 0, 0, 0, 0, 0, 0, 0, 'a', 'b'}},
      // A reference to a scalar is fed as the scalar; to a container, as its id.
      {"1 0 R", {4, 3, 0, 0, 0, 0, 0, 0, 0, 'a', 'b', 'c'}},
      {"2 0 R", {9, 2, 0, 0, 0, 0, 0}},
  };
  for (const auto& [text, expected] : cases) {
    RecordingSink sink;
    hash_object(fixture::parse(text), doc, map, sink);
    EXPECT_EQ(sink.bytes(), expected) << text;
  }
}

// Entries are hashed one by one with the process key and the results are added up. Addition does
// not depend on order, so << /A 1 /B 2 >> and << /B 2 /A 1 >> feed the same sum. With a single
// entry the sum is simply that entry's hash.
TEST(HashObject, FeedsADictionaryAsASumOfItsEntries) {
  const cos::Document doc = fixture::document({});
  RecordingSink sink;
  hash_object(fixture::parse("<< /A 1 >>"), doc, {}, sink);
  SipHasher13 entry(process_hash_key());
  RecordingSink entry_bytes;
  const std::vector<std::uint8_t> key_and_value = {1, 0, 0, 0, 0, 0, 0, 0, 'A', 2, 1, 0, 0, 0, 0, 0, 0, 0};
  entry.write(key_and_value);
  const std::uint64_t sum = entry.finish();
  std::vector<std::uint8_t> expected = {7, 1, 0, 0, 0, 0, 0, 0, 0};
  // The sum is appended with its lowest byte first: shifting by 8 * i and cutting to one byte
  // picks byte i.
  for (int i = 0; i < 8; ++i) expected.push_back(static_cast<std::uint8_t>(sum >> (8 * i)));
  EXPECT_EQ(sink.bytes(), expected);
}

std::uint64_t hash_of(const cos::Object& value, const cos::Document& doc, const ReplacementMap& map) {
  SipHasher13 hasher(process_hash_key());
  hash_object(value, doc, map, hasher);
  return hasher.finish();
}

TEST(ObjectsEqual, ComparesStructurally) {
  const cos::Document doc = fixture::document({{1, "100"}, {2, "<< >>"}, {3, "<< >>"}});
  struct Case {
    cos::Object a, b;
    bool equal;
  };
  // Integer 1 and real 1.0 differ, and so do 0.0 and -0.0. /Length 1 0 R equals 100 because a
  // reference to a scalar is followed. Objects 2 and 3 are both empty dictionaries, yet references
  // to them differ, since containers are compared by id until they have been merged.
  const std::vector<Case> cases = {
      {fixture::parse("(ab)"), fixture::parse("<6162>"), true},
      {fixture::parse("1"), fixture::parse("1.0"), false},
      {fixture::parse("0.0"), cos::Object::real(-0.0), false},
      {fixture::parse("<< /Length 1 0 R /A [1 2] >>"), fixture::parse("<< /A [1 2] /Length 100 >>"), true},
      {fixture::parse("<< /A 1 /B 2 >>"), fixture::parse("<< /B 2 /A 1 >>"), true},
      {fixture::parse("<< /A 1 >>"), fixture::parse("<< /A 1 /B 2 >>"), false},
      {fixture::parse("[2 0 R]"), fixture::parse("[3 0 R]"), false},
      {fixture::parse("[2 0 R]"), fixture::parse("[2 0 R]"), true},
      // An unresolved reference never equals a direct value.
      {fixture::parse("2 0 R"), fixture::parse("<< >>"), false},
      {stream("<< /Length 3 >>", "abc"), stream("<< /Length 3 >>", "abc"), true},
      {stream("<< /Length 3 >>", "abc"), stream("<< /Length 3 >>", "abd"), false},
      {stream("<< /Filter /FlateDecode >>", "abc"), stream("<< /Filter /LZWDecode >>", "abc"), false},
      {stream("<< /DecodeParms << /Predictor 2 >> >>", "abc"), stream("<< >>", "abc"), false},
  };
  const ReplacementMap map;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    EXPECT_EQ(objects_equal(c.a, c.b, doc, map), c.equal) << i;
    EXPECT_EQ(objects_equal(c.b, c.a, doc, map), c.equal) << i;
    // Equal objects must have equal hashes. Nothing is asked of unequal ones, because different
    // values may share a hash.
    if (c.equal) {
      EXPECT_EQ(hash_of(c.a, doc, map), hash_of(c.b, doc, map)) << i;
    }
  }
  // Merges count: once 3 is replaced by 2, references to them are equal.
  ReplacementMap merged{{{3, 0}, {2, 0}}};
  EXPECT_TRUE(objects_equal(fixture::parse("[2 0 R]"), fixture::parse("[3 0 R]"), doc, merged));
  EXPECT_EQ(hash_of(fixture::parse("[2 0 R]"), doc, merged), hash_of(fixture::parse("[3 0 R]"), doc, merged));
}

TEST(RewriteReferences, FollowsChainsAndKeepsStreamData) {
  // The entries form a chain from 5 over 4 to 2, so 5 0 R has to come out as 2 0 R in a single
  // call and not stop at 4.
  const ReplacementMap map{{{5, 0}, {4, 0}}, {{4, 0}, {2, 0}}};
  const cos::Object value = stream("<< /F [5 0 R 1 0 R] /G << /H 4 0 R >> >>", "data");
  EXPECT_TRUE(refers_to_replaced(value, map));
  // Object 2 is a target in the map but not a key, so a reference to it needs no rewriting.
  EXPECT_FALSE(refers_to_replaced(fixture::parse("[1 0 R << /A 2 0 R >>]"), map));
  const cos::Object rewritten = rewrite_references(value, map);
  EXPECT_EQ(fixture::text(cos::Object::dictionary(rewritten.as_stream()->dict)),
            canon("<</F[2 0 R 1 0 R]/G<</H 2 0 R>>>>"));
  // The rewritten stream must cover the same range of data as the original; a copy with equal
  // bytes would not be enough.
  EXPECT_TRUE(rewritten.as_stream()->data.same_range(value.as_stream()->data));
}

TEST(CollectResourceRefs, GathersWhatResourceDictionariesName) {
  const cos::Document doc = fixture::document({
      {1, "<< /Font << /F1 11 0 R /F2 << /Type /Font >> >> /XObject 2 0 R /Properties << /P 13 0 R >> >>"},
      {2, "<< /Im1 12 0 R >>"},
  });
  IdSet set;
  collect_resource_refs(doc, fixture::parse("[<< /Kids [<< /Resources 1 0 R >>] /Other 14 0 R >>]"), set);
  // Object 1 is in the set because /Resources names it by reference. Object 12 is reached through
  // the sub-dictionary 2 0 R, which is not itself a resource. F2 is a direct dictionary without an
  // id, 13 stands under /Properties, and 14 lies outside the resources.
  EXPECT_EQ(set, (IdSet{{1, 0}, {11, 0}, {12, 0}}));
}

// Fonts 3 and 4 have the same entries in a different order. The lower number stays, both names on
// the page then lead to it, and the returned count is the number of objects merged away.
TEST(DedupeResources, MergesEqualFontsIntoTheEarliest) {
  cos::Document doc = fixture::document({
      {1, "<< /Type /Page /Resources << /Font << /F1 3 0 R /F2 4 0 R >> >> >>"},
      {3, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"},
      {4, "<< /BaseFont /Helvetica /Subtype /Type1 /Type /Font >>"},
      {5, "<< /Type /Font /Subtype /Type1 /BaseFont /Times-Roman >>"},
  });
  EXPECT_EQ(dedupe_resources(doc, ids({1, 3, 4, 5}), false), 1U);
  EXPECT_EQ(fixture::text(doc, 1), canon("<</Type/Page/Resources<</Font<</F1 3 0 R/F2 3 0 R>>>>>>"));
  EXPECT_TRUE(is_free(doc, 4, 1));
  EXPECT_EQ(fixture::text(doc, 5), canon("<</Type/Font/Subtype/Type1/BaseFont/Times-Roman>>"));
}

TEST(DedupeResources, MergesFromTheLeavesUpInEitherOrder) {
  // Two Type 1 fonts whose descriptors point at equal font files.
  struct Case {
    std::uint32_t font, descriptor, file;
  };
  // The first case numbers the fonts lowest and the font files highest, the second the other way
  // round. Fonts look different until their descriptors have merged, and descriptors until their
  // files have, so one pass in number order would miss some in the first case.
  for (const Case& c : {Case{1, 3, 5}, Case{5, 3, 1}}) {
    cos::Document doc = fixture::document({
        {c.font, fmt::format("<< /Type /Font /Subtype /Type1 /FontDescriptor {} 0 R >>", c.descriptor)},
        {c.font + 1,
         fmt::format("<< /Type /Font /Subtype /Type1 /FontDescriptor {} 0 R >>", c.descriptor + 1)},
        {c.descriptor, fmt::format("<< /Type /FontDescriptor /FontFile {} 0 R >>", c.file)},
        {c.descriptor + 1, fmt::format("<< /Type /FontDescriptor /FontFile {} 0 R >>", c.file + 1)},
    });
    doc.set_object(c.file, 0, stream("<< /Length1 4 >>", "font"));
    doc.set_object(c.file + 1, 0, stream("<< /Length1 4 >>", "font"));
    // One object goes at each of the three levels: file, descriptor and font.
    EXPECT_EQ(dedupe_resources(doc, ids({1, 2, 3, 4, 5, 6}), false), 3U) << c.font;
    for (std::uint32_t n : {c.font + 1, c.descriptor + 1, c.file + 1}) EXPECT_TRUE(is_free(doc, n, 1)) << n;
    EXPECT_EQ(fixture::text(doc, c.descriptor),
              canon(fmt::format("<</Type/FontDescriptor/FontFile {} 0 R>>", c.file)));
  }
}

TEST(DedupeResources, KeepsExistingObjectsWhenImportingNewOnes) {
  cos::Document doc = fixture::document({
      {1, "<< /Type /Font /BaseFont /Helvetica >>"},
      {2, "<< /Type /Font /BaseFont /Helvetica >>"},
      {10, "<< /Type /Page /Resources << /Font << /F 11 0 R >> >> >>"},
      {11, "<< /Type /Font /BaseFont /Helvetica >>"},
  });
  // With true as the last argument, objects outside the list can be the ones that stay. New font
  // 11 equals both 1 and 2 and is replaced by the earlier.
  EXPECT_EQ(dedupe_resources(doc, ids({10, 11}), true), 1U);
  EXPECT_EQ(fixture::text(doc, 10), canon("<</Type/Page/Resources<</Font<</F 1 0 R>>>>>>"));
  EXPECT_TRUE(is_free(doc, 11, 1));
  // Existing objects are neither merged with each other nor freed.
  EXPECT_EQ(fixture::text(doc, 2), canon("<</Type/Font/BaseFont/Helvetica>>"));
}

TEST(DedupeResources, MergesOnlyListedObjects) {
  cos::Document doc = fixture::document({
      {1, "<< /Type /Font /BaseFont /Helvetica >>"},
      {2, "<< /Type /Font /BaseFont /Helvetica >>"},
      {3, "<< /Type /Font /BaseFont /Helvetica >>"},
  });
  EXPECT_EQ(dedupe_resources(doc, ids({}), true), 0U);
  // With false, unlisted objects are not considered: font 1 is equal too, but 2 becomes the one
  // that stays and 3 is freed.
  EXPECT_EQ(dedupe_resources(doc, ids({2, 3}), false), 1U);
  EXPECT_FALSE(is_free(doc, 1, 1));
  EXPECT_FALSE(is_free(doc, 2, 1));
  EXPECT_TRUE(is_free(doc, 3, 1));
}

TEST(DedupeResources, LeavesNonResourcesAlone) {
  // Objects 1 and 2, 3 and 4, 6 and 11, 7 and 8, and 9 and 10 are equal pairs, so merging on
  // equality alone would give 5 and not 1.
  cos::Document doc = fixture::document({
      {1, "<< /Type /Page /MediaBox [0 0 10 10] >>"},
      {2, "<< /Type /Page /MediaBox [0 0 10 10] >>"},
      {3, "<< /Type /Annot /Subtype /Text >>"},
      {4, "<< /Type /Annot /Subtype /Text >>"},
      {5, "<< /Resources << /Properties << /A 6 0 R >> /ExtGState << /G 7 0 R /H 8 0 R >> >> >>"},
      {6, "<< /Type /OCG /Name (x) >>"},
      {7, "<< /CA 0.5 >>"},
      {8, "<< /CA 0.5 >>"},
      {11, "<< /Type /OCG /Name (x) >>"},
  });
  doc.set_object(9, 0, stream("<< /Type /ObjStm /N 0 /First 0 >>", ""));
  doc.set_object(10, 0, stream("<< /Type /ObjStm /N 0 /First 0 >>", ""));
  // Only the graphics states, named in a resource sub-dictionary without a
  // /Type, merge; pages, annotations, object streams and optional content
  // groups outside those sub-dictionaries do not.
  EXPECT_EQ(dedupe_resources(doc, ids({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}), false), 1U);
  EXPECT_TRUE(is_free(doc, 8, 1));
  EXPECT_EQ(fixture::text(doc, 5),
            canon("<</Resources<</Properties<</A 6 0 R>>/ExtGState<</G 7 0 R/H 7 0 R>>>>>>"));
}

TEST(DedupeResources, ARepeatedIdDoesNotMergeIntoItself) {
  cos::Document doc = fixture::document({{1, "<< /Type /Font /BaseFont /Helvetica >>"}});
  // The second mention equals the first because it is the same object. Taking it for a duplicate
  // would free the font that is meant to stay.
  const std::vector<cos::ObjectId> twice = {{1, 0}, {1, 0}};
  EXPECT_EQ(dedupe_resources(doc, twice, false), 0U);
  EXPECT_EQ(fixture::text(doc, 1), canon("<</Type/Font/BaseFont/Helvetica>>"));
}

}  // namespace
}  // namespace vexa::organize::dedupe
