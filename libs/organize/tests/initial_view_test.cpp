// The initial view: reading page mode, layout, language, viewer preferences
// and the open destination (through named destinations), and writing a
// record back with defaults removed and foreign open actions kept.
#include "organize/initial_view.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "organize/tests/organize_fixture.hpp"

namespace vexa::organize {
namespace {

// flat_document(3) with the catalog entries given: pages are 3, 4 and 5 0 R.
cos::Document with_catalog(const std::string& entries) { return fixture::flat_document(3, entries); }

// Gives the value as written in the catalog, or "none" without the key, so a test can tell a
// removed entry from one written with a default value.
std::string catalog_entry(const cos::Document& doc, std::string_view key) {
  const cos::Dictionary catalog = fixture::dict(doc, fixture::kCatalogNumber);
  const cos::Object* value = catalog.get(key);
  return value ? fixture::text(*value) : "none";
}

// FullScreen takes up the PageMode entry itself, so it is reported by full_screen while page_mode
// stays at its default. The panel to show after leaving full screen then comes from
// NonFullScreenPageMode.
TEST(InitialView, ReadsTheCatalog) {
  const InitialView view = read_viewer_preferences(
      with_catalog("/PageMode /FullScreen /PageLayout /TwoColumnRight /Lang (en-GB) "
                   "/ViewerPreferences << /NonFullScreenPageMode /UseThumbs /FitWindow true /HideToolbar 1 "
                   "/Direction /R2L >>"));
  EXPECT_TRUE(view.full_screen);
  EXPECT_EQ(view.page_mode, PageMode::Default);
  EXPECT_EQ(view.non_full_screen_page_mode, PageMode::UseThumbs);
  EXPECT_EQ(view.page_layout, PageLayout::TwoColumnRight);
  EXPECT_EQ(view.language, "en-GB");
  EXPECT_TRUE(view.fit_window);
  EXPECT_FALSE(view.hide_toolbar);  // only the boolean true counts
  EXPECT_TRUE(view.right_to_left);

  const InitialView plain = read_viewer_preferences(with_catalog(
      "/PageMode /UseAttachments /Lang () /ViewerPreferences << /NonFullScreenPageMode /UseOC >>"));
  EXPECT_EQ(plain.page_mode, PageMode::UseAttachments);
  EXPECT_EQ(plain.non_full_screen_page_mode, PageMode::Default);  // only read in full screen
  EXPECT_EQ(plain.language, std::nullopt);

  // A document without even a catalog reads as the default record instead of failing.
  EXPECT_EQ(read_viewer_preferences(fixture::document({})), InitialView{});
}

TEST(InitialView, ReadsTheOpenDestination) {
  struct Case {
    std::string action;
    std::uint64_t page;
    Zoom zoom;
    double percent;
  };
  // Pages count from 0, so 4 0 R is page 1. A zoom factor of 1.5 becomes 150 percent, while 0 and
  // null both mean the default zoom. A page given as a number is kept even past the end, as with
  // 99, but a negative one or a reference to no page becomes 0. FitR has no matching Zoom value
  // and reads as the default. A script action gives no destination, so page and zoom stay at their
  // defaults.
  const std::vector<Case> cases = {
      {"[4 0 R /XYZ 0 792 1.5]", 1, Zoom::Percent, 150},
      {"[4 0 R /XYZ 0 792 0]", 1, Zoom::Default, 0},
      {"[4 0 R /XYZ 0 792 null]", 1, Zoom::Default, 0},
      {"[4 0 R /XYZ null null 1.0000005]", 1, Zoom::ActualSize, 1.0000005},
      {"[5 0 R /Fit]", 2, Zoom::FitPage, 0},
      {"[5 0 R /FitH 10]", 2, Zoom::FitWidth, 0},
      {"[3 0 R /FitV 10]", 0, Zoom::FitHeight, 0},
      {"[3 0 R /FitBV 0]", 0, Zoom::FitVisible, 0},
      {"[3 0 R /FitR 0 0 1 1]", 0, Zoom::Default, 0},
      {"[99 /Fit]", 99, Zoom::FitPage, 0},
      {"[-3 /Fit]", 0, Zoom::FitPage, 0},
      {"[77 0 R /Fit]", 0, Zoom::FitPage, 0},
      {"<< /S /GoTo /D [4 0 R /FitB] >>", 1, Zoom::FitVisible, 0},
      {"<< /S /JavaScript /JS (app.alert(1)) >>", 0, Zoom::Default, 0},
      {"(chapter)", 2, Zoom::FitWidth, 0},
      {"/old", 1, Zoom::FitPage, 0},
      {"(loop)", 0, Zoom::Default, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.action);
    // Offers both places for named destinations: the name tree under Names, reached through a Kids
    // node, and the older Dests dictionary in the catalog. chapter is in both with different
    // targets, so the result tells which was used: page 2 with FitWidth from the tree, page 0 with
    // FitPage from the dictionary.
    cos::Document doc = with_catalog(
        "/OpenAction " + c.action +
        " /Names << /Dests << /Kids [10 0 R] >> >> /Dests << /old [4 0 R /Fit] /chapter [3 0 R /Fit] >>");
    // The tree's chapter wins over the Dests dictionary's; loop leads to itself.
    doc.set_object(10, 0, fixture::parse("<< /Names [(chapter) << /D [5 0 R /FitH 0] >> (loop) (loop)] >>"));
    const InitialView view = read_viewer_preferences(doc);
    EXPECT_EQ(view.open_page, c.page);
    EXPECT_EQ(view.zoom, c.zoom);
    EXPECT_DOUBLE_EQ(view.zoom_percent, c.percent);
  }
}

TEST(InitialView, WritesTheRecordWithDefaultsRemoved) {
  cos::Document doc = with_catalog(
      "/PageMode /UseThumbs /PageLayout /OneColumn /Lang (fr) "
      "/ViewerPreferences << /FitWindow true /Direction /R2L >> /OpenAction [4 0 R /Fit]");
  // A default record removes the entries instead of writing default values, and it also takes out
  // a destination that was there before.
  ASSERT_TRUE(set_viewer_preferences(doc, InitialView{}));
  for (const char* key : {"PageMode", "PageLayout", "Lang", "ViewerPreferences", "OpenAction"})
    EXPECT_EQ(catalog_entry(doc, key), "none") << key;

  InitialView view;
  view.page_mode = PageMode::UseOC;
  view.page_layout = PageLayout::TwoPageLeft;
  // The spaces around the tag are trimmed on writing, as the Lang entry below shows.
  view.language = " en-GB ";
  view.hide_window_ui = true;
  view.center_window = true;
  view.right_to_left = true;
  view.open_page = 2;
  view.zoom = Zoom::FitWidth;
  ASSERT_TRUE(set_viewer_preferences(doc, view));
  EXPECT_EQ(catalog_entry(doc, "PageMode"), "/UseOC");
  EXPECT_EQ(catalog_entry(doc, "PageLayout"), "/TwoPageLeft");
  EXPECT_EQ(catalog_entry(doc, "Lang"), "(en-GB)");
  EXPECT_EQ(catalog_entry(doc, "ViewerPreferences"),
            "<</CenterWindow true/HideWindowUI true/Direction /R2L>>");
  EXPECT_EQ(catalog_entry(doc, "OpenAction"), "[5 0 R /FitH null]");
  // The record read back holds the trimmed language, so the view must hold it too before the two
  // can be equal.
  view.language = "en-GB";
  EXPECT_EQ(read_viewer_preferences(doc), view);

  // page_mode is still UseOC here, but full screen takes precedence for the PageMode entry. A
  // language of spaces only counts as none and removes Lang.
  view.full_screen = true;
  view.language = "   ";
  ASSERT_TRUE(set_viewer_preferences(doc, view));
  EXPECT_EQ(catalog_entry(doc, "PageMode"), "/FullScreen");
  EXPECT_EQ(catalog_entry(doc, "Lang"), "none");
}

TEST(InitialView, WritesOpenDestinationsForEachZoom) {
  struct Case {
    Zoom zoom;
    std::uint64_t page;
    double percent;
    std::string expected;
  };
  // Page 0 with the default zoom is what a viewer does anyway, so no OpenAction is written; any
  // other page needs one even with the default zoom. Percentages are divided by 100 and then held
  // between 0.01 and 64: 10000 gives 100, which becomes 64, and 0.5 gives 0.005, which becomes
  // 0.01. Infinity ends at the upper bound as well.
  const std::vector<Case> cases = {
      {Zoom::Default, 1, 0, "[4 0 R /XYZ null null null]"},
      {Zoom::Default, 0, 0, "none"},
      {Zoom::ActualSize, 0, 0, "[3 0 R /XYZ null null 1]"},
      {Zoom::FitPage, 2, 0, "[5 0 R /Fit]"},
      {Zoom::FitHeight, 0, 0, "[3 0 R /FitV null]"},
      {Zoom::FitVisible, 0, 0, "[3 0 R /FitB]"},
      {Zoom::Percent, 0, 150, "[3 0 R /XYZ null null 1.5]"},
      {Zoom::Percent, 0, 10000, "[3 0 R /XYZ null null 64]"},
      {Zoom::Percent, 0, 0.5, "[3 0 R /XYZ null null 0.01]"},
      {Zoom::Percent, 0, std::numeric_limits<double>::infinity(), "[3 0 R /XYZ null null 64]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    cos::Document doc = with_catalog("");
    InitialView view;
    view.zoom = c.zoom;
    view.open_page = c.page;
    view.zoom_percent = c.percent;
    ASSERT_TRUE(set_viewer_preferences(doc, view));
    EXPECT_EQ(catalog_entry(doc, "OpenAction"), c.expected);
  }
}

// Reading a record, changing one field and writing it back must not lose entries the record has no
// field for. PrintScaling stays in ViewerPreferences, and only HideToolbar goes, because false is
// its default.
TEST(InitialView, KeepsWhatTheRecordDoesNotDescribe) {
  const std::string script = "<</S /JavaScript/JS (go)>>";
  cos::Document doc =
      with_catalog("/OpenAction " + script +
                   " /PageMode /FullScreen /ViewerPreferences << /NonFullScreenPageMode /UseThumbs "
                   "/HideToolbar true /PrintScaling /None >>");
  InitialView view = read_viewer_preferences(doc);
  view.hide_toolbar = false;
  ASSERT_TRUE(set_viewer_preferences(doc, view));
  EXPECT_EQ(catalog_entry(doc, "OpenAction"), script);
  EXPECT_EQ(catalog_entry(doc, "PageMode"), "/FullScreen");
  EXPECT_EQ(catalog_entry(doc, "ViewerPreferences"),
            "<</NonFullScreenPageMode /UseThumbs/PrintScaling /None>>");

  // The script is kept at page 0 with the default zoom, replaced otherwise.
  view.open_page = 0;
  ASSERT_TRUE(set_viewer_preferences(doc, view));
  EXPECT_EQ(catalog_entry(doc, "OpenAction"), script);
  // A page other than the first can't be expressed while the script stays, so the destination
  // takes its place.
  view.open_page = 2;
  ASSERT_TRUE(set_viewer_preferences(doc, view));
  EXPECT_EQ(catalog_entry(doc, "OpenAction"), "[5 0 R /XYZ null null null]");
}

TEST(InitialView, RefusesPagesPastTheEnd) {
  cos::Document doc = with_catalog("/OpenAction [99 /Fit] /PageLayout /SinglePage");
  const InitialView view = read_viewer_preferences(doc);
  // Reading doesn't check the page number against the page count; writing does. A record read from
  // such a document is therefore refused when written back unchanged. Messages count pages from 1,
  // so index 99 is called page 100.
  EXPECT_EQ(view.open_page, 99u);
  EXPECT_EQ(set_viewer_preferences(doc, view).error().fmt(), "page 100 does not exist");

  InitialView third;
  // The document has pages 0 to 2, so 3 is the first index past the end.
  third.open_page = 3;
  EXPECT_EQ(set_viewer_preferences(doc, third).error().fmt(), "page 4 does not exist");
  // The default layout in this record would have removed PageLayout. That it is still there shows
  // that the page is checked before the catalog is changed.
  EXPECT_EQ(catalog_entry(doc, "PageLayout"), "/SinglePage");

  InitialView nan;
  nan.zoom = Zoom::Percent;
  // Unlike infinity, which is brought down to the upper bound, NaN has no nearest allowed value
  // and is refused.
  nan.zoom_percent = std::numeric_limits<double>::quiet_NaN();
  EXPECT_EQ(set_viewer_preferences(doc, nan).error().fmt(), "the zoom is not a number");

  // Without pages, only a view that names a page is refused.
  cos::Document no_pages = fixture::flat_document(0);
  InitialView fit_first;
  // Any zoom but the default needs a destination, and a destination must name a page. Index 0 is
  // thus looked up here and not found.
  fit_first.zoom = Zoom::FitPage;
  EXPECT_EQ(set_viewer_preferences(no_pages, fit_first).error().fmt(), "page 1 does not exist");
  InitialView language;
  // With page 0 and the default zoom no destination is written, so no page is looked up and the
  // language can be set.
  language.language = "de-DE";
  ASSERT_TRUE(set_viewer_preferences(no_pages, language));
  EXPECT_EQ(catalog_entry(no_pages, "Lang"), "(de-DE)");
  EXPECT_EQ(catalog_entry(no_pages, "OpenAction"), "none");
  cos::Document no_catalog = fixture::document({});
  // Reading accepts a document without a catalog, but writing has nowhere to put the entries and
  // fails even for a default record.
  EXPECT_EQ(set_viewer_preferences(no_catalog, InitialView{}).error().kind(), Error::Kind::NoPageTree);
}

}  // namespace
}  // namespace vexa::organize
