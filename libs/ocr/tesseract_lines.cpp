#include "ocr/tesseract_lines.hpp"

#include <dlfcn.h>
#include <tesseract/capi.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <atomic>
#include <string_view>
#include <system_error>
#include <thread>

#include <fmt/format.h>
#include <unicode/uchar.h>

#include "ocr/line_recognizer.hpp"
#include "ocr/text_engine.hpp"

namespace vexa::ocr {

// The library's C interface, as far as reading lines needs it.
struct TesseractLines::Api {
  decltype(&TessBaseAPICreate) create = nullptr;
  decltype(&TessBaseAPIDelete) destroy = nullptr;
  decltype(&TessBaseAPIEnd) end = nullptr;
  decltype(&TessBaseAPIInit2) init = nullptr;
  decltype(&TessBaseAPISetVariable) set_variable = nullptr;
  decltype(&TessBaseAPISetPageSegMode) set_page_seg_mode = nullptr;
  decltype(&TessBaseAPISetImage) set_image = nullptr;
  decltype(&TessBaseAPISetSourceResolution) set_resolution = nullptr;
  decltype(&TessBaseAPIRecognize) recognize = nullptr;
  decltype(&TessBaseAPIGetIterator) iterator = nullptr;
  decltype(&TessBaseAPIClear) clear = nullptr;
  decltype(&TessResultIteratorGetPageIteratorConst) page_iterator = nullptr;
  decltype(&TessResultIteratorNext) next = nullptr;
  decltype(&TessResultIteratorGetUTF8Text) text = nullptr;
  decltype(&TessResultIteratorConfidence) confidence = nullptr;
  decltype(&TessResultIteratorDelete) delete_iterator = nullptr;
  decltype(&TessPageIteratorBoundingBox) bounding_box = nullptr;
  decltype(&TessPageIteratorIsAtBeginningOf) at_beginning_of = nullptr;
  decltype(&TessDeleteText) delete_text = nullptr;
  decltype(&TessResultIteratorCopy) copy_iterator = nullptr;
  decltype(&TessPageIteratorIsAtFinalElement) at_final = nullptr;
};

namespace {

bool tess_is_file(const std::filesystem::path& path) {
  std::error_code ec;
  return std::filesystem::is_regular_file(path, ec);
}

// The library, loaded once per process; null (with the reason) when it
// cannot be.
struct TessLoaded {
  const TesseractLines::Api* api = nullptr;
  std::string error;
};

// Leptonica, loaded with the library, and its severity that prints nothing
// (L_SEVERITY_NONE).
constexpr const char* kLeptonicaLibrary = "liblept.so.5";
constexpr int kLeptonicaSeverityNone = 6;

const TessLoaded& tess_library() {
  static const TessLoaded* loaded = [] {
    auto* out = new TessLoaded();
    void* handle = ::dlopen(kTesseractLibrary, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
      const char* why = ::dlerror();
      out->error = why != nullptr ? why : "it cannot be opened";
      return out;
    }
    // Leptonica, which the library reads its images with, prints its
    // complaints (a line's box clipped at the image's edge) to the standard
    // error: set to say nothing.
    if (void* lept = ::dlopen(kLeptonicaLibrary, RTLD_NOW | RTLD_NOLOAD); lept != nullptr) {
      if (void* severity = ::dlsym(lept, "setMsgSeverity"); severity != nullptr)
        reinterpret_cast<int (*)(int)>(severity)(kLeptonicaSeverityNone);
      ::dlclose(lept);
    }
    auto* api = new TesseractLines::Api();
    bool all = true;
    const auto bind = [&](auto& slot, const char* name) {
      void* symbol = ::dlsym(handle, name);
      if (symbol == nullptr) all = false;
      slot = reinterpret_cast<std::remove_reference_t<decltype(slot)>>(symbol);
    };
    bind(api->create, "TessBaseAPICreate");
    bind(api->destroy, "TessBaseAPIDelete");
    bind(api->end, "TessBaseAPIEnd");
    bind(api->init, "TessBaseAPIInit2");
    bind(api->set_variable, "TessBaseAPISetVariable");
    bind(api->set_page_seg_mode, "TessBaseAPISetPageSegMode");
    bind(api->set_image, "TessBaseAPISetImage");
    bind(api->set_resolution, "TessBaseAPISetSourceResolution");
    bind(api->recognize, "TessBaseAPIRecognize");
    bind(api->iterator, "TessBaseAPIGetIterator");
    bind(api->clear, "TessBaseAPIClear");
    bind(api->page_iterator, "TessResultIteratorGetPageIteratorConst");
    bind(api->next, "TessResultIteratorNext");
    bind(api->text, "TessResultIteratorGetUTF8Text");
    bind(api->confidence, "TessResultIteratorConfidence");
    bind(api->delete_iterator, "TessResultIteratorDelete");
    bind(api->bounding_box, "TessPageIteratorBoundingBox");
    bind(api->at_beginning_of, "TessPageIteratorIsAtBeginningOf");
    bind(api->delete_text, "TessDeleteText");
    bind(api->copy_iterator, "TessResultIteratorCopy");
    bind(api->at_final, "TessPageIteratorIsAtFinalElement");
    if (!all) {
      delete api;
      out->error = "it lacks functions of the version 5 interface";
      return out;
    }
    out->api = api;
    return out;
  }();
  return *loaded;
}

// The resolution the cut-outs are declared at: the pages are read at 300 dpi.
constexpr int kTessResolution = 300;

// A new instance of the language, LSTM only, its messages (which go to
// the standard error otherwise) sent nowhere; null when it fails.
TessBaseAPI* tess_instance(const TesseractLines::Api& api, const std::string& tessdata,
                           const std::string& language) {
  TessBaseAPI* instance = api.create();
  if (instance == nullptr) return nullptr;
  api.set_variable(instance, "debug_file", "/dev/null");
  if (api.init(instance, tessdata.c_str(), language.c_str(), tesseract::OEM_LSTM_ONLY) != 0) {
    api.destroy(instance);
    return nullptr;
  }
  return instance;
}

// A letter or digit of the scripts read here (Latin, Greek, Cyrillic).
bool tess_letter_or_digit(char32_t c) {
  return (c >= U'0' && c <= U'9') || (c >= U'A' && c <= U'Z') || (c >= U'a' && c <= U'z') ||
         (c >= 0xC0 && c <= 0x24F && c != 0xD7 && c != 0xF7) || (c >= 0x370 && c <= 0x3FF) ||
         (c >= 0x400 && c <= 0x52F);
}

// Tesseract reads what is no text (the edges of a form's boxes, a tick box,
// a rule's end) as strokes, bars and lone letters of low confidence: "||"
// (73), "==" (64), "0" (47), and a box's edge beside a label as a bar
// joined to it ("Account|"). Bars and brackets at either end of a word are
// dropped (no text sets them there); a word without a letter or digit is
// kept when read at least at kTessMarkConfidence (a dash or a number sign
// read surely), a word of one or two of the strokes a box's edges make
// ("I", "l1", "0", "Г") at least at kTessShortConfidence: on worn pages
// Tesseract reads real short words ("de", "el", "o") at 40 to 60 too.
constexpr float kTessMarkConfidence = 90;
constexpr float kTessShortConfidence = 60;
bool tess_stroke(char32_t c) { return std::u32string_view(U"|¦Il1!()[]{}0Г").find(c) != std::u32string_view::npos; }
bool tess_rule_mark(char32_t c) { return std::u32string_view(U"|¦[]{}_").find(c) != std::u32string_view::npos; }
bool tess_stray_mark(const std::u32string& scalars, float confidence) {
  if (scalars.empty()) return true;
  if (std::isnan(confidence)) return false;
  if (std::none_of(scalars.begin(), scalars.end(), tess_letter_or_digit)) return confidence < kTessMarkConfidence;
  return scalars.size() <= 2 && confidence < kTessShortConfidence &&
         std::all_of(scalars.begin(), scalars.end(), tess_stroke);
}
// The word without the bars and brackets at its ends.
std::u32string tess_without_rules(std::u32string scalars) {
  while (!scalars.empty() && tess_rule_mark(scalars.back())) scalars.pop_back();
  std::size_t first = 0;
  while (first < scalars.size() && tess_rule_mark(scalars[first])) ++first;
  return scalars.substr(first);
}

// The box of the word's symbols that are no bar or bracket (what a box's
// edge beside a word is read as); false when it has none.
bool tess_box_without_rules(const TesseractLines::Api& api, const TessResultIterator* word, int& left, int& top,
                            int& right, int& bottom) {
  TessResultIterator* it = api.copy_iterator(word);
  if (it == nullptr) return false;
  const TessPageIterator* page = api.page_iterator(it);
  bool any = false;
  while (true) {
    char* text = api.text(it, tesseract::RIL_SYMBOL);
    const std::u32string symbol = text != nullptr ? utf8_to_scalars(text) : std::u32string();
    if (text != nullptr) api.delete_text(text);
    int l = 0, t = 0, r = 0, b = 0;
    if (!symbol.empty() && !tess_rule_mark(symbol.front()) &&
        api.bounding_box(page, tesseract::RIL_SYMBOL, &l, &t, &r, &b)) {
      left = any ? std::min(left, l) : l;
      top = any ? std::min(top, t) : t;
      right = any ? std::max(right, r) : r;
      bottom = any ? std::max(bottom, b) : b;
      any = true;
    }
    if (api.at_final(page, tesseract::RIL_WORD, tesseract::RIL_SYMBOL) || !api.next(it, tesseract::RIL_SYMBOL)) break;
  }
  api.delete_iterator(it);
  return any;
}

// The words the instance read, boxed in pixels of the image it was given
// plus (dx, dy); a new line starts where Tesseract's does.
std::vector<Line> tess_words(const TesseractLines::Api& api, TessBaseAPI* instance, float dx, float dy) {
  std::vector<Line> lines;
  TessResultIterator* it = api.iterator(instance);
  if (it == nullptr) return lines;
  const TessPageIterator* page = api.page_iterator(it);
  bool new_line = true;
  do {
    // A line left without its first word still starts a line of its own.
    new_line = new_line || api.at_beginning_of(page, tesseract::RIL_TEXTLINE);
    char* text = api.text(it, tesseract::RIL_WORD);
    if (text == nullptr) continue;
    std::u32string scalars = utf8_to_scalars(text);
    api.delete_text(text);
    std::erase_if(scalars, is_unicode_space);
    const std::size_t read = scalars.size();
    scalars = tess_without_rules(std::move(scalars));
    const float confidence = api.confidence(it, tesseract::RIL_WORD);
    if (tess_stray_mark(scalars, confidence)) continue;
    int left = 0, top = 0, right = 0, bottom = 0;
    if (!api.bounding_box(page, tesseract::RIL_WORD, &left, &top, &right, &bottom)) continue;
    if (scalars.size() < read) tess_box_without_rules(api, it, left, top, right, bottom);
    Word word;
    for (const char32_t c : scalars) append_utf8(word.text, c);
    word.engine = kTesseractLabel;
    if (!std::isnan(confidence)) word.confidence = tesseract_band_confidence(confidence);
    word.x0 = static_cast<float>(left) + dx;
    word.y0 = static_cast<float>(top) + dy;
    word.x1 = static_cast<float>(right) + dx;
    word.y1 = static_cast<float>(bottom) + dy;
    if (lines.empty() || new_line) lines.emplace_back();
    new_line = false;
    lines.back().push_back(std::move(word));
  } while (api.next(it, tesseract::RIL_WORD));
  api.delete_iterator(it);
  return lines;
}

std::uint8_t tess_grey(const LinePixels& pixels, std::size_t x, std::size_t y) {
  const std::uint8_t* p = pixels.bytes.data() + (y * pixels.width + x) * pixels.channels;
  if (pixels.channels == 1) return p[0];
  return static_cast<std::uint8_t>((299 * p[0] + 587 * p[1] + 114 * p[2]) / 1000);
}

// A word's letters and digits in lower case, for comparing two readings.
std::u32string tess_letters(std::string_view text) {
  std::u32string out;
  for (const char32_t c : utf8_to_scalars(text)) {
    if (u_isalnum(static_cast<UChar32>(c))) out.push_back(static_cast<char32_t>(u_tolower(static_cast<UChar32>(c))));
  }
  return out;
}

}  // namespace

void drop_words_read_twice(std::vector<Line>& lines) {
  struct Placed {
    std::size_t line, word;
    std::u32string letters;
  };
  std::vector<Placed> placed;
  for (std::size_t l = 0; l < lines.size(); ++l)
    for (std::size_t w = 0; w < lines[l].size(); ++w) placed.push_back({l, w, tess_letters(lines[l][w].text)});
  // By the top of their boxes, so that only words whose heights meet are compared.
  std::sort(placed.begin(), placed.end(), [&](const Placed& a, const Placed& b) {
    return lines[a.line][a.word].y0 < lines[b.line][b.word].y0;
  });
  std::vector<std::vector<bool>> dropped(lines.size());
  for (std::size_t l = 0; l < lines.size(); ++l) dropped[l].assign(lines[l].size(), false);
  float tallest = 0;
  for (const Line& line : lines)
    for (const Word& word : line) tallest = std::max(tallest, word.y1 - word.y0);
  for (std::size_t i = 0; i < placed.size(); ++i) {
    const Placed& a = placed[i];
    const Word& piece = lines[a.line][a.word];
    const float area = (piece.x1 - piece.x0) * (piece.y1 - piece.y0);
    if (a.letters.empty() || !(area > 0)) continue;
    for (std::size_t j = 0; j < placed.size(); ++j) {
      const Placed& b = placed[j];
      const Word& whole = lines[b.line][b.word];
      if (whole.y0 > piece.y1) break;
      if (b.line == a.line || whole.y1 < piece.y0 || whole.y0 < piece.y0 - tallest) continue;
      if (dropped[b.line][b.word] || b.letters.size() < a.letters.size()) continue;
      const float across = std::min(piece.x1, whole.x1) - std::max(piece.x0, whole.x0);
      const float down = std::min(piece.y1, whole.y1) - std::max(piece.y0, whole.y0);
      if (!(across > 0 && down > 0 && across * down >= 0.5F * area)) continue;
      if (b.letters.find(a.letters) == std::u32string::npos) continue;
      // The same word read twice: the surer reading stays.
      if (b.letters.size() == a.letters.size() && piece.confidence.value_or(0) > whole.confidence.value_or(0)) continue;
      dropped[a.line][a.word] = true;
      break;
    }
  }
  for (std::size_t l = 0; l < lines.size(); ++l) {
    std::size_t k = 0;
    std::erase_if(lines[l], [&](const Word&) { return dropped[l][k++]; });
  }
  std::erase_if(lines, [](const Line& line) { return line.empty(); });
}

std::string_view tesseract_language(std::string_view code) {
  if (code == "ru") return "rus";
  if (code == "es") return "spa";
  return {};
}

std::vector<std::filesystem::path> tessdata_dirs() {
  std::vector<std::filesystem::path> dirs;
  bool prefix = false;
  for (const char* name : {"VEXA_MODELS", "TESSDATA_PREFIX"}) {
    if (const char* env = std::getenv(name); env != nullptr && *env != '\0') {
      dirs.emplace_back(env);
      dirs.push_back(std::filesystem::path(env) / "tessdata");
      prefix = prefix || std::string_view(name) == "TESSDATA_PREFIX";
    }
  }
  // As for Tesseract itself, a prefix set replaces the distribution's folder.
  if (!prefix) {
    dirs.emplace_back("/usr/share/tesseract-ocr/5/tessdata");
    dirs.emplace_back("/usr/share/tesseract-ocr/4.00/tessdata");
  }
  return dirs;
}

std::optional<std::filesystem::path> find_tessdata(std::string_view code) {
  const std::string_view language = tesseract_language(code);
  if (language.empty()) return std::nullopt;
  const std::string file = std::string(language) + ".traineddata";
  for (const auto& dir : tessdata_dirs()) {
    if (tess_is_file(dir / file)) return dir;
  }
  return std::nullopt;
}

unsigned tesseract_threads() { return std::clamp(engine_threads(), 1U, kTesseractThreads); }

bool tesseract_installed() {
  std::vector<std::filesystem::path> dirs;
  if (const char* env = std::getenv("LD_LIBRARY_PATH"); env != nullptr) {
    for (std::string_view rest = env; !rest.empty();) {
      const std::size_t colon = rest.find(':');
      if (colon != 0) dirs.emplace_back(rest.substr(0, colon));
      rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
    }
  }
  if (std::string_view(VEXA_TESSERACT_LIBDIR) != "") dirs.emplace_back(VEXA_TESSERACT_LIBDIR);
  for (const char* base : {"/usr/local/lib", "/usr/lib", "/lib"}) {
    if (std::string_view(VEXA_LIBRARY_ARCH) != "") dirs.push_back(std::filesystem::path(base) / VEXA_LIBRARY_ARCH);
    dirs.emplace_back(base);
  }
  return std::any_of(dirs.begin(), dirs.end(),
                     [](const std::filesystem::path& dir) { return tess_is_file(dir / kTesseractLibrary); });
}

void limit_tesseract_threads() {
  // The LSTM runs its matrix products on up to four OpenMP threads a line.
  if (std::getenv("OMP_THREAD_LIMIT") == nullptr) ::setenv("OMP_THREAD_LIMIT", "1", 0);
}

const TesseractLines::Api* TesseractLines::api() { return tess_library().api; }

float tesseract_band_confidence(float confidence) {
  // Measured on the Russian and Spanish pages of scripts/ocr-language-check
  // (8,109 words read, clean and degraded): 95% of the words Tesseract
  // read right stand at 91.5 or above, 99% at 86 or above, while half of
  // those it read wrong stand below 80. Its 92 and above is the high band
  // (90 to 100), 85 to 92 the medium (70 to 90), below 85 the low: the low
  // band then holds 0.54 of the words read wrong and 0.8% of those read
  // right (the program's own recogniser: 0.54 and 2.6% on English pages).
  const float c = std::clamp(confidence, 0.0F, 100.0F);
  if (c >= 92) return 90 + (c - 92) * (10.0F / 8.0F);
  if (c >= 85) return 70 + (c - 85) * (20.0F / 7.0F);
  return c * (70.0F / 85.0F);
}

std::expected<std::shared_ptr<TesseractLines>, Error> TesseractLines::load(std::string_view code,
                                                                           const std::filesystem::path& tessdata) {
  const std::string_view language = tesseract_language(code);
  if (language.empty()) return std::unexpected(Error::load(std::string(code), "no Tesseract language"));
  std::shared_ptr<TesseractLines> lines(new TesseractLines());
  lines->code_ = std::string(code);
  lines->language_ = std::string(language);
  lines->tessdata_ = tessdata.string();
  if (code == "ru" && tess_is_file(tessdata / "eng.traineddata")) lines->language_ += "+eng";
  return lines;
}

std::expected<void, Error> TesseractLines::ready() const {
  if (const TessLoaded& loaded = tess_library(); loaded.api == nullptr)
    return std::unexpected(Error::load(kTesseractLibrary, loaded.error));
  void* instance = take();
  if (instance == nullptr) {
    return std::unexpected(Error::load(
        (std::filesystem::path(tessdata_) / (std::string(tesseract_language(code_)) + ".traineddata")).string(),
        fmt::format("Tesseract could not read the language data \"{}\"", language_)));
  }
  give_back(instance);
  return {};
}

std::vector<Line> TesseractLines::read_lines(const LinePixels& pixels, std::span<const LineBox> boxes,
                                             unsigned threads) const {
  std::vector<Line> read(boxes.size());
  std::atomic<std::size_t> next{0};
  const auto work = [&] {
    for (std::size_t i = next++; i < boxes.size(); i = next++) read[i] = read_line(pixels, boxes[i]);
  };
  const auto helpers = static_cast<unsigned>(
      boxes.empty() ? 0 : std::min<std::size_t>(std::max(threads, 1U), boxes.size()) - 1);
  std::vector<std::thread> beside;
  beside.reserve(helpers);
  for (unsigned t = 0; t < helpers; ++t) beside.emplace_back(work);
  work();
  for (std::thread& thread : beside) thread.join();
  std::vector<Line> out;
  for (Line& line : read)
    if (!line.empty()) out.push_back(std::move(line));
  return out;
}

TesseractLines::~TesseractLines() {
  // Instances exist only once the library is open.
  for (void* instance : idle_) {
    auto* handle = static_cast<TessBaseAPI*>(instance);
    api()->end(handle);
    api()->destroy(handle);
  }
}

void* TesseractLines::take() const {
  {
    const std::lock_guard lock(mutex_);
    if (!idle_.empty()) {
      void* instance = idle_.back();
      idle_.pop_back();
      return instance;
    }
  }
  const Api* library = api();
  return library != nullptr ? tess_instance(*library, tessdata_, language_) : nullptr;
}

void TesseractLines::give_back(void* instance) const {
  if (instance == nullptr) return;
  const std::lock_guard lock(mutex_);
  idle_.push_back(instance);
}

Line TesseractLines::read_line(const LinePixels& pixels, const LineBox& box) const {
  if (pixels.channels != 1 && pixels.channels != 3) return {};
  if (pixels.bytes.size() < std::size_t{pixels.width} * pixels.height * pixels.channels) return {};
  const float h = box.y1 - box.y0;
  if (!(h > 0) || !(box.x1 > box.x0)) return {};
  const float margin = 0.2F * h;
  const auto clamp_to = [](float v, std::uint32_t limit) {
    return static_cast<std::uint32_t>(std::clamp(v, 0.0F, static_cast<float>(limit)));
  };
  const std::uint32_t x0 = clamp_to(std::floor(box.x0 - margin), pixels.width);
  const std::uint32_t x1 = clamp_to(std::ceil(box.x1 + margin), pixels.width);
  const std::uint32_t y0 = clamp_to(std::floor(box.y0 - margin), pixels.height);
  const std::uint32_t y1 = clamp_to(std::ceil(box.y1 + margin), pixels.height);
  if (x1 <= x0 + 1 || y1 <= y0 + 1) return {};
  const std::uint32_t cw = x1 - x0, ch = y1 - y0;
  std::vector<std::uint8_t> grey(std::size_t{cw} * ch);
  for (std::uint32_t y = 0; y < ch; ++y)
    for (std::uint32_t x = 0; x < cw; ++x) grey[std::size_t{y} * cw + x] = tess_grey(pixels, x0 + x, y0 + y);
  auto* instance = static_cast<TessBaseAPI*>(take());
  if (instance == nullptr) return {};
  const Api& tess = *api();  // open, since an instance was made
  tess.set_page_seg_mode(instance, tesseract::PSM_SINGLE_LINE);
  tess.set_image(instance, grey.data(), static_cast<int>(cw), static_cast<int>(ch), 1, static_cast<int>(cw));
  tess.set_resolution(instance, kTessResolution);
  Line words;
  if (tess.recognize(instance, nullptr) == 0) {
    for (Line& line : tess_words(tess, instance, static_cast<float>(x0), static_cast<float>(y0)))
      for (Word& word : line) words.push_back(std::move(word));
  }
  tess.clear(instance);
  give_back(instance);
  return words;
}

std::vector<Line> TesseractLines::read_page(const LinePixels& pixels) const {
  if (pixels.channels != 1 && pixels.channels != 3) return {};
  if (pixels.bytes.size() < std::size_t{pixels.width} * pixels.height * pixels.channels) return {};
  auto* instance = static_cast<TessBaseAPI*>(take());
  if (instance == nullptr) return {};
  const Api& tess = *api();  // open, since an instance was made
  tess.set_page_seg_mode(instance, tesseract::PSM_AUTO);
  tess.set_image(instance, pixels.bytes.data(), static_cast<int>(pixels.width), static_cast<int>(pixels.height),
                 static_cast<int>(pixels.channels), static_cast<int>(pixels.width * pixels.channels));
  // The page's own resolution: a 200-dpi scan declared at 300 dpi is laid
  // out as smaller print than it is, and its rows are cut into pieces that
  // read as fragments of words, some twice (on pdf.js's issue7229.pdf,
  // 0.967 of the Cyrillic words read are words of Tesseract's own reading
  // at the scan's resolution, against 1.000 declared at 200 dpi).
  const float dpi = pixels.dpi >= 70 && pixels.dpi <= 2400 ? pixels.dpi : static_cast<float>(kTessResolution);
  tess.set_resolution(instance, static_cast<int>(std::lround(dpi)));
  std::vector<Line> lines;
  if (tess.recognize(instance, nullptr) == 0) lines = tess_words(tess, instance, 0, 0);
  tess.clear(instance);
  give_back(instance);
  drop_words_read_twice(lines);
  return lines;
}

}  // namespace vexa::ocr
