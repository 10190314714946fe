#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <limits>
#include <span>
#include <system_error>
#include <thread>
#include <tuple>

#include <fmt/format.h>

#include "cos/file_bytes.hpp"
#include "ocr/backend.hpp"
#include "ocr/line_recognizer.hpp"
#include "ocr/model_files.hpp"
#include "ocr/onnx_fold.hpp"
#include "ocr/onnx_head.hpp"
#include "ocr/tesseract_lines.hpp"

namespace vexa::ocr {

namespace {

// An alphabet written as runs of consecutive code points, one entry each; a
// run whose last is 0 is one entry of its first character written twice.
struct AlphabetRun {
  char32_t first;
  char32_t last;
};

// The default engine's alphabet: one text, no separators.
constexpr AlphabetRun kDefaultRuns[] = {
    {0x0020, 0x0020}, {0x0030, 0x0039}, {0x0021, 0x002F}, {0x003A, 0x0040}, {0x005B, 0x0060}, {0x007B, 0x007E},
    {0x20AC, 0x20AC}, {0x0041, 0x005A}, {0x0061, 0x007A},
};

// The Latin line recogniser's entries, in class order (64 characters occur
// twice: each position is its own class).
constexpr AlphabetRun kLatinRuns[] = {
    {0x0030, 0x0039}, {0x0041, 0x005A}, {0x0061, 0x007A}, {0x00C0, 0x024F}, {0x0021, 0x002F}, {0x003A, 0x0040},
    {0x005B, 0x005D}, {0x005F, 0x005F}, {0x0060, 0x0060}, {0x007B, 0x007D}, {0x005E, 0x005E}, {0x007E, 0x007E},
    {0x00A9, 0x00A9}, {0x00AE, 0x00AE}, {0x2109, 0x2109}, {0x2116, 0x2116}, {0x2126, 0x2126}, {0x212E, 0x212E},
    {0x2122, 0x2122}, {0x2206, 0x2206}, {0x2713, 0x2713}, {0x2714, 0x2714}, {0x2717, 0x2717}, {0x2718, 0x2718},
    {0x2715, 0x2715}, {0x2611, 0x2611}, {0x2612, 0x2612}, {0x25CF, 0x25CF}, {0x25AA, 0x25AA}, {0x25AB, 0x25AB},
    {0x25FC, 0x25FC}, {0x25B6, 0x25B6}, {0x25C0, 0x25C0}, {0x2B06, 0x2B06}, {0x00A4, 0x00A4}, {0x00A6, 0x00A8},
    {0x00AA, 0x00AC}, {0x00AF, 0x00AF}, {0x00B0, 0x00B0}, {0x00B2, 0x00B6}, {0x00B8, 0x00BF}, {0x00D7, 0x00D7},
    {0x2010, 0x2012}, {0x2014, 0x2021}, {0x2023, 0x2023}, {0x2024, 0x2024}, {0x2026, 0x2026}, {0x2027, 0x2027},
    {0x2030, 0x2030}, {0x2034, 0x203E}, {0x2212, 0x2212}, {0x20A4, 0x20A4}, {0x20A1, 0x20A1}, {0x20B9, 0x20B9},
    {0x20BD, 0x20BD}, {0x20B4, 0x20B4}, {0x20BF, 0x20BF}, {0x00A2, 0x00A2}, {0x20AC, 0x20AC}, {0x00A3, 0x00A3},
    {0x00A5, 0x00A5}, {0x2160, 0x216B}, {0x2170, 0x217B}, {0x2780, 0x2793}, {0x2776, 0x277F}, {0x2460, 0x2469},
    {0x2191, 0x2193}, {0x2195, 0x2195}, {0x2190, 0x2190}, {0x2194, 0x2194}, {0x21D2, 0x21D2}, {0x21D0, 0x21D0},
    {0x21D4, 0x21D4}, {0x2200, 0x2200}, {0x2203, 0x2203}, {0x2204, 0x2204}, {0x2234, 0x2234}, {0x2235, 0x2235},
    {0x221D, 0x221D}, {0x221E, 0x221E}, {0x2229, 0x2229}, {0x222A, 0x222A}, {0x2202, 0x2202}, {0x222B, 0x2230},
    {0x2211, 0x2211}, {0x220F, 0x220F}, {0x221A, 0x221C}, {0x2231, 0x2233}, {0x2236, 0x2236}, {0x2237, 0x2237},
    {0x223C, 0x223C}, {0x2216, 0x2216}, {0x2217, 0x2217}, {0x2248, 0x2248}, {0x2260, 0x2260}, {0x2261, 0x2261},
    {0x2264, 0x2264}, {0x2265, 0x2265}, {0x2282, 0x2282}, {0x2283, 0x2283}, {0x22A5, 0x22A5}, {0x22BE, 0x22BE},
    {0x22BF, 0x22BF}, {0x25A1, 0x25A1}, {0x2225, 0x2225}, {0x220B, 0x220B}, {0x0192, 0x0192}, {0x2032, 0x2032},
    {0x2033, 0x2033}, {0x00C0, 0x00D6}, {0x00D8, 0x00DE}, {0x00E0, 0x00F6}, {0x00F8, 0x00FF}, {0x0391, 0x03A1},
    {0x03A3, 0x03A9}, {0x03B1, 0x03C1}, {0x03C3, 0x03C3}, {0x03C2, 0x03C2}, {0x03C4, 0x03C9}, {0x212B, 0x212B},
    {0x210F, 0x210F}, {0x2300, 0x2300}, {0x237A, 0x237A}, {0x2375, 0x2375}, {0x1D462, 0x1D462},
    {0x1D713, 0x1D713}, {0x0966, 0x0966}, {0x2025, 0x2025}, {0xFE3D, 0xFE3D}, {0xFE65, 0xFE65},
    {0x2022, 0x2022}, {0x00F7, 0x00F7}, {0x2215, 0x2215}, {0x2219, 0x2219}, {0x22C5, 0x22C5}, {0x00B7, 0x00B7},
    {0x00B1, 0x00B1}, {0x2213, 0x2213}, {0x221F, 0x2222}, {0x2127, 0x2127}, {0x263A, 0x263A},
};

// The Cyrillic line recogniser's entries, in class order.
constexpr AlphabetRun kCyrillicRuns[] = {
    {0x0021, 0x0026}, {0x0027, 0}, {0x0028, 0x003F}, {0x0041, 0x005B}, {0x005D, 0x005D}, {0x005F, 0x007A},
    {0x00A9, 0x00A9}, {0x2025, 0x2025}, {0x007B, 0x007B}, {0x007D, 0x007D}, {0x005C, 0x005C}, {0x007C, 0x007C},
    {0x0040, 0x0040}, {0x005E, 0x005E}, {0x007E, 0x007E}, {0x00F7, 0x00F7}, {0x2215, 0x2215}, {0x2219, 0x2219},
    {0x22C5, 0x22C5}, {0x00B7, 0x00B7}, {0x00B1, 0x00B1}, {0x2213, 0x2213}, {0x2229, 0x2229}, {0x222A, 0x222A},
    {0x25A1, 0x25A1}, {0x2190, 0x2190}, {0x2194, 0x2194}, {0x21D2, 0x21D2}, {0x21D0, 0x21D0}, {0x21D4, 0x21D4},
    {0x2200, 0x2200}, {0x2203, 0x2203}, {0x2204, 0x2204}, {0x2234, 0x2234}, {0x2235, 0x2235}, {0x221D, 0x221D},
    {0x221E, 0x221E}, {0x22A5, 0x22A5}, {0x221F, 0x2222}, {0x2032, 0x2032}, {0x2033, 0x2033}, {0x2225, 0x2225},
    {0x22BE, 0x22BE}, {0x22BF, 0x22BF}, {0x2202, 0x2202}, {0x222B, 0x2230}, {0x2211, 0x2211}, {0x220F, 0x220F},
    {0x221A, 0x221C}, {0x2231, 0x2233}, {0x2236, 0x2236}, {0x2237, 0x2237}, {0x223C, 0x223C}, {0x00AE, 0x00AE},
    {0x2109, 0x2109}, {0x03A9, 0x03A9}, {0x2127, 0x2127}, {0x212B, 0x212B}, {0x2300, 0x2300}, {0x210F, 0x210F},
    {0x2140, 0x2140}, {0x237A, 0x237A}, {0x2375, 0x2375}, {0x00A2, 0x00A2}, {0x20AC, 0x20AC}, {0x00A3, 0x00A3},
    {0x00A5, 0x00A5}, {0x20BF, 0x20BF}, {0x2160, 0x216B}, {0x2170, 0x217B}, {0x2780, 0x2793}, {0x2776, 0x277F},
    {0x2460, 0x2469}, {0x25CF, 0x25CF}, {0x25B6, 0x25B6}, {0x1D462, 0x1D462}, {0xFE3D, 0xFE3D},
    {0x2013, 0x2013}, {0xFE65, 0xFE65}, {0x1D713, 0x1D713}, {0x2022, 0x2022}, {0x220B, 0x220B},
    {0x0192, 0x0192}, {0x0966, 0x0966}, {0x2B06, 0x2B06}, {0x1EA0, 0x1EA0}, {0x25C0, 0x25C0}, {0xF8FF, 0xF8FF},
    {0x25AB, 0x25AB}, {0xFE3E, 0xFE3E}, {0x00C0, 0x00D6}, {0x00D8, 0x00DE}, {0x00E0, 0x00F6}, {0x00F8, 0x00FF},
    {0x00A1, 0x00A1}, {0x00A4, 0x00A4}, {0x00A6, 0x00A8}, {0x00AA, 0x00AC}, {0x00AF, 0x00AF}, {0x00B0, 0x00B0},
    {0x00B2, 0x00B6}, {0x00B8, 0x00BF}, {0x00D7, 0x00D7}, {0x2010, 0x2012}, {0x2014, 0x2021}, {0x2023, 0x2023},
    {0x2024, 0x2024}, {0x2026, 0x2026}, {0x2027, 0x2027}, {0x2030, 0x2030}, {0x2034, 0x203E}, {0x20A4, 0x20A4},
    {0x20A1, 0x20A1}, {0x20B9, 0x20B9}, {0x2212, 0x2212}, {0x2216, 0x2216}, {0x2217, 0x2217}, {0x2248, 0x2248},
    {0x2260, 0x2260}, {0x2261, 0x2261}, {0x2264, 0x2264}, {0x2265, 0x2265}, {0x2282, 0x2282}, {0x2283, 0x2283},
    {0x2191, 0x2193}, {0x2195, 0x2195}, {0x2122, 0x2122}, {0x2126, 0x2126}, {0x212E, 0x212E}, {0x2206, 0x2206},
    {0x2713, 0x2713}, {0x2717, 0x2717}, {0x2718, 0x2718}, {0x25AA, 0x25AA}, {0x25FC, 0x25FC}, {0x2714, 0x2714},
    {0x2715, 0x2715}, {0x2611, 0x2611}, {0x2612, 0x2612}, {0x2116, 0x2116}, {0x20BD, 0x20BD}, {0x20B4, 0x20B4},
    {0x0391, 0x0391}, {0x03B1, 0x03B1}, {0x0392, 0x0392}, {0x03B2, 0x03B2}, {0x0393, 0x0393}, {0x03B3, 0x03B3},
    {0x0394, 0x0394}, {0x03B4, 0x03B4}, {0x0395, 0x0395}, {0x03B5, 0x03B5}, {0x0396, 0x0396}, {0x03B6, 0x03B6},
    {0x0397, 0x0397}, {0x03B7, 0x03B7}, {0x0398, 0x0398}, {0x03B8, 0x03B8}, {0x0399, 0x0399}, {0x03B9, 0x03B9},
    {0x039A, 0x039A}, {0x03BA, 0x03BA}, {0x039B, 0x039B}, {0x03BB, 0x03BB}, {0x039C, 0x039C}, {0x03BC, 0x03BC},
    {0x039D, 0x039D}, {0x03BD, 0x03BD}, {0x039E, 0x039E}, {0x03BE, 0x03BE}, {0x039F, 0x039F}, {0x03BF, 0x03BF},
    {0x03A0, 0x03A0}, {0x03C0, 0x03C0}, {0x03A1, 0x03A1}, {0x03C1, 0x03C1}, {0x03A3, 0x03A3}, {0x03C3, 0x03C3},
    {0x03C2, 0x03C2}, {0x03A4, 0x03A4}, {0x03C4, 0x03C4}, {0x03A5, 0x03A5}, {0x03C5, 0x03C5}, {0x03A6, 0x03A6},
    {0x03C6, 0x03C6}, {0x03A7, 0x03A7}, {0x03C7, 0x03C7}, {0x03A8, 0x03A8}, {0x03C8, 0x03C8}, {0x03C9, 0x03C9},
    {0x0400, 0x0481}, {0x048A, 0x04A3}, {0x04A6, 0x04B3}, {0x04B6, 0x04D3}, {0x04D6, 0x052F}, {0x2DE0, 0x2DFF},
    {0xA640, 0xA66E}, {0xA674, 0xA67B}, {0xA680, 0xA69F},
};

// The alphabet's text: the entries one after the other, or each ended by a
// line feed.
std::string models_expand_runs(std::span<const AlphabetRun> runs, bool one_a_line) {
  std::string out;
  for (const auto& run : runs) {
    if (run.last == 0) {
      append_utf8(out, run.first);
      append_utf8(out, run.first);
      if (one_a_line) out.push_back('\n');
      continue;
    }
    for (char32_t c = run.first; c <= run.last; ++c) {
      append_utf8(out, c);
      if (one_a_line) out.push_back('\n');
    }
  }
  return out;
}

// The characters of a UTF-8 text, one entry each.
std::vector<std::string> models_utf8_characters(std::string_view text) {
  std::vector<std::string> out;
  std::size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    std::size_t n = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    n = std::min(n, text.size() - i);
    out.emplace_back(text.substr(i, n));
    i += n;
  }
  return out;
}

bool models_is_file(const std::filesystem::path& path) {
  std::error_code ec;
  return std::filesystem::is_regular_file(path, ec);
}

std::filesystem::path models_executable_dir() {
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec || exe.empty() || !exe.has_parent_path()) return {};
  return exe.parent_path();
}

// An optional line recogniser: the first file of this name in the model
// folders, loaded with its alphabet; none when no folder has one.
std::expected<std::optional<LineRecognizer>, Error> models_line_recognizer(const char* name,
                                                                          std::string_view alphabet) {
  const auto path = find_in_model_dirs(name);
  if (!path) return std::optional<LineRecognizer>{};
  auto model = load_model(*path);
  if (!model) return std::unexpected(model.error());
  return std::optional<LineRecognizer>{LineRecognizer{std::move(*model), alphabet_entries(alphabet)}};
}

}  // namespace

std::string_view default_alphabet() {
  static const std::string text = models_expand_runs(kDefaultRuns, false);
  return text;
}

std::string_view latin_alphabet() {
  static const std::string text = models_expand_runs(kLatinRuns, true);
  return text;
}

std::string_view cyrillic_alphabet() {
  static const std::string text = models_expand_runs(kCyrillicRuns, true);
  return text;
}

std::vector<std::string> alphabet_entries(std::string_view text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    const bool last = end == std::string_view::npos;
    if (last) end = text.size();
    std::string_view line = text.substr(start, end - start);
    if (!last && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    out.emplace_back(line);
    start = end + 1;
  }
  return out;
}

std::vector<std::filesystem::path> model_dirs() {
  std::vector<std::filesystem::path> dirs;
  // An empty value names no folder.
  if (const char* env = std::getenv("VEXA_MODELS"); env != nullptr && *env != '\0') dirs.emplace_back(env);
  if (auto exe = models_executable_dir(); !exe.empty()) {
    dirs.push_back(exe / "models");
    dirs.push_back((exe / ".." / "Resources" / "models").lexically_normal());
    dirs.push_back((exe / ".." / "share" / "vexa" / "models").lexically_normal());
  }
  if (auto build = build_folder()) dirs.push_back(*build / "assets" / "models");
  return dirs;
}

std::optional<ModelPair> model_pair_in(const std::filesystem::path& dir) {
  // The ONNX pair first, then the runtime's own form; never one of each.
  for (const auto& [det, rec] : {std::pair{kDetectionOnnx, kRecognitionOnnx},
                                 std::pair{kDetectionOwnForm, kRecognitionOwnForm}}) {
    ModelPair pair{dir / det, dir / rec};
    if (models_is_file(pair.detection) && models_is_file(pair.recognition)) return pair;
  }
  return std::nullopt;
}

std::optional<ModelPair> find_model_dir() {
  for (const auto& dir : model_dirs()) {
    if (auto pair = model_pair_in(dir)) return pair;
  }
  return std::nullopt;
}

std::optional<std::filesystem::path> find_in_model_dirs(const char* name) { return find_in_dirs(model_dirs(), name); }

namespace {

bool models_tesseract_reads(std::string_view language) {
  return find_tessdata(language).has_value() && tesseract_installed();
}

}  // namespace

bool language_model_installed(std::string_view language) {
  return !language_engine(language).empty();
}

std::string language_engine(std::string_view language) {
  if (language != "ru" && language != "es") return kEngineLabel;
  if (find_in_model_dirs(language == "ru" ? kCyrillicRecognizer : kLatinRecognizer)) return kPpocrLabel;
  if (models_tesseract_reads(language)) return kTesseractLabel;
  return {};
}

std::string default_language() { return language_model_installed("ru") ? "ru" : "en"; }

std::vector<std::string> installed_languages() {
  std::vector<std::string> codes;
  if (!find_model_dir()) return codes;
  codes.emplace_back("en");
  for (const char* code : {"ru", "es"})
    if (language_model_installed(code)) codes.emplace_back(code);
  return codes;
}

std::optional<Error> language_refusal(std::string_view language) {
  if (language != "ru" && language != "es") return std::nullopt;
  if (find_model_dir() && language_model_installed(language)) return std::nullopt;
  std::string installed;
  for (const std::string& code : installed_languages()) installed += (installed.empty() ? "" : ", ") + code;
  return Error::language_missing(std::string(language), std::move(installed));
}

std::optional<std::filesystem::path> find_in_dirs(std::span<const std::filesystem::path> dirs, const char* name) {
  for (const auto& dir : dirs) {
    if (auto path = dir / name; models_is_file(path)) return path;
  }
  return std::nullopt;
}

std::expected<std::shared_ptr<Model>, Error> load_model(const std::filesystem::path& path) {
  return Model::load(path);
}

namespace {

// A whole file's bytes, read as every file of the program is read (in
// reads sized by fstat, not a byte at a time: the recognition model is
// 10 MB); nothing when it cannot be opened or read.
std::optional<cos::SharedBuffer> models_read_file(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  auto bytes = cos::read_file_bytes(fd, std::numeric_limits<std::uint64_t>::max());
  ::close(fd);
  if (!bytes) return std::nullopt;
  return std::move(*bytes);
}

// The entries of the character list beside a recognition model, or the
// built-in default alphabet where there is none.
std::expected<std::vector<std::string>, Error> models_alphabet_entries(const std::filesystem::path& recognition) {
  const auto list = recognition.parent_path() / kRecognitionCharacters;
  if (!models_is_file(list)) return models_utf8_characters(default_alphabet());
  auto text = models_read_file(list);
  if (!text) return std::unexpected(Error::load(list.string(), "the file cannot be read"));
  return alphabet_entries(cos::as_chars(**text));
}

std::expected<void, Error> models_check_classes(const Model& model, std::size_t entries) {
  // The last dimension of the model's output is its class count: the blank
  // and one class per entry. A free dimension (or none declared) is not
  // checked here.
  const auto shape = model.output_shape();
  if (!shape.empty() && shape.back() > 0 && static_cast<std::size_t>(shape.back()) != entries + 1) {
    return std::unexpected(Error::load("ocr engine", fmt::format("the recognition model has {} classes, its alphabet "
                                                                 "{} entries + blank",
                                                                 shape.back(), entries)));
  }
  return {};
}

bool models_is_onnx(const std::filesystem::path& path) {
  std::string ext = path.extension().string();
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
  return ext == ".onnx";
}

// The recognition model narrowed to `keep`, its scalar steps folded into
// its convolutions (see onnx_fold.hpp; measured on a 10-page scan on one
// processor: a third less of the recogniser's processor time, the same
// text layer byte for byte), and loaded from memory (narrowed alone where
// the runtime refuses the folded model); nothing when the file cannot be
// read, its head is not of the form that can be narrowed, or the runtime
// refuses the result.
std::optional<std::shared_ptr<Model>> models_load_narrowed(const std::filesystem::path& path,
                                                           std::span<const std::size_t> keep) {
  const auto bytes = models_read_file(path);
  if (!bytes) return std::nullopt;
  auto narrowed = onnx::keep_head_classes(cos::as_chars(**bytes), keep);
  if (!narrowed) return std::nullopt;
  const auto load = [&](const std::string& model_bytes) -> std::optional<std::shared_ptr<Model>> {
    auto model = Model::load_onnx(path.string(), cos::as_bytes(model_bytes));
    if (!model) return std::nullopt;
    const auto shape = (*model)->output_shape();
    if (shape.empty() || shape.back() != static_cast<std::int64_t>(keep.size())) return std::nullopt;
    return std::move(*model);
  };
  if (auto folded = onnx::fold_scalar_steps(*narrowed); folded && folded->counts.any()) {
    if (auto model = load(folded->model)) return model;
  }
  return load(*narrowed);
}

// A model of ONNX form with its scalar steps folded into its convolutions
// (see onnx_fold.hpp; the detector's runs take a tenth less processor time,
// for the same text layer of the scans measured), loaded from memory; the
// file as it is where it is of the runtime's own form, nothing folds, or
// the runtime refuses the folded model.
std::expected<std::shared_ptr<Model>, Error> models_load_folded(const std::filesystem::path& path) {
  if (models_is_onnx(path)) {
    if (const auto bytes = models_read_file(path)) {
      auto folded = onnx::fold_scalar_steps(cos::as_chars(**bytes));
      if (folded && folded->counts.any()) {
        auto model = Model::load_onnx(path.string(), cos::as_bytes(folded->model));
        if (model) return model;
      }
    }
  }
  return load_model(path);
}

}  // namespace

std::expected<std::vector<std::string>, Error> recognition_alphabet(const std::filesystem::path& recognition,
                                                                    const Model& model) {
  auto alphabet = models_alphabet_entries(recognition);
  if (!alphabet) return std::unexpected(alphabet.error());
  if (auto fits = models_check_classes(model, alphabet->size()); !fits) return std::unexpected(fits.error());
  return alphabet;
}

bool default_language_character(char32_t c) {
  return (c >= 0x20 && c <= 0x7E) ||      // Basic Latin: letters, digits, punctuation, space
         (c >= 0xA0 && c <= 0x24F) ||     // Latin-1 Supplement, Latin Extended-A and -B
         (c >= 0x2010 && c <= 0x205E) ||  // General Punctuation: dashes, quotes, bullets, ellipsis
         (c >= 0x20A0 && c <= 0x20CF) ||  // currency signs
         c == 0x2122;                     // trade mark sign
}

std::vector<std::size_t> default_language_classes(const std::vector<std::string>& alphabet) {
  std::vector<std::size_t> keep{0};
  for (std::size_t i = 0; i < alphabet.size(); ++i) {
    const std::u32string chars = utf8_to_scalars(alphabet[i]);
    if (!chars.empty() && std::all_of(chars.begin(), chars.end(), default_language_character))
      keep.push_back(i + 1);
  }
  return keep;
}

std::expected<Recognition, Error> load_recognition(const std::filesystem::path& path) {
  auto alphabet = models_alphabet_entries(path);
  if (!alphabet) return std::unexpected(alphabet.error());
  const std::vector<std::size_t> keep = default_language_classes(*alphabet);
  if (models_is_onnx(path) && keep.size() < alphabet->size() + 1) {
    if (auto model = models_load_narrowed(path, keep)) {
      std::vector<std::string> kept;
      kept.reserve(keep.size() - 1);
      for (std::size_t k = 1; k < keep.size(); ++k) kept.push_back(std::move((*alphabet)[keep[k] - 1]));
      return Recognition{std::move(*model), std::move(kept), true};
    }
  }
  auto model = models_load_folded(path);
  if (!model) return std::unexpected(model.error());
  if (auto fits = models_check_classes(**model, alphabet->size()); !fits) return std::unexpected(fits.error());
  return Recognition{std::move(*model), std::move(*alphabet), false};
}

std::expected<std::shared_ptr<ModelBackend>, Error> build_backend(const std::filesystem::path& detection,
                                                                  const std::filesystem::path& recognition) {
  // Preparing a model takes the runtime a quarter of a second of one core
  // (graph rewriting, weight packing): with more than one thread to use,
  // the two are prepared side by side.
  std::expected<std::shared_ptr<Model>, Error> det = std::unexpected(Error::models_missing());
  std::expected<Recognition, Error> rec = std::unexpected(Error::models_missing());
  if (engine_threads() > 1) {
    std::thread beside([&] { det = models_load_folded(detection); });
    rec = load_recognition(recognition);
    beside.join();
  } else {
    det = models_load_folded(detection);
    if (det) rec = load_recognition(recognition);
  }
  if (!det) return std::unexpected(det.error());
  if (!rec) return std::unexpected(rec.error());
  std::vector<std::string>& alphabet = rec->alphabet;
  std::optional<LineRecognizer> default_lines;
  if (!alphabet.empty() && alphabet.back() == " ") {
    default_lines = LineRecognizer{rec->model, std::vector<std::string>(alphabet.begin(), alphabet.end() - 1)};
  }
  auto engine = TextEngine::create(std::move(*det), std::move(rec->model), std::move(alphabet));
  if (!engine) return std::unexpected(Error::load("ocr engine", engine.error()));

  auto backend = std::make_shared<ModelBackend>();
  backend->engine = std::move(*engine);
  backend->default_lines = std::move(default_lines);
  // The optional recognisers are looked for in every model folder, not only
  // in the one that held the pair; a file that is there but fails to load
  // fails the whole back end.
  auto cyrillic = models_line_recognizer(kCyrillicRecognizer, cyrillic_alphabet());
  if (!cyrillic) return std::unexpected(cyrillic.error());
  backend->cyrillic = std::move(*cyrillic);
  auto latin = models_line_recognizer(kLatinRecognizer, latin_alphabet());
  if (!latin) return std::unexpected(latin.error());
  backend->latin = std::move(*latin);
  // Tesseract reads a language that has no PP-OCR recogniser, where its
  // data are installed (its data are read when its first page is).
  for (auto [code, slot, own] : {std::tuple{"ru", &backend->tesseract_ru, backend->cyrillic.has_value()},
                                 std::tuple{"es", &backend->tesseract_es, backend->latin.has_value()}}) {
    if (own) continue;
    const auto dir = find_tessdata(code);
    if (!dir || !tesseract_installed()) continue;
    auto lines = TesseractLines::load(code, *dir);
    if (!lines) return std::unexpected(lines.error());
    *slot = std::move(*lines);
  }
  return backend;
}

std::expected<std::shared_ptr<ModelBackend>, Error> load_backend() {
  const auto pair = find_model_dir();
  if (!pair) return std::unexpected(Error::models_missing());
  return build_backend(pair->detection, pair->recognition);
}

std::optional<std::filesystem::path> ppocr_detector_file() {
  if (const char* env = std::getenv("VEXA_PPOCR_DET"); env != nullptr) {
    // Set: that file or nothing; the model folders are not searched.
    if (std::filesystem::path path = env; models_is_file(path)) return path;
    return std::nullopt;
  }
  return find_in_model_dirs(kPpocrDetector);
}

std::shared_ptr<Model> ppocr_detector() {
  // Decided once per process: a missing or broken file is not tried again.
  // Never destroyed, like every model kept for the process (the runtime's
  // own state may be gone first at exit).
  static const std::shared_ptr<Model>* detector = []() {
    auto* cell = new std::shared_ptr<Model>();
    if (const auto path = ppocr_detector_file()) {
      if (auto model = load_model(*path)) *cell = std::move(*model);
    }
    return cell;
  }();
  return *detector;
}

std::string ModelBackend::name() const { return kEngineLabel; }

bool ModelBackend::available() const { return find_model_dir().has_value(); }

std::vector<std::pair<std::string, std::string>> ModelBackend::languages() const {
  // Each language once, whichever recogniser reads it.
  return {{"en", "English"}, {"ru", "Russian"}, {"es", "Spanish"}};
}

const TesseractLines* ModelBackend::tesseract_for(std::string_view language) const {
  if (language == "ru") return tesseract_ru.get();
  if (language == "es") return tesseract_es.get();
  return nullptr;
}

}  // namespace vexa::ocr
