/*
 * Turns a measurement request into a PDF comment that carries extra measurement keys, and reads
 * such comments back. Creation checks the geometry and computes the value before it touches the
 * document, lets the annotation code add a plain comment, then looks that comment up by page and
 * position to add the keys, store it and redraw it. Reading runs the other way: the /IT name gives
 * the kind, the kind gives the key that holds the points, and the value is computed again from
 * points and scale. The listing applies this read across the pages and records a failed read as an
 * entry, so one bad annotation does not end the walk.
 */
#include "measure/annotations.hpp"

#include <algorithm>
#include <cmath>
#include <unordered_set>

#include "annot/appearance/regenerate.hpp"
#include "annot/numbers.hpp"
#include "annot/pages.hpp"
#include "measure/viewport.hpp"
#include "pages/page_tree.hpp"

namespace vexa::measure {

namespace {

Error message(std::string text) { return Error::message(std::move(text)); }

cos::Object text_object(std::string_view text) { return cos::Object::string(cos::encode_text_string(text)); }

std::string text_of(const cos::Document& document, const cos::Dictionary& dict, std::string_view key) {
  const cos::ObjectPtr value = annot::resolved(document, dict, key);
  const cos::StringValue* text = value ? value->as_string() : nullptr;
  return text ? cos::decode_text_string(text->bytes) : std::string();
}

// The points must not be empty, since a distance takes the first and last of them;
// create_measurement runs check_geometry before it gets here.
annot::CommentData comment_data(const MeasurementRequest& request) {
  const std::vector<Point>& points = request.points;
  switch (request.kind) {
    case MeasureKind::Perimeter:
      return annot::comment::ConnectedLines{annot::LineEnding::None, annot::LineEnding::None, points};
    case MeasureKind::Area:
      return annot::comment::Polygon{false, points};
    case MeasureKind::Distance:
      break;
  }
  return annot::comment::Line{annot::LineEnding::OpenArrow, annot::LineEnding::OpenArrow, points.front(),
                              points.back()};
}

// Makes room above and beside the line for the value text: at least 6
// points per byte of the text (40 at least) around the centre, and 16
// points above. Only a direct array of four numbers is changed.
void widen_rect(cos::Dictionary& dict, std::string_view value_text) {
  cos::Object* rect = dict.get("Rect");
  const cos::Array* array = rect ? rect->as_array() : nullptr;
  if (array == nullptr || array->size() != 4) return;
  double n[4];
  for (std::size_t i = 0; i < 4; ++i) {
    const std::optional<double> number = (*array)[i].as_number();
    if (!number) return;
    n[i] = *number;
  }
  // The box only grows sideways. With /Rect [100 200 120 210] and a 6-byte text, 6 × 6 = 36 is
  // raised to 40, the centre is 110, and the result is [90 200 130 226].
  const double centre = (n[0] + n[2]) / 2;
  const double width = std::max(6.0 * static_cast<double>(value_text.size()), 40.0);
  *rect = cos::Object::array({cos::Object::real(std::min(n[0], centre - width / 2)), cos::Object::real(n[1]),
                              cos::Object::real(std::max(n[2], centre + width / 2)),
                              cos::Object::real(n[3] + 16)});
}

// Writes the measurement keys into the new comment, stores it and draws it.
std::expected<void, Error> finish_comment(cos::Document& document, const MeasurementRequest& request,
                                          const MeasureValue& value, std::uint64_t position) {
  auto found = find_measurement(document, request.page, position);
  if (!found) return std::unexpected(found.error());
  // This is the copy held by `found`, so nothing set below reaches the document until
  // replace_object stores it.
  cos::Dictionary& dict = found->dict;
  auto measure = measure_dict(request.scale);
  if (!measure) return std::unexpected(measure.error());

  // The listing recognises a measurement by this name alone; without it the comment would be
  // passed over as an ordinary one.
  dict.set("IT", cos::Object::name(intent_name(request.kind)));
  dict.set("Measure", cos::Object::dictionary(std::move(*measure)));
  dict.set("Subj", text_object(kind_text(request.kind)));
  dict.set("SVMeasureLabel", text_object(request.label));
  dict.set("SVMeasureValue", text_object(value.label));
  // Only a line has arrow ends and a caption: /Cap turns the caption on and /CP Top puts it above
  // the line.
  if (request.kind == MeasureKind::Distance) {
    dict.set("LE", cos::Object::array({cos::Object::name("OpenArrow"), cos::Object::name("OpenArrow")}));
    dict.set("Cap", cos::Object::boolean(true));
    dict.set("CP", cos::Object::name("Top"));
  }
  widen_rect(dict, value.label);

  const cos::ObjectPtr object = document.get_object(found->number, found->generation);
  // An object that is a stream keeps its data and gets only its dictionary replaced; anything else
  // is stored as a plain dictionary.
  cos::Object updated = object && object->as_stream() ? *object : cos::Object::dictionary(cos::Dictionary());
  if (cos::Stream* stream = updated.as_stream()) {
    stream->dict = std::move(dict);
  } else {
    updated = cos::Object::dictionary(std::move(dict));
  }
  if (auto stored = document.replace_object(found->number, found->generation, std::move(updated)); !stored) {
    return std::unexpected(Error::cos(stored.error()));
  }
  // Redrawing is given just the object's number and generation, so the new keys have to be stored
  // in the document before this call.
  if (auto drawn = annot::redraw_comment(document, found->number, found->generation); !drawn) {
    return std::unexpected(Error::annotation(drawn.error()));
  }
  return {};
}

// The points of /L or /Vertices.
std::expected<std::vector<Point>, Error> read_points(const cos::Document& document,
                                                     const cos::Dictionary& dict, std::string_view key) {
  // A missing key gets its own message, apart from a key whose value is not an array.
  if (!dict.contains(key)) return std::unexpected(message("measurement has no vertices"));
  const cos::ObjectPtr value = annot::resolved(document, dict, key);
  const cos::Array* array = value ? value->as_array() : nullptr;
  if (array == nullptr) return std::unexpected(message("invalid measurement vertices"));
  // Numbers come in x, y pairs, so 6 numbers give 3 points and 7 are refused. The upper bound is
  // tested before memory is reserved. An empty array passes here and gives no points, which leaves
  // the minimum count to the caller's check_geometry.
  if (array->size() > kMaxVertexNumbers || array->size() % 2 != 0) {
    return std::unexpected(message("invalid measurement vertex count"));
  }
  std::vector<Point> points;
  points.reserve(array->size() / 2);
  for (std::size_t i = 0; i < array->size(); i += 2) {
    // Either coordinate may be an indirect reference, so both are resolved before they are read as
    // numbers.
    const cos::ObjectPtr x = document.resolve((*array)[i]);
    const cos::ObjectPtr y = document.resolve((*array)[i + 1]);
    const std::optional<double> vx = x ? x->as_number() : std::nullopt;
    const std::optional<double> vy = y ? y->as_number() : std::nullopt;
    if (!vx || !vy) return std::unexpected(message("invalid vertex"));
    points.push_back({*vx, *vy});
  }
  return points;
}

// The estimate that list_measurements holds against kMaxListedBytes: 16 bytes a point plus the
// bytes of the texts. Three points with 20 bytes of text count as 68.
std::uint64_t record_size(const Measurement& m) {
  return 16 * static_cast<std::uint64_t>(m.points.size()) + m.id.size() + m.author.size() + m.label.size() +
         m.scale.unit.size() + m.scale.area_unit.size() + m.scale.ratio.size();
}

}  // namespace

std::string_view intent_name(MeasureKind kind) {
  switch (kind) {
    case MeasureKind::Perimeter:
      return "PolyLineDimension";
    case MeasureKind::Area:
      return "PolygonDimension";
    case MeasureKind::Distance:
      break;
  }
  return "LineDimension";
}

// Compares with intent_name for each kind, so the two directions cannot drift apart; a new kind
// must also join this list to be found when reading. "PolygonDimension" gives Area, and an unknown
// name gives none.
std::optional<MeasureKind> kind_of_intent(std::string_view name) {
  for (const MeasureKind kind : {MeasureKind::Distance, MeasureKind::Perimeter, MeasureKind::Area}) {
    if (name == intent_name(kind)) return kind;
  }
  return std::nullopt;
}

std::expected<std::uint64_t, Error> create_measurement(cos::Document& document,
                                                       const MeasurementRequest& request,
                                                       const annot::EditStamp& stamp) {
  // Comes first because the steps below rely on a point list that suits the kind.
  if (auto geometry = check_geometry(request.kind, request.points); !geometry) {
    return std::unexpected(geometry.error());
  }
  auto value = measure_value(request.kind, request.points, request.scale);
  if (!value) return std::unexpected(value.error());
  // Written as a negated test so that NaN is refused along with zero, as for a distance whose two
  // points coincide.
  if (!(value->value > 0)) return std::unexpected(message("measurement must have a positive length or area"));
  if (request.label.size() > kMaxLabelBytes || request.author.size() > kMaxLabelBytes) {
    return std::unexpected(message("measurement label and author must be at most 512 bytes"));
  }

  annot::NewComment comment;
  comment.fill = request.style.fill;
  comment.fill_opacity = request.style.fill_opacity;
  comment.colour = request.style.colour;
  comment.opacity = request.style.opacity;
  comment.width = request.style.width;
  // The comment's visible text is the computed value; the user's own label is stored apart, under
  // SVMeasureLabel.
  comment.contents = value->label;
  comment.author = request.author;
  comment.kind = comment_data(request);
  comment.page = request.page;

  // The comment and its measurement keys are one change: a failure after
  // the comment was created puts the document back, so that no comment
  // without its measurement stays behind.
  cos::Document before = annot::clone_document(document);
  auto position = annot::create_comment(document, comment, stamp);
  if (!position) return std::unexpected(Error::annotation(position.error()));
  if (auto finished = finish_comment(document, request, *value, *position); !finished) {
    document = std::move(before);
    return std::unexpected(finished.error());
  }
  return *position;
}

// Checks only that an annotation dictionary stands at the position, not that it is a measurement;
// create_measurement depends on this, as its new comment has no /IT yet.
std::expected<FoundMeasurement, Error> find_measurement(const cos::Document& document, std::uint64_t page,
                                                        std::uint64_t position) {
  auto entry = page_of(document, page);
  if (!entry) return std::unexpected(entry.error());
  if (!entry->dictionary.contains("Annots")) return std::unexpected(message("page has no annotations"));
  const cos::ObjectPtr annots = annot::resolved(document, entry->dictionary, "Annots");
  const cos::Array* array = annots ? annots->as_array() : nullptr;
  if (array == nullptr || position >= array->size()) {
    return std::unexpected(message("measurement annotation does not exist"));
  }
  // Storing an edit needs an object number, which a dictionary written directly into /Annots does
  // not have.
  const std::optional<cos::ObjectId> id = (*array)[position].as_reference();
  if (!id) return std::unexpected(message("inline measurement annotations cannot be edited yet"));
  const cos::ObjectPtr object = document.get_object(id->number, id->generation);
  const cos::Dictionary* dict = annot::dictionary_of(object.get());
  if (dict == nullptr) return std::unexpected(message("invalid annotation dictionary"));
  return FoundMeasurement{id->number, id->generation, *dict};
}

std::expected<Measurement, Error> read_measurement(const cos::Document& document, const cos::Dictionary& dict,
                                                   MeasureKind kind, std::uint64_t page,
                                                   std::uint64_t position) {
  const cos::Object* measure = dict.get("Measure");
  if (measure == nullptr) return std::unexpected(message("measurement has no scale"));
  auto scale = parse_measure(document, *measure);
  if (!scale) return std::unexpected(scale.error());
  // A distance keeps its ends in /L, the other two kinds their corners in /Vertices.
  auto points = read_points(document, dict, kind == MeasureKind::Distance ? "L" : "Vertices");
  if (!points) return std::unexpected(points.error());
  if (auto geometry = check_geometry(kind, *points); !geometry) return std::unexpected(geometry.error());
  // The value is worked out afresh, so the stored SVMeasureValue text is not consulted and cannot
  // disagree with the points.
  auto value = measure_value(kind, *points, *scale);
  if (!value) return std::unexpected(value.error());
  Measurement result;
  result.id = text_of(document, dict, "NM");
  result.author = text_of(document, dict, "T");
  result.label = text_of(document, dict, "SVMeasureLabel");
  result.points = std::move(*points);
  result.scale = std::move(*scale);
  result.value = std::move(*value);
  result.page = page;
  result.index = position;
  return result;
}

MeasurementListing list_measurements(const cos::Document& document) {
  MeasurementListing listing;
  std::unordered_set<cos::ObjectId, cos::ObjectIdHash> seen;
  std::uint64_t visited = 0;
  std::uint64_t size = 0;
  const std::vector<pages::PageEntry> entries = pages::list(document);
  for (std::uint64_t page = 0; page < entries.size(); ++page) {
    const cos::ObjectPtr annots = annot::resolved(document, entries[page].dictionary, "Annots");
    const cos::Array* array = annots ? annots->as_array() : nullptr;
    if (array == nullptr) continue;
    for (std::uint64_t position = 0; position < array->size(); ++position) {
      // Counts across the whole document and before any filtering, so repeats and ordinary
      // comments use up the limit too. The 100,000th element is still read; the next one ends the
      // walk.
      if (++visited > kMaxListedElements) {
        listing.truncated = true;
        return listing;
      }
      const cos::Object& element = (*array)[position];
      if (const std::optional<cos::ObjectId> id = element.as_reference()) {
        // An annotation referenced from two places is listed where it first appears. Direct
        // elements have no id and are not compared.
        if (!seen.insert(*id).second) continue;
      }
      const cos::ObjectPtr object = document.resolve(element);
      const cos::Dictionary* dict = annot::dictionary_of(object.get());
      const std::optional<std::string_view> intent = dict ? dict->get_name("IT") : std::nullopt;
      const std::optional<MeasureKind> kind = intent ? kind_of_intent(*intent) : std::nullopt;
      // Annotations without a known /IT are skipped silently and are not failures. A kind also
      // implies that `dict` is not null, which the read below needs.
      if (!kind) continue;
      auto measurement = read_measurement(document, *dict, *kind, page, position);
      if (!measurement) {
        listing.failures.push_back({page, position, error_to_string(measurement.error())});
        continue;
      }
      size += record_size(*measurement);
      // Tested before the record is kept, so the one that crosses the limit is left out while
      // those gathered earlier are still returned.
      if (size > kMaxListedBytes) {
        listing.truncated = true;
        return listing;
      }
      listing.measurements.push_back(std::move(*measurement));
    }
  }
  return listing;
}

}  // namespace vexa::measure
