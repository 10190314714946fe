// XObjects drawn under redaction marks: images dropped or redacted, forms
// rewritten into copies, the nesting and form budgets, other XObjects, the
// names of what is drawn instead, and what the check after an apply finds.
#include <gtest/gtest.h>

#include "interp_support.hpp"
#include "redact/interp/internal.hpp"
#include "redact/tests/redact_test_support.hpp"

namespace vexa::redact {
namespace {

using testing_support::bytes_of;
using testing_support::Scene;
using testing_support::text_of;

// Appends a made-up operator x, so that the content parser takes the dictionary as its operand,
// and returns a copy of the first one found. Text that holds no readable dictionary gives an empty
// one without any error, so a typo in a test's dictionary shows up only in what the test then
// sees.
cos::Dictionary parse_dict(const std::string& text) {
  for (const auto& op : content::parse(cos::as_bytes(text + " x")).operations)
    for (const auto& operand : op.operands)
      if (const auto* dict = operand.as_dictionary()) return *dict;
  return {};
}

// A Scene that also keeps the page's XObject dictionary. The dictionary is put into `resources`
// again after each change, here and in the tests that fill `xobjects` themselves; do the same when
// adding entries by hand.
struct XScene : Scene {
  cos::Dictionary xobjects;

  cos::ObjectId add_xobject(const std::string& name, const std::string& dict, const std::string& data) {
    const auto id =
        document.add_object(cos::Object::stream(cos::Stream::create(parse_dict(dict), bytes_of(data))));
    xobjects.set(name, cos::Object::reference(id));
    resources.set("XObject", cos::Object::dictionary(xobjects));
    return id;
  }
  cos::ObjectId add_form(const std::string& name, const std::string& data, const std::string& extra = "") {
    return add_xobject(name, "<< /Type /XObject /Subtype /Form /BBox [0 0 100 100] " + extra + ">>", data);
  }
  // The pointer returned points into the object kept alive by `held`, and the next call to
  // stream() or decoded() replaces `held`. Finish with one stream before asking for another.
  const cos::Stream* stream(cos::ObjectId id) {
    held = document.get_object(id.number, id.generation);
    return held->as_stream();
  }
  std::string decoded(cos::ObjectId id) {
    // Goes through stream(), so it also ends the use of a pointer fetched earlier. Failed decoding
    // gives a fixed text instead of a crash, which then shows in the test's message.
    auto bytes = stream(id)->decode_strict();
    return bytes ? text_of(*bytes) : "(undecodable)";
  }
  cos::ObjectPtr held;
};

// Names come from a count kept in the context and are also checked against the dictionary. The
// first call gives 1; 2 is then taken by the dictionary, even with a null value, so the second
// gives 3; the third gives 4 although its dictionary is empty. Starting over for each dictionary
// could give two objects of a page the same name.
TEST(XObjectsTest, RedactedNamesSkipTakenOnes) {
  interp::RewriteContext context;
  cos::Dictionary xobjects;
  EXPECT_EQ(interp::next_redacted_name(context, xobjects), "SVRedacted1");
  xobjects.set("SVRedacted2", cos::Object::null());
  EXPECT_EQ(interp::next_redacted_name(context, xobjects), "SVRedacted3");
  // Another dictionary of the same page: the names made so far stay taken.
  EXPECT_EQ(interp::next_redacted_name(context, cos::Dictionary{}), "SVRedacted4");
}

TEST(XObjectsTest, ImageInsideAMarkIsDroppedUndecoded) {
  XScene scene;
  // Data no filter can read: the image must not need decoding.
  const auto id = scene.add_xobject(
      "Im1",
      "<< /Subtype /Image /Width 2 /Height 2 /BitsPerComponent 8 /ColorSpace /DeviceGray /Filter /Nope >>",
      "junk");
  auto context = scene.context({kMark});
  // The first drawing spans x from 99.999 to 200.004, so its left edge lies 0.001 outside the
  // mark, which begins at 100. Such a sliver must not turn it into a partly covered image, as that
  // would need its samples. The second drawing covers 0 to 10 and is far from the mark.
  auto outcome =
      scene.run(context, {"q 100.005 0 0 100 99.999 100 cm /Im1 Do Q q 10 0 0 10 0 0 cm /Im1 Do Q"});
  ASSERT_TRUE(outcome.new_contents[0]);
  EXPECT_EQ(text_of(*outcome.new_contents[0]),
            "q\n100.005 0 0 100 99.999 100 cm\nQ\nq\n10 0 0 10 0 0 cm\n/Im1 Do\nQ\n");
  EXPECT_EQ(scene.stats.images_removed, 1u);
  // The lists report that a drawing was dropped, not that the object is unused: the second /Im1 Do
  // is still in the new content.
  EXPECT_EQ(outcome.dropped_names, std::vector<std::string>{"Im1"});
  EXPECT_EQ(outcome.dropped_ids, std::vector<cos::ObjectId>{id});
}

TEST(XObjectsTest, FormUnderAMarkIsReplacedByARewrittenCopy) {
  XScene scene;
  // With the form moved to (100, 100), the text starts at (110, 150) and the square covers (50,
  // 50)-(55, 55). SVAdded and the wrong Length are there to show that the copy doesn't take them
  // over.
  const auto old = scene.add_form("Fm1", "BT /F1 10 Tf 10 50 Td (SECRET) Tj ET -50 -50 5 5 re f",
                                  "/Resources << /Font << /F1 " +
                                      std::to_string(scene.fonts.get("F1")->as_reference()->number) +
                                      " 0 R >> >> /SVAdded true /Length 99 ");
  auto context = scene.context({kMark});
  // The form sits at (100, 100): its text lies under the mark, its square does not.
  auto outcome = scene.run(context, {"q 1 0 0 1 100 100 cm /Fm1 Do Q /Fm1 Do"});
  ASSERT_TRUE(outcome.new_contents[0]);
  EXPECT_EQ(text_of(*outcome.new_contents[0]), "q\n1 0 0 1 100 100 cm\n/SVRedacted1 Do\nQ\n/Fm1 Do\n");
  ASSERT_EQ(outcome.added_xobjects.size(), 1u);
  const auto added = outcome.added_xobjects[0].second;
  EXPECT_EQ(outcome.added_xobjects[0].first, "SVRedacted1");
  ASSERT_EQ(outcome.replaced_forms.size(), 1u);
  EXPECT_EQ(outcome.replaced_forms[0].old_form, old);
  EXPECT_EQ(outcome.replaced_forms[0].new_form, added);
  EXPECT_EQ(outcome.dropped_ids, std::vector<cos::ObjectId>{old});
  EXPECT_EQ(scene.stats.forms_replaced, 1u);

  const auto* copy = scene.stream(added);
  ASSERT_NE(copy, nullptr);
  EXPECT_FALSE(copy->dict.contains("Length"));
  EXPECT_FALSE(copy->dict.contains("SVAdded"));
  EXPECT_TRUE(copy->dict.get("Filter")->is_name("FlateDecode"));
  const auto inner = scene.decoded(added);
  EXPECT_EQ(inner.find("SECRET"), std::string::npos) << inner;
  // The square has to survive, so the copy is a rewrite of the form and not an emptied one.
  EXPECT_NE(inner.find("re\nf"), std::string::npos) << inner;
  // The original stays for the other drawing.
  EXPECT_NE(scene.decoded(old).find("SECRET"), std::string::npos);
}

TEST(XObjectsTest, FormWhoseImageWasRedactedDrawsTheNewImage) {
  XScene scene;
  const auto image = scene.document.add_object(cos::Object::stream(cos::Stream::create(
      parse_dict("<< /Subtype /Image /Width 4 /Height 4 /BitsPerComponent 8 /ColorSpace /DeviceGray >>"),
      bytes_of(std::string(16, '\x80')))));
  cos::Dictionary inner;
  inner.set("Im1", cos::Object::reference(image));
  cos::Dictionary form_resources;
  form_resources.set("XObject", cos::Object::dictionary(inner));
  cos::Dictionary dict = parse_dict("<< /Subtype /Form /BBox [0 0 100 100] >>");
  dict.set("Resources", cos::Object::dictionary(form_resources));
  // Built by hand because the form's resources must refer to an image that isn't among the page's
  // own XObjects.
  const auto form = scene.document.add_object(
      cos::Object::stream(cos::Stream::create(dict, bytes_of("q 100 0 0 100 0 0 cm /Im1 Do Q"))));
  scene.xobjects.set("Fm1", cos::Object::reference(form));
  scene.resources.set("XObject", cos::Object::dictionary(scene.xobjects));

  auto context = scene.context({kMark});
  // The image covers (50, 50)-(150, 150): a quarter of it lies under the mark.
  auto outcome = scene.run(context, {"q 1 0 0 1 50 50 cm /Fm1 Do Q"});
  ASSERT_EQ(outcome.added_xobjects.size(), 1u);
  // The form's content is rewritten before its copy is named, so the image inside takes
  // SVRedacted1 and the copy gets 2. The dropped ids follow the same order, the image first and
  // then the form.
  EXPECT_EQ(outcome.added_xobjects[0].first, "SVRedacted2");
  EXPECT_EQ(scene.stats.images_redacted, 1u);
  const auto copy = outcome.added_xobjects[0].second;
  EXPECT_NE(scene.decoded(copy).find("/SVRedacted1 Do"), std::string::npos) << scene.decoded(copy);
  const auto* copied = scene.stream(copy);
  const auto* xobjects = copied->dict.get("Resources")->as_dictionary()->get("XObject")->as_dictionary();
  EXPECT_TRUE(xobjects->contains("SVRedacted1"));
  // The old name must leave the copy's resources as well. Otherwise the copy would still lead to
  // the image with all its samples.
  EXPECT_FALSE(xobjects->contains("Im1"));
  EXPECT_EQ(outcome.dropped_ids, (std::vector<cos::ObjectId>{image, form}));
}

// A masked image partly under a mark is redacted like any other: the copy
// drawn instead has its own blanked copy of the mask, and the check after
// the apply finds nothing left.
TEST(XObjectsTest, MaskedImageIsRedactedWithItsMask) {
  XScene scene;
  const auto mask = scene.document.add_object(cos::Object::stream(cos::Stream::create(
      parse_dict("<< /Subtype /Image /Width 4 /Height 4 /BitsPerComponent 8 /ColorSpace /DeviceGray >>"),
      bytes_of(std::string(16, '\x40')))));
  const auto image = scene.add_xobject(
      "Im1",
      "<< /Subtype /Image /Width 4 /Height 4 /BitsPerComponent 8 /ColorSpace /DeviceGray /SMask " +
          std::to_string(mask.number) + " 0 R >>",
      std::string(16, '\x80'));
  auto context = scene.context({kMark});
  // The image covers (50, 50)-(150, 150): its top right quarter is under the mark.
  auto outcome = scene.run(context, {"q 100 0 0 100 50 50 cm /Im1 Do Q"});
  EXPECT_EQ(scene.stats.images_redacted, 1u);
  ASSERT_EQ(outcome.added_xobjects.size(), 1u);
  const auto* copy = scene.stream(outcome.added_xobjects[0].second);
  ASSERT_TRUE(copy);
  const auto new_mask = copy->dict.get_reference("SMask");
  ASSERT_TRUE(new_mask);
  EXPECT_NE(*new_mask, mask);
  const std::string blanked = scene.decoded(*new_mask);
  // The 4 by 4 mask is stretched over 100 units, 25 to a sample, with the top row first. The mark
  // covers x and y from 100 on, which is columns 2 and 3 of rows 0 and 1. Each of those rows
  // becomes 40 40 FF FF and the lower eight samples stay 40. In a soft mask FF is fully opaque, so
  // the blanked area hides what lies behind it.
  EXPECT_EQ(blanked, std::string(2, '\x40') + std::string(2, '\xFF') + std::string(2, '\x40') +
                         std::string(2, '\xFF') + std::string(8, '\x40'));
  // The mask object is left alone and a new one is made, since other images could share it.
  EXPECT_EQ(scene.decoded(mask), std::string(16, '\x40'));
  EXPECT_EQ(outcome.dropped_ids, (std::vector<cos::ObjectId>{image}));

  interp::RewriteContext check;
  check.mark_rects = {kMark};
  check.inspect_only = true;
  // The original is checked first and must be found. Without this the 0 for the copy below could
  // also come from a check that finds nothing at all.
  EXPECT_EQ(scene.run(check, {"q 100 0 0 100 50 50 cm /Im1 Do Q"}).found, 1u);
  scene.xobjects.set("SVRedacted1", cos::Object::reference(outcome.added_xobjects[0].second));
  scene.resources.set("XObject", cos::Object::dictionary(scene.xobjects));
  EXPECT_EQ(scene.run(check, {"q 100 0 0 100 50 50 cm /SVRedacted1 Do Q"}).found, 0u);
}

TEST(XObjectsTest, FormDrawnTwiceUnderMarksGetsTwoCopies) {
  XScene scene;
  scene.add_form("Fm1", "0 0 50 50 re f");
  auto context = scene.context({kMark});
  // The two positions put different parts of the form under the mark, so a copy made for one
  // drawing can't serve the other in general. Each drawing gets its own copy, here even though the
  // square lies under the mark both times.
  auto outcome = scene.run(context, {"q 1 0 0 1 100 100 cm /Fm1 Do Q q 1 0 0 1 120 120 cm /Fm1 Do Q"});
  ASSERT_EQ(outcome.added_xobjects.size(), 2u);
  EXPECT_EQ(outcome.added_xobjects[0].first, "SVRedacted1");
  EXPECT_EQ(outcome.added_xobjects[1].first, "SVRedacted2");
  EXPECT_NE(outcome.added_xobjects[0].second, outcome.added_xobjects[1].second);
}

TEST(XObjectsTest, FormsNotNeedingAChangeAreKept) {
  struct Case {
    const char* name;
    std::string dict_extra;
    std::string data;
    std::string drawing;
  };
  // The first form's box lands on (300, 300)-(400, 400), so it can be skipped unread. The second's
  // box lands on (99, 99)-(199, 199) and reaches the mark, so its content is read, but its square
  // lies at (59, 59)-(64, 64). With nothing to remove, no copy is made and the page content stays
  // as it is.
  const Case cases[] = {
      // Undecodable data shows that the content was never read.
      {"mapped BBox misses every mark", "/Filter /Nope ", "junk", "q 1 0 0 1 300 300 cm /Fm1 Do Q"},
      {"touched, nothing under the mark", "", "-40 -40 5 5 re f", "q 1 0 0 1 99 99 cm /Fm1 Do Q"},
  };
  for (const auto& c : cases) {
    XScene scene;
    scene.add_form("Fm1", c.data, c.dict_extra);
    auto context = scene.context({kMark});
    auto outcome = scene.run(context, {c.drawing});
    EXPECT_FALSE(outcome.new_contents[0]) << c.name;
    EXPECT_TRUE(outcome.added_xobjects.empty()) << c.name;
    EXPECT_EQ(scene.stats.xobjects_removed, 0u) << c.name;
  }
}

TEST(XObjectsTest, FormsThatCannotBeReadStopBeingDrawn) {
  struct Case {
    const char* name;
    std::string dict;
    bool with_marks;
    bool dropped;
  };
  // A form without a BBox can't be ruled out by position, and its data can't be read either, so
  // under marks its drawing goes. A Matrix of five numbers leaves the position unknown, which
  // matters only if there are marks: the same form is kept without them.
  const Case cases[] = {
      {"no BBox, undecodable", "<< /Subtype /Form /Filter /Nope >>", true, true},
      {"unusable Matrix with marks", "<< /Subtype /Form /BBox [0 0 1 1] /Matrix [1 0 0 1 0] >>", true, true},
      {"unusable Matrix, hidden text mode", "<< /Subtype /Form /BBox [0 0 1 1] /Matrix [1 0 0 1 0] >>", false,
       false},
  };
  for (const auto& c : cases) {
    XScene scene;
    scene.add_xobject("Fm1", c.dict, "junk");
    auto context = scene.context(c.with_marks ? std::vector<Rect>{kMark} : std::vector<Rect>{});
    if (!c.with_marks) context.visible_area = Rect{0, 0, 612, 792};
    auto outcome = scene.run(context, {"/Fm1 Do"});
    EXPECT_EQ(outcome.new_contents[0].has_value(), c.dropped) << c.name;
    EXPECT_EQ(scene.stats.xobjects_removed, c.dropped ? 1u : 0u) << c.name;
  }
}

// Forms 1 .. 51, each drawing the next; all lie under the mark.
TEST(XObjectsTest, InnermostOfFiftyOneNestedFormsIsDropped) {
  XScene scene;
  std::vector<cos::ObjectId> ids;
  cos::Dictionary inner_xobjects;
  // Built from the innermost form outwards, because each form's resources need the id of the one
  // it draws. The outermost is thus the last id added.
  for (int level = 51; level >= 1; --level) {
    std::string data = level == 51 ? "0 0 10 10 re f" : "/Next Do";
    cos::Dictionary dict = parse_dict("<< /Subtype /Form /BBox [0 0 200 200] >>");
    if (level != 51) {
      cos::Dictionary res;
      res.set("XObject", cos::Object::dictionary(inner_xobjects));
      dict.set("Resources", cos::Object::dictionary(res));
    }
    const auto id = scene.document.add_object(cos::Object::stream(cos::Stream::create(dict, bytes_of(data))));
    inner_xobjects = {};
    inner_xobjects.set("Next", cos::Object::reference(id));
    ids.push_back(id);
  }
  scene.xobjects.set("Fm1", cos::Object::reference(ids.back()));
  scene.resources.set("XObject", cos::Object::dictionary(scene.xobjects));
  auto context = scene.context({kMark});
  auto outcome = scene.run(context, {"q 1 0 0 1 100 100 cm /Fm1 Do Q"});
  EXPECT_FALSE(outcome.error);
  EXPECT_EQ(scene.stats.xobjects_removed, 1u);
  EXPECT_EQ(scene.stats.paths_removed, 0u);  // the innermost content is never reached
  // The 50 outer forms are all copied, since each draws something that changed: the fiftieth loses
  // its Do, and every form above it has to name the new copy of the one below.
  EXPECT_EQ(scene.stats.forms_replaced, 50u);
  EXPECT_EQ(outcome.replaced_forms.size(), 50u);
}

TEST(XObjectsTest, SpentFormBudgetRefusesThePage) {
  XScene scene;
  scene.add_form("Fm1", "0 0 5 5 re f");
  auto context = scene.context({kMark});
  // Leaves room for one form, so the first drawing is rewritten and the second runs out. The
  // message names 50000 all the same; it is fixed text and doesn't follow the budget set here.
  context.form_budget.forms_left = 1;
  auto outcome = scene.run(context, {"q 1 0 0 1 100 100 cm /Fm1 Do Q q 1 0 0 1 110 110 cm /Fm1 Do Q"});
  ASSERT_TRUE(outcome.error);
  EXPECT_NE(outcome.error->fmt().find("the page draws more than 50000 form XObjects"), std::string::npos)
      << outcome.error->fmt();
  // The second drawing stays; the caller refuses the page.
  ASSERT_TRUE(outcome.new_contents[0]);
  EXPECT_NE(text_of(*outcome.new_contents[0]).find("/Fm1 Do"), std::string::npos);

  auto inspect = scene.context({kMark});
  inspect.inspect_only = true;
  // Inspection doesn't fail on a spent budget: with none left it still reports a finding and no
  // error.
  inspect.form_budget.forms_left = 0;
  auto counted = scene.run(inspect, {"q 1 0 0 1 100 100 cm /Fm1 Do Q"});
  EXPECT_FALSE(counted.error);
  EXPECT_EQ(counted.found, 1u);
}

TEST(XObjectsTest, OtherXObjectsUnderMarksOrWithoutGeometryAreDropped) {
  struct Case {
    const char* name;
    std::string dict;
    std::string drawing;
    bool with_marks;
    bool dropped;
  };
  // Without a BBox the unit square is taken as the area drawn, so the first two cases cover 120 to
  // 170 and 300 to 350. The last one can't be placed because of its five-number Matrix and is
  // dropped even with no marks, unlike a form in the same state, which is kept.
  const Case cases[] = {
      {"PS under a mark", "<< /Subtype /PS >>", "q 50 0 0 50 120 120 cm /X1 Do Q", true, true},
      {"PS away from the marks", "<< /Subtype /PS >>", "q 50 0 0 50 300 300 cm /X1 Do Q", true, false},
      {"no subtype, BBox under a mark", "<< /BBox [0 0 150 150] >>", "/X1 Do", true, true},
      {"five-number Matrix, no marks at all", "<< /Subtype /PS /Matrix [1 0 0 1 0] >>", "/X1 Do", false,
       true},
  };
  for (const auto& c : cases) {
    XScene scene;
    scene.add_xobject("X1", c.dict, "");
    auto context = scene.context(c.with_marks ? std::vector<Rect>{kMark} : std::vector<Rect>{});
    if (!c.with_marks) context.visible_area = Rect{0, 0, 612, 792};
    auto outcome = scene.run(context, {c.drawing});
    EXPECT_EQ(outcome.new_contents[0].has_value(), c.dropped) << c.name;
    EXPECT_EQ(scene.stats.xobjects_removed, c.dropped ? 1u : 0u) << c.name;
  }
}

TEST(XObjectsTest, DoThatDrawsNothingKnownIsKept) {
  XScene scene;
  // An integer where a stream belongs. Neither this name nor the missing one draws anything, so
  // both Do operators stay although the area lies under the mark.
  scene.xobjects.set("Direct", cos::Object::integer(3));
  scene.resources.set("XObject", cos::Object::dictionary(scene.xobjects));
  EXPECT_EQ(scene.rewrite("q 50 0 0 50 120 120 cm /Missing Do /Direct Do Q", {kMark}), "(unchanged)");
}

// The check after an apply finds what a rewrite would still remove, forms
// included, and images that still show something under a mark.
TEST(XObjectsTest, InspectionCountsFormsAndImages) {
  XScene scene;
  scene.add_form("Fm1", "BT /F1 10 Tf 10 50 Td (AB) Tj ET",
                 "/Resources << /Font << /F1 " +
                     std::to_string(scene.fonts.get("F1")->as_reference()->number) + " 0 R >> >> ");
  scene.add_xobject("Im1",
                    "<< /Subtype /Image /Width 1 /Height 1 /BitsPerComponent 8 /ColorSpace /DeviceGray >>",
                    std::string(1, '\xff'));
  auto context = scene.context({kMark});
  context.inspect_only = true;
  auto outcome = scene.run(context, {"q 1 0 0 1 100 100 cm /Fm1 Do Q q 50 0 0 50 120 120 cm /Im1 Do Q"});
  EXPECT_FALSE(outcome.new_contents[0]);
  EXPECT_TRUE(outcome.added_xobjects.empty());
  // The form's text starts at (110, 150), and both A and B lie under the mark. The glyphs are
  // counted one by one, not as one form.
  EXPECT_EQ(outcome.found, 3u);  // two glyphs in the form, one image
}

TEST(XObjectsTest, HiddenXObjectIsDroppedAndItsAnswerCached) {
  XScene scene;
  const auto group = scene.document.add_dictionary(parse_dict("<< /Type /OCG /Name (L) >>"));
  scene.add_xobject("Im1",
                    "<< /Subtype /Image /Width 1 /Height 1 /BitsPerComponent 8 /ColorSpace /DeviceGray /OC " +
                        std::to_string(group.number) + " 0 R >>",
                    "x");
  // No marks are set, so the image can be dropped only because its optional content group is
  // switched off.
  auto context = scene.context({});
  context.remove_hidden_layers = true;
  context.optional_content.off.insert(group);
  auto outcome = scene.run(context, {"/Im1 Do /Im1 Do"});
  ASSERT_TRUE(outcome.new_contents[0]);
  EXPECT_EQ(text_of(*outcome.new_contents[0]), "");
  EXPECT_EQ(context.hidden_found, 2u);
  // The count goes by drawing and the cache by object: two drawings of one image make two findings
  // but a single cached answer.
  EXPECT_EQ(context.xobject_oc_cache.size(), 1u);
}

}  // namespace
}  // namespace vexa::redact
