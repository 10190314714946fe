/*
 * Applies redaction marks to small one-page documents and checks what happens to the page's
 * content streams. Each test builds the document with the helpers, runs apply_marks on it, and
 * reads the page dictionary again to see which streams were replaced and which references stayed
 * the same.
 */
#include "redact/page_pass.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pages/page_tree.hpp"
#include "redact/apply.hpp"
#include "redact/tests/redact_test_support.hpp"
#include "testing/object_fixture.hpp"

namespace vexa::redact {
namespace {

using testing::objects::Obj;

std::string stream_of(const std::string& entries, const std::string& data) {
  // The length counts only the data, not the line break written before endstream.
  return "<< " + entries + " /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream";
}

// One page (3) drawing `contents` with the Redact annotation 10 over
// x 70..200, y 95..115.
cos::Document page_with(const std::string& contents, const std::vector<Obj>& streams,
                        const std::string& resources = "") {
  // Objects carry explicit numbers, so a test's streams must avoid 1, 2, 3, 5 and 10 and match the
  // numbers named in its contents entry.
  std::vector<Obj> objects = {
      {1, "<< /Type /Catalog /Pages 2 0 R >>"},
      {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
      {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 5 0 R >> " +
              resources + " >> /Contents " + contents + " /Annots [10 0 R] >>"},
      {5, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"},
      {10, "<< /Type /Annot /Subtype /Redact /Rect [70 95 200 115] >>"},
  };
  objects.insert(objects.end(), streams.begin(), streams.end());
  return opened(objects);
}

// The lookup goes through the page tree each time, so a dictionary fetched after apply_marks
// reflects the changes, while one fetched before it remains a separate copy to compare with.
cos::Dictionary page_dictionary(const cos::Document& document) {
  const auto entry = pages::entry_at(document, 0);
  return entry ? entry->dictionary : cos::Dictionary{};
}

// Only the middle stream draws inside the mark: its baseline is at y 100, within 95..115, and the
// others are at 600 and 500.
TEST(PagePass, OnlyTheChangedPieceBecomesANewFlateStream) {
  cos::Document document =
      page_with("[20 0 R 21 0 R 22 0 R]",
                {{20, stream_of("", "BT /F1 12 Tf 72 600 Td (FIRST) Tj ET")},
                 {21, stream_of("/SVAdded /Mark /Custom 7", "BT /F1 12 Tf 72 100 Td (SECRET) Tj ET")},
                 {22, stream_of("", "BT /F1 12 Tf 72 500 Td (THIRD) Tj ET")}});
  ASSERT_TRUE(apply_marks(document, std::nullopt).has_value());
  const cos::Dictionary page = page_dictionary(document);
  const cos::Object* contents = page.get("Contents");
  ASSERT_TRUE(contents && contents->as_array());
  const cos::Array& list = *contents->as_array();
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0].as_reference(), (cos::ObjectId{20, 0}));
  EXPECT_EQ(list[2].as_reference(), (cos::ObjectId{22, 0}));
  const auto second = list[1].as_reference();
  ASSERT_TRUE(second.has_value());
  // The rewritten piece must get a new object number, while its neighbours keep their references
  // and their place in the drawing order.
  EXPECT_NE(second->number, 21u);
  const cos::ObjectPtr stream = document.get_object(second->number, second->generation);
  ASSERT_TRUE(stream && stream->as_stream());
  const cos::Dictionary& dict = stream->as_stream()->dict;
  EXPECT_EQ(dict.get_name("Filter"), std::optional<std::string_view>("FlateDecode"));
  // Entries of the old stream dictionary are carried over selectively: the SVAdded key is dropped
  // and an unrelated key such as Custom survives.
  EXPECT_FALSE(dict.contains("SVAdded"));
  EXPECT_FALSE(dict.contains("Length"));
  EXPECT_EQ(dict.get_integer("Custom"), 7);
  auto decoded = stream->as_stream()->decode(1 << 20);
  ASSERT_TRUE(decoded.has_value());
  // The search has to run on decoded data, since the text would not be recognisable in the
  // compressed bytes whether or not it was removed.
  EXPECT_EQ(std::string(decoded->begin(), decoded->end()).find("SECRET"), std::string::npos);
}

// The text sits at y 600, far above the mark, and annotation 10 has neither a fill colour nor
// overlay text, so there is nothing to remove and nothing to draw.
TEST(PagePass, PageWhoseMarksCoverNothingKeepsItsContentAndResources) {
  cos::Document document = page_with("20 0 R", {{20, stream_of("", "BT /F1 12 Tf 72 600 Td (FAR) Tj ET")}});
  const cos::Dictionary before = page_dictionary(document);
  ASSERT_TRUE(apply_marks(document, std::nullopt).has_value());
  const cos::Dictionary after = page_dictionary(document);
  // The entry must still be the single reference, not an array wrapped around it.
  EXPECT_EQ(after.get_reference("Contents"), (cos::ObjectId{20, 0}));
  EXPECT_TRUE(cos::Object::equals(*after.get("Resources"), *before.get("Resources")));
}

}  // namespace
}  // namespace vexa::redact
