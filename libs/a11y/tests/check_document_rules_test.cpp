// The document, page-content and form rules, each on small documents that
// pass, fail, or hold something the rule cannot read.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "a11y/check.hpp"
#include "tag_fixture.hpp"

namespace vexa::a11y {
namespace {

using namespace testing_tags;

// A small untagged document: every page shares the font F1 (object 3), the
// image Im1 (4) and the form Fm1 (5), which draws the image. Pages are
// objects 100 and up, their contents 200 and up (unless the page's entries
// name other contents).
struct PlainDoc {
  // Pasted verbatim into object 1's dictionary, so it must be well-formed name and value pairs.
  // Any object it refers to has to be one plain_document writes or one listed in extra.
  std::string catalog;                  // more catalog entries
  // One content stream per entry, so the length of this list is also the page count. An empty
  // string still makes a page, one that draws nothing.
  std::vector<std::string> pages{"BT /F1 12 Tf 72 700 Td (Hello) Tj ET"};
  // Matched to pages by index and may be the shorter list: a page past its end gets no extra
  // entries.
  std::vector<std::string> page_entries;  // more entries, page by page
  std::string font = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>";
  std::string form_resources;           // the form's own /Resources entry
  // Nothing checks these numbers for clashes. With tagged set, 90 and 91 are taken by
  // plain_document, so a test that writes its own structure tree under those numbers leaves tagged
  // false.
  std::vector<fx::Obj> extra;           // objects 6 to 99
  std::string trailer;                  // more trailer entries
  // Adds /MarkInfo, /StructTreeRoot and objects 90 and 91 together. Tests that need only one of
  // these, or a tree with content, write the entries in catalog and extra instead.
  bool tagged = false;
};

// Writes the description out as a whole PDF file and opens it through the normal reader, so the
// rules see a parsed document. If opening fails, the test is marked failed and an empty document
// comes back, which lets the caller carry on without a check of its own.
cos::Document plain_document(const PlainDoc& d) {
  std::string kids;
  // Page i is object 100 + i and its contents 200 + i, so two pages give "100 0 R 101 0 R ". The
  // two ranges stay apart for up to 100 pages; with 101 the last page would take number 200, which
  // is the first page's contents.
  for (std::size_t i = 0; i < d.pages.size(); ++i) kids += fmt::format("{} 0 R ", 100 + i);
  // The resources sit on the page tree node and reach each page by inheritance. That is why the
  // page objects below have no /Resources, and why F1, Im1 and Fm1 can be used from any page's
  // content.
  std::vector<fx::Obj> objects{
      {1, "<< /Type /Catalog /Pages 2 0 R " +
              std::string(d.tagged ? "/MarkInfo << /Marked true >> /StructTreeRoot 90 0 R " : "") + d.catalog +
              " >>"},
      {2, fmt::format("<< /Type /Pages /Kids [{}] /Count {} /Resources << /Font << /F1 3 0 R >> "
                      "/XObject << /Im1 4 0 R /Fm1 5 0 R >> >> >>",
                      kids, d.pages.size())},
      {3, d.font},
      {4, stream_object("\xFF", "/Type /XObject /Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceGray "
                                "/BitsPerComponent 8")},
      {5, stream_object("q 10 0 0 10 0 0 cm /Im1 Do Q",
                        "/Type /XObject /Subtype /Form /BBox [0 0 10 10] " + d.form_resources)},
  };
  // The smallest tree that counts as one: a root and a single Document element with no kids. No
  // page content is tied to it.
  if (d.tagged) {
    objects.push_back({90, "<< /Type /StructTreeRoot /K 91 0 R >>"});
    objects.push_back({91, "<< /S /Document /P 90 0 R >>"});
  }
  for (std::size_t i = 0; i < d.pages.size(); ++i) {
    // The bounds check is what allows page_entries to be shorter than pages.
    const std::string entries = i < d.page_entries.size() ? d.page_entries[i] : "";
    // Entries that name other contents stand in for the page's own.
    const std::string contents =
        entries.find("/Contents") == std::string::npos ? fmt::format("/Contents {} 0 R", 200 + i) : "";
    // A dictionary may not hold the same key twice, so the default /Contents is dropped when the
    // entries bring their own. The test for that is a plain substring search for "/Contents".
    objects.push_back({static_cast<std::uint32_t>(100 + i),
                       fmt::format("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] {} {} >>", contents,
                                   entries)});
    // Written even when the page names other contents. The stream is then an object no page refers
    // to, and the matching text in pages has no effect on the result.
    objects.push_back({static_cast<std::uint32_t>(200 + i), stream_object(d.pages[i])});
  }
  objects.insert(objects.end(), d.extra.begin(), d.extra.end());
  // fx::file takes the trailer entries without the surrounding << >>, so d.trailer holds bare
  // entries such as "/Info 7 0 R".
  auto doc = cos::Document::open(fx::file(objects, "/Root 1 0 R " + d.trailer));
  EXPECT_TRUE(doc.has_value());
  return doc ? std::move(*doc) : cos::Document::create();
}

// Runs one rule alone and insists on exactly one result. The page list holds zero-based indexes,
// and leaving it out sets no page limit. When the check fails or returns another number of
// results, the test is marked failed and a default RuleResult is returned, so callers must still
// test findings for emptiness before indexing it.
RuleResult run_rule(const cos::Document& doc, Rule rule, std::optional<std::vector<std::uint64_t>> pages = {}) {
  CheckOptions options;
  options.rules = {rule.index()};
  options.pages = std::move(pages);
  auto results = check_document(doc, options);
  if (!results || results->size() != 1) {
    ADD_FAILURE() << "no result for " << rule.id();
    return {};
  }
  return (*results)[0];
}

// One message per line, meant for the text of a failed expectation, so that a wrong outcome shows
// what the rule reported.
std::string messages(const RuleResult& result) {
  std::string text;
  for (const Finding& finding : result.findings) text += finding.message + "\n";
  return text;
}

// One row of a table for expect_cases. Writing {} for doc gives the default document: one untagged
// page with the text "Hello" in Helvetica.
struct Case {
  std::string name;
  PlainDoc doc;
  Outcome outcome;
  // Left empty, it matches whatever the message says, because searching for an empty string
  // succeeds at position 0. The row then only demands that a finding exists.
  std::string finding = {};  // a part of the first finding's message
  // Zero-based page indexes, while the messages count from 1: a row with {0} keeps only what the
  // findings call page 1.
  std::optional<std::vector<std::uint64_t>> pages = {};
};

// Builds each row's document afresh, runs the rule and compares the outcome. Only the first
// finding's text is compared, so a row with several problems depends on the order in which the
// rule reports them. The ASSERT inside leaves this function, not the calling test: the remaining
// rows are skipped, but code after the call still runs.
void expect_cases(Rule rule, const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    const RuleResult result = run_rule(plain_document(c.doc), rule, c.pages);
    EXPECT_EQ(result.outcome, c.outcome) << rule.id() << ": " << c.name << "\n" << messages(result);
    if (c.outcome == Outcome::Passed) {
      EXPECT_TRUE(result.findings.empty()) << rule.id() << ": " << c.name << "\n" << messages(result);
    } else {
      // Every answer but a pass says why.
      ASSERT_FALSE(result.findings.empty()) << rule.id() << ": " << c.name;
      // Reached only after the emptiness check above, without which findings[0] would be out of
      // bounds.
      EXPECT_NE(result.findings[0].message.find(c.finding), std::string::npos)
          << rule.id() << ": " << c.name << "\n" << messages(result);
    }
  }
}

// A stream under a filter no reader knows.
const std::string kBrokenStream = stream_object("data", "/Filter /NoSuchDecode");

// /P is a signed 32-bit number whose bits count from 1, so bit 5 is worth 16 and bit 10 is worth
// 512. -4 has both set; -20 is -4 - 16 and clears bit 5; -516 is -4 - 512 and clears bit 10. The
// rows expect bit 5 to decide for revision 2 and bit 10 for revisions 3 and 4. A /P that is absent
// or not a number, or an /Encrypt that is not a dictionary, gives Skipped.
TEST(CheckDocumentRules, PermissionFlag) {
  struct EncryptCase {
    std::string trailer;
    Outcome outcome;
  };
  // Encrypted files never open, so these documents are assembled.
  for (const EncryptCase& c : std::vector<EncryptCase>{
           {"", Outcome::Passed},
           {"/Encrypt << /Filter /Standard /R 3 /P -4 >>", Outcome::Passed},
           {"/Encrypt << /Filter /Standard /R 4 /P -516 >>", Outcome::Failed},  // bit 10 clear
           {"/Encrypt << /Filter /Standard /R 2 /P -4 >>", Outcome::Passed},
           {"/Encrypt << /Filter /Standard /R 2 /P -20 >>", Outcome::Failed},  // bit 5 clear
           {"/Encrypt << /Filter /Standard /R 2 /P -516 >>", Outcome::Passed},  // revision 2 has no bit 10
           {"/Encrypt << /Filter /Standard /R 3 /P 5 0 R >>", Outcome::Failed},  // an indirect /P: 0
           {"/Encrypt << /Filter /Standard /R 3 >>", Outcome::Skipped},
           {"/Encrypt << /Filter /Standard /R 3 /P (x) >>", Outcome::Skipped},
           {"/Encrypt 7", Outcome::Skipped},
       }) {
    // fx::document is handed the whole trailer dictionary, brackets included, unlike fx::file.
    // Object 5 exists only as the target of the row whose /P is a reference; its value 0 has no
    // permission bit set.
    const cos::Document doc = fx::document({{1, "<< /Type /Catalog /Pages 2 0 R >>"},
                                            {2, "<< /Type /Pages /Kids [] /Count 0 >>"},
                                            {5, "0"}},
                                           "<< /Root 1 0 R " + c.trailer + " >>");
    const RuleResult result = run_rule(doc, Rule::PermissionFlag);
    EXPECT_EQ(result.outcome, c.outcome) << c.trailer << "\n" << messages(result);
    // Compares two booleans, so it fails both for a pass with findings and for a fail or skip
    // without any.
    EXPECT_EQ(result.findings.empty(), c.outcome == Outcome::Passed) << c.trailer;
  }
}

TEST(CheckDocumentRules, ImageOnly) {
  PlainDoc image_page;
  // Page 1 has text and page 2 only the image, so the expected message names page 2. The row
  // limited to index 0 leaves that page out and passes.
  image_page.pages = {"BT /F1 12 Tf (Text) Tj ET", "q 100 0 0 100 0 0 cm /Im1 Do Q"};
  PlainDoc ocr_layer;
  // Text rendering mode 3 draws nothing visible, which is how scans carry recognised words. Such
  // text has to count as text, or every scan with a text layer would fail.
  ocr_layer.pages = {"q 100 0 0 100 0 0 cm /Im1 Do Q BT 3 Tr /F1 12 Tf (Scanned words) Tj ET"};
  PlainDoc through_form;
  // The page itself holds no image operator for Im1, only a call to the form. The rule has to look
  // inside Fm1 to find the image.
  through_form.pages = {"/Fm1 Do"};
  PlainDoc inline_image;
  // An inline image lies in the content stream between BI and EI and has no XObject entry, so
  // looking at resources alone would miss it. The one byte after ID is the whole 1 by 1 sample.
  // The space after \xFF also ends the C++ hex escape, which would otherwise swallow the E of EI.
  inline_image.pages = {"q 10 0 0 10 0 0 cm BI /W 1 /H 1 /CS /G /BPC 8 ID \xFF EI Q"};
  PlainDoc empty;
  empty.pages = {""};
  PlainDoc drawing;
  drawing.pages = {"0 0 10 10 re f"};
  PlainDoc broken;
  // This text is never read: the /Contents entry set below points the page at object 6, whose
  // filter is unknown. The expected Skipped shows that content which can't be decoded is not taken
  // for an empty page, which would pass.
  broken.pages = {"BT (x) Tj ET"};
  broken.extra = {{6, kBrokenStream}};
  broken.page_entries = {"/Contents 6 0 R"};
  // A form that draws itself ends.
  PlainDoc looping;
  looping.pages = {"/Fm1 Do"};
  looping.extra = {{6, stream_object("/Fm1 Do", "/Type /XObject /Subtype /Form /BBox [0 0 1 1]")}};
  looping.form_resources = "/Resources << /XObject << /Fm1 5 0 R >> >>";
  expect_cases(Rule::ImageOnly,
               {
                   {"text only", {}, Outcome::Passed},
                   {"an image page", image_page, Outcome::Failed, "page 2 shows images but no text"},
                   {"the image page left out", image_page, Outcome::Passed, "", std::vector<std::uint64_t>{0}},
                   {"a scan with its text layer", ocr_layer, Outcome::Passed},
                   {"an image drawn by a form", through_form, Outcome::Failed, "page 1"},
                   {"an inline image", inline_image, Outcome::Failed, "page 1"},
                   {"an empty page", empty, Outcome::Passed},
                   {"a drawing", drawing, Outcome::Passed},
                   {"unreadable content", broken, Outcome::Skipped, "page 1's content can't be read"},
                   {"a form drawing itself", looping, Outcome::Passed},
               });
}

TEST(CheckDocumentRules, TaggedPdfAndReadingOrder) {
  PlainDoc tagged;
  tagged.tagged = true;
  PlainDoc unmarked;
  // A structure tree with no /MarkInfo at all. The tree is written by hand because the tagged flag
  // would add the mark as well.
  unmarked.catalog = "/StructTreeRoot 90 0 R";
  unmarked.extra = {{90, "<< /Type /StructTreeRoot /K 91 0 R >>"}, {91, "<< /S /Document /P 90 0 R >>"}};
  // A copy of the unmarked document with one entry appended, so the two differ only in /MarkInfo.
  // The appended text starts with a space to keep it apart from the reference before it.
  PlainDoc marked_false = unmarked;
  marked_false.catalog += " /MarkInfo << /Marked false >>";
  PlainDoc no_tree;
  no_tree.catalog = "/MarkInfo << /Marked true >>";
  PlainDoc suspects = unmarked;
  suspects.catalog += " /MarkInfo << /Marked true /Suspects true >>";
  // Each failing row breaks one condition, except the plain untagged document, which lacks both
  // the mark and the tree. For that one the first finding has to be about /Marked, so the mark
  // must be reported before the tree.
  expect_cases(Rule::TaggedPdf, {
                                    {"tagged", tagged, Outcome::Passed},
                                    {"untagged", {}, Outcome::Failed, "/Marked true"},
                                    {"no MarkInfo", unmarked, Outcome::Failed, "/Marked true"},
                                    {"Marked false", marked_false, Outcome::Failed, "/Marked true"},
                                    {"no tree", no_tree, Outcome::Failed, "/StructTreeRoot"},
                                    {"suspects", suspects, Outcome::Failed, "/Suspects"},
                                });
  // Tags alone don't earn a pass here: the tagged document comes back as Manual with a finding
  // about the order, and only an untagged one fails outright.
  expect_cases(Rule::LogicalReadingOrder, {
                                              {"tagged", tagged, Outcome::Manual, "order"},
                                              {"untagged", {}, Outcome::Failed, "not tagged"},
                                          });
}

TEST(CheckDocumentRules, PrimaryLanguage) {
  std::vector<Case> cases;
  // PDF writes language identifiers as RFC 3066 does: a primary subtag of
  // 1-8 letters, then subtags of 1-8 letters or digits.
  for (const std::string tag : {"en", "EN-us", "zh-Hant-TW", "de-CH-1996", "sr-Latn-RS", "x-private", "es-419",
                                 "en-a-bcd", "zh-yue-HK", "en-US-x-twain", "i-klingon", "p", "p-pt", "PT",
                                 "nl-1234abcd"}) {
    // The tag doubles as the row's name, so a failure message shows which tag was misjudged.
    PlainDoc doc;
    doc.catalog = "/Lang (" + tag + ")";
    cases.push_back({tag, doc, Outcome::Passed});
  }
  // These break the shape in different ways: an underscore or a space as separator, an empty
  // subtag at the start, middle or end, digits in the primary subtag, and subtags that are too
  // long. "toolongtag" has 10 letters, and "1234abcde" has 9 characters where "1234abcd" with 8 is
  // accepted above.
  for (const std::string tag : {"en_US", "en-", "-en", "123", "1-pt", "en--us", "toolongtag", "nl-1234abcde",
                                 "en US"}) {
    PlainDoc doc;
    doc.catalog = "/Lang (" + tag + ")";
    cases.push_back({tag, doc, Outcome::Failed, "is not a language tag"});
  }
  PlainDoc none, empty, name, utf16;
  empty.catalog = "/Lang ()";
  name.catalog = "/Lang /en";
  // The leading FEFF marks the string as big-endian UTF-16. The bytes must be decoded before the
  // tag is checked, since the raw ones contain zeros and would not match.
  utf16.catalog = "/Lang <FEFF00640065>";  // "de" as UTF-16
  cases.push_back({"no /Lang", none, Outcome::Failed, "no primary language"});
  cases.push_back({"empty", empty, Outcome::Failed, "empty"});
  cases.push_back({"a name", name, Outcome::Failed, "not a text string"});
  cases.push_back({"UTF-16", utf16, Outcome::Passed});

  // Without a catalog /Lang, tagged content takes its language from its
  // tags (the element or one above it) or from its own marked content.
  auto tagged = [](std::string document_entries, std::string p1_entries, std::string p2_entries,
                   std::string content) {
    PlainDoc doc;
    doc.pages = {std::move(content)};
    // Elements 92 and 93 are paragraphs under one Document element and own the marked content with
    // MCID 0 and 1 on page object 100. An MCID in the content is matched to its element through
    // these /K and /Pg entries, so the content passed in must use the same two numbers.
    doc.extra = {{90, "<< /Type /StructTreeRoot /K 91 0 R >>"},
                 {91, "<< /S /Document /P 90 0 R /K [92 0 R 93 0 R] " + document_entries + " >>"},
                 {92, "<< /S /P /P 91 0 R /Pg 100 0 R /K 0 " + p1_entries + " >>"},
                 {93, "<< /S /P /P 91 0 R /Pg 100 0 R /K 1 " + p2_entries + " >>"}};
    // Set by hand rather than through the tagged flag, which would write its own objects 90 and 91
    // over the same numbers.
    doc.catalog = "/MarkInfo << /Marked true >> /StructTreeRoot 90 0 R";
    return doc;
  };
  // One paragraph of text for each of the two MCIDs, with no /Lang of its own, so the language can
  // only come from the elements.
  const std::string plain = "/P <</MCID 0>> BDC BT /F1 12 Tf 72 700 Td (One) Tj ET EMC "
                            "/P <</MCID 1>> BDC BT /F1 12 Tf 72 680 Td (Two) Tj ET EMC";
  cases.push_back({"Lang on the document element", tagged("/Lang (en-GB)", "", "", plain), Outcome::Passed});
  cases.push_back({"Lang on each paragraph", tagged("", "/Lang (de)", "/Lang (fr)", plain), Outcome::Passed});
  // MCID 0 gets "de" from element 92, while MCID 1 belongs to 93, which has no /Lang and none
  // above it. That leaves a count of 1.
  cases.push_back({"one paragraph without", tagged("", "/Lang (de)", "", plain), Outcome::Failed,
                   "1 tagged content item(s) get none"});
  // Element 93 has no language here either, but its MCID 1 is nested inside a Span whose property
  // list says "es". The enclosing marked content is enough.
  cases.push_back({"Lang in the marked content",
                   tagged("", "/Lang (de)", "",
                          "/P <</MCID 0>> BDC EMC /Span <</Lang (es)>> BDC /P <</MCID 1>> BDC EMC EMC"),
                   Outcome::Passed});
  // A /Lang that is present but malformed is reported as such, with the text quoted, rather than
  // counted as missing.
  cases.push_back({"a bad element Lang", tagged("/Lang (1-pt)", "", "", plain), Outcome::Failed,
                   "element's /Lang \"1-pt\" is not a language tag"});
  cases.push_back({"a bad content Lang",
                   tagged("", "/Lang (de)", "", "/P <</MCID 0>> BDC EMC /P <</MCID 1 /Lang (en_US)>> BDC EMC"),
                   Outcome::Failed, "\"en_US\", which is not a language tag"});
  expect_cases(Rule::PrimaryLanguage, cases);
}

TEST(CheckDocumentRules, Title) {
  const std::string display = "/ViewerPreferences << /DisplayDocTitle true >>";
  auto with = [&](std::string info, std::string xmp, std::string catalog) {
    PlainDoc doc;
    doc.catalog = catalog;
    if (!info.empty()) {
      // Object 7 is reached through the trailer's /Info and object 8 through the catalog's
      // /Metadata. An empty argument leaves out both the object and the reference to it, so a row
      // can test either source alone.
      doc.extra.push_back({7, info});
      doc.trailer = "/Info 7 0 R";
    }
    if (!xmp.empty()) {
      doc.extra.push_back({8, xmp});
      // Appended after the catalog text has been assigned above; the other way round the
      // assignment would erase it.
      doc.catalog += " /Metadata 8 0 R";
    }
    return doc;
  };
  auto packet = [](std::string description) {
    // Puts the given rdf:Description into a complete XMP packet and metadata stream, so the
    // samples differ only in how they write the title.
    return stream_object("<?xpacket begin=\"\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>"
                         "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
                         "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">" +
                             description + "</rdf:RDF></x:xmpmeta><?xpacket end=\"w\"?>",
                         "/Type /Metadata /Subtype /XML");
  };
  const std::string dc = "xmlns:dc=\"http://purl.org/dc/elements/1.1/\"";
  const std::string elem = packet("<rdf:Description rdf:about=\"\" " + dc +
                                  "><dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">Annual report</rdf:li>"
                                  "</rdf:Alt></dc:title></rdf:Description>");
  // Binds the prefix d to the Dublin Core namespace. It must count as a title, so the match has to
  // go by namespace and not by the letters "dc:".
  const std::string other_prefix = packet(
      "<rdf:Description rdf:about=\"\" xmlns:d=\"http://purl.org/dc/elements/1.1/\"><d:title><rdf:Alt>"
      "<rdf:li>Report</rdf:li></rdf:Alt></d:title></rdf:Description>");
  // RDF lets a simple property be written as an attribute of its Description instead of a child
  // element. This form must be found too.
  const std::string attribute = packet("<rdf:Description rdf:about=\"\" " + dc + " dc:title=\"Report\"/>");
  // Two spaces in place of a title. The rows treat white space as no title, in XMP as in /Info.
  const std::string blank = packet("<rdf:Description rdf:about=\"\" " + dc +
                                   "><dc:title><rdf:Alt><rdf:li>  </rdf:li></rdf:Alt></dc:title></rdf:Description>");
  // The reverse of the other-prefix sample: the local name is "title", but the namespace is not
  // Dublin Core, so it must not count.
  const std::string other_title = packet(
      "<rdf:Description rdf:about=\"\" xmlns:p=\"http://example.com/\"><p:title>Not Dublin Core</p:title>"
      "</rdf:Description>");
  // A pass needs two things: a title that isn't blank in /Info or in XMP, and /DisplayDocTitle
  // true. The rows about titles therefore all set the display entry, and the rows about display
  // all have a title, so each fails for one reason. Metadata that can't be decoded or parsed gives
  // Skipped, not "has no title", since a title might be in there.
  expect_cases(Rule::Title,
               {
                   {"Info title", with("<< /Title (Annual report) >>", "", display), Outcome::Passed},
                   {"XMP title", with("", elem, display), Outcome::Passed},
                   {"XMP title, another prefix", with("", other_prefix, display), Outcome::Passed},
                   {"XMP title attribute", with("", attribute, display), Outcome::Passed},
                   {"blank Info title, XMP title", with("<< /Title (  ) >>", elem, display), Outcome::Passed},
                   {"no title", with("", "", display), Outcome::Failed, "has no title"},
                   {"blank Info title", with("<< /Title (  ) >>", "", display), Outcome::Failed, "has no title"},
                   {"blank XMP title", with("", blank, display), Outcome::Failed, "has no title"},
                   {"a title of another schema", with("", other_title, display), Outcome::Failed, "has no title"},
                   {"title not shown", with("<< /Title (T) >>", "", ""), Outcome::Failed, "/DisplayDocTitle"},
                   {"shown false", with("<< /Title (T) >>", "", "/ViewerPreferences << /DisplayDocTitle false >>"),
                    Outcome::Failed, "/DisplayDocTitle"},
                   {"unreadable XMP", with("", kBrokenStream, display), Outcome::Skipped, "XMP"},
                   {"not XML", with("", stream_object("<x:xmpmeta"), display), Outcome::Skipped, "XMP"},
               });
}

TEST(CheckDocumentRules, Bookmarks) {
  auto pages = [](std::size_t count, std::string catalog) {
    PlainDoc doc;
    // Only the number of pages matters to this rule, so each gets the same short text.
    doc.pages.assign(count, "BT (x) Tj ET");
    doc.catalog = catalog;
    // All three objects are in each document, but only the outline the catalog names takes part.
    // Object 6 has one bookmark, object 7; object 8 is an outline root without a /First, which has
    // to count as no bookmarks.
    doc.extra = {{6, "<< /Type /Outlines /First 7 0 R /Last 7 0 R /Count 1 >>"},
                 {7, "<< /Title (One) /Parent 6 0 R /Dest [100 0 R /Fit] >>"},
                 {8, "<< /Type /Outlines /Count 0 >>"}};
    return doc;
  };
  // The limit lies between 20 and 21 pages: 20 pass without an outline and 21 need one. Both sides
  // are tested so that an off-by-one in the comparison shows up.
  expect_cases(Rule::Bookmarks, {
                                    {"3 pages", pages(3, ""), Outcome::Passed},
                                    {"20 pages", pages(20, ""), Outcome::Passed},
                                    {"21 pages", pages(21, ""), Outcome::Failed, "21 pages and no bookmarks"},
                                    {"21 pages, outlines", pages(21, "/Outlines 6 0 R"), Outcome::Passed},
                                    {"21 pages, empty outlines", pages(21, "/Outlines 8 0 R"), Outcome::Failed},
                                });
}

TEST(CheckDocumentRules, ColorContrastAsksAPerson) {
  expect_cases(Rule::ColorContrast, {{"text", {}, Outcome::Manual, "background"}});
}

TEST(CheckPageRules, TabOrder) {
  auto annotated = [](std::string first, std::string second) {
    PlainDoc doc;
    doc.pages = {"", ""};
    // The annotation is always on the first of the two pages. The first argument only adds to that
    // page's entries, while the second makes up all the extra entries of page 2.
    doc.page_entries = {"/Annots [6 0 R] " + first, second};
    doc.extra = {{6, "<< /Type /Annot /Subtype /Text /Rect [0 0 10 10] >>"}};
    return doc;
  };
  // The 7 is a plain number where an array or a reference to one belongs. Page 1 is in order, so
  // the Skipped result can only come from page 2.
  PlainDoc broken = annotated("/Tabs /S", "/Annots 7");
  // The row limited to index 1 checks only the second page, so the wrong order on the first goes
  // unreported.
  expect_cases(Rule::TabOrder, {
                                   {"no annotations", {}, Outcome::Passed},
                                   {"structure order", annotated("/Tabs /S", ""), Outcome::Passed},
                                   {"no order", annotated("", ""), Outcome::Failed, "page 1 has annotations"},
                                   {"row order", annotated("/Tabs /R", ""), Outcome::Failed, "/R order"},
                                   {"row order left out", annotated("/Tabs /R", ""), Outcome::Passed, "",
                                    std::vector<std::uint64_t>{1}},
                                   {"unreadable list", broken, Outcome::Skipped, "page 2's annotation list"},
                               });
  // Checks where the finding points as well as its text: page index 0, and object 100, which is
  // the page and not its annotation.
  const RuleResult result = run_rule(plain_document(annotated("", "")), Rule::TabOrder);
  ASSERT_EQ(result.findings.size(), 1u);
  EXPECT_EQ(result.findings[0].page, 0u);
  EXPECT_EQ(result.findings[0].object, (cos::ObjectId{100, 0}));
}

TEST(CheckPageRules, CharacterEncoding) {
  auto font = [](std::string text, std::vector<fx::Obj> extra = {}) {
    PlainDoc doc;
    doc.font = std::move(text);
    doc.extra = std::move(extra);
    return doc;
  };
  // Only the opening of a CMap, with no mappings in it. The rows that use it expect a pass all the
  // same, so what they test is that a readable /ToUnicode stream is present.
  const fx::Obj to_unicode{6, stream_object("/CIDInit /ProcSet findresource begin")};
  // A composite font whose codes are passed through as glyph numbers by Identity-H. Whether those
  // numbers mean known characters then depends on the collection: Adobe-Japan1 is a published one,
  // while Adobe-Identity says nothing about characters and needs a /ToUnicode map, which can be
  // passed in through more.
  auto type0 = [](std::string registry, std::string ordering, std::string more = "") {
    return "<< /Type /Font /Subtype /Type0 /BaseFont /Mincho /Encoding /Identity-H " + more +
           " /DescendantFonts [<< /Type /Font /Subtype /CIDFontType2 /BaseFont /Mincho /CIDSystemInfo << "
           "/Registry (" + registry + ") /Ordering (" + ordering + ") /Supplement 0 >> >>] >>";
  };
  // The page's own font is fine; the bad one, object 7, is named only in the resources of form
  // Fm1. The page's content doesn't draw the form and the form's content shows no text, so the
  // font has to be found by walking the resources, not by following what is drawn.
  PlainDoc nested = font("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
  nested.form_resources =
      "/Resources << /Font << /F9 7 0 R >> >>";
  nested.extra = {{7, "<< /Type /Font /Subtype /TrueType /BaseFont /Wingdings /FontDescriptor << /Flags 4 >> >>"}};
  // In /Flags, 4 marks a font as symbolic and 32 as non-symbolic. A symbolic TrueType font without
  // a map fails, while a non-symbolic one passes even without an /Encoding. In /Differences, names
  // such as uni0416 and f_i can be worked out from their spelling, but g123 can't. The prefix
  // "ABCDEF+" marks a subset and must not hide the standard name behind it.
  expect_cases(
      Rule::CharacterEncoding,
      {
          {"standard font", {}, Outcome::Passed},
          {"subset standard font", font("<< /Type /Font /Subtype /Type1 /BaseFont /ABCDEF+Times-Bold >>"),
           Outcome::Passed},
          {"WinAnsi TrueType",
           font("<< /Type /Font /Subtype /TrueType /BaseFont /Arial /Encoding /WinAnsiEncoding >>"), Outcome::Passed},
          {"known differences",
           font("<< /Type /Font /Subtype /Type1 /BaseFont /Custom /Encoding << /Differences [32 /space /A /uni0416 "
                "/f_i] >> >>"),
           Outcome::Passed},
          {"unknown glyph name",
           font("<< /Type /Font /Subtype /Type1 /BaseFont /Custom /Encoding << /Differences [32 /space /g123] >> >>"),
           Outcome::Failed, "/g123"},
          {"unknown encoding name",
           font("<< /Type /Font /Subtype /Type1 /BaseFont /Custom /Encoding /FancyEncoding >>"), Outcome::Failed,
           "/FancyEncoding"},
          {"symbolic without map",
           font("<< /Type /Font /Subtype /TrueType /BaseFont /Wingdings /FontDescriptor << /Flags 4 >> >>"),
           Outcome::Failed, "the font Wingdings on page 1 is a symbolic font"},
          {"symbolic with map",
           font("<< /Type /Font /Subtype /TrueType /BaseFont /Wingdings /ToUnicode 6 0 R /FontDescriptor << "
                "/Flags 4 >> >>",
                {to_unicode}),
           Outcome::Passed},
          {"non-symbolic TrueType", font("<< /Type /Font /Subtype /TrueType /BaseFont /Arial /FontDescriptor << "
                                         "/Flags 32 >> >>"),
           Outcome::Passed},
          {"Type 3 without encoding", font("<< /Type /Font /Subtype /Type3 >>"), Outcome::Failed, "Type 3"},
          {"identity composite", font(type0("Adobe", "Identity")), Outcome::Failed, "Adobe-Identity"},
          {"identity composite with map", font(type0("Adobe", "Identity", "/ToUnicode 6 0 R"), {to_unicode}),
           Outcome::Passed},
          {"Japanese collection", font(type0("Adobe", "Japan1")), Outcome::Passed},
          {"a font in a form XObject", nested, Outcome::Failed, "Wingdings"},
      });
  // The finding names the font object.
  const RuleResult result = run_rule(plain_document(nested), Rule::CharacterEncoding);
  // Exactly one finding is expected, and it must name the font itself, object 7, rather than the
  // form that lists it.
  ASSERT_EQ(result.findings.size(), 1u);
  EXPECT_EQ(result.findings[0].object, (cos::ObjectId{7, 0}));
  EXPECT_EQ(result.findings[0].page, 0u);
}

// The tag fixture with annotations on page 1 (objects 40 and up) whose
// /StructParent keys 2 and up the parent tree maps to elements 50 and up.
FixtureOptions annotated_fixture(std::vector<std::string> annotations, std::vector<std::string> elements,
                                 std::vector<fx::Obj> more = {}) {
  FixtureOptions o;
  o.page1_entries = "/Annots [";
  // Annotation i becomes object 40 + i. There is room for ten before the numbers run into the
  // elements at 50. No /StructParent is added here: an annotation that should be tagged must carry
  // the key in its own text.
  for (std::size_t i = 0; i < annotations.size(); ++i) {
    o.page1_entries += fmt::format("{} 0 R ", 40 + i);
    o.extra_objects.push_back({static_cast<std::uint32_t>(40 + i), annotations[i]});
  }
  o.page1_entries += "]";
  // Element i becomes object 50 + i and is entered twice: as a kid in the structure tree and in
  // the parent tree under key 2 + i. So the first element is reached from an annotation with
  // /StructParent 2. Tests start their further objects at 60, which leaves room for ten elements.
  for (std::size_t i = 0; i < elements.size(); ++i) {
    o.extra_kids += fmt::format("{} 0 R ", 50 + i);
    o.parent_tree_nums += fmt::format("{} {} 0 R ", 2 + i, 50 + i);
    o.extra_objects.push_back({static_cast<std::uint32_t>(50 + i), elements[i]});
  }
  o.extra_objects.insert(o.extra_objects.end(), more.begin(), more.end());
  return o;
}

TEST(CheckPageRules, TaggedMultimedia) {
  // Left open on purpose: each case adds its own entries and the closing >>.
  const std::string screen = "<< /Type /Annot /Subtype /Screen /Rect [10 20 30 40] ";
  struct MediaCase {
    std::string name;
    FixtureOptions fixture;
    Outcome outcome;
  };
  for (const MediaCase& c : std::vector<MediaCase>{
           {"no media", annotated_fixture({"<< /Type /Annot /Subtype /Text /Rect [0 0 1 1] >>"}, {}),
            Outcome::Passed},
           {"tagged screen",
            annotated_fixture({screen + "/StructParent 2 >>"}, {"<< /S /Annot /P 11 0 R /K << /Type /OBJR /Obj 40 0 R "
                                                                ">> >>"}),
            Outcome::Passed},
           {"untagged screen", annotated_fixture({screen + ">>"}, {}), Outcome::Failed},
           {"a key the parent tree lacks", annotated_fixture({screen + "/StructParent 9 >>"}, {}), Outcome::Failed},
           {"untagged sound", annotated_fixture({"<< /Type /Annot /Subtype /Sound /Rect [0 0 1 1] >>"}, {}),
            Outcome::Failed},
       }) {
    // In the cases above a tag counts only if the annotation's key leads somewhere. /StructParent
    // 9 isn't in the parent tree, so that screen is judged like one with no key at all.
    const RuleResult result = run_rule(tagged_document(c.fixture), Rule::TaggedMultimedia);
    EXPECT_EQ(result.outcome, c.outcome) << c.name << "\n" << messages(result);
  }
  // The single finding must name the annotation, object 40, and carry its /Rect as the box, so
  // that a reader can be shown the place.
  const RuleResult result = run_rule(tagged_document(annotated_fixture({screen + ">>"}, {})), Rule::TaggedMultimedia);
  ASSERT_EQ(result.findings.size(), 1u);
  EXPECT_EQ(result.findings[0].object, (cos::ObjectId{40, 0}));
  EXPECT_EQ(result.findings[0].box, (UserBox{10, 20, 30, 40}));
  EXPECT_EQ(result.findings[0].message, "the Screen annotation on page 1 is not tagged");
  // The same document limited to page index 1 passes, since the annotation is on the first page.
  EXPECT_EQ(run_rule(tagged_document(annotated_fixture({screen + ">>"}, {})), Rule::TaggedMultimedia,
                     std::vector<std::uint64_t>{1})
                .outcome,
            Outcome::Passed);
}

TEST(CheckPageRules, ScriptsFlickerAndTimedResponses) {
  struct ActiveCase {
    std::string name;
    PlainDoc doc;
    Outcome scripts, flicker;  // timed responses answer as flicker does
    std::optional<std::vector<std::uint64_t>> pages = {};
  };
  auto doc = [](std::string catalog, std::vector<std::string> page_entries = {}, std::vector<fx::Obj> extra = {}) {
    PlainDoc d;
    // Two pages without content, so whatever a rule reports comes from the catalog, the page
    // entries or the annotations.
    d.pages = {"", ""};
    d.catalog = std::move(catalog);
    d.page_entries = std::move(page_entries);
    d.extra = std::move(extra);
    return d;
  };
  const std::string js = "<< /S /JavaScript /JS (app.alert(1)) >>";
  // The first page gets no entries and the second lists object 6. Limiting a case to index 0
  // therefore takes the annotation, and any script it leads to, out of the check.
  const std::vector<std::string> link_on_page2 = {"", "/Annots [6 0 R]"};
  // Scripts can hang in many places, and each case uses one of them. /Next chains must be followed
  // through arrays, as the script after a go-to is the second entry there, and must end when an
  // action names itself. The widget in the field's case has no action of its own; the script is on
  // its parent, object 7. A Screen annotation has no script but still needs a person to look for
  // flicker and timing. "/Annots 5" is a number, not a reference.
  for (const ActiveCase& c : std::vector<ActiveCase>{
           {"nothing active", doc("/OpenAction [100 0 R /Fit]"), Outcome::Passed, Outcome::Passed},
           {"document scripts", doc("/Names << /JavaScript << /Names [(a) 6 0 R] >> >>", {}, {{6, js}}),
            Outcome::Manual, Outcome::Manual},
           {"open action", doc("/OpenAction " + js), Outcome::Manual, Outcome::Manual},
           {"a script after a go-to",
            doc("/OpenAction << /S /GoTo /D [100 0 R /Fit] /Next [<< /S /Named /N /NextPage >> " + js + "] >>"),
            Outcome::Manual, Outcome::Manual},
           {"a looping chain", doc("/OpenAction 6 0 R", {}, {{6, "<< /S /Named /N /NextPage /Next 6 0 R >>"}}),
            Outcome::Passed, Outcome::Passed},
           {"document actions", doc("/AA << /WC " + js + " >>"), Outcome::Manual, Outcome::Manual},
           {"page actions", doc("", {"/AA << /O " + js + " >>"}), Outcome::Manual, Outcome::Manual},
           {"a link's script", doc("", link_on_page2, {{6, "<< /Type /Annot /Subtype /Link /Rect [0 0 1 1] /A " + js +
                                                           " >>"}}),
            Outcome::Manual, Outcome::Manual},
           {"a link's script left out",
            doc("", link_on_page2, {{6, "<< /Type /Annot /Subtype /Link /Rect [0 0 1 1] /A " + js + " >>"}}),
            Outcome::Passed, Outcome::Passed, std::vector<std::uint64_t>{0}},
           {"a field's script",
            doc("", link_on_page2,
                {{6, "<< /Type /Annot /Subtype /Widget /Rect [0 0 1 1] /Parent 7 0 R >>"},
                 {7, "<< /FT /Tx /T (total) /Kids [6 0 R] /AA << /C " + js + " >> >>"}}),
            Outcome::Manual, Outcome::Manual},
           {"media only", doc("", link_on_page2, {{6, "<< /Type /Annot /Subtype /Screen /Rect [0 0 1 1] >>"}}),
            Outcome::Passed, Outcome::Manual},
           {"unreadable annotations", doc("", {"/Annots 5"}), Outcome::Skipped, Outcome::Skipped},
       }) {
    // The document is built once and shared by the three checks, so any difference between their
    // answers comes from the rules.
    const cos::Document document = plain_document(c.doc);
    const RuleResult scripts = run_rule(document, Rule::Scripts, c.pages);
    const RuleResult flicker = run_rule(document, Rule::ScreenFlicker, c.pages);
    const RuleResult timed = run_rule(document, Rule::TimedResponses, c.pages);
    EXPECT_EQ(scripts.outcome, c.scripts) << c.name << "\n" << messages(scripts);
    EXPECT_EQ(flicker.outcome, c.flicker) << c.name << "\n" << messages(flicker);
    EXPECT_EQ(timed.outcome, c.flicker) << c.name << "\n" << messages(timed);
    EXPECT_EQ(scripts.findings.empty(), c.scripts == Outcome::Passed) << c.name;
  }
}

TEST(CheckPageRules, NavigationLinks) {
  auto link = [](std::string more) { return "<< /Type /Annot /Subtype /Link /Rect [1 2 3 4] " + more + " >>"; };
  // Object 40 is the first annotation in annotated_fixture, so this ties an element back to that
  // link.
  const std::string objr = "/K << /Type /OBJR /Obj 40 0 R >>";
  struct LinkCase {
    std::string name;
    FixtureOptions fixture;
    Outcome outcome;
    std::string finding = {};
  };
  // A visible link passes when its /StructParent leads to an element of type Link and that element
  // holds an OBJR naming this very annotation. The OBJR may be the only kid or one of several,
  // written in place or as a reference like object 60. In the case with two links, 40 leads to an
  // element whose OBJR names 41, so the connection fails in the way back. /F 2 is the hidden flag,
  // and a hidden link needs no tag.
  for (const LinkCase& c : std::vector<LinkCase>{
           {"no links", annotated_fixture({}, {}), Outcome::Passed},
           {"a tagged link", annotated_fixture({link("/StructParent 2")}, {"<< /S /Link /P 11 0 R " + objr + " >>"}),
            Outcome::Passed},
           {"an OBJR among kids",
            annotated_fixture({link("/StructParent 2")},
                              {"<< /S /Link /P 11 0 R /K [<< /Type /MCR /Pg 4 0 R /MCID 0 >> 60 0 R] >>"},
                              {{60, "<< /Type /OBJR /Obj 40 0 R /Pg 4 0 R >>"}}),
            Outcome::Passed},
           {"an untagged link", annotated_fixture({link("")}, {}), Outcome::Failed, "the link on page 1 is not tagged"},
           {"a link in a paragraph", annotated_fixture({link("/StructParent 2")}, {"<< /S /P /P 11 0 R " + objr + " >>"}),
            Outcome::Failed, "is tagged P rather than Link"},
           {"a Link element without the OBJR",
            annotated_fixture({link("/StructParent 2")}, {"<< /S /Link /P 11 0 R >>"}), Outcome::Failed, "OBJR"},
           {"an OBJR to another annotation",
            annotated_fixture({link("/StructParent 2"), link("")},
                              {"<< /S /Link /P 11 0 R /K << /Type /OBJR /Obj 41 0 R >> >>"}),
            Outcome::Failed, "OBJR"},
           {"a hidden link", annotated_fixture({link("/F 2")}, {}), Outcome::Passed},
       }) {
    const RuleResult result = run_rule(tagged_document(c.fixture), Rule::NavigationLinks);
    EXPECT_EQ(result.outcome, c.outcome) << c.name << "\n" << messages(result);
    if (c.outcome == Outcome::Failed) {
      // Stops before findings[0] is read if a failed rule gave no reason.
      ASSERT_FALSE(result.findings.empty()) << c.name;
      EXPECT_NE(result.findings[0].message.find(c.finding), std::string::npos) << c.name << "\n" << messages(result);
      EXPECT_EQ(result.findings[0].box, (UserBox{1, 2, 3, 4})) << c.name;
    }
  }
  // Untagged, every link fails.
  PlainDoc untagged;
  // A plain document has no structure tree or parent tree to look the link up in. The rule must
  // answer Failed here, not pass for want of tags.
  untagged.page_entries = {"/Annots [6 0 R]"};
  untagged.extra = {{6, link("")}};
  EXPECT_EQ(run_rule(plain_document(untagged), Rule::NavigationLinks).outcome, Outcome::Failed);
}

TEST(CheckFormRules, FieldDescriptions) {
  auto widgets = [](std::vector<fx::Obj> objects, std::size_t on_page = 1) {
    PlainDoc doc;
    doc.pages = {"", ""};
    // Object 6 has to be the widget in each case, as it is the one the chosen page lists. on_page
    // counts from 1. The catalog has no /AcroForm, so fields can only be reached through the
    // pages' annotations.
    doc.page_entries = {on_page == 1 ? "/Annots [6 0 R]" : "", on_page == 2 ? "/Annots [6 0 R]" : ""};
    doc.extra = std::move(objects);
    return doc;
  };
  const std::string widget = "<< /Type /Annot /Subtype /Widget /Rect [5 6 7 8] ";
  // Descriptions and names are both sought up the /Parent chain. Widget 6 has no /T, 7 adds
  // "email" and 8 "contact", which gives "contact.email" from the top down. Object 7 in the loop
  // is its own parent: the walk must end, and the quotes in the expected text make sure "a"
  // appears once and not as "a.a". A description of one space counts as none.
  expect_cases(
      Rule::FieldDescriptions,
      {
          {"no fields", {}, Outcome::Passed},
          {"described", widgets({{6, widget + "/FT /Tx /T (name) /TU (Your name) >>"}}), Outcome::Passed},
          {"not described", widgets({{6, widget + "/FT /Tx /T (name) >>"}}), Outcome::Failed,
           "the form field \"name\" on page 1 has no description (/TU)"},
          {"blank description", widgets({{6, widget + "/FT /Tx /T (name) /TU ( ) >>"}}), Outcome::Failed, "name"},
          {"described on the parent",
           widgets({{6, widget + "/Parent 7 0 R >>"}, {7, "<< /FT /Btn /T (choice) /TU (Pick one) /Kids [6 0 R] >>"}}),
           Outcome::Passed},
          {"a kid without a description",
           widgets({{6, widget + "/Parent 7 0 R >>"},
                    {7, "<< /T (email) /Parent 8 0 R /Kids [6 0 R] >>"},
                    {8, "<< /T (contact) /Kids [7 0 R] >>"}}),
           Outcome::Failed, "\"contact.email\""},
          {"a loop of parents", widgets({{6, widget + "/Parent 7 0 R >>"}, {7, "<< /T (a) /Parent 7 0 R >>"}}),
           Outcome::Failed, "\"a\""},
          {"hidden", widgets({{6, widget + "/F 2 /FT /Tx /T (name) >>"}}), Outcome::Passed},
          {"on a page left out", widgets({{6, widget + "/FT /Tx /T (name) >>"}}, 2), Outcome::Passed, "",
           std::vector<std::uint64_t>{0}},
      });
}

TEST(CheckDocumentRules, EveryRuleOfThisFamilyAnswersAnUnreadableDocumentPart) {
  // A document whose only page's content and annotation list cannot be
  // read: no rule that needs them passes.
  PlainDoc broken;
  // Object 6 is a stream with an unknown filter, and /Annots is the bare number 9, so neither the
  // content nor the list can be read.
  broken.page_entries = {"/Contents 6 0 R /Annots 9"};
  broken.extra = {{6, kBrokenStream}};
  const cos::Document doc = plain_document(broken);
  // ImageOnly needs the content, the others need the annotations. Each must answer Skipped: a pass
  // would claim something that was never looked at, and the document being untagged must not turn
  // the answer into Failed either.
  for (Rule rule : {Rule::ImageOnly, Rule::TabOrder, Rule::TaggedMultimedia, Rule::NavigationLinks,
                    Rule::FieldDescriptions, Rule::Scripts}) {
    const RuleResult result = run_rule(doc, rule);
    EXPECT_EQ(result.outcome, Outcome::Skipped) << rule.id() << "\n" << messages(result);
  }
}

}  // namespace
}  // namespace vexa::a11y
