/*
 * Turns one box of a page image into text and a confidence. The box is widened and clamped to a
 * crop, the crop is sampled into a tensor, the model scores that tensor step by step, and the
 * scores are read twice, once for the labels that become text and once for the confidence. The
 * decoding shares one numbering, with class 0 the blank, 1 to N the alphabet and N + 1 the space,
 * so the alphabet must match the model. Nothing is kept between calls.
 */
#include "ocr/line_recognizer.hpp"

#include <algorithm>
#include <cmath>

#include "cos/utf8.hpp"

namespace vexa::ocr {

bool is_unicode_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

std::u32string utf8_to_scalars(std::string_view text) {
  std::u32string out;
  cos::for_each_code_point(text, [&](char32_t c) { out.push_back(c); });
  return out;
}

void append_utf8(std::string& out, char32_t c) { cos::append_utf8(out, c); }

std::optional<LineCrop> line_crop(std::uint32_t width, std::uint32_t height, float x0, float y0, float x1,
                                  float y1) {
  const float w = static_cast<float>(width), h = static_cast<float>(height);
  LineCrop crop;
  // The argument order matters here: std::max and std::min return their first argument when a
  // comparison with NaN fails, so a NaN corner reaches the size test below instead of turning into
  // an image edge.
  crop.left = std::max(std::max(x0, 0.0f) - 1.0f, 0.0f);
  crop.top = std::max(std::max(y0, 0.0f) - 1.0f, 0.0f);
  const float right = std::min(std::min(x1, w) + 1.0f, w);
  const float bottom = std::min(std::min(y1, h) + 1.0f, h);
  crop.width = right - crop.left;
  crop.height = bottom - crop.top;
  // Written as a negation so that NaN corners give nothing too.
  if (!(crop.width > 0) || !(crop.height > 0)) return std::nullopt;
  // Keeps the crop's proportions at 48 rows: 100 x 24 pixels give 200 columns. A crop of 200 x 24
  // would need 400 and is squeezed to 320.
  const double columns =
      std::round(static_cast<double>(crop.width) * 48.0 / static_cast<double>(crop.height));
  // The cap at 1e9 comes before the cast because converting a double outside the integer's range
  // is undefined, and a very flat crop gives a huge ratio.
  crop.columns =
      std::clamp(static_cast<std::int64_t>(std::min(columns, 1e9)), kLineMinColumns, kLineMaxColumns);
  return crop;
}

std::vector<float> line_tensor(std::span<const std::uint8_t> rgb, std::uint32_t width, const LineCrop& crop) {
  const std::size_t columns = static_cast<std::size_t>(crop.columns);
  const std::size_t plane = static_cast<std::size_t>(kLineRows) * columns;
  std::vector<float> tensor(3 * plane, 0.0f);
  // The horizontal step is separate from the vertical one, so a crop whose column count was
  // clamped is still covered from end to end.
  const float column_step = crop.width / static_cast<float>(crop.columns);
  for (std::size_t r = 0; r < static_cast<std::size_t>(kLineRows); ++r) {
    // Samples at the middle of each tensor row: with top 10 and height 24, rows 0 and 1 fall at
    // 10.25 and 10.75, and both read pixel row 10.
    const float fy = (static_cast<float>(r) + 0.5f) * crop.height / 48.0f + crop.top;
    const std::size_t sy = fy > 0 ? static_cast<std::size_t>(fy) : 0;
    for (std::size_t i = 0; i < columns; ++i) {
      const float fx = (static_cast<float>(i) + 0.5f) * column_step + crop.left;
      const std::size_t sx = fx > 0 ? static_cast<std::size_t>(fx) : 0;
      const std::size_t at = (sy * width + sx) * 3;
      if (at + 2 >= rgb.size()) continue;
      const std::size_t o = r * columns + i;
      tensor[o] = static_cast<float>(rgb[at + 2]) / 127.5f - 1.0f;          // B
      tensor[plane + o] = static_cast<float>(rgb[at + 1]) / 127.5f - 1.0f;  // G
      tensor[2 * plane + o] = static_cast<float>(rgb[at]) / 127.5f - 1.0f;  // R
    }
  }
  return tensor;
}

namespace {

// The first class with the highest score of one step.
std::size_t line_best_class(const float* row, std::size_t classes) {
  // The strict comparison below keeps the lower class on a tie, so the blank wins over a character
  // with an equal score.
  std::size_t best = 0;
  for (std::size_t c = 1; c < classes; ++c)
    if (row[c] > row[best]) best = c;
  return best;
}

}  // namespace

std::vector<std::size_t> greedy_labels(std::span<const float> scores, std::size_t steps,
                                       std::size_t classes) {
  std::vector<std::size_t> labels;
  if (classes == 0 || scores.size() < steps * classes) return labels;
  std::size_t previous = 0;
  for (std::size_t t = 0; t < steps; ++t) {
    const std::size_t best = line_best_class(scores.data() + t * classes, classes);
    if (best != 0 && best != previous) labels.push_back(best);
    // Updated on blanks too, which is what lets a doubled letter through: best classes 5 5 0 5 7
    // give labels 5 5 7.
    previous = best;
  }
  return labels;
}

std::string decode_line(std::span<const std::size_t> labels, const std::vector<std::string>& alphabet) {
  std::string text;
  for (std::size_t k : labels) {
    // With three entries, labels 1 to 3 pick entries 0 to 2, label 4 is the space and label 5 adds
    // nothing.
    if (k >= 1 && k <= alphabet.size())
      text += alphabet[k - 1];
    else if (k == alphabet.size() + 1)
      text += ' ';
  }
  // Replacing and trimming work on whole characters, since some white space, such as U+00A0, takes
  // several bytes in UTF-8.
  std::u32string chars = utf8_to_scalars(text);
  for (char32_t& c : chars)
    if (c == 0x2215) c = U'/';
  std::size_t begin = 0, end = chars.size();
  while (begin < end && is_unicode_space(chars[begin])) ++begin;
  while (end > begin && is_unicode_space(chars[end - 1])) --end;
  std::string out;
  for (std::size_t i = begin; i < end; ++i) append_utf8(out, chars[i]);
  return out;
}

// Every non-blank step counts, including repeats that greedy_labels collapses, so one weak repeat
// lowers the result: top probabilities 0.9 and 0.6 give 60.
float line_confidence(std::span<const float> scores, std::size_t steps, std::size_t classes) {
  if (classes == 0 || scores.size() < steps * classes) return 0.0f;
  bool any = false;
  float lowest = 1.0f;
  for (std::size_t t = 0; t < steps; ++t) {
    const float* row = scores.data() + t * classes;
    const float mx = *std::max_element(row, row + classes);
    if (!std::isfinite(mx)) continue;
    const std::size_t best = line_best_class(row, classes);
    // A step that already holds probabilities (a model ending in softmax)
    // is read as it is: softmax over probabilities flattens them towards
    // one over the class count.
    float total = 0;
    bool probabilities = true;
    for (std::size_t c = 0; c < classes; ++c) {
      probabilities = probabilities && row[c] >= 0 && row[c] <= 1;
      total += row[c];
    }
    probabilities = probabilities && std::abs(total - 1.0f) <= 1e-3f;
    float sum = 0;
    if (probabilities) {
      sum = total;
    } else {
      // Subtracting the highest score makes the largest term 1 and avoids overflow: scores 100 and
      // 98 sum to about 1.135, a probability of 0.88, while exp(100) does not fit a float.
      for (std::size_t c = 0; c < classes; ++c) sum += std::exp(row[c] - mx);
    }
    // The negated test also skips a step whose sum is NaN.
    if (best == 0 || !(sum > 0)) continue;
    float p = std::min(probabilities ? row[best] : std::exp(row[best] - mx) / sum, 1.0f);
    if (std::isnan(p)) p = 0;
    lowest = any ? std::min(lowest, p) : p;
    any = true;
  }
  return any ? 100.0f * lowest : 0.0f;
}

std::optional<std::pair<std::string, float>> recognize_line_with(const RunModel& run,
                                                                 const std::vector<std::string>& alphabet,
                                                                 std::span<const std::uint8_t> rgb,
                                                                 std::uint32_t width, std::uint32_t height,
                                                                 float x0, float y0, float x1, float y1) {
  const auto crop = line_crop(width, height, x0, y0, x1, y1);
  if (!crop) return std::nullopt;
  const std::vector<float> tensor = line_tensor(rgb, width, *crop);
  const std::int64_t shape[] = {1, 3, kLineRows, crop->columns};
  auto outputs = run(tensor, shape);
  if (!outputs || outputs->empty()) return std::nullopt;
  const Tensor& out = outputs->front();
  if (out.type != ElementType::Float || out.shape.size() < 3) return std::nullopt;
  // Tested before the casts, which would turn a negative dimension into a huge count.
  if (out.shape[1] < 0 || out.shape[2] < 0) return std::nullopt;
  const auto steps = static_cast<std::size_t>(out.shape[1]);
  const auto classes = static_cast<std::size_t>(out.shape[2]);
  // The two extra classes are the blank and the space, so an alphabet passed here must not hold
  // its own final space entry; build_backend removes it for the default model.
  if (classes != alphabet.size() + 2) return std::nullopt;
  if (out.values.size() < steps * classes) return std::nullopt;
  const std::span<const float> scores(out.values.data(), steps * classes);
  const std::vector<std::size_t> labels = greedy_labels(scores, steps, classes);
  return std::pair{decode_line(labels, alphabet), line_confidence(scores, steps, classes)};
}

std::optional<std::pair<std::string, float>> recognize_line(const LineRecognizer& recognizer,
                                                            std::span<const std::uint8_t> rgb,
                                                            std::uint32_t width, std::uint32_t height,
                                                            float x0, float y0, float x1, float y1) {
  if (!recognizer.model) return std::nullopt;
  const Model& model = *recognizer.model;
  const RunModel run = [&model](std::span<const float> input, std::span<const std::int64_t> shape) {
    return model.run(input, shape);
  };
  return recognize_line_with(run, recognizer.alphabet, rgb, width, height, x0, y0, x1, y1);
}

}  // namespace vexa::ocr
