/*
 * Checks the sanitizer on small PDFs assembled as text in memory, both how it counts hidden
 * information by category and how it takes it out. A test lists the PDF's objects, turns them into
 * a file, opens that as a document, calls the counting or removing functions and then inspects the
 * result together with the document's catalogue, trailer and overlay. An empty or unchanged
 * overlay is the sign that a call wrote nothing, which is how counting and refused or needless
 * removals are told from real changes. Removal tests compare against a report taken from the same
 * document beforehand, so they also lean on the counting rules tested earlier. Tests share helpers
 * but no documents.
 */
#include "redact/sanitize/sanitize.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "forms/fields/read.hpp"
#include "pages/page_tree.hpp"
#include "redact/marks.hpp"
#include "testing/pdf_builder.hpp"

namespace vexa::redact::sanitize {
namespace {

// Moves the parsed document out of the result, so the caller owns it and can change it without
// affecting another test. A parse error is recorded here as a failed expectation.
cos::Document open(const std::string& pdf) {
  auto document = cos::Document::open(testing::shared(pdf));
  EXPECT_TRUE(document.has_value());
  return std::move(*document);
}

// One page holding one of every kind of hidden information: a comment, a
// link, a file attachment, a text field without appearance, a redaction
// mark, invisible text, text in a hidden layer, private data and an
// additional action; the catalogue names attachments, scripts, bookmarks,
// an opening action, a form, layers and XMP; the trailer an /Info.
std::string every_category() {
  // The text render mode outlives ET, so the third run has to set 0 Tr again. Without it "Layer"
  // would inherit mode 3 from "Secret" and be invisible for two reasons, which would blur the line
  // between the hidden text count and the hidden layer count.
  const std::string content =
      "BT /F1 12 Tf 10 100 Td (Visible) Tj ET\n"
      "BT /F1 12 Tf 3 Tr 10 60 Td (Secret) Tj ET\n"
      "/OC /L1 BDC BT /F1 12 Tf 0 Tr 10 150 Td (Layer) Tj ET EMC\n";
  // An object's number is its position in this list counted from one, as the trailing comments
  // show. References such as 15 0 R depend on it, so a new object belongs at the end; inserting
  // one earlier would shift every later number. Two objects are shared on purpose: 17 is both a
  // form field and a page annotation, and 19 is the file named by the attachment tree and by the
  // attachment annotation.
  const std::
      vector<std::string>
          objects =
              {
                  "<< /Type /Catalog /Pages 2 0 R /Names << /EmbeddedFiles 9 0 R /JavaScript 10 0 R >> "
                  "/Outlines 11 0 R "
                  "/PageMode /UseOutlines /OpenAction 13 0 R /AcroForm 14 0 R "
                  "/OCProperties << /OCGs [15 0 R] /D << /OFF [15 0 R] /Order [15 0 R] >> >> /Metadata 16 0 "
                  "R >>",                                       // 1
                  "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",  // 2
                  "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] "
                  "/Resources << /Font << /F1 5 0 R >> /Properties << /L1 15 0 R >> >> /Contents 4 0 R "
                  "/Annots [6 0 R 7 0 R 8 0 R 17 0 R 18 0 R] /PieceInfo << /App << /Private (x) >> >> "
                  "/AA << /O << /S /JavaScript /JS (open) >> >> >>",                       // 3
                  testing::stream(content),                                                // 4
                  "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",                // 5
                  "<< /Type /Annot /Subtype /Text /Rect [0 0 10 10] /Contents (note) >>",  // 6
                  "<< /Type /Annot /Subtype /Link /Rect [0 0 20 20] /A << /S /URI /URI (http://example.com) "
                  ">> >>",                                                                      // 7
                  "<< /Type /Annot /Subtype /FileAttachment /Rect [30 0 40 10] /FS 19 0 R >>",  // 8
                  "<< /Names [(a.txt) 19 0 R] >>",                                              // 9
                  "<< /Names [(js) 20 0 R] >>",                                                 // 10
                  "<< /Type /Outlines /First 12 0 R /Last 12 0 R /Count 1 >>",                  // 11
                  "<< /Title (Chapter) /Parent 11 0 R /Dest [3 0 R /Fit] >>",                   // 12
                  "<< /S /JavaScript /JS (app.alert(1)) >>",                                    // 13
                  "<< /Fields [17 0 R] >>",                                                     // 14
                  "<< /Type /OCG /Name (Hidden) >>",                                            // 15
                  testing::stream("<x:xmpmeta/>", "/Type /Metadata /Subtype /XML "),            // 16
                  "<< /Type /Annot /Subtype /Widget /FT /Tx /T (name) /V (value) /Rect [10 170 100 190] /P 3 "
                  "0 R >>",                                                    // 17
                  "<< /Type /Annot /Subtype /Redact /Rect [10 95 60 115] >>",  // 18
                  "<< /Type /Filespec /F (a.txt) /EF << /F 21 0 R >> >>",      // 19
                  "<< /S /JavaScript /JS (x) >>",                              // 20
                  testing::stream("attached", "/Type /EmbeddedFile "),         // 21
                  "<< /Title (Title) /Author (Author) >>",                     // 22
              };
  // Object 22 is reached only through this trailer entry. Its /Title and /Author supply two of the
  // three metadata counts expected from this document.
  return testing::make_pdf(objects, 1, "/Info 22 0 R ");
}

// Looks a category up by value rather than by position. A category absent from the report gives
// the largest 64-bit number, so a test that expects zero fails instead of mistaking a missing row
// for an empty one.
std::uint64_t count_of(const Report& report, SanitizeCategory category) {
  for (const auto& [c, n] : report)
    if (c == category) return n;
  return ~std::uint64_t{0};
}

// The round trip through category_name and parse_category ties each enum value to one exact
// spelling. It would fail if two categories shared a name, since parsing could return only one of
// them.
TEST(SanitizeCategories, NamesParseExactlyAndLabelsFollowTheOrder) {
  for (std::size_t i = 0; i < kCategoryCount; ++i) {
    // The cast relies on the enum values running from zero to kCategoryCount - 1 without gaps.
    const auto category = static_cast<SanitizeCategory>(i);
    EXPECT_EQ(parse_category(category_name(category)), category);
    EXPECT_FALSE(category_label(category).empty());
  }
  // Parsing neither folds case nor trims blanks, and an underscore does not stand for a hyphen.
  // Each of these near misses, and the empty string, gives no category at all.
  for (const char* text : {"Metadata", " metadata", "metadata ", "", "redaction_marks"})
    EXPECT_FALSE(parse_category(text).has_value()) << text;
  EXPECT_EQ(parse_category("links-actions-scripts"), SanitizeCategory::LinksActionsScripts);
  EXPECT_EQ(category_label(SanitizeCategory::PrivateData), "Private data of other applications");
}

// A report has one row for each category, in enum order, including those that count zero. The size
// is asserted first because the loop and the lookups below build on it.
TEST(SanitizeReport, CountsOneOfEachCategory) {
  const cos::Document document = open(every_category());
  const Report report = sanitize::report(document);
  ASSERT_EQ(report.size(), kCategoryCount);
  for (std::size_t i = 0; i < report.size(); ++i)
    EXPECT_EQ(report[i].first, static_cast<SanitizeCategory>(i));
  EXPECT_EQ(count_of(report, SanitizeCategory::Metadata), 3u);     // two /Info entries and the XMP
  EXPECT_EQ(count_of(report, SanitizeCategory::Attachments), 2u);  // the tree entry and the annotation
  EXPECT_EQ(count_of(report, SanitizeCategory::Comments), 1u);
  // Object 17 is listed in the form's /Fields and in the page's /Annots, yet it is one field and
  // counts once.
  EXPECT_EQ(count_of(report, SanitizeCategory::FormFields), 1u);
  EXPECT_EQ(count_of(report, SanitizeCategory::RedactionMarks), 1u);
  // The five glyphs of "Layer" are not part of this number although their group is off; what a
  // group hides is counted under HiddenLayers.
  EXPECT_EQ(count_of(report, SanitizeCategory::HiddenText), 6u);    // the six glyphs of "Secret"
  EXPECT_GE(count_of(report, SanitizeCategory::HiddenLayers), 2u);  // the group and what it hides
  EXPECT_EQ(count_of(report, SanitizeCategory::Bookmarks), 1u);
  // The link, the page's /AA, the opening action and the script tree.
  EXPECT_EQ(count_of(report, SanitizeCategory::LinksActionsScripts), 4u);
  // This is the page's /PieceInfo dictionary.
  EXPECT_EQ(count_of(report, SanitizeCategory::PrivateData), 1u);
}

TEST(SanitizeReport, CleanDocumentCountsNothingAndReadingChangesNothing) {
  const cos::Document document = open(testing::one_page(
      "BT /F1 12 Tf 10 100 Td (Plain) Tj ET", "/MediaBox [0 0 200 200]", "<< /Font << /F1 5 0 R >> >>",
      {"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"}));
  // Taken before the report and compared after it, so the test holds whatever the overlay contains
  // in a freshly opened document.
  const auto before = document.overlay_numbers();
  for (const auto& [category, count] : report(document)) EXPECT_EQ(count, 0u) << category_name(category);
  EXPECT_EQ(document.overlay_numbers(), before);
}

// Each row states one rule about what counts and how often, and looks at a single category of the
// report. Other categories may well be non-zero in the same document.
TEST(SanitizeReport, CountingRules) {
  struct Case {
    const char* name;
    std::vector<std::string> objects;
    // Extra trailer text, which also acts as a switch: when it is not empty, the loop below
    // replaces /Root after opening, so that the document has no catalogue. A new row that needs
    // trailer entries but also a catalogue would therefore not work as the loop stands.
    std::string trailer;
    SanitizeCategory category;
    std::uint64_t expected;
  };
  // This fixes the layout the rows follow: the catalogue is object 1, this page tree is object 2
  // and the page is object 3, so a row's own objects start at 4. The row without a catalogue uses
  // its own numbering.
  const std::string pages = "<< /Type /Pages /Kids [3 0 R] /Count 1 >>";
  // The argument is pasted between the brackets of /Annots, so it is a list of references
  // separated by blanks, and an empty string gives an empty array.
  const auto page_with = [](const std::string& annots) {
    return "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Annots [" + annots + "] >>";
  };
  // Name trees count pairs: five elements hold two pairs, and the name left over has no value.
  // With kids 4, 4 and 5, node 4 gives two pairs the first time and nothing the second, and node
  // 5, which lists itself as a kid, gives one, so the total is three. The outline runs from 4 to 5
  // and back to 4, with 6 below 5, and ends at three because visited items are not counted again.
  // A widget holding both /A and /AA counts one, so the two widgets make two.
  const std::vector<Case> cases = {
      {"annotation without subtype is a comment",
       {"<< /Type /Catalog /Pages 2 0 R >>", pages, page_with("4 0 R 5 0 R 6 0 R"), "<< /Rect [0 0 1 1] >>",
        "<< /Subtype /Popup >>", "<< /Subtype /Redact >>"},
       "",
       SanitizeCategory::Comments,
       1},
      {"a font named AA is no action",
       {"<< /Type /Catalog /Pages 2 0 R >>", pages,
        "<< /Type /Page /Parent 2 0 R /Resources << /Font << /AA 4 0 R /Metadata 4 0 R >> >> >>",
        "<< /Type /Font >>"},
       "",
       SanitizeCategory::LinksActionsScripts,
       0},
      {"a destination array is no opening action",
       {"<< /Type /Catalog /Pages 2 0 R /OpenAction [3 0 R /Fit] >>", pages, page_with("")},
       "",
       SanitizeCategory::LinksActionsScripts,
       0},
      {"widget with A and AA counts through AA only",
       {"<< /Type /Catalog /Pages 2 0 R >>", pages, page_with("4 0 R 5 0 R"),
        "<< /Subtype /Widget /A << /S /URI >> /AA << >> >>", "<< /Subtype /Widget /A << /S /URI >> >>"},
       "",
       SanitizeCategory::LinksActionsScripts,
       2},
      {"name tree with five elements counts two",
       {"<< /Type /Catalog /Pages 2 0 R /Names << /EmbeddedFiles << /Names [(a) 1 (b) 2 (c)] >> >> >>", pages,
        page_with("")},
       "",
       SanitizeCategory::Attachments,
       2},
      {"name tree kids counted once each",
       {"<< /Type /Catalog /Pages 2 0 R /Names << /JavaScript << /Kids [4 0 R 4 0 R 5 0 R] >> >> >>", pages,
        page_with(""), "<< /Names [(a) 1 (b) 2] >>", "<< /Kids [5 0 R] /Names [(c) 3] >>"},
       "",
       SanitizeCategory::LinksActionsScripts,
       3},
      {"outline loop counts each item once",
       {"<< /Type /Catalog /Pages 2 0 R /Outlines << /First 4 0 R >> >>", pages, page_with(""),
        "<< /Title (a) /Next 5 0 R >>", "<< /Title (b) /Next 4 0 R /First 6 0 R >>", "<< /Title (c) >>"},
       "",
       SanitizeCategory::Bookmarks,
       3},
      {"a form without fields counts one",
       {"<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [] >> >>", pages, page_with("")},
       "",
       SanitizeCategory::FormFields,
       1},
      {"fields whose widgets are on no page and that hold nothing count too",
       {"<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [4 0 R 5 0 R 6 0 R] >> >>", pages, page_with(""),
        "<< /Type /Annot /Subtype /Widget /FT /Tx /T (gone) /Rect [0 0 10 10] >>", "null",
        "<< /FT /Tx /T (parent) /Kids [7 0 R] >>",
        "<< /Type /Annot /Subtype /Widget /Parent 6 0 R /Rect [0 0 10 10] >>"},
       "",
       SanitizeCategory::FormFields,
       2},
      {"a value held without a widget counts, and a widget on a page",
       {"<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [4 0 R 5 0 R] >> >>", pages, page_with("5 0 R"),
        "<< /FT /Tx /T (kept) /V (secret) >>",
        "<< /Type /Annot /Subtype /Widget /FT /Tx /T (shown) /Rect [0 0 10 10] /P 3 0 R >>"},
       "",
       SanitizeCategory::FormFields,
       2},
      {"a form whose fields are in its XFA counts one",
       {"<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [] /XFA 4 0 R >> >>", pages, page_with(""),
        testing::stream("<xdp:xdp xmlns:xdp=\"http://ns.adobe.com/xdp/\"/>")},
       "",
       SanitizeCategory::FormFields,
       1},
      {"no catalogue: metadata from Info only",
       {"<< /Type /Catalog /Metadata 3 0 R >>", "<< /Title (x) /Author (y) /Metadata 3 0 R >>", "<< >>"},
       "/Info 2 0 R ",
       SanitizeCategory::Metadata,
       3},
      {"metadata of a form reached from a page",
       {"<< /Type /Catalog /Pages 2 0 R >>", pages,
        "<< /Type /Page /Parent 2 0 R /Resources << /XObject << /X 4 0 R >> >> >>",
        testing::stream("", "/Type /XObject /Subtype /Form /Metadata 5 0 R "), "<< >>"},
       "",
       SanitizeCategory::Metadata,
       1},
  };
  // The form rows count fields, not widgets. Among fields 4, 5 and 6, the first counts although
  // its widget is on no page, the null object does not, and the parent counts once together with
  // its kid 7, which gives two. A form dictionary that lists no fields still counts one, with or
  // without an XFA stream.
  for (const auto& c : cases) {
    // The no-catalogue case names a number as its root.
    auto document = cos::Document::open(testing::shared(testing::make_pdf(c.objects, 1, c.trailer)));
    // A fatal assertion, because the lines below dereference the document.
    ASSERT_TRUE(document.has_value()) << c.name;
    // The no-catalogue case's /Root is written in place, so no object is
    // the catalogue.
    if (!c.trailer.empty()) document->trailer.set("Root", cos::Object::dictionary({}));
    EXPECT_EQ(count_of(report(*document), c.category), c.expected) << c.name;
  }
}

// A value nested too deeply makes the key scan give up with an error, while the report still has
// to return numbers.
TEST(SanitizeReport, DeepNestingRefusesTheKeyScanAndCountsOne) {
  std::string deep = "1";
  // Wraps the number in 70 arrays. That is shallow enough for the document to open and deep enough
  // for the scan to refuse it.
  for (int i = 0; i < 70; ++i) deep = "[" + deep + "]";
  const cos::Document document = open(testing::make_pdf(
      {"<< /Type /Catalog /Pages 2 0 R /Deep " + deep + " >>", "<< /Type /Pages /Kids [] /Count 0 >>"}));
  const std::string_view keys[] = {"Metadata"};
  auto scan = count_keys(document, keys);
  ASSERT_FALSE(scan.has_value());
  EXPECT_EQ(scan.error().kind(), RedactError::Kind::NestingTooDeep);
  // The report has no way to return an error, so a refused scan becomes a count of one. The
  // catalogue written here holds neither /PieceInfo nor /Metadata, so both ones below stand for
  // "could not be ruled out" and not for something found.
  const Report counted = report(document);
  EXPECT_EQ(count_of(counted, SanitizeCategory::PrivateData), 1u);
  EXPECT_EQ(count_of(counted, SanitizeCategory::Metadata), 1u);
}

// Works out which optional content groups are off in the default configuration /D. The vectors are
// compared as they are, so order and repeats are part of the rule.
TEST(HiddenLayers, DefaultConfigurationTable) {
  struct Case {
    const char* name;
    std::string properties;
    std::vector<cos::ObjectId> expected;
  };
  // The file holds the catalogue and the groups 2, 3 and 4. With /BaseState /OFF the result
  // follows /OCGs: from 2, 3, 4 with 3 listed in /ON, it is 2 and 4. Without it the result follows
  // /OFF: from 4, 9, 2 it is 4 and 2, because there is no object 9 and so no group to hide.
  // Without /D nothing is hidden.
  const std::vector<Case> cases = {
      {"BaseState OFF hides what ON does not list",
       "<< /OCGs [2 0 R 3 0 R 4 0 R] /D << /BaseState /OFF /ON [3 0 R] >> >>",
       {{2, 0}, {4, 0}}},
      {"OFF entries that are groups, in OFF order",
       "<< /OCGs [2 0 R 3 0 R 4 0 R] /D << /OFF [4 0 R 9 0 R 2 0 R] >> >>",
       {{4, 0}, {2, 0}}},
      {"a group listed twice stays twice",
       "<< /OCGs [2 0 R] /D << /OFF [2 0 R 2 0 R] >> >>",
       {{2, 0}, {2, 0}}},
      {"BaseState OFF with empty ON hides all",
       "<< /OCGs [2 0 R 3 0 R] /D << /BaseState /OFF >> >>",
       {{2, 0}, {3, 0}}},
      {"no default configuration", "<< /OCGs [2 0 R] >>", {}},
  };
  for (const auto& c : cases) {
    const cos::Document document =
        open(testing::make_pdf({"<< /Type /Catalog /OCProperties " + c.properties + " >>", "<< /Type /OCG >>",
                                "<< /Type /OCG >>", "<< /Type /OCG >>"}));
    EXPECT_EQ(hidden_layers(document), c.expected) << c.name;
  }
  // A catalogue written directly in the trailer is no catalogue here.
  cos::Document direct = open(testing::make_pdf({"<< /Type /Catalog >>", "<< /Type /OCG >>"}));
  // This file has the same catalogue in its usual place, as a numbered object. It serves as the
  // control and as the source of the dictionary copied below.
  auto in_place = cos::Document::open(testing::shared(testing::make_pdf(
      {"<< /Type /Catalog /OCProperties << /OCGs [2 0 R] /D << /OFF [2 0 R] >> >> >>", "<< /Type /OCG >>"})));
  ASSERT_TRUE(in_place.has_value());
  // Shows that these properties do hide a group when the catalogue is reached by reference. The
  // empty result further down can then only come from the way the root is written, as object 2 is
  // a group in both files.
  ASSERT_EQ(hidden_layers(*in_place).size(), 1u);
  // Puts the dictionary itself into /Root where a reference would normally stand. catalog() then
  // finds nothing, and hidden_layers returns an empty list instead of failing.
  direct.trailer.set("Root", *in_place->get_object(1, 0));
  EXPECT_FALSE(catalog(direct).has_value());
  EXPECT_TRUE(hidden_layers(direct).empty());
}

// Runs the hidden text pass three times on one document: count, apply, count again. The last
// argument decides whether the pass writes its changes.
TEST(HiddenText, InvisibleAndOffPageGlyphsGoVisibleOnesStay) {
  struct Case {
    const char* name;
    std::string text;
    bool text_on;
    std::uint64_t expected;
  };
  // A glyph off the page counts only when it lies wholly outside. In 12 point Helvetica "abc" is
  // about 19 units wide, so from x = -500 it ends near -481 and all three glyphs count. "W" is
  // about 11 units wide, so from x = -3 it reaches about 8 and stays. At font size 0 a glyph
  // covers no area, and it stays even at x = -500.
  const std::vector<Case> cases = {
      {"render mode 3", "BT /F1 12 Tf 3 Tr 10 100 Td (abc) Tj ET", true, 3},
      {"render mode 7", "BT /F1 12 Tf 7 Tr 10 100 Td (ab) Tj ET", true, 2},
      {"render mode 0 on the page", "BT /F1 12 Tf 0 Tr 10 100 Td (abc) Tj ET", true, 0},
      {"wholly left of the page", "BT /F1 12 Tf -500 100 Td (abc) Tj ET", true, 3},
      {"crossing the page edge", "BT /F1 12 Tf -3 100 Td (W) Tj ET", true, 0},
      {"tiny glyph off the page stays", "BT /F1 0 Tf -500 100 Td (a) Tj ET", true, 0},
      {"hidden text off", "BT /F1 12 Tf 3 Tr 10 100 Td (abc) Tj ET", false, 0},
  };
  for (const auto& c : cases) {
    cos::Document document =
        open(testing::one_page(c.text, "/MediaBox [0 0 200 200]", "<< /Font << /F1 5 0 R >> >>",
                               {"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"}));
    // The third argument is the opposite of the second, so one of the two switches is on in every
    // row. The last row thus shows that the pass can run with the other switch alone and leave
    // invisible text uncounted.
    auto counted = remove_hidden_text(document, c.text_on, !c.text_on, false);
    ASSERT_TRUE(counted.has_value()) << c.name << ": " << counted.error().fmt();
    EXPECT_EQ(counted->count, c.expected) << c.name;
    EXPECT_TRUE(document.overlay_numbers().empty()) << c.name << ": counting changed the document";
    // Applies to the very document that was just counted. The result must match that count, so a
    // number shown to a user beforehand is the number removed.
    auto applied = remove_hidden_text(document, c.text_on, !c.text_on, true);
    ASSERT_TRUE(applied.has_value()) << c.name << ": " << applied.error().fmt();
    EXPECT_EQ(applied->count, c.expected) << c.name;
    // Nothing is left to find once the pass has run.
    auto again = remove_hidden_text(document, c.text_on, !c.text_on, false);
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(again->count, 0u) << c.name;
  }
}

// The page's /Contents points to a dictionary that is not a stream, so its text cannot be
// examined.
TEST(HiddenText, UnreadablePageCountsOneOrRefusesTheApply) {
  cos::Document document = open(testing::make_pdf({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Contents 4 0 R >>",
      "<< /NotAStream true >>",
  }));
  // Counting does not fail on such a page but reports one for it, so the page does not pass as
  // free of hidden text.
  auto counted = remove_hidden_text(document, true, false, false);
  ASSERT_TRUE(counted.has_value());
  EXPECT_EQ(counted->count, 1u);
  // Applying has to fail instead: the pass cannot rewrite content it cannot read, and returning
  // success would claim a removal that did not happen.
  auto applied = remove_hidden_text(document, true, false, true);
  ASSERT_FALSE(applied.has_value());
  EXPECT_EQ(applied.error().kind(), RedactError::Kind::UnreadableContent);
}

// After an apply, the page's /Contents is an array whose first entry refers to a stream under a
// new object number, compressed with Flate.
TEST(HiddenText, RewrittenStreamIsNewAndFlate) {
  cos::Document document = open(testing::one_page(
      "BT /F1 12 Tf 3 Tr 10 100 Td (abc) Tj ET", "/MediaBox [0 0 200 200]", "<< /Font << /F1 5 0 R >> >>",
      {"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"}));
  ASSERT_TRUE(remove_hidden_text(document, true, false, true).has_value());
  const auto page = pages::entry_at(document, 0);
  ASSERT_TRUE(page.has_value());
  const auto* contents = page->dictionary.get("Contents");
  ASSERT_NE(contents, nullptr);
  // Checked fatally because the next statement takes the first element of the array.
  ASSERT_NE(contents->as_array(), nullptr);
  const auto id = contents->as_array()->front().as_reference();
  ASSERT_TRUE(id.has_value());
  // The font passed in is object 5, so number 4 belongs to the page that one_page builds. Any
  // other number here means the text was written to another object and not over that one.
  EXPECT_NE(id->number, 4u);
  auto stream = document.get_object(id->number, id->generation);
  ASSERT_NE(stream->as_stream(), nullptr);
  EXPECT_EQ(stream->as_stream()->dict.get_name("Filter"), std::optional<std::string_view>("FlateDecode"));
  EXPECT_FALSE(stream->as_stream()->dict.contains("SVAdded"));
}

// Removes one category at a time and checks that its count falls to zero while the others keep
// theirs. RedactionMarks has no row of its own, but the loop over all categories still checks that
// the other removals leave the mark in place.
TEST(Sanitize, EachCategoryLeavesTheOthers) {
  struct Case {
    SanitizeCategory category;
    // What must be gone afterwards, as a report count.
    std::vector<SanitizeCategory> emptied;
  };
  const std::vector<Case> cases = {
      {SanitizeCategory::Metadata, {SanitizeCategory::Metadata}},
      {SanitizeCategory::Attachments, {SanitizeCategory::Attachments}},
      {SanitizeCategory::Comments, {SanitizeCategory::Comments}},
      {SanitizeCategory::FormFields, {SanitizeCategory::FormFields}},
      {SanitizeCategory::HiddenText, {SanitizeCategory::HiddenText}},
      {SanitizeCategory::HiddenLayers, {SanitizeCategory::HiddenLayers}},
      {SanitizeCategory::Bookmarks, {SanitizeCategory::Bookmarks}},
      {SanitizeCategory::LinksActionsScripts, {SanitizeCategory::LinksActionsScripts}},
      {SanitizeCategory::PrivateData, {SanitizeCategory::PrivateData}},
  };
  for (const auto& c : cases) {
    // Opened anew for each row, because sanitize_document changes the document it is given.
    cos::Document document = open(every_category());
    const Report before = report(document);
    const SanitizeCategory selection[] = {c.category};
    auto removed = sanitize_document(document, selection);
    ASSERT_TRUE(removed.has_value()) << category_name(c.category) << ": " << removed.error().fmt();
    ASSERT_EQ(removed->size(), 1u) << category_name(c.category);
    // The count returned by the removal must equal the one the report gave before it, so reporting
    // and removing have to follow the same rules.
    EXPECT_EQ(removed->front(), std::pair(c.category, count_of(before, c.category)));
    // A PDF can be saved by appending changes, which leaves the old objects readable in the file.
    // Removed information is gone only if the file is written out in full.
    EXPECT_TRUE(document.needs_full_save);
    EXPECT_TRUE(document.fresh_id);
    const Report after = report(document);
    for (std::size_t i = 0; i < kCategoryCount; ++i) {
      const auto category = static_cast<SanitizeCategory>(i);
      const bool emptied = std::find(c.emptied.begin(), c.emptied.end(), category) != c.emptied.end();
      // The rows for FormFields and LinksActionsScripts are held only to emptying their own
      // category; the comparison of the remaining counts skips them.
      if (emptied) {
        EXPECT_EQ(count_of(after, category), 0u)
            << category_name(c.category) << " left " << category_name(category);
      } else if (c.category != SanitizeCategory::FormFields &&
                 c.category != SanitizeCategory::LinksActionsScripts) {
        // Flattening and action removal touch widgets, whose actions count
        // elsewhere; the other categories leave the rest as it was.
        EXPECT_EQ(count_of(after, category), count_of(before, category))
            << category_name(c.category) << " changed " << category_name(category);
      }
    }
  }
}

// Selects several categories in one call, out of enum order and with Metadata twice, then looks at
// what is left in the catalogue, the trailer and the page.
TEST(Sanitize, DetailsOfTheCatalogueSteps) {
  cos::Document document = open(every_category());
  const SanitizeCategory selection[] = {SanitizeCategory::Bookmarks, SanitizeCategory::LinksActionsScripts,
                                        SanitizeCategory::Comments, SanitizeCategory::Metadata,
                                        SanitizeCategory::Metadata};
  auto removed = sanitize_document(document, selection);
  ASSERT_TRUE(removed.has_value()) << removed.error().fmt();
  // Each occurrence of a category reports, in selection order.
  ASSERT_EQ(removed->size(), 5u);
  // The repeated category is neither merged nor dropped: five selected entries give five results,
  // and the last two are both Metadata.
  EXPECT_EQ((*removed)[3].first, SanitizeCategory::Metadata);
  EXPECT_EQ((*removed)[4].first, SanitizeCategory::Metadata);
  auto root = catalog(document);
  ASSERT_TRUE(root.has_value());
  EXPECT_FALSE(root->second.contains("Outlines"));
  // /PageMode was /UseOutlines, which asks a viewer to open the bookmarks panel, so it goes
  // together with the outline.
  EXPECT_FALSE(root->second.contains("PageMode"));
  EXPECT_FALSE(root->second.contains("OpenAction"));
  EXPECT_FALSE(root->second.contains("Metadata"));
  // Metadata lives in two places: the XMP stream hangs on the catalogue and the /Info dictionary
  // on the trailer. Both links have to go.
  EXPECT_FALSE(document.trailer.contains("Info"));
  auto names = dict_at(document, root->second, "Names");
  ASSERT_TRUE(names.has_value());
  // Only the script tree leaves /Names. The attachment tree next to it belongs to a category that
  // was not selected, so the dictionary itself has to survive.
  EXPECT_FALSE(names->contains("JavaScript"));
  EXPECT_TRUE(names->contains("EmbeddedFiles"));
  // The comment and the link went; the attachment, widget and mark stay.
  std::vector<std::string> subtypes;
  for (const auto& [id, annotation] : annotations(document))
    subtypes.emplace_back(annotation.get_name("Subtype").value_or(""));
  EXPECT_EQ(subtypes, (std::vector<std::string>{"FileAttachment", "Widget", "Redact"}));
  const auto page = pages::entry_at(document, 0);
  // The page's additional actions are removed as part of LinksActionsScripts, beside the
  // catalogue's opening action.
  EXPECT_FALSE(page->dictionary.contains("AA"));
}

TEST(Sanitize, KeptLayerStaysAndPopupOfRemovedCommentGoes) {
  // Group 6 is off but a membership dictionary that stays visible uses it;
  // group 7 is off and only hides content.
  const std::string content =
      "/OC /M BDC BT /F1 12 Tf 10 100 Td (Kept) Tj ET EMC /OC /H BDC BT /F1 12 Tf 10 50 Td (Gone) Tj ET EMC";
  // Group 10 is on, so the membership dictionary 11 with /AnyOn over 6 and 10 is visible, and
  // "Kept" stays with it. "Gone" is tied directly to group 7, which is off. Objects 8 and 9 are a
  // comment and its popup, each pointing to the other.
  cos::Document document = open(testing::make_pdf({
      "<< /Type /Catalog /Pages 2 0 R /OCProperties << /OCGs [6 0 R 7 0 R 10 0 R] "
      "/D << /OFF [6 0 R 7 0 R] /Order [6 0 R 7 0 R 10 0 R] /Locked [7 0 R] >> >> >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R /Annots [8 0 R 9 0 R] "
      "/Resources << /Font << /F1 5 0 R >> /Properties << /M 11 0 R /H 7 0 R >> >> >>",
      testing::stream(content),
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
      "<< /Type /OCG /Name (Used) >>",
      "<< /Type /OCG /Name (Hidden) >>",
      "<< /Type /Annot /Subtype /Text /Rect [0 0 5 5] /Popup 9 0 R >>",
      "<< /Type /Annot /Subtype /Popup /Rect [0 0 5 5] /Parent 8 0 R >>",
      "<< /Type /OCG /Name (On) >>",
      "<< /Type /OCMD /OCGs [6 0 R 10 0 R] /P /AnyOn >>",
  }));
  const SanitizeCategory selection[] = {SanitizeCategory::HiddenLayers, SanitizeCategory::Comments};
  auto removed = sanitize_document(document, selection);
  ASSERT_TRUE(removed.has_value()) << removed.error().fmt();
  // A popup does not count as a comment in the report, but it has no use without its parent, so
  // both annotations are gone.
  EXPECT_TRUE(annotations(document).empty());
  auto root = catalog(document);
  auto properties = dict_at(document, root->second, "OCProperties");
  ASSERT_TRUE(properties.has_value());
  // Group 6 is off like 7, but kept content still depends on it through the membership dictionary,
  // so it stays registered. Only 7 is dropped from 6, 7, 10.
  EXPECT_EQ(reference_ids(*properties->get("OCGs")->as_array()),
            (std::vector<cos::ObjectId>{{6, 0}, {10, 0}}));
  auto defaults = dict_at(document, *properties, "D");
  // Group 6 must also stay listed as off. Losing that entry would turn it on, as groups are on by
  // default.
  EXPECT_EQ(reference_ids(*defaults->get("OFF")->as_array()), (std::vector<cos::ObjectId>{{6, 0}}));
  // The removed group is taken out of the other lists of the configuration too. /Locked held only
  // 7 and remains as an empty array.
  EXPECT_TRUE(defaults->get("Locked")->as_array()->empty());
}

// A selected category with nothing to remove adds no entry to the result. When that holds for all
// of them, the call succeeds without touching the overlay or asking for a full save.
TEST(Sanitize, NothingToRemoveLeavesTheDocumentAsItWas) {
  const std::string pdf = testing::one_page("BT /F1 12 Tf 10 100 Td (Plain) Tj ET", "/MediaBox [0 0 200 200]",
                                            "<< /Font << /F1 5 0 R >> >>",
                                            {"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"});
  cos::Document document = open(pdf);
  const SanitizeCategory selection[] = {SanitizeCategory::Bookmarks, SanitizeCategory::Metadata};
  auto removed = sanitize_document(document, selection);
  ASSERT_TRUE(removed.has_value());
  EXPECT_TRUE(removed->empty());
  EXPECT_TRUE(document.overlay_numbers().empty());
  EXPECT_FALSE(document.needs_full_save);
  // Every category through run: still a success, and a full rewrite.
  auto all = run(document);
  ASSERT_TRUE(all.has_value()) << all.error().fmt();
  EXPECT_TRUE(all->empty());
  // This is where run differs from sanitize_document: it asks for a full rewrite and a fresh
  // identifier even when it removed nothing. The flag was still unset just above, so run itself
  // must have set it.
  EXPECT_TRUE(document.needs_full_save);
  EXPECT_TRUE(document.fresh_id);
}

// A form without fields still counts as one: removing the category
// removes its empty form dictionary and says so.
TEST(Sanitize, FormWithoutFieldsIsRemovedAsOne) {
  cos::Document document = open(testing::make_pdf({
      "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [] >> /Outlines << /First 4 0 R >> >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] >>",
      "<< /Title (a) >>",
  }));
  const SanitizeCategory fields[] = {SanitizeCategory::FormFields};
  auto removed = sanitize_document(document, fields);
  ASSERT_TRUE(removed.has_value()) << removed.error().fmt();
  EXPECT_EQ(*removed, (Removed{{SanitizeCategory::FormFields, 1}}));
  EXPECT_FALSE(catalog(document)->second.contains("AcroForm"));
  // The outline is a category of its own that was not selected, so removing the form must not take
  // it along.
  EXPECT_TRUE(catalog(document)->second.contains("Outlines"));
}

// A failing call must leave no partial result, even when an earlier category in the selection
// could have been removed.
TEST(Sanitize, ErrorLeavesTheDocumentUnchanged) {
  std::string deep = "1";
  for (int i = 0; i < 70; ++i) deep = "[" + deep + "]";
  // The 70 nested arrays sit in the catalogue, where the scan for private data meets them, while
  // the outline in objects 4 and 5 is plain and could be removed without trouble.
  cos::Document document = open(testing::make_pdf({
      "<< /Type /Catalog /Pages 2 0 R /Outlines 4 0 R /Deep " + deep + " >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] >>",
      "<< /First 5 0 R >>",
      "<< /Title (a) >>",
  }));
  // The order matters for the test: Bookmarks comes first, so its removal must not show in the
  // document once PrivateData is refused.
  const SanitizeCategory selection[] = {SanitizeCategory::Bookmarks, SanitizeCategory::PrivateData};
  auto removed = sanitize_document(document, selection);
  ASSERT_FALSE(removed.has_value());
  EXPECT_EQ(removed.error().kind(), RedactError::Kind::NestingTooDeep);
  EXPECT_TRUE(document.overlay_numbers().empty());
  EXPECT_TRUE(catalog(document)->second.contains("Outlines"));
}

// In a resource dictionary the keys under /Font are names chosen by the file, so a font called AA
// is not an additional action. This is the removing side of the rule that the counting table
// checks with its font named AA.
TEST(Sanitize, RemoveKeysSparesNameMaps) {
  auto value = cos::Document::open(testing::shared(testing::make_pdf({"<< /Type /Catalog >>"})));
  ASSERT_TRUE(value.has_value());
  // The key AA is placed in three spots: under /Font, directly in the outer dictionary, and in a
  // dictionary inside an array.
  cos::Dictionary font_map;
  font_map.set("AA", cos::Object::integer(1));
  cos::Dictionary resources;
  resources.set("Font", cos::Object::dictionary(font_map));
  resources.set("AA", cos::Object::integer(2));
  cos::Dictionary inner;
  inner.set("AA", cos::Object::integer(3));
  resources.set("Inner", cos::Object::array({cos::Object::dictionary(inner)}));
  cos::Object object = cos::Object::dictionary(resources);
  const std::string_view keys[] = {"AA"};
  // Starts in the ordinary context, where a matching key is removed. The walk must switch context
  // on its own when it enters /Font, and it must pass through arrays to reach the dictionary under
  // /Inner.
  remove_keys(object, KeyContext::Ordinary, keys, 0);
  const auto* dict = object.as_dictionary();
  EXPECT_FALSE(dict->contains("AA"));
  EXPECT_TRUE(dict->get("Font")->as_dictionary()->contains("AA"));
  EXPECT_FALSE(dict->get("Inner")->as_array()->front().as_dictionary()->contains("AA"));
}

}  // namespace
}  // namespace vexa::redact::sanitize
