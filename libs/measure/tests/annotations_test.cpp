/*
 * Writes measurement annotations into small in-memory documents, then checks them as raw
 * dictionary entries and as the records a listing yields. A request carries kind, points and
 * scale; creation turns it into an entry of the page's /Annots, and the position there is the
 * handle that finding and listing use afterwards. The document is the state these steps share, so
 * annotations created in turn take successive positions. Malformed annotations are given as object
 * text instead, since creation would refuse them. Refused requests must leave the document and its
 * object numbering untouched.
 */
#include "measure/annotations.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "annot/pages.hpp"
#include "fixture.hpp"

namespace vexa::measure {
namespace {

using fixture::near;
using fixture::outcome;
using testing::objects::numbers;
using testing::objects::Obj;
using testing::objects::text_of;
using testing::objects::written;

// One fixed stamp for the created annotations keeps their output repeatable. Its first value comes
// back as /NM and as the id of a listed measurement.
const annot::EditStamp kStamp{"a1b2", "D:20260101120000Z"};

// Dereferenced without a check because the arguments lie inside the accepted ranges. 72 user units
// measure 1 inch, shown with two decimals.
Scale inches() { return *scale_from_factor("in", 2, 1.0 / 72); }
// 1 in = 10 ft.
Scale feet() { return *scale_from_ratio({0, 0}, {1, 0}, PageUnit::In, "ft", 1, 10, 2); }

// The page keeps its default, which the tests read back as page 0. Label, author and colour are
// filled in so that a test about one field starts from a request that is otherwise acceptable.
MeasurementRequest request(MeasureKind kind, std::vector<Point> points, const Scale& scale) {
  MeasurementRequest r;
  r.kind = kind;
  r.points = std::move(points);
  r.scale = scale;
  r.author = "Surveyor";
  r.label = "north wall";
  r.style.colour = {1, 0, 0};
  return r;
}

// The annotation at a position of the first page's /Annots.
cos::Dictionary annotation(const cos::Document& document, std::uint64_t position) {
  // A function that returns a value cannot use ASSERT, so a failed lookup is recorded with EXPECT
  // and an empty dictionary is returned. The caller's checks then fail in turn instead of
  // dereferencing an error.
  const auto found = find_measurement(document, 0, position);
  EXPECT_TRUE(found) << outcome(found);
  return found ? found->dict : cos::Dictionary();
}

// The Measure dictionary of an annotation, written into its /Measure, in
// inches.
const std::string kInchMeasure =
    "<< /X [<< /U (in) /C 0.013888888888888888 >>] /D [<< /U (in) /C 1 >>] /A [<< /U (in^2) /C 1 >>] "
    "/R (1 pt = 1/72 in) >>";

// The line is 10 units long, and 10 / 72 = 0.1389, which two decimals show as "0.14 in". Such a
// short line is narrower than its text, so this case also reaches the widening of /Rect.
TEST(CreateMeasurement, DistanceKeysAndWidenedRect) {
  cos::Document document = fixture::one_page("/Annots []");
  MeasurementRequest r = request(MeasureKind::Distance, {{100, 100}, {110, 100}}, inches());
  // The returned value is the position in /Annots. The array starts empty, so the first annotation
  // gets 0.
  const auto position = create_measurement(document, r, kStamp);
  ASSERT_TRUE(position) << outcome(position);
  EXPECT_EQ(*position, 0u);

  const cos::Dictionary dict = annotation(document, 0);
  EXPECT_EQ(dict.get_name("Subtype"), "Line");
  EXPECT_EQ(dict.get_name("IT"), "LineDimension");
  EXPECT_EQ(text_of(dict, "Subj"), "distance");
  EXPECT_EQ(text_of(dict, "SVMeasureValue"), "0.14 in");
  EXPECT_EQ(text_of(dict, "Contents"), "0.14 in");
  EXPECT_EQ(text_of(dict, "SVMeasureLabel"), "north wall");
  EXPECT_EQ(text_of(dict, "T"), "Surveyor");
  EXPECT_EQ(text_of(dict, "NM"), "a1b2");
  EXPECT_EQ(written(dict.get("LE")), "[/OpenArrow /OpenArrow]");
  EXPECT_EQ(written(dict.get("Cap")), "true");
  EXPECT_EQ(dict.get_name("CP"), "Top");
  EXPECT_EQ(numbers(dict, "L"), (std::vector<double>{100, 100, 110, 100}));
  EXPECT_TRUE(dict.contains("AP"));
  // Reading the written /Measure back must give the requested scale exactly, without a tolerance,
  // so the factors have to be written with enough digits to restore the same doubles.
  const auto scale = parse_measure(document, *dict.get("Measure"));
  ASSERT_TRUE(scale) << outcome(scale);
  EXPECT_EQ(*scale, r.scale);

  // The 7 bytes of "0.14 in" need 42 points around the line's centre 105,
  // and the top rises by 16 for the text.
  const auto base = annot::validate_geometry(
      annot::comment::Line{
          annot::LineEnding::OpenArrow, annot::LineEnding::OpenArrow, {100, 100}, {110, 100}},
      1);
  // The unwidened rectangle comes from the same geometry check that plain line comments use,
  // called here with a width of 1. The expected values below build on it, so the test cannot go on
  // without it.
  ASSERT_TRUE(base);
  // Guards the premise of the test: if the plain rectangle were already 42 wide, no widening would
  // take place and the numbers below would prove nothing.
  ASSERT_LT((*base)[2] - (*base)[0], 42);
  // Half of 42 on either side of 105 gives 84 and 126. The bottom edge stays as it was, and the
  // top alone moves up by 16.
  EXPECT_EQ(numbers(dict, "Rect"), (std::vector<double>{84, (*base)[1], 126, (*base)[3] + 16}));
}

// The counterpart of the narrow line: left and right stay at the plain rectangle because 720
// exceeds the 48 the text needs, while the top still rises by 16.
TEST(CreateMeasurement, AWideRectIsNotNarrowed) {
  cos::Document document = fixture::one_page("");
  // "10.00 in" needs 48 points; the line is 720 long.
  const MeasurementRequest r = request(MeasureKind::Distance, {{0, 300}, {720, 300}}, inches());
  // This page has no /Annots at all, so creation has to add the array before the annotation can be
  // found at position 0.
  ASSERT_EQ(outcome(create_measurement(document, r, kStamp)), "ok");
  const cos::Dictionary dict = annotation(document, 0);
  const auto base = annot::validate_geometry(
      annot::comment::Line{annot::LineEnding::OpenArrow, annot::LineEnding::OpenArrow, {0, 300}, {720, 300}},
      1);
  EXPECT_EQ(text_of(dict, "SVMeasureValue"), "10.00 in");
  EXPECT_EQ(numbers(dict, "Rect"),
            (std::vector<double>{(*base)[0], (*base)[1], (*base)[2], (*base)[3] + 16}));
}

// Perimeters and areas written and read back agree with values worked out
// by hand under a 1 in = 10 ft scale.
TEST(CreateMeasurement, ReadsBackWithHandComputedValues) {
  // Feet per user unit: 72 units are one inch on the page and stand for 10 ft. Lengths are
  // multiplied by f once, areas twice.
  const double f = 10.0 / 72;
  struct Case {
    MeasureKind kind;
    std::vector<Point> points;
    const char* subtype;
    const char* intent;
    double value;
    const char* text;
  };
  // The perimeter repeats its first point to include the closing side: 144 * 10 / 72 = 20 ft. The
  // area is given without a repeated point and is closed implicitly: (72 + 36) / 2 * 48 = 2592,
  // and 2592 * 100 / 5184 = 50. The distance spans 36 by 48, so 60 units, or 8.33 ft.
  const Case cases[] = {
      // 36 + 48 + 60 units.
      {MeasureKind::Perimeter,
       {{50, 50}, {86, 50}, {86, 98}, {50, 50}},
       "PolyLine",
       "PolyLineDimension",
       144 * f,
       "20.00 ft"},
      // A trapezoid with parallel sides 72 and 36, 48 apart: 2592 square units.
      {MeasureKind::Area,
       {{100, 100}, {172, 100}, {154, 148}, {118, 148}},
       "Polygon",
       "PolygonDimension",
       2592 * f * f,
       "50.00 ft^2"},
      {MeasureKind::Distance, {{10, 20}, {46, 68}}, "Line", "LineDimension", 60 * f, "8.33 ft"},
  };
  // One document takes the three annotations in turn, so the listing must return them in creation
  // order and the loop index doubles as the expected position.
  cos::Document document = fixture::one_page("");
  for (const Case& c : cases) {
    ASSERT_EQ(outcome(create_measurement(document, request(c.kind, c.points, feet()), kStamp)), "ok");
  }
  const MeasurementListing listing = list_measurements(document);
  EXPECT_TRUE(listing.failures.empty());
  ASSERT_EQ(listing.measurements.size(), std::size(cases));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    const Measurement& m = listing.measurements[i];
    EXPECT_EQ(m.index, i);
    EXPECT_EQ(m.page, 0u);
    EXPECT_EQ(m.value.kind, c.kind);
    // The value is computed again from the stored points and scale, so a small relative rounding
    // difference is allowed. The points and the scale themselves must match exactly.
    EXPECT_TRUE(near(m.value.value, c.value)) << c.subtype << ": " << m.value.value << " vs " << c.value;
    EXPECT_EQ(m.value.label, c.text);
    EXPECT_EQ(m.points, c.points);
    EXPECT_EQ(m.scale, feet());
    EXPECT_EQ(m.author, "Surveyor");
    EXPECT_EQ(m.label, "north wall");
    EXPECT_EQ(m.id, "a1b2");
    const cos::Dictionary dict = annotation(document, i);
    EXPECT_EQ(dict.get_name("Subtype"), c.subtype);
    EXPECT_EQ(dict.get_name("IT"), c.intent);
    EXPECT_EQ(text_of(dict, "Subj"), kind_text(c.kind));
    // Line endings are written for distances alone. Perimeters and areas must not carry /LE.
    EXPECT_EQ(dict.contains("LE"), c.kind == MeasureKind::Distance);
  }
}

// Each refusal is run against a fresh document, so that a change left behind by one case cannot
// hide in the next.
TEST(CreateMeasurement, RefusalsLeaveTheDocumentAlone) {
  struct Case {
    const char* name;
    MeasurementRequest request;
    const char* expected;
  };
  // The three requests are derived from one another so that one field at a time crosses the limit:
  // the label at 513, then both fields within bounds, then the author at 513 with the label still
  // at 512.
  MeasurementRequest long_label = request(MeasureKind::Distance, {{0, 0}, {10, 0}}, inches());
  long_label.label = std::string(513, 'x');
  MeasurementRequest longest = long_label;
  longest.label = std::string(512, 'x');
  MeasurementRequest long_author = longest;
  long_author.author = std::string(513, 'a');
  MeasurementRequest other_page = request(MeasureKind::Distance, {{0, 0}, {10, 0}}, inches());
  other_page.page = 1;
  // The scale is broken in its area unit although the request measures a distance: the whole scale
  // is validated, not just the part that the kind uses.
  Scale bad = inches();
  bad.area_unit = "\x01";
  // A null expected text means that the error comes from the annotation code. Its kind is checked
  // then, and its wording is left open.
  const Case cases[] = {
      {"collinear area", request(MeasureKind::Area, {{0, 0}, {1, 0}, {2, 0}}, inches()),
       "measurement must have a positive length or area"},
      {"label of 513 bytes", long_label, "measurement label and author must be at most 512 bytes"},
      {"author of 513 bytes", long_author, "measurement label and author must be at most 512 bytes"},
      {"bow tie", request(MeasureKind::Area, {{0, 0}, {10, 10}, {10, 0}, {0, 10}}, inches()),
       "area boundary must not intersect itself"},
      {"one point", request(MeasureKind::Perimeter, {{0, 0}}, inches()),
       "perimeter needs at least two points"},
      {"bad scale", request(MeasureKind::Distance, {{0, 0}, {10, 0}}, bad),
       "unit labels must be 1 to 24 printable characters"},
      // Beyond what comments accept, though within the measuring range.
      {"far away", request(MeasureKind::Distance, {{0, 0}, {5e8, 0}}, inches()), nullptr},
      {"no such page", other_page, nullptr},
  };
  for (const Case& c : cases) {
    // The page already holds an annotation, so an entry added to /Annots before the refusal would
    // show up against the snapshot.
    cos::Document document = fixture::one_page("/Annots [4 0 R]", {"<< /Type /Annot /Subtype /Square >>"});
    const cos::Snapshot before = document.snapshot();
    // Kept apart from the snapshot comparison: a refused request must not use up an object number
    // either.
    const std::uint32_t next = document.next_number;
    const auto result = create_measurement(document, c.request, kStamp);
    ASSERT_FALSE(result) << c.name;
    if (c.expected) {
      EXPECT_EQ(error_to_string(result.error()), c.expected) << c.name;
    } else {
      EXPECT_EQ(result.error().kind(), Error::Kind::Annotation)
          << c.name << ": " << error_to_string(result.error());
    }
    EXPECT_TRUE(document.matches_snapshot(before)) << c.name;
    EXPECT_EQ(document.next_number, next) << c.name;
  }
  // The other side of the limit: a label of exactly 512 bytes is accepted.
  cos::Document document = fixture::one_page("");
  EXPECT_EQ(outcome(create_measurement(document, longest, kStamp)), "ok");
}

TEST(FindMeasurement, NeedsAnIndirectAnnotationDictionary) {
  struct Case {
    const char* annots;
    std::uint64_t page, position;
    const char* expected;
  };
  // A missing /Annots has its own message, while an /Annots that is no array is reported like a
  // position past the end. An inline dictionary is refused because finding works on annotations
  // that are separate objects. The accepted cases show that no measuring intent is needed: a bare
  // /Line and a /Square are found as well.
  const Case cases[] = {
      {"", 0, 0, "page has no annotations"},
      {"/Annots []", 0, 0, "measurement annotation does not exist"},
      {"/Annots [4 0 R]", 0, 1, "measurement annotation does not exist"},
      {"/Annots 7", 0, 0, "measurement annotation does not exist"},
      {"/Annots [<< /Subtype /Line /IT /LineDimension >>]", 0, 0,
       "inline measurement annotations cannot be edited yet"},
      {"/Annots [5 0 R]", 0, 0, "invalid annotation dictionary"},
      {"/Annots [9 0 R]", 0, 0, "invalid annotation dictionary"},
      {"/Annots [4 0 R]", 1, 0, "measurement page does not exist"},
      {"/Annots [4 0 R]", 0, 0, "ok"},
      {"/Annots [6 0 R]", 0, 0, "ok"},
      {"/Annots 7 0 R", 0, 1, "ok"},
  };
  for (const Case& c : cases) {
    // The extra texts become objects 4 to 7: a dictionary, a number, a stream and an array. Object
    // 9 is left undefined. The stream counts as an annotation through its dictionary, and position
    // 1 of array 7 leads to object 4.
    const cos::Document document =
        fixture::one_page(c.annots, {"<< /Subtype /Line >>", "42",
                                     "<< /Subtype /Square /Length 0 >> stream\nendstream", "[6 0 R 4 0 R]"});
    EXPECT_EQ(outcome(find_measurement(document, c.page, c.position)), c.expected) << c.annots;
  }
}

// Annotation object texts: a distance in inches with these entries.
std::string distance(const std::string& entries) {
  // The vertices are left to the caller, so a case can omit /L, damage it or put another key in
  // its place while the scale stays readable.
  return "<< /Type /Annot /Subtype /Line /IT /LineDimension /Measure " + kInchMeasure + " " + entries + " >>";
}

TEST(ListMeasurements, UnreadableOnesBecomeFailures) {
  // 2048 vertices take 4096 numbers, so 4097 exceeds what a measurement may hold; the count is
  // also odd.
  std::string many = "[";
  for (int i = 0; i < 4097; ++i) many += "1 ";
  many += "]";
  struct Case {
    std::string annotation;
    const char* expected;
  };
  // The messages tell apart a missing vertex array, a value of the wrong type, a wrong count, an
  // entry that is no number, and points that read well but cannot be measured.
  const Case cases[] = {
      {distance("/L [0 0 72 0]"), "ok"},
      {"<< /IT /LineDimension /L [0 0 72 0] >>", "measurement has no scale"},
      {"<< /IT /PolygonDimension /Measure << /Subtype /GEO >> /Vertices [0 0 72 0 0 72] >>",
       "only rectilinear measurement scales are supported"},
      {distance(""), "measurement has no vertices"},
      {distance("/L 5"), "invalid measurement vertices"},
      {distance("/L [0 0 72]"), "invalid measurement vertex count"},
      {"<< /IT /PolyLineDimension /Measure " + kInchMeasure + " /Vertices " + many + " >>",
       "invalid measurement vertex count"},
      {distance("/L [0 0 /Top 0]"), "invalid vertex"},
      {distance("/L [0 0 0 0]"), "adjacent measurement vertices must be distinct"},
      {distance("/L [0 0 1 1 2 2]"), "distance needs exactly two points"},
      // A distance reads /L, never /Vertices.
      {distance("/Vertices [0 0 72 0]"), "measurement has no vertices"},
      {distance("/L [0 0 5e9 0]"), kGeometryMessage},
  };
  for (const Case& c : cases) {
    // The broken annotation sits between two good ones, which are listed.
    const cos::Document document = fixture::one_page(
        "/Annots [4 0 R 5 0 R 6 0 R]", {distance("/L [0 0 36 0]"), c.annotation, distance("/L [0 0 0 144]")});
    const MeasurementListing listing = list_measurements(document);
    const bool ok = std::string(c.expected) == "ok";
    // A failure must not end the listing: the good annotation after the broken one is still read,
    // which leaves two measurements, or three when the middle one is valid.
    ASSERT_EQ(listing.measurements.size(), ok ? 3u : 2u) << c.annotation;
    // The last annotation is 144 units long, so 2 inches. Its index stays 2 even when the middle
    // one fails, because the index is the position in /Annots and not a running count of
    // measurements.
    EXPECT_EQ(listing.measurements.back().value.value, 2);
    EXPECT_EQ(listing.measurements.back().index, 2u);
    if (ok) continue;
    ASSERT_EQ(listing.failures.size(), 1u) << c.annotation;
    EXPECT_EQ(listing.failures[0].message, c.expected) << c.annotation;
    EXPECT_EQ(listing.failures[0].index, 1u);
    EXPECT_EQ(listing.failures[0].page, 0u);
  }
}

// Two pages share annotation 7. It is listed under the page that reaches it first, and the second
// page passes over it.
TEST(ListMeasurements, EachAnnotationOnceByItsIntent) {
  const cos::Document document = testing::objects::document({
      {1, "<< /Type /Catalog /Pages 2 0 R >>"},
      {2, "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>"},
      {3, "<< /Type /Page /Parent 2 0 R /Annots [5 0 R 6 0 R 7 0 R] >>"},
      // The shared annotation 7 comes again; the inline one is read too.
      {4, "<< /Type /Page /Parent 2 0 R /Annots [8 0 R 7 0 R " + distance("/L [0 0 0 36] /NM (inline)") +
              "] >>"},
      {5, "<< /Type /Annot /Subtype /Square /Measure " + kInchMeasure + " >>"},
      // /IT decides, not /Subtype.
      {6, "<< /Subtype /Square /IT /PolygonDimension /Measure " + kInchMeasure +
              " /Vertices [0 0 72 0 72 72 0 72] /NM (area) >>"},
      {7, distance("/L [0 0 72 0] /NM (shared) /T <FEFF0041006E006E> /SVMeasureLabel 5")},
      {8, "<< /Subtype /Line /IT /LineArrow /L [0 0 1 1] >>"},
  });
  const MeasurementListing listing = list_measurements(document);
  // Annotations that are not measurements are skipped without a failure: object 5 has a /Measure
  // but no /IT, and object 8 has an intent that does not measure.
  EXPECT_TRUE(listing.failures.empty());
  EXPECT_FALSE(listing.truncated);
  ASSERT_EQ(listing.measurements.size(), 3u);
  const Measurement& area = listing.measurements[0];
  EXPECT_EQ(area.id, "area");
  EXPECT_EQ(area.value.kind, MeasureKind::Area);
  // The four vertices form a square of 72 units, one inch on each side.
  EXPECT_EQ(area.value.label, "1.00 in^2");
  const Measurement& shared = listing.measurements[1];
  EXPECT_EQ(shared.id, "shared");
  EXPECT_EQ(shared.page, 0u);
  EXPECT_EQ(shared.index, 2u);
  // The author is stored as UTF-16 with a byte order mark and has to arrive decoded.
  EXPECT_EQ(shared.author, "Ann");
  // /SVMeasureLabel holds the number 5 here. A label that is not a string reads as empty and does
  // not make the measurement fail.
  EXPECT_EQ(shared.label, "");
  EXPECT_EQ(shared.scale.ratio, "1 pt = 1/72 in");
  const Measurement& inline_one = listing.measurements[2];
  EXPECT_EQ(inline_one.id, "inline");
  EXPECT_EQ(inline_one.page, 1u);
  // The skipped entries before it, the foreign line and the repeated annotation 7, still count
  // towards the position, so the inline one has index 2.
  EXPECT_EQ(inline_one.index, 2u);
}

TEST(ListMeasurements, StopsAfter100000Elements) {
  // One reference and 100,000 nulls come before the second reference, which puts it past the
  // limit. Nulls use up the allowance just as annotations do.
  std::string annots = "[4 0 R";
  for (int i = 0; i < 100'000; ++i) annots += " null";
  const cos::Document document = fixture::one_page("/Annots " + annots + " 5 0 R]",
                                                   {distance("/L [0 0 72 0]"), distance("/L [0 0 36 0]")});
  const MeasurementListing listing = list_measurements(document);
  EXPECT_TRUE(listing.truncated);
  // What was found before the limit is kept: the first annotation, 72 units or 1 inch long.
  ASSERT_EQ(listing.measurements.size(), 1u);
  EXPECT_EQ(listing.measurements[0].value.value, 1);
}

}  // namespace
}  // namespace vexa::measure
