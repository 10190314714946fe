// Measurement annotations: a distance stored as a line comment, a perimeter
// as connected lines and an area as a polygon, each marked by its /IT
// intent and carrying its Measure dictionary, value text and label.
// Creating one, finding and reading one back, and listing all of a
// document's measurements.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "annot/create.hpp"
#include "annot/geometry.hpp"
#include "cos/document.hpp"
#include "cos/object.hpp"
#include "measure/error.hpp"
#include "measure/scale.hpp"
#include "measure/value.hpp"

namespace vexa::measure {

// How the comment of a measurement looks; handed to the comment code as it
// stands.
struct CommentStyle {
  // /C: the line colour.
  annot::Rgb colour{0, 0, 0};
  // /IC of an area's polygon.
  std::optional<annot::Rgb> fill;
  // /CA, and /ca when no fill opacity is given.
  double opacity = 1;
  std::optional<double> fill_opacity;
  // The line width in points.
  double width = 1;
};

struct MeasurementRequest {
  // 0-based page index.
  std::uint64_t page = 0;
  MeasureKind kind = MeasureKind::Distance;
  // User-space points.
  std::vector<Point> points;
  Scale scale;
  // The label the user gives (SVMeasureLabel); may be empty.
  std::string label;
  // /T; empty means none.
  std::string author;
  CommentStyle style;
};

// One measurement annotation read from a document.
struct Measurement {
  // /NM, /T and SVMeasureLabel; empty when absent or not strings.
  std::string id;
  std::string author;
  std::string label;
  std::vector<Point> points;
  Scale scale;
  MeasureValue value;
  // 0-based page index and position in the page's /Annots.
  std::uint64_t page = 0;
  std::uint64_t index = 0;
};

// A measurement annotation that could not be read.
struct MeasurementFailure {
  std::uint64_t page = 0;
  std::uint64_t index = 0;
  std::string message;
};

struct MeasurementListing {
  // In page order and /Annots order.
  std::vector<Measurement> measurements;
  std::vector<MeasurementFailure> failures;
  // A listing limit stopped the walk.
  bool truncated = false;
};

// The annotation at a position of a page's /Annots.
struct FoundMeasurement {
  std::uint32_t number = 0;
  std::uint16_t generation = 0;
  cos::Dictionary dict;
};

// Longest label and author of a new measurement, in bytes.
inline constexpr std::size_t kMaxLabelBytes = 512;
// The listing stops after visiting this many /Annots elements, or before
// keeping more than this many bytes of measurement data.
inline constexpr std::uint64_t kMaxListedElements = 100'000;
inline constexpr std::uint64_t kMaxListedBytes = 32ull * 1024 * 1024;
// Most numbers a measurement's /L or /Vertices may hold.
inline constexpr std::size_t kMaxVertexNumbers = 2 * kMaxPoints;

// The /IT name of a kind, and the kind an /IT name gives.
std::string_view intent_name(MeasureKind kind);
std::optional<MeasureKind> kind_of_intent(std::string_view name);

// Creates the measurement's comment with its measurement keys and returns
// its 0-based position in the page's /Annots. A failure at any step leaves
// the document as it was.
std::expected<std::uint64_t, Error> create_measurement(cos::Document& document,
                                                       const MeasurementRequest& request,
                                                       const annot::EditStamp& stamp);

// The annotation object at `position` of the page's /Annots.
std::expected<FoundMeasurement, Error> find_measurement(const cos::Document& document, std::uint64_t page,
                                                        std::uint64_t position);

// The measurement an annotation dictionary of the kind holds.
std::expected<Measurement, Error> read_measurement(const cos::Document& document, const cos::Dictionary& dict,
                                                   MeasureKind kind, std::uint64_t page,
                                                   std::uint64_t position);

// Every measurement of the document, each annotation once; unreadable ones
// are listed as failures. Never fails.
MeasurementListing list_measurements(const cos::Document& document);

}  // namespace vexa::measure
