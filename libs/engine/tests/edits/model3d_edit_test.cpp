/*
 * Adds 3D models to a one-page document through the session and inspects the annotation that
 * results. The fixture finds the page's last annotation and decodes its normal appearance, so the
 * tests can compare how the poster was placed. One table covers the kinds of poster, the other the
 * refusals, which must leave the bytes and the undo stack as they were.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "annot/pages.hpp"
#include "engine/edit_op.hpp"
#include "engine/edits/pictures.hpp"
#include "engine/session.hpp"
#include "session_fixture.hpp"
#include "testing/image_files.hpp"
#include "testing/pdf_builder.hpp"

namespace vexa::engine {
namespace {

using testing::shared;
using test::png;

// The explicit length of 21 keeps the zero byte and the text after it. Without it the string would
// end at "U3D", which is the very input the refusal test expects to be rejected.
const std::string kModel = std::string("U3D\0rest of the model", 21);

struct ModelFixture : test::SessionFixture {
  ModelFixture() : SessionFixture(testing::text_pages({"One"}, 400, 400)) {}

  // The dictionary of the page's last annotation.
  cos::Dictionary last_annotation() {
    // Assertions that return early need a void function, so failures are recorded with EXPECT and
    // an empty dictionary is returned. The annotation must be an indirect reference; one written
    // inline in the array also gives the empty dictionary.
    const cos::Document& model = *doc().object_model;
    const auto ids = annot::page_ids(model);
    EXPECT_TRUE(ids && !ids->empty());
    if (!ids || ids->empty()) return {};
    const std::vector<cos::Object> annots = annot::page_annots(model, ids->front());
    EXPECT_FALSE(annots.empty());
    if (annots.empty() || !annots.back().as_reference()) return {};
    return annot::load_dict(model, *annots.back().as_reference());
  }

  // The decoded poster appearance of the page's last annotation.
  std::string poster_content() {
    const cos::Dictionary annot = last_annotation();
    const cos::Object* ap = annot.get("AP");
    // The markers returned on failure match none of the expected beginnings, so a missing or
    // unreadable appearance fails the comparison and is named in its message.
    if (!ap || !ap->as_dictionary() || !ap->as_dictionary()->get("N")) return "<none>";
    const cos::ObjectPtr normal = doc().object_model->resolve(*ap->as_dictionary()->get("N"));
    if (!normal || !normal->as_stream()) return "<none>";
    auto decoded = normal->as_stream()->decode_strict();
    return decoded ? std::string(decoded->begin(), decoded->end()) : "<undecodable>";
  }
};

TEST(Model3dEdit, PostersAreFittedIntoTheRectangle) {
  struct Case {
    const char* name;
    std::optional<PictureSource> poster;
    std::string content_start;
  };
  // The 200 x 100 posters shrink by 100 / 200 = 0.5 to fit the width, giving a height of 50 and a
  // margin of (100 - 50) / 2 = 25 below. The matrices differ because an image fills a unit square
  // and needs its full size, 100 by 50, while a PDF page is already in points and needs the factor
  // 0.5.
  const std::vector<Case> cases = {
      {"placeholder", std::nullopt, "0.94 g 0 0 100 100 re f\n"},
      // 200 x 100 pixels at 72 ppi: centred, half as high as the square.
      {"image", PictureSource{"poster.png", shared(png(200, 100)), 0}, "q 100 0 0 50 0 25 cm /Pic Do Q\n"},
      {"page of a PDF", PictureSource{"poster.pdf", shared(testing::text_pages({"P"}, 200, 100)), 0},
       "q 0.5 0 0 0.5 0 25 cm /Pic Do Q\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ModelFixture f;
    // The corners are given in reverse order, upper right first. The expected contents still
    // measure 100 x 100 from the origin, so the edit has to put the corners in order.
    EditOp::Add3dModel op{
        0, {100, 100, 0, 0}, shared(kModel), "Engine", annot::Activation3d::PageVisible, c.poster};
    auto applied = f.session.apply_edit(f.id, std::move(op));
    ASSERT_TRUE(applied) << applied.error().fmt();
    EXPECT_EQ(f.doc().undo_stack.back().label.text, "Add 3D model");
    const cos::Dictionary annot = f.last_annotation();
    EXPECT_EQ(annot.get_name("Subtype"), "3D");
    ASSERT_TRUE(annot.get("NM") && annot.get("NM")->as_string());
    EXPECT_EQ(annot.get("NM")->as_string()->bytes.size(), 36U);  // a fresh identity
    EXPECT_TRUE(f.poster_content().starts_with(c.content_start)) << f.poster_content();
  }
}

TEST(Model3dEdit, RefusalsRecordNothing) {
  struct Case {
    const char* name;
    EditOp::Add3dModel op;
    std::string message_start;
  };
  // Page index 4 is reported as page 5, since messages count from one. The thin rectangle is 100
  // wide but 0.5 high, which shows that one short side is enough for a refusal.
  const std::vector<Case> cases = {
      {"not a model",
       {0, {0, 0, 100, 100}, shared("U3D"), "", {}, PictureSource{"p.png", shared(png(4, 4)), 0}},
       "not a 3D model"},
      {"broken poster",
       {0, {0, 0, 100, 100}, shared(kModel), "", {}, PictureSource{"p.pdf", shared("%PDF-1.7 broken"), 0}},
       "couldn't use p.pdf: "},
      {"too thin",
       {0, {0, 0, 100, 0.5}, shared(kModel), "", {}, std::nullopt},
       "invalid rectangle for the 3D model (each side at least 1 pt)"},
      {"no such page", {4, {0, 0, 100, 100}, shared(kModel), "", {}, std::nullopt}, "page 5 does not exist"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ModelFixture f;
    const std::string before = f.bytes();
    auto applied = f.session.apply_edit(f.id, c.op);
    ASSERT_FALSE(applied);
    // Only the beginning is compared, because the message for a broken poster goes on with the
    // cause after the file name.
    EXPECT_TRUE(applied.error().fmt().starts_with(c.message_start)) << applied.error().fmt();
    EXPECT_TRUE(f.doc().undo_stack.empty());
    EXPECT_EQ(f.bytes(), before);
  }
}

}  // namespace
}  // namespace vexa::engine
