#include "ocr/tesseract_lines.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "ocr/backend.hpp"
#include "ocr_test_support.hpp"

namespace vexa::ocr {
namespace {

TEST(OcrTesseract, LanguageDataAreLookedForWhereTheSettingsSayFirst) {
  testing::TempDir models, prefix;
  testing::write_file(prefix / "tessdata" / "rus.traineddata", "x");
  testing::write_file(prefix / "tessdata" / "spa.traineddata", "x");
  testing::write_file(models / "spa.traineddata", "x");
  const testing::ScopedEnv vexa_models("VEXA_MODELS", models.path().string());
  const testing::ScopedEnv tessdata_prefix("TESSDATA_PREFIX", prefix.path().string());
  // A prefix set replaces the distribution's folders.
  EXPECT_EQ(tessdata_dirs(), (std::vector<std::filesystem::path>{models.path(), models.path() / "tessdata",
                                                                  prefix.path(), prefix.path() / "tessdata"}));
  // The model folder wins for Spanish; Russian is found in the prefix's
  // tessdata folder; English is no Tesseract language here.
  EXPECT_EQ(find_tessdata("es"), models.path());
  EXPECT_EQ(find_tessdata("ru"), prefix.path() / "tessdata");
  EXPECT_FALSE(find_tessdata("en"));
  EXPECT_FALSE(find_tessdata("RU"));
  {
    const testing::ScopedEnv unset("TESSDATA_PREFIX", std::nullopt);
    EXPECT_EQ(tessdata_dirs(), (std::vector<std::filesystem::path>{
                                   models.path(), models.path() / "tessdata", "/usr/share/tesseract-ocr/5/tessdata",
                                   "/usr/share/tesseract-ocr/4.00/tessdata"}));
  }
}

TEST(OcrTesseract, APieceOfAWordReadAgainOnAnotherLineIsLeftOut) {
  // Tesseract's layout sometimes lays a second line over a printed one and
  // reads pieces of its words again ("асположение" inside "расположение",
  // taken from pdf.js's issue7229.pdf): those pieces go; words of lines
  // that only touch, and a piece's own word, stay.
  const auto word = [](std::string text, float confidence, float x0, float y0, float x1, float y1) {
    return Word{std::move(text), "tesseract", confidence, x0, y0, x1, y1};
  };
  std::vector<Line> lines = {
      {word("Наличие", 89, 100, 100, 160, 120), word("расположение", 95, 170, 100, 280, 120),
       word("фонарей", 75, 290, 100, 350, 120)},
      {word("асположение", 83, 178, 104, 276, 116), word("фонарей", 94, 290, 104, 350, 116),
       word("сиг", 40, 360, 104, 380, 116)},
      // The next printed line, whose boxes reach a little into the first.
      {word("местах", 95, 100, 118, 160, 138), word("рас", 90, 170, 118, 200, 138)},
  };
  drop_words_read_twice(lines);
  std::vector<std::vector<std::string>> texts;
  for (const Line& line : lines) {
    texts.emplace_back();
    for (const Word& w : line) texts.back().push_back(w.text);
  }
  EXPECT_EQ(texts, (std::vector<std::vector<std::string>>{
                       {"Наличие", "расположение"}, {"фонарей", "сиг"}, {"местах", "рас"}}));
}

TEST(OcrTesseract, ConfidencesFallInTheProgramsBands) {
  struct Case {
    float tesseract, band;
  };
  for (const Case& c : {Case{100, 100}, Case{96, 95}, Case{92, 90}, Case{88.5F, 80}, Case{85, 70}, Case{42.5F, 35},
                        Case{0, 0}, Case{-1, 0}, Case{120, 100}}) {
    EXPECT_NEAR(tesseract_band_confidence(c.tesseract), c.band, 1e-4) << c.tesseract;
  }
}

// A back end built from the build folder's models, with Tesseract and its
// Russian and Spanish data as the distribution installs them.
class OcrTesseractLines : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!testing::have_models()) GTEST_SKIP() << "no runtime or models in the build folder (scripts/setup)";
    auto built = build_backend(testing::build_models() / "text-detection.onnx",
                               testing::build_models() / "text-recognition.onnx");
    ASSERT_TRUE(built) << built.error().message();
    backend = *built;
    if (!backend->tesseract_ru || !backend->tesseract_es)
      GTEST_SKIP() << "no Tesseract 5 with rus and spa data (scripts/setup installs them)";
  }
  static Image fixture(const char* name) {
    auto image = testing::test_image(name);
    EXPECT_TRUE(image) << name;
    return std::move(*image);
  }
  static std::string joined(const std::vector<Line>& lines) {
    std::string out;
    for (const Line& line : lines)
      for (const Word& word : line) out += (out.empty() ? "" : " ") + word.text;
    return out;
  }
  std::shared_ptr<ModelBackend> backend;
};

TEST_F(OcrTesseractLines, RussianAndSpanishLinesReadLetterForLetter) {
  struct Case {
    const char* file;
    const char* language;
    const char* text;
  };
  for (const Case& c : {Case{"russian-line.pgm", "ru", "Съешь ещё этих мягких булок, 1945"},
                        Case{"spanish-line.pgm", "es", "¿Añadió él una señal? ¡Sí, mañana!"}}) {
    SCOPED_TRACE(c.language);
    const Image image = fixture(c.file);
    for (bool ppocr_det : {false, true}) {
      auto lines = backend->recognize_page(image, RecognizeOptions{c.language, ppocr_det});
      ASSERT_TRUE(lines) << lines.error().message();
      ASSERT_EQ(lines->size(), 1u);
      EXPECT_EQ(joined(*lines), c.text);
      float previous_left = -1;
      for (const Word& word : lines->front()) {
        EXPECT_EQ(word.engine, kTesseractLabel);
        // A clean line: no word is a suspect (below 70).
        ASSERT_TRUE(word.confidence) << word.text;
        EXPECT_GE(*word.confidence, 70.0F) << word.text;
        EXPECT_LE(*word.confidence, 100.0F);
        // Boxes on the page, left to right, around the ink (rows 20 to 52
        // of the image).
        EXPECT_TRUE(word.usable_box());
        EXPECT_GT(word.x0, previous_left) << word.text;
        EXPECT_GE(word.y0, 14.0F);
        EXPECT_LE(word.y1, 58.0F);
        previous_left = word.x0;
      }
      EXPECT_NEAR(lines->front().front().x0, 12, 4);
    }
    // A region is read as one line, its confidence the weakest word's.
    auto region = backend->recognize_region(image, 4, 8, 630, 60, RecognizeOptions{c.language, false});
    ASSERT_TRUE(region);
    EXPECT_EQ(region->first, c.text);
    EXPECT_GE(region->second, 70.0F);
  }
}

}  // namespace
}  // namespace vexa::ocr
