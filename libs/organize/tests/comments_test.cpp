// Comment subtypes and pop-up pairing over a page's annotation list.
#include "organize/comments.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "organize/tests/organize_fixture.hpp"

namespace vexa::organize::comments {
namespace {

TEST(Comments, YieldsOnlyCommentSubtypes) {
  // Object 13 holds its subtype by reference, which must be followed to /Text. Object 15 differs
  // from it only in case and must be refused, as PDF names are case-sensitive.
  const cos::Document doc = fixture::document({
      {10, "<< /Subtype /Highlight /Popup 11 0 R >>"},
      {11, "<< /Subtype /Popup /Parent 10 0 R >>"},
      {12, "<< /Subtype /Link >>"},
      {13, "<< /Subtype 14 0 R >>"},
      {14, "/Text"},
      {15, "<< /Subtype /text >>"},
      {16, "<< /Subtype /Widget >>"},
      {17, "(not a dictionary)"},
  });
  // The array is copied out while the parsed temporary still lives; keeping only the pointer would
  // leave it dangling.
  const cos::Array annots = *fixture::parse(
                                 "[10 0 R 11 0 R 12 0 R 13 0 R 15 0 R 16 0 R 17 0 R 99 0 R "
                                 "<< /Subtype /FileAttachment >> << /Subtype (Ink) >>]")
                                 .as_array();
  AnnotationKinds kinds = annotation_kind(doc, annots);
  std::vector<std::string> found;
  while (auto comment = kinds.next()) {
    // The value is the item as listed, a reference or a direct dictionary, and /Subtype is printed
    // unresolved, hence "14 0 R" for object 13.
    found.push_back(fixture::text(comment->value) + " " + fixture::text(*comment->dictionary.get("Subtype")));
  }
  EXPECT_EQ(found, (std::vector<std::string>{"10 0 R /Highlight", "13 0 R 14 0 R",
                                             "<</Subtype /FileAttachment>> /FileAttachment"}));
  // Asking again after the end must still give nothing.
  EXPECT_FALSE(kinds.next().has_value());
  EXPECT_EQ(kCommentSubtypes.size(), 16u);
  EXPECT_TRUE(is_comment_subtype("StrikeOut"));
  EXPECT_FALSE(is_comment_subtype("Popup"));
}

TEST(Comments, PairsPopupsListedByReferenceWithDirectParents) {
  // Object 12 is a pop-up only through the reference to 14, which pairing does not follow, so it
  // yields no pair.
  const cos::Document doc = fixture::document({
      {10, "<< /Subtype /Text /Popup 11 0 R >>"},
      {11, "<< /Subtype /Popup /Parent 10 0 R >>"},
      {12, "<< /Subtype 14 0 R /Parent 10 0 R >>"},
      {13, "<< /Subtype /Popup /Parent 15 0 R >>"},
      {14, "/Popup"},
      {15, "10 0 R"},
      {16, "<< /Subtype /Popup /Parent << /Subtype /Text >> >>"},
      {17, "<< /Subtype /Popup /Parent 10 0 R >>"},
  });
  // The unnumbered pop-up has no id to pair, and 16 has a direct dictionary as its parent, so both
  // are passed over.
  const cos::Array annots =
      *fixture::parse("[10 0 R 11 0 R 12 0 R 13 0 R 16 0 R << /Subtype /Popup /Parent 10 0 R >> 17 0 R]")
           .as_array();
  PopupPairs pairs = pair_popups(doc, annots);
  // Pairs run from the pop-up to its parent, by object number. Two pop-ups may share a parent, as
  // 11 and 17 do.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> found;
  while (auto pair = pairs.next()) found.emplace_back(pair->first.number, pair->second.number);
  // 13 0 R's parent is stored as a reference, though it leads to another one.
  EXPECT_EQ(found, (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{11, 10}, {13, 15}, {17, 10}}));
}

}  // namespace
}  // namespace vexa::organize::comments
