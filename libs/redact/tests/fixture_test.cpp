/*
 * Checks the shared fixture itself, so that a redaction test can't pass merely because a token was
 * never there. Two helpers look objects up by number, one decoding a stream and one reading a name
 * entry, and both answer an empty string on failure, which the expectations then report as a
 * mismatch.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "pages/page_tree.hpp"
#include "redact_fixture.hpp"

namespace vexa::redact {
namespace {

// A missing object, one that is no stream and a failed decode all give an empty string. Decoding
// is given a limit of 1 << 20, or 1,048,576 bytes.
std::string decoded(const cos::Document& document, std::uint32_t number) {
  const cos::ObjectPtr object = document.get_object(number, 0);
  const cos::Stream* stream = object ? object->as_stream() : nullptr;
  if (!stream) return {};
  auto bytes = stream->decode(1 << 20);
  if (!bytes) return {};
  return std::string(bytes->begin(), bytes->end());
}

// Reads a plain dictionary or, failing that, the dictionary of a stream, so forms and annotations
// can be asked alike. A value that isn't a name, a reference included, gives an empty string.
std::string name_at(const cos::Document& document, std::uint32_t number, std::string_view key) {
  const cos::ObjectPtr object = document.get_object(number, 0);
  if (!object) return {};
  const cos::Dictionary* dictionary = object->as_dictionary();
  if (!dictionary && object->as_stream()) dictionary = &object->as_stream()->dict;
  const cos::Object* value = dictionary ? dictionary->get(key) : nullptr;
  const auto name = value ? value->as_name() : std::nullopt;
  return name ? std::string(*name) : std::string();
}

// The shared fixture opens and holds every hiding place its comment lists.
TEST(RedactFixtureTest, OpensWithEveryHidingPlace) {
  auto opened = fixture::open();
  ASSERT_TRUE(opened) << opened.error().fmt();
  const cos::Document& document = *opened;
  EXPECT_EQ(pages::list(document).size(), 2u);

  EXPECT_NE(decoded(document, fixture::kContent1).find(fixture::kPageToken), std::string::npos);
  EXPECT_NE(decoded(document, fixture::kContent1).find("/ActualText (ALTTOKEN) /MCID 0"), std::string::npos);
  EXPECT_NE(decoded(document, fixture::kForm).find(fixture::kFormToken), std::string::npos);
  EXPECT_NE(decoded(document, fixture::kContent2).find(fixture::kSecondPageText), std::string::npos);
  // Sizes are counted after decoding; a stream that couldn't be read would give 0.
  EXPECT_EQ(decoded(document, fixture::kImage8).size(), 16u);
  EXPECT_EQ(decoded(document, fixture::kImage1).size(), 2u);

  EXPECT_EQ(name_at(document, fixture::kForm, "Subtype"), "Form");
  EXPECT_EQ(name_at(document, fixture::kType3, "Subtype"), "Type3");
  EXPECT_EQ(name_at(document, fixture::kRedactMark, "Subtype"), "Redact");
  EXPECT_EQ(name_at(document, fixture::kComment, "Subtype"), "Text");
  EXPECT_EQ(name_at(document, fixture::kWidget, "Subtype"), "Widget");
  EXPECT_EQ(name_at(document, fixture::kWidget, "FT"), "Tx");
  EXPECT_EQ(name_at(document, fixture::kStructRoot, "Type"), "StructTreeRoot");
  EXPECT_EQ(name_at(document, fixture::kLayer, "Type"), "OCG");

  const cos::ObjectPtr mark = document.get_object(fixture::kRedactMark, 0);
  // Stops the test before the loop below uses the dictionary pointer.
  ASSERT_TRUE(mark && mark->as_dictionary());
  for (std::string_view key : {"QuadPoints", "IC", "OverlayText", "DA"}) {
    EXPECT_TRUE(mark->as_dictionary()->contains(key)) << key;
  }
}

}  // namespace
}  // namespace vexa::redact
