#include "ocr/recognize.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "cos/heap_settings.hpp"
#include "ocr/line_recognizer.hpp"
#include "ocr/ppocr_det.hpp"
#include "ocr/script_twins.hpp"
#include "ocr/tesseract_lines.hpp"

namespace vexa::ocr {

namespace {

// The line recogniser of a language with a path of its own, when loaded.
const LineRecognizer* recognizer_for(const ModelBackend& backend, const std::string& language) {
  if (language == "ru") return backend.cyrillic ? &*backend.cyrillic : nullptr;
  if (language == "es") return backend.latin ? &*backend.latin : nullptr;
  return nullptr;
}

bool own_language(const std::string& language) { return language == "ru" || language == "es"; }

// The refusal of a language that has no recogniser here.
Error missing_language(const std::string& language) {
  if (auto refusal = language_refusal(language)) return *refusal;
  return Error::language_missing(language, "en");
}

// The page in grey, for Tesseract: a third of an RGB copy.
std::vector<std::uint8_t> grey_of(const Image& image) {
  const std::vector<std::uint8_t>& rgba = image.bytes();
  std::vector<std::uint8_t> grey(rgba.size() / 4);
  for (std::size_t i = 0; i < grey.size(); ++i) {
    const std::uint8_t* p = rgba.data() + 4 * i;
    grey[i] = static_cast<std::uint8_t>((299 * p[0] + 587 * p[1] + 114 * p[2]) / 1000);
  }
  return grey;
}

void trim_lines_to_ink(const TextEngine::Pixels& pixels, std::vector<Line>& lines) {
  for (Line& line : lines) {
    for (Word& word : line) trim_word_to_ink(pixels.bytes, pixels.width, pixels.height, word, pixels.channels);
  }
}

}  // namespace

// Narrows a word's box to the columns and rows that hold its ink: the recogniser
// places a word's edges between the time steps of its letters, so a box
// reaches into the spaces beside it and touches its neighbours', which
// readers of a text layer then join into one word. Ink is what is darker
// than the middle of the darkest and lightest grey of the box, when the two
// differ by at least 48, in two pixels of a column at least; a box without such ink, or one narrowed to less
// than a pixel, stays as it was.
void trim_word_to_ink(std::span<const std::uint8_t> pixels, std::uint32_t width, std::uint32_t height, Word& word,
                      std::uint32_t channels) {
  if (!(word.x1 > word.x0) || !(word.y1 > word.y0)) return;
  const auto clamp_to = [](float v, std::uint32_t limit) {
    return static_cast<std::uint32_t>(std::clamp(v, 0.0F, static_cast<float>(limit)));
  };
  const std::uint32_t x0 = clamp_to(std::floor(word.x0), width), x1 = clamp_to(std::ceil(word.x1), width);
  const std::uint32_t y0 = clamp_to(std::floor(word.y0), height), y1 = clamp_to(std::ceil(word.y1), height);
  if (x1 <= x0 || y1 <= y0 || (channels != 1 && channels != 3) ||
      pixels.size() < static_cast<std::size_t>(width) * height * channels)
    return;
  const auto grey = [&](std::uint32_t x, std::uint32_t y) -> int {
    const std::uint8_t* p = pixels.data() + (static_cast<std::size_t>(y) * width + x) * channels;
    if (channels == 1) return p[0];
    return (299 * p[0] + 587 * p[1] + 114 * p[2]) / 1000;
  };
  int lo = 255, hi = 0;
  for (std::uint32_t y = y0; y < y1; ++y) {
    for (std::uint32_t x = x0; x < x1; ++x) {
      const int g = grey(x, y);
      lo = std::min(lo, g);
      hi = std::max(hi, g);
    }
  }
  if (hi - lo < 48) return;
  const int split = hi - (hi - lo) / 4;
  // A column with a single dark pixel is a speck of the scan, not a letter.
  const auto inked = [&](std::uint32_t x) {
    int dark = 0;
    for (std::uint32_t y = y0; y < y1; ++y) {
      if (grey(x, y) < split && ++dark >= 2) return true;
    }
    return false;
  };
  std::uint32_t left = x0, right = x1;
  while (left < right && !inked(left)) ++left;
  while (right > left && !inked(right - 1)) --right;
  if (right <= left) return;
  // Then the rows: a line's box reaches above its capitals and below its
  // descenders, often into the lines above and below, and readers size the
  // text of a layer by the box's height. The word's rows are those around
  // its inkiest row (the middle of its small letters) up to the first row
  // without ink on either side, so a neighbouring line's descenders or
  // capitals stay out when a blank row parts them. The inkiest row is
  // looked for in the middle half of the box, where the line's own letters
  // are: in closely set text a neighbouring line's letters fill the box's
  // top or bottom quarter and can hold more ink than the word's own rows.
  std::vector<int> row_ink(y1 - y0, 0);
  for (std::uint32_t y = y0; y < y1; ++y) {
    int dark = 0;
    for (std::uint32_t x = left; x < right; ++x) dark += grey(x, y) < split ? 1 : 0;
    row_ink[y - y0] = dark;
  }
  const std::size_t rows = y1 - y0;
  const std::size_t middle_first = rows / 4;
  const std::size_t middle_end = std::max(middle_first + 1, rows - rows / 4);
  std::size_t peak = middle_first;
  for (std::size_t r = middle_first; r < middle_end; ++r) {
    if (row_ink[r] > row_ink[peak]) peak = r;
  }
  std::uint32_t top = y0 + static_cast<std::uint32_t>(peak);
  std::uint32_t bottom = top + 1;
  while (top > y0 && row_ink[top - 1 - y0] >= 2) --top;
  while (bottom < y1 && row_ink[bottom - y0] >= 2) ++bottom;
  if (row_ink[peak] < 2) {
    top = y0;
    bottom = y1;
  }
  word.x0 = std::max(word.x0, static_cast<float>(left));
  word.x1 = std::min(word.x1, static_cast<float>(right));
  word.y0 = std::max(word.y0, static_cast<float>(top));
  word.y1 = std::min(word.y1, static_cast<float>(bottom));
}


Line recognize_engine_words(const LineRecognizer& recognizer, std::span<const std::uint8_t> rgb,
                            std::uint32_t width, std::uint32_t height, const std::vector<RotatedRect>& line) {
  Line words;
  for (const RotatedRect& rect : line) {
    float x0 = std::numeric_limits<float>::max(), y0 = x0;
    float x1 = std::numeric_limits<float>::lowest(), y1 = x1;
    for (const auto& c : rect.corners()) {
      x0 = std::min(x0, c[0]);
      y0 = std::min(y0, c[1]);
      x1 = std::max(x1, c[0]);
      y1 = std::max(y1, c[1]);
    }
    auto read = recognize_line(recognizer, rgb, width, height, x0, y0, x1, y1);
    if (!read) continue;
    Word word;
    word.text = std::move(read->first);
    word.engine = kPpocrLabel;
    if (!std::isnan(read->second)) word.confidence = std::clamp(read->second, 0.0f, 100.0f);
    word.x0 = x0;
    word.y0 = y0;
    word.x1 = x1;
    word.y1 = y1;
    words.push_back(std::move(word));
  }
  return words;
}

Line engine_line_words(const TextLine& line) {
  Line words;
  std::size_t i = 0;
  const std::size_t n = line.chars.size();
  while (i <= n) {
    std::size_t end = i;
    while (end < n && line.chars[end].ch != U' ') ++end;
    if (end > i) {
      Word word;
      word.engine = kEngineLabel;
      bool blank = true;
      float weakest = std::numeric_limits<float>::infinity();
      std::int32_t left = line.chars[i].left, top = line.chars[i].top;
      std::int32_t right = line.chars[i].right, bottom = line.chars[i].bottom;
      for (std::size_t k = i; k < end; ++k) {
        const TextChar& c = line.chars[k];
        append_utf8(word.text, c.ch);
        if (!is_unicode_space(c.ch)) blank = false;
        if (!(c.margin >= weakest)) weakest = c.margin;  // NaN counts as weakest
        left = std::min(left, c.left);
        top = std::min(top, c.top);
        right = std::max(right, c.right);
        bottom = std::max(bottom, c.bottom);
      }
      word.x0 = static_cast<float>(left);
      word.y0 = static_cast<float>(top);
      word.x1 = static_cast<float>(right);
      word.y1 = static_cast<float>(bottom);
      // The weakest character decides, by its margin over its rivals.
      word.confidence = margin_confidence(weakest);
      if (!blank) words.push_back(std::move(word));
    }
    i = end + 1;
  }
  return words;
}

std::vector<Line> engine_lines(const std::vector<std::optional<TextLine>>& lines) {
  std::vector<Line> out;
  for (const auto& line : lines) {
    if (!line) continue;
    Line words = engine_line_words(*line);
    if (!words.empty()) out.push_back(std::move(words));
  }
  return out;
}

namespace {

// While the engine reads a page, blocks of kPageReadMmapThreshold bytes
// and more are mapped on their own, so that what a detection strip and
// the recogniser's arena give back returns to the system at once, not to
// holes in the heap that the next allocations miss (measured on a 10-page
// scan on one processor: a peak of 136 MiB with it, 150 to 175 MiB
// without, processor time within 2%). Once no page is being read, the
// threshold the renderer keeps for its rasters is in force again.
constexpr std::size_t kPageReadMmapThreshold = std::size_t{1} << 20;

// The engine's lines of a prepared page, their words trimmed to their ink.
std::expected<std::vector<Line>, Error> read_engine_page(const TextEngine& engine, const TextEngine::Input& input) {
  const cos::heap::MappedFrom mapped(kPageReadMmapThreshold);
  auto rects = engine.detect_words(input);
  if (!rects) return std::unexpected(Error::recognition(rects.error()));
  const std::vector<std::vector<RotatedRect>> lines = engine.find_text_lines(input, *rects);
  auto read = engine.recognize_text_lines(input, lines);
  if (!read) return std::unexpected(Error::recognition(read.error()));
  std::vector<Line> out = engine_lines(*read);
  trim_lines_to_ink(TextEngine::input_pixels(input), out);
  return out;
}

// A line's mean character confidence; below 0 for a line not read.
double line_sureness(const std::optional<TextLine>& line) {
  if (!line) return -1;
  double sum = 0;
  std::size_t n = 0;
  for (const TextChar& c : line->chars) {
    if (c.ch == U' ') continue;
    sum += margin_confidence(c.margin);
    ++n;
  }
  return n == 0 ? -1 : sum / static_cast<double>(n);
}

// A line read less surely than this from the page as it stood before its
// clean-up is read again from the cleaned page, and the surer reading kept.
constexpr double kSureLine = 95;

// The lines of a cleaned-up page. They are found on the page as it stood
// before the clean-up and read from it: binarised, the detector's boxes of
// a clean page come out tight and cut letters at their edges, and the
// threshold and the median thin strokes and fill the eyes of small
// letters, so that every clean-up step lost a point or more of the words
// of some clean 150- to 300-dpi page. On a noisy page the recogniser
// reads the cleaned lines better (of 11 degraded pages, 0.713 of the words
// as they stand, 0.812 binarised): a line read unsurely is read again from
// the cleaned page, which costs little on a clean page (a few lines in a
// hundred are unsure there).
std::expected<std::vector<Line>, Error> read_cleaned_page(const TextEngine& engine,
                                                          const TextEngine::Input& cleaned,
                                                          const TextEngine::Input& plain) {
  const cos::heap::MappedFrom mapped(kPageReadMmapThreshold);
  auto rects = engine.detect_words(plain);
  if (!rects) return std::unexpected(Error::recognition(rects.error()));
  const std::vector<std::vector<RotatedRect>> found = engine.find_text_lines(plain, *rects);
  auto read = engine.recognize_text_lines(plain, found);
  if (!read) return std::unexpected(Error::recognition(read.error()));
  std::vector<std::size_t> unsure;
  std::vector<std::vector<RotatedRect>> again;
  for (std::size_t k = 0; k < read->size(); ++k) {
    if (line_sureness((*read)[k]) >= kSureLine) continue;
    unsure.push_back(k);
    again.push_back(found[k]);
  }
  std::vector<bool> from_cleaned(read->size(), false);
  auto reread = again.empty() ? decltype(read){} : engine.recognize_text_lines(cleaned, again);
  if (!reread) return std::unexpected(Error::recognition(reread.error()));
  for (std::size_t u = 0; u < unsure.size() && u < reread->size(); ++u) {
    std::optional<TextLine>& line = (*read)[unsure[u]];
    if (line_sureness((*reread)[u]) <= line_sureness(line)) continue;
    line = std::move((*reread)[u]);
    from_cleaned[unsure[u]] = true;
  }
  const TextEngine::Pixels cleaned_pixels = TextEngine::input_pixels(cleaned);
  const TextEngine::Pixels plain_pixels = TextEngine::input_pixels(plain);
  std::vector<Line> out;
  for (std::size_t k = 0; k < read->size(); ++k) {
    if (!(*read)[k]) continue;
    Line words = engine_line_words(*(*read)[k]);
    const TextEngine::Pixels& px = from_cleaned[k] ? cleaned_pixels : plain_pixels;
    for (Word& word : words) trim_word_to_ink(px.bytes, px.width, px.height, word, px.channels);
    if (!words.empty()) out.push_back(std::move(words));
  }
  return out;
}

}  // namespace

std::expected<std::vector<Line>, Error> recognize_default(const ModelBackend& backend,
                                                          const std::string& language, const Image& image) {
  if (auto ok = Image::check(image.bytes().size(), image.width(), image.height()); !ok)
    return std::unexpected(ok.error());
  const LineRecognizer* recognizer = recognizer_for(backend, language);
  // Tesseract lays out and reads the page of a language it reads.
  if (const TesseractLines* tesseract = recognizer ? nullptr : backend.tesseract_for(language)) {
    if (auto ready = tesseract->ready(); !ready) return std::unexpected(ready.error());
    const std::vector<std::uint8_t> grey = grey_of(image);
    return tesseract->read_page(LinePixels{grey, image.width(), image.height(), 1});
  }
  if (!backend.engine) return std::unexpected(Error::recognition("the text engine is not loaded"));
  const TextEngine& engine = *backend.engine;
  auto input = engine.prepare_input(image.rgb(), image.width(), image.height());
  if (!input) return std::unexpected(Error::recognition(input.error()));
  if (!own_language(language)) return read_engine_page(engine, **input);

  if (!recognizer) return std::unexpected(missing_language(language));
  auto rects = engine.detect_words(**input);
  if (!rects) return std::unexpected(Error::recognition(rects.error()));
  const std::vector<std::vector<RotatedRect>> lines = engine.find_text_lines(**input, *rects);
  const TextEngine::Pixels pixels = TextEngine::input_pixels(**input);
  std::vector<Line> out;
  for (const auto& line : lines) {
    Line words = recognize_engine_words(*recognizer, pixels.bytes, image.width(), image.height(), line);
    if (!words.empty()) out.push_back(std::move(words));
  }
  trim_lines_to_ink(pixels, out);
  return out;
}

std::expected<std::vector<Line>, Error> ModelBackend::recognize_page(const Image& image,
                                                                     const RecognizeOptions& options) const {
  std::shared_ptr<Model> detector;
  if (options.ppocr_det) detector = ppocr_detector();
  const LineRecognizer* recognizer = recognizer_for(*this, options.language);
  const TesseractLines* tesseract = recognizer ? nullptr : tesseract_for(options.language);
  if ((recognizer || tesseract) && options.ppocr_det && detector) {
    const std::vector<std::uint8_t> rgb = image.rgb();
    auto boxes = ppocr_det::detect_text_boxes(rgb, image.width(), image.height(), *detector);
    if (!boxes) return std::unexpected(boxes.error());
    if (recognizer) return ppocr_det::recognize_boxes(rgb, image.width(), image.height(), *boxes, *recognizer);
    // Tesseract reads each box the detector found as one line.
    if (auto ready = tesseract->ready(); !ready) return std::unexpected(ready.error());
    std::vector<LineBox> lines;
    for (const ppocr_det::Box& b : *boxes) lines.push_back(LineBox{b.x0, b.y0, b.x1, b.y1});
    std::vector<Line> read = tesseract->read_lines(LinePixels{rgb, image.width(), image.height(), 3}, lines,
                                                    tesseract_threads());
    if (!options.language_named) keep_one_script(read);
    return read;
  }
  auto lines = recognize_default(*this, options.language, image);
  release_free_memory();
  if (lines && tesseract && !options.language_named) keep_one_script(*lines);
  return lines;
}

float working_dpi(const Backend& backend, const RecognizeOptions& options) {
  const auto* models = dynamic_cast<const ModelBackend*>(&backend);
  if (models && models->tesseract_reads_page(options)) return 0;
  return kWorkingDpi;
}

bool ModelBackend::tesseract_reads_page(const RecognizeOptions& options) const {
  return !options.ppocr_det && recognizer_for(*this, options.language) == nullptr &&
         tesseract_for(options.language) != nullptr;
}

std::expected<std::vector<Line>, Error> ModelBackend::recognize_owned_page(Image image,
                                                                           const RecognizeOptions& options) const {
  // A page Tesseract lays out is read from its grey copy alone: the RGBA
  // pixels (35 MB at 300 dpi) are freed first.
  const TesseractLines* tesseract = recognizer_for(*this, options.language) ? nullptr : tesseract_for(options.language);
  if (tesseract && !options.ppocr_det) {
    if (auto ok = Image::check(image.bytes().size(), image.width(), image.height()); !ok)
      return std::unexpected(ok.error());
    if (auto ready = tesseract->ready(); !ready) return std::unexpected(ready.error());
    const std::uint32_t width = image.width(), height = image.height();
    std::vector<std::uint8_t> grey = grey_of(image);
    { const Image freed = std::move(image); }
    release_free_memory();
    auto lines = tesseract->read_page(LinePixels{grey, width, height, 1});
    grey = {};
    release_free_memory();
    if (!options.language_named) keep_one_script(lines);
    return lines;
  }
  // Words read one by one with a language's own recogniser, and the
  // PP-OCRv5 detector, read RGB.
  if (own_language(options.language) || options.ppocr_det || !engine) return recognize_page(image, options);
  const std::uint32_t width = image.width(), height = image.height();
  auto input = engine->prepare_rgba(std::move(image).take_bytes(), width, height);
  if (!input) return std::unexpected(Error::recognition(input.error()));
  auto lines = read_engine_page(*engine, **input);
  input->reset();
  release_free_memory();
  return lines;
}

std::expected<std::vector<Line>, Error> ModelBackend::recognize_cleaned_page(Image cleaned, Image plain,
                                                                             const RecognizeOptions& options) const {
  const bool same_geometry = cleaned.width() == plain.width() && cleaned.height() == plain.height();
  if (!same_geometry || own_language(options.language) || options.ppocr_det || !engine ||
      tesseract_reads_page(options)) {
    { const Image freed = std::move(plain); }
    return recognize_owned_page(std::move(cleaned), options);
  }
  const std::uint32_t width = cleaned.width(), height = cleaned.height();
  auto clean_input = engine->prepare_rgba(std::move(cleaned).take_bytes(), width, height);
  if (!clean_input) return std::unexpected(Error::recognition(clean_input.error()));
  auto plain_input = engine->prepare_rgba(std::move(plain).take_bytes(), width, height);
  if (!plain_input) return std::unexpected(Error::recognition(plain_input.error()));
  auto lines = read_cleaned_page(*engine, **clean_input, **plain_input);
  clean_input->reset();
  plain_input->reset();
  release_free_memory();
  return lines;
}

std::optional<std::pair<std::string, float>> ModelBackend::recognize_region(
    const Image& image, float x0, float y0, float x1, float y1, const RecognizeOptions& options) const {
  const LineRecognizer* recognizer = recognizer_for(*this, options.language);
  const TesseractLines* tesseract = recognizer ? nullptr : tesseract_for(options.language);
  if (!recognizer && !tesseract) return std::nullopt;
  const std::vector<std::uint8_t> rgb = image.rgb();
  if (recognizer) return recognize_line(*recognizer, rgb, image.width(), image.height(), x0, y0, x1, y1);
  // The line's words joined by spaces; the weakest word decides.
  const Line words = tesseract->read_line(LinePixels{rgb, image.width(), image.height(), 3}, LineBox{x0, y0, x1, y1});
  if (words.empty()) return std::nullopt;
  std::string text;
  float confidence = 100;
  for (const Word& word : words) {
    text += (text.empty() ? "" : " ") + word.text;
    confidence = std::min(confidence, word.confidence.value_or(0.0F));
  }
  return std::pair{std::move(text), confidence};
}

}  // namespace vexa::ocr
