/*
 * Tests automatic tagging and form-field tagging on small PDFs built in memory. Helpers make the
 * documents, then read the result back independently: one replays a page's operators to see which
 * marks enclose which drawing, another follows /StructParents keys through the parent tree to the
 * structure elements. The content marks, the elements and the parent tree must agree with each
 * other for a test to pass. The refusal tests compare a snapshot from before the call with the
 * document after it, since a refused edit must change nothing.
 */
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "a11y/check.hpp"
#include "a11y/tags.hpp"
#include "content/content.hpp"
#include "cos/save_writer.hpp"
#include "pages/page_tree.hpp"
#include "testing/object_fixture.hpp"

namespace vexa::a11y {
namespace {

namespace fx = testing::objects;

// The length is one more than the data because the newline written before `endstream` is counted
// as part of it: "ab" gives /Length 3.
std::string stream_object(const std::string& dict_entries, const std::string& data) {
  return fmt::format("<< {} /Length {} >>\nstream\n{}\nendstream", dict_entries, data.size() + 1, data);
}

// A document of one page per content text (pages 10, 11, ...; contents 100,
// 101, ...), sharing Helvetica as /F1 and the form XObject 5 as /Fm0 (which
// draws "Inside"); `catalog` adds catalog entries, `extra` more objects.
cos::Document document_of(const std::vector<std::string>& contents, const std::string& catalog = "",
                          const std::vector<fx::Obj>& extra = {}) {
  // Collects the page tree's /Kids: two contents give "10 0 R 11 0 R ".
  std::string kids;
  for (std::size_t i = 0; i < contents.size(); ++i) kids += fmt::format("{} 0 R ", 10 + i);
  std::vector<fx::Obj> objects{
      {1, "<< /Type /Catalog /Pages 2 0 R" + catalog + " >>"},
      {2, fmt::format("<< /Type /Pages /Kids [{}] /Count {} /Resources << /Font << /F1 3 0 R >> "
                      "/XObject << /Fm0 5 0 R >> >> >>",
                      kids, contents.size())},
      {3, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"},
      {5, stream_object("/Type /XObject /Subtype /Form /BBox [0 0 200 200] /Resources << /Font << /F1 3 0 R >> >>",
                        "BT /F1 10 Tf 10 10 Td (Inside) Tj ET")},
  };
  for (std::size_t i = 0; i < contents.size(); ++i) {
    const auto page = static_cast<std::uint32_t>(10 + i);
    // Content streams are numbered from 100000, well clear of the pages. The largest test makes
    // 10001 pages, which take the numbers 10 to 10010.
    const auto content = static_cast<std::uint32_t>(100000 + i);
    objects.push_back({page, fmt::format("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents {} 0 R >>",
                                         content)});
    objects.push_back({content, stream_object("", contents[i])});
  }
  // Added last, with numbers the caller picks. They must stay clear of the pages, which run
  // upwards from 10, and of the fixed objects 1, 2, 3 and 5.
  objects.insert(objects.end(), extra.begin(), extra.end());
  auto doc = cos::Document::open(fx::file(objects, "/Root 1 0 R"));
  EXPECT_TRUE(doc);
  return std::move(*doc);
}

// Anything that does not resolve to a dictionary reads as an empty one, so a missing object shows
// up as missing keys. The result is a copy, and later edits to the document do not show in it.
cos::Dictionary dict_of(const cos::Document& doc, const cos::Object& value) {
  return doc.resolve_dictionary(value).value_or(cos::Dictionary());
}

// What the marks of one page enclose.
struct PageReading {
  std::vector<std::int64_t> mcids;  // in content order
  // The text shows enclosed by each MCID, and by an artifact.
  std::map<std::int64_t, int> shows_by_mcid;
  // A show is a text operator or a Do, a paint is an f, S or sh. Both are counted under an
  // artifact and outside our marks; paints inside a paragraph are not counted.
  int artifact_shows = 0;
  int artifact_paints = 0;
  int unmarked_shows = 0;
  int unmarked_paints = 0;
  // A mark pair that did not end at the q/Q and BT/ET levels where it began,
  // or a mark nested inside another of ours.
  bool broken_nesting = false;
};

// The object of page `index` (0-based): a saved file numbers objects anew.
cos::ObjectId page_id(const cos::Document& doc, std::size_t index) { return pages::list(doc).at(index).id; }
cos::Dictionary catalog_of(const cos::Document& doc) { return dict_of(doc, cos::Object::reference(*doc.root_id())); }

// Replays the page's operators with a stack of open marks, the q/Q depth and whether a text object
// is open. Each show or paint is then credited to the mark of ours around it. It expects /Contents
// to be a single stream.
PageReading read_page(const cos::Document& doc, std::size_t index) {
  const cos::Dictionary page = dict_of(doc, cos::Object::reference(page_id(doc, index)));
  const cos::ObjectPtr contents = doc.resolve(*page.get("Contents"));
  EXPECT_NE(contents->as_stream(), nullptr);
  const auto bytes = contents->as_stream()->decode_strict();
  EXPECT_TRUE(bytes);
  const content::Content parsed = content::parse(*bytes);
  PageReading reading;
  // A mark as it stood when it was opened. `saves` and `text` are kept so that its EMC can be
  // compared with them.
  struct Open {
    bool ours = false;
    std::optional<std::int64_t> mcid;
    int saves = 0;
    bool text = false;
  };
  std::vector<Open> open;
  int saves = 0;
  bool text = false;
  // Returns the innermost open mark that is ours, as the last match wins, and flags the page when
  // more than one is open at the same time.
  auto ours = [&]() -> const Open* {
    const Open* found = nullptr;
    int count = 0;
    for (const Open& o : open) {
      if (o.ours) {
        found = &o;
        ++count;
      }
    }
    if (count > 1) reading.broken_nesting = true;
    return found;
  };
  for (const content::Operation& op : parsed.operations) {
    if (op.op == "q") ++saves;
    if (op.op == "Q") --saves;
    if (op.op == "BT") text = true;
    if (op.op == "ET") text = false;
    if (op.op == "BDC" || op.op == "BMC") {
      // Every mark goes on the stack, foreign ones such as /OC too, because EMC names no tag and
      // can only be paired by position.
      Open o{false, std::nullopt, saves, text};
      const auto tag = op.operands.empty() ? std::nullopt : op.operands[0].as_name();
      if (tag == "Artifact") o.ours = true;
      // Only BDC carries a property list, and the MCID is in it.
      if (tag == "P" && op.op == "BDC") {
        o.ours = true;
        o.mcid = op.operands[1].as_dictionary()->get("MCID")->as_integer();
        reading.mcids.push_back(*o.mcid);
      }
      open.push_back(o);
      // Called only for its check: a mark nested in another of ours is noticed even if nothing is
      // drawn inside it.
      ours();
    }
    if (op.op == "EMC") {
      // A mark must end at the level where it began. One opened at depth 0 and closed after an
      // unmatched q, at depth 1, is broken; a balanced q/Q in between brings the depth back to 0
      // and is fine.
      if (open.empty() || open.back().saves != saves || open.back().text != text) reading.broken_nesting = true;
      if (!open.empty()) open.pop_back();
    }
    // Do counts as a show because a form can draw text, so a form in a paragraph of its own gives
    // that paragraph a count of 1.
    const bool show = op.op == "Tj" || op.op == "TJ" || op.op == "'" || op.op == "\"" || op.op == "Do";
    const bool paint = op.op == "f" || op.op == "S" || op.op == "sh";
    if (!show && !paint) continue;
    const Open* mark = ours();
    if (mark == nullptr) {
      (show ? reading.unmarked_shows : reading.unmarked_paints) += 1;
    } else if (mark->mcid) {
      if (show) reading.shows_by_mcid[*mark->mcid] += 1;
    } else {
      (show ? reading.artifact_shows : reading.artifact_paints) += 1;
    }
  }
  // A mark still open at the end of the page has no EMC.
  if (!open.empty()) reading.broken_nesting = true;
  return reading;
}

// The value of `key` in a number tree.
std::optional<cos::Object> number_tree_lookup(const cos::Document& doc, const cos::Object& node, std::int64_t key,
                                              int depth = 0) {
  const cos::Dictionary dict = dict_of(doc, node);
  // Bounds the recursion, so a tree whose kids lead back to themselves ends in "not found".
  if (depth > 10) return std::nullopt;
  if (const cos::Object* nums = dict.get("Nums")) {
    const cos::ObjectPtr items_value = doc.resolve(*nums);
    const cos::Array& items = *items_value->as_array();
    // /Nums alternates keys and values: in [0 A 1 B], key 1 is found at index 2 and B at index 3
    // is returned. The bound `i + 1` skips a last key that has no value.
    for (std::size_t i = 0; i + 1 < items.size(); i += 2) {
      if (items[i].as_integer() == key) return items[i + 1];
    }
  }
  if (const cos::Object* kids = dict.get("Kids")) {
    const cos::ObjectPtr kid_list = doc.resolve(*kids);
    for (const cos::Object& kid : *kid_list->as_array()) {
      const cos::Dictionary k = dict_of(doc, kid);
      const cos::Array& limits = *k.get("Limits")->as_array();
      // /Limits holds the least and greatest key of the kid, both inclusive. With limits [0 63]
      // and [64 127], key 70 skips the first kid and goes down into the second.
      if (key < *limits[0].as_integer() || key > *limits[1].as_integer()) continue;
      if (auto found = number_tree_lookup(doc, kid, key, depth + 1)) return found;
    }
  }
  return std::nullopt;
}

// Checks the tree that autotag built: root -> Document -> P elements, each
// page's /StructParents leading through the parent tree to its P elements
// in MCID order. Returns the P count of each page.
std::vector<std::size_t> check_tree(const cos::Document& doc, std::size_t pages) {
  const cos::Dictionary catalog = catalog_of(doc);
  EXPECT_EQ(dict_of(doc, *catalog.get("MarkInfo")).get("Marked")->as_bool(), true);
  const cos::Dictionary root = dict_of(doc, *catalog.get("StructTreeRoot"));
  EXPECT_EQ(root.get("Type")->as_name(), "StructTreeRoot");
  const cos::Dictionary document = dict_of(doc, *root.get("K"));
  EXPECT_EQ(document.get("S")->as_name(), "Document");
  const cos::ObjectPtr kids_value = doc.resolve(*document.get("K"));
    const cos::Array& kids = *kids_value->as_array();
  std::vector<std::size_t> per_page(pages, 0);
  // The key the next tagged page must have. It advances only on pages with /StructParents, so keys
  // have to be consecutive in page order, without gaps for untagged pages.
  std::int64_t keys = 0;
  // Position in the Document element's /K, carried across pages. It makes the kids follow page
  // order and, within a page, MCID order.
  std::size_t listed = 0;
  for (std::size_t i = 0; i < pages; ++i) {
    const cos::ObjectId page_object = page_id(doc, i);
    const cos::Dictionary page = dict_of(doc, cos::Object::reference(page_object));
    const cos::Object* key = page.get("StructParents");
    // A page without the key has no tagged content; its count stays 0.
    if (key == nullptr) continue;
    EXPECT_EQ(key->as_integer(), keys++);
    const auto entry = number_tree_lookup(doc, *root.get("ParentTree"), *key->as_integer());
    EXPECT_TRUE(entry) << "page " << i;
    if (!entry) continue;
    const cos::ObjectPtr elements_value = doc.resolve(*entry);
    const cos::Array& elements = *elements_value->as_array();
    // The index in the parent tree's array is the MCID, so the element found there must name that
    // same number in its /K.
    for (std::size_t mcid = 0; mcid < elements.size(); ++mcid) {
      const cos::Dictionary element = dict_of(doc, elements[mcid]);
      EXPECT_EQ(element.get("S")->as_name(), "P");
      EXPECT_EQ(element.get("K")->as_integer(), static_cast<std::int64_t>(mcid));
      EXPECT_EQ(element.get("Pg")->as_reference(), page_object);
      // The root's /K is a reference to the Document element, which makes it the parent that each
      // paragraph has to name.
      EXPECT_EQ(element.get("P")->as_reference(), root.get("K")->as_reference());
      EXPECT_EQ(kids.at(listed++).as_reference(), elements[mcid].as_reference());
    }
    per_page[i] = elements.size();
  }
  // With the loop above this works in both directions: no kid may exist that the parent tree does
  // not lead to.
  EXPECT_EQ(listed, kids.size());
  // The next key is the first unused one, which equals the number of keyed pages as they count
  // from 0.
  EXPECT_EQ(root.get("ParentTreeNextKey")->as_integer(), keys);
  return per_page;
}

// Two shows 14 units apart at size 12, close enough to form one paragraph, so a page with this
// content has one P element that encloses two shows.
const std::string kLine = "BT /F1 12 Tf 72 700 Td (Line one) Tj 0 -14 Td (line two) Tj ET";

// One page's content and what tagging must make of it. The size of `paragraphs` is the expected
// number of MCIDs, `artifact_paints` counts the paints marked as artifacts, and `unplaced` holds
// the texts reported as left out of reading order.
struct Case {
  std::string name;
  std::string content;
  // Shows (Tj, TJ, ', ", Do) per paragraph in MCID order.
  std::vector<int> paragraphs;
  int artifact_paints = 0;
  std::vector<std::string> unplaced;
};

TEST(Autotag, MarksParagraphsAndArtifactsThatNestWithThePage) {
  // The first case, traced: both shows of `kLine` join as MCID 0, the rectangle becomes an
  // artifact, and "Second", far below, starts MCID 1. That gives {2, 1}, one artifact paint and
  // three structure elements. The q/Q cases matter because a mark may not straddle a change of
  // level: "A" and "B" in separate q/Q pairs stay apart though their lines are only 14 units
  // apart.
  const std::vector<Case> cases = {
      {"two lines, a rectangle, a paragraph further down", kLine +
                                                           " 0 0 1 rg 72 600 100 20 re f "
                                                           "BT /F1 12 Tf 72 500 Td (Second) Tj ET",
       {2, 1}, 1, {}},
      {"lines far apart in one text object", "BT /F1 12 Tf 72 700 Td (Title) Tj 0 -100 Td (Body) Tj ET", {1, 1}, 0, {}},
      {"a size change starts a paragraph",
       "BT /F1 24 Tf 72 700 Td (Big) Tj /F1 10 Tf 0 -26 Td (small) Tj ET", {1, 1}, 0, {}},
      {"adjacent text objects join, ' and \" and TJ count",
       "BT /F1 12 Tf 14 TL 72 700 Td (a) Tj (b) ' ET BT /F1 12 Tf 72 672 Td [(c) -20 (d)] TJ 0 0 (e) \" ET",
       {4}, 0, {}},
      {"a q/Q between text objects that does not nest splits the paragraph",
       "q BT /F1 12 Tf 72 700 Td (A) Tj ET Q q BT /F1 12 Tf 72 686 Td (B) Tj ET", {1, 1}, 0, {}},
      {"a balanced q/Q inside a paragraph stays inside it",
       "BT /F1 12 Tf 72 700 Td (A) Tj q (B) Tj Q (C) Tj ET", {3}, 0, {}},
      {"a q left open inside a text object keeps shows apart",
       "BT /F1 12 Tf 72 700 Td (A) Tj q (B) Tj ET Q", {1, 1}, 0, {}},
      {"paths in their own q/Q, a clip, and shows",
       "q 1 0 0 rg 0 0 10 10 re f Q q 0 0 5 5 re W n 0 0 1 1 re f Q " + kLine, {2}, 2, {}},
      {"a form drawing text is its own paragraph and not in reading order",
       kLine + " q 1 0 0 1 50 50 cm /Fm0 Do Q", {2, 1}, 0, {"Inside"}},
      {"operands left over at the end stay after the marks", kLine + " 1 2", {2}, 0, {}},
      {"existing marked content is kept and nested",
       "/OC /L1 BDC " + kLine + " EMC 0 0 10 10 re S", {2}, 1, {}},
  };
  for (const Case& c : cases) {
    cos::Document doc = document_of({c.content});
    auto outcome = autotag(doc);
    ASSERT_TRUE(outcome) << c.name << ": " << outcome.error().text();
    // One Document element plus one element per paragraph: {2, 1} makes 3.
    EXPECT_EQ(outcome->tags, 1 + c.paragraphs.size()) << c.name;
    std::vector<std::string> unplaced;
    for (const UnplacedText& u : outcome->unplaced) unplaced.push_back(u.text);
    EXPECT_EQ(unplaced, c.unplaced) << c.name;

    // Saved and read again, as a reader would see it.
    auto saved = cos::writer::save_full(doc, cos::SaveOptions{});
    ASSERT_TRUE(saved) << c.name;
    auto reread = cos::Document::open(cos::ByteBuffer::make(saved->begin(), saved->end()));
    ASSERT_TRUE(reread) << c.name;
    const PageReading reading = read_page(*reread, 0);
    EXPECT_FALSE(reading.broken_nesting) << c.name;
    EXPECT_EQ(reading.unmarked_shows, 0) << c.name;
    // Shows must never end up in an artifact, where they would be lost to assistive technology,
    // and nothing may stay unmarked.
    EXPECT_EQ(reading.artifact_shows, 0) << c.name;
    EXPECT_EQ(reading.unmarked_paints, 0) << c.name;
    EXPECT_EQ(reading.artifact_paints, c.artifact_paints) << c.name;
    // MCIDs must be 0, 1, 2 and so on in the order the marks appear in the content.
    std::vector<std::int64_t> expected_mcids;
    std::vector<int> shows;
    for (std::size_t i = 0; i < c.paragraphs.size(); ++i) expected_mcids.push_back(static_cast<std::int64_t>(i));
    // The map iterates by ascending MCID, so the counts line up with `paragraphs`. A mark that
    // encloses no show has no entry and makes the comparison fail.
    for (const auto& [mcid, count] : reading.shows_by_mcid) shows.push_back(count);
    EXPECT_EQ(reading.mcids, expected_mcids) << c.name;
    EXPECT_EQ(shows, c.paragraphs) << c.name;
    EXPECT_EQ(check_tree(*reread, 1), std::vector<std::size_t>{c.paragraphs.size()}) << c.name;
  }
}

TEST(Autotag, BuildsAParentTreeWithKidsForManyPages) {
  // Every third page draws only a path: it gets no /StructParents, and the
  // keys of the others stay consecutive.
  std::vector<std::string> contents;
  // Indices 2, 5, up to 398 draw only a path. That is 133 pages, which leaves 267 with text; their
  // keys run from 0 to 266 and the next key is 267.
  for (int i = 0; i < 400; ++i) contents.push_back(i % 3 == 2 ? "0 0 10 10 re f" : kLine);
  cos::Document doc = document_of(contents);
  auto outcome = autotag(doc);
  ASSERT_TRUE(outcome) << outcome.error().text();
  // Checks the edited document in memory, without saving and reopening it.
  const std::vector<std::size_t> per_page = check_tree(doc, contents.size());
  for (std::size_t i = 0; i < contents.size(); ++i) EXPECT_EQ(per_page[i], i % 3 == 2 ? 0u : 1u) << i;
  const cos::Dictionary root =
      dict_of(doc, *catalog_of(doc).get("StructTreeRoot"));
  // With 267 keys the tree has to be split into /Kids, so the lookups in `check_tree` have gone
  // through /Limits as well.
  EXPECT_TRUE(dict_of(doc, *root.get("ParentTree")).contains("Kids"));
  // Page 2 is the first that draws only a path. It gets no tag, but its rectangle is still marked
  // as an artifact.
  EXPECT_EQ(read_page(doc, 2).artifact_paints, 1);
}

TEST(Autotag, LeavesUnreadableContentAsItIsAndReportsItsText) {
  // A malformed hex string: a mark beside it could change how a reader
  // recovers, so the page keeps its content and its text is not placed.
  cos::Document doc = document_of({kLine, "BT /F1 12 Tf 72 700 Td <484!> Tj (Kept) Tj ET"});
  auto outcome = autotag(doc);
  ASSERT_TRUE(outcome) << outcome.error().text();
  std::vector<std::string> unplaced;
  // The first page's text must be placed completely, so each report has to come from the second
  // page.
  for (const UnplacedText& u : outcome->unplaced) {
    EXPECT_EQ(u.page, 1u);
    unplaced.push_back(u.text);
  }
  // Only the last report is compared, which leaves open what the malformed string before it
  // yields.
  EXPECT_EQ(unplaced.back(), "Kept");
  // One paragraph on the readable page; the other has no /StructParents and counts 0.
  EXPECT_EQ(check_tree(doc, 2), (std::vector<std::size_t>{1, 0}));
  const cos::Dictionary page = dict_of(doc, cos::Object::reference(page_id(doc, 1)));
  // The page still refers to its own content stream, number 100000 + 1, and not to a rewritten
  // one.
  EXPECT_EQ(page.get("Contents")->as_reference(), (cos::ObjectId{100001, 0}));
}

// The innermost of our marks (P, Figure, Artifact) around each image, form
// and paint of page 0, in content order: "Figure 1" for MCID 1.
std::vector<std::string> marks_around_drawings(const cos::Document& doc) {
  // Unlike `read_page`, this keeps marks by name, so figures can be told from paragraphs and
  // artifacts.
  const cos::Dictionary page = dict_of(doc, cos::Object::reference(page_id(doc, 0)));
  const auto bytes = doc.resolve(*page.get("Contents"))->as_stream()->decode_strict();
  EXPECT_TRUE(bytes);
  std::vector<std::string> open;
  std::vector<std::string> out;
  for (const content::Operation& op : content::parse(*bytes).operations) {
    if (op.op == "BMC" || op.op == "BDC") {
      std::string mark = std::string(op.operands[0].as_name().value_or(""));
      // Only a mark with a property dictionary gets a number; an /Artifact opened with BMC is
      // listed by its bare name.
      if (op.op == "BDC" && op.operands.size() > 1 && op.operands[1].as_dictionary())
        mark += " " + std::to_string(*op.operands[1].as_dictionary()->get("MCID")->as_integer());
      open.push_back(mark);
    } else if (op.op == "EMC" && !open.empty()) {
      open.pop_back();
    } else if (op.op == "Do" || op.op == "BI" || op.op == "f") {
      // Only the innermost mark is reported, and a drawing outside all marks gives "none" so that
      // it still takes its place in the list.
      out.push_back(open.empty() ? "none" : open.back());
    }
  }
  return out;
}

// Images are figures that need alternate text, never hidden as artifacts:
// an image XObject, an inline image and a form that draws only an image.
TEST(Autotag, TagsImagesAsFiguresNeedingAlternateText) {
  // The text takes MCID 0, so the figures start at 1. In content order come the image XObject, the
  // inline image, a rectangle, a form that draws an image, and an image already inside an
  // artifact. The space after \x80 is needed in C++ too: E is a hex digit and would otherwise be
  // read as part of the escape.
  const std::string content = kLine +
                              " q 100 0 0 100 72 400 cm /Im0 Do Q"
                              " q 10 0 0 10 72 300 cm BI /W 1 /H 1 /CS /G /BPC 8 ID \x80 EI Q"
                              " 0 0 1 rg 72 200 100 20 re f"
                              " q 1 0 0 1 72 100 cm /Fm1 Do Q"
                              " /Artifact BMC q 10 0 0 10 0 0 cm /Im0 Do Q EMC";
  // A single gray pixel at 8 bits, so one byte of data is the whole image.
  const std::string image = stream_object("/Type /XObject /Subtype /Image /Width 1 /Height 1 "
                                          "/ColorSpace /DeviceGray /BitsPerComponent 8",
                                          "\x80");
  // Built by hand because the page needs image resources that `document_of` does not offer. Form 5
  // has an /Im0 entry in its own resources, so the image is found only by looking inside the form.
  cos::Document doc = *cos::Document::open(fx::file(
      {{1, "<< /Type /Catalog /Pages 2 0 R >>"},
       {2, "<< /Type /Pages /Kids [10 0 R] /Count 1 >>"},
       {3, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"},
       {4, image},
       {5, stream_object("/Type /XObject /Subtype /Form /BBox [0 0 50 50] /Resources << /XObject << /Im0 4 0 R >> >>",
                         "q 50 0 0 50 0 0 cm /Im0 Do Q")},
       {10, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 11 0 R "
            "/Resources << /Font << /F1 3 0 R >> /XObject << /Im0 4 0 R /Fm1 5 0 R >> >> >>"},
       {11, stream_object("", content)}},
      "/Root 1 0 R"));
  auto outcome = autotag(doc);
  ASSERT_TRUE(outcome) << outcome.error().text();
  EXPECT_EQ(outcome->tags, 5u);  // Document, one P, three figures
  // The page's own artifact, a decoration, stays one.
  EXPECT_EQ(marks_around_drawings(doc),
            (std::vector<std::string>{"Figure 1", "Figure 2", "Artifact", "Figure 3", "Artifact"}));

  const cos::Dictionary root = dict_of(doc, *catalog_of(doc).get("StructTreeRoot"));
  const cos::Dictionary document = dict_of(doc, *root.get("K"));
  const cos::ObjectPtr kids = doc.resolve(*document.get("K"));
  std::vector<std::string> roles;
  // The kids must follow content order, the paragraph first and then the three figures. The
  // rectangle and the page's own artifact add no element.
  for (const cos::Object& kid : *kids->as_array()) {
    const cos::Dictionary element = dict_of(doc, kid);
    roles.emplace_back(*element.get("S")->as_name());
    // Tagging must not invent alternate text; its absence is what the checker reports below.
    EXPECT_FALSE(element.contains("Alt"));
  }
  EXPECT_EQ(roles, (std::vector<std::string>{"P", "Figure", "Figure", "Figure"}));

  // The checker then asks for the figures' alternate text.
  CheckOptions options;
  // Running this rule alone makes the result list exactly one entry long.
  options.rules = {Rule(Rule::FiguresAltText).index()};
  const auto results = check_document(doc, options);
  ASSERT_TRUE(results);
  ASSERT_EQ(results->size(), 1u);
  EXPECT_EQ((*results)[0].outcome, Outcome::Failed);
  // One finding for each of the three figures; the image inside the artifact adds none.
  EXPECT_EQ((*results)[0].findings.size(), 3u);
}

TEST(Autotag, RefusalsLeaveTheDocumentUnchanged) {
  // `catalog` and `extra` go to `document_of` and set up the condition that is refused; `message`
  // is the exact text expected.
  struct Refusal {
    std::string name;
    std::vector<std::string> contents;
    std::string catalog;
    std::vector<fx::Obj> extra;
    std::string message;
  };
  // Each case has one reason to be refused. The page-count case has kMaxAutotagPages + 1 pages,
  // that is 10001, just past the limit named in its message. In the "no text" case one page draws
  // only a path and the other is empty.
  const std::vector<Refusal> cases = {
      {"tagged", {kLine}, " /StructTreeRoot 50 0 R", {{50, "<< /Type /StructTreeRoot >>"}},
       "the document already has a structure tree; review its existing tags instead"},
      {"no text", {"0 0 10 10 re f", ""}, "", {}, "the document has no text objects to tag"},
      {"form fields", {kLine}, " /AcroForm << /Fields [50 0 R] >>", {{50, "<< /FT /Tx /T (a) >>"}},
       "form fields need their own tags; this text-only action cannot tag them"},
      {"too many pages", std::vector<std::string>(kMaxAutotagPages + 1, "BT ET"), "", {},
       "the document has too many pages to auto-tag in one edit (maximum 10000)"},
  };
  for (const Refusal& c : cases) {
    cos::Document doc = document_of(c.contents, c.catalog, c.extra);
    // Taken before the call, so that a change made ahead of the refusal would be noticed.
    const cos::Snapshot before = doc.snapshot();
    auto outcome = autotag(doc);
    ASSERT_FALSE(outcome) << c.name;
    EXPECT_EQ(outcome.error().text(), c.message) << c.name;
    EXPECT_TRUE(doc.matches_snapshot(before)) << c.name;
    // Checked as well as the snapshot: a refused edit must leave no object in the overlay.
    EXPECT_TRUE(doc.overlay_numbers().empty()) << c.name;
  }
}

// A page (10) with three widgets: 20 a field that is its own widget, 22 the
// kid widget of field 21, 23 a widget already tagged.
std::vector<fx::Obj> form_objects() {
  // Field 20 is its own widget, whereas 21 is only a field and its widget is 22. Tagging has to
  // work on widgets, so 22 and not 21 is expected in the results.
  return {{20, "<< /Type /Annot /Subtype /Widget /FT /Tx /T (a) /Rect [0 0 10 10] >>"},
          {21, "<< /FT /Btn /T (b) /Kids [22 0 R] >>"},
          {22, "<< /Type /Annot /Subtype /Widget /Parent 21 0 R /Rect [0 20 10 30] >>"},
          {23, "<< /Type /Annot /Subtype /Widget /FT /Tx /T (c) /StructParent 7 /Rect [0 40 10 50] >>"}};
}

cos::Document form_document(const std::string& catalog, std::vector<fx::Obj> extra) {
  std::vector<fx::Obj> objects = form_objects();
  objects.insert(objects.end(), extra.begin(), extra.end());
  // The AcroForm lists the fields 20, 21 and 23, while the page's /Annots below lists the widgets
  // 20, 22 and 23. `catalog` is added after the AcroForm, which lets a test supply a structure
  // tree.
  cos::Document doc = document_of({kLine}, " /AcroForm << /Fields [20 0 R 21 0 R 23 0 R] >>" + catalog, objects);
  // The page lists its widgets.
  cos::Object page = *doc.get_object(10, 0);
  // The page is a copy, so the change takes effect only once `set_object` puts it back. Tests take
  // their snapshot after this, and the edit is part of their starting state.
  page.as_dictionary()->set("Annots", fx::parse("[20 0 R 22 0 R 23 0 R]"));
  doc.set_object(10, 0, page);
  return doc;
}

// The Form elements among the Document element's kids, each checked
// against its widget, and the widgets they point to.
std::vector<std::uint32_t> form_widgets_of(const cos::Document& doc, std::size_t expected_other_kids) {
  // The catalog is read as object 1 directly, which holds because these documents are not saved
  // and renumbered.
  const cos::Dictionary catalog = dict_of(doc, cos::Object::reference(1, 0));
  const cos::Dictionary root = dict_of(doc, *catalog.get("StructTreeRoot"));
  const cos::Dictionary document = dict_of(doc, *root.get("K"));
  EXPECT_EQ(document.get("S")->as_name(), "Document");
  std::vector<std::uint32_t> widgets;
  std::size_t others = 0;
  const cos::ObjectPtr kid_list = doc.resolve(*document.get("K"));
  for (const cos::Object& kid : *kid_list->as_array()) {
    const cos::Dictionary element = dict_of(doc, kid);
    // Kids of other types are only counted; the caller says how many the document had before.
    if (element.get("S")->as_name() != "Form") {
      ++others;
      continue;
    }
    EXPECT_EQ(element.get("Pg")->as_reference(), (cos::ObjectId{10, 0}));
    EXPECT_EQ(element.get("P")->as_reference(), root.get("K")->as_reference());
    // A widget is an annotation and not marked content, so the element points to it through an
    // object reference dictionary instead of an MCID.
    const cos::Dictionary objr = dict_of(doc, *element.get("K"));
    EXPECT_EQ(objr.get("Type")->as_name(), "OBJR");
    EXPECT_EQ(objr.get("Pg")->as_reference(), (cos::ObjectId{10, 0}));
    const cos::ObjectId widget = *objr.get("Obj")->as_reference();
    widgets.push_back(widget.number);
    // Follows the link back: the widget's key must lead through the parent tree to this same
    // element. A widget's entry is a single reference, where a page's entry is an array indexed by
    // MCID.
    const auto key = dict_of(doc, cos::Object::reference(widget)).get("StructParent")->as_integer();
    const auto entry = number_tree_lookup(doc, *root.get("ParentTree"), *key);
    EXPECT_TRUE(entry && entry->as_reference() == kid.as_reference()) << widget.number;
  }
  EXPECT_EQ(others, expected_other_kids);
  return widgets;
}

TEST(TagFormFields, TagsTheUntaggedPageWidgets) {
  {
    cos::Document doc = form_document("", {});
    ASSERT_TRUE(tag_form_fields(doc));
    // Widget 23 already has a /StructParent and is passed over; the others come in the order of
    // the page's /Annots.
    EXPECT_EQ(form_widgets_of(doc, 0), (std::vector<std::uint32_t>{20, 22}));
    // The key that was already there must not be renumbered.
    EXPECT_EQ(dict_of(doc, cos::Object::reference(23, 0)).get("StructParent")->as_integer(), 7);
    const cos::Dictionary catalog = dict_of(doc, cos::Object::reference(1, 0));
    EXPECT_EQ(dict_of(doc, *catalog.get("MarkInfo")).get("Marked")->as_bool(), true);
    const cos::Dictionary root = dict_of(doc, *catalog.get("StructTreeRoot"));
    // The two new widgets take keys 0 and 1, so the next free key is 2.
    EXPECT_EQ(root.get("ParentTreeNextKey")->as_integer(), 2);
  }
  {
    // A tagged document: its paragraph keeps key 0 (the parent tree says
    // so), the widgets take the keys after it, and its Document element
    // gets the Form elements after its own kid.
    cos::Document doc = form_document(" /StructTreeRoot 50 0 R",
                                      {{50, "<< /Type /StructTreeRoot /K 51 0 R /ParentTree 53 0 R >>"},
                                       {51, "<< /Type /StructElem /S /Document /P 50 0 R /K 52 0 R >>"},
                                       {52, "<< /Type /StructElem /S /P /P 51 0 R /Pg 10 0 R /K 0 >>"},
                                       {53, "<< /Nums [0 [52 0 R]] >>"}});
    ASSERT_TRUE(tag_form_fields(doc));
    EXPECT_EQ(form_widgets_of(doc, 1), (std::vector<std::uint32_t>{20, 22}));
    // Key 0 belongs to the paragraph. Widget 20 therefore gets 1 and widget 22 gets 2, which
    // leaves 3 as the next key.
    EXPECT_EQ(dict_of(doc, cos::Object::reference(20, 0)).get("StructParent")->as_integer(), 1);
    // The lookup starts at object 53, so it also proves that the existing parent tree object still
    // leads to the old entry.
    const auto kept = number_tree_lookup(doc, cos::Object::reference(53, 0), 0);
    ASSERT_TRUE(kept);
    EXPECT_EQ(doc.resolve(*kept)->as_array()->at(0).as_reference(), (cos::ObjectId{52, 0}));
    EXPECT_EQ(dict_of(doc, cos::Object::reference(50, 0)).get("ParentTreeNextKey")->as_integer(), 3);
  }
}

TEST(TagFormFields, Refusals) {
  struct Refusal {
    std::string name;
    std::string catalog;
    std::vector<fx::Obj> extra;
    // Selects a plain document without an AcroForm; `catalog` and `extra` are then not used.
    bool drop_form = false;
    std::string message;
  };
  // The section case is refused even though a Document element lies below it, because the root
  // itself has to point to one. The last case has a usable Document element, so only the /Nums
  // that is a number instead of an array can cause its refusal.
  const std::vector<Refusal> cases = {
      {"no form", "", {}, true, "the PDF has no AcroForm fields"},
      {"root names two elements", " /StructTreeRoot 50 0 R",
       {{50, "<< /Type /StructTreeRoot /K [51 0 R 52 0 R] >>"}, {51, "<< /S /Document >>"}, {52, "<< /S /P >>"}},
       false, "the structure tree root must point directly to a Document element"},
      {"root names a section", " /StructTreeRoot 50 0 R",
       {{50, "<< /Type /StructTreeRoot /K 51 0 R >>"}, {51, "<< /S /Sect /K 52 0 R >>"}, {52, "<< /S /Document >>"}},
       false, "the structure tree root must point directly to a Document element"},
      {"broken parent tree", " /StructTreeRoot 50 0 R",
       {{50, "<< /Type /StructTreeRoot /K 51 0 R /ParentTree << /Nums 5 >> >>"}, {51, "<< /S /Document >>"}},
       false, "couldn't update the parent tree: a parent tree's /Nums is not an array"},
  };
  for (const Refusal& c : cases) {
    cos::Document doc = c.drop_form ? document_of({kLine}) : form_document(c.catalog, c.extra);
    // Matters most for the broken parent tree, a fault in the existing structure that must be
    // found without leaving half of the edit behind.
    const cos::Snapshot before = doc.snapshot();
    auto done = tag_form_fields(doc);
    ASSERT_FALSE(done) << c.name;
    EXPECT_EQ(done.error().text(), c.message) << c.name;
    EXPECT_TRUE(doc.matches_snapshot(before)) << c.name;
  }
  // Tagging twice: the second time there is nothing left to tag.
  cos::Document doc = form_document("", {});
  // The first run gives widgets 20 and 22 their /StructParent keys, and 23 had one from the start,
  // so the second run finds none without.
  ASSERT_TRUE(tag_form_fields(doc));
  auto again = tag_form_fields(doc);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().text(), "the AcroForm has no untagged page widgets");
}

}  // namespace
}  // namespace vexa::a11y
