// Importing and pasting XFDF comments: the refusals, which elements land
// on which page, names and reply links in a file import and in a paste,
// offsets, popups, the field values of a file import, and what an imported
// comment never carries.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "xfdf/tests/allocation_count.hpp"
#include "xfdf/tests/placing_fixture.hpp"
#include "xfdf/xfdf.hpp"

namespace vexa::xfdf {
namespace {

using fixture::object_dict;
using fixture::text_of;
using fixture::written;

// Both arguments go into the markup unescaped, so they must already be well-formed XML. `rest`
// lands after the closing annots tag but still inside the root, which is where a fields element
// belongs. The root declares the vexa prefix because an element using `vexa:keys` would otherwise
// have an undeclared prefix.
std::string annots_xfdf(std::string_view annots, std::string_view rest = "") {
  return fmt::format(
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<xfdf xmlns=\"http://ns.adobe.com/xfdf/\" "
      "xmlns:vexa=\"urn:vexa-cli:xfdf-keys\" xml:space=\"preserve\">\n<annots>\n{}</annots>\n{}</xfdf>\n",
      annots, rest);
}

// A three-page document (pages 3 0 R to 5 0 R) whose first page holds a
// comment named "doc-note" (10 0 R), with a form of one text field "f1".
cos::Document comment_pages() {
  // Tests lean on these numbers: page index n is object n + 3, and 10 0 R is already on page 0, so
  // an untouched first page lists one id.
  cos::Document doc =
      fixture::pages(3, {"/Annots [10 0 R]"},
                     {{10, "<< /Type /Annot /Subtype /Text /NM (doc-note) /Rect [0 0 10 10] >>"},
                      {50, "<< /FT /Tx /T (f1) /V (old) >>"}});
  // The catalog is edited as a separate dictionary, so the form becomes part of the document only
  // through the set_object call below.
  cos::Dictionary catalog = object_dict(doc, {1, 0});
  catalog.set("AcroForm", fixture::parse("<< /Fields [50 0 R] >>"));
  doc.set_object(1, 0, cos::Object::dictionary(std::move(catalog)));
  return doc;
}

// The comments of a page that this import added (the fixture's own left
// out), pop-ups included.
std::vector<cos::Dictionary> added(const cos::Document& doc, std::size_t page) {
  // Keeps the order of the page's list, which tests index into; a pop-up follows directly after
  // its comment. The filter goes by object number 10 alone, so it fits documents built by
  // comment_pages.
  std::vector<cos::Dictionary> out;
  for (const cos::ObjectId id : fixture::listed_ids(doc, page)) {
    if (id.number != 10) out.push_back(object_dict(doc, id));
  }
  return out;
}

// Joins the written names without a separator, for instance "/Circle/Square/Text", so one
// comparison checks number, kind and order. A page with nothing added gives an empty string.
std::string subtypes(const cos::Document& doc, std::size_t page) {
  std::string out;
  for (const cos::Dictionary& dict : added(doc, page)) out += written(dict.get("Subtype"));
  return out;
}

// Two refusals are told apart. Unreadable covers a document type declaration, an undeclared
// entity, nesting that is too deep and tags that don't match. NotFormData covers well-formed XML
// with another root, and the root name is compared with case, so XFDF in capitals is refused.
TEST(ImportXfdf, RefusesWhatIsNotReadableXfdf) {
  // The 1100 opening tags are matched by 1100 closing ones, so the text is well formed and its
  // depth is the one thing that can get it refused.
  std::string deep;
  for (int i = 0; i < 1100; ++i) deep += "<a>";
  for (int i = 0; i < 1100; ++i) deep += "</a>";
  const struct {
    std::string text;
    ExchangeError::Kind kind;
  } cases[] = {
      {"<!DOCTYPE xfdf [<!ENTITY e \"x\">]><xfdf><annots/></xfdf>", ExchangeError::Kind::Unreadable},
      {"<xfdf><annots><text page=\"0\" rect=\"0,0,1,1\"><contents>&e;</contents></text></annots></xfdf>",
       ExchangeError::Kind::Unreadable},
      {"<xfdf><annots>" + deep + "</annots></xfdf>", ExchangeError::Kind::Unreadable},
      {"<xfdf><annots></xfdf>", ExchangeError::Kind::Unreadable},
      {"<XFDF><annots/></XFDF>", ExchangeError::Kind::NotFormData},
      {"<fields/>", ExchangeError::Kind::NotFormData},
  };
  for (const auto& c : cases) {
    cos::Document doc = comment_pages();
    // After the text come the target page, the name prefix and the offset. Without a page and an
    // offset this is a file import, which places comments by their own page attributes and also
    // reads field values.
    auto result = import_xfdf(doc, c.text, std::nullopt, "", std::nullopt);
    ASSERT_FALSE(result) << c.text.substr(0, 60);
    EXPECT_EQ(result.error().kind(), c.kind) << c.text.substr(0, 60) << ": " << result.error().message();
    // The one id is the fixture's own comment: a refused import must leave the page's list as it
    // was.
    EXPECT_EQ(fixture::listed_ids(doc, 0).size(), 1u);
  }
}

// The annots element must be a direct child of the root: one nested deeper is ignored, and so is a
// second one beside the first. A namespace prefix doesn't matter. Unlike the root, a comment
// element may differ in case, as Highlight does. Popup, widget and link elements at this level
// create nothing and don't fail the import.
TEST(ImportXfdf, ReadsOnlyTheFirstAnnotsOfTheRoot) {
  const struct {
    std::string text;
    std::string subtypes;
  } cases[] = {
      {annots_xfdf(""), ""},
      {"<x:xfdf xmlns:x=\"http://ns.adobe.com/xfdf/\"><x:annots><x:square page=\"0\" rect=\"0,0,1,1\"/>"
       "</x:annots></x:xfdf>",
       "/Square"},
      {"<xfdf><a><annots><square page=\"0\" rect=\"0,0,1,1\"/></annots></a></xfdf>", ""},
      {"<xfdf><annots><square page=\"0\" rect=\"0,0,1,1\"/></annots>"
       "<annots><circle page=\"0\" rect=\"0,0,1,1\"/></annots></xfdf>",
       "/Square"},
      {annots_xfdf("<Highlight page=\"0\" rect=\"0,0,1,1\"/><popup page=\"0\" rect=\"0,0,1,1\"/>"
            "<widget page=\"0\" rect=\"0,0,1,1\"/><link page=\"0\" rect=\"0,0,1,1\"/>"),
       "/Highlight"},
  };
  for (const auto& c : cases) {
    cos::Document doc = comment_pages();
    auto result = import_xfdf(doc, c.text, std::nullopt, "", std::nullopt);
    ASSERT_TRUE(result) << result.error().message();
    EXPECT_EQ(subtypes(doc, 0), c.subtypes) << c.text;
    // The table's expected strings name at most one subtype, so the expected count is 0 or 1
    // depending on whether the string is empty. Skipped elements are not counted.
    EXPECT_EQ(result->comments, c.subtypes.empty() ? 0u : 1u) << c.text;
  }
}

// Page numbers count from 0, so "3" is already one past the end of the three pages. A leading plus
// is accepted; a trailing space, a sign alone, a fraction or an empty value is not. The last value
// is 2^64 + 1, which would wrap round to the valid page 1 if the parser let a 64-bit number
// overflow.
TEST(ImportXfdf, PutsEachCommentOnThePageItNames) {
  const struct {
    std::string_view page;
    std::optional<std::size_t> lands_on;
  } cases[] = {
      {"0", 0},
      {"+1", 1},
      {"2", 2},
      {"3", std::nullopt},
      {"7", std::nullopt},
      {"1 ", std::nullopt},
      {"-1", std::nullopt},
      {"1.0", std::nullopt},
      {"+", std::nullopt},
      {"", std::nullopt},
      {"18446744073709551617", std::nullopt},
  };
  for (const auto& c : cases) {
    cos::Document doc = comment_pages();
    auto result = import_xfdf(doc, annots_xfdf(fmt::format("<circle page=\"{}\" rect=\"0,0,1,1\"/>", c.page)),
                              std::nullopt, "", std::nullopt);
    ASSERT_TRUE(result);
    // An element with an unusable page is left out and not counted, while the import as a whole
    // still succeeds.
    EXPECT_EQ(result->comments, c.lands_on ? 1u : 0u) << c.page;
    // Comparing a page with an empty optional is false, so for the refused values this loop
    // expects nothing on all three pages.
    for (std::size_t page = 0; page < 3; ++page)
      EXPECT_EQ(subtypes(doc, page), page == c.lands_on ? "/Circle" : "") << c.page;
  }
  // A missing page attribute does not fall back to the first page; the comment is dropped, as with
  // an invalid one.
  cos::Document doc = comment_pages();
  ASSERT_TRUE(import_xfdf(doc, annots_xfdf("<circle rect=\"0,0,1,1\"/>"), std::nullopt, "", std::nullopt));
  EXPECT_EQ(subtypes(doc, 0) + subtypes(doc, 1) + subtypes(doc, 2), "");
  // The lambda returns the dictionary by value, since its document ends with it. It uses
  // EXPECT_TRUE because the ASSERT macros return without a value and can't stand in a function
  // that returns one.
  const cos::Dictionary placed = [&] {
    cos::Document d = comment_pages();
    EXPECT_TRUE(
        import_xfdf(d, annots_xfdf("<square page=\"1\" rect=\"0,0,1,1\"/>"), std::nullopt, "", std::nullopt));
    return added(d, 1).at(0);
  }();
  // Page index 1 is object 4, so /P has to name the page the comment was placed on.
  EXPECT_EQ(written(placed.get("P")), "4 0 R");
}

// In a paste the page argument decides alone. The three elements name another page, no page and a
// page that isn't a number, and all of them still land on page index 2.
TEST(PasteComments, PutsEveryCommentOnThePastedPage) {
  cos::Document doc = comment_pages();
  auto result = paste_comments(doc,
                               annots_xfdf("<circle page=\"0\" rect=\"0,0,1,1\"/><square rect=\"0,0,1,1\"/>"
                                    "<text page=\"junk\" rect=\"0,0,1,1\"/>"),
                               2, "P", std::nullopt);
  ASSERT_TRUE(result);
  EXPECT_EQ(result->comments, 3u);
  EXPECT_EQ(subtypes(doc, 2), "/Circle/Square/Text");
  EXPECT_EQ(written(added(doc, 2).at(0).get("P")), "5 0 R");

  // The page is checked even though there is nothing to paste. The argument counts from 0 and the
  // message from 1, so index 5 is reported as page 6.
  auto outside = paste_comments(doc, annots_xfdf(""), 5, "P", std::nullopt);
  ASSERT_FALSE(outside);
  EXPECT_EQ(outside.error().message(), "the file can't be read: page 6 is not in the document");
}

// New names are the prefix and the element's position among the children of annots. The XML
// comment and the whitespace don't count, but the popup element does although it creates nothing
// here, so the names run P-1, P-3, P-4 and skip P-2.
TEST(PasteComments, RenamesByElementNumberAndLinksRepliesAmongThePasted) {
  cos::Document doc = comment_pages();
  auto result = paste_comments(doc,
                               annots_xfdf("<text name=\"a\" rect=\"0,0,1,1\"/>\n<!-- a note -->"
                                    "<popup rect=\"0,0,1,1\"/>"
                                    "<text name=\"b\" inreplyto=\"a\" rect=\"0,0,1,1\"/>"
                                    "<text name=\"c\" inreplyto=\"doc-note\" rect=\"0,0,1,1\"/>"),
                               0, "P", std::nullopt);
  ASSERT_TRUE(result);
  const std::vector<cos::ObjectId> ids = fixture::listed_ids(doc, 0);
  // The document's own comment plus three pasted ones. It is an ASSERT because the lines below
  // index into the list.
  ASSERT_EQ(ids.size(), 4u);
  EXPECT_EQ(text_of(object_dict(doc, ids[1]), "NM"), "P-1");
  EXPECT_EQ(text_of(object_dict(doc, ids[2]), "NM"), "P-3");
  EXPECT_EQ(text_of(object_dict(doc, ids[3]), "NM"), "P-4");
  // The reply names "a", a name its target no longer carries after the paste. Links must therefore
  // be resolved by the names in the text, not by the new ones.
  EXPECT_EQ(object_dict(doc, ids[2]).get_reference("IRT"), ids[1]);
  // A reply to a comment outside the pasted text is pasted unlinked.
  EXPECT_FALSE(object_dict(doc, ids[3]).contains("IRT"));
  // Pasting again adds a second set under the new prefix.
  ASSERT_TRUE(paste_comments(doc, annots_xfdf("<text name=\"a\" rect=\"0,0,1,1\"/>"), 0, "Q", std::nullopt));
  // Four before and one more: the element is again called "a", yet it replaces nothing, because
  // the pasted comment is stored under a prefixed name.
  EXPECT_EQ(fixture::listed_ids(doc, 0).size(), 5u);
}

// A file import keeps the names it reads and looks up reply targets across the whole document, so
// a reply on page 0 can point to a comment on page 2 or to one that was there before the import.
TEST(ImportXfdf, LinksRepliesByNameInAFileImport) {
  cos::Document doc = comment_pages();
  auto result = import_xfdf(doc,
                            annots_xfdf("<text page=\"0\" name=\"c\" inreplyto=\"doc-note\" rect=\"0,0,1,1\"/>"
                                 "<text page=\"1\" name=\"a\" rect=\"0,0,1,1\"/>"
                                 "<text page=\"2\" name=\"a\" rect=\"0,0,1,1\"/>"
                                 "<text page=\"0\" name=\"r\" inreplyto=\"a\" rect=\"0,0,1,1\"/>"
                                 "<text page=\"0\" name=\"self\" inreplyto=\"self\" rect=\"0,0,1,1\"/>"
                                 "<text page=\"0\" name=\"lost\" inreplyto=\"nobody\" rect=\"0,0,1,1\"/>"),
                            std::nullopt, "", std::nullopt);
  ASSERT_TRUE(result);
  EXPECT_EQ(result->comments, 6u);
  const std::vector<cos::ObjectId> page0 = fixture::listed_ids(doc, 0);
  // The document's own comment comes first, then c, r, self and lost in the order of the text; the
  // two called "a" went to the other pages.
  ASSERT_EQ(page0.size(), 5u);
  // To the document's own comment of that name; to the later of two "a".
  EXPECT_EQ(object_dict(doc, page0[1]).get_reference("IRT"), (cos::ObjectId{10, 0}));
  EXPECT_EQ(object_dict(doc, page0[2]).get_reference("IRT"), fixture::listed_ids(doc, 2).at(0));
  // Never to itself, nor to a name that nothing carries.
  EXPECT_FALSE(object_dict(doc, page0[3]).contains("IRT"));
  // A reply whose target can't be found is still imported as a comment and loses just its link.
  EXPECT_FALSE(object_dict(doc, page0[4]).contains("IRT"));
  EXPECT_EQ(text_of(object_dict(doc, page0[1]), "NM"), "c");
}

// The first x asks for a link to doc-note, and the second x replaces it without asking for one.
// The link waiting for the first must be dropped along with it, or the surviving comment would
// become a reply that its own element never asked for.
TEST(ImportXfdf, ReplacesCommentsOfTheSameNameAndTheirPendingLinks) {
  cos::Document doc = comment_pages();
  const std::string text = annots_xfdf(
      "<text page=\"0\" name=\"x\" inreplyto=\"doc-note\" rect=\"0,0,1,1\"><contents>first</contents></text>"
      "<text page=\"0\" name=\"x\" rect=\"0,0,1,1\"><contents>second</contents></text>");
  auto result = import_xfdf(doc, text, std::nullopt, "", std::nullopt);
  ASSERT_TRUE(result);
  // The result counts elements placed, not comments left on the page: both x elements count,
  // though one comment remains.
  EXPECT_EQ(result->comments, 2u);
  std::vector<cos::Dictionary> comments = added(doc, 0);
  ASSERT_EQ(comments.size(), 1u);
  EXPECT_EQ(text_of(comments[0], "Contents"), "second");
  EXPECT_FALSE(comments[0].contains("IRT"));

  // Importing the same text again updates the comment instead of adding one.
  ASSERT_TRUE(import_xfdf(doc, text, std::nullopt, "", std::nullopt));
  EXPECT_EQ(added(doc, 0).size(), 1u);
}

// A page of comments as another program leaves them: two without /NM (one
// with its popup), a pending redaction mark and a named file attachment.
cos::Document commented_page() {
  // Comment and pop-up refer to each other, and /OverlayText and /FS are there to show whether an
  // import updates a dictionary or builds a new one in its place.
  return fixture::pages(
      1, {"/Annots [10 0 R 11 0 R 12 0 R 13 0 R 14 0 R]"},
      {{10, "<< /Type /Annot /Subtype /Text /Rect [0 0 10 10] /Contents (a note) /T (Ann) /Popup 11 0 R >>"},
       {11, "<< /Type /Annot /Subtype /Popup /Rect [20 20 90 60] /Parent 10 0 R >>"},
       {12, "<< /Type /Annot /Subtype /Highlight /Rect [0 20 50 30] /QuadPoints [0 30 50 30 0 20 50 20] >>"},
       {13, "<< /Type /Annot /Subtype /Redact /NM (r1) /Rect [0 40 50 50] /OverlayText (Gone) >>"},
       {14, "<< /Type /Annot /Subtype /FileAttachment /NM (f1) /Rect [60 0 70 10] /FS 20 0 R >>"},
       {20, "<< /Type /Filespec /F (data.txt) >>"}});
}

TEST(ImportXfdf, AnExportReadBackReplacesTheCommentsItCameFrom) {
  cos::Document doc = commented_page();
  // The same text is imported in both rounds below. In the first, the two unnamed comments can be
  // found just by their derived names; by the second they have taken those names as their own /NM,
  // so both ways of matching are run.
  const std::string exported = export_xfdf_fields(doc, true, false, "f.pdf");
  // Comments without a name of their own are exported under derived names,
  // the same on every export.
  EXPECT_NE(exported.find("<text page=\"0\" rect=\"0,0,10,10\" name=\"vexa-"), std::string::npos) << exported;
  EXPECT_NE(exported.find("<highlight page=\"0\" rect=\"0,20,50,30\" name=\"vexa-"), std::string::npos);
  EXPECT_EQ(export_xfdf_fields(doc, true, false, "f.pdf"), exported);
  // Names are derived on the fly and must not be written into the document by an export.
  EXPECT_FALSE(object_dict(doc, {10, 0}).contains("NM")) << "exporting changes nothing";

  for (int round = 0; round < 2; ++round) {
    auto result = import_xfdf(doc, exported, std::nullopt, "", std::nullopt);
    ASSERT_TRUE(result) << result.error().message();
    // The popup is nested in its text element and is not counted, so four comments are reported
    // while the page lists five ids.
    EXPECT_EQ(result->comments, 4u);
    // Four comments and one popup, as before.
    const std::vector<cos::ObjectId> ids = fixture::listed_ids(doc, 0);
    ASSERT_EQ(ids.size(), 5u) << fixture::annots(doc, 0);
    std::string kinds;
    for (const cos::ObjectId id : ids) kinds += written(object_dict(doc, id).get("Subtype"));
    // Order is part of the check: a replaced comment keeps its place in the list instead of moving
    // to the end.
    EXPECT_EQ(kinds, "/Text/Popup/Highlight/Redact/FileAttachment") << round;
    // What XFDF does not carry stays with the comment it replaced.
    EXPECT_EQ(written(object_dict(doc, {14, 0}).get("FS")), "20 0 R");
    // These lookups use the original object numbers. A replaced comment keeps its number, so
    // references to it from elsewhere in the document stay valid.
    EXPECT_EQ(text_of(object_dict(doc, {13, 0}), "OverlayText"), "Gone");
    EXPECT_EQ(text_of(object_dict(doc, {10, 0}), "Contents"), "a note");
  }
  // The replaced comments now carry the names they were exported under.
  EXPECT_TRUE(derived_comment_names(doc).empty());
  const std::string again = export_xfdf_fields(doc, true, false, "f.pdf");
  // The imported document no longer has derived names to ask for, so they are worked out from a
  // freshly built page with the same content, which yields the same names.
  for (const DerivedName& entry : derived_comment_names(commented_page()))
    EXPECT_NE(again.find(fmt::format("name=\"{}\"", entry.name.text())), std::string::npos)
        << entry.name.text();
}

// The derived name of the comment held as `reference`, or "<none>".
std::string derived_of(const cos::Document& doc, cos::ObjectId reference) {
  // An entry's reference can be empty, for a comment written straight into the list; such an entry
  // matches no id and is passed over.
  for (const DerivedName& entry : derived_comment_names(doc)) {
    if (entry.reference == reference) return entry.name.text();
  }
  return "<none>";
}

// These comments are dictionaries inside the /Annots array, with no object number to be found by.
// The first has no /NM either, so its derived name has to lead back to its place in the list. If
// that failed, the count would grow beyond two.
TEST(ImportXfdf, CommentsWrittenInTheListAreReplacedToo) {
  cos::Document doc =
      fixture::pages(1, {"/Annots [<< /Type /Annot /Subtype /Text /Rect [0 0 10 10] /Contents (direct) >> "
                         "<< /Type /Annot /Subtype /Square /NM (sq) /Rect [0 0 20 20] >>]"});
  const std::string exported = export_xfdf_fields(doc, true, false, "f.pdf");
  for (int round = 0; round < 2; ++round) {
    ASSERT_TRUE(import_xfdf(doc, exported, std::nullopt, "", std::nullopt));
    EXPECT_EQ(fixture::listed(doc, 0).size(), 2u) << fixture::annots(doc, 0);
  }
}

TEST(ImportXfdf, DerivedNamesStayWhenCommentsMoveAndClashWithNothing) {
  cos::Document doc = commented_page();
  const std::vector<DerivedName> names = derived_comment_names(doc);
  ASSERT_EQ(names.size(), 2u);  // the two comments without /NM; the popup is no element
  EXPECT_EQ(names[0].index, 0u);
  // The index is the position in /Annots, where the popup takes up position 1, so the highlight is
  // at 2 and not 1.
  EXPECT_EQ(names[1].index, 2u);
  EXPECT_EQ(names[0].page, fixture::page_id(0));
  EXPECT_TRUE(names[0].name.text().starts_with("vexa-"));
  EXPECT_NE(names[0].name.text(), names[1].name.text());
  // A comment added before them changes none of their names.
  cos::Document moved =
      fixture::pages(1, {"/Annots [15 0 R 10 0 R 11 0 R 12 0 R]"},
                     {{15, "<< /Type /Annot /Subtype /Square /NM (s) /Rect [0 0 5 5] >>"},
                      {10,
                       "<< /Type /Annot /Subtype /Text /Rect [0 0 10 10] /Contents (a note) /T (Ann) "
                       "/Popup 11 0 R >>"},
                      {11, "<< /Type /Annot /Subtype /Popup /Rect [20 20 90 60] /Parent 10 0 R >>"},
                      {12, "<< /Type /Annot /Subtype /Highlight /Rect [0 20 50 30] >>"}});
  // The note has moved from position 0 to position 1 and keeps its name, so the name can't depend
  // on where the comment stands.
  EXPECT_EQ(derived_of(moved, {10, 0}), names[0].name.text());
  // Two comments alike, and a /NM equal to a derived name, get names apart.
  const std::string note = "<< /Type /Annot /Subtype /Text /Rect [0 0 10 10] /Contents (a note) /T (Ann) >>";
  cos::Document alike =
      fixture::pages(1, {"/Annots [10 0 R 11 0 R 12 0 R]"},
                     {{10, note}, {11, note}, {12, "<< /Subtype /Square /Rect [0 0 1 1] >>"}});
  // Like comments are told apart by list order: the first keeps the plain name and the next one
  // gets an "x" added to it.
  EXPECT_EQ(derived_of(alike, {11, 0}), derived_of(alike, {10, 0}) + "x");
  // A paste matches no derived name: it adds.
  const std::string pasted = export_xfdf_fields(doc, true, false, "f.pdf");
  ASSERT_TRUE(paste_comments(doc, pasted, 0, "P", std::nullopt));
  // Five ids were there, and the paste adds four comments and one popup, which makes ten.
  EXPECT_EQ(fixture::listed_ids(doc, 0).size(), 10u);
}

// `count` notes alike (10 0 R on) on the first page, none with an /NM:
// their derived names are one name followed by ever more x's.
cos::Document notes_alike(std::size_t count) {
  std::string annots = "/Annots [";
  std::vector<fixture::Obj> objects;
  for (std::size_t i = 0; i < count; ++i) {
    // Note i is object 10 + i, and as the notes are listed in this order, its derived name ends in
    // i x's.
    const auto number = static_cast<std::uint32_t>(10 + i);
    annots += fmt::format("{} 0 R ", number);
    objects.push_back({number, "<< /Type /Annot /Subtype /Text /Rect [0 0 10 10] /Contents (same) >>"});
  }
  return fixture::pages(1, {annots + "]"}, objects);
}

TEST(ImportXfdf, CommentsAlikeCostWhatTheirNumberDoes) {
  // The n-th of n comments alike answers to a name n - 1 x's long: a file
  // import that held every such name as text would need n * n / 2 bytes
  // (50 GB for a page of 100,000 notes) before it placed anything.
  auto import_into = [](std::size_t count) {
    cos::Document doc = notes_alike(count);
    const std::vector<DerivedName> names = derived_comment_names(doc);
    EXPECT_EQ(names.size(), count);
    // One stem, and the x's as a count.
    std::size_t unlike = 0;
    // Mismatches are added up and checked once, so a failure gives one message instead of
    // thousands. A name counts as unlike if its stem differs from the first one's or its number of
    // x's is not its position.
    for (std::size_t i = 0; i < names.size(); ++i)
      unlike += names[i].name.base != names[0].name.base || names[i].name.extra != i;
    EXPECT_EQ(unlike, 0u);
    // The last note replaced, and a reply to the one before it.
    const std::string text = annots_xfdf(fmt::format(
        "<text page=\"0\" rect=\"0,0,10,10\" name=\"{}\"><contents>changed</contents></text>"
        "<text page=\"0\" rect=\"0,0,10,10\" name=\"r\" inreplyto=\"{}\"/>",
        names[count - 1].name.text(), names[count - 2].name.text()));
    // The names, the document and the text to import are all built before this reading, so the
    // difference covers the import alone.
    const std::size_t before = testing::allocated_bytes();
    auto result = import_xfdf(doc, text, std::nullopt, "", std::nullopt);
    const std::size_t used = testing::allocated_bytes() - before;
    EXPECT_TRUE(result) << result.error().message();
    const std::vector<cos::ObjectId> ids = fixture::listed_ids(doc, 0);
    // One note is replaced in place and the reply is new, so the list grows by exactly one.
    EXPECT_EQ(ids.size(), count + 1);
    EXPECT_EQ(text_of(object_dict(doc, *names[count - 1].reference), "Contents"), "changed");
    // The reply was added last, so it is at the back of the list. With 2,000 notes its target is
    // note 1998, which is object 2008.
    EXPECT_EQ(written(object_dict(doc, ids.back()).get("IRT")),
              fmt::format("{} 0 R", names[count - 2].reference->number));
    return used;
  };
  const std::size_t small = import_into(2'000);
  const std::size_t large = import_into(4'000);
  // Twice the comments, about twice the bytes; names held as text would
  // make it four times.
  EXPECT_LT(static_cast<double>(large), 2.5 * static_cast<double>(small)) << small << " " << large;
}

TEST(PasteComments, MovesEveryCoordinateByAFiniteOffset) {
  // One text covers the places that hold coordinates: start and end become /L, coords becomes
  // /QuadPoints, and vertices, gestures, callout and the nested popup's rect go to keys of their
  // own. Each list alternates x and y, so an offset of 10, -5 turns the rect 0,0,20,20 into 10,
  // -5, 30, 15.
  const std::string text = annots_xfdf(
      "<line rect=\"0,0,20,20\" start=\"1,2\" end=\"3,4\" coords=\"0,0,1,0,0,1,1,1\">"
      "<vertices>1,1 2,2</vertices><inklist><gesture>1,1;2,2</gesture></inklist>"
      "<popup rect=\"100,100,200,150\" open=\"yes\"/></line>"
      "<freetext rect=\"0,0,20,20\" callout=\"1,1,5,5\"/>");
  const struct {
    Offset offset;
    std::string rect, line, popup, quads, vertices, ink, callout;
  } cases[] = {
      {{10, -5},
       "[10 -5 30 15]",
       "[11 -3 13 -1]",
       "[110 95 210 145]",
       "[10 -5 11 -5 10 -4 11 -4]",
       "[11 -4 12 -3]",
       "[[11 -4 12 -3]]",
       "[11 -4 15 0]"},
      {{INFINITY, 0},
       "[0 0 20 20]",
       "[1 2 3 4]",
       "[100 100 200 150]",
       "[0 0 1 0 0 1 1 1]",
       "[1 1 2 2]",
       "[[1 1 2 2]]",
       "[1 1 5 5]"},
      {{0, NAN},
       "[0 0 20 20]",
       "[1 2 3 4]",
       "[100 100 200 150]",
       "[0 0 1 0 0 1 1 1]",
       "[1 1 2 2]",
       "[[1 1 2 2]]",
       "[1 1 5 5]"},
  };
  for (const auto& c : cases) {
    cos::Document doc = comment_pages();
    ASSERT_TRUE(paste_comments(doc, text, 0, "P", c.offset));
    const std::vector<cos::Dictionary> comments = added(doc, 0);
    // The line, its popup and the free text, in that order; the indexes below rely on it.
    ASSERT_EQ(comments.size(), 3u);
    EXPECT_EQ(written(comments[0].get("Rect")), fixture::canon(c.rect)) << c.offset.dx;
    EXPECT_EQ(written(comments[0].get("L")), fixture::canon(c.line)) << c.offset.dx;
    EXPECT_EQ(written(comments[0].get("QuadPoints")), fixture::canon(c.quads)) << c.offset.dx;
    EXPECT_EQ(written(comments[0].get("Vertices")), fixture::canon(c.vertices)) << c.offset.dx;
    EXPECT_EQ(written(comments[0].get("InkList")), fixture::canon(c.ink)) << c.offset.dx;
    EXPECT_EQ(written(comments[1].get("Rect")), fixture::canon(c.popup)) << c.offset.dx;
    EXPECT_EQ(written(comments[2].get("CL")), fixture::canon(c.callout)) << c.offset.dx;
  }
  // Whoever asks the import itself for a move that is not finite gets none.
  cos::Document doc = comment_pages();
  // The offset is dropped as a whole: the finite 1 is not applied to the y values when the x part
  // is not a number.
  ASSERT_TRUE(import_xfdf(doc, text, 0, "P", Offset{NAN, 1}));
  EXPECT_EQ(written(added(doc, 0).at(0).get("Rect")), "[0 0 20 20]");
}

// The open attribute must be exactly "yes" in lower case; other values and a missing one leave the
// pop-up closed. Just the first popup child is looked at, so in the last case an empty one hides
// the usable one after it. A popup with a bad rect doesn't cost the comment itself.
TEST(ImportXfdf, AddsAPopupOnlyForAFourNumberRect) {
  const struct {
    std::string_view popups;
    std::string open;  // "<none>" without a popup
  } cases[] = {
      {R"(<popup rect="0,0,5,5" open="yes"/>)", "true"},
      {R"(<popup rect="0,0,5,5" open="YES"/>)", "false"},
      {R"(<popup rect="0,0,5,5"/>)", "false"},
      {R"(<popup rect="1,2,3" open="yes"/>)", "<none>"},
      {R"(<popup open="yes"/>)", "<none>"},
      {R"(<popup/><popup rect="0,0,5,5" open="yes"/>)", "<none>"},
  };
  for (const auto& c : cases) {
    cos::Document doc = comment_pages();
    auto result = import_xfdf(doc, annots_xfdf(fmt::format(R"(<text page="0" rect="0,0,1,1">{}</text>)", c.popups)),
                              std::nullopt, "", std::nullopt);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->comments, 1u);
    const std::vector<cos::Dictionary> comments = added(doc, 0);
    const auto popup = comments.at(0).get_reference("Popup");
    // The page must list a second annotation exactly when the comment refers to a pop-up, so a
    // rejected popup leaves no stray object behind.
    EXPECT_EQ(comments.size(), popup ? 2u : 1u) << c.popups;
    EXPECT_EQ(popup ? written(object_dict(doc, *popup).get("Open")) : "<none>", c.open) << c.popups;
  }
}

TEST(ImportXfdf, SetsFieldValuesOnlyInAFileImport) {
  const std::string text = annots_xfdf("<square page=\"0\" rect=\"0,0,1,1\"/>",
                                "<fields><field name=\"f1\"><value>new</value></field></fields>\n");
  cos::Document file = comment_pages();
  auto imported = import_xfdf(file, text, std::nullopt, "", std::nullopt);
  ASSERT_TRUE(imported) << imported.error().message();
  EXPECT_EQ(imported->comments, 1u);
  EXPECT_EQ(imported->fields, 1u);

  cos::Document pasted = comment_pages();
  auto paste = paste_comments(pasted, text, 0, "P", std::nullopt);
  ASSERT_TRUE(paste);
  EXPECT_EQ(paste->fields, 0u);
  // The value is read back as well as the count, so a field changed without being reported would
  // also be noticed.
  EXPECT_EQ(written(object_dict(pasted, {50, 0}).get("V")), "(old)");
  cos::Document moved = comment_pages();
  // An offset alone is enough to turn field values off, even though no target page is given.
  EXPECT_EQ(import_xfdf(moved, text, std::nullopt, "", Offset{1, 1})->fields, 0u);

  // Fields without <annots> are read as well.
  cos::Document fields_only = comment_pages();
  EXPECT_EQ(
      import_xfdf(fields_only, "<xfdf><fields><field name=\"f1\"><value>v</value></field></fields></xfdf>",
                  std::nullopt, "", std::nullopt)
          ->fields,
      1u);
}

// Keys can come in through plain attributes or through `vexa:keys`, which holds a whole dictionary
// in escaped form. Neither way may bring in an action, nor may the dictionary attach the
// document's existing comment as a pop-up. The link element creates nothing, so the square is the
// one comment added.
TEST(ImportXfdf, CarriesNoActionsIntoTheDocument) {
  cos::Document doc = comment_pages();
  auto result = import_xfdf(
      doc,
      annots_xfdf("<link page=\"0\" rect=\"0,0,1,1\"/>"
           "<square page=\"0\" rect=\"0,0,1,1\" A=\"x\" AA=\"y\" "
           "vexa:keys=\"&lt;&lt;/A &lt;&lt;/S/JavaScript/JS(app.alert(1))&gt;&gt; /AA &lt;&lt;&gt;&gt; "
           "/Popup 10 0 R /SVKept 1&gt;&gt;\"/>"),
      std::nullopt, "", std::nullopt);
  ASSERT_TRUE(result);
  const std::vector<cos::Dictionary> comments = added(doc, 0);
  ASSERT_EQ(comments.size(), 1u);
  for (const std::string_view key : {"A", "AA", "JS", "Popup"})
    EXPECT_FALSE(comments[0].contains(key)) << key;
  // Shows that the dictionary was really read and filtered key by key. Without this check the test
  // would also pass if the whole attribute were ignored.
  EXPECT_EQ(written(comments[0].get("SVKept")), "1");
}

// The array needn't have an even length: in [1 2.5 3] the last number is at position 2 and moves
// by dx to 13. An empty array is a valid result, while one item that isn't a number, a nested
// array included, or a value that isn't an array gives no result at all.
TEST(ShiftNumbers, MovesEvenPositionsByDxAndOddOnesByDy) {
  const struct {
    std::string_view value;
    std::string shifted;
  } cases[] = {
      {"[0 0 20 20]", "[10 -5 30 15]"}, {"[1 2.5 3]", "[11 -2.5 13]"}, {"[]", "[]"},
      {"[1 /Two]", "<none>"},           {"[[1 2]]", "<none>"},         {"5", "<none>"},
  };
  for (const auto& c : cases) {
    const auto shifted = shift_numbers(fixture::parse(c.value), 10, -5);
    EXPECT_EQ(shifted ? written(cos::Object::array(*shifted)) : "<none>", fixture::canon(c.shifted))
        << c.value;
    if (shifted) {
      // Whole numbers come back as reals too, even where the sum is whole, so callers get one kind
      // of number.
      for (const cos::Object& item : *shifted) EXPECT_EQ(item.kind(), cos::Kind::Real);
    }
  }
}

}  // namespace
}  // namespace vexa::xfdf
