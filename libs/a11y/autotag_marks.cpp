// Planning one page's marked content for automatic tagging.
//
// The content is read as operations and never re-encoded: the marks are
// inserted as bytes between operations, so every operator the page had is
// drawn exactly as before. A mark pair may only enclose operations that
// leave the graphics-state stack (q/Q), the text-object state (BT/ET) and
// the marked-content nesting where they found them and never unwind below
// where they started, and never splits a path object between its first
// construction operator and its painting operator.
//
// Text shows are grouped into paragraphs in content order: a show continues
// the current paragraph on the same baseline, or on the next line below at
// a similar size and left edge; anything drawn in between ends it. A form
// XObject that draws text becomes a paragraph of its own, and its text is
// reported as not placed in reading order, since its lines are not grouped.
// An image (an image XObject, an inline image, or a form that draws images
// and no text) becomes a Figure of its own, left without alternate text.
#include "a11y/autotag_marks.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <set>
#include <string_view>

#include "a11y/tag_errors.hpp"
#include "content/content.hpp"
#include "content/matrix.hpp"
#include "fonts/pdf_font.hpp"

namespace vexa::a11y::autotag_marks {

namespace {

using content::Matrix;
constexpr Matrix kIdentity = {1, 0, 0, 1, 0, 0};
constexpr std::size_t kNoIndex = std::numeric_limits<std::size_t>::max();

// `first` applied first, then `second`.
Matrix autotag_multiply(const Matrix& first, const Matrix& second) {
  return {first[0] * second[0] + first[1] * second[2],
          first[0] * second[1] + first[1] * second[3],
          first[2] * second[0] + first[3] * second[2],
          first[2] * second[1] + first[3] * second[3],
          first[4] * second[0] + first[5] * second[2] + second[4],
          first[4] * second[1] + first[5] * second[3] + second[5]};
}

bool is_show(std::string_view op) { return op == "Tj" || op == "TJ" || op == "'" || op == "\""; }
bool is_path_construction(std::string_view op) {
  return op == "m" || op == "l" || op == "c" || op == "v" || op == "y" || op == "h" || op == "re";
}
bool is_path_paint(std::string_view op) {
  return op == "S" || op == "s" || op == "f" || op == "F" || op == "f*" || op == "B" || op == "B*" ||
         op == "b" || op == "b*" || op == "n";
}

// The nesting levels in force before an operation.
struct Nesting {
  std::int32_t saves = 0;   // q without its Q
  std::int32_t marked = 0;  // BMC/BDC without its EMC
  bool text = false;        // inside BT ... ET
  bool path = false;        // between a path's construction and its painting
};

// Whether operations [first, last] may be enclosed in one mark pair, given
// the levels before each operation (levels[k] before operation k,
// levels[n] after the last).
bool encloses(const std::vector<Nesting>& levels, std::size_t first, std::size_t last) {
  const Nesting& start = levels[first];
  const Nesting& end = levels[last + 1];
  if (start.path || end.path) return false;
  if (start.saves != end.saves || start.marked != end.marked || start.text != end.text) return false;
  for (std::size_t k = first + 1; k <= last; ++k) {
    const Nesting& at = levels[k];
    if (at.saves < start.saves || at.marked < start.marked) return false;
    if (start.text && !at.text) return false;
  }
  return true;
}

// encloses() for a range that only grows at its end, checking each
// operation once.
class GrowingRange {
 public:
  GrowingRange(const std::vector<Nesting>& levels, std::size_t first)
      : levels_(&levels), first_(first), checked_(first) {}
  std::size_t first() const { return first_; }
  std::size_t last() const { return last_; }
  // Whether [first, last] encloses; on success the range ends at `last`.
  bool extend(std::size_t last) {
    const Nesting& start = (*levels_)[first_];
    if (start.path) return false;
    for (; checked_ < last; ++checked_) {
      const Nesting& at = (*levels_)[checked_ + 1];
      if (at.saves < start.saves || at.marked < start.marked || (start.text && !at.text)) sound_ = false;
    }
    if (!sound_) return false;
    const Nesting& end = (*levels_)[last + 1];
    if (end.path || start.saves != end.saves || start.marked != end.marked || start.text != end.text)
      return false;
    last_ = last;
    return true;
  }

 private:
  const std::vector<Nesting>* levels_;
  std::size_t first_ = 0;
  std::size_t last_ = 0;
  std::size_t checked_ = 0;  // operations (first, checked_] seen
  bool sound_ = true;
};

enum class UnitKind : std::uint8_t { Text, FormText, Image, Drawing };

// One thing the page draws: a text show, a form that draws text, an image
// (or a text-free form that draws one), or a path, shading or other
// text-free form.
struct Unit {
  UnitKind kind = UnitKind::Drawing;
  std::size_t first = 0;  // operation range
  std::size_t last = 0;
  // Text: the text object's BT (kNoIndex outside one), the baseline origin
  // in user space, the font size in user space and the font's name.
  std::size_t text_object = kNoIndex;
  double x = 0, y = 0, size = 0;
  std::string font;
  std::optional<cos::ObjectId> form;
  // Drawn inside an /Artifact mark the page already had.
  bool in_artifact = false;
};

// Fonts of one resource dictionary, loaded on first use.
class AutotagFontSet {
 public:
  AutotagFontSet(const cos::Document& document, std::optional<cos::Dictionary> resources)
      : document_(document), resources_(std::move(resources)) {}

  std::string decode(std::string_view font_name, const cos::Object& operand) {
    const fonts::PdfFont& font = named(font_name);
    std::string text;
    if (const cos::StringValue* string = operand.as_string()) {
      text += fonts::PdfFont::decode_text(font, cos::as_bytes(string->bytes));
    } else if (const cos::Array* items = operand.as_array()) {
      for (const cos::Object& item : *items) {
        if (const cos::StringValue* part = item.as_string())
          text += fonts::PdfFont::decode_text(font, cos::as_bytes(part->bytes));
      }
    }
    return text;
  }

 private:
  const fonts::PdfFont& named(std::string_view name) {
    auto found = loaded_.find(name);
    if (found != loaded_.end()) return found->second;
    std::optional<cos::Dictionary> font;
    if (resources_) {
      if (const cos::Object* list = resources_->get("Font")) {
        if (auto fonts = document_.resolve_dictionary(*list)) {
          if (const cos::Object* entry = fonts->get(name)) font = document_.resolve_dictionary(*entry);
        }
      }
    }
    fonts::PdfFont made = font ? fonts::pdf::load_font(document_, *font) : fonts::PdfFont::fallback_helvetica();
    return loaded_.emplace(std::string(name), std::move(made)).first->second;
  }

  const cos::Document& document_;
  std::optional<cos::Dictionary> resources_;
  std::map<std::string, fonts::PdfFont, std::less<>> loaded_;
};

// The show's string operand (the last operand; " has three).
const cos::Object* shown_operand(const content::Operation& op) {
  return op.operands.empty() ? nullptr : &op.operands.back();
}

std::optional<cos::Dictionary> resources_of(const cos::Document& document, const cos::Dictionary& owner) {
  const cos::Object* resources = owner.get("Resources");
  return resources ? document.resolve_dictionary(*resources) : std::nullopt;
}

// The XObject that `name` names in the resources, with its id when it is
// an indirect object.
struct NamedXObject {
  std::optional<cos::ObjectId> id;
  cos::ObjectPtr object;
};
std::optional<NamedXObject> xobject_named(const cos::Document& document,
                                          const std::optional<cos::Dictionary>& resources,
                                          std::string_view name) {
  if (!resources) return std::nullopt;
  const cos::Object* list = resources->get("XObject");
  if (list == nullptr) return std::nullopt;
  const std::optional<cos::Dictionary> xobjects = document.resolve_dictionary(*list);
  if (!xobjects) return std::nullopt;
  const cos::Object* entry = xobjects->get(name);
  if (entry == nullptr) return std::nullopt;
  return NamedXObject{entry->as_reference(), document.resolve(*entry)};
}

bool is_form(const cos::Stream& stream) {
  const cos::Object* subtype = stream.dict.get("Subtype");
  return subtype && subtype->as_name() == "Form";
}

bool is_image(const cos::Stream& stream) {
  const cos::Object* subtype = stream.dict.get("Subtype");
  return subtype && subtype->as_name() == "Image";
}

// Reads the text a form draws, its nested forms included, once per form.
void read_form_text(const cos::Document& document, const cos::Stream& form,
                    const std::optional<cos::Dictionary>& outer_resources, std::set<cos::ObjectId>& open,
                    std::size_t depth, FormText& out, FormTexts& forms);

const FormText& form_text(const cos::Document& document, cos::ObjectId id, const cos::Stream& form,
                          const std::optional<cos::Dictionary>& outer_resources, std::set<cos::ObjectId>& open,
                          std::size_t depth, FormTexts& forms) {
  if (auto found = forms.find(id); found != forms.end()) return found->second;
  FormText text;
  if (depth < kMaxFormDepth && open.insert(id).second) {
    read_form_text(document, form, outer_resources, open, depth, text, forms);
    open.erase(id);
  }
  return forms.emplace(id, std::move(text)).first->second;
}

void read_form_text(const cos::Document& document, const cos::Stream& form,
                    const std::optional<cos::Dictionary>& outer_resources, std::set<cos::ObjectId>& open,
                    std::size_t depth, FormText& out, FormTexts& forms) {
  auto bytes = form.decode(kMaxPageContentBytes);
  if (!bytes) return;
  std::optional<cos::Dictionary> resources = resources_of(document, form.dict);
  if (!resources) resources = outer_resources;
  AutotagFontSet fonts(document, resources);
  std::string font;
  const content::Content parsed = content::parse(*bytes);
  for (const content::Operation& op : parsed.operations) {
    if (op.op == "Tf" && !op.operands.empty()) {
      if (auto name = op.operands[0].as_name()) font = *name;
    } else if (is_show(op.op)) {
      out.has_text = true;
      if (const cos::Object* operand = shown_operand(op)) {
        std::string text = fonts.decode(font, *operand);
        if (!text.empty()) {
          if (!out.text.empty()) out.text.push_back(' ');
          out.text += text;
        }
      }
    } else if (op.op == "BI") {
      out.has_image = true;
    } else if (op.op == "Do" && !op.operands.empty()) {
      const auto name = op.operands[0].as_name();
      if (!name) continue;
      const auto named = xobject_named(document, resources, *name);
      if (!named) continue;
      const cos::Stream* nested = named->object->as_stream();
      if (nested != nullptr && is_image(*nested)) out.has_image = true;
      if (nested == nullptr || !named->id || !is_form(*nested)) continue;
      const FormText& inner = form_text(document, *named->id, *nested, resources, open, depth + 1, forms);
      out.has_image = out.has_image || inner.has_image;
      if (inner.has_text) {
        out.has_text = true;
        if (!inner.text.empty()) {
          if (!out.text.empty()) out.text.push_back(' ');
          out.text += inner.text;
        }
      }
    }
  }
}

// The page's content streams decoded and joined with line feeds (a stream
// ending in a comment must not swallow the next one's first line).
std::expected<cos::Bytes, TagEditError> joined_page_content(const cos::Document& document,
                                                            const cos::Dictionary& page, bool& has_content) {
  cos::Bytes joined;
  const cos::Object* contents = page.get("Contents");
  if (contents == nullptr) return joined;
  const cos::ObjectPtr resolved = document.resolve(*contents);
  std::vector<cos::ObjectPtr> streams;
  if (const cos::Array* items = resolved->as_array()) {
    for (const cos::Object& item : *items) streams.push_back(document.resolve(item));
  } else {
    streams.push_back(resolved);
  }
  for (const cos::ObjectPtr& value : streams) {
    const cos::Stream* stream = value->as_stream();
    if (stream == nullptr) continue;
    has_content = true;
    const std::uint64_t left = kMaxPageContentBytes - std::min<std::uint64_t>(joined.size(), kMaxPageContentBytes);
    auto bytes = stream->decode(left + 1);
    if (!bytes) {
      return std::unexpected(
          detail::tag_error(TagEditError::Kind::Other, "a page's content could not be decoded: " + bytes.error().fmt()));
    }
    if (joined.size() + bytes->size() > kMaxPageContentBytes)
      return std::unexpected(detail::tag_error(TagEditError::Kind::ContentTooLarge));
    joined.insert(joined.end(), bytes->begin(), bytes->end());
    joined.push_back('\n');
  }
  return joined;
}

// The operations' nesting levels and the things they draw.
struct PageScan {
  std::vector<Nesting> levels;
  std::vector<Unit> units;
  // For each BT, the index of its ET (kNoIndex when it has none).
  std::map<std::size_t, std::size_t> text_object_ends;
};

// What a Do draws: an image, a form with text, a form with images only, or
// something else (a form of paths, an unknown name).
Unit drawn_xobject(const cos::Document& document, const content::Operation& op, std::size_t k,
                   const std::optional<cos::Dictionary>& resources, std::set<cos::ObjectId>& open,
                   FormTexts& forms) {
  Unit unit{UnitKind::Drawing, k, k};
  if (op.operands.empty()) return unit;
  const auto xname = op.operands[0].as_name();
  if (!xname) return unit;
  const auto named = xobject_named(document, resources, *xname);
  if (!named) return unit;
  const cos::Stream* stream = named->object->as_stream();
  if (stream == nullptr) return unit;
  if (is_image(*stream)) {
    unit.kind = UnitKind::Image;
  } else if (is_form(*stream) && named->id) {
    const FormText& drawn = form_text(document, *named->id, *stream, resources, open, 0, forms);
    if (drawn.has_text) {
      unit.kind = UnitKind::FormText;
      unit.form = named->id;
    } else if (drawn.has_image) {
      unit.kind = UnitKind::Image;
    }
  }
  return unit;
}

PageScan scan_page(const cos::Document& document, const std::vector<content::Operation>& ops,
                   const std::optional<cos::Dictionary>& resources, FormTexts& forms) {
  PageScan scan;
  scan.levels.reserve(ops.size() + 1);
  Nesting now;
  std::vector<Matrix> saved;
  Matrix ctm = kIdentity, tm = kIdentity, tlm = kIdentity;
  double leading = 0, font_size = 0;
  std::string font;
  std::size_t text_object = kNoIndex;
  std::size_t path_start = kNoIndex;
  std::set<cos::ObjectId> open;
  // The page's own marks in force, each whether it is an /Artifact.
  std::vector<bool> marks_open;
  int artifacts_open = 0;

  auto next_line = [&](double tx, double ty) {
    tlm = autotag_multiply({1, 0, 0, 1, tx, ty}, tlm);
    tm = tlm;
  };
  auto number = [](const content::Operation& op, std::size_t i) -> double {
    if (i >= op.operands.size()) return 0;
    return op.operands[i].as_number().value_or(0);
  };

  for (std::size_t k = 0; k < ops.size(); ++k) {
    const content::Operation& op = ops[k];
    scan.levels.push_back(now);
    const std::string_view name = op.op;
    if (name == "q") {
      ++now.saves;
      saved.push_back(ctm);
    } else if (name == "Q") {
      if (now.saves > 0) --now.saves;
      if (!saved.empty()) {
        ctm = saved.back();
        saved.pop_back();
      }
    } else if (name == "cm") {
      if (auto m = content::operand_matrix(op.operands)) ctm = autotag_multiply(*m, ctm);
    } else if (name == "BT") {
      now.text = true;
      tm = tlm = kIdentity;
      text_object = k;
    } else if (name == "ET") {
      now.text = false;
      if (text_object != kNoIndex) scan.text_object_ends[text_object] = k;
      text_object = kNoIndex;
    } else if (name == "BMC" || name == "BDC") {
      ++now.marked;
      const bool artifact = !op.operands.empty() && op.operands[0].as_name() == std::optional<std::string_view>("Artifact");
      marks_open.push_back(artifact);
      artifacts_open += artifact ? 1 : 0;
    } else if (name == "EMC") {
      if (now.marked > 0) --now.marked;
      if (!marks_open.empty()) {
        artifacts_open -= marks_open.back() ? 1 : 0;
        marks_open.pop_back();
      }
    } else if (name == "Tf") {
      if (!op.operands.empty()) {
        if (auto n = op.operands[0].as_name()) font = *n;
      }
      font_size = number(op, 1);
    } else if (name == "TL") {
      leading = number(op, 0);
    } else if (name == "Td") {
      next_line(number(op, 0), number(op, 1));
    } else if (name == "TD") {
      leading = -number(op, 1);
      next_line(number(op, 0), number(op, 1));
    } else if (name == "T*") {
      next_line(0, -leading);
    } else if (name == "Tm") {
      if (auto m = content::operand_matrix(op.operands)) tm = tlm = *m;
    } else if (is_show(name)) {
      if (name == "'" || name == "\"") next_line(0, -leading);
      const Matrix user = autotag_multiply(tm, ctm);
      Unit unit;
      unit.kind = UnitKind::Text;
      unit.first = unit.last = k;
      unit.text_object = text_object;
      unit.x = user[4];
      unit.y = user[5];
      unit.size = std::abs(font_size) * std::hypot(user[2], user[3]);
      unit.font = font;
      scan.units.push_back(std::move(unit));
    } else if (is_path_construction(name)) {
      if (!now.path) path_start = k;
      now.path = true;
    } else if (is_path_paint(name)) {
      const std::size_t first = now.path ? path_start : k;
      now.path = false;
      if (name != "n") scan.units.push_back({UnitKind::Drawing, first, k});
    } else if (name == "sh") {
      scan.units.push_back({UnitKind::Drawing, k, k});
    } else if (name == "BI") {
      scan.units.push_back({UnitKind::Image, k, k});
      scan.units.back().in_artifact = artifacts_open > 0;
    } else if (name == "Do") {
      scan.units.push_back(drawn_xobject(document, op, k, resources, open, forms));
      scan.units.back().in_artifact = artifacts_open > 0;
    }
  }
  scan.levels.push_back(now);
  return scan;
}

// Whether `next` continues the paragraph whose latest show is `last`, its
// lines starting at `left` at the least and the current one at `line_x`.
bool continues_paragraph(const Unit& last, const Unit& next, double left, double line_x) {
  const double size = std::max(last.size, next.size);
  if (!(size > 0) || !std::isfinite(next.x) || !std::isfinite(next.y)) return false;
  const double drop = last.y - next.y;
  if (std::abs(drop) <= 0.3 * size) return true;  // the same line
  const double ratio = next.size / std::max(last.size, 1e-9);
  if (ratio < 0.8 || ratio > 1.25) return false;
  if (drop < 0 || drop > 1.7 * size) return false;
  return std::abs(next.x - left) <= 2.5 * size || std::abs(next.x - line_x) <= 2.5 * size;
}

struct Insertion {
  std::size_t offset = 0;
  int order = 0;  // closings before openings at one offset
  std::string text;
};

// Paragraphs: runs of units (indexes into the scan's units) in content
// order; anything but a text show ends one, and a form with text is one.
std::vector<std::vector<std::size_t>> group_paragraphs(const std::vector<Unit>& units) {
  std::vector<std::vector<std::size_t>> paragraphs;
  std::vector<std::size_t> current;
  double left = 0, line_x = 0;
  for (std::size_t u = 0; u < units.size(); ++u) {
    const Unit& unit = units[u];
    if (unit.kind != UnitKind::Text) {
      if (!current.empty()) paragraphs.push_back(std::move(current));
      current.clear();
      if (unit.kind == UnitKind::FormText) paragraphs.push_back({u});
      continue;
    }
    if (!current.empty() && continues_paragraph(units[current.back()], unit, left, line_x)) {
      if (std::abs(units[current.back()].y - unit.y) > 0.3 * std::max(unit.size, 1e-9)) {
        line_x = unit.x;
        left = std::min(left, unit.x);
      }
      current.push_back(u);
      continue;
    }
    if (!current.empty()) paragraphs.push_back(std::move(current));
    current = {u};
    left = line_x = unit.x;
  }
  if (!current.empty()) paragraphs.push_back(std::move(current));
  return paragraphs;
}

// The marks of one page, planned as operation ranges and then written as
// byte insertions.
class PagePlan {
 public:
  PagePlan(const std::vector<content::Operation>& ops, const PageScan& scan, FormTexts& forms,
           AutotagFontSet& fonts, PageMarks& marks)
      : ops_(ops), scan_(scan), forms_(forms), fonts_(fonts), marks_(marks) {}

  std::string text_of(const Unit& unit) {
    if (unit.kind == UnitKind::FormText) return forms_[*unit.form].text;
    const cos::Object* operand = shown_operand(ops_[unit.first]);
    return operand ? fonts_.decode(unit.font, *operand) : std::string();
  }

  void paragraph(const std::vector<std::size_t>& paragraph) {
    const Unit& head = scan_.units[paragraph.front()];
    marks_.text_items += paragraph.size();
    if (head.kind == UnitKind::FormText) {
      if (encloses(scan_.levels, head.first, head.last)) mark(head.first, head.last, "P");
      // Tagged or not, the form's lines are in no checked reading order.
      std::string text = text_of(head);
      marks_.unplaced.push_back(text.empty() ? std::string("(text of a form XObject)") : std::move(text));
      return;
    }
    const auto whole = text_object_range(head, scan_.units[paragraph.back()]);
    if (whole && encloses(scan_.levels, whole->first, whole->second)) {
      mark(whole->first, whole->second, "P");
      return;
    }
    // The paragraph's text objects do not nest as one: each text object's
    // shows become a paragraph, else each show does.
    std::size_t from = 0;
    while (from < paragraph.size()) {
      std::size_t to = from;
      while (to + 1 < paragraph.size() &&
             scan_.units[paragraph[to + 1]].text_object == scan_.units[paragraph[from]].text_object)
        ++to;
      const Unit& a = scan_.units[paragraph[from]];
      const Unit& b = scan_.units[paragraph[to]];
      if (encloses(scan_.levels, a.first, b.last)) {
        mark(a.first, b.last, "P");
      } else {
        for (std::size_t i = from; i <= to; ++i) {
          const Unit& unit = scan_.units[paragraph[i]];
          if (encloses(scan_.levels, unit.first, unit.last)) {
            mark(unit.first, unit.last, "P");
          } else {
            marks_.unplaced.push_back(text_of(unit));
          }
        }
      }
      from = to + 1;
    }
  }

  // Each image its own Figure; one whose marks would not nest stays
  // unmarked rather than hidden. An image the page itself marks as an
  // artifact (a decoration, by its author's word) stays one.
  void figures() {
    std::sort(tagged_.begin(), tagged_.end());
    for (const Unit& unit : scan_.units) {
      if (unit.kind == UnitKind::Image && !unit.in_artifact && !inside_paragraph(unit) &&
          encloses(scan_.levels, unit.first, unit.last))
        mark(unit.first, unit.last, "Figure");
    }
  }

  // Artifacts: runs of drawings with no text or image between them, merged
  // while the merged range still nests.
  void artifacts() {
    std::optional<GrowingRange> run;
    auto close_run = [&]() {
      if (run) {
        insertions_.push_back({ops_[run->first()].start, 1, "\n/Artifact BMC\n"});
        insertions_.push_back({ops_[run->last()].end, 0, "\nEMC\n"});
      }
      run.reset();
    };
    for (const Unit& unit : scan_.units) {
      if (unit.kind != UnitKind::Drawing || inside_paragraph(unit)) {
        close_run();
        continue;
      }
      // A failed extension closes the run (a level that dropped below the
      // run's start stays recorded, so the run could not nest again anyway).
      if (run && run->extend(unit.last)) continue;
      close_run();
      GrowingRange single(scan_.levels, unit.first);
      if (single.extend(unit.last)) run.emplace(single);
    }
    close_run();
  }

  // The MCIDs in content order, then the content with every mark inserted.
  void write(const cos::Bytes& joined) {
    std::sort(marked_.begin(), marked_.end(),
              [](const Marked& a, const Marked& b) { return a.first < b.first; });
    for (const Marked& item : marked_) {
      const std::string mcid = std::to_string(marks_.roles.size());
      insertions_.push_back({ops_[item.first].start, 1, fmt::format("\n/{} <</MCID {}>> BDC\n", item.role, mcid)});
      insertions_.push_back({ops_[item.last].end, 0, "\nEMC\n"});
      marks_.roles.emplace_back(item.role);
    }
    std::stable_sort(insertions_.begin(), insertions_.end(), [](const Insertion& a, const Insertion& b) {
      return a.offset != b.offset ? a.offset < b.offset : a.order < b.order;
    });
    marks_.changed = !insertions_.empty();
    cos::Bytes& out = marks_.content;
    std::size_t total = joined.size();
    for (const Insertion& insertion : insertions_) total += insertion.text.size();
    out.reserve(total);
    std::size_t at = 0;
    for (const Insertion& insertion : insertions_) {
      out.insert(out.end(), joined.begin() + static_cast<std::ptrdiff_t>(at),
                 joined.begin() + static_cast<std::ptrdiff_t>(insertion.offset));
      out.insert(out.end(), insertion.text.begin(), insertion.text.end());
      at = insertion.offset;
    }
    out.insert(out.end(), joined.begin() + static_cast<std::ptrdiff_t>(at), joined.end());
  }

 private:
  struct Marked {
    std::size_t first = 0;
    std::size_t last = 0;
    std::string_view role;
  };

  void mark(std::size_t first, std::size_t last, std::string_view role) {
    marked_.push_back({first, last, role});
    if (role == "P") tagged_.emplace_back(first, last);
  }

  bool inside_paragraph(const Unit& unit) const {
    auto after = std::upper_bound(tagged_.begin(), tagged_.end(), std::pair(unit.first, kNoIndex));
    return after != tagged_.begin() && std::prev(after)->second >= unit.last;
  }

  std::optional<std::pair<std::size_t, std::size_t>> text_object_range(const Unit& a, const Unit& b) const {
    if (a.text_object == b.text_object) return std::pair(a.first, b.last);
    if (a.text_object == kNoIndex || b.text_object == kNoIndex) return std::nullopt;
    auto end = scan_.text_object_ends.find(b.text_object);
    if (end == scan_.text_object_ends.end()) return std::nullopt;
    return std::pair(a.text_object, end->second);
  }

  const std::vector<content::Operation>& ops_;
  const PageScan& scan_;
  FormTexts& forms_;
  AutotagFontSet& fonts_;
  PageMarks& marks_;
  std::vector<Marked> marked_;
  std::vector<std::pair<std::size_t, std::size_t>> tagged_;  // operation ranges inside a P
  std::vector<Insertion> insertions_;
};

}  // namespace

std::expected<PageMarks, TagEditError> mark_page(const cos::Document& document, const pages::PageEntry& page,
                                                 FormTexts& forms) {
  PageMarks marks;
  auto joined = joined_page_content(document, page.dictionary, marks.has_content);
  if (!joined) return std::unexpected(joined.error());
  const content::Content parsed = content::parse(*joined);
  const std::vector<content::Operation>& ops = parsed.operations;
  const std::optional<cos::Dictionary> resources = resources_of(document, page.dictionary);
  const PageScan scan = scan_page(document, ops, resources, forms);
  AutotagFontSet fonts(document, resources);
  PagePlan plan(ops, scan, forms, fonts, marks);
  const std::vector<std::vector<std::size_t>> paragraphs = group_paragraphs(scan.units);

  // Content the parser could not read whole is left as it is: a mark
  // inserted beside unreadable bytes could change how a reader recovers
  // from them. Its text is reported as not placed. Operands left over at
  // the very end stay after every mark, where readers drop them as before.
  if (parsed.skipped > parsed.trailing_operands) {
    for (const std::vector<std::size_t>& paragraph : paragraphs) {
      marks.text_items += paragraph.size();
      for (const std::size_t u : paragraph) marks.unplaced.push_back(plan.text_of(scan.units[u]));
    }
    return marks;
  }

  for (const std::vector<std::size_t>& paragraph : paragraphs) plan.paragraph(paragraph);
  plan.figures();
  plan.artifacts();
  plan.write(*joined);
  return marks;
}

}  // namespace vexa::a11y::autotag_marks
