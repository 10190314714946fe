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
  if (best == 0) return 0;
  // Turn only on a clear margin over the page as it stands and over every
  // other turn: the mean at least 15 points higher and a quarter as high
  // again.
  double rival = confidence[0];
  for (int k = 1; k < 4; ++k)
    if (k != best) rival = std::max(rival, confidence[k]);
  const double gain = (confidence[best] - rival) / static_cast<double>(pieces);
  if (gain < 15.0 || confidence[best] < 1.25 * rival) return 0;
  return best;
}

double reading_score(std::span<const float> scores, std::size_t steps, std::size_t classes) {
  if (classes == 0 || scores.size() < steps * classes) return 0;
  double total = 0;
  std::size_t read = 0;
  for (std::size_t t = 0; t < steps; ++t) {
    const float* row = scores.data() + t * classes;
    std::size_t best = 0;
    float sum = 0;
    bool probabilities = true;
    for (std::size_t c = 0; c < classes; ++c) {
      if (row[c] > row[best]) best = c;
      probabilities = probabilities && row[c] >= 0 && row[c] <= 1;
      sum += row[c];
    }
    if (best == 0 || !std::isfinite(row[best])) continue;
    // Probabilities (a model ending in softmax) are read as they are.
    double p = 0;
    if (probabilities && std::abs(sum - 1.0f) <= 1e-3f) {
      p = row[best];
    } else {
      double z = 0;
      for (std::size_t c = 0; c < classes; ++c) z += std::exp(static_cast<double>(row[c]) - row[best]);
      p = z > 0 ? 1.0 / z : 0.0;
    }
    total += std::isfinite(p) ? p : 0.0;
    ++read;
  }
  return read ? 100.0 * total / static_cast<double>(read) : 0.0;
}

namespace {

// The text pieces the detector finds on the image that lie along its rows
// (at least twice as wide as tall), of about the height most of them have
// (headings, rules and specks left out), the longest first (at most
// kOrientationPieces), each cut to the middle of its length that the
// recogniser reads well; and how many of all it found lie along the rows
// and along the columns.
struct OrientationPieces {
  std::vector<RotatedRect> longest;
  std::size_t along_rows = 0, along_columns = 0;
};

OrientationPieces orientation_pieces(const ModelBackend& backend, const Image& image) {
  OrientationPieces out;
  auto input = backend.engine->prepare_input(image.rgb(), image.width(), image.height());
  if (!input) return out;
  auto rects = backend.engine->detect_words(**input);
  if (!rects) return out;
  std::vector<RotatedRect> rows;
  for (const RotatedRect& r : *rects) {
    if (!(r.width > 8 && r.height > 8)) continue;
    if (r.height >= 2 * r.width) ++out.along_columns;
    if (r.width < 2 * r.height) continue;
    ++out.along_rows;
    rows.push_back(r);
  }
  if (rows.empty()) return out;
  std::vector<float> heights;
  for (const RotatedRect& r : rows) heights.push_back(r.height);
  std::nth_element(heights.begin(), heights.begin() + static_cast<std::ptrdiff_t>(heights.size() / 2), heights.end());
  const float typical = heights[heights.size() / 2];
  for (RotatedRect r : rows) {
    if (2 * r.height < typical || r.height > 2 * typical) continue;
    // The recogniser reads at most about six heights of a line well (its
    // input is at most 320 columns of 48 rows): keep the middle of longer
    // pieces.
    r.width = std::min(r.width, 6 * r.height);
    out.longest.push_back(r);
  }
  std::stable_sort(out.longest.begin(), out.longest.end(),
                   [](const RotatedRect& a, const RotatedRect& b) { return a.width > b.width; });
  if (out.longest.size() > kOrientationPieces) out.longest.resize(kOrientationPieces);
  return out;
}

// A piece cut out of the image along its own direction (so that a skewed
// line comes out level), its grey values sampled bilinearly; outside the
// image reads white.
std::optional<Image> orientation_crop(const Image& image, const RotatedRect& r) {
  const auto cw = static_cast<std::uint32_t>(std::lround(r.width));
  const auto ch = static_cast<std::uint32_t>(std::lround(r.height));
  if (cw == 0 || ch == 0) return std::nullopt;
  const std::uint32_t w = image.width(), h = image.height();
  const std::uint8_t* px = image.bytes().data();
  const auto grey = [&](std::int64_t x, std::int64_t y) -> float {
    if (x < 0 || y < 0 || x >= w || y >= h) return 255.0f;
    const std::uint8_t* p = px + (static_cast<std::size_t>(y) * w + static_cast<std::size_t>(x)) * 4;
    return static_cast<float>((299 * p[0] + 587 * p[1] + 114 * p[2]) / 1000);
  };
  const float vx = -r.uy, vy = r.ux;
  const float ox = r.cx - r.ux * r.width / 2 - vx * r.height / 2;
  const float oy = r.cy - r.uy * r.width / 2 - vy * r.height / 2;
  std::vector<std::uint8_t> out(std::size_t{cw} * ch * 4, 255);
  for (std::uint32_t y = 0; y < ch; ++y) {
    for (std::uint32_t x = 0; x < cw; ++x) {
      const float a = x + 0.5f, b = y + 0.5f;
      const float sx = ox + r.ux * a + vx * b - 0.5f, sy = oy + r.uy * a + vy * b - 0.5f;
      const float fx = std::floor(sx), fy = std::floor(sy);
      const auto ix = static_cast<std::int64_t>(fx), iy = static_cast<std::int64_t>(fy);
      const float ax = sx - fx, ay = sy - fy;
      const float v = (grey(ix, iy) * (1 - ax) + grey(ix + 1, iy) * ax) * (1 - ay) +
                      (grey(ix, iy + 1) * (1 - ax) + grey(ix + 1, iy + 1) * ax) * ay;
      std::uint8_t* o = out.data() + (std::size_t{y} * cw + x) * 4;
      o[0] = o[1] = o[2] = static_cast<std::uint8_t>(std::clamp(std::lround(v), 0L, 255L));
    }
  }
  auto piece = Image::create(std::move(out), cw, ch);
  if (!piece) return std::nullopt;
  return std::move(*piece);
}

// How surely the recogniser reads a piece: the mean, over the time steps
// whose best class is a character, of that class's probability, in
// percent (0 where no step reads one). Text read the right way up scores
// in the nineties on every character; turned, most characters the
// recogniser forces out of it are doubtful. A line's weakest character
// alone (its confidence) says much less: a cut letter at a piece's end
// or one misread speck takes it down on upright lines as much as on
// turned ones.
double piece_reading_score(const LineRecognizer& lines, const Image& piece) {
  const std::vector<std::uint8_t> rgb = piece.rgb();
  const auto crop = line_crop(piece.width(), piece.height(), 0, 0, static_cast<float>(piece.width()),
                              static_cast<float>(piece.height()));
  if (!crop || !lines.model) return 0;
  const std::vector<float> tensor = line_tensor(rgb, piece.width(), *crop);
  const std::int64_t shape[] = {1, 3, kLineRows, crop->columns};
  auto outputs = lines.model->run(tensor, shape);
  if (!outputs || outputs->empty()) return 0;
  const Tensor& out = outputs->front();
  if (out.type != ElementType::Float || out.shape.size() < 3 || out.shape[1] < 0 || out.shape[2] < 0) return 0;
  const auto steps = static_cast<std::size_t>(out.shape[1]);
  const auto classes = static_cast<std::size_t>(out.shape[2]);
  if (out.values.size() < steps * classes) return 0;
  return reading_score(std::span<const float>(out.values.data(), steps * classes), steps, classes);
}

// The mean reading score of the pieces as they stand and turned a half.
std::array<double, 2> orientation_pair(const LineRecognizer& lines, const Image& image,
                                       const std::vector<RotatedRect>& pieces) {
  std::array<double, 2> score{};
  if (pieces.empty()) return score;
  for (const RotatedRect& r : pieces) {
    auto piece = orientation_crop(image, r);
    if (!piece) continue;
    score[0] += piece_reading_score(lines, *piece);
    turn_image(*piece, 2);
    score[1] += piece_reading_score(lines, *piece);
  }
  for (double& s : score) s /= static_cast<double>(pieces.size());
  return score;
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
  // Unread turns score below anything read.
  std::array<double, 4> mean{-1, -1, -1, -1};
  const OrientationPieces as_is = orientation_pieces(backend, image);
  std::size_t pieces = as_is.longest.size();
  // Each turn's mean counts its pieces against the most pieces a turn had,
  // so that one line read well (a page number at the foot of a page on its
  // side) does not outweigh a page of lines read well the other way.
  const auto weigh = [&](double score, std::size_t count) {
    return score * static_cast<double>(count) / static_cast<double>(std::max<std::size_t>(pieces, 1));
  };
  std::array<double, 2> upright{}, sideways_read{};
  std::size_t sideways_count = 0;
  if (!as_is.longest.empty()) upright = orientation_pair(lines, image, as_is.longest);
  // Lines that run down the page are found on the page turned a quarter,
  // where the detector sees them as lines (it finds few, or none, on end):
  // read them there as they stand (a clockwise turn) and upside down (a
  // counter-clockwise one).
  if (as_is.along_columns >= as_is.along_rows || as_is.longest.size() < kOrientationMinPieces) {
    Image turned = image;
    turn_image(turned, 1);
    const OrientationPieces sideways = orientation_pieces(backend, turned);
    if (!sideways.longest.empty()) {
      sideways_read = orientation_pair(lines, turned, sideways.longest);
      sideways_count = sideways.longest.size();
      pieces = std::max(pieces, sideways_count);
    }
  }
  if (!as_is.longest.empty()) {
    mean[0] = weigh(upright[0], as_is.longest.size());
    mean[2] = weigh(upright[1], as_is.longest.size());
  }
  if (sideways_count != 0) {
    mean[1] = weigh(sideways_read[0], sideways_count);
    mean[3] = weigh(sideways_read[1], sideways_count);
  }
  return judge_quarter_turns(mean, pieces);
}

std::function<std::optional<int>(const Image&)> upright_judge(std::shared_ptr<const ModelBackend> backend) {
  return [backend = std::move(backend)](const Image& image) -> std::optional<int> {
    return backend ? upright_quarter_turns(*backend, image) : std::optional<int>(0);
  };
}

}  // namespace vexa::ocr
