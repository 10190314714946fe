/*
 * Drives the redaction and hidden-information tools with JSON arguments through a session and
 * checks both their answers and the state of the document afterwards. Small PDF documents are
 * built from content strings, opened under an id, marked with redact_mark and in many tests then
 * applied. The outcome is read back from the stored marks, the extracted text or the decoded page
 * content. Marks add up from one call to the next, so the order of calls within a test matters.
 * The last tests need no session: they pass hand-made values straight to the pattern matching and
 * to the building of mark operations.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "automation/redact/marks.hpp"
#include "automation/redact/matches.hpp"
#include "edit_test_support.hpp"
#include "engine/redaction/redaction.hpp"
#include "fonts/builtin_faces.hpp"
#include "fonts/program.hpp"
#include "cos/utf8.hpp"
#include "pages/page_tree.hpp"
#include "redact/content/resources.hpp"
#include "redact/marks.hpp"
#include "testing/pdf_builder.hpp"

namespace vexa::automation {
namespace {

using nlohmann::json;
using test_support::call_error;
using test_support::call_json;
using RedactToolTest = test_support::ToolSessionTest;

// `lines[i]` drawn in 12-point Helvetica at (20, 150 - 20 i) on each of
// `pages` pages of 300 x 200 points.
std::string text_document(const std::vector<std::string>& lines, int pages = 1) {
  // The text goes between the string parentheses unescaped, so a line holding a backslash or an
  // unmatched parenthesis would change the syntax of the content stream.
  std::string content = "BT /F1 12 Tf";
  // Tm sets the text matrix outright instead of moving on from the line before, so each position
  // stands alone. Three lines have their baselines at 150, 130 and 110; a ninth would fall at -10,
  // below the page.
  for (std::size_t i = 0; i < lines.size(); ++i)
    content += fmt::format(" 1 0 0 1 20 {} Tm ({}) Tj", 150 - 20 * static_cast<int>(i), lines[i]);
  content += " ET";
  // An object's number is its index plus one, and the references written into the strings rely on
  // that: catalog 1, page tree 2, font 3, content 4. The page tree's slot stays empty until its
  // kids are known, since appending it later would shift the numbers.
  std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R >>", "",
                                      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
                                      testing::stream(content)};
  std::string kids;
  for (int p = 0; p < pages; ++p) {
    objects.push_back(
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 200] /Resources << /Font << /F1 3 0 R >> >> "
        "/Contents 4 0 R >>");
    // After the push the size is the number of the page just added, so two pages give the kids 5 0
    // R and 6 0 R. The pages share content stream 4 and so show the same text.
    kids += fmt::format("{} 0 R ", objects.size());
  }
  objects[1] = fmt::format("<< /Type /Pages /Kids [{}] /Count {} >>", kids, pages);
  return testing::make_pdf(objects);
}

TEST_F(RedactToolTest, MarkRefusesConflictingArguments) {
  const std::uint64_t doc = open("a.pdf", text_document({"Jane Roe"}, 2));
  struct Case {
    json args;
    std::string error;
  };
  // Some refusals are less plain than others. whole_pages: false counts as not chosen, so alone it
  // gets the same message as two targets at once. A words list of 1001 entries is one above the
  // limit, and a list of blanks is refused as empty because nothing is left of it after trimming.
  // A search without a match is an error too, not an answer with a count of 0.
  const std::vector<Case> cases = {
      {{{"page", 1}, {"pages", {1}}, {"find", "Jane"}}, "pass page or pages, not both"},
      {{{"rect", {0, 0, 10, 10}}, {"pages", {1}}}, "rect requires page, not pages"},
      {{{"overlay", 3}, {"find", "Jane"}}, "overlay must be a string"},
      {{{"overlay", "x"}, {"code_set", "foia"}, {"find", "Jane"}},
       "pass overlay or code_set with codes, not both"},
      {{{"code_set", "gdpr"}, {"codes", {"x"}}, {"find", "Jane"}},
       "unknown code_set gdpr; allowed: foia, privacy-act"},
      {{{"codes", {"(b)(6)"}}, {"find", "Jane"}}, "codes needs code_set"},
      {{{"code_set", "privacy-act"}, {"codes", {"(b)(6)"}}, {"find", "Jane"}},
       "unknown code (b)(6); allowed in privacy-act: (d)(5), (j)(1), (j)(2), (k)(1), (k)(2), (k)(3), (k)(4), "
       "(k)(5), (k)(6), (k)(7)"},
      {{{"find", "Jane"}, {"words", {"Roe"}}},
       "pass exactly one of rect (with page), find, words, pattern or whole_pages: true"},
      {{{"whole_pages", false}},
       "pass exactly one of rect (with page), find, words, pattern or whole_pages: true"},
      {{{"pattern", "ssn"}, {"case_sensitive", true}},
       "case_sensitive and whole_words apply only to find or words"},
      {{{"whole_pages", true}, {"whole_words", true}},
       "case_sensitive and whole_words apply only to find or words"},
      {{{"page", 1}, {"rect", {1, 2, 3}}}, "rect must be 4 numbers"},
      {{{"pattern", "Phone"}}, "unknown pattern Phone"},
      {{{"words", json(std::vector<std::string>(1001, "x"))}},
       "words has 1001 entries; at most 1000 are allowed"},
      {{{"words", {" ", "", "\n"}}}, "words must hold at least one non-empty word or phrase"},
      {{{"find", "nowhere"}}, "nothing matched, so nothing was marked"},
  };
  for (const auto& c : cases) {
    json args = c.args;
    args["doc"] = doc;
    EXPECT_EQ(call_error(session, "redact_mark", args), c.error) << args.dump();
  }
  // A refused call changes nothing.
  EXPECT_EQ(undo_label(doc), nullptr);
  // Both calls refuse for want of marks, which shows directly that no case above left a mark
  // behind before it failed.
  EXPECT_EQ(call_error(session, "redact_apply", {{"doc", doc}}),
            "there are no redaction marks to apply (see redact_mark)");
  EXPECT_EQ(call_error(session, "redact_clear", {{"doc", doc}}), "there are no redaction marks");
}

TEST_F(RedactToolTest, MarksByRectAndWholePages) {
  const std::uint64_t doc = open("a.pdf", text_document({"Jane Roe"}, 3));
  // The tool counts pages from 1 and measures y down from the top edge. On a page 200 points high
  // the rectangle's y of 10 to 40 is therefore stored as 160 to 190.
  json answer = call_json(session, "redact_mark", {{"doc", doc}, {"page", 2}, {"rect", {10, 10, 100, 40}}});
  EXPECT_EQ(answer.at("marked"), 1);
  EXPECT_EQ(answer.at("pages_marked"), json({2}));
  EXPECT_EQ(answer.at("marks_pending"), 1);
  EXPECT_EQ(answer.at("undo"), "Add redaction mark");

  // Without page or pages the call takes the whole document. Page 2 is marked again although a
  // mark already lies there, so one pending mark and three new ones make four.
  answer = call_json(session, "redact_mark", {{"doc", doc}, {"whole_pages", true}});
  EXPECT_EQ(answer.at("marked"), 3);
  EXPECT_EQ(answer.at("pages_marked"), json({1, 2, 3}));
  EXPECT_EQ(answer.at("marks_pending"), 4);
  EXPECT_EQ(answer.at("undo"), "Mark for redaction");

  // The marks as stored: the rectangle's mark lies on page 2 at the
  // rectangle turned into user space (y from the bottom).
  const auto scan = vexa::redact::read_marks(*session.find(doc)->object_model);
  ASSERT_EQ(scan.marks.size(), 4u);
  // One mark 90 points wide (the rectangle), three the pages' width.
  std::size_t whole = 0;
  // Marks are told apart by their width and not by their place in the list, so the test does not
  // depend on the order in which they are read.
  for (const auto& mark : scan.marks) {
    ASSERT_EQ(mark.areas.size(), 1u);
    const auto& area = mark.areas[0];
    if (std::abs(area[2] - area[0] - 300) < 1e-3) {
      ++whole;
      continue;
    }
    // Stored marks count pages from 0, so the tool's page 2 is 1 here.
    EXPECT_EQ(mark.page, 1u);
    EXPECT_NEAR(area[0], 10, 1e-3);
    EXPECT_NEAR(area[1], 160, 1e-3);
    EXPECT_NEAR(area[2], 100, 1e-3);
    EXPECT_NEAR(area[3], 190, 1e-3);
  }
  EXPECT_EQ(whole, 3u);
}

TEST_F(RedactToolTest, WordsCountTheirMarksInTermOrder) {
  const std::uint64_t doc = open("a.pdf", text_document({"Jane Roe met Jane Doe", "Roe again"}));
  // The list is tidied before the search: " Jane " is trimmed and dropped as a repeat of "Jane",
  // "Roe\nDoe" is split at the line break into two terms, and the empty entry disappears. "Nobody"
  // stays with a count of 0, so a caller can see which term found nothing.
  const json answer = call_json(session, "redact_mark",
                                {{"doc", doc}, {"words", {"Jane", " Jane ", "Roe\nDoe", "", "Nobody"}}});
  EXPECT_EQ(answer.at("matched_words"), json::parse(R"([
      {"word": "Jane", "marked": 2}, {"word": "Roe", "marked": 2}, {"word": "Doe", "marked": 1},
      {"word": "Nobody", "marked": 0}])"));
  // The total is the sum over the terms: 2 for Jane, 2 for Roe, 1 for Doe and 0 for Nobody.
  EXPECT_EQ(answer.at("marked"), 5);
  EXPECT_EQ(answer.at("marks_pending"), 5);
}

TEST_F(RedactToolTest, CodeSetOverlayFollowsTheSetOrder) {
  const std::uint64_t doc = open("a.pdf", text_document({"Jane Roe"}));
  // The codes are given out of order and with a repeat. The overlay lists each once, in the order
  // of the set, so (b)(4) comes before (b)(6).
  call_json(
      session, "redact_mark",
      {{"doc", doc}, {"find", "Jane"}, {"code_set", "foia"}, {"codes", {"(b)(6)", "(b)(4)", "(b)(6)"}}});
  // With an overlay and no code_set the codes are passed over without an error; the same codes
  // without an overlay would be refused because they need a code_set.
  call_json(session, "redact_mark",
            {{"doc", doc}, {"find", "Roe"}, {"overlay", "Withheld"}, {"codes", {"ignored"}}});
  const auto scan = vexa::redact::read_marks(*session.find(doc)->object_model);
  ASSERT_EQ(scan.marks.size(), 2u);
  EXPECT_EQ(scan.marks[0].overlay_text, "(b)(4), (b)(6)");
  EXPECT_EQ(scan.marks[1].overlay_text, "Withheld");
}

TEST_F(RedactToolTest, PatternMarksOnlyItsMatches) {
  // The other two lines hold digit groups shaped like social security numbers, so a mark on either
  // would show that the email pattern had picked up another kind of match.
  const std::uint64_t doc =
      open("a.pdf", text_document({"SSN 219-09-9999 here", "mail jane@example.com", "not 666-12-3456"}));
  const json answer = call_json(session, "redact_mark", {{"doc", doc}, {"pattern", "email"}});
  EXPECT_EQ(answer.at("marked"), 1);
  const auto scan = vexa::redact::read_marks(*session.find(doc)->object_model);
  ASSERT_EQ(scan.marks.size(), 1u);
  // The mark covers the address on the second line (baseline y = 130).
  ASSERT_EQ(scan.marks[0].areas.size(), 1u);
  // A height of 131 lies just above the second baseline, between the first line at 150 and the
  // third at 110, so only a mark on the middle line can straddle it. The left edge must be beyond
  // 40 because "mail " takes about 25 points from x = 20, which puts the address near 45.
  EXPECT_LT(scan.marks[0].areas[0][1], 131);
  EXPECT_GT(scan.marks[0].areas[0][3], 131);
  EXPECT_GT(scan.marks[0].areas[0][0], 40);
}

TEST_F(RedactToolTest, HiddenInfoListsEveryCategoryAndRemoveChecksFirst) {
  // The extra objects passed to the builder are numbered from 5, so the font is 5 0 R and the note
  // annotation 6 0 R. The note is the one thing on this page that counts as hidden information.
  const std::uint64_t doc = open(
      "a.pdf", testing::one_page("BT /F1 12 Tf 20 100 Td (Text) Tj ET",
                                 "/MediaBox [0 0 200 200] /Annots [6 0 R]", "<< /Font << /F1 5 0 R >> >>",
                                 {"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
                                  "<< /Type /Annot /Subtype /Text /Rect [0 0 10 10] /Contents (note) >>"}));
  const json info = call_json(session, "doc_hidden_info", {{"doc", doc}});
  // Categories that hold nothing are listed too: there are ten entries although the total is 1.
  ASSERT_EQ(info.at("categories").size(), 10u);
  EXPECT_EQ(info.at("categories")[2], json::parse(R"({"category": "comments", "label": "Comments and markups",
                                                      "count": 1})"));
  EXPECT_EQ(info.at("total"), 1);

  struct Case {
    json categories;
    std::string error;
  };
  // The names are matched by case: "Bookmarks" is unknown, while "bookmarks" is known but empty
  // here. json::array() is spelled out because empty braces would give null and not an empty list.
  const std::vector<Case> cases = {
      {json::array(), "categories is empty"},
      {{"comments", "Bookmarks"}, "unknown category Bookmarks (see doc_hidden_info)"},
      {{"bookmarks"}, "nothing to remove: the listed categories hold nothing (see doc_hidden_info)"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(call_error(session, "doc_remove_hidden", {{"doc", doc}, {"categories", c.categories}}),
              c.error);

  // The count of 1 also shows that the refused call naming "comments" beside an unknown category
  // removed nothing: the whole list is checked before the first removal.
  const json removed = call_json(session, "doc_remove_hidden", {{"doc", doc}, {"categories", {"comments"}}});
  EXPECT_EQ(removed.at("removed"), 1);
  EXPECT_EQ(removed.at("undo"), "Remove hidden information");
  EXPECT_EQ(call_json(session, "doc_hidden_info", {{"doc", doc}}).at("total"), 0);
  // Without categories the whole sanitising runs, even with nothing left.
  const json all = call_json(session, "doc_remove_hidden", {{"doc", doc}});
  EXPECT_EQ(all.at("removed"), 0);
  EXPECT_EQ(all.at("undo"), "Sanitize document");
}

// One page of 300 x 200 points drawing `content`, with Helvetica as /F1
// and a 3 x 2 grey picture as /Im1.
std::string helvetica_page(const std::string& content) {
  // The resource names refer to the extra objects by number, with the font as 5 and the picture as
  // 6, so the order of the list must stay as it is. The picture's data is six bytes in
  // hexadecimal, one for each of its 3 x 2 samples, and > ends it.
  return testing::one_page(content, "/MediaBox [0 0 300 200]",
                           "<< /Font << /F1 5 0 R >> /XObject << /Im1 6 0 R >> >>",
                           {"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
                            testing::stream("808080808080>", "/Type /XObject /Subtype /Image /Width 3 /Height 2 "
                                                             "/ColorSpace /DeviceGray /BitsPerComponent 8 "
                                                             "/Filter /ASCIIHexDecode")});
}

// The page's text as text_extract reads it.
std::string shown_text(engine::Session& session, std::uint64_t doc) {
  // Only the first page is read, which is enough for the one-page documents this is used on.
  return call_json(session, "text_extract", {{"doc", doc}}).at("pages")[0].at("text").get<std::string>();
}

// The decoded content of the document's first page.
std::string content_of(engine::Session& session, std::uint64_t doc) {
  // The model is looked up again from the session on each call, so the content is that of the
  // document as it stands after the latest edit.
  const cos::Document& model = *session.find(doc)->object_model;
  vexa::redact::ContentBudget budget;
  const auto contents = vexa::redact::page_contents(model, vexa::pages::list(model)[0].dictionary, 0, budget);
  std::string out;
  // Contents that cannot be read give an empty string. A test that checks for missing text should
  // therefore also look for some text that must still be there.
  if (contents)
    for (const auto& bytes : contents->bytes) out.append(bytes.begin(), bytes.end());
  return out;
}

TEST_F(RedactToolTest, SlantedMatchesAreMarkedAlongTheText) {
  // The matrix turns the text by 45 degrees (0.7071 is the sine and the cosine) and starts it at
  // (60, 30). The mark needs a quad here, since an upright rectangle around the slanted word would
  // also reach over its neighbours.
  const std::uint64_t doc =
      open("a.pdf", helvetica_page("BT /F1 12 Tf 0.7071 0.7071 -0.7071 0.7071 60 30 Tm (alpha Secret beta) Tj ET"));
  EXPECT_EQ(call_json(session, "redact_mark", {{"doc", doc}, {"find", "Secret"}}).at("marked"), 1);
  const auto scan = vexa::redact::read_marks(*session.find(doc)->object_model);
  ASSERT_EQ(scan.marks.size(), 1u);
  ASSERT_EQ(scan.marks[0].quads.size(), 1u);
  // A quad holds x and y in turn, with the top-left corner at 0 and 1 and the top-right at 2 and
  // 3.
  const vexa::redact::Quad& quad = scan.marks[0].quads[0];
  EXPECT_FALSE(vexa::redact::is_upright(quad));
  // Top-left to top-right runs along the text, at 45 degrees.
  EXPECT_GT(quad[2] - quad[0], 20);
  EXPECT_NEAR(quad[2] - quad[0], quad[3] - quad[1], 0.1);

  call_json(session, "redact_apply", {{"doc", doc}});
  const std::string text = shown_text(session, doc);
  EXPECT_EQ(text.find("Secret"), std::string::npos) << text;
  for (const char* word : {"alpha", "beta"}) EXPECT_NE(text.find(word), std::string::npos) << text;
}

// A word a hyphen broke at a line's end is one word to search and to
// redaction, as it is to the comparison: both pieces are found, marked and
// removed, and a whole-word search for the rest alone does not stop in it.
// The paragraph's first line is indented.
TEST_F(RedactToolTest, WordsBrokenAtALinesEndAreFoundAndMarkedWhole) {
  // Td moves from the start of the line before, so the first line begins at x = 40 and the others
  // at 20, with baselines at 150, 136, 122 and 108. "Armstrong" is broken across lines one and
  // two, whole in line three, and broken again across lines three and four.
  const std::string paragraph =
      "BT /F1 12 Tf 40 150 Td (On the day, patents went to Arm-) Tj "
      "-20 -14 Td (strong for his radio. But) Tj 0 -14 Td (Armstrong was working, and Arm-) Tj 0 -14 Td (strong left, strong words.) Tj ET";
  const std::uint64_t doc = open("a.pdf", helvetica_page(paragraph));

  // The query is in lower case and still finds the capitalised word. A match has one rectangle for
  // each line it touches, so the broken words have two and the unbroken one has one.
  const json found = call_json(session, "text_find", {{"doc", doc}, {"query", "armstrong"}});
  ASSERT_EQ(found.at("count"), 3) << found;
  EXPECT_EQ(found.at("matches")[0].at("text"), "Armstrong");
  EXPECT_EQ(found.at("matches")[0].at("rects").size(), 2u);
  EXPECT_EQ(found.at("matches")[1].at("rects").size(), 1u);
  EXPECT_EQ(found.at("matches")[2].at("rects").size(), 2u);

  // The letters "strong" occur four times, but three of them are the end of an Armstrong. Only the
  // one in "strong words" is a word by itself.
  const json rest =
      call_json(session, "redact_mark", {{"doc", doc}, {"find", "strong"}, {"whole_words", true}});
  EXPECT_EQ(rest.at("marked"), 1);
  // The mark on the lone "strong" has to go first, or it would be counted in the scan below and
  // its word would be removed by the apply.
  call_json(session, "redact_clear", {{"doc", doc}});

  const json marked =
      call_json(session, "redact_mark", {{"doc", doc}, {"find", "Armstrong"}, {"whole_words", true}});
  EXPECT_EQ(marked.at("marked"), 3);
  const auto scan = vexa::redact::read_marks(*session.find(doc)->object_model);
  ASSERT_EQ(scan.marks.size(), 3u);
  EXPECT_EQ(scan.marks[0].areas.size(), 2u);
  EXPECT_EQ(scan.marks[2].areas.size(), 2u);

  call_json(session, "redact_apply", {{"doc", doc}});
  const std::string text = shown_text(session, doc);
  // "strong for" stands for the second half of the first broken word. A plain "strong" could not
  // be checked as gone, because the last line rightly keeps one.
  for (const char* gone : {"Arm", "Armstrong", "strong for"})
    EXPECT_EQ(text.find(gone), std::string::npos) << text;
  for (const char* kept :
       {"On the day, patents went to", "for his radio. But", "was working, and", "left, strong words."})
    EXPECT_NE(text.find(kept), std::string::npos) << text;

  // Marks without overlay text draw no text, so the page gains no font.
  const cos::Document& model = *session.find(doc)->object_model;
  const cos::ObjectPtr resources = model.resolve(*vexa::pages::list(model)[0].dictionary.get("Resources"));
  const cos::ObjectPtr fonts = model.resolve(*resources->as_dictionary()->get("Font"));
  std::vector<std::string> names;
  for (const auto& entry : fonts->as_dictionary()->entries()) names.push_back(entry.key);
  EXPECT_EQ(names, std::vector<std::string>{"F1"});
}

// An overlay's text is drawn in an embedded face with the glyphs it uses,
// which every reader shows and reads alike; the page gains no font that is
// not embedded.
TEST_F(RedactToolTest, OverlayTextIsDrawnInAnEmbeddedFace) {
  const std::uint64_t doc = open("a.pdf", helvetica_page("BT /F1 12 Tf 20 100 Td (Jane Roe wrote) Tj ET"));
  // The overlay's wording does not occur in the page's own text, so finding it after the apply
  // proves that it was drawn.
  call_json(session, "redact_mark", {{"doc", doc}, {"find", "Roe"}, {"overlay", "Withheld"}});
  call_json(session, "redact_apply", {{"doc", doc}});
  const std::string text = shown_text(session, doc);
  EXPECT_EQ(text.find("Roe"), std::string::npos) << text;
  EXPECT_NE(text.find("Withheld"), std::string::npos) << text;

  const cos::Document& model = *session.find(doc)->object_model;
  const cos::ObjectPtr resources = model.resolve(*vexa::pages::list(model)[0].dictionary.get("Resources"));
  const cos::ObjectPtr fonts = model.resolve(*resources->as_dictionary()->get("Font"));
  std::vector<std::string> names;
  for (const auto& entry : fonts->as_dictionary()->entries()) {
    names.push_back(entry.key);
    // F1 is the page's own Helvetica, which was not embedded from the start, so it is left out of
    // the check on embedding.
    if (entry.key == "F1") continue;
    // A composite font whose descendant carries its program.
    const cos::ObjectPtr font = model.resolve(entry.value);
    const cos::ObjectPtr descendants = model.resolve(*font->as_dictionary()->get("DescendantFonts"));
    const cos::ObjectPtr descendant = model.resolve(descendants->as_array()->at(0));
    const cos::ObjectPtr descriptor = model.resolve(*descendant->as_dictionary()->get("FontDescriptor"));
    const cos::Dictionary& d = *descriptor->as_dictionary();
    EXPECT_TRUE(d.contains("FontFile2") || d.contains("FontFile3")) << entry.key;
  }
  // The exact list shows that the overlay added one font and left the page's own entry in place.
  EXPECT_EQ(names, (std::vector<std::string>{"F1", "SVRedact"}));
}

// `content` drawn with Inter Regular embedded as /F1 (an OpenType program,
// WinAnsiEncoding, the program's widths) on a 300 x 200 page.
std::string inter_page(const std::string& content) {
  // ASSERT macros work only in functions that return void, so a missing face is reported with
  // EXPECT and the function then leaves early rather than read an empty optional.
  const auto face = fonts::builtin_face("Inter", "Regular");
  EXPECT_TRUE(face.has_value());
  if (!face) return {};
  std::string widths;
  // The loop writes 224 widths, one for each code from FirstChar 32 to LastChar 255; the two ends
  // must change together. Codes 0x7F to 0x9F get no text and so a width of 0, which means that
  // content passed in here should not use them.
  for (int code = 32; code < 256; ++code) {
    std::string text;
    // WinAnsiEncoding agrees with Latin-1 outside 0x80..0x9F.
    if (code < 0x7F || code >= 0xA0) cos::append_utf8(text, static_cast<char32_t>(code));
    // Measured at size 1000, the result is already in the thousandths of an em that a Widths array
    // holds.
    const double width = text.empty() ? 0 : fonts::program_text_width(face->program, text, 1000).value_or(0);
    widths += fmt::format("{} ", width);
  }
  const std::string program(face->program.begin(), face->program.end());
  return testing::one_page(
      content, "/MediaBox [0 0 300 200]", "<< /Font << /F1 5 0 R >> >>",
      {fmt::format("<< /Type /Font /Subtype /Type1 /BaseFont /Inter-Regular /Encoding /WinAnsiEncoding "
                   "/FirstChar 32 /LastChar 255 /Widths [{}] /FontDescriptor 6 0 R >>",
                   widths),
       "<< /Type /FontDescriptor /FontName /Inter-Regular /Flags 32 /FontBBox [-800 -300 2600 1200] "
       "/ItalicAngle 0 /Ascent 969 /Descent -242 /CapHeight 727 /StemV 80 /FontFile3 7 0 R >>",
       testing::stream(program, "/Subtype /OpenType")});
}

// The acute of "É" reaches 0.93 em above the baseline, beyond the glyph
// boxes the text search measures (0.8 em): the mark of the word covers it,
// since the apply removes the glyph whole.
TEST_F(RedactToolTest, FoundTextMarksCoverTheInkOfTheirGlyphs) {
  // In the content \311 is the single byte 0xC9, the WinAnsi code of É, while the search term is
  // Unicode text. Octal is needed because a hexadecimal escape would take the following c as one
  // more digit.
  const std::uint64_t doc = open("a.pdf", inter_page("BT /F1 20 Tf 20 100 Td (Jane \311cole Roe) Tj ET"));
  EXPECT_EQ(call_json(session, "redact_mark", {{"doc", doc}, {"find", "\u00c9cole"}}).at("marked"), 1);
  const auto scan = vexa::redact::read_marks(*session.find(doc)->object_model);
  ASSERT_EQ(scan.marks.size(), 1u);
  ASSERT_FALSE(scan.marks[0].areas.empty());
  double top = 0;
  for (const auto& area : scan.marks[0].areas) top = std::max(top, area[3]);
  // At size 20 the bound is 118.4. A mark that stopped at the measured glyph box would end at 116
  // and fail, while the accent's ink reaches about 118.6.
  EXPECT_GT(top, 100 + 0.92 * 20);
  // The word goes, its neighbours stay.
  call_json(session, "redact_apply", {{"doc", doc}});
  const std::string text = shown_text(session, doc);
  // The search leaves out the accented letter, so a remainder of the word is noticed however that
  // letter would be extracted.
  EXPECT_EQ(text.find("cole"), std::string::npos) << text;
  for (const char* word : {"Jane", "Roe"}) EXPECT_NE(text.find(word), std::string::npos) << text;
}

// Lines set so tightly that their glyph boxes overlap: the word's mark
// reaches the lines around it, whose ink it must leave alone. Helvetica is
// measured by its metrics' glyph boxes.
TEST_F(RedactToolTest, TightLinesAroundAFoundWordKeepTheirGlyphs) {
  struct Case {
    const char* name;
    const char* content;
    const char* word;
    std::vector<const char*> kept;
  };
  const std::vector<Case> cases = {
      // The next line's boxes reach 2.5 points into the word's cell; its
      // lowercase ink stays below it.
      {"next line", "BT /F1 10 Tf 20 100 Td (some) Tj 0 -9 Td (a smaller font) Tj ET", "some",
       {"a smaller font"}},
      // The descenders of the line above reach into the cell of a word
      // without ascenders: the mark is cut back to them.
      {"descenders above", "BT /F1 10 Tf 20 100 Td (gypsy) Tj 0 -8.5 Td (name) Tj ET", "name", {"gypsy"}},
  };
  for (const auto& c : cases) {
    // Each case gets a document of its own, named after the case, so marks from one cannot touch
    // the text of another.
    const std::uint64_t doc = open(std::string(c.name) + ".pdf", helvetica_page(c.content));
    EXPECT_EQ(call_json(session, "redact_mark", {{"doc", doc}, {"find", c.word}}).at("marked"), 1) << c.name;
    call_json(session, "redact_apply", {{"doc", doc}});
    const std::string text = shown_text(session, doc);
    EXPECT_EQ(text.find(c.word), std::string::npos) << c.name << ": " << text;
    for (const char* kept : c.kept) EXPECT_NE(text.find(kept), std::string::npos) << c.name << ": " << text;
  }
}

TEST_F(RedactToolTest, CopiesDrawnOffThePageAreMarkedAndRemoved) {
  // A number on the page, beside it and below it.
  const std::uint64_t doc = open(
      "a.pdf", helvetica_page("BT /F1 12 Tf 20 100 Td (SSN 219-09-9999) Tj ET BT /F1 12 Tf 420 100 Td "
                              "(219-09-9999 Jane) Tj ET BT /F1 12 Tf 20 -40 Td (Jane) Tj ET"));
  // The page is 300 points wide, so the text starting at x = 420 lies beside it and the text at y
  // = -40 below it. One of the two numbers is off the page, and so are both occurrences of Jane,
  // which gives four marks in two calls.
  json answer = call_json(session, "redact_mark", {{"doc", doc}, {"pattern", "ssn"}});
  EXPECT_EQ(answer.at("marked"), 2);
  EXPECT_EQ(answer.at("marked_off_page"), 1);
  answer = call_json(session, "redact_mark", {{"doc", doc}, {"find", "Jane"}});
  EXPECT_EQ(answer.at("marked"), 2);
  EXPECT_EQ(answer.at("marked_off_page"), 2);
  answer = call_json(session, "redact_apply", {{"doc", doc}});
  EXPECT_EQ(answer.at("applied"), 4);
  // The check reads the content itself, so it does not depend on whether text extraction reports
  // what is drawn outside the page. Finding "SSN" afterwards shows that the content was in fact
  // read.
  const std::string content = content_of(session, doc);
  for (const char* gone : {"219-09-9999", "Jane", "9999"})
    EXPECT_EQ(content.find(gone), std::string::npos) << gone << " in " << content;
  EXPECT_NE(content.find("SSN"), std::string::npos) << content;
  // On the page alone nothing is drawn off it, and nothing is said.
  const std::uint64_t plain = open("b.pdf", text_document({"Jane Roe"}));
  EXPECT_FALSE(call_json(session, "redact_mark", {{"doc", plain}, {"find", "Jane"}}).contains("marked_off_page"));
}

TEST_F(RedactToolTest, InvisibleTextOverAPictureIsMarkedOverTheWordAsDrawn) {
  // A scan's text layer: three invisible lines 15 points apart over a
  // picture of the page.
  const std::uint64_t doc = open(
      "a.pdf", helvetica_page("q 300 0 0 200 0 0 cm /Im1 Do Q BT 3 Tr /F1 12 Tf 20 130 Td (Support line) Tj ET "
                              "BT 3 Tr /F1 12 Tf 20 115 Td (Oppose vote) Tj ET BT 3 Tr /F1 12 Tf 20 100 Td "
                              "(Net note) Tj ET"));
  // Text mode 3 paints nothing, so the word can be seen only in the picture. The answer counts
  // such marks separately.
  const json answer = call_json(session, "redact_mark", {{"doc", doc}, {"find", "Oppose"}});
  EXPECT_EQ(answer.at("marked_invisible_text"), 1);
  const auto scan = vexa::redact::read_marks(*session.find(doc)->object_model);
  ASSERT_EQ(scan.marks.size(), 1u);
  ASSERT_EQ(scan.marks[0].areas.size(), 1u);
  const vexa::redact::Rect& area = scan.marks[0].areas[0];
  // Across the line: a quarter of the size below the baseline to 0.9 of it
  // above, wider than the glyphs' cells (0.2 below, 0.8 above).
  EXPECT_NEAR(area[1], 115 - 0.25 * 12, 0.01);
  EXPECT_NEAR(area[3], 115 + 0.9 * 12, 0.01);
  // Along it: a fifth of the size before the word, and after it one more
  // glyph's width, stopped where the next word starts. Helvetica: "Oppose"
  // is 3.502 sizes wide, a space 0.278.
  EXPECT_NEAR(area[0], 20 - 0.2 * 12, 0.01);
  EXPECT_NEAR(area[2], 20 + (3.502 + 0.278) * 12, 0.01);

  // Removing the invisible text would leave the word readable in the picture, so the apply also
  // blanks the picture under the mark and says so in a warning.
  const json applied = call_json(session, "redact_apply", {{"doc", doc}});
  ASSERT_TRUE(applied.contains("warnings")) << applied.dump();
  EXPECT_NE(applied.at("warnings").dump().find("blanked the pictures under its marks on page 1"), std::string::npos)
      << applied.dump();
  // The words around it stay in the text layer.
  const std::string text = shown_text(session, doc);
  EXPECT_EQ(text.find("Oppose"), std::string::npos) << text;
  for (const char* word : {"Support line", "vote", "Net note"})
    EXPECT_NE(text.find(word), std::string::npos) << word << " in " << text;
}

// Builds a page's text by hand. The line ids and space flags run parallel to the glyphs, one entry
// per glyph, and a glyph here may hold several characters. Either list may be left empty.
render::text::PageText page_text(const std::vector<std::string>& glyphs,
                                 std::vector<std::uint32_t> lines = {},
                                 std::vector<std::uint8_t> spaces = {}) {
  render::text::PageText text;
  for (const auto& g : glyphs) text.glyphs.push_back(render::text::Glyph{g});
  text.line_ids = std::move(lines);
  text.space_before = std::move(spaces);
  return text;
}

// A range is a pair of glyph indices with the end left out, so {0, 2} means glyphs 0 and 1.
TEST(PatternGlyphRanges, LayoutOfGlyphsAndSeparators) {
  using render::text::GlyphRange;
  using vexa::redact::PatternKind;
  struct Case {
    const char* name;
    render::text::PageText text;
    std::vector<GlyphRange> expected;
  };
  // The first matching case shows a number spread over two glyphs, with " tail" left outside the
  // range. A line change or a space flag puts a separator in the middle of the number and so
  // prevents the match. In "x 219-09-9999" the range covers the whole glyph, since a range cannot
  // begin inside one.
  const std::vector<Case> cases = {
      {"no glyphs", page_text({}), {}},
      {"glyphs on one line join", page_text({"219-09", "-9999", " tail"}, {0, 0, 0}), {{0, 2}}},
      {"a new line separates", page_text({"219-09", "-9999"}, {0, 1}), {}},
      {"a space-before flag separates", page_text({"219-09", "-9999"}, {0, 0}, {0, 1}), {}},
      {"a space inside a glyph is kept", page_text({"x 219-09-9999"}, {0}), {{0, 1}}},
      {"a non-breaking space is a space", page_text({"219\u00a009-9999"}, {0}), {{0, 1}}},
      {"matches follow each other", page_text({"219-09-9999", "219-09-9999"}, {0, 1}), {{0, 1}, {1, 2}}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(automation::redact::pattern_glyph_ranges(c.text, PatternKind::Ssn), c.expected) << c.name;
}

TEST(MarkOperations, OneOperationPerGroupInOrder) {
  const auto style = comments::default_style(annot::CommentKind::RedactionMark, 0);
  EXPECT_TRUE(automation::redact::mark_operations({}, style, "VEXA", "").empty());
  const annot::Quad quad{annot::Point{0, 10}, annot::Point{5, 10}, annot::Point{0, 0}, annot::Point{5, 0}};
  // The middle group has no quads and still yields an operation, so operations and groups
  // correspond by index. Two groups on page 1 are not merged.
  const std::vector<automation::redact::MarkGroup> groups = {{1, {quad, quad}}, {1, {}}, {4, {quad}}};
  const auto ops = automation::redact::mark_operations(groups, style, "Ann", "Withheld");
  ASSERT_EQ(ops.size(), 3u);
  const std::vector<std::uint64_t> pages = {1, 1, 4};
  const std::vector<std::size_t> counts = {2, 0, 1};
  for (std::size_t i = 0; i < ops.size(); ++i) {
    const auto* add = ops[i].as<engine::EditOp::AddComment>();
    ASSERT_NE(add, nullptr);
    EXPECT_EQ(add->request.page, pages[i]);
    EXPECT_EQ(add->request.author, "Ann");
    // The overlay wording belongs to the mark itself and is not repeated as the comment's text.
    EXPECT_TRUE(add->request.contents.empty());
    const auto* mark = std::get_if<annot::comment::Redaction>(&add->request.kind);
    ASSERT_NE(mark, nullptr);
    EXPECT_EQ(mark->quads.size(), counts[i]);
    EXPECT_EQ(mark->overlay_text, "Withheld");
  }
}

TEST(MarkOperations, OverlayTextStandsOutFromTheBox) {
  struct Case {
    std::optional<automation::Color> fill;
    annot::Rgb text;
  };
  // The text colour follows the brightness of the fill: white on black and on dark blue, black on
  // white and on yellow. Without a fill the text is white, as on black.
  const std::vector<Case> cases = {
      {std::nullopt, {1, 1, 1}},
      {automation::Color{0, 0, 0}, {1, 1, 1}},
      {automation::Color{0, 0, 0.6}, {1, 1, 1}},
      {automation::Color{1, 1, 1}, {0, 0, 0}},
      {automation::Color{1, 1, 0}, {0, 0, 0}},
  };
  const annot::Quad quad{annot::Point{0, 10}, annot::Point{5, 10}, annot::Point{0, 0}, annot::Point{5, 0}};
  for (const Case& c : cases) {
    // The style is made afresh in each round so that no fill carries over from the case before.
    auto style = comments::default_style(annot::CommentKind::RedactionMark, 0);
    style.fill = c.fill;
    const auto ops = automation::redact::mark_operations({{0, {quad}}}, style, "Ann", "Withheld");
    ASSERT_EQ(ops.size(), 1u);
    const auto* mark =
        std::get_if<annot::comment::Redaction>(&ops[0].as<engine::EditOp::AddComment>()->request.kind);
    ASSERT_NE(mark, nullptr);
    // On failure the message shows the sum of the fill's three channels, or -1 for the case
    // without a fill.
    EXPECT_EQ(mark->overlay.colour, c.text) << (c.fill ? c.fill->red + c.fill->green + c.fill->blue : -1);
  }
}

}  // namespace
}  // namespace vexa::automation
