// Reading Russian and Spanish text with Tesseract's LSTM recognisers:
// libtesseract 5, loaded with dlopen the first time such a page is read,
// and the language data the distribution installs (rus.traineddata,
// spa.traineddata). A page is laid out by Tesseract itself (its lines read
// better than the default engine's detected lines handed over one by one:
// on degraded pages those run two text lines together); a region (a
// table's cell) or a box the PP-OCRv5 detector found is read as one line.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ocr/records.hpp"

namespace vexa::ocr {

inline constexpr const char* kTesseractLibrary = "libtesseract.so.5";
// The label of the words Tesseract reads.
inline constexpr const char* kTesseractLabel = "tesseract";

// Tesseract's name of a language read through it ("ru": "rus", "es":
// "spa"); empty for any other code.
std::string_view tesseract_language(std::string_view code);

// The folders that may hold a language's data, in the order looked in:
// VEXA_MODELS and its "tessdata", TESSDATA_PREFIX and its "tessdata" (each
// when set and not empty), then, unless TESSDATA_PREFIX is set (which
// replaces them, as it does for Tesseract), where Debian's tesseract-ocr-*
// packages put them: /usr/share/tesseract-ocr/5/tessdata, then the 4.00
// folder.
std::vector<std::filesystem::path> tessdata_dirs();
// The first of those folders holding "<language>.traineddata" (a regular
// file) for the code; nothing for a code that is not read through Tesseract.
std::optional<std::filesystem::path> find_tessdata(std::string_view code);
// Whether the library's file lies where the dynamic loader looks for it
// (the folders of LD_LIBRARY_PATH, the folder the build found it in, the
// system's library folders). Nothing is opened: the library is opened only
// when a page or line is first read with it, and a library that is found
// but cannot be opened is then reported by ready().
bool tesseract_installed();
// Limits the OpenMP threads of the library's LSTM to one (OMP_THREAD_LIMIT,
// unless the user set it): lines are read side by side on threads of the
// program's own. OpenMP reads the limit when the library is opened, and the
// environment must not change while another thread may read it, so this is
// called at the start of main, before any thread starts.
void limit_tesseract_threads();

// The threads a page's lines are read on: the engine's (engine_threads),
// at most kTesseractThreads, each holding an instance of the language's
// recogniser of its own.
inline constexpr unsigned kTesseractThreads = 4;
unsigned tesseract_threads();

// A grey (1 byte a pixel) or RGB (3 bytes) image lent for reading.
struct LinePixels {
  std::span<const std::uint8_t> bytes;
  std::uint32_t width = 0, height = 0;
  std::uint32_t channels = 1;
  // The image's resolution, which Tesseract's layout judges the size of
  // text by; 0 (unknown) declares 300 dpi.
  float dpi = 0;
};

// A box of the image to read as one line.
struct LineBox {
  float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

// A word's confidence in the bands of the program's own recogniser (high
// from 90, a suspect below 70) from Tesseract's word confidence: 92 to 100
// become 90 to 100, 85 to 92 become 70 to 90, below 85 the low band, each
// part in proportion.
float tesseract_band_confidence(float confidence);

// Leaves out the words that Tesseract's layout read twice: a word lying
// for the most part (half its box or more) inside a word of another line
// whose letters hold its own (a piece of that word, or the same word read
// less surely) is a second reading of the same print, where Tesseract laid
// a line over a printed one. Lines left without a word go.
void drop_words_read_twice(std::vector<Line>& lines);

// One language's recogniser: each thread that reads takes a Tesseract
// instance of its own from a pool (an instance reads one image at a time),
// so lines may be read on several threads at once.
class TesseractLines {
 public:
  // The recogniser of the language whose data lie in that folder; the
  // library is opened and the data read when the first page or line is
  // (ready()). Russian is read with English beside it ("rus+eng") where
  // eng.traineddata lies in the same folder: Russian documents carry Latin
  // names, codes and units, and a form's English labels (read as Russian
  // by form field detection) came out in Cyrillic letters with the Russian
  // data alone; on the Russian pages measured both read the same words,
  // capitals included. Only letters standing alone ("Нн Рр") were taken
  // for their Latin look-alikes.
  static std::expected<std::shared_ptr<TesseractLines>, Error> load(std::string_view code,
                                                                    const std::filesystem::path& tessdata);
  // Opens the library and reads the language's data (once; later calls
  // answer at once): a Load error naming the library when it cannot be
  // opened, or naming the data file when Tesseract refuses them.
  std::expected<void, Error> ready() const;
  ~TesseractLines();
  TesseractLines(const TesseractLines&) = delete;
  TesseractLines& operator=(const TesseractLines&) = delete;

  const std::string& code() const { return code_; }
  // Tesseract's languages, "rus+eng" (or "rus") or "spa".
  const std::string& languages() const { return language_; }

  // The words of one line, boxed in pixels of the image, in reading order;
  // empty when the box has no area or nothing is read. The box is cut out
  // with a margin of a fifth of its height (clamped to the image).
  Line read_line(const LinePixels& pixels, const LineBox& box) const;
  // The lines of the boxes, read on up to `threads` threads (at least one),
  // in the boxes' order; boxes that read nothing give no line.
  std::vector<Line> read_lines(const LinePixels& pixels, std::span<const LineBox> boxes, unsigned threads) const;
  // The whole image laid out by Tesseract itself (its own page
  // segmentation), line by line in its reading order.
  std::vector<Line> read_page(const LinePixels& pixels) const;

  struct Api;

 private:
  TesseractLines() = default;
  void* take() const;
  void give_back(void* instance) const;
  // The library's interface, opened on first use; null when it cannot be.
  static const Api* api();

  std::string code_;
  std::string language_;
  std::string tessdata_;
  mutable std::mutex mutex_;
  mutable std::vector<void*> idle_;
};

}  // namespace vexa::ocr
