/*
 * Tests the way from recognised words to a reviewed result: word_report turns recognition results
 * into JSON, ocr_words can keep them in the session as a review, and ocr_review_apply corrects,
 * applies or discards that review. A fake recogniser gives three known words per page, so counts,
 * boxes and page text can be predicted. The session keeps at most one review per document, found
 * by a handle. A successful apply or discard uses the review up, while a refused call keeps it, so
 * most tests check the session after each refusal.
 */
#include "automation/ocr/ocr_review.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <filesystem>
#include <limits>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "automation/ocr/ocr_options.hpp"
#include "automation/ocr/ocr_report.hpp"
#include "automation/ocr/ocr_tools.hpp"
#include "automation/dispatcher.hpp"
#include "edit_test_support.hpp"
#include "testing/pdf_builder.hpp"

namespace vexa::automation {
namespace {

namespace fs = std::filesystem;
using engine::ocr::PageOutcome;
using engine::ocr::PageWord;
using nlohmann::json;
using test_support::call_error;
using test_support::call_json;

// The one answer for a handle that was replaced, discarded, already applied or not given out for
// this document.
constexpr std::string_view kUnknownReview =
    "unknown OCR review for this document; call ocr_words with retain_review";

// ---- The word report ----

PageWord report_word(std::optional<float> confidence, ::vexa::ocr::PagePoint origin = {10, 80},
                     ::vexa::ocr::PagePoint across = {30, 0}, ::vexa::ocr::PagePoint up = {0, 10}) {
  // A word is placed by its lower left corner and two edge vectors, in page points with y going
  // up. The defaults cover x 10 to 40 and y 80 to 90, which on a page 200 by 100 is the box 10,
  // 10, 30, 10 measured from the top left.
  return PageWord{"word", "vexa", confidence, origin, across, up};
}

render::PageInfo report_page_info(float x0, float y0, float x1, float y1, std::uint16_t rotation = 0) {
  render::PageInfo info;
  info.x0 = x0;
  info.y0 = y0;
  info.x1 = x1;
  info.y1 = y1;
  // A quarter turn swaps the displayed width and height, while x0 to y1 keep describing the
  // unrotated page. A 200 by 100 page at 90 degrees is shown as 100 by 200.
  const bool turned = rotation == 90 || rotation == 270;
  // At least one point, so a page box without any width still has a displayed width of 1. The flat
  // page tested further down depends on this.
  info.width = std::max(1.0F, turned ? y1 - y0 : x1 - x0);
  info.height = std::max(1.0F, turned ? x1 - x0 : y1 - y0);
  info.rotation = rotation;
  return info;
}

// `suspects` is a running total owned by the caller; the report adds to it and does not reset it.
json report_of(const std::vector<PageOutcome>& outcomes, const std::vector<render::PageInfo>& pages,
               std::uint64_t& suspects) {
  return ocr_tools::word_report(outcomes, pages, suspects);
}

TEST(OcrWordReport, ConfidenceBandsAndSuspects) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // `shown` is the answer's JSON text: one decimal, as a reader sees it.
  const struct {
    std::optional<float> confidence;
    const char* shown;
    // From 90 up is "high", from 70 up is "medium" and anything lower is "low". A word without a
    // confidence has no band.
    json band;
    // True exactly for the rows in the low band. A missing confidence is not suspect but NaN is,
    // although both are shown as null.
    bool suspect;
  } cases[] = {
      {87.3F, "87.3", "medium", false},
      {98.1F, "98.1", "high", false},
      {89.96F, "90.0", "medium", false},  // the band uses the unrounded value
      {90.0F, "90.0", "high", false},
      {70.0F, "70.0", "medium", false},
      {69.99F, "70.0", "low", true},
      {69.96F, "70.0", "low", true},
      {12.25F, "12.3", "low", true},  // halves away from zero
      {0.0F, "0.0", "low", true},
      {std::nullopt, "null", nullptr, false},
      {nan, "null", "low", true},
  };
  std::vector<PageOutcome> outcomes(1);
  for (const auto& c : cases) outcomes[0].words.push_back(report_word(c.confidence));
  // Starts at 100 to show that the count is added: the rows hold five suspect words, which gives
  // 105.
  std::uint64_t suspects = 100;
  const json report = report_of(outcomes, {report_page_info(0, 0, 200, 100)}, suspects);
  EXPECT_EQ(suspects, 105u);  // added to what the counter held
  ASSERT_EQ(report.size(), 1u);
  const json& words = report[0].at("words");
  ASSERT_EQ(words.size(), std::size(cases));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    const std::string at = c.confidence ? std::to_string(*c.confidence) : "none";
    // Compares the JSON text instead of the number, so that 90.0 has to appear with its decimal.
    EXPECT_EQ(words[i].at("confidence").dump(), c.shown) << at;
    EXPECT_EQ(words[i].at("band"), c.band) << at;
    EXPECT_EQ(words[i].at("suspect"), c.suspect) << at;
    EXPECT_EQ(words[i].at("source"), "vexa");
    EXPECT_EQ(words[i].at("text"), "word");
  }
  // The mean of present confidences includes the NaN one, so it is null.
  EXPECT_TRUE(report[0].at("mean_confidence").is_null());
}

TEST(OcrWordReport, PageObjectsAndMeans) {
  std::vector<PageOutcome> outcomes(4);
  // Page numbers in the outcomes start at 0 and the report adds one. Outcome 7 is therefore page 8
  // of the answer, and it also lies past the three page descriptions given below.
  outcomes[0].page = 0;
  outcomes[0].already_on_page = 2;
  outcomes[0].words = {report_word(80.0F), report_word(std::nullopt), report_word(90.04F)};
  outcomes[1].page = 1;
  outcomes[1].words = {report_word(std::nullopt)};
  outcomes[2].page = 2;
  outcomes[2].message = "the page already contains text";
  outcomes[3].page = 7;  // past the known pages: no geometry
  outcomes[3].words = {report_word(50.0F), report_word(64.6F)};
  const std::vector<render::PageInfo> pages(3, report_page_info(0, 0, 200, 100));
  std::uint64_t suspects = 0;
  const json report = report_of(outcomes, pages, suspects);
  EXPECT_EQ(suspects, 2u);
  ASSERT_EQ(report.size(), 4u);
  // The word without a confidence is left out of both sum and count: (80 + 90.04) / 2 is 85.02,
  // shown as 85.0.
  EXPECT_EQ(report[0].at("mean_confidence").dump(), "85.0");
  EXPECT_EQ(report[0].at("already_on_page"), 2);
  EXPECT_EQ(report[0].at("page"), 1);
  EXPECT_FALSE(report[0].contains("skipped"));
  // The page has a word but no confidence to average, so the mean is null and not zero.
  EXPECT_TRUE(report[1].at("mean_confidence").is_null());
  // A skipped page keeps the keys of a normal one, with an empty word list, and adds the reason.
  EXPECT_EQ(report[2], json({{"already_on_page", 0},
                             {"mean_confidence", nullptr},
                             {"page", 3},
                             {"skipped", "the page already contains text"},
                             {"words", json::array()}}));
  EXPECT_EQ(report[3].at("page"), 8);
  EXPECT_EQ(report[3].at("mean_confidence").dump(), "57.3");
  // Without page geometry the box is four nulls, but the word and its confidence are still
  // reported and count as usual.
  EXPECT_EQ(report[3].at("words")[0].at("box"), json({nullptr, nullptr, nullptr, nullptr}));
}

// Boxes are left, top, width and height on the page as shown, with y going down. With the crop
// box, left is 60 - 50 = 10 and top is 120 - 110 = 10. For the page turned 90 degrees, a word 0 to
// 10 below the unrotated top edge ends up 90 to 100 from the left of the 100 point wide view.
TEST(OcrWordReport, BoxesOnTheDisplayedPage) {
  const struct {
    const char* what;
    render::PageInfo page;
    // The slanted word has corners (10, 50), (40, 60), (5, 60) and (35, 70). They span x 5 to 40
    // and y 50 to 70, so the box is 5, 30, 35, 20.
    PageWord word;
    std::array<double, 4> box;
  } cases[] = {
      {"upright",
       report_page_info(0, 0, 200, 100),
       report_word(90.0F, {10, 80}, {30, 0}, {0, 10}),
       {10, 10, 30, 10}},
      {"crop box offset",
       report_page_info(50, 20, 250, 120),
       report_word(90.0F, {60, 100}, {30, 0}, {0, 10}),
       {10, 10, 30, 10}},
      // The top-left corner of the unrotated box is the top-right of the
      // page turned a quarter clockwise.
      {"rotated 90",
       report_page_info(0, 0, 200, 100, 90),
       report_word(90.0F, {0, 90}, {20, 0}, {0, 10}),
       {90, 0, 10, 20}},
      {"rotated 180",
       report_page_info(0, 0, 200, 100, 180),
       report_word(90.0F, {0, 90}, {20, 0}, {0, 10}),
       {180, 90, 20, 10}},
      {"rotated 270",
       report_page_info(0, 0, 200, 100, 270),
       report_word(90.0F, {0, 90}, {20, 0}, {0, 10}),
       {0, 180, 10, 20}},
      // A slanted word: the box holds all four corners.
      {"slanted",
       report_page_info(0, 0, 200, 100),
       report_word(90.0F, {10, 50}, {30, 10}, {-5, 10}),
       {5, 30, 35, 20}},
  };
  for (const auto& c : cases) {
    std::vector<PageOutcome> outcomes(1);
    outcomes[0].words = {c.word};
    std::uint64_t suspects = 0;
    const json box = report_of(outcomes, {c.page}, suspects)[0].at("words")[0].at("box");
    ASSERT_EQ(box.size(), 4u) << c.what;
    for (std::size_t i = 0; i < 4; ++i)
      EXPECT_NEAR(box[i].get<double>(), c.box[i], 1e-3) << c.what << " " << i;
  }
}

TEST(OcrWordReport, DegenerateBoxAndUnplaceableWords) {
  // A page box without width divides by 0.001 points, not by zero.
  render::PageInfo flat = report_page_info(10, 0, 10, 100);
  std::vector<PageOutcome> outcomes(1);
  // The width of 0.002 divided by 0.001 and scaled to the displayed width of 1 gives 2. The second
  // word starts at infinity, which leaves no finite left edge or width.
  outcomes[0].words = {report_word(90.0F, {10, 0}, {0.002, 0}, {0, 50}),
                       report_word(90.0F, {std::numeric_limits<double>::infinity(), 0}, {1, 0}, {0, 1})};
  std::uint64_t suspects = 0;
  const json words = report_of(outcomes, {flat}, suspects)[0].at("words");
  const json& box = words[0].at("box");
  EXPECT_NEAR(box[0].get<double>(), 0, 1e-3);
  EXPECT_NEAR(box[1].get<double>(), 50, 1e-3);
  // A wider tolerance than for the other values, because dividing by such a small width magnifies
  // rounding.
  EXPECT_NEAR(box[2].get<double>(), 2, 0.01);
  EXPECT_NEAR(box[3].get<double>(), 50, 1e-3);
  // Values that cannot be computed are nulls.
  EXPECT_TRUE(words[1].at("box")[0].is_null());
  EXPECT_TRUE(words[1].at("box")[2].is_null());
}

TEST(OcrReviewHelpers, CorrectionKeysAndSameFile) {
  EXPECT_EQ(ocr_tools::unknown_correction_key(json{{"page", 1}, {"word", 1}, {"text", "a"}}), std::nullopt);
  // Two unknown keys are present and "note" is named: nlohmann::json keeps object keys sorted, so
  // the answer does not follow the order in which they were written.
  EXPECT_EQ(ocr_tools::unknown_correction_key(json{{"page", 1}, {"zeta", 1}, {"note", 2}}), "note");

  test_support::TempFolder folder;
  const fs::path file = folder.write("a.pdf", "%PDF");
  // A link and a path with an extra "." must both be recognised as the same file, so comparing the
  // path text would not be enough.
  fs::create_symlink(file, folder.path() / "link.pdf");
  EXPECT_TRUE(ocr_tools::same_file(folder.path() / "link.pdf", file));
  EXPECT_TRUE(ocr_tools::same_file(folder.path() / "." / "a.pdf", file));
  // A file that does not exist is not the same as anything, not even under an identical path.
  EXPECT_FALSE(ocr_tools::same_file(folder.path() / "missing.pdf", folder.path() / "missing.pdf"));
  EXPECT_FALSE(ocr_tools::same_file(file, folder.path() / "b.pdf"));
}

// ---- The review loop, with a recogniser that reads the same three words
// on every page ----

// The words, as fractions of the image given to the recogniser.
struct FakeWord {
  const char* text;
  std::optional<float> confidence;
  float x0, y0, x1, y1;
};
// One word of each sort the report tells apart: high, low and therefore suspect, and one without a
// confidence. The mean of a page is (95 + 60) / 2 = 77.5.
constexpr FakeWord kFakeWords[] = {
    {"alpha", 95.0F, 0.10F, 0.10F, 0.30F, 0.20F},
    {"betta", 60.0F, 0.40F, 0.10F, 0.60F, 0.20F},
    {"gamma", std::nullopt, 0.10F, 0.50F, 0.30F, 0.60F},
};

class FakeRecognizer final : public ::vexa::ocr::Backend {
 public:
  // Mutable because recognize_page is const, and atomic so that the count also holds if pages are
  // read on several threads.
  mutable std::atomic<int> pages_read{0};

  std::string name() const override { return "fake"; }
  bool available() const override { return true; }
  std::vector<std::pair<std::string, std::string>> languages() const override { return {{"en", "English"}}; }
  std::expected<std::vector<::vexa::ocr::Line>, ::vexa::ocr::Error> recognize_page(
      const ::vexa::ocr::Image& image, const ::vexa::ocr::RecognizeOptions&) const override {
    ++pages_read;
    const auto w = static_cast<float>(image.width());
    const auto h = static_cast<float>(image.height());
    ::vexa::ocr::Line line;
    for (const FakeWord& word : kFakeWords) {
      line.push_back(
          {word.text, "fake", word.confidence, word.x0 * w, word.y0 * h, word.x1 * w, word.y1 * h});
    }
    return std::vector<::vexa::ocr::Line>{line};
  }
  std::optional<std::pair<std::string, float>> recognize_region(
      const ::vexa::ocr::Image&, float, float, float, float,
      const ::vexa::ocr::RecognizeOptions&) const override {
    return std::nullopt;
  }
};

// Pages of 200 × 100 points: a scanned page shows a grey box and no text,
// a typed page shows a line of text.
std::string review_pages(const std::vector<bool>& typed) {
  // The empty second entry keeps the place of object 2, the page tree. Its text needs the numbers
  // of all pages and is filled in after the loop.
  std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R >>", "",
                                      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"};
  std::string kids;
  for (const bool text : typed) {
    // Objects are numbered from 1, so the next one gets the current size plus one. The first page
    // is object 4 and its contents, pushed right after it, object 5.
    const int page = static_cast<int>(objects.size()) + 1;
    objects.push_back(fmt::format(
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 100] /Resources << /Font << /F1 3 0 R >> >> "
        "/Contents {} 0 R >>",
        page + 1));
    objects.push_back(
        testing::stream(text ? "BT /F1 12 Tf 10 50 Td (Typed) Tj ET" : "0.5 g 20 20 160 60 re f"));
    kids += fmt::format("{} 0 R ", page);
  }
  // Has to come before assembly, or object 2, which every page names as its parent, would stay
  // empty.
  objects[1] = fmt::format("<< /Type /Pages /Kids [{}] /Count {} >>", kids, typed.size());
  return testing::assemble_pdf(objects, "/Root 1 0 R ");
}

class OcrReviewTest : public test_support::ToolSessionTest {
 protected:
  // On an error this records a test failure with the message and returns a null JSON value.
  json words(json args) {
    auto answer = words_outcome(std::move(args));
    EXPECT_TRUE(answer.has_value()) << (answer ? "" : answer.error().fmt());
    return answer ? *answer : json();
  }
  std::string words_error(json args) { return test_support::outcome_text(words_outcome(std::move(args))); }
  JsonAnswer words_outcome(json args) {
    // At 72 dots per inch one pixel is one point, so the fake's fractions of the image are
    // directly fractions of the 200 by 100 page. A test can still pass its own value.
    if (!args.contains("dpi")) args["dpi"] = 72;
    // Calls the function behind the tool directly because it takes the source of the backend as an
    // argument, which lets the fake stand in for installed models.
    return ocr_tools::ocr_words_with(session, args, [this] {
      return std::expected<std::shared_ptr<const ::vexa::ocr::Backend>, std::string>(recognizer);
    });
  }
  // A review of every page of document `doc`; answers its handle.
  std::uint64_t retain(std::uint64_t doc) {
    return words({{"doc", doc}, {"retain_review", true}}).at("review").get<std::uint64_t>();
  }
  // Applying needs no recogniser, so unlike the word calls it goes through the dispatcher by name.
  std::string apply_error(json args) { return call_error(session, "ocr_review_apply", std::move(args)); }
  std::string page_text(std::uint64_t doc, int page) {
    // The page number counts from 1, as in the tool's arguments, and just that page is asked for,
    // so the text is always in the first entry.
    const json extracted = call_json(session, "text_extract", {{"doc", doc}, {"pages", {page}}});
    return extracted.at("pages")[0].at("text").get<std::string>();
  }

  std::shared_ptr<FakeRecognizer> recognizer = std::make_shared<FakeRecognizer>();
};

TEST_F(OcrReviewTest, WordsListsEveryPageAndKeepsNothingByDefault) {
  const std::uint64_t doc = open("scan.pdf", review_pages({false, true, false}));
  const json answer = words({{"doc", doc}});
  // Two scanned pages of three words each; the typed page in the middle is listed but adds none.
  // The two suspects are "betta" on either page.
  EXPECT_EQ(answer.at("words"), 6);
  EXPECT_EQ(answer.at("suspects"), 2);
  EXPECT_FALSE(answer.contains("review"));
  EXPECT_TRUE(session.ocr_reviews.empty());
  const json& pages = answer.at("pages");
  ASSERT_EQ(pages.size(), 3u);
  EXPECT_EQ(pages[1], json({{"already_on_page", 0},
                            {"mean_confidence", nullptr},
                            {"page", 2},
                            {"skipped", "the page already contains text"},
                            {"words", json::array()}}));
  EXPECT_EQ(pages[2].at("page"), 3);
  const json& first = pages[0].at("words");
  ASSERT_EQ(first.size(), 3u);
  EXPECT_EQ(first[0].at("text"), "alpha");
  EXPECT_EQ(first[0].at("band"), "high");
  EXPECT_EQ(first[1].at("suspect"), true);
  EXPECT_TRUE(first[2].at("confidence").is_null());
  EXPECT_EQ(pages[0].at("mean_confidence"), 77.5);
  // The recogniser's pixels come back as points of the displayed page.
  const std::array<double, 4> alpha{20, 10, 40, 10};
  // Half a point of tolerance, which is half a pixel at the resolution used here.
  for (std::size_t i = 0; i < 4; ++i) EXPECT_NEAR(first[0].at("box")[i].get<double>(), alpha[i], 0.5) << i;
  // No language named: where Russian is the default, a page of Latin words
  // is read again as English.
  EXPECT_EQ(recognizer->pages_read, ocr_tools::default_ocr_language() == "en" ? 2 : 4);
  // Nothing changed on the document.
  EXPECT_TRUE(undo_label(doc).is_null());
}

TEST_F(OcrReviewTest, RefusedWordsCallsReadNoPage) {
  open("scan.pdf", review_pages({false, false, false}));
  const struct {
    json args;
    std::string error;
  } cases[] = {
      {{{"doc", 1}, {"region", {0, 0, 10, 10}}}, "region reads one page: name it in pages"},
      {{{"doc", 1}, {"pages", {1, 3}}, {"region", {0, 0, 10, 10}}},
       "region reads one page: name it in pages"},
      {{{"doc", 1}, {"pages", {1}}, {"region", {0, 0, 10}}}, "region must be [x0, y0, x1, y1] in points"},
      {{{"doc", 1}, {"retain_review", "yes"}}, "retain_review must be true or false"},
      {{{"doc", -1}}, "doc must be positive"},
      {{{"doc", 9}}, "no open document with id 9 (see doc_list)"},
      {{{"doc", 1}, {"pages", {4}}}, "page 4 is out of range: the document has 3 pages"},
      {{{"doc", 1}, {"language", "xx"}}, "unsupported language \"xx\" (supported: en, ru, es)"},
  };
  for (const auto& c : cases) EXPECT_EQ(words_error(c.args), c.error) << c.args.dump();
  // One check for all rows: pages, region, language and document are judged before the recogniser
  // is called.
  EXPECT_EQ(recognizer->pages_read, 0);
  EXPECT_TRUE(session.ocr_reviews.empty());

  // The back end's failure is passed on.
  const auto missing = ocr_tools::ocr_words_with(session, {{"doc", 1}}, [] {
    // The function that supplies the backend may fail instead, and its text reaches the caller
    // unchanged.
    return std::expected<std::shared_ptr<const ::vexa::ocr::Backend>, std::string>(
        std::unexpected("the text recognition models are not installed"));
  });
  EXPECT_EQ(test_support::outcome_text(missing), "the text recognition models are not installed");
}

TEST_F(OcrReviewTest, RegionReadsPartOfOnePage) {
  open("scan.pdf", review_pages({false, false}));
  // The right half of page 2: the fake's words fall inside the cut.
  const json answer = words({{"doc", 1}, {"pages", {2}}, {"region", {100, 0, 200, 100}}});
  ASSERT_EQ(answer.at("pages").size(), 1u);
  EXPECT_EQ(answer.at("pages")[0].at("page"), 2);
  const json& alpha = answer.at("pages")[0].at("words")[0];
  // The region is 100 points wide and starts at 100, so "alpha" begins at 100 + 0.1 * 100 = 110.
  // Boxes refer to the whole page, not to the cut.
  EXPECT_NEAR(alpha.at("box")[0].get<double>(), 110, 0.5);
  EXPECT_NEAR(alpha.at("box")[2].get<double>(), 20, 0.5);
}

TEST_F(OcrReviewTest, AtMostEightReviewsOnePerDocument) {
  for (int i = 1; i <= 9; ++i) open(fmt::format("d{}.pdf", i), review_pages({false}));
  // Handles count up from 1 over the whole session, so here each one happens to equal its document
  // number.
  for (std::uint64_t doc = 1; doc <= 8; ++doc) EXPECT_EQ(retain(doc), doc);
  const int read_before = recognizer->pages_read;
  // The limit is checked before recognition, so no page is read for a review that could not be
  // kept.
  EXPECT_EQ(words_error({{"doc", 9}, {"retain_review", true}}),
            "at most 8 OCR reviews may be retained; discard one first");
  EXPECT_EQ(recognizer->pages_read, read_before);
  // Without keeping one, the ninth document is read all the same.
  EXPECT_EQ(words({{"doc", 9}}).at("words"), 3);

  // A document that has a review gets a new, higher handle; the old one is gone.
  EXPECT_EQ(retain(3), 9u);
  // Replacing a review takes no extra place, which is why document 3 could be read again with all
  // eight in use.
  EXPECT_EQ(session.ocr_reviews.size(), 8u);
  EXPECT_EQ(apply_error({{"doc", 3}, {"review", 3}, {"discard", true}}), kUnknownReview);
  EXPECT_EQ(call_json(session, "ocr_review_apply", {{"doc", 3}, {"review", 9}, {"discard", true}}),
            json({{"discarded", 9}}));
  // The discard freed a place for document 9. Handles go on counting and 9 is not handed out
  // again.
  EXPECT_EQ(retain(9), 10u);

  // Closing a document drops its review.
  call_json(session, "doc_close", {{"doc", 4}});
  EXPECT_FALSE(session.ocr_reviews.contains(4));
  EXPECT_EQ(session.ocr_reviews.size(), 7u);

  // Puts the counter at the largest signed 64-bit value, so that no higher handle is left to give
  // out.
  session.ocr_review_handles = std::numeric_limits<std::int64_t>::max();
  EXPECT_EQ(words_error({{"doc", 1}, {"retain_review", true}}), "OCR review handles exhausted");
  // Document 1 still has its first review: the old one is replaced only when the new one succeeds.
  EXPECT_EQ(session.ocr_reviews.at(1).handle, 1u);
}

TEST_F(OcrReviewTest, DiscardReleasesTheReview) {
  open("scan.pdf", review_pages({false}));
  const std::uint64_t handle = retain(1);
  // An empty corrections array is enough for the refusal; what counts is that the argument is
  // present.
  EXPECT_EQ(apply_error({{"doc", 1}, {"review", handle}, {"discard", true}, {"corrections", json::array()}}),
            "discard cannot include corrections");
  EXPECT_EQ(apply_error({{"doc", 1}, {"review", handle}, {"discard", "yes"}}),
            "discard must be true or false");
  // The document has a review, but the handle must match too, so a stale handle cannot discard a
  // newer one.
  EXPECT_EQ(apply_error({{"doc", 1}, {"review", handle + 1}, {"discard", true}}), kUnknownReview);
  EXPECT_EQ(apply_error({{"doc", 2}, {"review", handle}}), "no open document with id 2 (see doc_list)");
  EXPECT_EQ(apply_error({{"doc", 1}}), "ocr_review_apply: missing argument review");
  EXPECT_EQ(call_json(session, "ocr_review_apply", {{"doc", 1}, {"review", handle}, {"discard", true}}),
            json({{"discarded", handle}}));
  EXPECT_EQ(apply_error({{"doc", 1}, {"review", handle}}), kUnknownReview);
  EXPECT_TRUE(undo_label(1).is_null());
}

TEST_F(OcrReviewTest, RefusedCorrectionsKeepTheReview) {
  open("scan.pdf", review_pages({false, true, false}));
  // Reads pages 1 and 2 of three, so page 3 is not in the review, while page 2 is in it without
  // words because its text made it skipped.
  const std::uint64_t handle = words({{"doc", 1}, {"pages", {1, 2}}, {"retain_review", true}}).at("review");
  // Takes JSON values and not numbers or strings, so a row can pass a wrong type such as "1" for
  // the page.
  const auto fix = [](json page, json word, json text) {
    return json{{"page", page}, {"word", word}, {"text", text}};
  };
  // 2 MiB of text. Two corrections of this size fill the 4 MiB limit exactly, and the extra "y"
  // takes them one byte over it.
  const std::string half(2 * 1024 * 1024, 'x');
  const struct {
    json extra;
    std::string error;
  } cases[] = {
      {{{"corrections", json::object({{"page", 1}})}}, "corrections must be an array"},
      {{{"corrections", json::array({"alpha"})}}, "corrections accept only page, word and text"},
      {{{"corrections", json::array({json{{"page", 1}, {"word", 1}, {"text", "a"}, {"note", "x"}}})}},
       "corrections accept only page, word and text"},
      {{{"corrections", json::array({fix(0, 1, "a")})}}, "page must be a 1-based position"},
      {{{"corrections", json::array({fix(1, -2, "a")})}}, "word must be a 1-based position"},
      {{{"corrections", json::array({fix("1", 1, "a")})}}, "page must be an integer"},
      {{{"corrections", json::array({json{{"page", 1}, {"word", 1}}})}}, "missing argument text"},
      {{{"corrections", json::array({fix(1, 1, 5)})}}, "text must be a string"},
      {{{"corrections", json::array({fix(1, 2, "beta"), fix(1, 2, "beta")})}},
       "duplicate OCR word correction"},
      {{{"corrections", json::array({fix(1, 1, half), fix(1, 2, half + "y")})}},
       "OCR corrections exceed 4 MiB"},
      {{{"corrections", json::array({fix(3, 1, "a")})}}, "page is not in this OCR review"},
      {{{"corrections", json::array({fix(2, 1, "a")})}}, "word is not in this OCR review"},  // a skipped page
      {{{"corrections", json::array({fix(1, 4, "a")})}}, "word is not in this OCR review"},
      {{{"corrections", json::array({fix(1, 1, ""), fix(1, 2, " "), fix(1, 3, "\t")})}},
       "the OCR review has no words to apply"},
      {{{"output_mode", "pdf"}}, "output_mode must be searchable or editable"},
      {{{"output_mode", 1}}, "output_mode must be a string"},
      {{{"out", "copy.pdf"}}, "out is only for editable output"},
      {{{"output_mode", "editable"}}, "missing argument out"},
  };
  for (const auto& c : cases) {
    // Each row holds just what it tests; document and handle are the same in all of them, so any
    // row that used up the review would make the next one fail with a different message.
    json args = c.extra;
    args["doc"] = 1;
    args["review"] = handle;
    EXPECT_EQ(apply_error(args), c.error) << c.extra.dump().substr(0, 200);
  }
  // These are 65537 copies of one correction, so they are duplicates as well, but the count is
  // reported first.
  EXPECT_EQ(
      apply_error(
          {{"doc", 1}, {"review", handle}, {"corrections", json(std::vector<json>(65'537, fix(1, 1, "a")))}}),
      "at most 65536 OCR corrections are allowed");
  EXPECT_TRUE(undo_label(1).is_null());
  // After all that the review still applies.
  EXPECT_EQ(call_json(session, "ocr_review_apply", {{"doc", 1}, {"review", handle}}),
            json({{"applied", 3}, {"review", handle}}));
}

TEST_F(OcrReviewTest, SearchableOutputIsOneUndoableStep) {
  open("scan.pdf", review_pages({false, true, false}));
  const std::uint64_t handle = retain(1);
  // A null `out` is accepted like a missing one, though a path would be refused for searchable
  // output. The blank text for word 3 of page 3 drops that word.
  const json applied =
      call_json(session, "ocr_review_apply",
                {{"doc", 1},
                 {"review", handle},
                 {"output_mode", "searchable"},
                 {"out", nullptr},
                 {"corrections", json::array({json{{"page", 1}, {"word", 2}, {"text", "beta"}},
                                              json{{"page", 3}, {"word", 3}, {"text", "  "}}})}});
  // Six words were recognised and one was blanked, which leaves five.
  EXPECT_EQ(applied, json({{"applied", 5}, {"review", handle}}));
  EXPECT_EQ(undo_label(1), "Recognize text");
  const std::string first = page_text(1, 1);
  EXPECT_NE(first.find("alpha"), std::string::npos) << first;
  EXPECT_NE(first.find("beta"), std::string::npos) << first;
  // "beta" is not part of "betta", so this and the check above really tell the corrected word from
  // the recognised one.
  EXPECT_EQ(first.find("betta"), std::string::npos) << first;
  const std::string third = page_text(1, 3);
  // Corrections hold for one page: page 3 keeps its own "betta", although the same word was
  // changed on page 1.
  EXPECT_NE(third.find("betta"), std::string::npos) << third;
  EXPECT_EQ(third.find("gamma"), std::string::npos) << third;
  EXPECT_EQ(apply_error({{"doc", 1}, {"review", handle}}), kUnknownReview);

  // A single undo has to take the words off both pages.
  call_json(session, "edit_undo", {{"doc", 1}});
  EXPECT_TRUE(undo_label(1).is_null());
  EXPECT_EQ(page_text(1, 1).find("alpha"), std::string::npos);
  EXPECT_EQ(page_text(1, 3).find("alpha"), std::string::npos);
}

TEST_F(OcrReviewTest, ChangedDocumentRefusesTheReviewAndKeepsIt) {
  open("scan.pdf", review_pages({false, false}));
  const std::uint64_t handle = retain(1);
  // Any edit after recognition makes the review unusable, since its word positions belong to the
  // document as it was read.
  call_json(session, "page_rotate", {{"doc", 1}, {"degrees", 90}});
  const std::string refused = apply_error({{"doc", 1}, {"review", handle}});
  EXPECT_EQ(refused, "the document changed since recognition started");
  EXPECT_TRUE(session.ocr_reviews.contains(1));
  // The undo step seen here is the rotation; the refused apply added none.
  EXPECT_FALSE(undo_label(1).is_null());
  // An edit undone again still counts as a change.
  call_json(session, "edit_undo", {{"doc", 1}});
  EXPECT_EQ(apply_error({{"doc", 1}, {"review", handle}}), "the document changed since recognition started");
  EXPECT_TRUE(undo_label(1).is_null());
  // A review that can no longer be applied can still be discarded, which frees its place.
  EXPECT_EQ(call_json(session, "ocr_review_apply", {{"doc", 1}, {"review", handle}, {"discard", true}}),
            json({{"discarded", handle}}));
}

TEST_F(OcrReviewTest, EditableOutputIsANewFile) {
  open("scan.pdf", review_pages({false, true}));
  const std::uint64_t handle = retain(1);
  folder.write("taken.pdf", "keep");
  // Editable output does not overwrite: an existing file is refused, and the message gives the
  // full path.
  EXPECT_EQ(apply_error({{"doc", 1}, {"review", handle}, {"output_mode", "editable"}, {"out", "taken.pdf"}}),
            fmt::format("out already exists ({}); choose a path that does not exist yet",
                        (folder.path() / "taken.pdf").string()));
  EXPECT_EQ(test_support::read_file(folder.path() / "taken.pdf"), "keep");
  // The source document also exists already, but it gets its own message, and the leading "./"
  // does not hide that it is the same file.
  EXPECT_EQ(apply_error({{"doc", 1}, {"review", handle}, {"output_mode", "editable"}, {"out", "./scan.pdf"}}),
            "out is the source document; choose a new file");
  // Neither refusal used up the review, so the next call can apply it under the same handle.
  ASSERT_TRUE(session.ocr_reviews.contains(1));

  const json written =
      call_json(session, "ocr_review_apply",
                {{"doc", 1},
                 {"review", handle},
                 {"output_mode", "editable"},
                 {"out", "out/editable.pdf"},
                 {"corrections", json::array({json{{"page", 1}, {"word", 1}, {"text", "Alpha"}}})}});
  // The missing folder "out" is made on the way. The three words all come from page 1, as the
  // typed page was skipped.
  EXPECT_EQ(written,
            json({{"out", (folder.path() / "out/editable.pdf").string()}, {"review", handle}, {"words", 3}}));
  EXPECT_FALSE(session.ocr_reviews.contains(1));
  EXPECT_TRUE(undo_label(1).is_null());  // the open document is unchanged

  // The copy is opened as a document of its own, so the text checked is what was written to disk.
  const json opened = call_json(session, "doc_open", {{"path", "out/editable.pdf"}});
  const std::uint64_t copy = opened.at("doc").get<std::uint64_t>();
  const std::string text = page_text(copy, 1);
  EXPECT_NE(text.find("Alpha"), std::string::npos) << text;
  // A word without a confidence is written like the others; confidence affects the report and not
  // what gets applied.
  EXPECT_NE(text.find("gamma"), std::string::npos) << text;
  EXPECT_EQ(page_text(copy, 2).find("Typed"), std::string::npos);
}

}  // namespace
}  // namespace vexa::automation
