/*
 * Builds small documents in memory and checks how the /Resources of a Pages node are shared out
 * among pages and then pruned. own_page_resources first gives chosen pages an entry of their own;
 * prune_shared_resources and prune_tree_patterns can then drop removed objects from dictionaries
 * that no longer need them. Objects are addressed by number throughout, so the order of the bodies
 * handed to build decides what each check reads. Dictionaries are compared as written text.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "redact/content/resources.hpp"
#include "redact/tests/redact_test_docs.hpp"
#include "redact/tests/redact_test_support.hpp"

namespace vexa::redact {
namespace {

using testdocs::build;
using testdocs::dict_at;
using testdocs::stream;
using testing::objects::written;

// Three pages (3, 4, 5) under Pages node 2, which holds `node_resources`;
// page 5 may carry its own entries.
cos::Document three_pages(const std::string& node_resources, const std::string& third = "") {
  // Position in this list is the object number: contents are 6 to 8, the image is 9, and 10 is a
  // resources dictionary that matters only when `node_resources` names it. Pages 3 and 5 draw /Im,
  // while page 4 has empty content.
  return build({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 3 /Resources " + node_resources + " >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] /Contents 6 0 R >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] /Contents 7 0 R >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] /Contents 8 0 R " + third + ">>",
      stream("/Im Do"),
      stream(""),
      stream("/Im Do"),
      stream("", "/Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8"),
      "<< /XObject << /Im 9 0 R >> >>",
  });
}

TEST(RedactSharedResources, ChosenPagesShareOneNewResourcesObject) {
  cos::Document doc = three_pages("<< /XObject << /Im 9 0 R >> >>");
  // These are zero-based page positions, not object numbers: 0 and 1 mean objects 3 and 4.
  const std::size_t chosen[] = {0, 1};
  ASSERT_TRUE(own_page_resources(doc, chosen));
  // The page dictionaries are copies: keep them while their entries are read.
  const cos::Dictionary page1 = dict_at(doc, 3);
  const cos::Dictionary page2 = dict_at(doc, 4);
  const cos::Object* first = page1.get("Resources");
  const cos::Object* second = page2.get("Resources");
  ASSERT_TRUE(first && second);
  // A dictionary written directly into each page would fail here; the pages must point at one
  // object.
  ASSERT_TRUE(first->as_reference());
  EXPECT_EQ(first->as_reference(), second->as_reference());
  // The unchosen page still inherits, from the node, the same object.
  EXPECT_FALSE(dict_at(doc, 5).contains("Resources"));
  // The node held its resources in place before the call, so this also shows that they were moved
  // out into the new object.
  EXPECT_EQ(dict_at(doc, 2).get("Resources")->as_reference(), first->as_reference());
  EXPECT_EQ(written(*doc.get_object(first->as_reference()->number, 0)),
            norm("<< /XObject << /Im 9 0 R >> >>"));
}

TEST(RedactSharedResources, NodeLosesResourcesNoPageInherits) {
  cos::Document doc = three_pages("10 0 R", "/Resources << >> ");
  // With page 5 holding its own entry, choosing all three pages leaves nobody to inherit from node
  // 2, which is why its entry can go.
  const std::size_t chosen[] = {0, 1, 2};
  ASSERT_TRUE(own_page_resources(doc, chosen));
  EXPECT_FALSE(dict_at(doc, 2).contains("Resources"));
  // The node already had a reference, so the page receives that same reference and no further
  // object is needed.
  EXPECT_EQ(written(*dict_at(doc, 3).get("Resources")), "10 0 R");
  // A page with its own resources is left alone.
  EXPECT_EQ(written(*dict_at(doc, 5).get("Resources")), norm("<< >>"));
}

TEST(RedactSharedResources, HolderSearch) {
  // Page 4 climbs past node 3, which has no resources, to node 2. Page 5 and node 6 name each
  // other as parent, so that climb can never end. Page 7 has neither resources nor a parent.
  const cos::Document doc = build({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Resources << >> >>",
      "<< /Type /Pages /Parent 2 0 R /Kids [4 0 R] >>",
      "<< /Type /Page /Parent 3 0 R >>",
      "<< /Type /Page /Parent 6 0 R >>",
      "<< /Type /Pages /Parent 5 0 R >>",
      "<< /Type /Page >>",
  });
  struct Case {
    std::uint32_t page;
    HolderState state;
    std::uint32_t holder;
  };
  const std::vector<Case> cases = {
      {4, HolderState::Found, 2},
      {5, HolderState::Failed, 0},
      {7, HolderState::None, 0},
  };
  for (const Case& c : cases) {
    const Holder holder = resources_holder(doc, {c.page, 0});
    EXPECT_EQ(holder.state, c.state) << c.page;
    // The holder's id carries meaning only in the Found state, so it is not compared for the
    // others.
    if (c.state == HolderState::Found) {
      EXPECT_EQ(holder.id.number, c.holder) << c.page;
    }
  }
}

TEST(RedactSharedResources, RemovedImageStaysWhileAPageDrawsIt) {
  const cos::ObjectId removed[] = {{9, 0}};
  {
    // Page 5 still draws it through the node's resources.
    cos::Document doc = three_pages("<< /XObject << /Im 9 0 R >> >>");
    PruneBudget budget;
    ASSERT_TRUE(prune_shared_resources(doc, removed, {}, budget));
    EXPECT_EQ(written(*dict_at(doc, 2).get("Resources")), norm("<< /XObject << /Im 9 0 R >> >>"));
  }
  {
    // The pages drawing it have resources of their own now.
    cos::Document doc = three_pages("10 0 R");
    // Positions 0 and 2 are objects 3 and 5, the two pages that draw the image. Page 4 goes on
    // inheriting from the node but draws nothing, so it gives no reason to keep /Im there.
    const std::size_t chosen[] = {0, 2};
    ASSERT_TRUE(own_page_resources(doc, chosen));
    for (std::uint32_t page : {3u, 5u}) {
      // This is a copy, so the edit reaches the document only through set_object.
      cos::Object object = *doc.get_object(page, 0);
      object.as_dictionary()->set("Resources", testing::objects::parse("<< >>"));
      doc.set_object(page, 0, object);
    }
    PruneBudget budget;
    auto pruned = prune_shared_resources(doc, removed, {}, budget);
    ASSERT_TRUE(pruned) << pruned.error().fmt();
    // The node now holds a changed dictionary of its own in place of the reference 10 0 R, and the
    // emptied /XObject entry stays.
    EXPECT_EQ(written(*dict_at(doc, 2).get("Resources")), norm("<< /XObject << >> >>"));
    // The shared object itself is not changed in place.
    EXPECT_EQ(testdocs::text_of(doc, 10), norm("<< /XObject << /Im 9 0 R >> >>"));
  }
}

TEST(RedactSharedResources, UndecidedDrawingRefuses) {
  // Page 3 no longer draws the image and page 5's content cannot be read
  // whole, so whether the image is still drawn cannot be told.
  cos::Document doc = three_pages("<< /XObject << /Im 9 0 R >> >>");
  // The content ends after a name and a number, with no operator to use them.
  cos::Object content = cos::Object::stream(cos::Stream::create({}, cos::Bytes{'/', 'I', 'm', ' ', '5'}));
  doc.set_object(8, 0, content);
  // Page 3 has to stop drawing the image, since one certain use would settle the question and the
  // image would simply be kept.
  doc.set_object(6, 0, cos::Object::stream(cos::Stream::create({}, {})));
  const cos::ObjectId removed[] = {{9, 0}};
  PruneBudget budget;
  auto pruned = prune_shared_resources(doc, removed, {}, budget);
  ASSERT_FALSE(pruned);
  EXPECT_EQ(pruned.error().kind(), RedactError::Kind::NotVerified);
}

TEST(RedactSharedResources, SharedFormsLoseWhatTheyNoLongerDraw) {
  // The page draws form 4, but the form's content is only a path start, so its /Im entry names an
  // image it never draws.
  cos::Document doc = build({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /Resources << /XObject << /Fm 4 0 R >> >> /Contents 6 0 R >>",
      stream("0 0 m", "/Subtype /Form /BBox [0 0 1 1] /Resources << /XObject << /Im 5 0 R >> >>"),
      stream("", "/Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8"),
      stream("/Fm Do"),
  });
  const cos::ObjectId removed[] = {{5, 0}};
  PruneBudget budget;
  ASSERT_TRUE(prune_shared_resources(doc, removed, {}, budget));
  EXPECT_EQ(written(*dict_at(doc, 4).get("Resources")), norm("<< /XObject << >> >>"));
}

TEST(RedactSharedResources, TreePatternsGoFromNodesNoPageInherits) {
  // `third` decides whether page 4 has its own resources or inherits the patterns of node 2; page
  // 3 always has its own.
  const auto doc_with = [](const std::string& third) {
    return build({
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 /Resources << /Pattern << /P 5 0 R /Q 6 0 R >> >> >>",
        "<< /Type /Page /Parent 2 0 R /Resources << >> >>",
        "<< /Type /Page /Parent 2 0 R " + third + ">>",
        "<< /PatternType 2 >>",
        "<< /PatternType 2 >>",
    });
  };
  const cos::ObjectId removed[] = {{5, 0}};
  {
    cos::Document doc = doc_with("/Resources << >> ");
    ASSERT_TRUE(prune_tree_patterns(doc, removed));
    // Only /P names the removed object 5, so /Q stays.
    EXPECT_EQ(written(*dict_at(doc, 2).get("Resources")), norm("<< /Pattern << /Q 6 0 R >> >>"));
  }
  {
    cos::Document doc = doc_with("");
    ASSERT_TRUE(prune_tree_patterns(doc, removed));
    // Page 4 inherits here, so the node must not be rewritten at all, not even with equal content.
    EXPECT_FALSE(doc.is_in_overlay(2));
  }
  {
    // A page listed twice: nothing is changed.
    cos::Document doc = doc_with("/Resources << >> ");
    cos::Object node = *doc.get_object(2, 0);
    node.as_dictionary()->set("Kids", testing::objects::parse("[3 0 R 4 0 R 4 0 R]"));
    doc.set_object(2, 0, node);
    ASSERT_TRUE(prune_tree_patterns(doc, removed));
    // Both pages have their own resources, as in the first block, so the repeated kid alone keeps
    // /P in place.
    EXPECT_EQ(written(*dict_at(doc, 2).get("Resources")), norm("<< /Pattern << /P 5 0 R /Q 6 0 R >> >>"));
  }
}

}  // namespace
}  // namespace vexa::redact
