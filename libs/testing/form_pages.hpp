// Printed forms without fields, for the tests and benchmarks of field
// detection (header only; nothing in the libraries includes it). Link with
// vexa::fonts.
//
// A form is sketched in its own upright frame (points, y upwards, as the
// page is displayed): labels, underscore runs, rules, boxes, rows of comb
// cells and check-box squares. Each sketch records where its blanks are
// (in user space) and what they should be called, and is written as a page
// drawn with vector operators or as a scan: a picture covering the page
// that holds the drawing in its pixels, with the labels in an invisible
// text layer above it. A page turned by 90 degrees is drawn sideways in
// user space, so that it reads upright when displayed.
#pragma once

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "fonts/standard14.hpp"
#include "testing/pdf_builder.hpp"

namespace vexa::testing::form_pages {

using Rect = std::array<double, 4>;

// The kinds of blank, as the detector numbers them.
inline constexpr std::uint64_t kText = 0;
inline constexpr std::uint64_t kCheckBox = 1;
inline constexpr std::uint64_t kComb = 2;

// One blank a person is meant to fill in: its kind, cells (combs), the
// name its label gives, and where the field belongs, in user space.
struct Blank {
  std::uint64_t kind = kText;
  std::uint64_t cells = 0;
  std::string name;
  Rect rect{};
};

// How a page is written.
enum class Drawing : std::uint8_t { Vector, Scan };

// The size of the text that labels and underscores are set in.
inline constexpr double kLabelSize = 10;

class Sketch {
 public:
  // A form `width` × `height` points as displayed; with `rotation` 90 the
  // page's media box is `height` × `width` and it is shown turned.
  Sketch(double width, double height, int rotation = 0)
      : width_(width), height_(height), rotation_(rotation) {}

  double width() const { return width_; }
  double height() const { return height_; }
  int rotation() const { return rotation_; }

  // A label whose text ends `gap` points left of x (baseline y).
  void label_left(const std::string& text, double x, double y, double gap = 6) {
    label_at(text, x - gap - fonts::helvetica_text_width(text, kLabelSize), y);
  }
  void label_at(const std::string& text, double x, double y) { labels_.push_back({text, x, y}); }

  // A labelled run of n underscores set as text from x on baseline y; on a
  // scan the run is printed as a rule at the baseline.
  void underscores(const std::string& label, double x, double y, int n) {
    label_left(label, x, y);
    const double width = n * fonts::helvetica_text_width("_", kLabelSize);
    underscores_.push_back({x, y, n});
    // The run's glyphs reach about a fifth of the size below the baseline.
    const double bottom = y - 0.2 * kLabelSize;
    add_blank(kText, 0, label, {x, bottom, x + width, bottom + 14});
  }

  // A labelled rule of `length` points at height y.
  void rule(const std::string& label, double x, double y, double length) {
    label_left(label, x, y + 2);
    rules_.push_back({x, y, x + length, y});
    add_blank(kText, 0, label, {x, y + 1, x + length, y + 17});
  }

  // A labelled empty box.
  void box(const std::string& label, double x, double y, double w, double h) {
    label_left(label, x, y + h / 2 - kLabelSize / 3);
    boxes_.push_back({x, y, x + w, y + h});
    add_blank(kText, 0, label, {x + 1, y + 1, x + w - 1, y + h - 1});
  }

  // A labelled row of n adjoining cells, each w × h.
  void comb(const std::string& label, double x, double y, int n, double w, double h) {
    label_left(label, x, y + h / 2 - kLabelSize / 3);
    for (int i = 0; i < n; ++i) boxes_.push_back({x + i * w, y, x + (i + 1) * w, y + h});
    add_blank(kComb, static_cast<std::uint64_t>(n), label, {x, y, x + n * w, y + h});
  }

  // A square with its label to the right.
  void check_box(const std::string& label, double x, double y, double side = 10) {
    label_at(label, x + side + 5, y + side / 2 - kLabelSize / 3);
    boxes_.push_back({x, y, x + side, y + side});
    add_blank(kCheckBox, 0, label, {x, y, x + side, y + side});
  }

  // The blanks, rectangles in user space.
  std::vector<Blank> blanks() const {
    std::vector<Blank> out = blanks_;
    for (Blank& b : out) b.rect = to_user(b.rect);
    return out;
  }

  // The page's media box, rotation and content; `image` names the picture
  // XObject of a scan.
  std::string page_entries() const {
    const bool turned = rotation_ == 90;
    return fmt::format("/MediaBox [0 0 {} {}]{}", number(turned ? height_ : width_),
                       number(turned ? width_ : height_), turned ? " /Rotate 90" : "");
  }

  // With `text_layer` false a scan has no text at all.
  std::string content(Drawing drawing, bool text_layer = true) const {
    std::string out = "q ";
    // The form's upright frame in user space.
    if (rotation_ == 90) out += fmt::format("0 1 -1 0 {} 0 cm ", number(height_));
    if (drawing == Drawing::Vector) {
      out += "0 G 1 w ";
      for (const Rect& r : boxes_)
        out += fmt::format("{} {} {} {} re S ", number(r[0]), number(r[1]), number(r[2] - r[0]),
                           number(r[3] - r[1]));
      for (const Rect& r : rules_)
        out += fmt::format("{} {} m {} {} l S ", number(r[0]), number(r[1]), number(r[2]), number(r[3]));
      for (const Run& u : underscores_) {
        out += fmt::format("BT /F1 {} Tf {} {} Td ({}) Tj ET ", number(kLabelSize), number(u.x), number(u.y),
                           std::string(static_cast<std::size_t>(u.n), '_'));
      }
    } else {
      out += fmt::format("q {} 0 0 {} 0 0 cm /Im1 Do Q ", number(width_), number(height_));
    }
    if (drawing == Drawing::Scan && !text_layer) return out + "Q";
    // Labels: printed, or the invisible text layer of a scan.
    out += drawing == Drawing::Scan ? "BT 3 Tr " : "BT ";
    for (const Text& t : labels_) {
      out += fmt::format("/F1 {} Tf 1 0 0 1 {} {} Tm ({}) Tj ", number(kLabelSize), number(t.x), number(t.y),
                         t.text);
    }
    out += "ET Q";
    return out;
  }

  // The scan's picture: 8-bit grey samples, `per_point` pixels a point, rows
  // from the top of the upright form; paper slightly grey, ink dark, labels
  // as blocks of ink, and `specks` random dark pixels.
  std::string scan_samples(double per_point, std::size_t specks = 0) const {
    const auto w = pixels(width_, per_point);
    const auto h = pixels(height_, per_point);
    std::string px(std::size_t{w} * h, static_cast<char>(245));
    const auto ink = [&](double x0, double y0, double x1, double y1) {
      // Upright points, y upwards, to pixel rows from the top.
      const auto c0 = std::clamp<long>(std::lround(x0 * per_point), 0, w);
      const auto c1 = std::clamp<long>(std::max(std::lround(x1 * per_point), c0 + 1), 0, w);
      const auto r0 = std::clamp<long>(std::lround((height_ - y1) * per_point), 0, h);
      const auto r1 = std::clamp<long>(std::max(std::lround((height_ - y0) * per_point), r0 + 1), 0, h);
      for (long r = r0; r < r1; ++r)
        for (long c = c0; c < c1; ++c) px[static_cast<std::size_t>(r) * w + static_cast<std::size_t>(c)] = 30;
    };
    for (const Rect& r : boxes_) {
      ink(r[0] - 0.5, r[1] - 0.5, r[2] + 0.5, r[1] + 0.5);
      ink(r[0] - 0.5, r[3] - 0.5, r[2] + 0.5, r[3] + 0.5);
      ink(r[0] - 0.5, r[1] - 0.5, r[0] + 0.5, r[3] + 0.5);
      ink(r[2] - 0.5, r[1] - 0.5, r[2] + 0.5, r[3] + 0.5);
    }
    for (const Rect& r : rules_) ink(r[0], r[1] - 0.5, r[2], r[1] + 0.5);
    for (const Run& u : underscores_) {
      const double length = u.n * fonts::helvetica_text_width("_", kLabelSize);
      ink(u.x, u.y - 1.5, u.x + length, u.y - 0.5);
    }
    for (const Text& t : labels_) {
      // Each word a block of ink as high as a capital.
      const double length = fonts::helvetica_text_width(t.text, kLabelSize);
      ink(t.x, t.y, t.x + length, t.y + 0.7 * kLabelSize);
    }
    std::mt19937 random(7);
    for (std::size_t i = 0; i < specks; ++i) px[random() % px.size()] = 40;
    return px;
  }

  std::uint32_t scan_width(double per_point) const { return pixels(width_, per_point); }
  std::uint32_t scan_height(double per_point) const { return pixels(height_, per_point); }

 private:
  struct Text {
    std::string text;
    double x = 0;
    double y = 0;
  };
  struct Run {
    double x = 0;
    double y = 0;
    int n = 0;
  };

  static std::string number(double v) { return fmt::format("{:.3f}", v); }
  static std::uint32_t pixels(double points, double per_point) {
    return static_cast<std::uint32_t>(std::lround(points * per_point));
  }

  // The name a label gives: its words, without the colon.
  void add_blank(std::uint64_t kind, std::uint64_t cells, std::string label, const Rect& rect) {
    std::erase(label, ':');
    blanks_.push_back({kind, cells, label, rect});
  }

  // An upright rectangle in user space.
  Rect to_user(const Rect& r) const {
    if (rotation_ != 90) return r;
    // x = height − Y, y = X (the content's cm).
    return {height_ - r[3], r[0], height_ - r[1], r[2]};
  }

  double width_;
  double height_;
  int rotation_;
  std::vector<Text> labels_;
  std::vector<Run> underscores_;
  std::vector<Rect> rules_;
  std::vector<Rect> boxes_;
  std::vector<Blank> blanks_;
};

// One page of a generated document.
struct Page {
  Sketch sketch;
  Drawing drawing = Drawing::Vector;
  // Pixels a point of a scan's picture, and its random specks.
  double per_point = 1;
  std::size_t specks = 0;
  // Whether a scan carries its labels as invisible text.
  bool text_layer = true;
  // Widget dictionaries to place on the page (without /P); each becomes a
  // field of the form.
  std::vector<std::string> widgets;
};

// A document of the pages, all labels in Helvetica (object 3).
inline std::string document(const std::vector<Page>& pages) {
  std::vector<std::string> objects = {"", "", "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"};
  std::size_t page_objects = 0;
  for (const Page& page : pages) page_objects += page.drawing == Drawing::Scan ? 3 : 2;
  // Widgets are numbered after every page's objects.
  std::size_t next_widget = objects.size() + page_objects + 1;
  std::string fields;
  std::vector<std::string> widgets;
  std::string kids;
  for (const Page& page : pages) {
    const std::size_t at = objects.size() + 1;
    const bool scan = page.drawing == Drawing::Scan;
    const std::string xobjects = scan ? fmt::format(" /XObject << /Im1 {} 0 R >>", at + 2) : "";
    std::string refs;
    for (const std::string& widget : page.widgets) {
      refs += fmt::format("{} 0 R ", next_widget++);
      widgets.push_back(widget);
    }
    fields += refs;
    const std::string annots = refs.empty() ? "" : " /Annots [" + refs + "]";
    objects.push_back(fmt::format(
        "<< /Type /Page /Parent 2 0 R {} /Resources << /Font << /F1 3 0 R >>{} >> /Contents {} 0 R{} >>",
        page.sketch.page_entries(), xobjects, at + 1, annots));
    objects.push_back(stream(page.sketch.content(page.drawing, page.text_layer)));
    if (scan) {
      objects.push_back(stream(
          page.sketch.scan_samples(page.per_point, page.specks),
          fmt::format("/Type /XObject /Subtype /Image /Width {} /Height {} "
                      "/ColorSpace /DeviceGray /BitsPerComponent 8 ",
                      page.sketch.scan_width(page.per_point), page.sketch.scan_height(page.per_point))));
    }
    kids += fmt::format("{} 0 R ", at);
  }
  objects[0] = fields.empty()
                   ? "<< /Type /Catalog /Pages 2 0 R >>"
                   : fmt::format("<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [{}] >> >>", fields);
  objects[1] = fmt::format("<< /Type /Pages /Kids [{}] /Count {} >>", kids, pages.size());
  objects.insert(objects.end(), widgets.begin(), widgets.end());
  return make_pdf(objects);
}

// ---- The sample forms ----

// Labelled underscore runs set as text, two to a row on some rows.
inline Sketch underscore_form(double width = 612, double height = 792, int rotation = 0) {
  Sketch s(width, height, rotation);
  const char* labels[] = {
      "Name:", "Street:", "City:", "Phone:", "Email:", "Employer:", "Position:", "Signature:"};
  double y = height - 80;
  for (std::size_t i = 0; i < std::size(labels) && y > 60; i += 2, y -= 40) {
    s.underscores(labels[i], 110, y, 24);
    if (i + 1 < std::size(labels) && width >= 500) s.underscores(labels[i + 1], 380, y, 20);
  }
  return s;
}

// Drawn boxes, rows of comb cells, check-box squares and rules.
inline Sketch drawn_form(double width = 612, double height = 792, int rotation = 0) {
  Sketch s(width, height, rotation);
  double y = height - 90;
  s.box("Full name", 120, y, 220, 20);
  y -= 40;
  s.comb("Account", 120, y, 10, 14, 16);
  y -= 40;
  s.check_box("Yes", 120, y);
  s.check_box("No", 180, y);
  y -= 40;
  s.box("Remarks", 120, y - 30, 260, 50);
  y -= 80;
  s.comb("Code", 120, y, 6, 14, 16);
  if (width >= 500) s.check_box("Urgent", 380, y + 3);
  y -= 40;
  s.rule("Date", 120, y, 150);
  return s;
}

}  // namespace vexa::testing::form_pages
