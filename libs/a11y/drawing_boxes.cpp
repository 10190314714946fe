// The boxes of what a page's content draws, in user space, with the
// marked-content sequences open around each drawing: text by its fonts'
// advances, ascent and descent; paths by their points; images and forms
// drawn by Do (and inline images) by their unit square or form box.
#include <algorithm>
#include <cmath>
#include <limits>

#include "a11y/tree_walk.hpp"
#include "content/matrix.hpp"

namespace vexa::a11y::detail {

namespace {

// Deepest q nesting followed; deeper saves share the innermost state.
constexpr std::size_t kMaxDrawingSaves = 256;

using content::Matrix;

constexpr Matrix kIdentity = {1, 0, 0, 1, 0, 0};

// first, then second.
Matrix concat(const Matrix& first, const Matrix& second) {
  // The order matters. Scaling by 2 and then moving by 10 gives {2, 0, 0, 2, 10, 0}, while moving
  // first and then scaling gives {2, 0, 0, 2, 20, 0}, because the move is scaled too.
  const auto& a = first;
  const auto& b = second;
  return {a[0] * b[0] + a[1] * b[2],        a[0] * b[1] + a[1] * b[3],
          a[2] * b[0] + a[3] * b[2],        a[2] * b[1] + a[3] * b[3],
          a[4] * b[0] + a[5] * b[2] + b[4], a[4] * b[1] + a[5] * b[3] + b[5]};
}

// Treats the point as a row vector multiplied from the left, the convention concat is written for.
std::pair<double, double> apply(const Matrix& m, double x, double y) {
  return {m[0] * x + m[2] * y + m[4], m[1] * x + m[3] * y + m[5]};
}

// What q saves and Q restores. The text and line matrices, the path and the open marks are not in
// here, so Q leaves them as they are. The font pointer is copied with each save, so the font it
// names must stay at its address while the scanner lives.
struct GraphicsState {
  Matrix ctm = kIdentity;
  const fonts::PdfFont* font = nullptr;
  double font_size = 0;
  double char_spacing = 0;
  double word_spacing = 0;
  double horizontal_scale = 1;
  double leading = 0;
  double rise = 0;
};

// Runs one page's operators in order, keeping just enough state to place each drawing, and reports
// every box through emit. It holds references to the document and the sink, so both must outlive
// it. One scanner serves one page, since its state is not reset between runs.
class DrawingScanner {
 public:
  DrawingScanner(const cos::Document& document, const cos::Dictionary& page, const DrawSink& sink)
      : document_(document), sink_(sink) {
    resources_ = page_resources(document, page);
  }

  void run(const content::Content& content) {
    for (const content::Operation& op : content.operations) step(op);
  }

 private:
  void emit(const content::Rect& rect) {
    // Written as a negated comparison so that NaN fails it too. Equal edges pass, so a horizontal
    // line with a box of no height is still reported.
    if (!(rect[0] <= rect[2]) || !(rect[1] <= rect[3])) return;
    if (!std::isfinite(rect[0]) || !std::isfinite(rect[1]) || !std::isfinite(rect[2]) || !std::isfinite(rect[3])) {
      return;
    }
    // The marks are those open at this moment. The vector changes with the next BDC or EMC, so the
    // sink must use them during the call and not keep the span.
    sink_(UserBox{rect[0], rect[1], rect[2], rect[3]}, marks_);
  }

  // Points are transformed as they are added, so a later cm does not move the part of the path
  // already built.
  void add_point(double x, double y) {
    auto [ux, uy] = apply(state_.ctm, x, y);
    path_.push_back({ux, uy});
  }

  // The box covers every point added, including the control points of curves, so it can be larger
  // than the curve itself. The line width of a stroke is not added.
  void paint_path() {
    if (path_.empty()) return;
    content::Rect box = {std::numeric_limits<double>::max(), std::numeric_limits<double>::max(),
                         std::numeric_limits<double>::lowest(), std::numeric_limits<double>::lowest()};
    for (auto [x, y] : path_) {
      box = {std::min(box[0], x), std::min(box[1], y), std::max(box[2], x), std::max(box[3], y)};
    }
    emit(box);
  }

  const fonts::PdfFont& font_named(std::string_view name) {
    return resource_font(document_, resources_, fonts_, name);
  }

  const fonts::PdfFont& current_font() {
    if (state_.font) return *state_.font;
    // Serves text shown before a Tf has named a font. It is built on first use and kept, so the
    // reference returned stays valid for later strings.
    if (!fallback_) fallback_ = fonts::PdfFont::fallback_helvetica();
    return *fallback_;
  }

  // Draws one string at the text matrix and advances it.
  void show(const cos::Object& operand) {
    const cos::StringValue* string = operand.as_string();
    if (!string) return;
    const fonts::PdfFont& font = current_font();
    const double size = state_.font_size;
    double advance = 0;
    const cos::BytesView bytes = cos::as_bytes(string->bytes);
    for (const fonts::CodeUnit& unit : fonts::PdfFont::split_codes(font, bytes)) {
      // The glyph width scales with the font size but the spacing does not, and the horizontal
      // scale applies to their sum. A width of 0.5 at size 12 with character spacing 1 and scale
      // 0.5 advances (6 + 1) * 0.5 = 3.5.
      double width = fonts::PdfFont::code_width(font, unit.code) * size + state_.char_spacing;
      // Word spacing applies to the single-byte code 32 only, as PDF defines it. A two-byte code
      // of value 32 does not get it.
      if (unit.length == 1 && unit.code == 32) width += state_.word_spacing;
      advance += width * state_.horizontal_scale;
    }
    const Matrix to_user = concat(text_matrix_, state_.ctm);
    const double low = std::min(font.descent, 0.0) * size + state_.rise;
    const double high = std::max(font.ascent, 0.0) * size + state_.rise;
    // A negative font size turns the two heights around: descent -0.2 and ascent 0.8 at size -10
    // give 2 and -8. Sorting them keeps the rectangle upright.
    if (!bytes.empty()) emit(content::transform_rect(to_user, {0, std::min(low, high), advance, std::max(low, high)}));
    // The move is put before the text matrix, so the advance is measured in text space and follows
    // any scale or rotation of the text.
    text_matrix_ = concat(Matrix{1, 0, 0, 1, advance, 0}, text_matrix_);
  }

  void next_line(double tx, double ty) {
    // Moves from the start of the current line and not from the end of the shown text, which is
    // why the line matrix is kept apart from the text matrix.
    line_matrix_ = concat(Matrix{1, 0, 0, 1, tx, ty}, line_matrix_);
    text_matrix_ = line_matrix_;
  }

  void draw_xobject(std::string_view name) {
    if (!resources_) return;
    const cos::Object* list = resources_->get("XObject");
    if (!list) return;
    const auto xobjects = document_.resolve_dictionary(*list);
    if (!xobjects) return;
    const cos::Object* entry = xobjects->get(name);
    if (!entry) return;
    const auto dict = document_.resolve_dictionary(*entry);
    if (!dict) return;
    const auto subtype = dict->get_name("Subtype");
    if (subtype == std::optional<std::string_view>("Image")) {
      // An image fills the unit square of its own space, and the CTM alone gives its place and
      // size on the page.
      emit(content::transform_rect(state_.ctm, {0, 0, 1, 1}));
    } else if (subtype == std::optional<std::string_view>("Form")) {
      const cos::Object* bbox_value = dict->get("BBox");
      if (!bbox_value) return;
      const cos::ObjectPtr bbox = document_.resolve(*bbox_value);
      const cos::Array* numbers = bbox->as_array();
      // A form whose box is missing or malformed reports no drawing, while a malformed /Matrix
      // below only falls back to the identity.
      if (!numbers || numbers->size() != 4) return;
      content::Rect rect{};
      for (std::size_t i = 0; i < 4; ++i) {
        auto number = (*numbers)[i].as_number();
        if (!number) return;
        rect[i] = *number;
      }
      // The box may name any two opposite corners, so they are sorted first.
      rect = {std::min(rect[0], rect[2]), std::min(rect[1], rect[3]), std::max(rect[0], rect[2]),
              std::max(rect[1], rect[3])};
      Matrix matrix = kIdentity;
      if (const cos::Object* matrix_value = dict->get("Matrix")) {
        const cos::ObjectPtr resolved = document_.resolve(*matrix_value);
        if (const cos::Array* items = resolved->as_array()) {
          if (auto m = content::operand_matrix(*items)) matrix = *m;
        }
      }
      // The form's matrix applies before the CTM. A box of 100 by 50 under a matrix scaling by 0.5
      // and a CTM moving by 10 to the right covers x 10 to 60 and y 0 to 25. The form counts as
      // one drawing, and its content is not scanned.
      emit(content::transform_rect(concat(matrix, state_.ctm), rect));
    }
  }

  void step(const content::Operation& op) {
    const auto& args = op.operands;
    // A missing, non-numeric or non-finite operand reads as 0, so a damaged operator still has a
    // defined effect.
    auto number = [&](std::size_t i) -> double {
      if (i >= args.size()) return 0;
      auto value = args[i].as_number();
      return value && std::isfinite(*value) ? *value : 0;
    };
    const std::string& o = op.op;
    if (o == "BDC" || o == "BMC") {
      OpenMark mark;
      if (!args.empty()) {
        if (auto tag = args[0].as_name()) mark.tag = std::string(*tag);
      }
      if (o == "BDC" && args.size() >= 2) mark.mcid = properties_mcid(document_, resources_, args[1]);
      // Pushed even when the tag is missing or no mcid is found, because the matching EMC pops one
      // mark regardless. Leaving one out would close an outer sequence too early.
      marks_.push_back(std::move(mark));
    } else if (o == "EMC") {
      if (!marks_.empty()) marks_.pop_back();
    } else if (o == "q") {
      if (saved_.size() < kMaxDrawingSaves) saved_.push_back(state_);
    } else if (o == "Q") {
      if (!saved_.empty()) {
        state_ = saved_.back();
        saved_.pop_back();
      }
    } else if (o == "cm") {
      // The new matrix comes before the old CTM, so it acts in the coordinates in force so far.
      if (auto m = content::operand_matrix(args)) state_.ctm = concat(*m, state_.ctm);
    } else if (o == "m" || o == "l") {
      add_point(number(0), number(1));
    } else if (o == "c") {
      for (std::size_t i = 0; i < 6; i += 2) add_point(number(i), number(i + 1));
    } else if (o == "v" || o == "y") {
      // Both operators state two points of the curve. The third coincides with the current point
      // for v and with the end point for y, so the box loses nothing.
      for (std::size_t i = 0; i < 4; i += 2) add_point(number(i), number(i + 1));
    } else if (o == "re") {
      const double x = number(0), y = number(1), w = number(2), h = number(3);
      // All four corners are needed because the CTM may rotate or skew the rectangle. Negative
      // widths and heights work as well, since paint_path takes minima and maxima.
      add_point(x, y);
      add_point(x + w, y);
      add_point(x + w, y + h);
      add_point(x, y + h);
    } else if (o == "S" || o == "s" || o == "f" || o == "F" || o == "f*" || o == "B" || o == "B*" || o == "b" ||
               o == "b*") {
      paint_path();
      path_.clear();
    } else if (o == "n") {
      // Ends the path without painting it, so a path used only for clipping is not reported as a
      // drawing.
      path_.clear();
    } else if (o == "BT") {
      text_matrix_ = line_matrix_ = kIdentity;
    } else if (o == "Tf") {
      if (!args.empty()) {
        if (auto name = args[0].as_name()) state_.font = &font_named(*name);
      }
      state_.font_size = number(1);
    } else if (o == "Tc") {
      state_.char_spacing = number(0);
    } else if (o == "Tw") {
      state_.word_spacing = number(0);
    } else if (o == "Tz") {
      // The operand is a percentage: 80 becomes a factor of 0.8.
      state_.horizontal_scale = number(0) / 100;
    } else if (o == "TL") {
      state_.leading = number(0);
    } else if (o == "Ts") {
      state_.rise = number(0);
    } else if (o == "Td") {
      next_line(number(0), number(1));
    } else if (o == "TD") {
      // Makes the later T* repeat this move: 0 -14 TD sets the leading to 14, and T* then goes
      // down by 14 again.
      state_.leading = -number(1);
      next_line(number(0), number(1));
    } else if (o == "Tm") {
      if (auto m = content::operand_matrix(args)) text_matrix_ = line_matrix_ = *m;
    } else if (o == "T*") {
      next_line(0, -state_.leading);
    } else if (o == "Tj") {
      if (!args.empty()) show(args[0]);
    } else if (o == "'") {
      next_line(0, -state_.leading);
      if (!args.empty()) show(args[0]);
    } else if (o == "\"") {
      // Both spacings persist after this operator and must be set before the string is shown,
      // since show reads them for the advance.
      state_.word_spacing = number(0);
      state_.char_spacing = number(1);
      next_line(0, -state_.leading);
      if (args.size() >= 3) show(args[2]);
    } else if (o == "TJ") {
      const cos::Array* items = args.empty() ? nullptr : args[0].as_array();
      if (!items) return;
      for (const cos::Object& item : *items) {
        if (auto adjustment = item.as_number()) {
          // Adjustments are thousandths of the font size and are subtracted: -250 at size 12 and
          // full horizontal scale moves the next string 3 units to the right.
          const double shift = -*adjustment / 1000 * state_.font_size * state_.horizontal_scale;
          text_matrix_ = concat(Matrix{1, 0, 0, 1, shift, 0}, text_matrix_);
        } else {
          show(item);
        }
      }
    } else if (o == "Do") {
      if (!args.empty()) {
        if (auto name = args[0].as_name()) draw_xobject(*name);
      }
    } else if (o == "BI") {
      // An inline image is painted into the unit square just like an image XObject.
      emit(content::transform_rect(state_.ctm, {0, 0, 1, 1}));
    }
  }

  const cos::Document& document_;
  const DrawSink& sink_;
  std::optional<cos::Dictionary> resources_;
  ResourceFonts fonts_;
  std::optional<fonts::PdfFont> fallback_;
  GraphicsState state_;
  std::vector<GraphicsState> saved_;
  Matrix text_matrix_ = kIdentity;
  Matrix line_matrix_ = kIdentity;
  std::vector<std::pair<double, double>> path_;
  std::vector<OpenMark> marks_;
};

}  // namespace

void scan_page_drawing(const cos::Document& document, const cos::Dictionary& page, cos::StreamBudget& budget,
                       const DrawSink& sink) {
  DrawingScanner scanner(document, page, sink);
  // The budget is the caller's and is passed by reference, so what this page uses counts against
  // the pages scanned after it.
  scanner.run(page_content(document, page, budget));
}

}  // namespace vexa::a11y::detail
