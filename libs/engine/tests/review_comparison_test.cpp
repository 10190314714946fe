// The comparison service over two documents open in one session: word
// changes, pages limited, the visual check, the report and the marks.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "cos/document.hpp"
#include "engine/review/comparison.hpp"
#include "session_fixture.hpp"

namespace vexa::engine::review {
namespace {

// Two documents in one session: the older one of the fixture and a newer.
struct PairFixture : test::SessionFixture {
  std::uint64_t newer = 0;
  PairFixture(const std::string& older_pdf, const std::string& newer_pdf) : SessionFixture(older_pdf) {
    auto opened = session.open_document("new.pdf", std::nullopt, testing::shared(newer_pdf));
    EXPECT_TRUE(opened) << (opened ? "" : opened.error().text());
    newer = opened.value_or(0);
  }
};

TEST(ComparisonService, WordChangesOnEveryPageOrOnChosenOnes) {
  PairFixture f(testing::text_pages({"alpha beta gamma", "one two three"}),
                testing::text_pages({"alpha delta gamma", "one two three four"}));
  UnreadablePages unreadable;
  auto all = compare_texts(f.session, f.id, f.newer, &unreadable);
  ASSERT_TRUE(all.has_value()) << all.error().fmt();
  ASSERT_EQ(all->changes.size(), 2u);
  EXPECT_EQ(all->changes[0].kind, vexa::compare::ChangeKind::Replaced);
  EXPECT_EQ(all->changes[0].old_side.text, "beta");
  EXPECT_EQ(all->changes[0].new_side.text, "delta");
  EXPECT_EQ(all->changes[1].kind, vexa::compare::ChangeKind::Inserted);
  EXPECT_EQ(all->changes[1].new_side.text, "four");
  EXPECT_EQ(all->changes[1].new_side.first_page, 1u);
  EXPECT_EQ(all->old_words, 6u);
  EXPECT_EQ(all->new_words, 7u);
  EXPECT_TRUE(unreadable.older.empty());
  EXPECT_TRUE(unreadable.newer.empty());

  const std::vector<std::uint64_t> second = {1};
  auto limited = compare_texts_on_pages(f.session, f.id, f.newer, second);
  ASSERT_TRUE(limited.has_value());
  ASSERT_EQ(limited->changes.size(), 1u);
  EXPECT_EQ(limited->changes[0].new_side.text, "four");

  // The same document against itself has no change.
  auto same = compare_texts(f.session, f.id, f.id);
  ASSERT_TRUE(same.has_value());
  EXPECT_TRUE(same->changes.empty());
  EXPECT_EQ(compare_texts(f.session, f.id, f.newer + 9).error().fmt(), "no such document");
}

// A page whose content stream does not decode: an unknown filter, or Flate
// or LZW data that is none, before the text a newer version added in a
// stream of its own.
std::string damaged_page(const std::string& filter, bool added) {
  return testing::make_pdf({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      std::string("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 4 0 R >> >> "
                  "/Contents ") +
          (added ? "[5 0 R 6 0 R]" : "[5 0 R]") + " >>",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
      testing::stream("x\x9c not the data of any filter \x01\x02", "/Filter " + filter + " "),
      testing::stream("BT /F1 12 Tf 72 700 Td (Added words) Tj ET"),
  });
}

TEST(ComparisonService, PagesWhoseContentDoesNotDecodeAreNamed) {
  for (const std::string filter : {"/NoSuchDecode", "/FlateDecode", "/LZWDecode"}) {
    SCOPED_TRACE(filter);
    PairFixture f(damaged_page(filter, false), damaged_page(filter, true));
    UnreadablePages unreadable;
    auto compared = compare_texts(f.session, f.id, f.newer, &unreadable);
    ASSERT_TRUE(compared.has_value()) << compared.error().fmt();
    EXPECT_EQ(unreadable.older, (std::vector<std::uint64_t>{0}));
    EXPECT_EQ(unreadable.newer, (std::vector<std::uint64_t>{0}));
    // What the page draws after the damage is read and compared still.
    ASSERT_EQ(compared->changes.size(), 1u);
    EXPECT_EQ(compared->changes[0].kind, vexa::compare::ChangeKind::Inserted);
    EXPECT_EQ(compared->changes[0].new_side.text, "Added words");
  }
  // A sound page is named by none.
  PairFixture sound(testing::text_pages({"alpha"}), testing::text_pages({"alpha"}));
  UnreadablePages none;
  ASSERT_TRUE(compare_texts(sound.session, sound.id, sound.newer, &none).has_value());
  EXPECT_TRUE(none.older.empty() && none.newer.empty());
}

// A page of two columns: three lines on the left, two on the right, and a
// line under the left column that reaches towards the right one. Whether
// the reading goes from the left column to that line or to the right
// column depends on how far the line reaches, so that deleting its last
// word changes the order in which the page's blocks are read.
std::string two_columns(const std::string& last_line) {
  const auto show = [](int x, int y, const std::string& text) {
    return fmt::format("BT /F1 10 Tf {} {} Td ({}) Tj ET\n", x, 300 - y, text);
  };
  const std::string content = show(20, 40, "alpha beta gamma delta eps") + show(20, 52, "zeta eta theta iota kappa") +
                              show(20, 64, "lambda mu nu xi omicron pi") + show(300, 40, "rho sigma tau") +
                              show(300, 52, "upsilon phi chi") + show(110, 82, last_line);
  return testing::make_pdf({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 400 300] /Resources << /Font << /F1 4 0 R >> >> "
      "/Contents 5 0 R >>",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
      testing::stream(content),
  });
}

TEST(ComparisonService, AWordDeletedIsTheOnlyChangeWhenTheBlocksAreReadInAnotherOrder) {
  PairFixture f(two_columns("one two three four five seventeen"), two_columns("one two three four five"));
  // The page's reading does change order: the right column comes before
  // the last line in the older version and after it in the newer.
  const auto position = [](const std::vector<vexa::compare::Word>& words, const std::string& text) {
    return std::find_if(words.begin(), words.end(), [&](const auto& w) { return w.text == text; }) - words.begin();
  };
  const auto old_words = document_words(f.doc());
  const auto new_words = document_words(*f.session.find(f.newer));
  ASSERT_LT(position(old_words, "rho"), position(old_words, "one"));
  ASSERT_GT(position(new_words, "rho"), position(new_words, "one"));

  auto compared = compare_texts(f.session, f.id, f.newer);
  ASSERT_TRUE(compared.has_value()) << compared.error().fmt();
  ASSERT_EQ(compared->changes.size(), 1u);
  EXPECT_EQ(compared->changes[0].kind, vexa::compare::ChangeKind::Deleted);
  EXPECT_EQ(compared->changes[0].old_side.text, "seventeen");
  // Marked once, at the word the deletion sits at: the end of its line.
  auto marked = mark_differences(f.session, f.id, f.newer, {});
  ASSERT_TRUE(marked.has_value());
  EXPECT_EQ(*marked, 1u);
}

// A hyphen at the end of a column's last line breaks no word with the
// first line of the other column, which the reading goes to next.
TEST(ComparisonService, AHyphenAtAColumnsEndJoinsNoWordOfTheOtherColumn) {
  const std::string content =
      "BT /F1 10 Tf 20 260 Td (goods went by rail and trans-) Tj ET\n"
      "BT /F1 10 Tf 300 220 Td (port costs rose) Tj ET\n";
  test::SessionFixture f(testing::make_pdf({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 400 300] /Resources << /Font << /F1 4 0 R >> >> "
      "/Contents 5 0 R >>",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
      testing::stream(content),
  }));
  std::vector<std::string> texts;
  for (const vexa::compare::Word& w : document_words(f.doc())) texts.push_back(w.text);
  EXPECT_EQ(texts, (std::vector<std::string>{"goods", "went", "by", "rail", "and", "trans-", "port", "costs", "rose"}));
}

TEST(ComparisonService, VisualRegionsLieWhereThePagesDiffer) {
  // The newer page paints a black square at (100, 20)-(140, 60).
  PairFixture f(testing::one_page("", "/MediaBox [0 0 200 100]"),
                testing::one_page("0 g 100 20 40 40 re f", "/MediaBox [0 0 200 100]"));
  std::vector<std::uint64_t> unreadable;
  auto regions = compare_documents(f.session, f.id, f.newer, 72, &unreadable);
  ASSERT_TRUE(regions.has_value()) << regions.error().fmt();
  EXPECT_TRUE(unreadable.empty());
  ASSERT_FALSE(regions->empty());
  for (const VisualChange& region : *regions) {
    EXPECT_EQ(region.page, 0u);
    // Around the square, give or take a few pixels.
    EXPECT_GE(region.x0, 94);
    EXPECT_LE(region.x1, 146);
    EXPECT_GE(region.y0, 14);
    EXPECT_LE(region.y1, 66);
  }
  auto none = compare_documents(f.session, f.id, f.id, 72);
  ASSERT_TRUE(none.has_value());
  EXPECT_TRUE(none->empty());
}

TEST(ComparisonService, ReportAndMarks) {
  PairFixture f(testing::text_pages({"alpha beta gamma"}), testing::text_pages({"alpha delta gamma"}));
  auto report = compare_report(f.session, f.id, f.newer, {});
  ASSERT_TRUE(report.has_value()) << report.error().fmt();
  EXPECT_TRUE(cos::Document::open(*report).has_value());
  EXPECT_EQ(f.session.documents().size(), 2u);

  auto marked = mark_differences(f.session, f.id, f.newer, {});
  ASSERT_TRUE(marked.has_value()) << marked.error().fmt();
  EXPECT_EQ(*marked, 1u);
  const OpenDocument* newer = f.session.find(f.newer);
  ASSERT_NE(newer, nullptr);
  ASSERT_EQ(newer->undo_stack.size(), 1u);
  EXPECT_EQ(newer->undo_stack.back().label.text, "Mark differences");
  EXPECT_EQ(newer->comments().size(), 1u);
  EXPECT_EQ(newer->comments()[0].page, 0u);
  // The older document is only read.
  EXPECT_TRUE(f.doc().undo_stack.empty());

  // Nothing to mark adds no undo step.
  auto nothing = mark_differences(f.session, f.newer, f.newer, {});
  ASSERT_TRUE(nothing.has_value());
  EXPECT_EQ(*nothing, 0u);
  EXPECT_EQ(f.session.find(f.newer)->undo_stack.size(), 1u);
}

}  // namespace
}  // namespace vexa::engine::review
