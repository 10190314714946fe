#include "annot/audit_walk.hpp"

#include <algorithm>
#include <cmath>
#include <span>
#include <string_view>
#include <utility>

#include "annot/pages.hpp"
#include "content/content.hpp"
#include "content/matrix.hpp"
#include "cos/stream_data.hpp"

namespace vexa::annot::audit {
namespace {

using content::Matrix;

constexpr Matrix kIdentity{1, 0, 0, 1, 0, 0};
constexpr double kTolerance = 1e-6;
// Most points one path keeps; a longer path hides nothing the audit follows.
constexpr std::size_t kMaxPathPoints = 4096;
// Most graphics states saved at once by one content stream; deeper saves
// are counted but keep nothing, so that hostile nesting costs no memory.
constexpr std::size_t kMaxSavedStates = 4096;
// A kerning gap wider than this (thousandths of an em) separates words.
constexpr double kWordGap = 200;
// Where a paint without a clip reaches.
constexpr double kUnbounded = 1e9;

// a × b: first a, then b.
Matrix concat(const Matrix& a, const Matrix& b) {
  return {a[0] * b[0] + a[1] * b[2], a[0] * b[1] + a[1] * b[3],        a[2] * b[0] + a[3] * b[2],
          a[2] * b[1] + a[3] * b[3], a[4] * b[0] + a[5] * b[2] + b[4], a[4] * b[1] + a[5] * b[3] + b[5]};
}

Point apply(const Matrix& m, double x, double y) {
  return {m[0] * x + m[2] * y + m[4], m[1] * x + m[3] * y + m[5]};
}

double clamp01(double v) { return std::clamp(v, 0.0, 1.0); }

std::optional<double> number(const cos::Object& object) {
  const std::optional<double> value = object.as_number();
  if (!value || !std::isfinite(*value)) return std::nullopt;
  return value;
}

// The numbers of the last `count` operands, all usable; else none.
std::optional<std::vector<double>> last_numbers(std::span<const cos::Object> operands, std::size_t count) {
  if (operands.size() < count) return std::nullopt;
  std::vector<double> out;
  out.reserve(count);
  for (const cos::Object& operand : operands.subspan(operands.size() - count)) {
    const std::optional<double> value = number(operand);
    if (!value) return std::nullopt;
    out.push_back(*value);
  }
  return out;
}

Rect meet(const Rect& a, const Rect& b) {
  return {std::max(a[0], b[0]), std::max(a[1], b[1]), std::min(a[2], b[2]), std::min(a[3], b[3])};
}

bool has_area(const Rect& r) { return r[2] - r[0] > kTolerance && r[3] - r[1] > kTolerance; }

// ---- Colours ----

// A colour space reduced to what turning its components into RGB needs.
struct ColourSpace {
  enum class Kind : std::uint8_t { Gray, Rgb, Cmyk, Lab, Tint, Indexed, Unknown };
  Kind kind = Kind::Gray;
  std::size_t components = 1;
  // Indexed: the base space's kind and components, highest index, table.
  Kind base = Kind::Gray;
  std::size_t base_components = 1;
  std::int64_t highest = 0;
  std::string table;
};

std::optional<Rgb> plain_to_rgb(ColourSpace::Kind kind, std::span<const double> v) {
  switch (kind) {
    case ColourSpace::Kind::Gray:
      if (v.size() != 1) return std::nullopt;
      return Rgb{clamp01(v[0]), clamp01(v[0]), clamp01(v[0])};
    case ColourSpace::Kind::Rgb:
      if (v.size() != 3) return std::nullopt;
      return Rgb{clamp01(v[0]), clamp01(v[1]), clamp01(v[2])};
    case ColourSpace::Kind::Cmyk: {
      if (v.size() != 4) return std::nullopt;
      const double k = clamp01(v[3]);
      return Rgb{(1 - clamp01(v[0])) * (1 - k), (1 - clamp01(v[1])) * (1 - k), (1 - clamp01(v[2])) * (1 - k)};
    }
    case ColourSpace::Kind::Lab: {
      // The lightness alone, as a grey: enough to judge contrast.
      if (v.size() != 3) return std::nullopt;
      const double l = clamp01(v[0] / 100.0);
      return Rgb{l, l, l};
    }
    case ColourSpace::Kind::Tint: {
      // Separation and DeviceN inks: the strongest tint darkens paper.
      if (v.empty()) return std::nullopt;
      double strongest = 0;
      for (const double t : v) strongest = std::max(strongest, clamp01(t));
      return Rgb{1 - strongest, 1 - strongest, 1 - strongest};
    }
    default:
      return std::nullopt;
  }
}

std::optional<Rgb> to_rgb(const ColourSpace& space, std::span<const double> v) {
  if (space.kind != ColourSpace::Kind::Indexed) return plain_to_rgb(space.kind, v);
  if (v.size() != 1) return std::nullopt;
  const auto index = static_cast<std::int64_t>(std::clamp(std::round(v[0]), 0.0, double(space.highest)));
  const std::size_t at = static_cast<std::size_t>(index) * space.base_components;
  if (at + space.base_components > space.table.size()) return std::nullopt;
  std::vector<double> base;
  for (std::size_t i = 0; i < space.base_components; ++i) {
    double value = static_cast<unsigned char>(space.table[at + i]) / 255.0;
    if (space.base == ColourSpace::Kind::Lab && i == 0) value *= 100.0;
    base.push_back(value);
  }
  return plain_to_rgb(space.base, base);
}

// The initial colour of a space: black, full ink, or index 0.
std::vector<double> initial_values(const ColourSpace& space) {
  switch (space.kind) {
    case ColourSpace::Kind::Cmyk:
      return {0, 0, 0, 1};
    case ColourSpace::Kind::Tint:
      return std::vector<double>(space.components, 1.0);
    case ColourSpace::Kind::Unknown:
      return {};
    default:
      return std::vector<double>(space.components, 0.0);
  }
}

struct Paint {
  ColourSpace space;
  std::optional<Rgb> rgb = Rgb{0, 0, 0};

  // The colour when it is read exactly: inks (Separation, DeviceN) and Lab
  // are only approximated by a grey, which tells whether paint hides what
  // is below it but not which colour text on it shows in.
  std::optional<Rgb> exact() const {
    using Kind = ColourSpace::Kind;
    const auto approximate = [](Kind kind) { return kind == Kind::Tint || kind == Kind::Lab; };
    if (approximate(space.kind) || (space.kind == Kind::Indexed && approximate(space.base))) return std::nullopt;
    return rgb;
  }
};

// ---- Graphics state ----

struct TextState {
  std::shared_ptr<const fonts::PdfFont> font;
  double size = 0;
  double char_spacing = 0;
  double word_spacing = 0;
  double scale = 1;
  double leading = 0;
  double rise = 0;
  int render = 0;
};

// Where paint reaches: the box around the clip region and, when the region
// is one convex shape, that shape; whether glyphs shape it.
struct Clip {
  Rect bounds{};
  std::optional<Polygon> shape;
  bool glyphs = false;
};

// Narrows the clip to a region with that box and, when known, that shape.
void narrow(std::optional<Clip>& clip, const Rect& box, const std::optional<Polygon>& shape,
            bool glyphs = false) {
  if (!clip) {
    clip = Clip{box, shape, glyphs};
    return;
  }
  clip->glyphs = clip->glyphs || glyphs;
  clip->bounds = meet(clip->bounds, box);
  if (clip->shape && shape) {
    clip->shape = intersect(*clip->shape, *shape);
  } else {
    clip->shape.reset();
  }
}

// The corners of the rectangle mapped by the matrix, in order.
Polygon mapped_corners(const Matrix& m, const Rect& r) {
  return {apply(m, r[0], r[1]), apply(m, r[2], r[1]), apply(m, r[2], r[3]), apply(m, r[0], r[3])};
}

struct State {
  Matrix ctm = kIdentity;
  Paint fill;
  Paint stroke;
  double fill_alpha = 1;
  double stroke_alpha = 1;
  bool soft_mask = false;
  // Normal (or Compatible) blending: paint replaces what lies below. Any
  // other mode mixes with it, so nothing painted in it hides text.
  bool normal_blend = true;
  // Inside a transparency group drawn translucently, blended or through a
  // soft mask: whatever the group paints is mixed with what lies below it.
  bool see_through = false;

  // Whether paint of this alpha replaces what lies below.
  bool opaque(double alpha) const { return alpha >= 1.0 && !soft_mask && normal_blend && !see_through; }
  double line_width = 1;
  std::optional<Clip> clip;
  TextState text;
};

struct Subpath {
  std::vector<Point> points;
  // For each point after the first: whether the segment to it is straight.
  std::vector<bool> straight;
  bool closed = false;
};

struct Path {
  std::vector<Subpath> subpaths;
  std::size_t points = 0;
  bool overflow = false;
  std::optional<Rect> bounds;

  bool empty() const { return subpaths.empty(); }
  void add(Point p, bool start, bool straight) {
    if (points >= kMaxPathPoints) {
      overflow = true;
      return;
    }
    if (start || subpaths.empty()) subpaths.emplace_back();
    Subpath& sub = subpaths.back();
    if (!sub.points.empty()) sub.straight.push_back(straight);
    sub.points.push_back(p);
    ++points;
    Rect& b = bounds ? *bounds : bounds.emplace(Rect{p.x, p.y, p.x, p.y});
    b = {std::min(b[0], p.x), std::min(b[1], p.y), std::max(b[2], p.x), std::max(b[3], p.y)};
  }
  std::optional<Point> current() const {
    if (subpaths.empty() || subpaths.back().points.empty()) return std::nullopt;
    return subpaths.back().points.back();
  }
};

// The quadrilateral a subpath of four straight sides outlines, when it is
// convex: a rectangle under any matrix, turned or skewed.
std::optional<Polygon> quadrilateral(const Subpath& sub) {
  if (std::find(sub.straight.begin(), sub.straight.end(), false) != sub.straight.end()) return std::nullopt;
  std::optional<Polygon> shape = convex_polygon(sub.points);
  if (!shape || shape->size() != 4 || !has_area(bounds(*shape))) return std::nullopt;
  return shape;
}

// The region a path clips to, when it is one convex shape of straight sides.
std::optional<Polygon> clip_shape(const Path& path) {
  if (path.overflow || path.subpaths.size() != 1) return std::nullopt;
  const Subpath& sub = path.subpaths.front();
  if (std::find(sub.straight.begin(), sub.straight.end(), false) != sub.straight.end()) return std::nullopt;
  return convex_polygon(sub.points);
}

std::uint64_t font_key(const cos::ObjectId& id) { return (std::uint64_t{id.number} << 16) | id.generation; }

class Walker {
 public:
  Walker(const cos::Document& document, cos::StreamBudget& budget, const AuditLimits& limits,
         FontCache& fonts, PageScan& scan)
      : document_(document), budget_(budget), limits_(limits), fonts_(fonts), scan_(scan) {}

  // Walks one content stream. Fails only when the page's operation bound
  // is passed: that ends the whole page. Problems of forms are noted and
  // the walk goes on past them.
  std::expected<void, AuditError> walk(cos::BytesView bytes, State state, const cos::Dictionary& resources,
                                       std::uint32_t depth);

 private:
  cos::ObjectPtr resolved_entry(const cos::Dictionary& dict, std::string_view key) const {
    return resolved(document_, dict, key);
  }
  // An entry of four numbers, as a rectangle with its corners in order.
  std::optional<Rect> rect_entry(const cos::Dictionary& dict, std::string_view key) const {
    const cos::ObjectPtr value = resolved_entry(dict, key);
    const cos::Array* items = value ? value->as_array() : nullptr;
    if (items == nullptr || items->size() != 4) return std::nullopt;
    Rect r{};
    for (std::size_t i = 0; i < 4; ++i) {
      const std::optional<double> v = number(*document_.resolve((*items)[i]));
      if (!v) return std::nullopt;
      r[i] = *v;
    }
    return Rect{std::min(r[0], r[2]), std::min(r[1], r[3]), std::max(r[0], r[2]), std::max(r[1], r[3])};
  }
  void note(AuditError error) {
    for (const AuditError& known : scan_.problems) {
      if (known.fmt() == error.fmt()) return;
    }
    scan_.problems.push_back(std::move(error));
  }

  // `indexed`: an Indexed space may stand here (not as an Indexed base);
  // `names`: a name of the resources' /ColorSpace may (once).
  ColourSpace colour_space(const cos::Object& value, const cos::Dictionary& resources, bool indexed = true,
                           bool names = true) const;
  void set_space(Paint& paint, const cos::Object& name, const cos::Dictionary& resources) const;
  static void set_values(Paint& paint, std::span<const cos::Object> operands);

  void set_font(State& state, std::span<const cos::Object> operands, const cos::Dictionary& resources);
  void set_ext_state(State& state, const cos::Object& name, const cos::Dictionary& resources) const;

  void show(State& state, std::span<const cos::Object> elements);
  void paint_path(State& state, bool fill, bool even_odd, bool stroke);
  void paint_image(const State& state, const cos::Dictionary& dict, bool inline_image);
  // Something painted opaquely over the shape, within the clip.
  void add_cover(const State& state, Polygon shape, std::optional<Rgb> colour);
  // The shapes an opaque fill of the current path paints whole, each a
  // quadrilateral; none in place of a subpath that is some other shape.
  std::vector<std::optional<Polygon>> fill_shapes(bool even_odd) const;
  void paint_shading(const State& state, const cos::Object& name, const cos::Dictionary& resources);
  // The part of the page a shading paints, when it paints the whole of a
  // known region: an axial or radial one extended both ways over the
  // whole plane, a function-based one over its domain.
  std::optional<Polygon> shading_area(const State& state, const cos::Dictionary& shading) const;
  // Something painted that later text may lie on, with its colour when it
  // is one opaque plain colour over the whole rectangle.
  void add_ground(const State& state, Rect rect, std::optional<Rgb> colour);
  bool opaque_fill(const State& state) const {
    return state.opaque(state.fill_alpha) && state.fill.rgb.has_value();
  }
  std::expected<void, AuditError> draw(State& state, const cos::Object& name,
                                       const cos::Dictionary& resources, std::uint32_t depth);

  const cos::Document& document_;
  cos::StreamBudget& budget_;
  const AuditLimits& limits_;
  FontCache& fonts_;
  PageScan& scan_;
  std::uint64_t operations_ = 0;
  std::uint64_t forms_ = 0;
  std::uint64_t order_ = 0;
  // Text object state.
  Matrix tm_ = kIdentity;
  Matrix tlm_ = kIdentity;
  Path path_;
  bool pending_clip_ = false;
  // The box around the glyphs shown in a clipping mode in this text object;
  // none when no glyph clips.
  std::optional<Rect> text_clip_;
};

ColourSpace Walker::colour_space(const cos::Object& value, const cos::Dictionary& resources, bool indexed,
                                 bool names) const {
  using Kind = ColourSpace::Kind;
  const cos::ObjectPtr resolved = document_.resolve(value);
  std::string_view family;
  cos::ObjectPtr first;
  const cos::Array* array = resolved->as_array();
  if (const auto name = resolved->as_name()) {
    family = *name;
  } else if (array != nullptr && !array->empty()) {
    // Kept alive for as long as `family` looks into it.
    first = document_.resolve((*array)[0]);
    if (const auto name = first->as_name()) family = *name;
  }
  if (family == "DeviceGray" || family == "G" || family == "CalGray") return {Kind::Gray, 1};
  if (family == "DeviceRGB" || family == "RGB" || family == "CalRGB") return {Kind::Rgb, 3};
  if (family == "DeviceCMYK" || family == "CMYK") return {Kind::Cmyk, 4};
  if (family == "Lab") return {Kind::Lab, 3};
  if (family == "ICCBased" && array != nullptr && array->size() >= 2) {
    const cos::ObjectPtr profile = document_.resolve((*array)[1]);
    if (const cos::Dictionary* dict = dictionary_of(*profile)) {
      if (const cos::Object* n = dict->get("N")) {
        switch (document_.resolve(*n)->as_integral().value_or(0)) {
          case 1:
            return {Kind::Gray, 1};
          case 3:
            return {Kind::Rgb, 3};
          case 4:
            return {Kind::Cmyk, 4};
          default:
            break;
        }
      }
    }
    return {Kind::Unknown, 0};
  }
  if (family == "Separation" && array != nullptr && array->size() >= 2) {
    if (document_.resolve((*array)[1])->is_name("None")) return {Kind::Unknown, 1};
    return {Kind::Tint, 1};
  }
  if (family == "DeviceN" && array != nullptr && array->size() >= 2) {
    const cos::ObjectPtr inks = document_.resolve((*array)[1]);
    if (const cos::Array* names = inks->as_array()) {
      if (!names->empty()) return {Kind::Tint, names->size()};
    }
    return {Kind::Unknown, 0};
  }
  if ((family == "Indexed" || family == "I") && array != nullptr && array->size() >= 4 && indexed) {
    ColourSpace space{Kind::Indexed, 1};
    const ColourSpace base = colour_space((*array)[1], resources, false, true);
    if (base.kind == Kind::Unknown || base.kind == Kind::Indexed) return {Kind::Unknown, 1};
    space.base = base.kind;
    space.base_components = base.components;
    space.highest =
        std::clamp<std::int64_t>(document_.resolve((*array)[2])->as_integral().value_or(0), 0, 255);
    const cos::ObjectPtr table = document_.resolve((*array)[3]);
    if (const cos::StringValue* text = table->as_string()) {
      space.table = text->bytes;
    } else if (const cos::Stream* stream = table->as_stream()) {
      cos::StreamBudget small(65'536);
      auto bytes = cos::stream_bytes(small, document_.resolve_stream_params(*stream), 65'536,
                                     &cos::Stream::decode_budgeted);
      if (bytes) space.table.assign(bytes->begin(), bytes->end());
    }
    return space;
  }
  // A name of the resources' /ColorSpace dictionary.
  if (names && resolved->as_name() && !family.empty()) {
    if (const cos::ObjectPtr spaces = resolved_entry(resources, "ColorSpace")) {
      if (const cos::Dictionary* dict = dictionary_of(*spaces)) {
        if (const cos::Object* entry = dict->get(family))
          return colour_space(*entry, resources, indexed, false);
      }
    }
  }
  return {Kind::Unknown, 0};
}

void Walker::set_space(Paint& paint, const cos::Object& name, const cos::Dictionary& resources) const {
  paint.space = colour_space(name, resources);
  paint.rgb = to_rgb(paint.space, initial_values(paint.space));
}

void Walker::set_values(Paint& paint, std::span<const cos::Object> operands) {
  std::vector<double> values;
  for (const cos::Object& operand : operands) {
    const std::optional<double> value = number(operand);
    // A pattern name (or anything else) makes the colour one the audit
    // cannot judge.
    if (!value) {
      paint.rgb.reset();
      return;
    }
    values.push_back(*value);
  }
  if (values.size() != paint.space.components) {
    paint.rgb.reset();
    return;
  }
  paint.rgb = to_rgb(paint.space, values);
}

void Walker::set_font(State& state, std::span<const cos::Object> operands, const cos::Dictionary& resources) {
  if (operands.size() < 2) return;
  if (const std::optional<double> size = number(operands[operands.size() - 1])) state.text.size = *size;
  const std::optional<std::string_view> name = operands[operands.size() - 2].as_name();
  state.text.font.reset();
  if (!name) return;
  const cos::ObjectPtr fonts = resolved_entry(resources, "Font");
  const cos::Dictionary* dict = fonts ? dictionary_of(*fonts) : nullptr;
  const cos::Object* entry = dict != nullptr ? dict->get(*name) : nullptr;
  if (entry == nullptr) return;
  const std::optional<cos::ObjectId> id = entry->as_reference();
  if (id) {
    if (auto found = fonts_.by_object.find(font_key(*id)); found != fonts_.by_object.end()) {
      state.text.font = found->second;
      return;
    }
  }
  const cos::ObjectPtr value = document_.resolve(*entry);
  const cos::Dictionary* font_dict = dictionary_of(*value);
  if (font_dict == nullptr) return;
  auto font = std::make_shared<const fonts::PdfFont>(fonts::pdf::load_font(document_, *font_dict));
  if (id) fonts_.by_object.emplace(font_key(*id), font);
  state.text.font = std::move(font);
}

void Walker::set_ext_state(State& state, const cos::Object& name, const cos::Dictionary& resources) const {
  const std::optional<std::string_view> key = name.as_name();
  if (!key) return;
  const cos::ObjectPtr states = resolved_entry(resources, "ExtGState");
  const cos::Dictionary* dict = states ? dictionary_of(*states) : nullptr;
  const cos::Object* entry = dict != nullptr ? dict->get(*key) : nullptr;
  if (entry == nullptr) return;
  const cos::ObjectPtr value = document_.resolve(*entry);
  const cos::Dictionary* gs = dictionary_of(*value);
  if (gs == nullptr) return;
  if (const cos::ObjectPtr ca = resolved_entry(*gs, "ca")) {
    if (const std::optional<double> v = number(*ca)) state.fill_alpha = clamp01(*v);
  }
  if (const cos::ObjectPtr ca = resolved_entry(*gs, "CA")) {
    if (const std::optional<double> v = number(*ca)) state.stroke_alpha = clamp01(*v);
  }
  if (const cos::ObjectPtr lw = resolved_entry(*gs, "LW")) {
    if (const std::optional<double> v = number(*lw)) state.line_width = std::abs(*v);
  }
  if (const cos::ObjectPtr mask = resolved_entry(*gs, "SMask")) state.soft_mask = !mask->is_name("None");
  if (const cos::ObjectPtr blend = resolved_entry(*gs, "BM")) {
    // An array names modes in order of preference: the first is taken.
    cos::ObjectPtr mode = blend;
    if (const cos::Array* modes = blend->as_array())
      mode = modes->empty() ? nullptr : document_.resolve((*modes)[0]);
    if (mode && mode->as_name()) state.normal_blend = mode->is_name("Normal") || mode->is_name("Compatible");
  }
}

void Walker::show(State& state, std::span<const cos::Object> elements) {
  const TextState& ts = state.text;
  static const fonts::PdfFont fallback = fonts::PdfFont::fallback_helvetica();
  const fonts::PdfFont& font = ts.font ? *ts.font : fallback;
  const double h = ts.scale;
  const bool invisible = ts.render == 3 || ts.render == 7;
  const bool stroked = ts.render == 1 || ts.render == 5;
  const double alpha = stroked ? state.stroke_alpha : state.fill_alpha;

  TextRun run;
  run.order = order_++;
  run.colour = stroked ? state.stroke.exact() : state.fill.exact();
  run.shade = stroked ? state.stroke.rgb : state.fill.rgb;
  // Filled and stroked glyphs show their outline in the stroke colour.
  if (ts.render == 2 || ts.render == 6) {
    run.outlined = true;
    run.outline = state.stroke.exact();
    run.outline_shade = state.stroke.rgb;
  }
  TextRun::Piece piece;
  bool next_gap = false;
  auto close_piece = [&] {
    if (!piece.text.empty()) {
      piece.end = run.glyph_boxes.size();
      run.pieces.push_back(std::move(piece));
    }
    piece = TextRun::Piece{};
  };

  for (const cos::Object& element : elements) {
    if (const std::optional<double> adjust = number(element)) {
      tm_ = concat({1, 0, 0, 1, -*adjust / 1000.0 * ts.size * h, 0}, tm_);
      if (*adjust < -kWordGap) {
        close_piece();
        next_gap = true;
        if (!run.text.empty() && run.text.back() != ' ') run.text.push_back(' ');
      }
      continue;
    }
    const cos::StringValue* string = element.as_string();
    if (string == nullptr) continue;
    const cos::BytesView bytes(reinterpret_cast<const std::uint8_t*>(string->bytes.data()),
                               string->bytes.size());
    for (const fonts::CodeUnit& unit : fonts::PdfFont::split_codes(font, bytes)) {
      const double w0 = fonts::PdfFont::code_width(font, unit.code);
      const Matrix trm = concat(tm_, state.ctm);
      const std::string text = font.code_text(unit.code).value_or("");
      const bool blank = !text.empty() &&
                         std::all_of(text.begin(), text.end(), [](char c) { return c == ' ' || c == '\t'; });
      // A space has no ink: its box has no area, so that a cover beside a
      // word does not select the word through the space before it.
      const double width = blank ? 0.0 : std::max(0.0, w0 * ts.size * h);
      const Rect box = content::transform_rect(
          trm, {0, font.descent * ts.size + ts.rise, width, font.ascent * ts.size + ts.rise});
      if (blank || text.empty()) {
        close_piece();
        next_gap = true;
      } else {
        if (piece.text.empty()) piece.gap = next_gap;
        next_gap = false;
        piece.text += text;
      }
      run.text += text;
      run.glyph_boxes.push_back(box);
      const double word = (unit.length == 1 && unit.code == 32) ? ts.word_spacing : 0.0;
      const double advance = (w0 * ts.size + ts.char_spacing + word) * h;
      tm_ = concat({1, 0, 0, 1, advance, 0}, tm_);
    }
  }
  close_piece();
  if (run.glyph_boxes.empty()) return;
  Rect bounds = run.glyph_boxes.front();
  for (const Rect& b : run.glyph_boxes) {
    bounds = {std::min(bounds[0], b[0]), std::min(bounds[1], b[1]), std::max(bounds[2], b[2]),
              std::max(bounds[3], b[3])};
  }
  if (ts.render >= 4 && ts.render <= 7) {
    text_clip_ = text_clip_
                     ? Rect{std::min((*text_clip_)[0], bounds[0]), std::min((*text_clip_)[1], bounds[1]),
                            std::max((*text_clip_)[2], bounds[2]), std::max((*text_clip_)[3], bounds[3])}
                     : bounds;
  }
  if (invisible || alpha <= 0) return;
  if (run.text.find_first_not_of(" \t\r\n") == std::string::npos) return;
  run.bounds = bounds;
  scan_.runs.push_back(std::move(run));
}

void Walker::add_cover(const State& state, Polygon shape, std::optional<Rgb> colour) {
  if (state.clip) {
    // Under a clip to glyphs, paint only fills them in. A clip of another
    // shape (a curve) is taken as its box.
    if (state.clip->glyphs || (!state.clip->shape && !has_area(state.clip->bounds))) return;
    shape = intersect(shape, state.clip->shape ? *state.clip->shape : polygon_of(state.clip->bounds));
  }
  const Rect box = bounds(shape);
  if (!has_area(box) || !(area(shape) > kTolerance)) return;
  // A shape that fills its box is kept as the box.
  if (area(shape) >= (1 - 1e-9) * (box[2] - box[0]) * (box[3] - box[1])) shape.clear();
  scan_.covers.push_back({box, order_, colour, std::move(shape)});
}

std::vector<std::optional<Polygon>> Walker::fill_shapes(bool even_odd) const {
  std::vector<std::optional<Polygon>> shapes;
  bool clockwise = false;
  bool counter_clockwise = false;
  for (const Subpath& sub : path_.subpaths) {
    if (sub.points.size() < 2) continue;
    shapes.push_back(quadrilateral(sub));
    const double turn = signed_area2(sub.points);
    clockwise = clockwise || turn < 0;
    counter_clockwise = counter_clockwise || turn > 0;
  }
  // Several shapes are each painted whole by a non-zero fill when they all
  // turn the same way; where shapes turning opposite ways overlap, or
  // under an even-odd fill, they may leave holes.
  if (shapes.size() > 1 && (even_odd || (clockwise && counter_clockwise))) {
    for (std::optional<Polygon>& shape : shapes) shape.reset();
  }
  return shapes;
}

void Walker::add_ground(const State& state, Rect rect, std::optional<Rgb> colour) {
  if (state.clip) rect = meet(rect, state.clip->bounds);
  if (!has_area(rect)) return;
  scan_.grounds.push_back({rect, order_, colour});
}

void Walker::paint_path(State& state, bool fill, bool even_odd, bool stroke) {
  const bool solid_fill = fill && opaque_fill(state);
  const bool solid_stroke = stroke && state.opaque(state.stroke_alpha) && state.stroke.rgb.has_value();
  // What the fill paints that is no solid rectangle still lies under later
  // text, in a colour the audit does not judge.
  bool unjudged = (fill && !solid_fill) || (stroke && !solid_stroke) || path_.overflow;
  const Matrix& m = state.ctm;
  const double half = state.line_width * std::sqrt(std::abs(m[0] * m[3] - m[1] * m[2])) / 2.0;
  if (!path_.overflow && (solid_fill || solid_stroke)) {
    if (solid_fill) {
      for (const std::optional<Polygon>& shape : fill_shapes(even_odd)) {
        if (!shape) {
          unjudged = true;
          continue;
        }
        add_cover(state, *shape, state.fill.rgb);
        // Text drawn later is judged against a ground's colour only when the
        // ground is a box.
        add_ground(state, bounds(*shape), is_axis_rectangle(*shape) ? state.fill.exact() : std::nullopt);
      }
    }
    if (solid_stroke) {
      // A stroke as wide as a line of text hides it: each straight segment
      // along an axis becomes a band of the line's width.
      for (const Subpath& sub : path_.subpaths) {
        const std::size_t n = sub.points.size();
        const std::size_t segments = sub.closed && n > 2 ? n : n - (n > 0 ? 1 : 0);
        for (std::size_t i = 0; i < segments; ++i) {
          const Point a = sub.points[i];
          const Point b = sub.points[(i + 1) % n];
          const bool along_x = std::abs(a.y - b.y) <= kTolerance;
          const bool along_y = std::abs(a.x - b.x) <= kTolerance;
          if ((i < sub.straight.size() && !sub.straight[i]) || (!along_x && !along_y)) {
            unjudged = true;
            continue;
          }
          const Rect band{std::min(a.x, b.x) - half, std::min(a.y, b.y) - half, std::max(a.x, b.x) + half,
                          std::max(a.y, b.y) + half};
          add_cover(state, polygon_of(band), state.stroke.rgb);
          add_ground(state, band, state.stroke.exact());
        }
      }
    }
  }
  if (unjudged && path_.bounds) {
    const Rect& b = *path_.bounds;
    const double reach = stroke ? half : 0.0;
    add_ground(state, {b[0] - reach, b[1] - reach, b[2] + reach, b[3] + reach}, std::nullopt);
  }
  ++order_;
}

void Walker::paint_image(const State& state, const cos::Dictionary& dict, bool inline_image) {
  const Matrix& m = state.ctm;
  const auto flag = [&](std::string_view key, std::string_view short_key) {
    const cos::Object* value = dict.get(key);
    if (value == nullptr && inline_image) value = dict.get(short_key);
    return value != nullptr && document_.resolve(*value)->as_bool().value_or(false);
  };
  const auto present = [&](std::string_view key) {
    const cos::Object* value = dict.get(key);
    return value != nullptr && !document_.resolve(*value)->is_null();
  };
  const Rect rect = content::transform_rect(m, {0, 0, 1, 1});
  // The unit square as the matrix places it, turned or skewed.
  const std::optional<Polygon> shape = convex_polygon(mapped_corners(m, {0, 0, 1, 1}));
  if (shape && state.opaque(state.fill_alpha) && !present("SMask") && !present("Mask")) {
    if (flag("ImageMask", "IM")) {
      // A stencil paints the fill colour through its mask.
      if (state.fill.rgb) add_cover(state, *shape, state.fill.rgb);
    } else {
      add_cover(state, *shape, std::nullopt);
    }
  }
  // Text drawn on a picture is judged against nothing below it.
  add_ground(state, rect, std::nullopt);
  ++order_;
}

void Walker::paint_shading(const State& state, const cos::Object& name, const cos::Dictionary& resources) {
  const Rect everywhere{-kUnbounded, -kUnbounded, kUnbounded, kUnbounded};
  const std::optional<std::string_view> key = name.as_name();
  const cos::ObjectPtr shadings = resolved_entry(resources, "Shading");
  const cos::Dictionary* dict = shadings ? dictionary_of(*shadings) : nullptr;
  const cos::Object* entry = key && dict != nullptr ? dict->get(*key) : nullptr;
  const cos::ObjectPtr value = entry != nullptr ? document_.resolve(*entry) : nullptr;
  const cos::Dictionary* shading = value ? dictionary_of(*value) : nullptr;
  if (shading != nullptr && state.opaque(state.fill_alpha)) {
    if (std::optional<Polygon> shape = shading_area(state, *shading))
      add_cover(state, std::move(*shape), std::nullopt);
  }
  // Text drawn on a shading is judged against nothing below it.
  add_ground(state, state.clip ? state.clip->bounds : everywhere, std::nullopt);
  ++order_;
}

std::optional<Polygon> Walker::shading_area(const State& state, const cos::Dictionary& shading) const {
  const auto numbers = [&](std::string_view key) {
    std::vector<double> out;
    const cos::ObjectPtr value = resolved_entry(shading, key);
    if (const cos::Array* items = value ? value->as_array() : nullptr) {
      for (const cos::Object& item : *items) {
        const std::optional<double> v = number(*document_.resolve(item));
        if (!v) return std::vector<double>{};
        out.push_back(*v);
      }
    }
    return out;
  };
  const auto extended_both_ways = [&] {
    const cos::ObjectPtr value = resolved_entry(shading, "Extend");
    const cos::Array* items = value ? value->as_array() : nullptr;
    return items != nullptr && items->size() == 2 &&
           document_.resolve((*items)[0])->as_bool().value_or(false) &&
           document_.resolve((*items)[1])->as_bool().value_or(false);
  };
  const cos::ObjectPtr type_value = resolved_entry(shading, "ShadingType");
  const std::int64_t type = type_value ? type_value->as_integral().value_or(0) : 0;
  std::optional<Polygon> area;
  if (type == 2 && extended_both_ways()) {
    area = polygon_of({-kUnbounded, -kUnbounded, kUnbounded, kUnbounded});
  } else if (type == 3 && extended_both_ways()) {
    // Extended both ways, the circles reach everywhere when one holds the
    // other; otherwise they sweep a cone.
    const std::vector<double> c = numbers("Coords");
    if (c.size() == 6 && std::hypot(c[3] - c[0], c[4] - c[1]) + std::min(c[2], c[5]) <= std::max(c[2], c[5]))
      area = polygon_of({-kUnbounded, -kUnbounded, kUnbounded, kUnbounded});
  } else if (type == 1) {
    std::vector<double> domain = numbers("Domain");
    if (!resolved_entry(shading, "Domain")) domain = {0, 1, 0, 1};
    std::vector<cos::Object> matrix;
    for (const double v : numbers("Matrix")) matrix.push_back(cos::Object::real(v));
    const Matrix to_space =
        resolved_entry(shading, "Matrix") ? content::operand_matrix(matrix).value_or(kIdentity) : kIdentity;
    if (domain.size() == 4)
      area = convex_polygon(
          mapped_corners(concat(to_space, state.ctm), {domain[0], domain[2], domain[1], domain[3]}));
  }
  if (!area) return std::nullopt;
  // A shading's own box clips it, in the space it is painted in.
  if (const std::optional<Rect> box = rect_entry(shading, "BBox")) {
    const std::optional<Polygon> shown = convex_polygon(mapped_corners(state.ctm, *box));
    if (!shown) return std::nullopt;
    area = intersect(*area, *shown);
  }
  return area;
}

std::expected<void, AuditError> Walker::draw(State& state, const cos::Object& name,
                                             const cos::Dictionary& resources, std::uint32_t depth) {
  const std::optional<std::string_view> key = name.as_name();
  if (!key) return {};
  const cos::ObjectPtr objects = resolved_entry(resources, "XObject");
  const cos::Dictionary* dict = objects ? dictionary_of(*objects) : nullptr;
  const cos::Object* entry = dict != nullptr ? dict->get(*key) : nullptr;
  if (entry == nullptr) return {};
  const cos::ObjectPtr value = document_.resolve(*entry);
  const cos::Stream* stream = value->as_stream();
  if (stream == nullptr) return {};
  const cos::ObjectPtr subtype = resolved_entry(stream->dict, "Subtype");
  if (subtype && subtype->is_name("Image")) {
    paint_image(state, stream->dict, false);
    return {};
  }
  if (!subtype || !subtype->is_name("Form")) return {};

  if (depth + 1 >= limits_.form_depth) {
    note(AuditError::of(AuditError::Kind::FormDepth));
    return {};
  }
  if (forms_ >= limits_.forms) {
    note(AuditError::of(AuditError::Kind::FormCount));
    return {};
  }
  ++forms_;
  auto bytes = cos::stream_bytes(budget_, document_.resolve_stream_params(*stream), cos::kNoCap,
                                 &cos::Stream::decode_budgeted_strict);
  if (!bytes) {
    note(AuditError::cos(bytes.error()));
    return {};
  }
  State inner = state;
  // A transparency group is mixed with what lies below it as a whole, by
  // the state it is drawn in, whatever its own content sets.
  if (const cos::ObjectPtr group = resolved_entry(stream->dict, "Group")) {
    const cos::Dictionary* attributes = dictionary_of(*group);
    const cos::ObjectPtr kind = attributes != nullptr ? resolved_entry(*attributes, "S") : nullptr;
    if (kind && kind->is_name("Transparency") && !state.opaque(state.fill_alpha)) inner.see_through = true;
  }
  if (const cos::ObjectPtr matrix = resolved_entry(stream->dict, "Matrix")) {
    if (const cos::Array* items = matrix->as_array()) {
      std::vector<cos::Object> numbers;
      for (const cos::Object& item : *items) {
        const cos::ObjectPtr v = document_.resolve(item);
        if (number(*v)) numbers.push_back(*v);
      }
      if (const std::optional<Matrix> m = content::operand_matrix(numbers)) inner.ctm = concat(*m, inner.ctm);
    }
  }
  if (const std::optional<Rect> box = rect_entry(stream->dict, "BBox")) {
    narrow(inner.clip, content::transform_rect(inner.ctm, *box),
           convex_polygon(mapped_corners(inner.ctm, *box)));
  }
  // A form without resources of its own uses its caller's, as older
  // writers expect.
  const cos::ObjectPtr own = resolved_entry(stream->dict, "Resources");
  const cos::Dictionary* own_dict = own ? dictionary_of(*own) : nullptr;
  const cos::Dictionary form_resources = own_dict != nullptr ? *own_dict : resources;
  // The form's text and path state are its own.
  const Matrix tm = tm_;
  const Matrix tlm = tlm_;
  Path path = std::move(path_);
  path_ = Path{};
  auto walked = walk(*bytes, inner, form_resources, depth + 1);
  tm_ = tm;
  tlm_ = tlm;
  path_ = std::move(path);
  return walked;
}

std::expected<void, AuditError> Walker::walk(cos::BytesView bytes, State state,
                                             const cos::Dictionary& resources, std::uint32_t depth) {
  std::vector<State> stack;
  // Saves past the limit keep nothing; their restores only count down.
  std::uint64_t unsaved = 0;
  content::Parser parser(bytes);
  while (std::optional<content::Operation> op = content::next_operation(parser)) {
    if (++operations_ > limits_.operations)
      return std::unexpected(AuditError::of(AuditError::Kind::OperatorBound));
    const std::string_view name = op->op;
    const std::span<const cos::Object> args = op->operands;
    const Matrix& m = state.ctm;

    if (name == "q") {
      if (stack.size() < kMaxSavedStates) {
        stack.push_back(state);
      } else {
        ++unsaved;
      }
    } else if (name == "Q") {
      if (unsaved > 0) {
        --unsaved;
      } else if (!stack.empty()) {
        state = std::move(stack.back());
        stack.pop_back();
      }
    } else if (name == "cm") {
      if (const std::optional<Matrix> mm = content::operand_matrix(args)) {
        if (std::all_of(mm->begin(), mm->end(), [](double v) { return std::isfinite(v); })) {
          state.ctm = concat(*mm, state.ctm);
        }
      }
    } else if (name == "w") {
      if (!args.empty()) {
        if (const std::optional<double> v = number(args.back())) state.line_width = std::abs(*v);
      }
    } else if (name == "g" || name == "G") {
      Paint& paint = name == "g" ? state.fill : state.stroke;
      paint.space = {ColourSpace::Kind::Gray, 1};
      set_values(paint, args.subspan(args.size() >= 1 ? args.size() - 1 : 0));
    } else if (name == "rg" || name == "RG") {
      Paint& paint = name == "rg" ? state.fill : state.stroke;
      paint.space = {ColourSpace::Kind::Rgb, 3};
      set_values(paint, args.subspan(args.size() >= 3 ? args.size() - 3 : 0));
    } else if (name == "k" || name == "K") {
      Paint& paint = name == "k" ? state.fill : state.stroke;
      paint.space = {ColourSpace::Kind::Cmyk, 4};
      set_values(paint, args.subspan(args.size() >= 4 ? args.size() - 4 : 0));
    } else if (name == "cs" || name == "CS") {
      if (!args.empty()) set_space(name == "cs" ? state.fill : state.stroke, args.back(), resources);
    } else if (name == "sc" || name == "scn" || name == "SC" || name == "SCN") {
      set_values(name[0] == 's' ? state.fill : state.stroke, args);
    } else if (name == "gs") {
      if (!args.empty()) set_ext_state(state, args.front(), resources);
    } else if (name == "m" || name == "l") {
      if (const auto v = last_numbers(args, 2)) {
        path_.add(apply(m, (*v)[0], (*v)[1]), name == "m", true);
      }
    } else if (name == "c" || name == "v" || name == "y") {
      const std::size_t count = name == "c" ? 6 : 4;
      if (const auto v = last_numbers(args, count)) {
        // Control points widen the bounds a clip takes; the segment itself
        // is no straight edge.
        path_.add(apply(m, (*v)[count - 2], (*v)[count - 1]), false, false);
      }
    } else if (name == "re") {
      if (const auto v = last_numbers(args, 4)) {
        const double x = (*v)[0], y = (*v)[1], w = (*v)[2], h = (*v)[3];
        path_.add(apply(m, x, y), true, true);
        path_.add(apply(m, x + w, y), false, true);
        path_.add(apply(m, x + w, y + h), false, true);
        path_.add(apply(m, x, y + h), false, true);
        if (!path_.subpaths.empty()) path_.subpaths.back().closed = true;
      }
    } else if (name == "h") {
      if (!path_.subpaths.empty()) path_.subpaths.back().closed = true;
    } else if (name == "W" || name == "W*") {
      pending_clip_ = true;
    } else if (name == "f" || name == "F" || name == "f*" || name == "B" || name == "B*" || name == "b" ||
               name == "b*" || name == "S" || name == "s" || name == "n") {
      const bool fill = name != "S" && name != "s" && name != "n";
      const bool stroke = name == "S" || name == "s" || name[0] == 'B' || name[0] == 'b';
      if ((name == "s" || name == "b" || name == "b*") && !path_.subpaths.empty())
        path_.subpaths.back().closed = true;
      if (name != "n") paint_path(state, fill, name.ends_with('*'), stroke);
      if (pending_clip_) {
        narrow(state.clip, path_.bounds.value_or(Rect{0, 0, 0, 0}),
               path_.empty() ? std::optional<Polygon>(Polygon{}) : clip_shape(path_));
        pending_clip_ = false;
      }
      path_ = Path{};
    } else if (name == "sh") {
      if (!args.empty()) paint_shading(state, args.front(), resources);
    } else if (name == "BT") {
      tm_ = tlm_ = kIdentity;
      text_clip_.reset();
    } else if (name == "ET") {
      // Glyphs shown in a clipping mode clip what follows to their shapes.
      if (text_clip_) narrow(state.clip, *text_clip_, std::nullopt, true);
      text_clip_.reset();
    } else if (name == "Tf") {
      set_font(state, args, resources);
    } else if (name == "Tc" || name == "Tw" || name == "Tz" || name == "TL" || name == "Ts") {
      if (args.empty()) continue;
      const std::optional<double> v = number(args.back());
      if (!v) continue;
      if (name == "Tc") state.text.char_spacing = *v;
      if (name == "Tw") state.text.word_spacing = *v;
      if (name == "Tz") state.text.scale = *v / 100.0;
      if (name == "TL") state.text.leading = *v;
      if (name == "Ts") state.text.rise = *v;
    } else if (name == "Tr") {
      if (!args.empty()) state.text.render = static_cast<int>(args.back().as_integral().value_or(0));
    } else if (name == "Td" || name == "TD") {
      if (const auto v = last_numbers(args, 2)) {
        if (name == "TD") state.text.leading = -(*v)[1];
        tlm_ = tm_ = concat({1, 0, 0, 1, (*v)[0], (*v)[1]}, tlm_);
      }
    } else if (name == "Tm") {
      if (const std::optional<Matrix> mm = content::operand_matrix(args)) tlm_ = tm_ = *mm;
    } else if (name == "T*") {
      tlm_ = tm_ = concat({1, 0, 0, 1, 0, -state.text.leading}, tlm_);
    } else if (name == "Tj" || name == "'" || name == "\"") {
      if (name != "Tj") {
        if (name == "\"" && args.size() >= 3) {
          if (const auto v = number(args[args.size() - 3])) state.text.word_spacing = *v;
          if (const auto v = number(args[args.size() - 2])) state.text.char_spacing = *v;
        }
        tlm_ = tm_ = concat({1, 0, 0, 1, 0, -state.text.leading}, tlm_);
      }
      if (!args.empty()) show(state, args.subspan(args.size() - 1));
    } else if (name == "TJ") {
      if (!args.empty()) {
        if (const cos::Array* items = args.back().as_array()) show(state, *items);
      }
    } else if (name == "BI") {
      if (op->inline_image) paint_image(state, op->inline_image->dict, true);
    } else if (name == "Do") {
      if (!args.empty()) {
        if (auto drawn = draw(state, args.front(), resources, depth); !drawn) return drawn;
      }
      path_ = Path{};
    }
  }
  return {};
}

}  // namespace

PageScan scan_page(const cos::Document& document, cos::BytesView content, const cos::Dictionary& resources,
                   cos::StreamBudget& budget, const AuditLimits& limits, FontCache& fonts) {
  PageScan scan;
  Walker walker(document, budget, limits, fonts, scan);
  if (auto walked = walker.walk(content, State{}, resources, 0); !walked)
    scan.problems.push_back(walked.error());
  return scan;
}

}  // namespace vexa::annot::audit
