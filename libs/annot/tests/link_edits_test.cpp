/*
 * Checks creating, editing, deleting and bulk handling of link annotations on small PDFs built in
 * memory. Each test opens the same two-page fixture, or a bare pure function in the address test,
 * and calls it with page and entry numbers counted from 0. Results are read back as the raw
 * dictionary text that was stored, through the link listing, or both. The fixture fixes the object
 * ids: page index 0 is object 3 and page index 1 is object 4. Refusal tests also look for partial
 * writes, since a refused edit must leave the document as it was.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "annot/error.hpp"
#include "annot/links/links.hpp"
#include "annot/pages.hpp"
#include "cos/document.hpp"
#include "testing/object_fixture.hpp"
#include "testing/pdf_builder.hpp"

namespace vexa::annot::links {
namespace {

using testing::objects::open;
using testing::objects::written;

// Two pages: page 3 has no /Annots; page 4 holds a text note (6), a link to
// the web (7) and an inline link.
std::string two_pages() {
  // Objects are numbered from 1 in list order, so the second catalog takes number 5 and puts the
  // note at 6 and the web link at 7. Adding or moving an entry shifts the references and ids that
  // the tests spell out.
  return testing::make_pdf({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [6 0 R 7 0 R << /Subtype /Link /Rect [0 "
      "0 "
      "9 9] /Dest [3 0 R /Fit] >>] >>",
      "<< /Type /Catalog >>",
      "<< /Type /Annot /Subtype /Text /Rect [0 0 20 20] >>",
      "<< /Type /Annot /Subtype /Link /Rect [10 10 50 30] /NM (keep) /Border [0 0 2] /A << /S /URI /URI "
      "(https://old.example) /Next << /S /JavaScript /JS (x) >> >> >>",
  });
}

// The dictionary of the link at (page, index), its reference followed.
cos::Dictionary link_dict(const cos::Document& document, std::uint64_t page, std::uint64_t index) {
  // The document must have a page tree and both indexes, counted from 0, must exist; at() throws
  // for one past the end.
  const auto ids = page_ids(document);
  const std::vector<cos::Object> annots = page_annots(document, ids->at(page));
  const cos::ObjectPtr link = document.resolve(annots.at(index));
  const cos::Dictionary* dict = dictionary_of(*link);
  // The caller gets a copy, so it has to call again after an edit to see the new state. An entry
  // that isn't a dictionary gives an empty one.
  return dict ? *dict : cos::Dictionary{};
}

TEST(AddLink, WritesTheLinkDictionary) {
  cos::Document document = open(two_pages());
  LinkStyle style;
  style.visible = true;
  // Above the largest width, so 40 is stored as 12.
  style.width = 40;
  style.dashed = true;
  // Parts outside 0 to 1 are pulled to the nearer end: this is stored as [1 0 0.5].
  style.colour = {2, -1, 0.5};
  style.highlight = LinkHighlight::Outline;
  // The corners are given in reverse and stored as lower left, then upper right: [100 650 300
  // 700]. The address loses its outer spaces, the inner space becomes %20 and the two UTF-8 bytes
  // of the accented letter become %C3%A9.
  const auto index = add_link(document, 0, {300, 700, 100, 650},
                              LinkTarget::web_address("  https://a.example/x y\xC3\xA9 "), style);
  ASSERT_TRUE(index.has_value()) << index.error().fmt();
  EXPECT_EQ(*index, 0u);
  // This call takes an object id, not a page index. Page 3 had no /Annots, so add_link had to
  // create the entry.
  const auto annots = page_annots(document, {3, 0});
  ASSERT_EQ(annots.size(), 1u);
  const cos::Dictionary dict = link_dict(document, 0, 0);
  // The whole text is compared, so a change in key order fails here too. /F 4 is the print flag,
  // and /P points back at the page that holds the link.
  EXPECT_EQ(written(dict),
            "<</Type /Annot/Subtype /Link/Rect [100 650 300 700]/P 3 0 R/F 4/BS <</W 12/S /D/D [3]>>/C [1 0 "
            "0.5]/H /O/A <</S /URI/URI (https://a.example/x%20y%C3%A9)>>>>");

  // A page target points at the page's object, and the listing reads the
  // new link back the way it was asked for.
  const auto second = add_link(document, 1, {0, 0, 20, 20}, LinkTarget::to_page(0), LinkStyle{});
  ASSERT_TRUE(second.has_value()) << second.error().fmt();
  // Page 4 already had entries 0 to 2, and a new link goes last.
  EXPECT_EQ(*second, 3u);
  EXPECT_EQ(written(link_dict(document, 1, 3).get("Dest")), "[3 0 R /Fit]");
  const std::vector<LinkInfo> listed = list_links(document);
  // One link on the first page and three on the second. The text note is not listed, so listed[3]
  // is the new page link although the list skips an entry.
  ASSERT_EQ(listed.size(), 4u);
  EXPECT_EQ(listed[0].target, ListedTarget::web_address("https://a.example/x%20y%C3%A9"));
  EXPECT_TRUE(listed[0].dashed);
  EXPECT_EQ(listed[0].width, 12);
  EXPECT_EQ(listed[3].target, ListedTarget::to_page(0));
  // A default LinkStyle means no visible border and the Invert highlight.
  EXPECT_FALSE(listed[3].visible);
  EXPECT_EQ(listed[3].highlight, LinkHighlight::Invert);
}

TEST(AddLink, RefusalsChangeNothing) {
  struct Case {
    std::uint64_t page;
    LinkRect rect;
    LinkTarget target;
    std::string error;
  };
  const double inf = std::numeric_limits<double>::infinity();
  // Finite by itself, but a rectangle from -big to big has a width that overflows to infinity. It
  // passes the coordinate check and is stopped by the size check.
  const double big = std::numeric_limits<double>::max();
  // Page numbers go in from 0 and appear in messages from 1, for the edited page and the target
  // page alike. The fourth rectangle is 700 - 698.5 = 1.5 high, which is too small. An address of
  // blanks is empty once trimmed and gets its own message, not the one about schemes.
  const Case cases[] = {
      {2, {0, 0, 10, 10}, LinkTarget::to_page(0), "page 3 does not exist"},
      {0, {0, 0, 10, 10}, LinkTarget::to_page(2), "page 3 does not exist"},
      {0, {0, 0, inf, 10}, LinkTarget::to_page(0), "the link area must have finite coordinates"},
      {0, {300, 700, 100, 698.5}, LinkTarget::to_page(0), "the link area is too small or too large"},
      {0, {-big, 0, big, 10}, LinkTarget::to_page(0), "the link area is too small or too large"},
      {0, {0, 0, 10, 10}, LinkTarget::none(), "choose a page or a web address"},
      {0, {0, 0, 10, 10}, LinkTarget::web_address(" \t "), "type the web address first"},
      {0,
       {0, 0, 10, 10},
       LinkTarget::web_address("javascript:alert(1)"),
       "a link can only open an http, https or mailto address"},
      {0,
       {0, 0, 10, 10},
       LinkTarget::web_address("file:///etc/passwd"),
       "a link can only open an http, https or mailto address"},
  };
  for (const Case& c : cases) {
    cos::Document document = open(two_pages());
    const auto index = add_link(document, c.page, c.rect, c.target, LinkStyle{});
    ASSERT_FALSE(index.has_value()) << c.error;
    EXPECT_EQ(index.error().fmt(), c.error);
    // Page 3 must still have no entries, and the two links of page 4 must still be the whole
    // listing.
    EXPECT_TRUE(page_annots(document, {3, 0}).empty()) << c.error;
    EXPECT_EQ(list_links(document).size(), 2u) << c.error;
  }
}

TEST(WebAddressForLink, SchemesAndEncoding) {
  struct Case {
    std::string typed;
    SchemePolicy policy;
    std::string stored;  // empty: refused
  };
  const Case cases[] = {
      {"https://example.com/a?b=c#d", SchemePolicy::WebAndMail, "https://example.com/a?b=c#d"},
      {"HTTP://EXAMPLE.COM", SchemePolicy::WebAndMail, "HTTP://EXAMPLE.COM"},
      {"mailto:jo@example.com", SchemePolicy::WebAndMail, "mailto:jo@example.com"},
      {"www.example.com/%41", SchemePolicy::WebAndMail, "http://www.example.com/%41"},
      {"http:example.com", SchemePolicy::WebAndMail, ""},
      {"http:///etc/passwd", SchemePolicy::WebAndMail, ""},
      {"mailto:", SchemePolicy::WebAndMail, ""},
      {"example.com", SchemePolicy::WebAndMail, ""},
      {"../secret.pdf", SchemePolicy::WebAndMail, ""},
      {"JavaScript:x", SchemePolicy::WebAndMail, ""},
      {"ftp://example.com", SchemePolicy::WebAndMail, ""},
      {"ftp://example.com", SchemePolicy::Any, "ftp://example.com"},
      {"\x7F\x01 tel:1 ", SchemePolicy::Any, "%7F%01%20tel:1"},
  };
  for (const Case& c : cases) {
    const auto stored = web_address_for_link(c.typed, c.policy);
    if (c.stored.empty()) {
      EXPECT_FALSE(stored.has_value()) << c.typed;
    } else {
      ASSERT_TRUE(stored.has_value()) << c.typed << ": " << stored.error().fmt();
      EXPECT_EQ(*stored, c.stored);
    }
  }
}

// A nullopt argument means "leave this part alone". The three edits run on one document, so each
// also shows that the earlier ones survive.
TEST(EditLink, ChangesOnlyWhatIsAsked) {
  cos::Document document = open(two_pages());
  // The style alone: target, /NM and the rest stay; /Border gives way to /BS.
  LinkStyle style;
  style.visible = true;
  // Below the smallest width, so 0.1 is stored as 0.5.
  style.width = 0.1;
  style.underline = true;
  ASSERT_TRUE(edit_link(document, 1, 1, std::nullopt, std::nullopt, style).has_value());
  cos::Dictionary dict = link_dict(document, 1, 1);
  EXPECT_EQ(written(dict.get("BS")), "<</W 0.5/S /U>>");
  EXPECT_EQ(dict.get("Border"), nullptr);
  EXPECT_EQ(written(dict.get("NM")), "(keep)");
  // Page 3 has no links, so listed[0] is object 7, entry 1 of page 4.
  EXPECT_EQ(list_links(document)[0].target, ListedTarget::web_address("https://old.example"));

  // A None target keeps the target too.
  ASSERT_TRUE(edit_link(document, 1, 1, LinkRect{5, 5, 1, 1}, LinkTarget::none(), std::nullopt).has_value());
  dict = link_dict(document, 1, 1);
  // The corners 5,5 and 1,1 were put in order, as add_link does.
  EXPECT_EQ(written(dict.get("Rect")), "[1 1 5 5]");
  EXPECT_NE(dict.get("A"), nullptr);

  // A page target drops the action and the script chained to it.
  ASSERT_TRUE(edit_link(document, 1, 1, std::nullopt, LinkTarget::to_page(1), std::nullopt).has_value());
  dict = link_dict(document, 1, 1);
  // The script sits in /Next inside /A, so it goes when /A goes. A link must not keep both /A and
  // /Dest.
  EXPECT_EQ(dict.get("A"), nullptr);
  EXPECT_EQ(written(dict.get("Dest")), "[4 0 R /Fit]");
  EXPECT_EQ(written(dict.get("BS")), "<</W 0.5/S /U>>");
}

TEST(EditAndDeleteLink, Refusals) {
  struct Case {
    std::uint64_t page;
    std::uint64_t index;
    std::string error;
  };
  // Entry numbers count all of /Annots, so on page 4 index 0 is the note, 2 the inline link and 3
  // is past the end. Edit and delete share their lookup rules and messages, even the one that
  // speaks of editing.
  const Case cases[] = {
      {2, 0, "page 3 does not exist"},           {1, 3, "there is no comment 4 on page 2"},
      {0, 0, "there is no comment 1 on page 1"}, {1, 0, "that annotation isn't a link"},
      {1, 2, "an inline link can't be edited"},
  };
  for (const Case& c : cases) {
    cos::Document document = open(two_pages());
    const auto edited =
        edit_link(document, c.page, c.index, std::nullopt, LinkTarget::to_page(0), std::nullopt);
    ASSERT_FALSE(edited.has_value()) << c.error;
    EXPECT_EQ(edited.error().fmt(), c.error);
    const auto deleted = delete_link(document, c.page, c.index);
    ASSERT_FALSE(deleted.has_value()) << c.error;
    EXPECT_EQ(deleted.error().fmt(), c.error);
  }
  // A failed check on one part of an edit leaves the other parts unwritten.
  cos::Document document = open(two_pages());
  // The rectangle is valid and the address is not. Had the rectangle been written before the
  // address was checked, /Rect would now read [0 0 100 100].
  const auto edited = edit_link(document, 1, 1, LinkRect{0, 0, 100, 100},
                                LinkTarget::web_address("javascript:x"), LinkStyle{});
  ASSERT_FALSE(edited.has_value());
  EXPECT_EQ(written(link_dict(document, 1, 1).get("Rect")), "[10 10 50 30]");
  EXPECT_EQ(list_links(document)[0].target, ListedTarget::web_address("https://old.example"));
}

TEST(DeleteLink, TakesTheEntryOutOfAnnots) {
  cos::Document document = open(two_pages());
  ASSERT_TRUE(delete_link(document, 1, 1).has_value());
  const auto annots = page_annots(document, {4, 0});
  // The array closes up: the note stays first and the inline link moves from index 2 to 1, so
  // entry numbers held from before a delete are stale.
  ASSERT_EQ(annots.size(), 2u);
  EXPECT_EQ(written(annots[0]), "6 0 R");
  EXPECT_EQ(list_links(document).size(), 1u);
}

TEST(RemoveLinks, ChosenPagesOnly) {
  struct Case {
    std::optional<std::vector<std::uint64_t>> pages;
    std::uint64_t removed;
    std::size_t left;  // entries left on page 4
  };
  // No list means all pages. Page 4 loses its web link and its inline link, which leaves the note:
  // 3 - 2 = 1. Inline links can be removed here although delete_link refuses them. Index 7 is past
  // the last page and is ignored, not an error.
  const Case cases[] = {
      {std::nullopt, 2, 1},
      {std::vector<std::uint64_t>{0}, 0, 3},
      {std::vector<std::uint64_t>{1, 7}, 2, 1},
  };
  for (const Case& c : cases) {
    cos::Document document = open(two_pages());
    std::optional<std::span<const std::uint64_t>> pages;
    // The span only views the vector in c, which outlives the call.
    if (c.pages) pages = *c.pages;
    const auto removed = remove_links(document, pages);
    ASSERT_TRUE(removed.has_value());
    EXPECT_EQ(*removed, c.removed);
    EXPECT_EQ(page_annots(document, {4, 0}).size(), c.left);
  }
}

TEST(AddUrlLinks, AllOrNothing) {
  cos::Document document = open(two_pages());
  // The first group is valid; the second rectangle of the second group is 1 high and fails the
  // size check, so the first group must not be written either.
  const std::vector<UrlLinks> bad = {
      {0, {{0, 0, 50, 10}}, "https://a.example"},
      {1, {{0, 0, 50, 10}, {0, 0, 50, 1}}, "https://b.example"},
  };
  const auto refused = add_url_links(document, bad, LinkStyle{});
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().fmt(), "the link area is too small or too large");
  EXPECT_EQ(list_links(document).size(), 2u);

  // Each rectangle becomes a link of its own, so these groups make 2 + 1 + 1 = 4. Two groups share
  // a page with another page's group between them, and their order on that page must hold.
  const std::vector<UrlLinks> good = {
      {1, {{0, 0, 50, 10}, {0, 20, 30, 30}}, "https://b.example"},
      {0, {{0, 0, 50, 10}}, "mailto:a@b.example"},
      {1, {{0, 40, 50, 50}}, "http://www.c.example"},
  };
  const auto created = add_url_links(document, good, LinkStyle{});
  ASSERT_TRUE(created.has_value()) << created.error().fmt();
  EXPECT_EQ(*created, 4u);
  const std::vector<LinkInfo> listed = list_links(document);
  ASSERT_EQ(listed.size(), 6u);
  EXPECT_EQ(listed[0].target, ListedTarget::web_address("mailto:a@b.example"));
  // The listing goes by page: the mailto link, the two old links of page 4, then the new ones.
  // This is entry 3 because the note takes entry 0.
  EXPECT_EQ(listed[3].index, 3u);
  EXPECT_EQ(listed[3].target, ListedTarget::web_address("https://b.example"));
  EXPECT_EQ(listed[4].rect, (LinkRect{0, 20, 30, 30}));
  EXPECT_EQ(listed[5].target, ListedTarget::web_address("http://www.c.example"));
}

}  // namespace
}  // namespace vexa::annot::links
