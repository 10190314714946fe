#include "engine/edits/paragraph_colours.hpp"

#include <algorithm>
#include <cmath>
#include <compare>
#include <exception>
#include <limits>
#include <vector>

#include "engine/session.hpp"
#include "render/session.hpp"

namespace vexa::engine {
namespace {

struct DisplayedRect {
  double minx = 0;
  double miny = 0;
  double maxx = 0;
  double maxy = 0;
};

// The paragraph's rectangle in points of the displayed page (y down from
// its top), or none when it is empty or not finite.
std::optional<DisplayedRect> displayed_rect(const render::PageInfo& info, const content::Rect& rect) {
  const float box_width = std::max(info.x1 - info.x0, 0.001f);
  const float box_height = std::max(info.y1 - info.y0, 0.001f);
  DisplayedRect out{std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity(),
                    -std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()};
  for (double x : {rect[0], rect[2]}) {
    for (double y : {rect[1], rect[3]}) {
      const float fx = (static_cast<float>(x) - info.x0) / box_width;
      const float fy = (info.y1 - static_cast<float>(y)) / box_height;
      float px = fx;
      float py = fy;
      switch (info.rotation) {
        case 90:
          px = 1 - fy;
          py = fx;
          break;
        case 180:
          px = 1 - fx;
          py = 1 - fy;
          break;
        case 270:
          px = fy;
          py = 1 - fx;
          break;
        default:
          break;
      }
      const double dx = static_cast<double>(info.width * px);
      const double dy = static_cast<double>(info.height * py);
      out.minx = std::min(out.minx, dx);
      out.miny = std::min(out.miny, dy);
      out.maxx = std::max(out.maxx, dx);
      out.maxy = std::max(out.maxy, dy);
    }
  }
  const bool finite = std::isfinite(out.minx) && std::isfinite(out.miny) && std::isfinite(out.maxx) &&
                      std::isfinite(out.maxy);
  if (!finite || !(out.maxx > out.minx) || !(out.maxy > out.miny)) return std::nullopt;
  return out;
}

// A pixel coordinate: scaled, clamped to the page's pixels, rounded down.
std::uint32_t pixel(double points, double scale, double page_pixels) {
  const double value = std::floor(std::clamp(points * scale, 0.0, page_pixels));
  if (!(value >= 0)) return 0;
  if (value >= static_cast<double>(std::numeric_limits<std::uint32_t>::max())) {
    return std::numeric_limits<std::uint32_t>::max();
  }
  return static_cast<std::uint32_t>(value);
}

struct Pixel {
  Rgb colour;
  double luma = 0;
  // Scan position: pixels of equal luma keep their scan order.
  std::size_t order = 0;
};

bool darker(const Pixel& a, const Pixel& b) {
  const auto by_luma = std::strong_order(a.luma, b.luma);
  if (by_luma != 0) return by_luma < 0;
  return a.order < b.order;
}

// The pixel at `position` of the list sorted by luma (stably), found
// without sorting the whole list.
const Pixel& at_rank(std::vector<Pixel>& pixels, std::size_t position) {
  std::nth_element(pixels.begin(), pixels.begin() + static_cast<std::ptrdiff_t>(position), pixels.end(),
                   darker);
  return pixels[position];
}

// The mean colour of the `count` darkest pixels (or, with `lightest`, the
// `count` lightest) of the list, ties taken in scan order.
Rgb extreme_mean(std::vector<Pixel> pixels, std::size_t count, bool lightest) {
  const auto before = [lightest](const Pixel& a, const Pixel& b) {
    if (!lightest) return darker(a, b);
    const auto by_luma = std::strong_order(a.luma, b.luma);
    if (by_luma != 0) return by_luma > 0;
    return a.order < b.order;
  };
  if (count < pixels.size()) {
    std::nth_element(pixels.begin(), pixels.begin() + static_cast<std::ptrdiff_t>(count), pixels.end(), before);
    pixels.resize(count);
  }
  std::sort(pixels.begin(), pixels.end(), before);
  Rgb sum = {0, 0, 0};
  for (const Pixel& pixel : pixels) {
    for (std::size_t c = 0; c < 3; ++c) sum[c] += pixel.colour[c];
  }
  for (std::size_t c = 0; c < 3; ++c) sum[c] /= static_cast<double>(pixels.size());
  return sum;
}

ColourSample sample(const cos::Document& model, const render::PageInfo& info, std::uint64_t page,
                    const ParagraphArea& paragraph) {
  if (!paragraph.coverable) return {};
  const std::optional<DisplayedRect> rect = displayed_rect(info, paragraph.rect);
  if (!rect) return {};

  // The neighbourhood, drawn at 216 dots per inch unless that would pass
  // the pixel limit.
  const double x0 = rect->minx - kSampleMargin;
  const double y0 = rect->miny - kSampleMargin;
  const double x1 = rect->maxx + kSampleMargin;
  const double y1 = rect->maxy + kSampleMargin;
  const double scale = sample_scale(x1 - x0, y1 - y0);
  const double page_width = std::max(static_cast<double>(info.width) * scale, 0.0);
  const double page_height = std::max(static_cast<double>(info.height) * scale, 0.0);
  const std::uint32_t px0 = pixel(x0, scale, page_width);
  const std::uint32_t py0 = pixel(y0, scale, page_height);
  const std::uint32_t px1 = pixel(x1, scale, page_width);
  const std::uint32_t py1 = pixel(y1, scale, page_height);
  if (px1 <= px0 || py1 <= py0) return {};

  auto bytes = OpenDocument::view_bytes_of(model);
  if (!bytes) return {};
  render::RenderSession session(*bytes, render::RenderSource{});
  render::PageRequest request;
  request.page = page;
  request.scale = static_cast<float>(scale);
  request.region = render::PixelRegion{px0, py0, px1 - px0, py1 - py0};
  const render::PageResult result = session.render(request);
  if (result.failed() || !result.raster) return {};
  const render::Raster& raster = *result.raster;

  // Inside the paragraph, in the ring around it, or in the band between
  // (left out: anti-aliased edges belong to neither).
  const double band = std::clamp((rect->maxy - rect->miny) * 0.1, 0.5, 2.0);
  std::vector<Pixel> inside;
  std::vector<Pixel> ring;
  const std::size_t count = static_cast<std::size_t>(raster.width) * raster.height;
  if (raster.pixels.size() < count * 4) return {};
  for (std::uint32_t y = 0; y < raster.height; ++y) {
    for (std::uint32_t x = 0; x < raster.width; ++x) {
      const std::uint8_t* p = raster.pixels.data() + (static_cast<std::size_t>(y) * raster.width + x) * 4;
      Pixel item;
      item.order = static_cast<std::size_t>(y) * raster.width + x;
      item.colour = {p[0] / 255.0, p[1] / 255.0, p[2] / 255.0};
      item.luma = luma(item.colour);
      const double cx = (static_cast<double>(x) + px0 + 0.5) / scale;
      const double cy = (static_cast<double>(y) + py0 + 0.5) / scale;
      if (cx >= rect->minx && cx <= rect->maxx && cy >= rect->miny && cy <= rect->maxy) {
        inside.push_back(item);
      } else if (cx < rect->minx - band || cx > rect->maxx + band || cy < rect->miny - band ||
                 cy > rect->maxy + band) {
        ring.push_back(item);
      }
    }
  }
  ParagraphColours colours;
  // The ring's median.
  if (!ring.empty()) colours.background = at_rank(ring, ring.size() / 2).colour;
  const double ground = luma(colours.background);
  if (!inside.empty()) {
    // The text's ink rather than the ground between its letters: the
    // darkest eighth of the inside, or its lightest eighth where that lies
    // farther from the ground (light text on a dark box or band).
    const std::size_t eighth = (inside.size() + 7) / 8;
    const Rgb dark = extreme_mean(inside, eighth, false);
    const Rgb light = extreme_mean(std::move(inside), eighth, true);
    colours.text = std::abs(luma(light) - ground) > std::abs(ground - luma(dark)) ? light : dark;
  }
  // Ink too close to the ground to be read: black on a light ground, white
  // on a dark one.
  if (std::abs(ground - luma(colours.text)) < kMinSampleContrast) {
    colours.text = ground >= 0.5 ? Rgb{0, 0, 0} : Rgb{1, 1, 1};
  }
  return {colours, std::nullopt};
}

}  // namespace

double sample_scale(double width, double height) {
  const double pixels = width * height * kSampleScale * kSampleScale;
  if (pixels > kMaxSamplePixels) return kSampleScale * std::sqrt(kMaxSamplePixels / pixels);
  return kSampleScale;
}

double luma(const Rgb& colour) { return 0.299 * colour[0] + 0.587 * colour[1] + 0.114 * colour[2]; }

ColourSample sample_paragraph_colours(const cos::Document& model, const render::PageInfo& info,
                                      std::uint64_t page, const ParagraphArea& paragraph) {
  try {
    return sample(model, info, page, paragraph);
  } catch (const std::exception& e) {
    const std::string what = e.what();
    return {std::nullopt, what.empty() ? std::string("unknown error") : what};
  } catch (...) {
    return {std::nullopt, std::string("unknown error")};
  }
}

}  // namespace vexa::engine
