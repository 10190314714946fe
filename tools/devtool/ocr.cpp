// vexa-devtool ocr IMAGE: prepares a page image and recognises its text with
// the process-wide back end, as the accuracy check and a developer looking
// at one page want it: the words with their boxes on the given image, the
// turn and skew preprocessing found, and the time it took.
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>
#include <cmath>
#include <nlohmann/json.hpp>
#include <numbers>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ocr/backend.hpp"
#include "ocr/orientation.hpp"
#include "ocr/preprocess.hpp"
#include "ocr/runtime.hpp"
#include "page_image.hpp"

namespace vexa::devtool {
namespace {

struct OcrCommandArgs {
  std::string path;
  std::string language = "en";
  float dpi = 300;
  ocr::PreprocessOptions steps;
  int threads = 0;  // 0: the program's own choice
  bool text = false;
};

std::optional<OcrCommandArgs> read_ocr_command_args(const std::vector<std::string>& args) {
  OcrCommandArgs out;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    const bool has_value = i + 1 < args.size();
    if (arg == "--lang" && has_value) {
      out.language = args[++i];
    } else if (arg == "--dpi" && has_value) {
      const std::string& v = args[++i];
      auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), out.dpi);
      if (ec != std::errc() || end != v.data() + v.size()) return std::nullopt;
    } else if (arg == "--threads" && has_value) {
      const std::string& v = args[++i];
      auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), out.threads);
      if (ec != std::errc() || end != v.data() + v.size() || out.threads < 0) return std::nullopt;
    } else if (arg == "--rotate") {
      out.steps.auto_rotate = true;
    } else if (arg == "--deskew") {
      out.steps.deskew = true;
    } else if (arg == "--denoise") {
      out.steps.denoise = true;
    } else if (arg == "--binarize") {
      out.steps.binarize = true;
    } else if (arg == "--text") {
      out.text = true;
    } else if (out.path.empty() && !arg.starts_with("--")) {
      out.path = arg;
    } else {
      return std::nullopt;
    }
  }
  if (out.path.empty()) return std::nullopt;
  return out;
}

// The transform from the prepared image to the given one.
struct OcrToSource {
  double a = 1, b = 0, c = 0, d = 1, e = 0, f = 0;
};

// The clockwise angle, in degrees, of the given image's text lines as
// preprocessing found them: the angle of the prepared image's x axis on the
// given image (y points down, so a positive angle turns clockwise). The
// quarter turns are the nearest multiple of 90, the skew the rest.
std::pair<int, double> ocr_turn_and_skew(const OcrToSource& m) {
  const double total = std::atan2(m.b, m.a) * 180.0 / std::numbers::pi;
  const double quarters = std::round(total / 90.0);
  const int turn = ((static_cast<int>(quarters) % 4 + 4) % 4) * 90;
  return {turn, total - quarters * 90.0};
}

}  // namespace

int ocr_command(const std::vector<std::string>& args) {
  auto options = read_ocr_command_args(args);
  if (!options) {
    fmt::print(stderr,
               "usage: vexa-devtool ocr IMAGE [--lang en] [--dpi N] [--rotate] [--deskew] [--denoise] "
               "[--binarize] [--threads N] [--text]\n");
    return 2;
  }
  auto image = read_page_image(options->path);
  if (!image) {
    fmt::print(stderr, "{}: {}\n", options->path, image.error());
    return 1;
  }
  if (options->threads > 0) {
    // N threads in all, the runtime's and the engine's own; 0 or none: the
    // program's own choice.
    ocr::set_intra_op_threads(options->threads);
    ocr::set_engine_threads(static_cast<unsigned>(options->threads));
  }
  auto backend = ocr::load_backend();
  if (!backend) {
    fmt::print(stderr, "{}\n", backend.error().message());
    return 1;
  }
  const std::uint32_t width = image->width(), height = image->height();
  const auto start = std::chrono::steady_clock::now();
  if (options->steps.auto_rotate) options->steps.turn_judge = ocr::upright_judge(*backend);
  ocr::RecognizeOptions recognize;
  recognize.language = options->language;
  // An image below 300 dpi is read as the page pipeline reads a scan below it.
  options->steps.working_dpi = ocr::working_dpi(**backend, recognize);
  auto prepared = ocr::preprocess_image(std::move(*image), options->steps, options->dpi);
  if (!prepared) {
    fmt::print(stderr, "{}: {}\n", options->path, prepared.error().message());
    return 1;
  }
  auto lines = prepared->plain ? (*backend)->recognize_cleaned_page(std::move(prepared->image),
                                                                      std::move(*prepared->plain), recognize)
                                 : (*backend)->recognize_owned_page(std::move(prepared->image), recognize);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (!lines) {
    fmt::print(stderr, "{}: {}\n", options->path, lines.error().message());
    return 1;
  }
  const auto [a, b, c, d, e, f] = prepared->to_source;
  const OcrToSource m{a, b, c, d, e, f};
  if (options->text) {
    for (const ocr::Line& line : *lines) {
      std::string text;
      for (const ocr::Word& word : line) text += (text.empty() ? "" : " ") + word.text;
      fmt::print("{}\n", text);
    }
    return 0;
  }
  nlohmann::json out_lines = nlohmann::json::array();
  for (const ocr::Line& line : *lines) {
    nlohmann::json words = nlohmann::json::array();
    for (const ocr::Word& word : line) {
      // The box on the given image: the bounds of its four mapped corners.
      double x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
      const std::array<std::pair<float, float>, 4> corners{
          {{word.x0, word.y0}, {word.x1, word.y0}, {word.x1, word.y1}, {word.x0, word.y1}}};
      for (const auto& [x, y] : corners) {
        const double sx = m.a * x + m.c * y + m.e, sy = m.b * x + m.d * y + m.f;
        x0 = std::min(x0, sx), y0 = std::min(y0, sy), x1 = std::max(x1, sx), y1 = std::max(y1, sy);
      }
      nlohmann::json item = {{"text", word.text}, {"box", {x0, y0, x1, y1}}, {"confidence", nullptr}};
      if (word.confidence) item["confidence"] = *word.confidence;
      words.push_back(std::move(item));
    }
    out_lines.push_back(std::move(words));
  }
  const auto [turn, skew] = ocr_turn_and_skew(m);
  nlohmann::json out = {{"width", width},         {"height", height},      {"to_source", {a, b, c, d, e, f}},
                        {"turn", turn},           {"skew_degrees", skew},  {"lines", std::move(out_lines)},
                        {"seconds", seconds}};
  fmt::print("{}\n", out.dump());
  return 0;
}

}  // namespace vexa::devtool
