#include "ocr/orientation.hpp"

#include <algorithm>
#include <cmath>

#include "ocr/line_recognizer.hpp"
#include "ocr/preprocess.hpp"
#include "ocr/text_engine.hpp"

namespace vexa::ocr {

int choose_quarter_turns(const std::array<double, 4>& confidence, std::size_t pieces) {
  if (pieces == 0) return 0;
  int best = 0;
  for (int k = 1; k < 4; ++k) {
    if (confidence[k] > confidence[best]) best = k;
  }
  // Turn only on a clear margin: the mean confidence at least 15 points
  // higher and half as high again as the page as it stands.
  const double gain = (confidence[best] - confidence[0]) / static_cast<double>(pieces);
  if (best == 0 || gain < 15.0 || confidence[best] < 1.5 * confidence[0]) return 0;
  return best;
}

namespace {

struct OrientationPiece {
  std::uint32_t x0, y0, x1, y1;
};

// The text pieces the detector finds on the image, the longest first (at
// most kOrientationPieces), and how many of all it found lie along the
// rows (at least twice as wide as tall) and along the columns.
struct OrientationPieces {
  std::vector<OrientationPiece> longest;
  std::size_t along_rows = 0, along_columns = 0;
};

OrientationPieces orientation_pieces(const ModelBackend& backend, const Image& image) {
  OrientationPieces out;
  const std::vector<std::uint8_t> rgb = image.rgb();
  const std::uint32_t w = image.width(), h = image.height();
  auto input = backend.engine->prepare_input(rgb, w, h);
  if (!input) return out;
  auto rects = backend.engine->detect_words(**input);
  if (!rects) return out;
  for (const RotatedRect& r : *rects) {
    float lx = static_cast<float>(w), ly = static_cast<float>(h), hx = 0, hy = 0;
    for (const auto& c : r.corners()) {
      lx = std::min(lx, c[0]);
      ly = std::min(ly, c[1]);
      hx = std::max(hx, c[0]);
      hy = std::max(hy, c[1]);
    }
    const auto x0 = static_cast<std::uint32_t>(std::clamp(std::floor(lx), 0.0f, static_cast<float>(w)));
    const auto y0 = static_cast<std::uint32_t>(std::clamp(std::floor(ly), 0.0f, static_cast<float>(h)));
    const auto x1 = static_cast<std::uint32_t>(std::clamp(std::ceil(hx), 0.0f, static_cast<float>(w)));
    const auto y1 = static_cast<std::uint32_t>(std::clamp(std::ceil(hy), 0.0f, static_cast<float>(h)));
    if (x1 <= x0 + 8 || y1 <= y0 + 8) continue;
    // The recogniser reads at most about six heights of a line well (its
    // input is at most 320 columns of 48 rows): keep the middle of longer
    // pieces, along their long side.
    const std::uint32_t pw = x1 - x0, ph = y1 - y0;
    if (pw >= 2 * ph) ++out.along_rows;
    if (ph >= 2 * pw) ++out.along_columns;
    if (pw >= ph && pw > 6 * ph) {
      const std::uint32_t keep = 6 * ph, start = x0 + (pw - keep) / 2;
      out.longest.push_back({start, y0, start + keep, y1});
    } else if (ph > pw && ph > 6 * pw) {
      const std::uint32_t keep = 6 * pw, start = y0 + (ph - keep) / 2;
      out.longest.push_back({x0, start, x1, start + keep});
    } else {
      out.longest.push_back({x0, y0, x1, y1});
    }
  }
  std::sort(out.longest.begin(), out.longest.end(), [](const OrientationPiece& a, const OrientationPiece& b) {
    return std::max(a.x1 - a.x0, a.y1 - a.y0) > std::max(b.x1 - b.x0, b.y1 - b.y0);
  });
  if (out.longest.size() > kOrientationPieces) out.longest.resize(kOrientationPieces);
  return out;
}

// The mean confidence of the pieces read in each of the turns asked for
// (the others stay 0).
std::array<double, 4> orientation_means(const LineRecognizer& lines, const Image& image,
                                        const std::vector<OrientationPiece>& pieces,
                                        std::array<bool, 4> turns) {
  std::array<double, 4> confidence{};
  if (pieces.empty()) return confidence;
  const std::uint32_t w = image.width();
  const std::vector<std::uint8_t>& rgba = image.bytes();
  for (const OrientationPiece& p : pieces) {
    const std::uint32_t cw = p.x1 - p.x0, ch = p.y1 - p.y0;
    std::vector<std::uint8_t> crop(std::size_t{cw} * ch * 4);
    for (std::uint32_t y = 0; y < ch; ++y) {
      std::copy_n(rgba.data() + ((std::size_t{p.y0} + y) * w + p.x0) * 4, std::size_t{cw} * 4,
                  crop.data() + std::size_t{y} * cw * 4);
    }
    auto piece = Image::create(std::move(crop), cw, ch);
    if (!piece) continue;
    for (int k = 0; k < 4; ++k) {
      if (!turns[k]) continue;
      Image turned = *piece;
      turn_image(turned, k);
      auto read = recognize_line(lines, turned.rgb(), turned.width(), turned.height(), 0, 0,
                                 static_cast<float>(turned.width()), static_cast<float>(turned.height()));
      if (read && !read->first.empty() && std::isfinite(read->second)) confidence[k] += read->second;
    }
  }
  for (double& c : confidence) c /= static_cast<double>(pieces.size());
  return confidence;
}

}  // namespace

std::optional<int> judge_quarter_turns(const std::array<double, 4>& mean, std::size_t pieces) {
  if (pieces == 0) return std::nullopt;
  const int turns = choose_quarter_turns(mean, 1);
  if (turns != 0) return turns;
  // Left as it stands: told only from enough lines that read well so, and
  // when no turn reads nearly as well.
  if (pieces < kOrientationMinPieces) return std::nullopt;
  for (int k = 1; k < 4; ++k)
    if (mean[k] > mean[0] - kOrientationMargin) return std::nullopt;
  if (mean[0] < kOrientationUprightConfidence) return std::nullopt;
  return 0;
}

std::optional<int> upright_quarter_turns(const ModelBackend& backend, const Image& image) {
  if (!backend.engine || !backend.default_lines) return 0;
  const LineRecognizer& lines = *backend.default_lines;
  const OrientationPieces as_is = orientation_pieces(backend, image);
  std::array<double, 4> mean = orientation_means(lines, image, as_is.longest, {true, true, true, true});
  std::size_t pieces = as_is.longest.size();
  // Lines that run down the page are found more surely on the page turned a
  // quarter, where the detector sees them as lines: read them there as they
  // stand (a clockwise turn) and upside down (a counter-clockwise one).
  if (as_is.along_columns > as_is.along_rows) {
    Image turned = image;
    turn_image(turned, 1);
    const OrientationPieces sideways = orientation_pieces(backend, turned);
    const std::array<double, 4> read =
        orientation_means(lines, turned, sideways.longest, {true, false, true, false});
    mean[1] = std::max(mean[1], read[0]);
    mean[3] = std::max(mean[3], read[2]);
    pieces = std::max(pieces, sideways.longest.size());
  }
  return judge_quarter_turns(mean, pieces);
}

std::function<std::optional<int>(const Image&)> upright_judge(std::shared_ptr<const ModelBackend> backend) {
  return [backend = std::move(backend)](const Image& image) -> std::optional<int> {
    return backend ? upright_quarter_turns(*backend, image) : std::optional<int>(0);
  };
}

}  // namespace vexa::ocr
