// The small review services: edit warnings, page filters, view options,
// object moves and the comment summary document.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <array>
#include <limits>
#include <string>
#include <tuple>
#include <vector>

#include "cos/document.hpp"
#include "engine/edit_warnings.hpp"
#include "engine/page_filter.hpp"
#include "engine/review/comments_summary.hpp"
#include "engine/review/object_review.hpp"
#include "engine/view_options.hpp"
#include "session_fixture.hpp"

namespace vexa::engine::review {
namespace {

// A null field makes the finding one about a comment; a name makes it one about that form field.
// The page counts from zero, so page 1 reads "page 2" in the sentence.
EditFinding undrawn(std::optional<std::string> field, std::uint64_t page, char32_t c, bool redraw) {
  EditFinding finding;
  finding.kind = EditFinding::Kind::UndrawnCharacter;
  finding.field = std::move(field);
  finding.page = page;
  finding.character = c;
  // Chooses the ending of a form field's sentence: true says that other viewers redraw the field
  // from its value, false that the ? stays everywhere.
  finding.redraw_asked = redraw;
  return finding;
}

// The pages are kept in the order given, neither sorted nor made unique, because the cases below
// check how such lists are worded.
EditFinding backdrops(std::vector<std::uint64_t> pages) {
  EditFinding finding;
  finding.kind = EditFinding::Kind::Backdrops;
  finding.pages = std::move(pages);
  return finding;
}

TEST(EditWarnings, SentencesForUndrawnCharactersAndBackdrops) {
  // The placeholder takes "its" for one listed page and "their" for more. The string is built at
  // run time, so each use has to pass it through fmt::runtime to get past the compile-time format
  // check.
  const std::string tail =
      " changed after the background was added, so {} own white backdrop was not turned back on (it looks the "
      "same on white paper)";
  struct Case {
    EditFinding warning;
    std::string text;
  };
  // Pages go in from zero and come out from one. Only a rising run is joined: {0, 1, 2, 4} becomes
  // "1-3, 5", while {4, 3} stays "5, 4". A repeated page is listed twice and counts as two, so {2,
  // 2} takes "their".
  const Case cases[] = {
      {backdrops({0}), "page 1" + fmt::format(fmt::runtime(tail), "its")},
      {backdrops({0, 1, 2, 4}), "pages 1-3, 5" + fmt::format(fmt::runtime(tail), "their")},
      {backdrops({4, 3}), "pages 5, 4" + fmt::format(fmt::runtime(tail), "their")},
      {backdrops({2, 2}), "pages 3, 3" + fmt::format(fmt::runtime(tail), "their")},
      {undrawn(std::nullopt, 1, U'\u2603', false),
       "a comment on page 2 has \"\u2603\" (U+2603), which the standard fonts can't draw: its text is saved, but "
       "its appearance shows ? in its place in every viewer"},
      {undrawn("form.name", 0, U'\t', true),
       "form field form.name (page 1) holds \"\\t\" (U+0009), which its font can't draw: the value is saved, VEXA "
       "shows ? in its place, and other PDF viewers redraw the field from the value"},
      {undrawn("form.name", 0, U'\t', false),
       "form field form.name (page 1) holds \"\\t\" (U+0009), which its font can't draw: the value is saved, but "
       "this PDF/A document can't ask other viewers to redraw it, so ? shows in its place everywhere"},
      // Characters that would not show as themselves are escaped.
      {undrawn(std::nullopt, 0, U'"', false),
       "a comment on page 1 has \"\\\"\" (U+0022), which the standard fonts can't draw: its text is saved, but "
       "its appearance shows ? in its place in every viewer"},
      {undrawn(std::nullopt, 0, 0x1F, false),
       "a comment on page 1 has \"\\u{1f}\" (U+001F), which the standard fonts can't draw: its text is saved, "
       "but its appearance shows ? in its place in every viewer"},
      {undrawn(std::nullopt, 0, 0x1F600, false),
       "a comment on page 1 has \"\U0001F600\" (U+1F600), which the standard fonts can't draw: its text is "
       "saved, but its appearance shows ? in its place in every viewer"},
  };
  for (const Case& c : cases) EXPECT_EQ(comment_warnings(c.warning), c.text);
  // The edit's warnings list gives the same sentences, in order.
  const std::vector<EditFinding> findings = {cases[1].warning, cases[4].warning};
  EXPECT_EQ(finding_warnings(findings), (std::vector<std::string>{cases[1].text, cases[4].text}));
}

// A document of pages displayed (width, height) with the rotation given;
// each page's box is its unrotated size.
std::string pages_pdf(const std::vector<std::tuple<int, int, int>>& pages) {
  // The references rely on position: the catalog is object 1 and the page tree object 2. The
  // tree's slot stays empty until the loop has gathered its kids.
  std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R >>", ""};
  std::string kids;
  for (std::size_t i = 0; i < pages.size(); ++i) {
    const auto& [width, height, rotation] = pages[i];
    // A quarter turn swaps the sides, so a page to be displayed 100 by 200 at 90 degrees gets a
    // box of 200 by 100. A half turn leaves them as they are.
    const bool turned = rotation == 90 || rotation == 270;
    objects.push_back(fmt::format("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 {} {}] /Rotate {} >>",
                                  turned ? height : width, turned ? width : height, rotation));
    // Page i is object i + 3, after the catalog and the page tree.
    kids += fmt::format("{} 0 R ", i + 3);
  }
  objects[1] = fmt::format("<< /Type /Pages /Kids [{}] /Count {} >>", kids, pages.size());
  return testing::make_pdf(objects);
}

struct PagesFixture : test::SessionFixture {
  explicit PagesFixture(const std::vector<std::tuple<int, int, int>>& pages) : SessionFixture(pages_pdf(pages)) {}
};

TEST(PageFilter, SubsetAndOrientation) {
  // Pages 1-6: portrait, landscape, square, landscape box turned to
  // portrait, landscape, portrait.
  PagesFixture f({{100, 200, 0}, {200, 100, 0}, {150, 150, 0}, {100, 200, 90}, {300, 100, 0}, {100, 300, 0}});
  using S = PageSubset;
  using O = PageOrientation;
  struct Case {
    std::vector<std::uint64_t> pages;
    S subset;
    O orientation;
    std::vector<std::uint64_t> kept;
  };
  const std::vector<std::uint64_t> all = {0, 1, 2, 3, 4, 5};
  // Even and odd go by the page number counted from one, so Even keeps indices 1, 3 and 5. The
  // square page counts as portrait, and the turned one is judged as displayed. A chosen list keeps
  // its order and repeats but loses indices past the last page: of {5, 0, 5, 9, 6}, 9 and 6 go, 6
  // being the first index out of range.
  const Case cases[] = {
      {all, S::All, O::All, all},
      {all, S::Even, O::All, {1, 3, 5}},
      {all, S::Odd, O::All, {0, 2, 4}},
      {all, S::All, O::Landscape, {1, 4}},
      {all, S::All, O::Portrait, {0, 2, 3, 5}},
      {all, S::Even, O::Landscape, {1}},
      {{5, 0, 5, 9, 6}, S::All, O::All, {5, 0, 5}},
      {{9}, S::All, O::All, {}},
      {{0, 2}, S::Even, O::All, {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(filter_pages(f.doc(), c.pages, c.subset, c.orientation), c.kept)
        << static_cast<int>(c.subset) << " " << static_cast<int>(c.orientation);
  }
  EXPECT_EQ(parse_page_subset("even"), S::Even);
  // Names are matched by exact case, and an unknown one gives no value instead of a default.
  EXPECT_EQ(parse_page_subset("Even"), std::nullopt);
  EXPECT_EQ(parse_page_orientation("portrait"), O::Portrait);
  EXPECT_EQ(parse_page_orientation("tall"), std::nullopt);
}

TEST(ObjectMoveOffset, DisplayedMovesInUserSpace) {
  // The four boxes all come out as 200 by 100, so only the rotation differs between the pages.
  PagesFixture f({{200, 100, 0}, {100, 200, 90}, {200, 100, 180}, {100, 200, 270}});
  struct Case {
    std::uint64_t page;
    double dx, dy;
    std::array<double, 2> user;
  };
  // Displayed dy grows downwards and user space y upwards, so on the unturned page (10, 5) becomes
  // (10, -5). At 90 degrees the box's upward direction points right on screen, so a move of 10 to
  // the right is (0, 10); at 270 it points left, giving (0, -10).
  const Case cases[] = {
      {0, 10, 5, {10, -5}},
      // Turned a quarter: the displayed width is the box's height.
      {1, 10, 0, {0, 10}},
      {1, 0, 10, {10, 0}},
      {2, 10, 5, {-10, 5}},
      {3, 10, 0, {0, -10}},
  };
  for (const Case& c : cases) {
    auto moved = object_move_offset(f.doc(), c.page, c.dx, c.dy);
    ASSERT_TRUE(moved.has_value()) << moved.error();
    // Compared within a tolerance, so that rounding in the conversion does not fail the case.
    EXPECT_NEAR((*moved)[0], c.user[0], 1e-9) << c.page << " " << c.dx << " " << c.dy;
    EXPECT_NEAR((*moved)[1], c.user[1], 1e-9) << c.page << " " << c.dx << " " << c.dy;
  }
  // Index 4 is the first past the four pages.
  const auto gone = object_move_offset(f.doc(), 4, 1, 1);
  ASSERT_FALSE(gone.has_value());
  EXPECT_EQ(gone.error(), "the page no longer exists");
  // The page exists here, so the error can come only from the offset.
  const auto infinite = object_move_offset(f.doc(), 0, std::numeric_limits<double>::infinity(), 0);
  ASSERT_FALSE(infinite.has_value());
  EXPECT_EQ(infinite.error(), "the move must be finite and non-zero");
}

TEST(ViewOptions, OnlyAChangedValueRebuilds) {
  test::SessionFixture f(testing::one_page("", "/MediaBox [0 0 200 100]"));
  OpenDocument& doc = f.doc();
  // The steps share one document and depend on their order: each result tells whether the value
  // differs from what the earlier calls left. Images start out shown, so asking for that again
  // changes nothing.
  EXPECT_FALSE(set_view_option(doc, HideImages{false}));
  EXPECT_TRUE(set_view_option(doc, HideImages{true}));
  EXPECT_TRUE(doc.render_source.hide_images);
  EXPECT_FALSE(set_view_option(doc, HideImages{true}));
  EXPECT_TRUE(set_view_option(doc, HideComments{true}));
  EXPECT_TRUE(doc.render_source.hide_comments);
  EXPECT_TRUE(set_view_option(doc, HideText{true}));

  using render::reading::ReadingColours;
  // With the colours off, a different text colour has no effect on the page and does not count as
  // a change.
  ReadingColours off_with_colours = ReadingColours::off();
  off_with_colours.text = {1, 2, 3};
  EXPECT_FALSE(set_view_option(doc, off_with_colours));
  ReadingColours scheme;
  scheme.only_black = 0;
  scheme.text = {255, 255, 255};
  EXPECT_TRUE(set_view_option(doc, scheme));
  EXPECT_FALSE(set_view_option(doc, scheme));
  // One differing field is enough to make the scheme a new value.
  scheme.line_art = 1;
  EXPECT_TRUE(set_view_option(doc, scheme));
}

TEST(CommentsSummary, AFinishedPdfTitledAfterTheDocument) {
  // The page's /Annots names object 5, so the annotation passed as the extra object has to land at
  // that number.
  const std::string pdf = testing::one_page(
      "", "/MediaBox [0 0 200 100] /Annots [5 0 R]", "<< >>",
      {"<< /Type /Annot /Subtype /Text /Rect [10 10 30 30] /T (Ann) /Contents (Check this) >>"});
  test::SessionFixture f(pdf);
  auto bytes = comments_summary(f.session, f.id, SummaryOrder::Page);
  ASSERT_TRUE(bytes.has_value()) << bytes.error().fmt();
  // Parsing the bytes again shows that they form a complete PDF, and gives access to the title in
  // its Info dictionary.
  auto summary = cos::Document::open(*bytes);
  ASSERT_TRUE(summary.has_value());
  const cos::Object* info = summary->trailer.get("Info");
  ASSERT_NE(info, nullptr);
  const auto dict = summary->resolve_dictionary(*info);
  ASSERT_TRUE(dict.has_value());
  const cos::Object* title = dict->get("Title");
  ASSERT_NE(title, nullptr);
  ASSERT_NE(title->as_string(), nullptr);
  EXPECT_EQ(title->as_string()->bytes, "Summary of Comments on doc.pdf");
  // The summary is not opened in the session.
  EXPECT_EQ(f.session.documents().size(), 1u);
  // The page index 0 is printed as 1. The annotation has no subject or date of its own: the
  // subject reads "Sticky Note", and the date stays empty, leaving the space after its colon.
  EXPECT_EQ(summary_text("doc.pdf", f.doc().comments(), SummaryOrder::Page),
            "Summary of Comments on doc.pdf\n\nPage: 1\nNumber: 1  Author: Ann  Subject: Sticky Note  Date: \n"
            "Check this\n\n");
  // The session holds a single document, so an id 100 higher matches none.
  EXPECT_EQ(comments_summary(f.session, f.id + 100, SummaryOrder::Page).error().fmt(), "no such document");
}

}  // namespace
}  // namespace vexa::engine::review
