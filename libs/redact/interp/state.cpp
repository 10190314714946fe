// The interpretation state of the content rewrite: graphics and text state operators.
#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "redact/content/type3.hpp"
#include "redact/interp/internal.hpp"

namespace vexa::redact::interp {

namespace {

// An absent operand and a first operand that is no number both give none, and the callers differ
// in what they do then: the text state operators put a default in place, while `w`, `M` and `j`
// keep the value in force.
std::optional<double> first_number(const content::Operation& operation) {
  if (operation.operands.empty()) return std::nullopt;
  return operation.operands.front().as_number();
}

// The last two operands as numbers.
std::optional<std::pair<double, double>> last_two_numbers(const content::Operation& operation) {
  // Counting from the end lets surplus leading operands pass: `1 2 3 Td` moves by 2 and 3.
  const auto& ops = operation.operands;
  if (ops.size() < 2) return std::nullopt;
  auto x = ops[ops.size() - 2].as_number();
  auto y = ops[ops.size() - 1].as_number();
  if (!x || !y) return std::nullopt;
  return std::pair{*x, *y};
}

// Casting a double outside the integer's range is undefined behaviour, so the ends are cut off at
// 9.2e18, just inside the limit of about 9.223e18. Infinities saturate, NaN becomes 0, and 1.9 and
// -1.9 become 1 and -1.
std::int64_t truncate_saturating(double value) {
  if (std::isnan(value)) return 0;
  if (value >= 9.2e18) return std::numeric_limits<std::int64_t>::max();
  if (value <= -9.2e18) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(value);
}

Matrix translate(double tx, double ty) { return {1, 0, 0, 1, tx, ty}; }

// Copies of a resolved dictionary or stream dictionary.
std::optional<cos::Dictionary> resolved_dictionary(const cos::Document& document, const cos::Object& value) {
  auto resolved = document.resolve(value);
  if (const auto* dict = resolved->as_dictionary()) return *dict;
  if (const auto* stream = resolved->as_stream()) return stream->dict;
  return std::nullopt;
}

std::shared_ptr<const fonts::PdfFont> cached_font(InterpState& state, RewriteContext& context,
                                                  const std::string& key,
                                                  const std::optional<cos::Dictionary>& dict,
                                                  const cos::Document& document) {
  // A hit returns without looking at `dict`, so a key must stand for the same font for as long as
  // the cache is kept.
  if (auto found = context.fonts.find(key); found != context.fonts.end()) return found->second;
  // A name without a dictionary gets the fallback font, and that answer is cached under the name
  // like a loaded one.
  std::shared_ptr<const fonts::PdfFont> font =
      dict ? std::make_shared<const fonts::PdfFont>(fonts::pdf::load_font(document, *dict)) : state.fallback;
  context.fonts.emplace(key, font);
  return font;
}

// Sets all that the graphics state derives from a font in one go, so that nothing of the font
// before it survives a change. The font size is not among these: callers set it themselves. As the
// fields live in the graphics state, `q` and `Q` carry them along.
void select_font(InterpState& state, RewriteContext& context, const cos::Document& document,
                 const std::string& key, const std::optional<cos::Dictionary>& dict,
                 std::shared_ptr<const fonts::PdfFont> font, std::optional<cos::ObjectId> id) {
  auto& g = state.graphics;
  g.font = std::move(font);
  const fonts::PdfFont& read = g.font ? *g.font : *state.fallback;
  // The font as read says so too where its CMap program's own WMode (or
  // the CMap it uses) makes it vertical while the dictionary does not.
  g.vertical_font = (dict && font_is_vertical(document, *dict)) || (g.font && g.font->vertical);
  g.type3_without_resources = dict && font_inherits_resources(document, *dict);
  // Null is cached as well, for a missing dictionary or a font that is not Type 3, so the metrics
  // are worked out once per key. Later code reads a null `g.type3` as "not a Type 3 font".
  auto cached = context.type3_fonts.find(key);
  if (cached == context.type3_fonts.end())
    cached = context.type3_fonts.emplace(key, dict ? type3_metrics(document, *dict) : nullptr).first;
  g.type3 = cached->second;
  // Outlines are read only where glyphs are judged against marks.
  g.ink = nullptr;
  // With a visible area set, `decide` judges text by its box against that area and never asks for
  // ink. Wherever `g.ink` stays null, `ink_box` gives none and the glyph's box decides.
  if (dict && !g.type3 && !context.mark_rects.empty() && !context.visible_area) {
    auto ink = context.inks.find(key);
    if (ink == context.inks.end()) {
      std::shared_ptr<const fonts::GlyphInk> loaded;
      // Outlines are shared across pages by object id. A font dictionary written directly in the
      // resources has no id, so its outlines are loaded for this context alone.
      if (id && context.shared_inks) {
        auto shared = context.shared_inks->find(*id);
        if (shared == context.shared_inks->end())
          shared = context.shared_inks->emplace(*id, fonts::GlyphInk::load(document, *dict, read)).first;
        loaded = shared->second;
      } else {
        loaded = fonts::GlyphInk::load(document, *dict, read);
      }
      ink = context.inks.emplace(key, std::move(loaded)).first;
    }
    g.ink = ink->second;
  }
}

// The first operator of a glyph procedure, when it is d0 or d1: its wx.
std::optional<double> declared_advance(const cos::Document& document, const cos::Object* procedure) {
  if (procedure == nullptr) return std::nullopt;
  auto resolved = document.resolve(*procedure);
  const auto* stream = resolved->as_stream();
  if (stream == nullptr) return std::nullopt;
  auto bytes = stream->decode(kGlyphProcedureBytes);
  if (!bytes) return std::nullopt;
  content::Parser parser(*bytes);
  auto first = content::next_operation(parser);
  // For both operators wx is the first operand: `500 0 d0` gives 500. It is still in glyph space,
  // and the caller scales it by the font matrix.
  if (!first || (first->op != "d0" && first->op != "d1") || first->operands.empty()) return std::nullopt;
  auto wx = first->operands.front().as_number();
  if (!wx || !std::isfinite(*wx)) return std::nullopt;
  return *wx;
}

// All or nothing: a wrong length, or one item that is not a finite number, rejects the whole
// array. Callers rely on this to index or copy exactly `count` values.
std::optional<std::vector<double>> numbers_of(const cos::Document& document, const cos::Object* value,
                                              std::size_t count) {
  if (value == nullptr) return std::nullopt;
  auto resolved = document.resolve(*value);
  const auto* array = resolved->as_array();
  if (array == nullptr || array->size() != count) return std::nullopt;
  std::vector<double> numbers;
  for (const auto& item : *array) {
    auto number = document.resolve(item)->as_number();
    if (!number || !std::isfinite(*number)) return std::nullopt;
    numbers.push_back(*number);
  }
  return numbers;
}

}  // namespace

// Points are row vectors, so `a` acts first and `b` after it. Moving by 10 and then scaling by 2
// gives an x offset of 20; with the arguments swapped it is 10.
Matrix multiply(const Matrix& a, const Matrix& b) {
  return {a[0] * b[0] + a[1] * b[2], a[0] * b[1] + a[1] * b[3],        a[2] * b[0] + a[3] * b[2],
          a[2] * b[1] + a[3] * b[3], a[4] * b[0] + a[5] * b[2] + b[4], a[4] * b[1] + a[5] * b[3] + b[5]};
}

std::pair<double, double> apply(const Matrix& m, double x, double y) {
  return {m[0] * x + m[2] * y + m[4], m[1] * x + m[3] * y + m[5]};
}

// The comparisons are strict, so boxes that merely share an edge do not overlap: for x ranges 0 to
// 10 and 10 to 20 the test is 10 < 10. A box without width or height overlaps nothing. Both
// rectangles must have their lower corner first.
bool overlaps(const Rect& a, const Rect& b) {
  return std::max(a[0], b[0]) < std::min(a[2], b[2]) && std::max(a[1], b[1]) < std::min(a[3], b[3]);
}

bool overlaps_any(std::span<const Rect> marks, const Rect& box) {
  for (const auto& mark : marks)
    if (overlaps(mark, box)) return true;
  return false;
}

cos::Object number_object(double value) {
  // Infinity and NaN cannot be written as PDF numbers, so they become 0.
  if (!std::isfinite(value)) return cos::Object::integer(0);
  if (std::fabs(value) < kIntegerLimit && std::trunc(value) == value)
    return cos::Object::integer(static_cast<std::int64_t>(value));
  // Four decimals are kept: 1.23456 becomes 1.2346. `push_adjustment` does not use this function
  // because its numbers must not be rounded.
  const double rounded = std::round(value * 10000.0) / 10000.0;
  // For huge values the multiplication by 10000 overflows to infinity; the value is then written
  // unrounded.
  if (!std::isfinite(rounded)) return cos::Object::real(value);
  return cos::Object::real(rounded);
}

// The fallback font is in place from the start, so text shown before any `Tf` still has widths to
// be measured by. The font size stays 0 until an operator sets it.
GraphicsState initial_state() {
  GraphicsState state;
  state.font = std::make_shared<const fonts::PdfFont>(fonts::PdfFont::fallback_helvetica());
  return state;
}

// Returns whether the operator was one of those handled here, even if its operands were unusable.
// Operators that show text, and `Tf`, give false and are left to the caller.
bool apply_text_state_op(InterpState& state, const content::Operation& operation) {
  auto& g = state.graphics;
  const std::string_view op = operation.op;
  if (op == "BT") {
    // Only the two matrices start afresh; spacing, leading, rise and font carry over from one text
    // object to the next.
    state.text_matrix = state.line_matrix = {1, 0, 0, 1, 0, 0};
  } else if (op == "ET") {
  } else if (op == "Tc") {
    g.char_spacing = first_number(operation).value_or(0);
  } else if (op == "Tw") {
    g.word_spacing = first_number(operation).value_or(0);
  } else if (op == "TL") {
    g.leading = first_number(operation).value_or(0);
  } else if (op == "Ts") {
    g.rise = first_number(operation).value_or(0);
  } else if (op == "Tz") {
    // The operand is a percentage: 50 gives a factor of 0.5, and a missing one gives 1.
    g.horizontal_scaling = first_number(operation).value_or(100) / 100.0;
  } else if (op == "Tr") {
    g.render_mode = truncate_saturating(first_number(operation).value_or(0));
  } else if (op == "Td" || op == "TD") {
    if (auto t = last_two_numbers(operation)) {
      // The move starts from the beginning of the line, not from where the last glyph ended, and
      // is measured in the line's own space. With a line matrix that scales by 2 and starts at
      // (100, 700), `0 -12 Td` leads to (100, 676).
      state.line_matrix = multiply(translate(t->first, t->second), state.line_matrix);
      state.text_matrix = state.line_matrix;
      // `0 -14 TD` sets a leading of 14, so a following `T*` goes down by the same step again.
      if (op == "TD") g.leading = -t->second;
    }
  } else if (op == "Tm") {
    if (auto m = matrix_operands(operation.operands)) state.text_matrix = state.line_matrix = *m;
  } else if (op == "T*") {
    state.line_matrix = multiply(translate(0, -g.leading), state.line_matrix);
    state.text_matrix = state.line_matrix;
  } else {
    return false;
  }
  return true;
}

void apply_state_op(InterpState& state, const cos::Document& document, RewriteContext& context,
                    const content::Operation& operation) {
  const std::string_view op = operation.op;
  auto& g = state.graphics;
  if (op == "q") {
    // The text matrices are saved beside the graphics state, so a `Q` within a text object also
    // takes the text position back to where it was at `q`.
    state.saved.push_back({g, state.text_matrix, state.line_matrix});
  } else if (op == "Q") {
    // A `Q` without a matching `q` changes nothing.
    if (state.saved.empty()) return;
    auto& top = state.saved.back();
    g = std::move(top.graphics);
    state.text_matrix = top.text_matrix;
    state.line_matrix = top.line_matrix;
    state.saved.pop_back();
  } else if (op == "cm") {
    // The operand goes on the left, so it acts in the current user space: under a matrix that
    // scales by 2, `1 0 0 1 5 0 cm` shifts by 10 page units.
    if (auto m = matrix_operands(operation.operands)) g.ctm = multiply(*m, g.ctm);
  } else if (op == "w") {
    if (auto width = first_number(operation)) g.line_width = *width;
  } else if (op == "M") {
    if (auto limit = first_number(operation)) g.miter_limit = *limit;
  } else if (op == "j") {
    if (auto join = first_number(operation)) g.line_join = truncate_saturating(*join);
  } else if (op == "Tf") {
    const auto& ops = operation.operands;
    if (ops.empty()) return;
    // The size is taken before the name is checked, so it applies even when the first operand is
    // not a name or names no known font.
    if (ops.size() >= 2)
      if (auto size = ops[1].as_number()) g.font_size = *size;
    auto name = ops.front().as_name();
    if (!name) return;
    std::optional<cos::Dictionary> dict;
    std::optional<cos::ObjectId> id;
    if (const auto* value = state.fonts.get(*name)) {
      dict = resolved_dictionary(document, *value);
      // The id has to come from the unresolved value, since it is the reference that identifies
      // the font in the outlines shared between pages.
      id = value->as_reference();
    }
    const std::string key(*name);
    auto font = cached_font(state, context, key, dict, document);
    select_font(state, context, document, key, dict, std::move(font), id);
  } else if (op == "gs") {
    if (operation.operands.empty()) return;
    auto name = operation.operands.front().as_name();
    if (!name) return;
    const auto* value = state.graphics_states.get(*name);
    if (value == nullptr) return;
    auto gstate = resolved_dictionary(document, *value);
    if (!gstate) return;
    auto stroke_number = [&](std::string_view key) -> std::optional<double> {
      const auto* entry = gstate->get(key);
      if (entry == nullptr) return std::nullopt;
      return document.resolve(*entry)->as_number();
    };
    // The stroke parameters come before the font because each check on the Font entry below may
    // return early.
    if (auto width = stroke_number("LW")) g.line_width = *width;
    if (auto limit = stroke_number("ML")) g.miter_limit = *limit;
    if (auto join = stroke_number("LJ")) g.line_join = truncate_saturating(*join);
    const auto* font_entry = gstate->get("Font");
    if (font_entry == nullptr) return;
    auto resolved = document.resolve(*font_entry);
    const auto* pair = resolved->as_array();
    if (pair == nullptr || pair->size() != 2) return;
    // Unlike `Tf`, an entry without a usable size changes neither size nor font.
    auto size = document.resolve((*pair)[1])->as_number();
    if (!size) return;
    g.font_size = *size;
    auto dict = resolved_dictionary(document, (*pair)[0]);
    // The leading zero byte keeps the font of a graphics state named G1 apart from a font resource
    // also named G1 in the same caches.
    std::string key(1, '\0');
    key += *name;
    auto font = cached_font(state, context, key, dict, document);
    select_font(state, context, document, key, dict, std::move(font), (*pair)[0].as_reference());
  }
}

bool font_is_vertical(const cos::Document& document, const cos::Dictionary& font) {
  const auto* subtype = font.get("Subtype");
  if (subtype == nullptr || !document.resolve(*subtype)->is_name("Type0")) return false;
  const auto* encoding = font.get("Encoding");
  if (encoding == nullptr) return false;
  auto resolved = document.resolve(*encoding);
  if (const auto* stream = resolved->as_stream()) {
    const auto* mode = stream->dict.get("WMode");
    if (mode == nullptr) return false;
    auto value = mode->as_number();
    return value && *value == 1.0;
  }
  if (auto name = resolved->as_name()) return name->size() >= 2 && name->ends_with("-V");
  return false;
}

bool font_inherits_resources(const cos::Document& document, const cos::Dictionary& font) {
  const auto* subtype = font.get("Subtype");
  if (subtype == nullptr || !subtype->is_name("Type3")) return false;
  const auto* resources = font.get("Resources");
  // A null entry counts as absent, but an empty dictionary counts as resources of the font's own.
  // For a font that inherits, `show_text` has to assume that its glyphs may use any pattern of the
  // content.
  return resources == nullptr || document.resolve(*resources)->is_null();
}

// Null means the font is not Type 3; any Type 3 font gets a result, however little of it is
// usable. Widths are read first, because both later steps need them: the glyph procedures fill in
// for codes without an advance, and the FontBBox is checked against the largest one.
std::shared_ptr<const Type3Metrics> type3_metrics(const cos::Document& document,
                                                  const cos::Dictionary& font) {
  const auto* subtype = font.get("Subtype");
  if (subtype == nullptr || !document.resolve(*subtype)->is_name("Type3")) return nullptr;
  auto metrics = std::make_shared<Type3Metrics>();
  Matrix matrix{0.001, 0, 0, 0.001, 0, 0};
  if (auto m = numbers_of(document, font.get("FontMatrix"), 6))
    std::copy(m->begin(), m->end(), matrix.begin());

  // The advances of Widths, in text space per unit size.
  std::array<std::optional<double>, 256> widths{};
  double largest = 0;
  std::int64_t first = 0;
  if (const auto* value = font.get("FirstChar"))
    if (auto n = document.resolve(*value)->as_number(); n && *n >= 0 && *n <= 255)
      first = static_cast<std::int64_t>(*n);
  if (const auto* value = font.get("Widths")) {
    auto resolved = document.resolve(*value);
    if (const auto* items = resolved->as_array()) {
      // Codes past 255 are dropped: with a FirstChar of 250, only the first six of ten widths are
      // used.
      for (std::size_t i = 0; i < items->size() && first + static_cast<std::int64_t>(i) < 256; ++i) {
        auto w = document.resolve((*items)[i])->as_number();
        if (!w || !std::isfinite(*w)) continue;
        // A width of 500 under the default matrix gives 0.5. The absolute value keeps the advance
        // positive for a font matrix that mirrors.
        const double advance = std::fabs(*w * matrix[0]);
        widths[static_cast<std::size_t>(first) + i] = advance;
        largest = std::max(largest, advance);
      }
    }
  }

  // Codes without an advance of their own take their procedure's wx.
  std::optional<GlyphNameTable> names;
  cos::Dictionary procedures;
  if (const auto* value = font.get("CharProcs"))
    if (auto dict = resolved_dictionary(document, *value)) procedures = std::move(*dict);
  // The name table is built on the first code that needs it, so a font with complete widths never
  // pays for it. If it cannot be built, the declared advances stay 0.
  for (std::size_t code = 0; code < 256 && !procedures.empty(); ++code) {
    // A width of 0 counts as missing here, matching `glyph_box`, which turns to the declared
    // advance when the width is not positive.
    if (widths[code] && *widths[code] > 0) continue;
    if (!names) {
      auto table = glyph_name_table(document, font);
      if (!table) break;
      names = std::move(*table);
    }
    const auto& name = (*names)[code];
    if (!name) continue;
    if (auto wx = declared_advance(document, procedures.get(*name)))
      metrics->declared_advances[code] = std::fabs(*wx * matrix[0]);
  }

  auto bbox = numbers_of(document, font.get("FontBBox"), 4);
  if (!bbox) return metrics;
  const Rect box{std::min((*bbox)[0], (*bbox)[2]), std::min((*bbox)[1], (*bbox)[3]),
                 std::max((*bbox)[0], (*bbox)[2]), std::max((*bbox)[1], (*bbox)[3])};
  // A box without area, such as `0 0 0 0`, says nothing about the glyphs; without an extent,
  // `glyph_box` uses its default ascent and descent.
  if (!(box[2] > box[0]) || !(box[3] > box[1])) return metrics;
  const auto mapped = content::transform_rect(matrix, box);
  for (double v : mapped)
    if (!std::isfinite(v)) return metrics;
  const double height = mapped[3] - mapped[1];
  // The height must be in proportion to the widest advance. A box from -200 to 800 under the
  // default matrix is 1.0 high, twice an advance of 0.5, and it is that ratio the two limits
  // bound. As an extent can only enlarge the default box, an oversized one would let glyphs match
  // marks on other lines. Without a positive width there is nothing to compare with, and no extent
  // is set.
  if (largest > 0 && height >= kMinBoxToAdvance * largest && height <= kMaxBoxToAdvance * largest)
    metrics->extent = std::pair{mapped[1], mapped[3]};
  return metrics;
}

}  // namespace vexa::redact::interp
