/*
 * Extracts the text of one page by running the MuPDF interpreter with callbacks that feed a
 * TextDevice. extract_page reads the page's geometry, derives the displayed size and the visible
 * area in view space, runs the capture and hands the result to assemble_page. The callbacks share
 * a Sink, which holds the device and the first exception thrown in it. That exception is rethrown
 * once the interpreter has returned, ahead of any status check.
 */
#include "render/text/extract.hpp"

#include <algorithm>
#include <cmath>
#include <exception>
#include <limits>

#include "render/mupdf_glue.hpp"
#include "render/text/assembly.hpp"
#include "render/text/device.hpp"

namespace vexa::render::text {
namespace {

// A page box narrower than this is degenerate and shown as A4.
constexpr float kDegenerateExtent = 1.0f / 4096.0f;
constexpr float kA4Width = 595.2756f;
constexpr float kA4Height = 841.8898f;

struct Box {
  double x0, y0, x1, y1;
};

// The corners may come in any order: {100, 50, 0, 0} becomes {0, 0, 100, 50}. The intersection in
// visible_box relies on x0 <= x1 and y0 <= y1.
Box normalised(const double r[4]) {
  return {std::min(r[0], r[2]), std::min(r[1], r[3]), std::max(r[0], r[2]), std::max(r[1], r[3])};
}

Box visible_box(const double media[4], const double crop[4]) {
  const Box m = normalised(media);
  const Box c = normalised(crop);
  Box v;
  v.x0 = std::max(c.x0, m.x0);
  v.y0 = std::max(c.y0, m.y0);
  // Boxes that do not meet give an empty box, not a negative one. Media 0 to 100 with crop 200 to
  // 300 gives x0 = 200 and x1 = max(100, 200) = 200.
  v.x1 = std::max(std::min(c.x1, m.x1), v.x0);
  v.y1 = std::max(std::min(c.y1, m.y1), v.y0);
  return v;
}

// The events of the interpreter, handed to the device. Exceptions must not
// cross the interpreter's C frames: the first one is kept and rethrown after
// the run.
struct Sink {
  device::TextDevice* device = nullptr;
  std::exception_ptr failure;

  template <typename F>
  void guard(F&& f) noexcept {
    // Once an event has failed, the later ones are skipped: the device may have stopped halfway
    // through an update, and the first exception is the one to report.
    if (failure) return;
    try {
      f();
    } catch (...) {
      failure = std::current_exception();
    }
  }
};

device::Transform to_transform(const double m[6]) { return {m[0], m[1], m[2], m[3], m[4], m[5]}; }

void on_glyph(void* user, const char* text, const double transform[6], const double glyph_transform[6],
              double advance, double bottom, double top, bool vertical, int mode, bool type3,
              const double* ink) noexcept {
  auto* sink = static_cast<Sink*>(user);
  sink->guard([&] {
    std::optional<std::string_view> chars;
    // A null text means the font maps the glyph to nothing, which the device treats differently
    // from an empty string. The view needs a terminated string and is used only during this call.
    if (text != nullptr) chars = std::string_view(text);
    std::optional<device::GlyphInk> box;
    if (ink != nullptr) box = device::GlyphInk{ink[0], ink[1], ink[2], ink[3]};
    // The mode is clamped to the range of DrawMode before the cast, so 7 becomes Clip and -1
    // becomes Fill.
    sink->device->draw_glyph(chars, to_transform(transform), to_transform(glyph_transform),
                             device::GlyphCell{advance, bottom, top}, vertical,
                             static_cast<device::DrawMode>(std::clamp(mode, 0, 3)), type3, box);
  });
}

void on_begin_marked(void* user, const char* tag, bool has_mcid, int mcid) noexcept {
  auto* sink = static_cast<Sink*>(user);
  sink->guard([&] {
    sink->device->begin_marked_content(tag, has_mcid ? std::optional<std::int32_t>(mcid) : std::nullopt);
  });
}

void on_replacement(void* user, const unsigned char* bytes, std::size_t size) noexcept {
  auto* sink = static_cast<Sink*>(user);
  sink->guard([&] { sink->device->begin_replacement_text(cos::BytesView(bytes, size)); });
}

void on_end_marked(void* user) noexcept {
  auto* sink = static_cast<Sink*>(user);
  sink->guard([&] { sink->device->end_marked_content(); });
}

}  // namespace

PageFrame page_frame(const double media[4], const double crop[4], float user_unit, int quarter_turns) {
  const Box box = visible_box(media, crop);
  float width = static_cast<float>(box.x1 - box.x0);
  float height = static_cast<float>(box.y1 - box.y0);
  // A NaN unit fails the first comparison and infinity the second; both fall back to 1, as does
  // anything below 1.
  const float unit = user_unit >= 1.0f && std::isfinite(user_unit) ? user_unit : 1.0f;
  // Written as negated comparisons so that a NaN side also counts as degenerate. One bad side
  // replaces both, and the A4 size is then still scaled and turned like any other.
  if (!(std::abs(width) > kDegenerateExtent) || !(std::abs(height) > kDegenerateExtent)) {
    width = kA4Width;
    height = kA4Height;
  } else {
    // At least one unit of the displayed page each way.
    float least = 1.0f / unit;
    // 1 / unit may round down, and the product would then fall just short of 1. The next float up
    // prevents that.
    if (least * unit < 1.0f) least = std::nextafter(least, std::numeric_limits<float>::infinity());
    width = std::max(width, least);
    height = std::max(height, least);
  }
  width *= unit;
  height *= unit;
  // An odd number of quarter turns lays the page on its side: 600 by 800 is displayed as 800 by
  // 600.
  if (quarter_turns % 2 == 1) std::swap(width, height);
  return {width, height};
}

std::expected<PageText, std::string> extract_page(const PageSource& pages, std::size_t page,
                                                  const InterpreterSettings& settings,
                                                  const TextExclusions& exclusions, JobControl* control) {
  if (pages.doc == nullptr || page >= pages.page_count) return std::unexpected("the page could not be read");
  const int index = static_cast<int>(page);
  mupdf::PageGeometry geometry;
  mupdf::Message message;
  if (mupdf::page_geometry(pages.context, pages.doc, index, &geometry, &message) != mupdf::kOk) {
    return std::unexpected("the page could not be read");
  }
  const PageFrame frame =
      page_frame(geometry.media, geometry.crop, geometry.user_unit, geometry.quarter_turns);

  // The visible box in view space.
  const Box box = visible_box(geometry.media, geometry.crop);
  const double* v = geometry.view;
  // Starts inside out, so that the first corner sets all four bounds.
  device::PageArea area{std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity(),
                        -std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()};
  // All four corners are mapped because the view transform may turn or flip the page, after which
  // the box's lowest corner need not be the area's lowest.
  for (auto [x, y] : {std::pair{box.x0, box.y0}, {box.x1, box.y0}, {box.x1, box.y1}, {box.x0, box.y1}}) {
    const double vx = v[0] * x + v[2] * y + v[4];
    const double vy = v[1] * x + v[3] * y + v[5];
    area.x0 = std::min(area.x0, vx);
    area.y0 = std::min(area.y0, vy);
    area.x1 = std::max(area.x1, vx);
    area.y1 = std::max(area.y1, vy);
  }

  device::TextDevice device(exclusions, area);
  Sink sink;
  // The callbacks hold plain pointers to these locals, which therefore have to outlive the
  // capture_text call.
  sink.device = &device;
  mupdf::TextSink callbacks;
  callbacks.user = &sink;
  callbacks.glyph = on_glyph;
  callbacks.begin_marked = on_begin_marked;
  callbacks.replacement = on_replacement;
  callbacks.end_marked = on_end_marked;
  std::uint32_t unread = 0;
  callbacks.unread_glyphs = &unread;
  std::int64_t deadline = 0;
  if (control != nullptr && control->deadline) {
    // A value of 0 is what is passed when there is no deadline, so a real one is raised to at
    // least 1 to stay distinct from it.
    deadline = std::max<std::int64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(control->deadline->time_since_epoch()).count(),
        1);
  }
  const int status = mupdf::capture_text(pages.context, pages.doc, index, settings.hide_comments,
                                         settings.text_box_comments_only, callbacks,
                                         control != nullptr ? &control->cancel : nullptr, deadline, &message);
  // Comes before the status checks so that a failure in the device reaches the caller as the
  // original exception, not as a general message.
  if (sink.failure) std::rethrow_exception(sink.failure);
  if (status == mupdf::kAborted) return std::unexpected("text extraction was cancelled");
  if (status != mupdf::kOk) return std::unexpected("the page could not be read");
  // Has to precede take, which moves the capture and this count out of the device.
  device.set_unread_glyphs(unread);
  return assemble_page(device.take(), frame.width, frame.height);
}

}  // namespace vexa::render::text
