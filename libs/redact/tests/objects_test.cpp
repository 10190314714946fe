/*
 * Checks the object-level helpers that redaction builds on: reading numbers, boxes and matrices,
 * replacing and adding objects, following references, and joining or decoding streams. Most tests
 * write small PDF objects as text, run a helper on them and compare the result, often by writing
 * it out again. Many cases fix where a helper is strict and where it is lenient, since similar
 * readers differ in how they treat non-numbers, null and objects that cannot be loaded.
 */
#include "redact/content/objects.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "testing/object_fixture.hpp"

namespace vexa::redact {
namespace {

using testing::objects::array_of;
using testing::objects::dict_of;
using testing::objects::Obj;
using testing::objects::parse;
using testing::objects::written;

TEST(RedactObjects, MatrixOperandsTakesTheLastSixNumbers) {
  struct Case {
    std::string operands;
    std::optional<Matrix> expected;
  };
  // Only the last six operands count, and each of them must be a number. For [1 0 0 1 /X 5 7]
  // those are 0 0 1 /X 5 7, so the result is empty: a non-number is not skipped to reach further
  // back. An extra operand before the last six does no harm.
  const std::vector<Case> cases = {
      {"[/X 1 0 0 1 5 7]", Matrix{1, 0, 0, 1, 5, 7}},
      {"[1 0 0 1 /X 5 7]", std::nullopt},
      {"[1 0 0 1 5]", std::nullopt},
      {"[]", std::nullopt},
      {"[0.5 0 0 2.25 -3 4]", Matrix{0.5, 0, 0, 2.25, -3, 4}},
      {"[1 0 0 1 (s) 7]", std::nullopt},
  };
  for (const Case& c : cases) {
    const cos::Array operands = array_of(c.operands);
    EXPECT_EQ(matrix_operands(operands), c.expected) << c.operands;
  }
}

TEST(RedactObjects, ContainingRectAllowsAHundredthOnEachSide) {
  const Rect box{10, 10, 20, 20};
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    std::vector<Rect> rects;
    Rect box;
    std::optional<std::size_t> expected;
  };
  // The result is the index of the first rectangle that holds the box, with 0.01 of slack on each
  // side. A left edge of 10.005 against 10 passes, and 10.02 does not. In the row with three
  // rectangles both the second and the third hold the box, and index 1 is the answer. Comparisons
  // with NaN are false, so such a box is held by no rectangle.
  const std::vector<Case> cases = {
      {{{10.005, 10.005, 19.995, 19.995}}, box, 0},
      {{{10.02, 10, 20, 20}}, box, std::nullopt},
      {{{10, 10, 20, 19.98}}, box, std::nullopt},
      {{}, box, std::nullopt},
      {{{0, 0, 5, 5}, {0, 0, 100, 100}, {9, 9, 21, 21}}, box, 1},
      {{{0, 0, 100, 100}}, {nan, 10, 20, 20}, std::nullopt},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(containing_rect(cases[i].rects, cases[i].box), cases[i].expected) << "case " << i;
  }
}

TEST(RedactObjects, ReplaceObjectNeedsAnExistingObject) {
  cos::Document doc = testing::objects::document({{1, "<< /Type /Catalog >>"}, {3, "42"}});
  // The failure names the missing id and must not create the object as a side effect.
  const auto missing = replace_object(doc, {12, 0}, cos::Object::integer(1));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind, cos::ErrorKind::Missing);
  EXPECT_EQ(missing.error().id.number, 12u);
  EXPECT_FALSE(doc.has_object(12, 0));

  // The replacement may be of another kind than the old value, here a name in place of a number.
  ASSERT_TRUE(replace_object(doc, {3, 0}, cos::Object::name("New")));
  EXPECT_EQ(written(*doc.get_object(3, 0)), "/New");
}

TEST(RedactObjects, InsertingAboveTheNextNumberRaisesIt) {
  cos::Document doc = testing::objects::document({{1, "<< /Type /Catalog >>"}});
  // The counter is set by hand so that 500 is clearly above it and 7, used further down, clearly
  // below.
  doc.next_number = 40;
  insert_object_at(doc, {500, 0}, cos::Object::integer(5));
  EXPECT_EQ(written(*doc.get_object(500, 0)), "5");
  // If the insert left the counter at 40, later additions would climb towards 500 and could
  // overwrite the object stored there.
  EXPECT_GE(add_object(doc, cos::Object::integer(6)), 501u);

  // A number below the counter leaves it alone, and add_object never
  // reuses a stored number.
  const std::uint32_t before = doc.next_number;
  insert_object_at(doc, {7, 0}, cos::Object::integer(7));
  EXPECT_EQ(doc.next_number, before);
  const std::uint32_t added = add_object(doc, cos::Object::integer(8));
  EXPECT_NE(added, 7u);
  EXPECT_NE(added, 500u);
  EXPECT_EQ(written(*doc.get_object(added, 0)), "8");
}

TEST(RedactObjects, SetAndPutResourcesTreatAnEmptyDictionaryDifferently) {
  cos::Document doc = testing::objects::document({
      {1, "<< /Type /Catalog >>"},
      {6, "<< /Type /Page /Resources << /Font << /F1 9 0 R >> >> >>"},
      {7, "[1 2 3]"},
  });
  // Object 5 is a stream, which is built here with its data. It stands for a form XObject, whose
  // resources sit in the stream dictionary.
  doc.set_object(
      5, 0,
      cos::Object::stream(cos::Stream::create(
          dict_of("<< /Subtype /Form /Resources << /Font << /F1 9 0 R >> >> >>"), cos::Bytes{'q'})));

  // With an empty dictionary set_resources drops the /Resources key, and the other keys and the
  // data must survive.
  ASSERT_TRUE(set_resources(doc, {5, 0}, cos::Dictionary{}));
  const auto form = doc.get_object(5, 0)->as_stream();
  ASSERT_NE(form, nullptr);
  EXPECT_FALSE(form->dict.contains("Resources"));
  EXPECT_EQ(written(form->dict.get("Subtype")), "/Form");
  EXPECT_EQ(cos::as_chars(form->data.bytes()), "q");

  // put_resources stores the empty dictionary instead of dropping the key, so the page keeps an
  // explicit, empty /Resources.
  ASSERT_TRUE(put_resources(doc, {6, 0}, cos::Dictionary{}));
  EXPECT_EQ(written(doc.get_object(6, 0)->as_dictionary()->get("Resources")), written(dict_of("<< >>")));

  const cos::Dictionary resources = dict_of("<< /XObject << /X 3 0 R >> >>");
  // With a dictionary that is not empty, set_resources replaces what is stored, here the empty
  // dictionary left by the call before.
  ASSERT_TRUE(set_resources(doc, {6, 0}, resources));
  EXPECT_EQ(written(doc.get_object(6, 0)->as_dictionary()->get("Resources")), written(resources));

  // Neither a dictionary nor a stream: refused, nothing stored.
  const auto refused = set_resources(doc, {7, 0}, dict_of("<< /Font << >> >>"));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, cos::ErrorKind::NotDictionary);
  EXPECT_EQ(refused.error().id, (cos::ObjectId{7, 0}));
  EXPECT_EQ(written(*doc.get_object(7, 0)), "[1 2 3]");
  // A missing object reads as Null, which is not a dictionary either.
  EXPECT_FALSE(put_resources(doc, {99, 0}, cos::Dictionary{}));
  EXPECT_FALSE(doc.has_object(99, 0));
}

TEST(RedactObjects, ObjectsEqualComparesKindsAndValuesDeeply) {
  struct Case {
    std::string a, b;
    bool equal;
  };
  // The kinds must match before values are compared, so the integer 1 differs from the real 1.0. A
  // literal and a hexadecimal string differ even when they hold the same bytes, and references are
  // compared with their generation. Reals are compared as numbers, which makes 0.0 equal to -0.0.
  const std::vector<Case> cases = {
      {"1", "1.0", false},
      {"0.0", "-0.0", true},
      {"null", "null", true},
      {"(ab)", "<6162>", false},
      {"(ab)", "(ab)", true},
      {"/N", "(N)", false},
      {"3 0 R", "3 1 R", false},
      {"[1 [2 /X]]", "[1 [2 /X]]", true},
      {"[1 2]", "[1 2 3]", false},
      {"<< /A 1 /B 2 >>", "<< /A 1 /B 2 >>", true},
      {"<< /A 1 /B 2 >>", "<< /A 1 >>", false},
      {"<< /A 1 >>", "<< /A 2 >>", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(objects_equal(parse(c.a), parse(c.b)), c.equal) << c.a << " vs " << c.b;
  }
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // NaN equals nothing, itself included, so an object that contains one never counts as unchanged.
  EXPECT_FALSE(objects_equal(cos::Object::real(nan), cos::Object::real(nan)));
  // Both streams get the same dictionary, so only the data can make them differ.
  const auto stream_of = [](std::string data) {
    return cos::Object::stream(
        cos::Stream::create(dict_of("<< /A 1 >>"), cos::Bytes(data.begin(), data.end())));
  };
  EXPECT_TRUE(objects_equal(stream_of("xy"), stream_of("xy")));
  EXPECT_FALSE(objects_equal(stream_of("xy"), stream_of("xz")));
}

TEST(RedactObjects, JoinStreamsEndsEachWithASpace) {
  const std::vector<cos::Bytes> streams = {{'a', 'b'}, {'c'}};
  // Without the space the last token of one stream and the first of the next would run together,
  // here as "abc". Each end is the offset just after that space: "ab " ends at 3 and "c " at 5.
  const Joined joined = join_streams(streams);
  EXPECT_EQ(std::string(joined.bytes.begin(), joined.bytes.end()), "ab c ");
  EXPECT_EQ(joined.ends, (std::vector<std::size_t>{3, 5}));

  const std::vector<cos::Bytes> with_empty = {{}, {'x'}};
  const Joined second = join_streams(with_empty);
  EXPECT_EQ(std::string(second.bytes.begin(), second.bytes.end()), " x ");
  // An empty stream still adds its space, so the ends keep growing and two streams never share
  // one.
  EXPECT_EQ(second.ends, (std::vector<std::size_t>{1, 3}));

  const Joined none = join_streams({});
  EXPECT_TRUE(none.bytes.empty());
  EXPECT_TRUE(none.ends.empty());
}

TEST(RedactObjects, GeneralFiltersAreTheNonImageOnes) {
  // Each general filter is accepted under its full name and its abbreviation. The match is exact,
  // so another case or a trailing space is refused below, and Crypt is refused although it is no
  // image filter.
  for (std::string_view name : {"FlateDecode", "Fl", "LZWDecode", "LZW", "ASCII85Decode", "A85",
                                "ASCIIHexDecode", "AHx", "RunLengthDecode", "RL"}) {
    EXPECT_TRUE(is_general_filter(name)) << name;
  }
  for (std::string_view name : {"DCTDecode", "DCT", "JPXDecode", "JBIG2Decode", "CCITTFaxDecode", "CCF",
                                "Crypt", "flatedecode", "", "FlateDecode "}) {
    EXPECT_FALSE(is_general_filter(name)) << name;
  }
}

// A document whose objects 1..n-1 each refer to the next, and object n is
// the number 42.
cos::Document chain_document(std::uint32_t n) {
  std::vector<Obj> objects;
  // For n = 3 this gives 1 -> 2, 2 -> 3 and 3 = 42, so a reference to object 1 takes three loads
  // to reach the number.
  for (std::uint32_t i = 1; i < n; ++i) objects.push_back({i, fmt::format("{} 0 R", i + 1)});
  objects.push_back({n, "42"});
  return testing::objects::document(objects);
}

TEST(RedactObjects, ResolveChainCountsItsLoads) {
  const cos::Document doc = chain_document(512);
  // A null pointer stands for an absent entry and reads as Null, not as an error. The result is a
  // success, so it can be dereferenced.
  EXPECT_EQ(written(*resolve_chain(doc, nullptr)), "null");
  const cos::Object plain = cos::Object::integer(7);
  EXPECT_EQ(written(*resolve_chain(doc, &plain)), "7");

  // 511 references: objects 2..512 are loaded, the last being the number.
  const cos::Object from_second = cos::Object::reference(2, 0);
  const auto shorter = resolve_chain(doc, &from_second);
  ASSERT_TRUE(shorter);
  EXPECT_EQ(written(*shorter), "42");
  // 512 references: the 512th load makes the chain too long.
  const cos::Object from_first = cos::Object::reference(1, 0);
  const auto too_long = resolve_chain(doc, &from_first);
  ASSERT_FALSE(too_long);
  EXPECT_EQ(too_long.error(), ChainError::TooLong);
  // The generation is not compared.
  const cos::Object other_generation = cos::Object::reference(512, 3);
  EXPECT_EQ(written(*resolve_chain(doc, &other_generation)), "42");
}

// A file whose cross-reference table places object 3 where no object is.
std::string file_with_a_lost_object() {
  std::string pdf = "%PDF-1.7\n";
  // The table needs the byte offset of each object, so the size is noted just before the object is
  // appended.
  const std::size_t first = pdf.size();
  pdf += "1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n";
  const std::size_t second = pdf.size();
  pdf += "2 0 obj\n3 0 R\nendobj\n";
  const std::size_t xref = pdf.size();
  // A table entry is exactly 20 bytes long, hence the ten padded digits and the space before the
  // line feed. Object 3 gets offset 5, which lies inside the header line, so no object starts
  // there.
  pdf += fmt::format("xref\n0 4\n0000000000 65535 f \n{:010} 00000 n \n{:010} 00000 n \n{:010} 00000 n \n",
                     first, second, 5);
  // The format call gives percent signs no special meaning, so %%EOF is written with both of them.
  pdf += fmt::format("trailer\n<< /Size 4 /Root 1 0 R >>\nstartxref\n{}\n%%EOF\n", xref);
  return pdf;
}

TEST(RedactObjects, ResolveChainTellsAnUnreadableObjectFromNull) {
  const cos::Document doc = testing::objects::open(file_with_a_lost_object());
  ASSERT_FALSE(doc.load_object(3)) << "the fixture must hold an object that cannot be loaded";
  // Object 2 loads well and itself refers to object 3, so the failure comes one step into the
  // chain.
  const cos::Object to_lost = cos::Object::reference(2, 0);
  const auto broken = resolve_chain(doc, &to_lost);
  ASSERT_FALSE(broken);
  // A caller that must not lose content can stop on this error, where a Null would look like an
  // entry that is simply empty.
  EXPECT_EQ(broken.error(), ChainError::Unreadable);
  // The object layer's resolve reads the same chain as a plain Null.
  EXPECT_TRUE(doc.resolve(to_lost)->is_null());
}

TEST(RedactObjects, DictionaryReadersResolveAndCopy) {
  cos::Document doc = testing::objects::document({
      {1, "<< /Type /Catalog >>"},
      {2, "<< /F1 5 0 R >>"},
      {3, "/NotADictionary"},
  });
  // Object 4 is a stream, to show that the readers accept one and use its dictionary.
  doc.set_object(4, 0, cos::Object::stream(cos::Stream::create(dict_of("<< /F2 6 0 R >>"), cos::Bytes{'x'})));
  const cos::Dictionary resources = dict_of("<< /Font 2 0 R /XObject 4 0 R /Pattern 3 0 R /Shading /Name >>");

  EXPECT_EQ(written(dict_entry(doc, resources, "Font")), written(dict_of("<< /F1 5 0 R >>")));
  EXPECT_EQ(written(dict_entry(doc, resources, "XObject")), written(dict_of("<< /F2 6 0 R >>")));
  // A wrong kind, whether behind a reference or written directly, and a missing key all read as an
  // empty dictionary, so callers can loop over the result without a check.
  EXPECT_TRUE(dict_entry(doc, resources, "Pattern").empty());
  EXPECT_TRUE(dict_entry(doc, resources, "Shading").empty());
  EXPECT_TRUE(dict_entry(doc, resources, "Properties").empty());

  EXPECT_EQ(written(*deref_dict(doc, cos::Object::reference(4, 0))), written(dict_of("<< /F2 6 0 R >>")));
  // Unlike dict_entry, deref_dict tells failure apart from an empty dictionary: both a name and
  // the missing object 77 give no value.
  EXPECT_FALSE(deref_dict(doc, cos::Object::reference(3, 0)));
  EXPECT_FALSE(deref_dict(doc, cos::Object::reference(77, 0)));

  // A stream counts as a dictionary here as well, while Null does not.
  EXPECT_FALSE(is_not_dictionary(doc, cos::Object::reference(2, 0)));
  EXPECT_FALSE(is_not_dictionary(doc, cos::Object::reference(4, 0)));
  EXPECT_TRUE(is_not_dictionary(doc, cos::Object::reference(3, 0)));
  EXPECT_TRUE(is_not_dictionary(doc, cos::Object::null()));
}

TEST(RedactObjects, ResourceCategoriesTellNameMapsApart) {
  struct Case {
    std::uint8_t parent;
    std::string_view key;
    std::uint8_t expected;
  };
  // The result depends on the parent's category as well as on the key. From 0, AP leads to 2 and
  // from there N leads to 1. Below 1 the keys are plain entry names, so even Font and AP give 0
  // there. Keys are case-sensitive and matched whole, so ap and Fonts give 0.
  const std::vector<Case> cases = {
      {0, "AP", 2},   {2, "N", 1},          {1, "AP", 0},         {0, "Fonts", 0},
      {0, "Font", 1}, {0, "Properties", 1}, {0, "ColorSpace", 1}, {0, "CharProcs", 1},
      {1, "Font", 0}, {0, "Contents", 0},   {2, "D", 1},          {0, "ap", 0},
  };
  for (const Case& c : cases) {
    // The cast makes the message show a number, since a std::uint8_t would be streamed as a
    // character.
    EXPECT_EQ(resource_category(c.parent, c.key), c.expected) << int(c.parent) << " " << c.key;
  }
}

TEST(RedactObjects, ReferenceIdsAndNameBytes) {
  const cos::Array values = array_of("[1 0 R /N 2 5 R (s) 7]");
  // The ids keep the order of the array and their generations, and the other values are skipped.
  EXPECT_EQ(reference_ids(values), (std::vector<cos::ObjectId>{{1, 0}, {2, 5}}));
  EXPECT_EQ(name_bytes(parse("/Helv")), "Helv");
  EXPECT_FALSE(name_bytes(parse("(Helv)")));
  // A reference is not followed, so the caller has to resolve a value before asking for its name.
  EXPECT_FALSE(name_bytes(parse("3 0 R")));
}

TEST(RedactObjects, FormBoxesAndMatricesTellAbsentFromUnusable) {
  const cos::Document doc = testing::objects::document({
      {1, "<< /Type /Catalog >>"},
      {2, "[0 0 10 20]"},
      {3, "100"},
  });
  struct Case {
    std::string entries;
    BoxRead::State state;
    Rect rect;
  };
  // A missing box and a null one are both Absent, whereas a box that is there but malformed is
  // Invalid, so a caller can treat the two differently. References inside the array are resolved:
  // [0 0 3 0 R 5] reads object 3 as 100 and gives {0, 0, 100, 5}.
  const std::vector<Case> boxes = {
      {"<< >>", BoxRead::State::Absent, {}},
      {"<< /BBox null >>", BoxRead::State::Absent, {}},
      {"<< /BBox [10 20 0 5] >>", BoxRead::State::Valid, {0, 5, 10, 20}},
      {"<< /BBox 2 0 R >>", BoxRead::State::Valid, {0, 0, 10, 20}},
      {"<< /BBox [0 0 3 0 R 5] >>", BoxRead::State::Valid, {0, 0, 100, 5}},
      {"<< /BBox [0 0 10] >>", BoxRead::State::Invalid, {}},
      {"<< /BBox [0 0 10 20 30] >>", BoxRead::State::Invalid, {}},
      {"<< /BBox [0 0 /W 20] >>", BoxRead::State::Invalid, {}},
      {"<< /BBox /Full >>", BoxRead::State::Invalid, {}},
  };
  for (const Case& c : boxes) {
    const BoxRead read = form_bbox(doc, dict_of(c.entries));
    EXPECT_EQ(read.state, c.state) << c.entries;
    // The rectangle has a meaning only in the Valid state, so the other rows leave it empty and it
    // is not compared.
    if (c.state == BoxRead::State::Valid) {
      EXPECT_EQ(read.rect, c.rect) << c.entries;
    }
  }

  struct MatrixCase {
    std::string entries;
    std::optional<Matrix> expected;
  };
  // A missing /Matrix is the identity, but a malformed one gives no value. Falling back to the
  // identity there would place the form's content wrongly without any notice.
  const std::vector<MatrixCase> matrices = {
      {"<< >>", Matrix{1, 0, 0, 1, 0, 0}},
      {"<< /Matrix [2 0 0 2 10 3 0 R] >>", Matrix{2, 0, 0, 2, 10, 100}},
      {"<< /Matrix [1 0 0 1 0] >>", std::nullopt},
      {"<< /Matrix [1 0 0 1 0 /Z] >>", std::nullopt},
      {"<< /Matrix /Identity >>", std::nullopt},
  };
  for (const MatrixCase& c : matrices) {
    EXPECT_EQ(xobject_matrix(doc, dict_of(c.entries)), c.expected) << c.entries;
  }
  // PDF number syntax has no way to write infinity, so this dictionary is built from objects
  // instead of parsed text.
  cos::Dictionary infinite;
  infinite.set("Matrix", cos::Object::array({cos::Object::integer(1), cos::Object::integer(0),
                                             cos::Object::integer(0), cos::Object::integer(1),
                                             cos::Object::real(std::numeric_limits<double>::infinity()),
                                             cos::Object::integer(0)}));
  EXPECT_FALSE(xobject_matrix(doc, infinite));
}

TEST(RedactObjects, ReadRectSkipsNonNumbers) {
  const cos::Document doc = testing::objects::document({{1, "<< /Type /Catalog >>"}, {2, "[5 6 1 2]"}});
  struct Case {
    std::string value;
    std::optional<Rect> expected;
  };
  // A non-number is dropped here, and the rest must be exactly four numbers: [0 /X 0 10 20] gives
  // {0, 0, 10, 20}. matrix_operands, by contrast, refuses a non-number among its six.
  const std::vector<Case> cases = {
      {"[0 0 10 20]", Rect{0, 0, 10, 20}},
      {"[10 20 0 0]", Rect{0, 0, 10, 20}},
      {"[0 /X 0 10 20]", Rect{0, 0, 10, 20}},
      {"2 0 R", Rect{1, 2, 5, 6}},
      {"[0 0 10]", std::nullopt},
      {"[0 0 10 20 30]", std::nullopt},
      {"/R", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(read_rect(doc, parse(c.value)), c.expected) << c.value;
}

TEST(RedactObjects, DecodingForPruningIsStrictAndSharesOneBudget) {
  const cos::Document doc = testing::objects::document({{1, "<< /Type /Catalog >>"}});
  const auto hex = [](std::string data) {
    return cos::Stream::create(dict_of("<< /Filter /ASCIIHexDecode >>"),
                               cos::Bytes(data.begin(), data.end()));
  };
  PruneBudget budget;
  // The budget counts decoded bytes. The seven bytes "414243>" decode to three, which fit into 5
  // and leave 2 for the next stream.
  budget.bytes = cos::StreamBudget(5);
  const auto first = decode_for_pruning(doc, hex("414243>"), budget);
  ASSERT_TRUE(first);
  EXPECT_EQ(std::string(first->begin(), first->end()), "ABC");
  EXPECT_EQ(budget.bytes.remaining, 2u);
  // Three more bytes do not fit in what is left.
  EXPECT_FALSE(decode_for_pruning(doc, hex("444546>"), budget));

  // Damaged data is an error, never a shortened result.
  PruneBudget fresh;
  // The fresh budget makes sure that the damage causes this failure and not the limit used up
  // above.
  EXPECT_FALSE(decode_for_pruning(doc, hex("41zz42>"), fresh));
  const cos::Stream flate_damaged =
      cos::Stream::create(dict_of("<< /Filter /FlateDecode >>"), cos::Bytes{0x78, 0x9c, 0x4b, 0x4c});
  // Damaged Flate data must be refused as well, since content rewritten from a partial result
  // would lose whatever came after the damage.
  EXPECT_FALSE(decode_for_pruning(doc, flate_damaged, fresh));
}

}  // namespace
}  // namespace vexa::redact
