/*
 * Decides what a page paints first by decoding the page's own content streams, joining them and
 * stepping through the operations with a small graphics state. The walk ends at the first
 * operation that paints or cannot be followed, so the answer is a white fill, a picture or
 * nothing. A fill is reported with its byte range in the joined content, which can then be mapped
 * back to one stream and an offset inside it. A second part hashes a run of operations in
 * canonical form, so that a later reader can tell whether the content before a switched-off fill
 * is still the same.
 */
#include "edit/marks/backdrop.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "cos/stream_data.hpp"
#include "edit/page_content.hpp"
#include "edit/marks/place.hpp"
#include "filters/sha256.hpp"

namespace vexa::edit {

namespace {

// ---- The digest's canonical encoding -----------------------------------

constexpr int kMaxDigestDepth = 32;

// Feeds operations into one running SHA-256, with a tag byte before each piece. The tags, the
// length prefix and the number format together define the stored fingerprint: changing one of them
// makes records already written in documents stop matching, and their fills are then not switched
// on again.
class DigestWriter {
 public:
  void byte(char c) {
    const auto b = static_cast<std::uint8_t>(c);
    hash_.update(cos::BytesView(&b, 1));
  }

  // The length goes in as eight bytes, lowest first, whatever the platform's byte order, so 300
  // becomes 2C 01 followed by six zeros. Without it the strings "ab", "c" and "a", "bc" could run
  // together into similar input.
  void tagged(char tag, std::string_view bytes) {
    byte(tag);
    std::array<std::uint8_t, 8> length{};
    const std::uint64_t n = bytes.size();
    for (std::size_t i = 0; i < 8; ++i) length[i] = static_cast<std::uint8_t>(n >> (8 * i));
    hash_.update(length);
    hash_.update(cos::BytesView(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
  }

  // A number's text, its fraction's trailing zeros (and then a bare point)
  // removed.
  void number(std::string text) {
    // The point test protects whole numbers: "100" keeps its zeros, while "0.50000" becomes "0.5"
    // and "1.00000" loses its zeros and then the point.
    if (text.find('.') != std::string::npos) {
      while (text.ends_with('0')) text.pop_back();
      if (text.ends_with('.')) text.pop_back();
    }
    tagged('#', text);
  }

  void value(const cos::Object& value, int depth) {
    // Bounds the recursion on nested arrays and dictionaries. Anything deeper is hashed as the
    // same single mark, so differences below this level do not change the digest.
    if (depth > kMaxDigestDepth) {
      byte('~');
      return;
    }
    switch (value.kind()) {
      case cos::Kind::Null:
        byte('z');
        return;
      case cos::Kind::Boolean:
        byte(*value.as_bool() ? 'T' : 'F');
        return;
      case cos::Kind::Integer:
        number(fmt::format("{}", *value.as_integer()));
        return;
      case cos::Kind::Real: {
        const double v = *value.as_real();
        // Five decimals absorb small rewriting differences: 1.000004 is formatted as "1.00000" and
        // ends as "1", the same text the integer 1 gives. Negative zero compares equal to 0 and so
        // also takes the "0" branch.
        number(v == 0 ? std::string("0") : fmt::format("{:.5f}", v));
        return;
      }
      case cos::Kind::String:
        tagged('s', value.as_string()->bytes);
        return;
      case cos::Kind::Name:
        tagged('/', *value.as_name());
        return;
      case cos::Kind::Array:
        byte('[');
        for (const cos::Object& item : *value.as_array()) this->value(item, depth + 1);
        byte(']');
        return;
      case cos::Kind::Dictionary:
        dictionary(*value.as_dictionary(), depth + 1);
        return;
      case cos::Kind::Stream:
      case cos::Kind::Reference:
        byte('?');
        return;
    }
  }

  // "<", each entry's key and value (at `depth`), ">".
  void dictionary(const cos::Dictionary& dict, int depth) {
    byte('<');
    // Entries are hashed in the order the dictionary holds them; there is no sorting here.
    for (const cos::Dictionary::Entry& entry : dict.entries()) {
      tagged('/', entry.key);
      value(entry.value, depth);
    }
    byte('>');
  }

  // Hashes the operands before the operator, as they stand in a content stream. The operator's
  // tagged name closes the operation, so operands cannot slide from one operation to the next
  // unnoticed.
  void operation(const content::Operation& op) {
    for (const cos::Object& operand : op.operands) value(operand, 0);
    if (op.inline_image) {
      dictionary(op.inline_image->dict, 1);
      const cos::Bytes& data = op.inline_image->data;
      tagged('i', std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
    }
    tagged('k', op.op);
  }

  Digest finish() { return hash_.finish(); }

 private:
  filters::Sha256 hash_;
};

// ---- Classification ----------------------------------------------------

using content::Rect;

// Slack for matrix entries that should be zero but carry rounding noise, for instance after a
// rotation built from sines and cosines.
constexpr double kTolerance = 1e-9;

// True for turns by multiples of 90 degrees, with or without scaling or mirroring. Under such a
// matrix a rectangle stays a rectangle with upright sides, so its bounding box describes it
// exactly.
bool axis_aligned(const content::Matrix& m) {
  return (std::fabs(m[1]) < kTolerance && std::fabs(m[2]) < kTolerance) ||
         (std::fabs(m[0]) < kTolerance && std::fabs(m[3]) < kTolerance);
}

bool finite(const Rect& r) {
  return std::all_of(r.begin(), r.end(), [](double v) { return std::isfinite(v); });
}

// The intersection of a rectangle with the clip box; a NaN on either side
// yields the other value.
Rect clipped(const Rect& r, const Rect& clip) {
  // std::fmax and std::fmin are used because they ignore a NaN operand; std::max and std::min
  // would depend on the argument order.
  return {std::fmax(r[0], clip[0]), std::fmax(r[1], clip[1]), std::fmin(r[2], clip[2]),
          std::fmin(r[3], clip[3])};
}

// The rectangle (finite, not empty) covers the page box to within a point.
bool covers(const Rect& r, const pages::Rect& page) {
  if (!finite(r) || !(r[0] < r[2]) || !(r[1] < r[3])) return false;
  // With a page of 0 0 612 792, a rectangle of 0.5 0.5 611.5 791.5 passes, while one starting at x
  // = 1.5 fails because 0.5 is greater than 0.
  return r[0] - 1 <= page.x0 && r[1] - 1 <= page.y0 && page.x1 <= r[2] + 1 && page.y1 <= r[3] + 1;
}

// Painting operators that end the search without a backdrop. The fill-and-stroke operators are
// among them, so a page-sized "B" does not count as a white fill.
bool paints_whole_stroke_or_text(std::string_view op) {
  static constexpr std::array<std::string_view, 14> kPainting{"S",  "s",  "B", "B*", "b",  "b*", "sh",
                                                              "Tj", "TJ", "'", "\"", "d0", "d1", "EI"};
  return std::find(kPainting.begin(), kPainting.end(), op) != kPainting.end();
}

// Lets a stream stand in for a dictionary by giving its own one. The pointer refers into `value`,
// which has to outlive it.
const cos::Dictionary* dictionary_of(const cos::Object& value) {
  if (const cos::Dictionary* dict = value.as_dictionary()) return dict;
  if (const cos::Stream* stream = value.as_stream()) return &stream->dict;
  return nullptr;
}

// The product applies m first and n second. With m a shift by 10, 20 and n a scaling by 2, the
// resulting shift is 20, 40.
content::Matrix multiply(const content::Matrix& m, const content::Matrix& n) {
  return {m[0] * n[0] + m[1] * n[2], m[0] * n[1] + m[1] * n[3],        m[2] * n[0] + m[3] * n[2],
          m[2] * n[1] + m[3] * n[3], m[4] * n[0] + m[5] * n[2] + n[4], m[4] * n[1] + m[5] * n[3] + n[5]};
}

enum class Outcome : std::uint8_t { Continue, Fill, Image, None };

// The interpretation of the first operations of the page's own content.
class Interpreter {
 public:
  Interpreter(const cos::Document& document, const cos::Dictionary& resources, const pages::Rect& page_box)
      : document_(document), resources_(resources), page_box_(page_box) {}

  // Continue means nothing has been painted so far and the state is up to date. The other outcomes
  // are final: the caller stops, so this is not called again after one of them. Operators that
  // match no branch, such as "BT" or "Tf", are passed over.
  Outcome step(const content::Operation& op) {
    const std::string_view name = op.op;
    const std::span<const cos::Object> operands = op.operands;
    if (name == "q") {
      // A 65th open "q" gives up, which bounds the memory a page can make this use. The current
      // path is kept outside the saved state, since "q" and "Q" do not affect it.
      if (saved_.size() >= kMaxBackdropSaves) return Outcome::None;
      saved_.push_back(state_);
    } else if (name == "Q") {
      if (saved_.empty()) return Outcome::None;
      state_ = saved_.back();
      saved_.pop_back();
    } else if (name == "cm") {
      if (operands.size() < 6) return Outcome::None;
      // The last six operands are taken, so surplus ones in front are tolerated.
      const std::optional<content::Matrix> m = content::operand_matrix(operands.last(6));
      if (!m || !std::all_of(m->begin(), m->end(), [](double v) { return std::isfinite(v); })) {
        return Outcome::None;
      }
      // The new matrix goes on the left, because "cm" acts on coordinates before the
      // transformation already in force.
      state_.ctm = multiply(*m, state_.ctm);
    } else if (name == "gs") {
      return graphics_state(operands) ? Outcome::Continue : Outcome::None;
    } else if (name == "cs") {
      if (operands.empty() || !operands[0].as_name()) return Outcome::None;
      const std::string_view space = *operands[0].as_name();
      // A space other than these three gets 0 components, which colour_test never accepts as
      // white. Selecting a device space also resets the colour to black, hence the flag is cleared
      // here.
      state_.components = space == "DeviceGray"   ? 1
                          : space == "DeviceRGB"  ? 3
                          : space == "DeviceCMYK" ? 4
                                                  : 0;
      state_.fill_is_white = false;
    } else if (name == "g" || name == "rg" || name == "k") {
      state_.components = name == "g" ? 1 : name == "rg" ? 3 : 4;
      colour_test(operands);
    } else if (name == "sc" || name == "scn") {
      colour_test(operands);
    } else if (name == "re") {
      return rectangle(operands) ? Outcome::Continue : Outcome::None;
    } else if (name == "m" || name == "l" || name == "c" || name == "v" || name == "y" || name == "h") {
      // The path is no longer made of plain rectangles. The mark lasts until "n" drops the path; a
      // fill before that gives Outcome::None.
      path_valid_ = false;
    } else if (name == "W" || name == "W*") {
      // The clip does not change yet: in PDF the operator takes effect with the operation that
      // ends the path, here in end_path.
      pending_clip_ = true;
    } else if (name == "n") {
      end_path();
    } else if (name == "f" || name == "F" || name == "f*") {
      // The first fill decides either way. One that is coloured, small or translucent has already
      // painted something, so a later white page-sized fill would not be the first thing on the
      // page.
      return fill() ? Outcome::Fill : Outcome::None;
    } else if (name == "BI") {
      bool opaque = true;
      if (op.inline_image) {
        // An inline image may use the short or the full key. A stencil mask paints just some of
        // its pixels with the fill colour, so it does not hide what is behind it.
        for (std::string_view key : {"IM", "ImageMask"}) {
          const cos::Object* mask = op.inline_image->dict.get(key);
          if (mask && mask->as_bool().value_or(false)) opaque = false;
        }
      }
      return covers_page(state_, page_box_, opaque) ? Outcome::Image : Outcome::None;
    } else if (name == "Do") {
      return draws_covering_picture(operands) ? Outcome::Image : Outcome::None;
    } else if (paints_whole_stroke_or_text(name)) {
      return Outcome::None;
    }
    return Outcome::Continue;
  }

 private:
  // Applies the entries that are present and leaves the rest of the state alone. Returning false,
  // for a name that cannot be looked up or an alpha that is no number, ends the classification.
  bool graphics_state(std::span<const cos::Object> operands) {
    if (operands.empty() || !operands[0].as_name()) return false;
    const std::optional<cos::Object> found =
        resource_lookup(document_, resources_, "ExtGState", *operands[0].as_name());
    if (!found) return false;
    const cos::Dictionary* gs = dictionary_of(*found);
    if (gs == nullptr) return false;
    if (const cos::Object* ca = gs->get("ca")) {
      // "ca" is the alpha for fills and images; the stroke alpha "CA" is of no interest because
      // strokes end the search.
      const std::optional<double> alpha = ca->as_number();
      if (!alpha) return false;
      state_.opaque = *alpha >= 0.999;
    }
    if (const cos::Object* mask = gs->get("SMask")) state_.no_soft_mask = mask->is_name("None");
    if (const cos::Object* blend = gs->get("BM")) {
      state_.normal_blending = blend->is_name("Normal") || blend->is_name("Compatible");
    }
    // "TR2" takes precedence when both are present, and "Default" is accepted as a value for that
    // key alone.
    if (const cos::Object* tr2 = gs->get("TR2")) {
      state_.identity_transfer = tr2->is_name("Default") || tr2->is_name("Identity");
    } else if (const cos::Object* tr = gs->get("TR")) {
      state_.identity_transfer = tr->is_name("Identity");
    }
    return true;
  }

  // Expects as many numbers as the current space has components. A pattern name is dropped by
  // numeric_operands, so "/P1 scn" leaves no values and counts as not white.
  void colour_test(std::span<const cos::Object> operands) {
    const std::vector<double> values = numeric_operands(operands);
    const int n = state_.components;
    if (n == 0 || values.size() != static_cast<std::size_t>(n)) {
      state_.fill_is_white = false;
      return;
    }
    // CMYK counts ink, so white means values near 0; its limit is 1 - 0.98 as a double. Thus "0 0
    // 0 0.01 k" and "0.99 1 1 rg" are both white, while "0.97 g" is not.
    if (n == 4) {
      state_.fill_is_white =
          std::all_of(values.begin(), values.end(), [](double v) { return !(v > 0.020000000000000018); });
    } else {
      state_.fill_is_white = std::all_of(values.begin(), values.end(), [](double v) { return v >= 0.98; });
    }
  }

  bool rectangle(std::span<const cos::Object> operands) {
    if (operands.size() < 4) return false;
    const std::span<const cos::Object> last = operands.last(4);
    if (!std::all_of(last.begin(), last.end(), [](const cos::Object& o) { return o.is_number(); }))
      return false;
    const double x = *last[0].as_number();
    const double y = *last[1].as_number();
    const double w = *last[2].as_number();
    const double h = *last[3].as_number();
    // A rectangle that cannot be followed spoils the path but returns true: if "n" comes next
    // nothing has been painted, and the search may go on.
    if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(w) || !std::isfinite(h) ||
        !axis_aligned(state_.ctm) || !path_valid_) {
      path_valid_ = false;
      return true;
    }
    // Width and height may be negative: x = 612 with w = -612 gives the span 0 to 612. The matrix
    // in force now is applied at once, so a later "cm" does not move the stored rectangle.
    const Rect r{std::min(x, x + w), std::min(y, y + h), std::max(x, x + w), std::max(y, y + h)};
    path_.push_back(content::transform_rect(state_.ctm, r));
    return true;
  }

  // Runs for "n" and applies a waiting clip before the path is cleared. A clip made of anything
  // but one rectangle makes the region unknown, and that lasts until a "Q" brings back an earlier
  // state.
  void end_path() {
    if (pending_clip_) {
      if (path_valid_ && path_.size() == 1 && state_.clip_is_box) {
        const Rect r = clipped(path_[0], state_.clip);
        // An empty intersection is stored as a zero-sized box. Cutting it with further clips keeps
        // it empty, so covers refuses whatever is painted under it.
        state_.clip = finite(r) && r[0] < r[2] && r[1] < r[3] ? r : Rect{0, 0, 0, 0};
      } else {
        state_.clip_is_box = false;
      }
    }
    path_.clear();
    path_valid_ = true;
    pending_clip_ = false;
  }

  bool fill() const {
    // With exactly one rectangle the nonzero and even-odd rules fill the same area, so "f" and
    // "f*" need no separate handling.
    if (!path_valid_ || path_.size() != 1 || !state_.clip_is_box || pending_clip_) return false;
    if (!covers(clipped(path_[0], state_.clip), page_box_)) return false;
    return state_.fill_is_white && state_.opaque && state_.no_soft_mask && state_.normal_blending &&
           state_.identity_transfer;
  }

  // The subtype test also turns away form XObjects: their content is not looked into, and drawing
  // one ends the search with no backdrop.
  bool draws_covering_picture(std::span<const cos::Object> operands) const {
    if (operands.empty() || !operands[0].as_name()) return false;
    const std::optional<cos::Object> found =
        resource_lookup(document_, resources_, "XObject", *operands[0].as_name());
    if (!found || !found->as_stream()) return false;
    const cos::Dictionary& dict = found->as_stream()->dict;
    bool opaque = !dict.contains("SMask") && !dict.contains("Mask") && dict.get_name("Subtype") == "Image";
    if (const cos::Object* mask = dict.get("ImageMask")) {
      if (document_.resolve(*mask)->as_bool().value_or(false)) opaque = false;
    }
    return covers_page(state_, page_box_, opaque);
  }

  // Both references must outlive the interpreter; classify_backdrop keeps its resources in a local
  // variable for this reason.
  const cos::Document& document_;
  const cos::Dictionary& resources_;
  pages::Rect page_box_;
  BackdropState state_;
  std::vector<BackdropState> saved_;
  // Rectangles of the path being built, already transformed by the matrix that was current when
  // each was added.
  std::vector<Rect> path_;
  bool path_valid_ = true;
  bool pending_clip_ = false;
};

// The index of the joined stream that holds the offset: the number of
// stream ends at or before it, at most the last stream's index. The ends
// must not be empty.
std::size_t stream_holding(std::span<const std::size_t> ends, std::size_t offset) {
  // With ends 10 and 25, offset 9 gives stream 0, offset 10 gives stream 1, and offset 30 is held
  // at 1.
  const auto after = std::upper_bound(ends.begin(), ends.end(), offset);
  return std::min<std::size_t>(static_cast<std::size_t>(after - ends.begin()), ends.size() - 1);
}

// The elements of a /Contents value: an array's items, any other value as
// itself.
std::vector<cos::Object> contents_elements(const cos::Document& document, const cos::Object& contents) {
  const cos::ObjectPtr resolved = document.resolve(contents);
  if (const cos::Array* items = resolved->as_array()) return *items;
  return {contents};
}

}  // namespace

Digest backdrop_digest(std::span<const content::Operation> operations, std::size_t count) {
  DigestWriter writer;
  for (const content::Operation& op : operations.first(std::min(count, operations.size())))
    writer.operation(op);
  return writer.finish();
}

// The state checks come first because a translucent, blended or masked picture hides nothing,
// whatever its size. A matrix of 612 0 0 792 0 0 then turns the unit square into 0 0 612 792,
// which is cut by the clip and compared with the page.
bool covers_page(const BackdropState& state, const pages::Rect& page_box, bool opaque) {
  if (!opaque || !state.opaque || !state.no_soft_mask || !state.normal_blending || !state.identity_transfer) {
    return false;
  }
  if (!axis_aligned(state.ctm) || !state.clip_is_box) return false;
  const Rect unit = content::transform_rect(state.ctm, Rect{0, 0, 1, 1});
  return covers(clipped(unit, state.clip), page_box);
}

std::optional<cos::Object> resource_lookup(const cos::Document& document, const cos::Dictionary& resources,
                                           std::string_view category, std::string_view name) {
  const cos::Object* group = resources.get(category);
  if (group == nullptr) return std::nullopt;
  const cos::ObjectPtr resolved_group = document.resolve(*group);
  const cos::Dictionary* dict = dictionary_of(*resolved_group);
  if (dict == nullptr) return std::nullopt;
  const cos::Object* entry = dict->get(name);
  if (entry == nullptr) return std::nullopt;
  const cos::ObjectPtr value = document.resolve(*entry);
  if (value->is_null()) return std::nullopt;
  return *value;
}

std::vector<double> numeric_operands(std::span<const cos::Object> operands) {
  std::vector<double> out;
  for (const cos::Object& operand : operands) {
    if (const std::optional<double> v = operand.as_number()) out.push_back(*v);
  }
  return out;
}

// Works in three stages: collect and decode the page's own streams, join and parse them, then step
// through the operations. `none` is returned instead of `info` on giving up, so no half-filled
// stream list reaches the caller.
BackdropInfo classify_backdrop(const cos::Document& document, const pages::PageEntry& page,
                               std::optional<BackdropTrial> trial) {
  const BackdropInfo none;
  const pages::Rect page_box = pages::page_box(page.dictionary, document);
  const cos::Object* contents = page.dictionary.get("Contents");
  if (contents == nullptr) return none;
  const cos::ObjectPtr resolved = document.resolve(*contents);
  std::vector<cos::Object> elements;
  if (const cos::Array* items = resolved->as_array()) {
    if (items->size() > kMaxBackdropElements) return none;
    elements = *items;
  } else {
    elements.push_back(*contents);
  }

  BackdropInfo info;
  std::vector<cos::Bytes> datas;
  std::size_t total = 0;
  for (std::size_t i = 0; i < elements.size() && total < kMaxBackdropContent; ++i) {
    const std::optional<cos::ObjectId> id = elements[i].as_reference();
    // A fill is switched off by pointing /Contents at another object, so an entry without an
    // object id cannot be handled.
    if (!id) return none;
    const cos::ObjectPtr object = document.get_object(id->number, id->generation);
    const cos::Stream* stream = object->as_stream();
    // Streams placed by this library are not the page's own content and are skipped. `i` still
    // counts them, so `element` stays a position in /Contents while `info.streams` has no gaps.
    if (stream == nullptr || stream->dict.contains(place::kMarkKey)) continue;
    // With /F the data lives in an external file and not in the stream.
    if (stream->dict.contains("F")) return none;
    cos::Bytes data;
    if (trial && trial->id == *id) {
      if (trial->bytes.size() > kMaxBackdropContent - total) return none;
      data.assign(trial->bytes.begin(), trial->bytes.end());
    } else {
      cos::StreamBudget budget(kMaxBackdropContent);
      auto decoded =
          cos::stream_bytes(budget, *stream, kMaxBackdropContent, &cos::Stream::decode_budgeted_strict);
      if (!decoded) return none;
      data = std::move(*decoded);
    }
    // Leaves room for the space after the data. A first stream of 65,535 bytes just fits and ends
    // the loop; one of 65,536 is refused. As `total` is below the limit inside the loop, the
    // subtraction cannot wrap around.
    if (data.size() > kMaxBackdropContent - 1 - total) return none;
    info.streams.push_back({i, *id});
    info.starts.push_back(total);
    // The extra 1 is the separating space, so `starts` agrees with the offsets in the joined
    // bytes. The space also keeps the last token of one stream apart from the first of the next.
    total += data.size() + 1;
    datas.push_back(std::move(data));
  }
  JoinedContent joined = join_streams(datas);
  const cos::BytesView parsed =
      cos::BytesView(joined.bytes).first(std::min(joined.bytes.size(), kMaxBackdropContent));
  const content::Content content = content::parse(parsed);

  cos::Dictionary resources;
  if (const cos::Object* value = page.dictionary.get("Resources")) {
    const cos::ObjectPtr dict = document.resolve(*value);
    if (const cos::Dictionary* found = dict->as_dictionary()) resources = *found;
  }

  Interpreter interpreter(document, resources, page_box);
  const std::size_t count = std::min(content.operations.size(), kMaxBackdropOperations);
  for (std::size_t i = 0; i < count; ++i) {
    const content::Operation& op = content.operations[i];
    switch (interpreter.step(op)) {
      case Outcome::Continue:
        continue;
      case Outcome::None:
        return none;
      case Outcome::Image: {
        BackdropInfo image;
        image.kind = BackdropKind::Image;
        return image;
      }
      case Outcome::Fill: {
        if (info.streams.empty()) return none;
        // This must read `joined.ends` before it is moved into `info` below.
        const cos::ObjectId id = info.streams[stream_holding(joined.ends, op.start)].id;
        const auto uses = std::count_if(elements.begin(), elements.end(), [&](const cos::Object& element) {
          return element.as_reference() == id;
        });
        // The same object listed twice would have its fill switched off in both places, so such a
        // page is left alone.
        if (uses != 1) return none;
        info.kind = BackdropKind::Fill;
        info.joined = std::move(joined.bytes);
        info.ends = std::move(joined.ends);
        info.start = op.start;
        info.end = op.end;
        return info;
      }
    }
  }
  return none;
}

std::vector<BackdropKind> list_backdrops(const cos::Document& document, std::span<const std::size_t> pages) {
  const std::vector<pages::PageEntry> list = pages::list(document);
  std::vector<BackdropKind> out;
  out.reserve(pages.size());
  // One result per request, in the order asked; a repeated index is classified again.
  for (std::size_t index : pages) {
    out.push_back(index < list.size() ? classify_backdrop(document, list[index]).kind : BackdropKind::None);
  }
  return out;
}

std::vector<std::size_t> backdrop_records(const cos::Document& document) {
  const std::vector<pages::PageEntry> list = pages::list(document);
  std::vector<std::size_t> out;
  for (std::size_t i = 0; i < list.size(); ++i) {
    const cos::Object* contents = list[i].dictionary.get("Contents");
    if (contents == nullptr) continue;
    bool record = false;
    bool background = false;
    for (const cos::Object& element : contents_elements(document, *contents)) {
      const cos::ObjectPtr value = document.resolve(element);
      const cos::Dictionary* dict = dictionary_of(*value);
      if (dict == nullptr) continue;
      if (dict->contains(kBackdropKey)) record = true;
      if (dict->get_name(place::kMarkKey) == place::kBackground) background = true;
    }
    if (record && !background) out.push_back(i);
  }
  return out;
}

// restored_stream reads these four keys back by name, and "Before" holds the raw digest bytes, so
// both sides have to change together.
cos::Dictionary BackdropRecord::to_dictionary() const {
  cos::Dictionary dict;
  dict.set("Index", cos::Object::integer(index));
  dict.set("Op", cos::Object::string(op));
  dict.set("Before", cos::Object::string(std::string(before.begin(), before.end()), true));
  dict.set("Was",
           cos::Object::array({cos::Object::integer(was.number), cos::Object::integer(was.generation)}));
  return dict;
}

namespace apply {

std::optional<std::pair<std::size_t, std::size_t>> backdrop_position(const BackdropInfo& info) {
  if (info.kind != BackdropKind::Fill || info.ends.empty()) return std::nullopt;
  const std::size_t index = stream_holding(info.ends, info.start);
  // Guards the subtraction below, which is unsigned. With starts 0 and 11, ends 11 and 30 and a
  // fill at 15, the result is stream 1, offset 4.
  if (index >= info.starts.size() || info.starts[index] > info.start) return std::nullopt;
  return std::pair{index, info.start - info.starts[index]};
}

}  // namespace apply

}  // namespace vexa::edit
