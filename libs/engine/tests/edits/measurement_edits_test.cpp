/*
 * Runs measurement edits through a session and reads the results back from the document's object
 * model. A helper builds the edits from bare points with one shared scale, and tables of cases
 * pair them with an expected value or an expected refusal. Each table case opens its own fixture,
 * so the undo stack and the listing hold nothing from the case before. The last test applies no
 * edit: it calls the review services directly on a turned page and on a document without content.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine/edit_op.hpp"
#include "engine/review/measure_services.hpp"
#include "engine/session.hpp"
#include "measure/annotations.hpp"
#include "measure/viewport.hpp"
#include "session_fixture.hpp"
#include "testing/pdf_builder.hpp"

namespace vexa::engine {
namespace {

std::string blank_pdf() {
  return testing::make_pdf({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 400 400] >>",
  });
}

EditOp measurement(EditOp::MeasureKind kind, std::vector<measure::Point> points) {
  EditOp::AddMeasurement op;
  op.kind = kind;
  op.request.points = std::move(points);
  // One inch is 72 user units and 2.54 cm, so a distance of 72 units comes to 2.54 cm and is
  // listed with one decimal as "2.5 cm".
  op.request.scale = *measure::scale_from_factor("cm", 1, 2.54 / 72);
  op.request.label = "room";
  return op;
}

// Each measurement edit is one undo step under its own label; undo gives
// back the document exactly.
TEST(MeasurementEdits, ApplyAndUndo) {
  using K = EditOp::MeasureKind;
  struct Case {
    EditOp op;
    const char* label;
    const char* value;  // of the measurement listed afterwards; empty for none
  };
  EditOp::SetMeasurementScale scale{0, {0, 0, 200, 200}, "Plan", *measure::scale_from_factor("m", 2, 0.5)};
  // The perimeter runs along the given points without closing the shape: 72 + 72 = 144 units, or
  // 5.08 cm, shown as 5.1. The area does close it: 72 x 72 = 5184 square units, times (2.54 / 72)
  // squared, is 6.4516, shown as 6.5. So the factor must be squared for areas.
  const Case cases[] = {
      {measurement(K::Distance, {{0, 0}, {72, 0}}), "Measure distance", "2.5 cm"},
      {measurement(K::Perimeter, {{0, 0}, {72, 0}, {72, 72}}), "Measure perimeter", "5.1 cm"},
      {measurement(K::Area, {{0, 0}, {72, 0}, {72, 72}, {0, 72}}), "Measure area", "6.5 cm^2"},
      {scale, "Set measurement scale", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    test::SessionFixture f(blank_pdf());
    // Taken before the edit, because the undo at the end is compared with these bytes.
    const std::string original = f.bytes();
    EXPECT_EQ(c.op.label().text, c.label);
    auto applied = f.session.apply_edit(f.id, c.op);
    ASSERT_TRUE(applied) << applied.error().fmt();
    ASSERT_EQ(f.doc().undo_stack.size(), 1u);
    const cos::Document& model = *f.doc().object_model;
    const measure::MeasurementListing listing = measure::list_measurements(model);
    if (*c.value) {
      ASSERT_EQ(listing.measurements.size(), 1u);
      EXPECT_EQ(listing.measurements[0].value.label, c.value);
      EXPECT_EQ(listing.measurements[0].label, "room");
      EXPECT_EQ(listing.measurements[0].id.size(), 36u);
    } else {
      // Setting a scale adds no measurement to list, so it is read back at a point. (100, 100)
      // lies inside the 200 x 200 viewport; the defaults passed here would show up as a wrong unit
      // or factor if the viewport were not found.
      const auto at = measure::scale_at(model, 0, {100, 100}, measure::kDefaultUnit, measure::kDefaultFactor);
      ASSERT_TRUE(at);
      EXPECT_EQ(at->unit, "m");
      EXPECT_EQ(at->x, 0.5);
    }
    auto undone = f.session.undo(f.id);
    ASSERT_TRUE(undone);
    EXPECT_EQ(f.bytes(), original);
  }
}

TEST(MeasurementEdits, RefusalsShowTheMeasurementMessage) {
  using K = EditOp::MeasureKind;
  struct Case {
    EditOp op;
    const char* message;
  };
  // The rectangle runs from y 0 to y 0, so it has a width but no height.
  EditOp::SetMeasurementScale flat{0, {0, 0, 200, 0}, "", *measure::scale_from_factor("m", 2, 0.5)};
  // Page indices count from zero and the blank document has one page, so index 0 is the only valid
  // one.
  EditOp::SetMeasurementScale missing_page{3, {0, 0, 200, 200}, "", *measure::scale_from_factor("m", 2, 0.5)};
  // The three area points lie on one line and enclose nothing, so the count of points is enough
  // but the area is zero.
  const Case cases[] = {
      {measurement(K::Area, {{0, 0}, {10, 0}, {20, 0}}), "measurement must have a positive length or area"},
      {measurement(K::Distance, {{0, 0}}), "distance needs exactly two points"},
      {flat, "viewport needs a positive rectangle and a name of at most 256 bytes"},
      {missing_page, "measurement page does not exist"},
  };
  for (const Case& c : cases) {
    test::SessionFixture f(blank_pdf());
    const std::string original = f.bytes();
    auto applied = f.session.apply_edit(f.id, c.op);
    ASSERT_FALSE(applied) << c.message;
    EXPECT_EQ(applied.error().fmt(), c.message);
    EXPECT_TRUE(f.doc().undo_stack.empty());
    // A refused edit must leave the bytes alone as well as the undo stack; an empty stack by
    // itself would not show a half-applied change.
    EXPECT_EQ(f.bytes(), original);
  }
}

// The services hand the document's object model to the measurement layer
// and show its refusals as text.
TEST(MeasurementServices, ConvertScaleSnapAndRefuse) {
  // The quarter turn makes the 400 x 300 page 300 wide and 400 high in the view. The user origin,
  // at the lower left, turns to the upper left, where the view's origin is, and the far corner
  // (400, 300) lands at (300, 400).
  test::SessionFixture f(testing::make_pdf({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 400 300] /Rotate 90 /Contents 4 0 R >>",
      testing::stream("10 20 m 110 20 l S"),
  }));
  const OpenDocument& doc = f.doc();
  const auto user = review::measure_view_to_user(doc, 0, {0, 0});
  ASSERT_TRUE(user) << user.error();
  EXPECT_EQ(*user, (measure::Point{0, 0}));
  const auto view = review::measure_user_to_view(doc, 0, {400, 300});
  ASSERT_TRUE(view) << view.error();
  EXPECT_NEAR(view->x, 300, 1e-9);
  EXPECT_NEAR(view->y, 400, 1e-9);
  const auto scale = review::measure_scale_at(doc, 0, {5, 5});
  ASSERT_TRUE(scale) << scale.error();
  // The page defines no viewport of its own, so the answer is the default unit.
  EXPECT_EQ(scale->unit, "in");
  const auto targets = review::measure_snap_targets(doc, 0);
  ASSERT_TRUE(targets) << targets.error();
  // The content strokes a single line, from (10, 20) to (110, 20).
  EXPECT_EQ(targets->segments.size(), 1u);

  EXPECT_EQ(review::measure_view_to_user(doc, 1, {0, 0}).error(), "measurement page does not exist");
  EXPECT_EQ(review::measure_scale_at(doc, 0, {NAN, 0}).error(),
            "measurement geometry must be finite, within 1e9 user units, and have at most 2048 vertices");
  // A default-constructed document was never opened, so the services have to answer with text.
  OpenDocument unreadable;
  EXPECT_EQ(review::measure_snap_targets(unreadable, 0).error(), "the document can't be read");
  EXPECT_EQ(review::measure_user_to_view(unreadable, 0, {0, 0}).error(), "the document can't be read");
}

}  // namespace
}  // namespace vexa::engine
