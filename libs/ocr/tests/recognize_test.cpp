#include "ocr/recognize.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <initializer_list>
#include <random>
#include <fstream>
#include <string>
#include <tuple>
#include <vector>

#include "ocr/line_recognizer.hpp"
#include "ocr/text_engine.hpp"
#include "ocr_test_support.hpp"

namespace vexa::ocr {
namespace {

TextLine text_line(const std::u32string& text, std::int32_t top = 10, std::int32_t bottom = 30) {
  TextLine line;
  std::int32_t x = 0;
  for (char32_t c : text) {
    line.chars.push_back({c, x, top + (c == U'g' ? 0 : 2), x + 9, bottom + (c == U'g' ? 5 : 0)});
    x += 10;
  }
  return line;
}

TEST(OcrRecognize, EngineLineSplitsAtSpacesIntoBoxedWords) {
  TextLine line = text_line(U" ag  b\u00E9 ");
  line.chars[2].margin = 0.9f * kSureMargin;   // g
  line.chars[5].margin = 0.95f * kSureMargin;  // b
  line.chars[6].margin = 0.4f * kSureMargin;   // é
  line.chars[4].margin = 0.1f * kSureMargin;   // a space between the words counts for neither
  line.chars[1].probability = 0.2f;            // a class's share of its step does not count
  const Line words = engine_line_words(line);
  ASSERT_EQ(words.size(), 2u);
  EXPECT_EQ(words[0].text, "ag");
  EXPECT_EQ(words[1].text, "b\xC3\xA9");
  // The union of the characters' rectangles.
  EXPECT_EQ(words[0].x0, 10);
  EXPECT_EQ(words[0].y0, 10);
  EXPECT_EQ(words[0].x1, 29);
  EXPECT_EQ(words[0].y1, 35);
  EXPECT_EQ(words[1].x0, 50);
  EXPECT_EQ(words[1].y0, 12);
  EXPECT_EQ(words[1].x1, 69);
  EXPECT_EQ(words[1].y1, 30);
  // A word's confidence is its weakest character's margin, as a percentage of
  // a sure margin.
  for (const Word& w : words) EXPECT_EQ(w.engine, kEngineLabel);
  ASSERT_TRUE(words[0].confidence && words[1].confidence);
  EXPECT_FLOAT_EQ(*words[0].confidence, 90.0f);
  EXPECT_FLOAT_EQ(*words[1].confidence, 40.0f);
  // Other white space is part of a word, but a word of only white space is dropped.
  const Line tabbed = engine_line_words(text_line(U"a\tb \t "));
  ASSERT_EQ(tabbed.size(), 1u);
  EXPECT_EQ(tabbed[0].text, "a\tb");
}

// The words of a line decoded from per-step logits: every class not named
// scores 0, a step names its classes and their logits. The alphabet is
// "a", "d", "l", "o", "t", "\u00E4" and the space; `extra` classes follow
// that score nothing, as a model scoring many more classes would.
std::vector<Word> words_of_steps(const std::vector<std::vector<std::pair<std::size_t, float>>>& steps,
                                 std::size_t extra = 0) {
  std::vector<std::string> alphabet = {"a", "d", "l", "o", "t", "\xC3\xA4", " "};
  const std::size_t classes = alphabet.size() + 1 + extra;
  for (std::size_t k = 0; k < extra; ++k) alphabet.push_back("x");
  std::vector<float> scores(steps.size() * classes, 0.0f);
  for (std::size_t t = 0; t < steps.size(); ++t)
    for (const auto& [k, v] : steps[t]) scores[t * classes + k] = v;
  TextLine line;
  std::int32_t x = 0;
  for (const auto& c : text_engine_steps::decode_steps(scores, steps.size(), classes, alphabet)) {
    line.chars.push_back({c.ch, x, 0, x + 9, 20, c.probability, text_engine_steps::letter_margin(c)});
    x += 10;
  }
  return engine_line_words(line);
}

// A word's confidence comes from its weakest character's margin over its
// rivals, at the step that reads it best: the best other non-blank class,
// and the blank at half weight. Blank steps between letters do not count:
// on real pages a doubtful blank or a space class near winning between two
// letters flagged words read right about as often as misread ones.
TEST(OcrRecognize, WordConfidenceFromDecodedSteps) {
  enum : std::size_t { blank = 0, a = 1, d = 2, l = 3, o = 4, t = 5, a_umlaut = 6, space = 7 };
  using Steps = std::vector<std::vector<std::pair<std::size_t, float>>>;
  struct Case {
    const char* name;
    Steps steps;
    std::vector<std::string> texts;
    std::vector<float> confidences;
    std::size_t extra = 0;
  };
  // Each letter 6 above every other class: its share of the step is 0.98
  // among the 8 classes, 0.66 among 208.
  const Steps clean = {{{blank, 6}}, {{t, 6}}, {{blank, 6}}, {{o, 6}}, {{o, 5}}, {{blank, 6}}, {{l, 6}}};
  const std::vector<Case> cases = {
      {"clean word", clean, {"tol"}, {100}},
      // The same scores among 200 more classes: the margin does not move.
      {"clean word, more classes", clean, {"tol"}, {100}, 200},
      // "o" beats "a" by ln 20 at its better step (ln 2 at the other):
      // 50 x log10(20) = 65.05, low, though its share of the step is 0.95.
      {"one weak letter",
       {{{t, 12}}, {{blank, 9}}, {{o, 9}, {a, 8.3069f}}, {{o, 9}, {a, 6.0043f}}, {{blank, 9}}, {{l, 12}}},
       {"tol"},
       {65.05f}},
      {"a letter the alphabet has in a variant",
       {{{d, 12}}, {{blank, 9}}, {{a, 10}, {a_umlaut, 7.6f}}, {{blank, 9}}, {{t, 12}}},
       {"dat"},
       {52.12f}},
      // "t" stands 6 above every letter but only 2 above the blank: 2 x 2 counts.
      {"a thin letter the blank nearly took",
       {{{a, 12}}, {{blank, 9}}, {{t, 6}, {blank, 4}}, {{blank, 9}}},
       {"at"},
       {86.86f}},
      // A blank that barely parts two l's: the letters themselves are sure.
      {"doubled letter, doubtful blank",
       {{{a, 12}}, {{l, 12}}, {{blank, 6}, {l, 5.9f}}, {{l, 12}}},
       {"all"},
       {100}},
      // The space class nearly wins between "d" and "o": one word, sure letters.
      {"missed space",
       {{{a, 12}}, {{blank, 9}}, {{d, 12}}, {{blank, 6}, {space, 5.8f}}, {{o, 12}}},
       {"ado"},
       {100}},
      // A space read: two words, each its own weakest letter.
      {"two words",
       {{{a, 12}}, {{blank, 9}}, {{d, 12}, {a, 10}}, {{space, 12}}, {{t, 12}}, {{o, 12}, {d, 9.5f}}},
       {"ad", "to"},
       {43.43f, 54.29f}},
      // A tie goes to the first class and leaves no margin.
      {"a tie", {{{a, 12}}, {{blank, 9}}, {{t, 7}, {l, 7}}}, {"al"}, {0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<Word> words = words_of_steps(c.steps, c.extra);
    ASSERT_EQ(words.size(), c.texts.size());
    for (std::size_t i = 0; i < words.size(); ++i) {
      EXPECT_EQ(words[i].text, c.texts[i]);
      ASSERT_TRUE(words[i].confidence);
      EXPECT_NEAR(*words[i].confidence, c.confidences[i], 0.02f) << words[i].text;
    }
  }
}

// A word's box narrows to its own ink: to the columns with ink in two
// pixels at least, and to the rows around the inkiest row of the box's
// middle half up to a blank row, so that a neighbouring line reaching into
// the box (even with more ink than the word's own rows) stays out.
TEST(OcrRecognize, WordBoxesNarrowToTheirOwnInk) {
  constexpr std::uint32_t kWidth = 100, kHeight = 60;
  struct Block {
    std::uint32_t x0, y0, x1, y1;
    bool solid = false;  // a neighbouring line's ink; a word's letters are striped
  };
  struct Case {
    const char* name;
    std::vector<Block> ink;
    Word expected;  // box only
  };
  const Word box{.x0 = 10, .y0 = 10, .x1 = 90, .y1 = 50};
  const std::vector<Case> cases = {
      {"own letters only", {{20, 24, 70, 34}}, {.x0 = 20, .y0 = 24, .x1 = 70, .y1 = 34}},
      // The line below fills the bottom quarter solidly, parted by blank rows.
      {"heavier line below", {{20, 22, 70, 34}, {10, 42, 90, 50, true}}, {.x0 = 10, .y0 = 22, .x1 = 90, .y1 = 34}},
      {"heavier line above", {{10, 10, 90, 17, true}, {30, 24, 60, 36}}, {.x0 = 10, .y0 = 24, .x1 = 90, .y1 = 36}},
      // One dark pixel in a column is a speck, not a letter.
      {"speck beside the word", {{30, 24, 60, 36}, {80, 30, 81, 31}}, {.x0 = 30, .y0 = 24, .x1 = 60, .y1 = 36}},
      {"no ink", {}, box},
  };
  // The same page as RGB and as its grey plane alone.
  for (const std::uint32_t channels : {3u, 1u}) {
    for (const Case& c : cases) {
      std::vector<std::uint8_t> pixels(std::size_t{kWidth} * kHeight * channels, 255);
      for (const Block& b : c.ink) {
        for (std::uint32_t y = b.y0; y < b.y1; ++y) {
          for (std::uint32_t x = b.x0; x < b.x1; ++x) {
            if (b.solid || (x + y) % 3 != 0)
              std::fill_n(pixels.begin() + (std::size_t{y} * kWidth + x) * channels, channels, 0);
          }
        }
      }
      Word word = box;
      trim_word_to_ink(pixels, kWidth, kHeight, word, channels);
      EXPECT_EQ(std::tie(word.x0, word.y0, word.x1, word.y1),
                std::tie(c.expected.x0, c.expected.y0, c.expected.x1, c.expected.y1))
          << c.name << ", " << channels << " channels";
    }
  }
}

TEST(OcrRecognize, EngineLinesDropAbsentAndEmptyLines) {
  std::vector<std::optional<TextLine>> read = {text_line(U"one"), std::nullopt, text_line(U"   "), TextLine{},
                                               text_line(U"two three")};
  const auto lines = engine_lines(read);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].size(), 1u);
  ASSERT_EQ(lines[1].size(), 2u);
  EXPECT_EQ(lines[1][1].text, "three");
}


class OcrRecognizeModels : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!testing::have_models()) GTEST_SKIP() << "no runtime or models in the build folder (scripts/setup)";
    auto built = build_backend(testing::build_models() / "text-detection.onnx",
                               testing::build_models() / "text-recognition.onnx");
    ASSERT_TRUE(built) << built.error().message();
    backend = *built;
    auto image = testing::test_image("hello-line.pgm");
    ASSERT_TRUE(image);
    hello = std::move(*image);
  }
  // The default model read as a line recogniser: its classes are blank,
  // the character list without the final space, and the space.
  LineRecognizer as_line_recognizer() const {
    std::ifstream in(testing::build_models() / "text-recognition.txt", std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto entries = alphabet_entries(text);
    entries.pop_back();
    auto model = Model::load(testing::build_models() / "text-recognition.onnx");
    return {model ? *model : nullptr, std::move(entries)};
  }
  std::shared_ptr<ModelBackend> backend;
  std::optional<Image> hello;
};

std::vector<std::string> texts(const std::vector<Line>& lines) {
  std::vector<std::string> out;
  for (const auto& line : lines)
    for (const auto& w : line) out.push_back(w.text);
  return out;
}

TEST_F(OcrRecognizeModels, DefaultEngineReadsARenderedLine) {
  for (const char* language : {"en", "RU", "de"}) {
    SCOPED_TRACE(language);
    RecognizeOptions options;
    options.language = language;
    auto lines = backend->recognize_page(*hello, options);
    ASSERT_TRUE(lines) << lines.error().message();
    ASSERT_EQ(lines->size(), 1u);
    EXPECT_EQ(texts(*lines), (std::vector<std::string>{"Hello", "world", "2026"}));
    float previous_right = 0;
    for (const Word& w : lines->front()) {
      EXPECT_EQ(w.engine, kEngineLabel);
      // A clean line is read surely, every word in the high band.
      ASSERT_TRUE(w.confidence);
      EXPECT_GE(*w.confidence, 90.0F) << w.text;
      EXPECT_LE(*w.confidence, 100.0F) << w.text;
      EXPECT_TRUE(w.usable_box());
      // Words left to right, apart, their boxes narrowed to their own ink,
      // which lies in rows 28..55 of the image.
      EXPECT_GE(w.x0, previous_right);
      EXPECT_GE(w.y0, 28);
      EXPECT_LE(w.y0, 31);
      EXPECT_GE(w.y1, 53);
      EXPECT_LE(w.y1, 56);
      EXPECT_GE(w.x0, 0);
      EXPECT_LE(w.x1, 600);
      previous_right = w.x1;
    }
    // "Hello" starts at x = 10 and "2026" ends near x = 313.
    EXPECT_NEAR(lines->front().front().x0, 10, 6);
    EXPECT_NEAR(lines->front().back().x1, 313, 8);
  }
}

// A paragraph of small print (6-point Times at 300 dpi, lines 25 pixels
// apart) on a Letter page: the detector reads the page at under a third of
// its size, and its boxes of these lines reach well into their neighbours.
// Every word is read, none run together or short of a letter.
TEST_F(OcrRecognizeModels, SmallPrintOnAPageReadsEveryWord) {
  auto paragraph = testing::test_image("small-print.pgm");
  ASSERT_TRUE(paragraph);
  constexpr std::uint32_t kWidth = 2550, kHeight = 3300, kLeft = 400, kTop = 1500;
  std::vector<std::uint8_t> page(std::size_t{kWidth} * kHeight * 4, 255);
  const std::uint32_t pw = paragraph->width();
  for (std::uint32_t y = 0; y < paragraph->height(); ++y)
    std::copy_n(paragraph->bytes().data() + std::size_t{y} * pw * 4, std::size_t{pw} * 4,
                page.data() + (std::size_t{kTop + y} * kWidth + kLeft) * 4);
  auto image = Image::create(std::move(page), kWidth, kHeight);
  ASSERT_TRUE(image);
  RecognizeOptions options;
  options.language = "en";
  auto lines = backend->recognize_page(*image, options);
  ASSERT_TRUE(lines) << lines.error().message();
  std::vector<std::string> read;
  for (const Line& line : *lines) {
    std::string text;
    for (const Word& w : line) text += (text.empty() ? "" : " ") + w.text;
    read.push_back(text);
  }
  EXPECT_EQ(read, (std::vector<std::string>{"the small print of a page is read at the height of its",
                                            "letters, so that no letter and no space between words is",
                                            "lost where the lines of a paragraph stand close together"}));
}

// A page handed over is read as the same page lent: a grey one from its
// grey plane alone, a coloured one (the line printed in dark blue on
// cream) from its RGB copy.
TEST_F(OcrRecognizeModels, AnOwnedPageReadsAsTheSameImageLent) {
  std::vector<std::uint8_t> tinted = hello->bytes();
  for (std::size_t i = 0; i < tinted.size(); i += 4) {
    const unsigned v = tinted[i];
    tinted[i] = static_cast<std::uint8_t>(v * 200 / 255);
    tinted[i + 1] = static_cast<std::uint8_t>(20 + v * 210 / 255);
    tinted[i + 2] = static_cast<std::uint8_t>(60 + v * 120 / 255);
  }
  auto coloured = Image::create(std::move(tinted), hello->width(), hello->height());
  ASSERT_TRUE(coloured);
  for (const Image* image : {&*hello, &*coloured}) {
    auto lent = backend->recognize_page(*image, RecognizeOptions{});
    ASSERT_TRUE(lent) << lent.error().message();
    ASSERT_FALSE(lent->empty());
    auto owned = backend->recognize_owned_page(*image, RecognizeOptions{});
    ASSERT_TRUE(owned) << owned.error().message();
    EXPECT_EQ(*owned, *lent);
  }
}

TEST_F(OcrRecognizeModels, RussianAndSpanishNeedTheirRecognisers) {
  backend->tesseract_ru = nullptr;
  backend->tesseract_es = nullptr;
  for (const char* language : {"ru", "es"}) {
    for (bool ppocr : {false, true}) {
      SCOPED_TRACE(language);
      RecognizeOptions options{language, ppocr};
      auto lines = backend->recognize_page(*hello, options);
      ASSERT_FALSE(lines);
      // The refusal names the language, not missing models: English reads.
      EXPECT_EQ(lines.error().kind, Error::Kind::LanguageMissing);
      EXPECT_EQ(lines.error().what, language);
      const std::string message = lines.error().message();
      EXPECT_NE(message.find(fmt::format("language \"{}\"", language)), std::string::npos) << message;
      EXPECT_EQ(message.find("models are not installed"), std::string::npos) << message;
      EXPECT_FALSE(backend->recognize_region(*hello, 5, 15, 330, 70, options));
    }
  }
}

TEST_F(OcrRecognizeModels, OwnLanguageReadsEachWordWithItsRecogniser) {
  backend->tesseract_es = nullptr;
  backend->cyrillic = as_line_recognizer();
  ASSERT_TRUE(backend->cyrillic->model);
  RecognizeOptions options{"ru", true};  // no detector file: the engine finds the words
  auto lines = backend->recognize_page(*hello, options);
  ASSERT_TRUE(lines) << lines.error().message();
  std::string joined;
  for (const auto& line : *lines)
    for (const Word& w : line) {
      EXPECT_EQ(w.engine, kPpocrLabel);
      // This model's scores are probabilities already, so the softmax taken
      // over them again gives a low but positive confidence.
      ASSERT_TRUE(w.confidence);
      EXPECT_GT(*w.confidence, 0);
      EXPECT_LE(*w.confidence, 100);
      joined += (joined.empty() ? "" : " ") + w.text;
    }
  EXPECT_EQ(joined, "Hello world 2026");

  // A region is read as one line, only for a language with a recogniser.
  auto region = backend->recognize_region(*hello, 5, 15, 330, 70, options);
  ASSERT_TRUE(region);
  EXPECT_EQ(region->first, "Hello world 2026");
  EXPECT_GT(region->second, 0);
  EXPECT_FALSE(backend->recognize_region(*hello, 5, 15, 330, 70, RecognizeOptions{"en", false}));
  EXPECT_FALSE(backend->recognize_region(*hello, 5, 15, 330, 70, RecognizeOptions{"es", false}));
}

TEST_F(OcrRecognizeModels, BlankPageHasNoLines) {
  auto blank = Image::create(std::vector<std::uint8_t>(300 * 200 * 4, 255), 300, 200);
  ASSERT_TRUE(blank);
  auto lines = backend->recognize_page(*blank, RecognizeOptions{});
  ASSERT_TRUE(lines) << lines.error().message();
  EXPECT_TRUE(lines->empty());
}

// Grey pages of 600 x 200 pixels holding the line image at the given rows
// (its top), white elsewhere. `thin` keeps only every other ink column of
// the line, as a harsh threshold leaves thin strokes broken; `speckle`
// darkens that share of the pixels around the line's letters, as a dirty
// scan does.
Image stacked_lines(const Image& line, std::initializer_list<std::uint32_t> tops, bool thin = false,
                    double speckle = 0) {
  const std::uint32_t w = line.width(), h = 200;
  std::vector<std::uint8_t> px(std::size_t{w} * h * 4, 255);
  std::mt19937 random(7);
  std::uniform_real_distribution<double> unit(0, 1);
  for (const std::uint32_t top : tops)
    for (std::uint32_t y = 0; y < line.height(); ++y)
      for (std::uint32_t x = 0; x < w; ++x) {
        const std::uint8_t* from = &line.bytes()[(std::size_t{y} * w + x) * 4];
        std::uint8_t* to = &px[(std::size_t{top + y} * w + x) * 4];
        std::uint8_t v = thin && from[0] < 128 && x % 2 == 1 ? 255 : from[0];
        if (unit(random) < speckle) v = 60;
        to[0] = to[1] = to[2] = v;
      }
  return std::move(*Image::create(std::move(px), w, h));
}

// A cleaned-up page is read from the page as it stood before the clean-up,
// and a line read unsurely there (a speckled one) again from the cleaned
// page: the cleaned line of broken strokes alone reads "Hellc wore".
TEST_F(OcrRecognizeModels, ACleanedPageKeepsTheSurerReadingOfEachLine) {
  auto thin_alone = backend->recognize_owned_page(stacked_lines(*hello, {20}, true), RecognizeOptions{});
  ASSERT_TRUE(thin_alone) << thin_alone.error().message();
  ASSERT_NE(texts(*thin_alone), (std::vector<std::string>{"Hello", "world", "2026"}));
  struct Case {
    const char* name;
    Image cleaned, plain;
  };
  const Case cases[] = {
      {"clean page, broken strokes after the clean-up", stacked_lines(*hello, {20}, true), stacked_lines(*hello, {20})},
      {"speckled page, clean after the clean-up", stacked_lines(*hello, {20}), stacked_lines(*hello, {20}, false, 0.3)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto lines = backend->recognize_cleaned_page(c.cleaned, c.plain, RecognizeOptions{});
    ASSERT_TRUE(lines) << lines.error().message();
    ASSERT_EQ(lines->size(), 1u);
    EXPECT_EQ(texts(*lines), (std::vector<std::string>{"Hello", "world", "2026"}));
    for (const Word& w : lines->front()) {
      // Boxes narrowed to the ink of the page each line was read from.
      EXPECT_GE(w.y0, 20 + 28 - 3) << w.text;
      EXPECT_LE(w.y1, 20 + 56) << w.text;
    }
  }
  // Pages that differ in size are not read one through the other.
  auto other = backend->recognize_cleaned_page(stacked_lines(*hello, {20}, true), *hello, RecognizeOptions{});
  ASSERT_TRUE(other) << other.error().message();
  EXPECT_EQ(*other, *thin_alone);
}

}  // namespace
}  // namespace vexa::ocr
