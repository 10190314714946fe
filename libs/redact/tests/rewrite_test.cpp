// The content rewrite's walk: paths and clips, inline images, shadings,
// operators split over streams, comments at stream edges, the clean-up of
// marked-content replacement texts and the optional-content pre-pass.
#include <gtest/gtest.h>

#include "interp_support.hpp"
#include "redact_fixture.hpp"

namespace vexa::redact {
namespace {

using testing_support::Scene;
using testing_support::text_of;

const Rect kMark{100, 100, 200, 200};

TEST(RewriteTest, PathsUnderMarks) {
  struct Case {
    const char* name;
    std::string content;
    std::string expected;  // "(unchanged)" when the stream stays
    std::uint64_t removed;
  };
  const Case cases[] = {
      {"filled rectangle inside", "110 110 50 50 re f", "", 1},
      {"clip and fill inside", "110 110 50 50 re W f", "110 110 50 50 re\nW\nn\n", 1},
      // The clip still limits what follows: only the painting goes.
      {"clip and fill half under", "150 150 100 100 re W f", "150 150 100 100 re\nW\nn\n", 1},
      {"clip only", "110 110 50 50 re W n", "(unchanged)", 0},
      {"touching along an edge", "200 100 50 50 re f", "(unchanged)", 0},
      {"away from the mark", "300 300 50 50 re f", "(unchanged)", 0},
      {"stroked path partly under", "50 150 m 150 170 l S", "", 1},
      // A line has a box of no area; its stroke still paints under the mark.
      {"horizontal line across the mark", "50 150 m 250 150 l S", "", 1},
      {"horizontal line along the mark's edge", "50 200 m 250 200 l S", "(unchanged)", 0},
      {"path moved under by cm", "q 1 0 0 1 100 100 cm 10 10 20 20 re f Q", "q\n1 0 0 1 100 100 cm\nQ\n", 1},
      {"re with a non-number adds no point", "10 10 /x 20 re f", "(unchanged)", 0},
  };
  for (const auto& c : cases) {
    Scene scene;
    EXPECT_EQ(scene.rewrite(c.content, {kMark}), c.expected) << c.name;
    EXPECT_EQ(scene.stats.paths_removed, c.removed) << c.name;
  }
}

TEST(RewriteTest, PageWithoutStreamsOrMarksStaysAsItIs) {
  Scene scene;
  auto context = scene.context({kMark});
  EXPECT_TRUE(scene.run(context, {}).new_contents.empty());
  auto untouched = scene.run(context, {"0 0 10 10 re f", "BT /F1 10 Tf 300 300 Td (A) Tj ET"});
  ASSERT_EQ(untouched.new_contents.size(), 2u);
  EXPECT_FALSE(untouched.new_contents[0]);
  EXPECT_FALSE(untouched.new_contents[1]);
}

TEST(RewriteTest, InlineImageUnderAMarkGoesWhole) {
  Scene scene;
  const std::string image = "q 50 0 0 50 160 160 cm BI /W 1 /H 1 /CS /G /BPC 8 ID \x80 EI Q";
  EXPECT_EQ(scene.rewrite(image, {kMark}), "q\n50 0 0 50 160 160 cm\nQ\n");
  EXPECT_EQ(scene.stats.images_removed, 1u);
  EXPECT_EQ(scene.rewrite("q 50 0 0 50 300 300 cm BI /W 1 /H 1 /CS /G /BPC 8 ID \x80 EI Q", {kMark}),
            "(unchanged)");

  auto context = scene.context({kMark});
  context.inspect_only = true;
  auto inspected = scene.run(context, {image});
  EXPECT_EQ(inspected.found, 1u);
  EXPECT_FALSE(inspected.new_contents[0]);
}

TEST(RewriteTest, ShadingIsWrappedOnlyOutsideInspection) {
  Scene scene;
  const auto text = scene.rewrite("/Sh1 sh", {kMark});
  EXPECT_EQ(text.substr(0, 2), "q\n");
  EXPECT_NE(text.find("W*\nn\n/Sh1 sh\nQ\n"), std::string::npos) << text;

  auto context = scene.context({kMark});
  context.inspect_only = true;
  EXPECT_FALSE(scene.run(context, {"/Sh1 sh"}).new_contents[0]);
}

TEST(RewriteTest, OperatorSplitOverTwoStreamsRewritesBoth) {
  Scene scene;
  auto context = scene.context({kMark});
  auto outcome = scene.run(context, {"0 0 10", "10 re f 110 110 10 10 re f"});
  ASSERT_EQ(outcome.new_contents.size(), 2u);
  EXPECT_TRUE(outcome.new_contents[0]);
  ASSERT_TRUE(outcome.new_contents[1]);
  EXPECT_EQ(text_of(*outcome.new_contents[1]), "0 0 10 10 re\nf\n");
}

TEST(RewriteTest, CommentRunningAcrossStreamsIsKeptOpen) {
  Scene scene;
  // The first stream ends inside a comment that the second continues.
  auto context = scene.context({kMark});
  auto first = scene.run(context, {"110 110 10 10 re f % note", "more of the note\n0 0 1 1 re f"});
  ASSERT_TRUE(first.new_contents[0]);
  EXPECT_EQ(text_of(*first.new_contents[0]).back(), '%');
  EXPECT_FALSE(first.new_contents[1]);

  auto second = scene.run(context, {"0 0 1 1 re f % note", "more of the note\n110 110 10 10 re f"});
  EXPECT_FALSE(second.new_contents[0]);
  ASSERT_TRUE(second.new_contents[1]);
  EXPECT_EQ(text_of(*second.new_contents[1]).front(), '\n');
}

TEST(RewriteTest, PathBuiltInOneStreamAndPaintedInTheNextEndsWithoutPainting) {
  Scene scene;
  auto context = scene.context({kMark});
  auto outcome = scene.run(context, {"110 110 10 10 re", "f"});
  EXPECT_FALSE(outcome.new_contents[0]);
  ASSERT_TRUE(outcome.new_contents[1]);
  EXPECT_EQ(text_of(*outcome.new_contents[1]), "n\n");
}

TEST(RewriteTest, ReplacementTextsOfChangedSequencesAreStripped) {
  Scene scene;
  cos::Dictionary span;
  span.set("ActualText", cos::Object::string("SECRET"));
  span.set("MCID", cos::Object::integer(3));
  cos::Dictionary properties;
  properties.set("P0", cos::Object::reference(scene.document.add_dictionary(span)));
  scene.resources.set("Properties", cos::Object::dictionary(properties));

  const std::string changed =
      "/Span << /ActualText (SECRET) /Alt (x) /MCID 0 >> BDC BT /F1 10 Tf 120 150 Td (AB) Tj ET EMC";
  auto text = scene.rewrite(changed, {kMark});
  EXPECT_EQ(text.find("SECRET"), std::string::npos) << text;
  EXPECT_NE(text.find("/MCID 0"), std::string::npos) << text;
  EXPECT_EQ(scene.stats.property_lists_cleaned, 1u);

  // A named list becomes an inline one without the text; the shared resource stays.
  text = scene.rewrite("/Span /P0 BDC BT /F1 10 Tf 120 150 Td (A) Tj ET EMC", {kMark});
  EXPECT_NE(text.find("/Span <<"), std::string::npos) << text;
  EXPECT_EQ(text.find("SECRET"), std::string::npos) << text;

  // An untouched sequence keeps its list, also under a mark.
  text = scene.rewrite(
      "/Span << /ActualText (KEEP) >> BDC 0 0 1 1 re f EMC /Span << /ActualText (GONE) >> BDC 120 120 5 5 re "
      "f EMC",
      {kMark});
  EXPECT_NE(text.find("KEEP"), std::string::npos) << text;
  EXPECT_EQ(text.find("GONE"), std::string::npos) << text;
}

TEST(RewriteTest, PatternNamesOfRemovedPaintingsAreReported) {
  Scene scene;
  auto context = scene.context({kMark});
  auto outcome = scene.run(context, {"/Pattern cs /P1 scn /P2 SCN 110 110 10 10 re B 0 g 0 0 5 5 re f"});
  EXPECT_EQ(outcome.scn_patterns, (std::vector<std::string>{"P1", "P2"}));
  EXPECT_EQ(outcome.removed_pattern_names, (std::vector<std::string>{"P1", "P2"}));
}

TEST(RewriteTest, HiddenOptionalContentIsRemovedWhole) {
  Scene scene;
  cos::Dictionary group;
  group.set("Type", cos::Object::name("OCG"));
  group.set("Name", cos::Object::string("Layer"));
  const auto group_id = scene.document.add_dictionary(group);
  cos::Dictionary properties;
  properties.set("OC1", cos::Object::reference(group_id));
  scene.resources.set("Properties", cos::Object::dictionary(properties));

  auto context = scene.context({});
  context.remove_hidden_layers = true;
  context.optional_content.off.insert(group_id);
  auto outcome =
      scene.run(context, {"0 0 1 1 re f /OC /OC1 BDC /Span BMC 5 5 1 1 re f EMC EMC EMC 2 2 1 1 re f"});
  ASSERT_TRUE(outcome.new_contents[0]);
  // The stray EMC after the section stays.
  EXPECT_EQ(text_of(*outcome.new_contents[0]), "0 0 1 1 re\nf\nEMC\n2 2 1 1 re\nf\n");
  EXPECT_EQ(context.hidden_found, 1u);
}

TEST(RewriteTest, InspectionLeavesEveryStreamAsItIs) {
  Scene scene;
  auto context = scene.context({kMark});
  context.inspect_only = true;
  auto outcome = scene.run(context, {"110 110 10 10 re f BT /F1 10 Tf 120 150 Td (AB) Tj ET"});
  EXPECT_FALSE(outcome.new_contents[0]);
  EXPECT_EQ(outcome.found, 2u);  // glyphs; paths are not counted
}

}  // namespace
}  // namespace vexa::redact

namespace vexa::redact {
namespace {

std::string decoded_text(const cos::Document& document, cos::ObjectId id) {
  auto object = document.get_object(id.number, id.generation);
  const auto* stream = object->as_stream();
  if (stream == nullptr) return {};
  auto bytes = stream->decode_strict();
  return bytes ? text_of(*bytes) : std::string();
}

// The shared fixture's first page with a mark over each thing it draws but
// the hidden layer: page text, Type 3 text, an image, a path and the text
// of a form are gone from the new content; the layer's text stays.
TEST(RewriteTest, FixturePageLosesEverythingUnderItsMarks) {
  auto opened = fixture::open();
  ASSERT_TRUE(opened) << opened.error().fmt();
  cos::Document& document = *opened;
  const auto page = document.get_object(fixture::kPage1, 0);
  const cos::Dictionary resources = *page->as_dictionary()->get("Resources")->as_dictionary();
  const auto content = document.get_object(fixture::kContent1, 0);
  auto bytes = content->as_stream()->decode_strict();
  ASSERT_TRUE(bytes);

  interp::RedactionStats stats;
  interp::RewriteContext context;
  context.stats = &stats;
  context.mark_rects = {fixture::kPageTextArea, fixture::kType3Area, fixture::kImage8Area, fixture::kPathArea,
                        fixture::kFormTextArea};
  auto outcome = interp::rewrite_page(document, context, std::vector<cos::Bytes>{*bytes}, resources);
  ASSERT_FALSE(outcome.error) << outcome.error->fmt();
  ASSERT_TRUE(outcome.new_contents[0]);
  const auto text = text_of(*outcome.new_contents[0]);
  for (std::string_view gone : {fixture::kPageToken, fixture::kActualTextToken, std::string_view("(a)"),
                                std::string_view("/Im8 Do"), std::string_view("/Fm1 Do")})
    EXPECT_EQ(text.find(gone), std::string::npos) << gone << " in " << text;
  EXPECT_NE(text.find(fixture::kLayerToken), std::string::npos);
  EXPECT_NE(text.find("/Im1 Do"), std::string::npos);
  EXPECT_EQ(stats.images_removed, 1u);
  EXPECT_EQ(stats.paths_removed, 1u);
  EXPECT_EQ(stats.forms_replaced, 1u);
  EXPECT_EQ(stats.property_lists_cleaned, 1u);

  ASSERT_EQ(outcome.replaced_forms.size(), 1u);
  EXPECT_EQ(outcome.replaced_forms[0].old_form, (cos::ObjectId{fixture::kForm, 0}));
  EXPECT_EQ(decoded_text(document, outcome.replaced_forms[0].new_form).find(fixture::kFormToken),
            std::string::npos);

  // The check that follows finds nothing left under the marks.
  interp::RewriteContext check;
  check.mark_rects = context.mark_rects;
  check.inspect_only = true;
  cos::Dictionary new_resources = resources;
  cos::Dictionary xobjects = *new_resources.get("XObject")->as_dictionary();
  for (const auto& [name, id] : outcome.added_xobjects) xobjects.set(name, cos::Object::reference(id));
  new_resources.set("XObject", cos::Object::dictionary(xobjects));
  auto checked =
      interp::rewrite_page(document, check, std::vector<cos::Bytes>{*outcome.new_contents[0]}, new_resources);
  EXPECT_EQ(checked.found, 0u);
  EXPECT_FALSE(checked.error);
}

}  // namespace
}  // namespace vexa::redact
