// The OCR back end: the model files found on disk, loaded once for the
// process, and the recognition of pages and regions through them.
#pragma once

#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ocr/records.hpp"
#include "ocr/runtime.hpp"
#include "ocr/text_engine.hpp"

namespace vexa::ocr {

class TesseractLines;

// The default engine's label, written into the words it reads.
inline constexpr const char* kEngineLabel = "vexa";
inline constexpr const char* kPpocrLabel = "ppocr";

// The built-in alphabets: the default engine's 96 characters, and the
// Latin and Cyrillic line recognisers' entries (one a line).
std::string_view default_alphabet();
std::string_view latin_alphabet();
std::string_view cyrillic_alphabet();
// Splits an alphabet text into entries: lines at line feeds, a carriage
// return before one dropped, no empty entry after a final line feed.
std::vector<std::string> alphabet_entries(std::string_view text);

// A line recogniser: a loaded model and its alphabet entries.
struct LineRecognizer {
  std::shared_ptr<Model> model;
  std::vector<std::string> alphabet;
};

// The recogniser interface; one shared instance per process.
class Backend {
 public:
  virtual ~Backend() = default;
  virtual std::string name() const = 0;
  virtual bool available() const = 0;
  virtual std::vector<std::pair<std::string, std::string>> languages() const = 0;
  virtual std::expected<std::vector<Line>, Error> recognize_page(const Image& image,
                                                                 const RecognizeOptions& options) const = 0;
  // The same for an image the caller has no more use for: a back end may
  // take its pixels over and free them as soon as it holds what it reads,
  // so that the page is not held twice while it is read.
  virtual std::expected<std::vector<Line>, Error> recognize_owned_page(Image image,
                                                                       const RecognizeOptions& options) const {
    return recognize_page(image, options);
  }
  // A cleaned-up page (denoised or binarised) with the same page as it
  // stood before the clean-up, of the same size and geometry: a back end
  // may find and read the lines on the plain page and turn to the cleaned
  // one where it reads a line unsurely. Both are taken over as above. This
  // default reads the cleaned page alone.
  virtual std::expected<std::vector<Line>, Error> recognize_cleaned_page(Image cleaned, Image plain,
                                                                         const RecognizeOptions& options) const {
    { const Image freed = std::move(plain); }
    return recognize_owned_page(std::move(cleaned), options);
  }
  virtual std::optional<std::pair<std::string, float>> recognize_region(
      const Image& image, float x0, float y0, float x1, float y1, const RecognizeOptions& options) const = 0;
};

struct ModelPair {
  std::filesystem::path detection;
  std::filesystem::path recognition;
};

class ModelBackend final : public Backend {
 public:
  std::shared_ptr<TextEngine> engine;
  std::optional<LineRecognizer> cyrillic;
  std::optional<LineRecognizer> latin;
  // The default recognition model read as a line recogniser (its classes
  // are the blank, the alphabet and a space), where its alphabet ends in the
  // space: what judges a page's orientation.
  std::optional<LineRecognizer> default_lines;
  // Russian and Spanish read line by line with Tesseract, where no PP-OCR
  // recogniser of theirs is installed and Tesseract and its data are.
  std::shared_ptr<const TesseractLines> tesseract_ru;
  std::shared_ptr<const TesseractLines> tesseract_es;
  const TesseractLines* tesseract_for(std::string_view language) const;
  // Whether Tesseract lays out and reads the whole page for these options
  // (a language it reads, without the PP-OCR detector's lines).
  bool tesseract_reads_page(const RecognizeOptions& options) const;

  std::string name() const override;
  bool available() const override;
  std::vector<std::pair<std::string, std::string>> languages() const override;
  std::expected<std::vector<Line>, Error> recognize_page(const Image& image,
                                                         const RecognizeOptions& options) const override;
  std::expected<std::vector<Line>, Error> recognize_owned_page(Image image,
                                                               const RecognizeOptions& options) const override;
  // The default engine finds and reads the lines on the plain page and
  // reads again from the cleaned one the lines it reads unsurely, keeping
  // the surer reading; every other path reads the cleaned page alone.
  std::expected<std::vector<Line>, Error> recognize_cleaned_page(Image cleaned, Image plain,
                                                                 const RecognizeOptions& options) const override;
  std::optional<std::pair<std::string, float>> recognize_region(
      const Image& image, float x0, float y0, float x1, float y1,
      const RecognizeOptions& options) const override;
};

// The resolution a scan is brought up to before it is read
// (PreprocessOptions::working_dpi): 300, where the models read best,
// whatever resolution the page was asked to be rendered at (a page asked
// at 150 dpi, or scanned at 150 ppi, reads markedly worse as it stands);
// 0 (read as rendered) for a page that Tesseract lays out, whose lines run
// together and whose table columns read as one when brought up.
inline constexpr float kWorkingDpi = 300.0F;
float working_dpi(const Backend& backend, const RecognizeOptions& options);

std::vector<std::filesystem::path> model_dirs();
std::optional<ModelPair> model_pair_in(const std::filesystem::path& dir);
std::optional<ModelPair> find_model_dir();
// Whether a language's own line recogniser is installed: for "ru" the
// Cyrillic one in a model folder, or Tesseract with its Russian data
// (rus.traineddata), for "es" the Latin one, or Tesseract with spa.traineddata;
// true for a language that the default models read. Looks for the files
// (and whether the Tesseract library can be opened) and loads no model.
bool language_model_installed(std::string_view language);
// The engine that reads a language here: "ppocr" for a PP-OCR recogniser
// of its own, "tesseract" for Tesseract's, the default engine's label
// otherwise; empty for "ru" or "es" without a recogniser.
std::string language_engine(std::string_view language);
// The language read when none is given, at every entry point: "ru" where
// its own recogniser is installed, else "en" (the default models read
// Latin letters and digits, so a scan is still read rather than refused).
std::string default_language();
// The codes of the languages that can be read here, in the order en, ru,
// es: "en" where a model pair is found, "ru" and "es" where their own
// recognisers are too. Looks for the files and loads nothing.
std::vector<std::string> installed_languages();
// Nothing when the language can be read here; otherwise the refusal
// (LanguageMissing) that names it and the installed languages. A language
// without a path of its own is read by the default models.
std::optional<Error> language_refusal(std::string_view language);
std::expected<std::shared_ptr<Model>, Error> load_model(const std::filesystem::path& path);
std::expected<std::shared_ptr<ModelBackend>, Error> build_backend(const std::filesystem::path& detection,
                                                                  const std::filesystem::path& recognition);
std::expected<std::shared_ptr<ModelBackend>, Error> load_backend();
// The process-wide PP-OCRv5 detector, loaded on the first call; null when there is none.
std::shared_ptr<Model> ppocr_detector();

// The default path: the engine finds and reads the lines (Russian and
// Spanish words are read one by one with their line recogniser).
std::expected<std::vector<Line>, Error> recognize_default(const ModelBackend& backend, const std::string& language,
                                                          const Image& image);

}  // namespace vexa::ocr
