#include "optimize/placements.hpp"

#include <bit>
#include <cmath>
#include <limits>

#include "content/content.hpp"
#include "content/matrix.hpp"

namespace vexa::optimize {

namespace {

// The most page-tree nodes one walk from a page towards the root visits,
// the page included.
constexpr int kMaxTreeNodes = 64;
// A displayed side no longer than this many points shows nothing.
constexpr double kMinSide = 0.000001;
constexpr double kInfinity = std::numeric_limits<double>::infinity();
constexpr Matrix kIdentity{1, 0, 0, 1, 0, 0};

// The dictionary of a value that is a dictionary or a stream.
const cos::Dictionary* dictionary_of(const cos::Object& value) {
  if (const cos::Dictionary* dict = value.as_dictionary()) return dict;
  if (const cos::Stream* stream = value.as_stream()) return &stream->dict;
  return nullptr;
}

}  // namespace

std::size_t XObjectReferenceHash::operator()(const XObjectReference& r) const noexcept {
  std::size_t h = std::hash<std::string>{}(r.name);
  h ^= (std::size_t{r.target} << 1) ^ (std::size_t{r.holder} << 33) ^ static_cast<std::size_t>(r.kind);
  return h;
}

std::size_t PlacementScan::ScannedFormHash::operator()(const ScannedForm& f) const noexcept {
  std::size_t h = cos::ObjectIdHash{}(f.form) ^ (f.default_color ? 0x9e3779b97f4a7c15u : 0);
  for (std::uint64_t bits : f.linear) h = (h ^ std::hash<std::uint64_t>{}(bits)) * 0x100000001b3u;
  return h;
}

void PlacementScan::reset_allowance() {
  allowance = cos::StreamBudget(kPageDecodeBytes);
  streams_left = kPageFormStreams;
}

Matrix multiply(const Matrix& m, const Matrix& n) {
  const auto& [a, b, c, d, e, f] = m;
  const auto& [A, B, C, D, E, F] = n;
  return {a * A + b * C, a * B + b * D, c * A + d * C, c * B + d * D, e * A + f * C + E, e * B + f * D + F};
}

namespace {

// Lowers an image's recorded resolution to that of one placement drawn with
// `top`; an image drawn under a default colour space is uncertain.
void place_image(PlacementScan& scan, cos::ObjectId id, const cos::Dictionary& image, const Matrix& top,
                 bool default_color) {
  if (default_color) scan.result.uncertain.insert(id.number);
  const double w = static_cast<double>(image.get_integer("Width").value_or(0));
  const double h = static_cast<double>(image.get_integer("Height").value_or(0));
  const double sx = std::hypot(top[0], top[1]);
  const double sy = std::hypot(top[2], top[3]);
  if (w <= 0 || h <= 0 || sx <= kMinSide || sy <= kMinSide) return;
  const double ppi_x = w / (sx / 72);
  const double ppi_y = h / (sy / 72);
  const double ppi = std::isnan(ppi_y) ? ppi_x : std::min(ppi_x, ppi_y);
  auto [entry, added] = scan.result.effective_ppi.try_emplace(id, kInfinity);
  // A resolution that is not a number leaves the entry as it is.
  if (ppi < entry->second) entry->second = ppi;
}

// The page's /UserUnit: at least 1, at most kMaxUserUnit, 1 when unusable.
double user_unit(const cos::Document& document, const cos::Dictionary& page) {
  const cos::Object* raw = page.get("UserUnit");
  if (!raw) return 1.0;
  const std::optional<double> u = document.resolve(*raw)->as_number();
  if (!u || !(*u >= 1.0)) return 1.0;
  return std::min(*u, kMaxUserUnit);
}

}  // namespace

namespace {

// The XObject dictionary of resources once registered: the resolved value
// is kept alive so that the walk looks names up without copying it.
struct Registered {
  cos::ObjectPtr value;
  const cos::Dictionary* xobjects = nullptr;
  bool default_color = false;
};

// Points at the XObject dictionary `raw` gives: in place when it is direct
// (resolving would copy it), else in the resolved object, kept alive.
void point_at_xobjects(const cos::Document& document, const cos::Object& raw, Registered& out) {
  if (const cos::Dictionary* direct = raw.as_dictionary()) {
    out.xobjects = direct;
    return;
  }
  out.value = document.resolve(raw);
  out.xobjects = out.value->as_dictionary();
}

// Records where the resources' XObjects are named from, and which of them a
// default grey or RGB colour space makes uncertain.
Registered register_resources(PlacementScan& scan, const cos::Dictionary& resources, cos::ObjectId holder,
                              bool default_color_inherited) {
  const cos::Document& document = scan.document;
  ImagePlacements& result = scan.result;
  Registered out;
  out.default_color = default_color_inherited;
  if (!out.default_color) {
    if (const cos::Object* raw = resources.get("ColorSpace")) {
      const cos::ObjectPtr spaces = document.resolve(*raw);
      if (const cos::Dictionary* dict = spaces->as_dictionary())
        out.default_color = dict->contains("DefaultGray") || dict->contains("DefaultRGB");
    }
  }

  const cos::Object* raw = resources.get("XObject");
  if (!raw) return out;
  point_at_xobjects(document, *raw, out);
  std::uint32_t name_holder = holder.number;
  if (const auto id = raw->as_reference()) {
    result.references.insert({id->number, holder.number, ReferenceKind::XObjectEntry, {}});
    name_holder = id->number;
  }
  if (!out.xobjects) return out;
  for (const auto& [key, value] : out.xobjects->entries()) {
    const auto target = value.as_reference();
    if (!target) continue;
    result.references.insert({target->number, name_holder, ReferenceKind::Named, key});
    if (out.default_color) result.uncertain.insert(target->number);
  }
  return out;
}

// Walks q, Q, cm and Do of the content from `matrix`, following forms and
// placing images named in the registered XObject dictionary.
void walk_content(PlacementScan& scan, cos::BytesView content, const Registered& registered,
                  const cos::Dictionary& resources, cos::ObjectId holder, const Matrix& matrix) {
  if (content.empty()) return;
  const content::Content parsed = content::parse(content);
  // Input the parser could not read may have held a cm or a Do: what the
  // walk finds is then not the whole story.
  if (parsed.skipped != 0) scan.complete = false;

  std::vector<Matrix> stack{matrix};
  for (const content::Operation& op : parsed.operations) {
    if (op.op == "q") {
      stack.push_back(stack.back());
    } else if (op.op == "Q") {
      if (stack.size() > 1) stack.pop_back();
    } else if (op.op == "cm") {
      if (const auto k = content::operand_matrix(op.operands)) stack.back() = multiply(*k, stack.back());
    } else if (op.op == "Do") {
      if (op.operands.empty() || !registered.xobjects) continue;
      const auto name = op.operands.front().as_name();
      if (!name) continue;
      const cos::Object* entry = registered.xobjects->get(*name);
      const auto id = entry ? entry->as_reference() : std::nullopt;
      if (!id) continue;
      const cos::ObjectPtr object = scan.document.get_object(id->number, id->generation);
      const cos::Stream* stream = object->as_stream();
      if (!stream) continue;
      const auto subtype = stream->dict.get_name("Subtype");
      if (subtype == "Form") {
        enter_form(scan, *id, *stream, resources, holder, stack.back(), registered.default_color);
      } else if (subtype == "Image") {
        place_image(scan, *id, stream->dict, stack.back(), registered.default_color);
      }
    }
  }
}

}  // namespace

void scan_placements(PlacementScan& scan, cos::BytesView content, const cos::Dictionary& resources,
                     cos::ObjectId holder, const Matrix& matrix, bool default_color_inherited) {
  const Registered registered = register_resources(scan, resources, holder, default_color_inherited);
  walk_content(scan, content, registered, resources, holder, matrix);
}

void enter_form(PlacementScan& scan, cos::ObjectId id, const cos::Stream& form,
                const cos::Dictionary& resources, cos::ObjectId holder, const Matrix& matrix,
                bool default_color) {
  // A form that draws itself is not followed again.
  if (std::find(scan.form_stack.begin(), scan.form_stack.end(), id) != scan.form_stack.end()) return;
  if (scan.form_stack.size() >= kMaxFormDepth) {
    scan.complete = false;
    return;
  }
  const cos::Document& document = scan.document;

  Matrix form_matrix = kIdentity;
  if (const cos::Object* raw = form.dict.get("Matrix")) {
    const cos::ObjectPtr value = document.resolve(*raw);
    if (const cos::Array* items = value->as_array()) {
      if (const auto m = content::operand_matrix(*items)) form_matrix = *m;
    }
  }
  const Matrix placed = multiply(form_matrix, matrix);

  // The form's own resources, in place when direct (the form outlives the
  // walk of its content), else in the resolved object.
  const cos::Dictionary* own = nullptr;
  cos::ObjectPtr own_value;
  const cos::Object* raw_resources = form.dict.get("Resources");
  if (raw_resources) {
    if (raw_resources->as_reference()) {
      own_value = document.resolve(*raw_resources);
      own = dictionary_of(*own_value);
    } else {
      own = dictionary_of(*raw_resources);
    }
  }
  if (own) {
    // The same form under the same scaling and rotation gives the same
    // resolutions wherever it is moved to.
    PlacementScan::ScannedForm key{
        {std::bit_cast<std::uint64_t>(placed[0]), std::bit_cast<std::uint64_t>(placed[1]),
         std::bit_cast<std::uint64_t>(placed[2]), std::bit_cast<std::uint64_t>(placed[3])},
        id,
        default_color};
    if (!scan.scanned_forms.insert(key).second) return;
  }

  if (!scan.entered_forms.insert(id).second) {
    if (scan.repeat_entries >= kMaxRepeatEntries) {
      scan.complete = false;
      return;
    }
    ++scan.repeat_entries;
  }
  if (scan.streams_left == 0) {
    scan.complete = false;
    return;
  }
  --scan.streams_left;

  const auto bytes =
      cos::Document::stream_bytes(scan.allowance, form, cos::kNoCap, &cos::Stream::decode_budgeted);
  if (!bytes) {
    scan.complete = false;
    return;
  }

  scan.form_stack.push_back(id);
  if (own) {
    cos::ObjectId form_holder = id;
    if (const auto ref = raw_resources->as_reference()) {
      scan.result.references.insert({ref->number, id.number, ReferenceKind::ResourcesEntry, {}});
      form_holder = *ref;
    }
    scan_placements(scan, *bytes, *own, form_holder, placed, default_color);
  } else {
    // The caller's resources were registered when its content was scanned;
    // registering them again under the same flag would add nothing.
    Registered registered;
    registered.default_color = default_color;
    if (const cos::Object* raw = resources.get("XObject")) point_at_xobjects(document, *raw, registered);
    walk_content(scan, *bytes, registered, resources, holder, placed);
  }
  scan.form_stack.pop_back();
}

ImagePlacements page_resources(const cos::Document& document, std::span<const cos::ObjectId> pages) {
  PlacementScan scan(document);
  ImagePlacements& result = scan.result;
  for (const cos::ObjectId page_id : pages) {
    const cos::ObjectPtr page_object = document.get_object(page_id.number, page_id.generation);
    const cos::Dictionary* page = dictionary_of(*page_object);
    if (!page) continue;

    // The resources of the page and of every ancestor not yet seen.
    cos::ObjectId node = page_id;
    for (int visited = 0; visited < kMaxTreeNodes; ++visited) {
      if (!result.visited_nodes.insert(node.number).second) break;
      const cos::ObjectPtr object = document.get_object(node.number, node.generation);
      const cos::Dictionary* dict = dictionary_of(*object);
      if (!dict) break;
      if (const cos::Object* raw = dict->get("Resources")) {
        const cos::ObjectPtr resources = document.resolve(*raw);
        if (const cos::Dictionary* found = dictionary_of(*resources)) {
          cos::ObjectId holder = node;
          if (const auto ref = raw->as_reference()) {
            result.references.insert({ref->number, node.number, ReferenceKind::ResourcesEntry, {}});
            holder = *ref;
          }
          scan_placements(scan, {}, *found, holder, kIdentity, false);
        }
      }
      const auto parent = dict->get_reference("Parent");
      if (!parent) break;
      node = *parent;
    }

    const cos::Object* contents = page->get("Contents");
    if (!contents) continue;
    HeldResources held = inherited_resources(document, page_id).value_or(HeldResources{{}, page_id});
    scan.reset_allowance();
    const auto bytes = page_content_bytes(document, *contents, scan.allowance);
    if (!bytes) {
      scan.complete = false;
      continue;
    }
    const double u = user_unit(document, *page);
    scan_placements(scan, *bytes, held.resources, held.holder, {u, 0, 0, u, 0, 0}, false);
  }

  if (!scan.complete) {
    for (auto& [id, ppi] : result.effective_ppi) {
      ppi = kInfinity;
      result.uncertain.insert(id.number);
    }
  }
  return std::move(result);
}

std::optional<cos::Bytes> page_content_bytes(const cos::Document& document, const cos::Object& contents,
                                             cos::StreamBudget& allowance) {
  cos::Bytes joined;
  for (auto& part : document.content_bytes(allowance, contents)) {
    if (!part) return std::nullopt;
    joined.insert(joined.end(), part->begin(), part->end());
    // Keeps the last token of one stream apart from the first of the next.
    joined.push_back(' ');
  }
  return joined;
}

std::optional<HeldResources> inherited_resources(const cos::Document& document, cos::ObjectId page) {
  cos::ObjectId node = page;
  for (int visited = 0; visited < kMaxTreeNodes; ++visited) {
    const cos::ObjectPtr object = document.get_object(node.number, node.generation);
    const cos::Dictionary* dict = dictionary_of(*object);
    if (!dict) return std::nullopt;
    if (const cos::Object* raw = dict->get("Resources")) {
      // The nearest node that names resources decides, even when they are
      // unusable: an ancestor's resources do not apply below it.
      const cos::ObjectPtr resources = document.resolve(*raw);
      const cos::Dictionary* found = dictionary_of(*resources);
      if (!found) return std::nullopt;
      return HeldResources{*found, raw->as_reference().value_or(node)};
    }
    const std::optional<cos::ObjectId> parent = dict->get_reference("Parent");
    if (!parent) return std::nullopt;
    node = *parent;
  }
  return std::nullopt;
}

}  // namespace vexa::optimize
