// The structure report of documents assembled here as PDF bytes: each test
// writes the objects it needs beside a catalog (1 0 R), a page tree (2 0 R)
// and its pages (3 0 R, 4 0 R, ...).
#include "render/inspect.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "cos/parser.hpp"
#include "cos/utf8.hpp"
#include "cos/writer.hpp"
#include "pages/page_tree.hpp"
#include "render/inspect_internal.hpp"

namespace vexa::render::inspect {

// A field as a failed comparison shows it.
void PrintTo(const FieldEntry& field, std::ostream* out) {
  *out << fmt::format("{{{} kind {} value {} page {} tooltip {} actions {}}}", field.name,
                      static_cast<int>(field.kind), field.value.value_or("none"),
                      field.page ? fmt::format("{}", *field.page) : "none", field.tooltip.value_or("none"),
                      field.has_actions);
}

namespace {

using View = DestinationView;

// The text members are pasted unchanged into the dictionaries that file_of writes, so they must be
// PDF syntax. A fixture left at its defaults is a valid one-page document. Pages take the numbers
// from 3 upwards, and numbering the other objects from 20 keeps them clear of the pages: the seven
// pages of the transitions test end at object 9.
struct Fixture {
  std::string catalog;                           // extra catalog entries
  std::vector<std::string> pages = {""};         // extra entries of each page
  // Text of each object without its "n 0 obj" frame, which file_of adds. A number that matches the
  // catalog, the page tree or a page would replace that object's entry in the cross-reference
  // table.
  std::map<std::uint32_t, std::string> objects;  // further objects (numbered from 20)
  std::string trailer;                           // extra trailer entries
  std::string version = "1.7";
};

// A stream object's text with its true /Length.
std::string stream(std::string_view entries, std::string_view data) {
  // /Length counts the data alone. The newline that comes after the data and before endstream is
  // not part of it, so stream("", "font") gets /Length 4.
  return fmt::format("<< {} /Length {} >>\nstream\n{}\nendstream", entries, data.size(), data);
}

// Builds the file front to back in one string, because each cross-reference offset is the length
// of the text written before the object. The order is header, catalog, page tree, pages, further
// objects, cross-reference table and trailer.
cos::SharedBuffer file_of(const Fixture& f) {
  std::string text = "%PDF-" + f.version + "\n";
  std::map<std::uint32_t, cos::writer::TableEntry> table;
  auto add = [&](std::uint32_t n, std::string_view body) {
    // The offset has to be read before the object's text is appended, since it must point at the
    // first digit of "n 0 obj". With a header of "%PDF-1.7\n", object 1 starts at offset 9.
    table[n] = {text.size(), 0, true};
    text += fmt::format("{} 0 obj\n{}\nendobj\n", n, body);
  };
  add(1, "<< /Type /Catalog /Pages 2 0 R " + f.catalog + " >>");
  std::string kids;
  // Page i becomes object 3 + i, so two pages give the kids "3 0 R 4 0 R " and a /Count of 2.
  // Tests rely on this when a destination names 4 0 R for the page with index 1.
  for (std::size_t i = 0; i < f.pages.size(); ++i) kids += fmt::format("{} 0 R ", 3 + i);
  add(2, fmt::format("<< /Type /Pages /Kids [{}] /Count {} >>", kids, f.pages.size()));
  for (std::size_t i = 0; i < f.pages.size(); ++i) {
    // Every page has its own /MediaBox and /Parent, so the extra entries of a fixture need to hold
    // just what the test is about.
    add(static_cast<std::uint32_t>(3 + i),
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] " + f.pages[i] + " >>");
  }
  for (const auto& [n, body] : f.objects) add(n, body);
  // This length is the startxref value, so it must be taken after the last object and before the
  // table is written.
  const std::size_t xref = text.size();
  cos::Bytes out(text.begin(), text.end());
  cos::writer::write_xref_table(out, table, true);
  // The table is a sorted map, so its last key is the highest object number, and /Size is one
  // more: a file whose highest object is 31 gets /Size 32. Gaps between the numbers do not change
  // this.
  const std::string tail = fmt::format("trailer\n<< /Size {} /Root 1 0 R {} >>\nstartxref\n{}\n%%EOF\n",
                                       table.rbegin()->first + 1, f.trailer, xref);
  out.insert(out.end(), tail.begin(), tail.end());
  return cos::ByteBuffer::make(std::move(out));
}

// A file that does not open is recorded as a test failure, yet the caller still gets an empty
// document, so it can run on without checking the result.
cos::Document open_document(const Fixture& f) {
  auto document = cos::Document::open(file_of(f));
  EXPECT_TRUE(document.has_value());
  return document ? std::move(*document) : cos::Document::create();
}

// Takes the usual route to a report: open the bytes, walk the page tree, then inspect with the
// page list and the true length of the file. If opening fails, the failure is recorded and a
// default report comes back, so later comparisons fail as well instead of stopping the program.
StructureReport report_of(const Fixture& f) {
  const auto bytes = file_of(f);
  auto document = cos::Document::open(bytes);
  EXPECT_TRUE(document.has_value());
  if (!document) return {};
  const pages::PageList list = pages::walk(*document);
  return inspect_structure(*document, list.pages, bytes->size());
}

// Reads one object from PDF syntax without building a file around it. Text that does not parse
// gives a null object and no test failure here, so a mistake in a test's text shows up in the
// checks that follow.
cos::Object parse(std::string_view text) {
  cos::parser::Lexer lexer(cos::as_bytes(text));
  auto value = cos::parser::parse_object(lexer, 0);
  return value ? *value : cos::Object::null();
}

// Looks for a part of the message, so a test depends on the words it names and not on the rest of
// the sentence.
bool has_warning(const StructureReport& report, std::string_view part) {
  for (const auto& w : report.warnings) {
    if (w.find(part) != std::string::npos) return true;
  }
  return false;
}

// Reads just the nodes given and does not go down into their children.
std::vector<std::string> titles(const std::vector<BookmarkNode>& nodes) {
  std::vector<std::string> out;
  for (const auto& n : nodes) out.push_back(n.title);
  return out;
}

// ---- Small services ----

TEST(InspectDestinationView, FromFitNameAndNumbers) {
  const auto none = std::nullopt;
  const double nan = std::nan("");
  struct Case {
    std::string fit;
    std::vector<std::optional<double>> numbers;
    View expected;
  };
  // A zoom of 0 or below, a NaN and a number outside float range (1e39) each count as not given,
  // and the view keeps its kind. /FitR is stricter: it needs four usable numbers or the result is
  // the default view. Its corners are put in order, so 200, 700, 100, 50 becomes 100, 50, 200,
  // 700. The FitB names map to the plain ones, surplus numbers are ignored, and names are matched
  // by case, so "fit" is unknown.
  const std::vector<Case> cases = {
      {"XYZ", {72, 720, 2}, {View::Xyz{72.f, 720.f, 2.f}}},
      {"XYZ", {none, 720, 0}, {View::Xyz{none, 720.f, none}}},
      {"XYZ", {nan, 1e39, -1}, {View::Xyz{none, none, none}}},
      {"XYZ", {}, {View::Xyz{}}},
      {"Fit", {1, 2}, {View::Fit{}}},
      {"FitB", {}, {View::Fit{}}},
      {"FitH", {500}, {View::FitH{500.f}}},
      {"FitBH", {}, {View::FitH{none}}},
      {"FitV", {36.5}, {View::FitV{36.5f}}},
      {"FitBV", {none}, {View::FitV{none}}},
      {"FitR", {200, 700, 100, 50}, {View::FitR{{100, 50, 200, 700}}}},
      {"FitR", {0, 0, 612}, {}},
      {"FitR", {0, 0, 612, nan}, {}},
      {"fit", {}, {}},
      {"Zoom", {1, 2, 3}, {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(destination_view(c.fit, c.numbers), c.expected) << c.fit;
  }
  // The empty braces in the table above mean this kind: a view built from nothing is Top.
  EXPECT_EQ(View{}.kind(), View::Kind::Top);
  EXPECT_EQ(View{View::FitR{}}.kind(), View::Kind::FitR);
}

// The text is rewritten if it has at least twelve digits after at most one "D:" prefix; seconds
// and time zone are dropped and not converted. "D:2024013108" has ten digits, and "D:20240131
// 08:45" has a space among them, so both come back as they were. So does text that is no date,
// which lets a report show whatever the file holds.
TEST(InspectPdfDate, DisplayFormOrUnchanged) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"D:20240131084500+01'00'", "2024-01-31 08:45"},
      {"202401310845", "2024-01-31 08:45"},
      {"D:202401310845", "2024-01-31 08:45"},
      {"D:2024013108", "D:2024013108"},
      {"D:20240131 08:45", "D:20240131 08:45"},
      {"D:D:202401310845", "D:D:202401310845"},
      {"yesterday", "yesterday"},
      {"", ""},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(pdf_date(text), expected) << text;
}

// comment_counts works on positions within the list it is given, so it has to run after the list
// has its final order. The tests below on reports check that the positions match the sorted
// entries.
TEST(InspectCommentCounts, RepliesPointAtTheirParentsPosition) {
  auto comment = [](std::uint32_t id, std::optional<std::uint32_t> parent) {
    AnnotationEntry e;
    e.id = cos::ObjectId{id, 0};
    if (parent) e.in_reply_to_id = cos::ObjectId{*parent, 0};
    return e;
  };
  // The counts take in direct replies alone. The first entry gets 2, from positions 1 and 6, while
  // the reply at position 2 counts for position 1. A missing parent or a comment that names itself
  // leaves reply_to empty and adds to no count.
  std::vector<AnnotationEntry> list = {
      comment(10, std::nullopt),  // 0: root with two replies
      comment(11, 10),            // 1
      comment(12, 11),            // 2: reply to a reply
      comment(13, 99),            // 3: parent not in the list
      comment(14, 14),            // 4: names itself
      comment(10, std::nullopt),  // 5: the same id again: replies go to the first
      comment(15, 10),            // 6
  };
  list[4].reply_to = 0;  // stale values are replaced
  list[3].replies = 7;
  comment_counts(list);
  const std::vector<std::optional<std::size_t>> reply_to = {std::nullopt, 0, 1, std::nullopt, std::nullopt,
                                                            std::nullopt, 0};
  const std::vector<std::uint32_t> replies = {2, 1, 0, 0, 0, 0, 0};
  for (std::size_t i = 0; i < list.size(); ++i) {
    EXPECT_EQ(list[i].reply_to, reply_to[i]) << i;
    EXPECT_EQ(list[i].replies, replies[i]) << i;
  }
}

// Ordinary comparison cannot sort these values: -0 equals 0, and NaN is neither below nor above
// anything. The key gives each its own place, with negative NaN lowest and positive NaN highest,
// so a sort that uses it has a consistent order even for odd coordinates from a file.
TEST(InspectOrderings, FloatTotalOrder) {
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const std::vector<float> ascending = {-nan, -inf, -1e30f, -1, -0.f, 0.f, 1e-40f, 1, inf, nan};
  for (std::size_t i = 0; i + 1 < ascending.size(); ++i) {
    EXPECT_LT(float_order_key(ascending[i]), float_order_key(ascending[i + 1])) << i;
  }
}

TEST(InspectOrderings, AnnotationsByPageThenTopEdgeDownwards) {
  auto entry = [](std::uint64_t page, float top, std::uint64_t index) {
    AnnotationEntry e;
    e.page = page;
    e.index = index;
    // The fourth number of a rectangle is the top edge, the one that annotation_order sorts by.
    e.rect = {0, 0, 10, top};
    return e;
  };
  std::vector<AnnotationEntry> list = {entry(1, 900, 0),          entry(0, 500, 1),  entry(0, 700, 2),
                                       entry(0, 500, 3),          entry(0, -0.f, 4), entry(0, 0.f, 5),
                                       entry(0, std::nanf(""), 6)};
  annotation_order(list);
  std::vector<std::uint64_t> order;
  for (const auto& e : list) order.push_back(e.index);
  // Page 0 comes before page 1 although the entry on page 1 has the highest number, 900. Within
  // page 0 the tops run downwards in the total order of floats: NaN, 700, 500, 500, 0, -0. The two
  // entries at 500 stay in the order 1, 3.
  EXPECT_EQ(order, (std::vector<std::uint64_t>{6, 2, 1, 3, 5, 4, 0}));
}

TEST(InspectOrderings, FontsByNameBytesAndPagesByIndex) {
  auto font = [](std::string name, std::string kind) {
    FontEntry f;
    f.name = std::move(name);
    f.kind = std::move(kind);
    return f;
  };
  // The kind serves as a label here, which shows where each entry went. Names compare byte by
  // byte: capitals come before small letters, a name comes before its own extension, and "Ärial"
  // is last because its first UTF-8 byte is above all ASCII. The two entries named Helvetica keep
  // their given order, c before d.
  std::vector<FontEntry> fonts = {font("helvetica", "a"), font("Helvetica-Bold", "b"), font("Helvetica", "c"),
                                  font("Helvetica", "d"), font("Ärial", "e"),          font("Arial", "f")};
  font_order(fonts);
  std::vector<std::string> kinds;
  for (const auto& f : fonts) kinds.push_back(f.kind);
  EXPECT_EQ(kinds, (std::vector<std::string>{"f", "c", "d", "b", "a", "e"}));

  // Each reference pairs an object id with a page index. The sort follows the index 0, 1, 2 and
  // not the object numbers, which come out as 5, 9, 7.
  std::vector<PageReference> refs = {{{7, 0}, 2}, {{5, 1}, 0}, {{9, 0}, 1}};
  page_reference_order(refs);
  EXPECT_EQ(refs, (std::vector<PageReference>{{{5, 1}, 0}, {{9, 0}, 1}, {{7, 0}, 2}}));
}

// The index mirrors a value as a tree of nodes, with dictionary entries in file order. /PieceInfo
// is dropped together with everything below it, which is why three entries remain out of four. A
// reference becomes a node that holds the object id and is not followed.
TEST(InspectStructureIndex, MirrorsValuesWithoutPieceInfo) {
  const cos::Object value =
      parse("<< /Type /Page /PieceInfo << /App 1 >> /Kids [3 0 R 2.5 (t) true null] /N /x >>");
  auto node = structure_index(value, 0);
  ASSERT_TRUE(node.has_value());
  ASSERT_EQ(node->kind, IndexNode::Kind::Dictionary);
  ASSERT_EQ(node->entries.size(), 3u);
  EXPECT_EQ(node->entries[0].key, "Type");
  EXPECT_EQ(node->entries[0].node.text, "Page");
  EXPECT_EQ(node->entries[1].key, "Kids");
  EXPECT_EQ(node->entries[2].key, "N");
  const auto& kids = node->entries[1].node.items;
  ASSERT_EQ(kids.size(), 5u);
  EXPECT_EQ(kids[0].kind, IndexNode::Kind::Reference);
  EXPECT_EQ(kids[0].reference, (cos::ObjectId{3, 0}));
  EXPECT_EQ(kids[1].real, 2.5);
  EXPECT_EQ(kids[2].text, "t");
  EXPECT_TRUE(kids[3].boolean);
  EXPECT_EQ(kids[4].kind, IndexNode::Kind::Null);

  // A stream is indexed by the entries of its dictionary. /PieceInfo is left out here too, so
  // /Length is the one entry that remains.
  cos::Dictionary dict;
  dict.set("PieceInfo", cos::Object::integer(1));
  dict.set("Length", cos::Object::integer(3));
  auto stream_node = structure_index(cos::Object::stream(cos::Stream::create(dict, {1, 2, 3})), 0);
  ASSERT_TRUE(stream_node.has_value());
  EXPECT_EQ(stream_node->kind, IndexNode::Kind::Stream);
  ASSERT_EQ(stream_node->entries.size(), 1u);
  EXPECT_EQ(stream_node->entries[0].key, "Length");
}

TEST(InspectStructureIndex, DepthAboveTheLimitIsAnError) {
  // An array nested n levels inside arrays reaches depth n.
  auto nested = [](std::size_t levels) {
    // Each pass wraps the value in one more array, so after n passes the integer sits at depth n
    // when the outermost array is at depth 0.
    cos::Object value = cos::Object::integer(1);
    for (std::size_t i = 0; i < levels; ++i) value = cos::Object::array({value});
    return value;
  };
  EXPECT_TRUE(structure_index(nested(kMaxIndexDepth), 0).has_value());
  EXPECT_FALSE(structure_index(nested(kMaxIndexDepth + 1), 0).has_value());
  // The second argument is the depth at which the value starts. Even a plain integer is refused
  // once that start is past the limit.
  EXPECT_FALSE(structure_index(cos::Object::integer(1), kMaxIndexDepth + 1).has_value());

  // index_entry stores the failure in the slot, replacing what was there.
  std::optional<cos::Error> slot = cos::Error::missing(7);
  // The same value passed when it was indexed directly at depth 0. Under a key it starts one level
  // further down, so its innermost integer reaches kMaxIndexDepth + 1 and the entry fails.
  EXPECT_FALSE(index_entry(slot, "Deep", nested(kMaxIndexDepth), 0).has_value());
  ASSERT_TRUE(slot.has_value());
  // The expected text spells out the number, so a change to kMaxIndexDepth has to be made here as
  // well.
  EXPECT_NE(slot->fmt().find("deeper than 100 levels"), std::string::npos);
  // The slot is cleared so that the check below shows that a successful entry leaves it empty.
  slot.reset();
  auto entry = index_entry(slot, "Shallow", nested(3), 0);
  ASSERT_TRUE(entry.has_value());
  EXPECT_EQ(entry->key, "Shallow");
  EXPECT_FALSE(slot.has_value());

  // A dictionary fails as a whole when one of its values does.
  cos::Dictionary dict;
  dict.set("Fine", cos::Object::integer(1));
  dict.set("Deep", nested(kMaxIndexDepth));
  EXPECT_FALSE(structure_index(cos::Object::dictionary(dict), 0).has_value());
  // This value is far beyond the limit, yet indexing succeeds once "Deep" is gone: /PieceInfo is
  // skipped before its value is looked at, so its depth cannot make the dictionary fail.
  dict.set("PieceInfo", nested(kMaxIndexDepth + 5));
  dict.remove("Deep");
  EXPECT_TRUE(structure_index(cos::Object::dictionary(dict), 0).has_value());
}

// A mark is recognised by any one of several signs. /SVFillSign true is enough by itself, while
// the other signs depend on the subtype: certain names on a Stamp, the typewriter intent on a
// FreeText, and the exact subject "Signature" on an Ink. The last case shows the dependence:
// /SVCheck on a Text annotation does not count, though the annotation tests below accept it on a
// Stamp.
TEST(InspectFillSign, MarksOfTheFillAndSignTool) {
  // The dictionaries below hold direct values, so an empty document is enough to resolve them
  // against.
  const cos::Document doc = cos::Document::create();
  const std::vector<std::pair<std::string, bool>> cases = {
      {"<< /Subtype /Square /SVFillSign true >>", true},
      {"<< /Subtype /Square /SVFillSign false >>", false},
      {"<< /Subtype /Stamp /Name /SVDot >>", true},
      {"<< /Subtype /Stamp /Name /SVCustomSignature >>", true},
      {"<< /Subtype /Stamp /Name /Approved >>", false},
      {"<< /Subtype /FreeText /IT /FreeTextTypewriter >>", true},
      {"<< /Subtype /FreeText /IT /FreeTextCallout >>", false},
      {"<< /Subtype /Ink /Subj (Signature) >>", true},
      {"<< /Subtype /Ink /Subj (Signed) >>", false},
      {"<< /Subtype /Text /Name /SVCheck >>", false},
  };
  for (const auto& [text, expected] : cases) {
    // Each text must parse as a dictionary, because the result is dereferenced here without a
    // check.
    EXPECT_EQ(is_fill_sign_mark(doc, *parse(text).as_dictionary()), expected) << text;
  }
}

// ---- Page labels ----

TEST(InspectPageLabels, RangesStylesAndFallbacks) {
  // One label tree and the labels it gives to a document of six pages. The further objects let a
  // case split the tree over several nodes.
  struct Case {
    std::string catalog;
    std::map<std::uint32_t, std::string> objects;
    std::vector<std::string> labels;
  };
  // In the second case pages 0 and 1 count i, ii; page 2 starts again at 5 with a prefix; and the
  // range at page 4 has no style, so its label is the bare prefix "End" on both pages. Letters
  // repeat instead of counting on, so 27 is AA and 28 is BB. In letters, 10000 would take 385
  // characters, hence the decimal form. A start of 0 is not valid and counts as 1, and a kid that
  // refers back to its own node ends without harm.
  const std::vector<Case> cases = {
      {"", {}, {"1", "2", "3", "4", "5", "6"}},
      {"/PageLabels << /Nums [0 << /S /r >> 2 << /S /D /St 5 /P (A-) >> 4 << /P (End) >>] >>",
       {},
       {"i", "ii", "A-5", "A-6", "End", "End"}},
      // Pages before the first range get their number.
      {"/PageLabels << /Nums [2 << /S /A /St 27 >>] >>", {}, {"1", "2", "AA", "BB", "CC", "DD"}},
      {"/PageLabels 20 0 R",
       {{20, "<< /Kids [21 0 R 22 0 R 20 0 R] >>"},
        {21, "<< /Nums [0 << /S /a >>] >>"},
        {22, "<< /Nums [3 23 0 R] >>"},
        {23, "<< /S /R /St 4 >>"}},
       {"a", "b", "c", "IV", "V", "VI"}},
      // A letter numeral that would be too long is written in decimal.
      {"/PageLabels << /Nums [0 << /S /a /St 10000 >> 1 << /S /a /St 26 >>] >>",
       {},
       {"10000", "z", "aa", "bb", "cc", "dd"}},
      // Bad keys and ranges are skipped; of two ranges with one start, the first counts.
      {"/PageLabels << /Nums [-1 << /S /r >> 9 << /S /r >> 0 << /S /D /St 0 >> 0 << /S /r >> 1 5] >>",
       {},
       {"1", "2", "3", "4", "5", "6"}},
      {"/PageLabels << /Nums [0 << /S /X /P <FEFF00E9> >>] >>", {}, {"é", "é", "é", "é", "é", "é"}},
  };
  for (const Case& c : cases) {
    Fixture f;
    f.catalog = c.catalog;
    // The page count must match the 6 passed to page_labels below and the six labels of each case.
    f.pages.assign(6, "");
    f.objects = c.objects;
    EXPECT_EQ(page_labels(open_document(f), 6), c.labels) << c.catalog;
  }

  // The prefix is cut at its limit, on a character boundary.
  Fixture f;
  // The 800 hex digits hold one "A" (U+0041) and then 199 times U+AAAA, which takes three bytes in
  // UTF-8, so the whole prefix is 598 bytes. The single byte in front shifts the three-byte
  // characters, which makes the limit able to fall inside one.
  f.catalog = fmt::format("/PageLabels << /Nums [0 << /P <FEFF{}> >>] >>",
                          std::string(4 * 200, 'A').replace(0, 4, "0041"));
  const std::vector<std::string> labels = page_labels(open_document(f), 1);
  ASSERT_EQ(labels.size(), 1u);
  EXPECT_LE(labels[0].size(), kMaxLabelPrefixBytes);
  // A cut that respects characters gives up at most two bytes, the started part of a three-byte
  // character. A shorter label would mean that more was removed than needed.
  EXPECT_GE(labels[0].size(), kMaxLabelPrefixBytes - 2);
  EXPECT_TRUE(cos::is_valid_utf8(labels[0]));
}

// ---- Outline ----

TEST(InspectOutline, ItemsWithDestinationsAndStyles) {
  Fixture f;
  f.pages = {"", ""};
  // Named destinations live in two places. The name /intro is looked up in the catalog's /Dests
  // dictionary, and the string (sec) in the name tree under /Names, so the two kinds of key are
  // both used in this outline.
  f.catalog = "/Outlines 20 0 R /Dests << /intro [4 0 R /Fit] >> /Names << /Dests 30 0 R >>";
  // Object 21 has a full set of styles: /F 3 is italic (1) plus bold (2), and a positive /Count
  // means that the item is shown open. Object 23 has a negative /Count, which means closed. Object
  // 24 has /F 2, bold alone, and a colour of two numbers, which is ignored because a colour needs
  // three.
  f.objects = {
      {20, "<< /Type /Outlines /First 21 0 R /Last 23 0 R /Count 3 >>"},
      {21,
       "<< /Title (Chapter 1) /Parent 20 0 R /Next 23 0 R /First 22 0 R /Last 22 0 R /Count 1 "
       "/Dest [3 0 R /XYZ 72 720 0] /C [1 0 0.5] /F 3 >>"},
      {22, "<< /Title (Section 1.1) /Parent 21 0 R /A << /S /GoTo /D (sec) >> >>"},
      {23,
       "<< /Title <FEFF00C900740065> /Parent 20 0 R /Prev 21 0 R /Dest /intro /Count -1 /First 24 0 R >>"},
      {24, "<< /Title (Elsewhere) /Parent 23 0 R /A << /S /URI /URI (http://x) >> /F 2 /C [1 0] >>"},
      {30, "<< /Names [(sec) 31 0 R] >>"},
      {31, "<< /D [4 0 R /FitH 500] >>"},
  };
  const StructureReport report = report_of(f);
  EXPECT_FALSE(report.outline_truncated);
  EXPECT_TRUE(report.warnings.empty());

  // The path lists the position at each level, so {0, 0} is the first child of the first item. A
  // zoom of 0 in /XYZ comes out as no zoom, and an item whose action is a URI has no page.
  BookmarkNode section{{0, 0}, "Section 1.1", 1, {View::FitH{500.f}}, std::nullopt, false, false, false, {}};
  BookmarkNode chapter{{0},
                       "Chapter 1",
                       0,
                       {View::Xyz{72.f, 720.f, std::nullopt}},
                       std::array<float, 3>{1, 0, 0.5},
                       true,
                       true,
                       true,
                       {section}};
  BookmarkNode elsewhere{{1, 0}, "Elsewhere", std::nullopt, {}, std::nullopt, true, false, false, {}};
  BookmarkNode second{{1}, "Éte", 1, {View::Fit{}}, std::nullopt, false, false, false, {elsewhere}};
  EXPECT_EQ(report.outline, (std::vector<BookmarkNode>{chapter, second}));
}

TEST(InspectOutline, CyclesDepthAndItemLimit) {
  // A /Next chain that returns to its start, and an item that is its own child.
  Fixture cycle;
  // Item 21 names itself as its first child, and item 22 leads back to 21. Each item is listed the
  // first time it is met, so the result is a, b without children. A repeat gives a warning but
  // does not set outline_truncated, because no item has been lost to a limit.
  cycle.catalog = "/Outlines << /First 21 0 R >>";
  cycle.objects = {{21, "<< /Title (a) /Next 22 0 R /First 21 0 R >>"},
                   {22, "<< /Title (b) /Next 21 0 R >>"}};
  StructureReport report = report_of(cycle);
  EXPECT_EQ(titles(report.outline), (std::vector<std::string>{"a", "b"}));
  EXPECT_TRUE(report.outline[0].children.empty());
  EXPECT_TRUE(has_warning(report, "more than once"));
  EXPECT_FALSE(report.outline_truncated);

  // Items nested deeper than the depth limit are left out.
  Fixture deep;
  deep.catalog = "/Outlines << /First 100 0 R >>";
  // Forty items, each the first child of the one before. The last one points at an object that the
  // file does not have, but the walk stops at the depth limit of 32 before it gets there.
  for (std::uint32_t i = 0; i < 40; ++i) {
    deep.objects[100 + i] = fmt::format("<< /Title (level {}) /First {} 0 R >>", i, 101 + i);
  }
  report = report_of(deep);
  std::size_t levels = 0;
  // Follows the first child from level to level and counts the lists that are not empty. There is
  // one item on each level, so this is the depth of the outline.
  for (const auto* nodes = &report.outline; !nodes->empty(); nodes = &(*nodes)[0].children) ++levels;
  EXPECT_EQ(levels, kMaxOutlineDepth);
  EXPECT_TRUE(report.outline_truncated);
  EXPECT_TRUE(has_warning(report, "nested deeper than 32 levels"));

  // More siblings than the item limit: the first kMaxOutlineItems are listed.
  Fixture many;
  many.catalog = "/Outlines << /First 100 0 R >>";
  // One sibling more than the limit, so that exactly one is left out. The items are chained by
  // /Next, and the last has none, which means that the walk ends at the limit and not at the end
  // of the chain.
  const std::uint32_t count = kMaxOutlineItems + 1;
  for (std::uint32_t i = 0; i < count; ++i) {
    many.objects[100 + i] = i + 1 < count ? fmt::format("<< /Next {} 0 R >>", 101 + i) : "<< >>";
  }
  report = report_of(many);
  EXPECT_EQ(report.outline.size(), kMaxOutlineItems);
  // Paths count from 0, so the last listed item has the position kMaxOutlineItems - 1. This shows
  // that the first items are kept, in order.
  EXPECT_EQ(report.outline.back().path, (std::vector<std::size_t>{kMaxOutlineItems - 1}));
  EXPECT_TRUE(report.outline_truncated);
  EXPECT_TRUE(has_warning(report, "only the first 100000 are listed"));
}

// ---- Annotations and links ----

TEST(InspectAnnotations, EntriesRepliesAndMarks) {
  Fixture f;
  f.pages = {"/Annots [20 0 R 21 0 R 22 0 R null 20 0 R]", "/Annots 30 0 R", "/Annots 30 0 R"};
  // Object 20 gives its corners in reverse, and its /F of 20 is 16 (no rotation) plus 4 (print);
  // object 21 has the 4 alone. Object 22 replies to an annotation on a later page, so the link can
  // be resolved once all pages have been read. Objects 22 and 24 have no /Rect, and that of object
  // 25 lacks a number.
  f.objects = {
      {20,
       "<< /Type /Annot /Subtype /Text /Rect [120 720 100 700] /T (Ann) /Contents (Note) "
       "/M (D:20240131084500+01'00') /NM (n-1) /F 20 >>"},
      {21, "<< /Subtype /Text /Rect [0 0 10 10] /IRT 20 0 R /T <FEFF0042006F0062> /M (yesterday) /F 4 >>"},
      {22, "<< /Subtype /Text /IRT 25 0 R >>"},
      {23, "<< /Subtype /Stamp /Name /SVCheck /Rect [1 2 3 4] >>"},
      {24, "<< /Subtype /Ink /Subj (Signature) >>"},
      {25, "<< /Subtype /FreeText /IT /FreeTextTypewriter /Rect [0 0 1] >>"},
      {30, "[23 0 R 24 0 R 25 0 R]"},
  };
  const StructureReport report = report_of(f);
  // This stops the test if the count is wrong, because the checks below index up to a[5].
  ASSERT_EQ(report.annotations.size(), 6u);
  const auto& a = report.annotations;

  EXPECT_EQ(a[0].id, (cos::ObjectId{20, 0}));
  EXPECT_EQ(a[0].subtype, "Text");
  EXPECT_EQ(a[0].author, "Ann");
  EXPECT_EQ(a[0].contents, "Note");
  EXPECT_EQ(a[0].modified, "2024-01-31 08:45");
  EXPECT_EQ(a[0].name, "n-1");
  EXPECT_TRUE(a[0].no_rotate);
  // The corners are put in the order left, bottom, right, top, whatever order the file uses.
  EXPECT_EQ(a[0].rect, (std::array<float, 4>{100, 700, 120, 720}));
  EXPECT_EQ(a[0].replies, 1u);

  EXPECT_EQ(a[1].author, "Bob");
  EXPECT_EQ(a[1].modified, "yesterday");
  // in_reply_to is text for display and takes the parent's /NM, while reply_to is the parent's
  // position in the listed order.
  EXPECT_EQ(a[1].in_reply_to, "n-1");
  EXPECT_EQ(a[1].reply_to, 0u);
  EXPECT_FALSE(a[1].no_rotate);

  // A reply to an annotation without /NM is named by its reference.
  EXPECT_EQ(a[2].in_reply_to, "25 0 R");
  EXPECT_EQ(a[2].reply_to, 5u);
  EXPECT_EQ(a[2].rect, (std::array<float, 4>{}));

  // The shared /Annots array belongs to the first page that lists it; the
  // repeated 20 0 R and the null entry are skipped.
  std::vector<std::pair<std::uint64_t, std::uint64_t>> places;
  std::vector<bool> marks;
  for (const auto& e : a) {
    places.emplace_back(e.page, e.index);
    marks.push_back(e.fill_sign);
  }
  // The top edges on the first page run 720, 10 and 0, so the listed order is the order of the
  // /Annots array here. The third page contributes nothing, since the second has already claimed
  // the shared array.
  EXPECT_EQ(places, (std::vector<std::pair<std::uint64_t, std::uint64_t>>{
                        {0, 0}, {0, 1}, {0, 2}, {1, 0}, {1, 1}, {1, 2}}));
  // The three marks are the stamp named /SVCheck, the ink with the subject "Signature" and the
  // typewriter text, all in the shared array of the second page.
  EXPECT_EQ(marks, (std::vector<bool>{false, false, false, true, true, true}));
  EXPECT_EQ(a[5].replies, 1u);

  // inspect_annotations lists the same entries, without the reply links.
  auto document = cos::Document::open(file_of(f));
  ASSERT_TRUE(document.has_value());
  std::vector<std::string> warnings;
  const auto list = pages::walk(*document);
  const auto alone = inspect_annotations(*document, list.pages, warnings);
  ASSERT_EQ(alone.size(), 6u);
  EXPECT_EQ(alone[1].in_reply_to_id, (cos::ObjectId{20, 0}));
  EXPECT_FALSE(alone[1].reply_to.has_value());
  EXPECT_TRUE(warnings.empty());
}

// Checks the order on whole reports, where the reply links must fit the sorted list. If replies
// were linked before sorting, reply_to would be 0, the place of object 20 in the file, and not 1,
// its place in the list.
TEST(InspectAnnotations, EachPageIsListedFromItsTopDown) {
  // In file order a Square low on the page comes before three Stamps above
  // it, and a reply to the Square before the second page's note.
  Fixture f;
  f.pages = {"/Annots [20 0 R 21 0 R 22 0 R 23 0 R 24 0 R]", "/Annots [25 0 R]"};
  f.objects = {
      {20, "<< /Subtype /Square /Rect [50 500 150 592] /NM (square) >>"},
      {21, "<< /Subtype /Stamp /Rect [50 400 150 442] /NM (low) >>"},
      {22, "<< /Subtype /Stamp /Rect [50 300 150 342] /NM (lower) >>"},
      {23, "<< /Subtype /Stamp /Rect [50 650 150 742] /NM (top) >>"},
      {24, "<< /Subtype /Text /Rect [0 100 10 110] /IRT 20 0 R >>"},
      {25, "<< /Subtype /Text /Rect [0 700 10 710] /NM (next) >>"},
  };
  const StructureReport report = report_of(f);
  std::vector<std::string> names;
  // The reply has no /NM, so it appears under its subtype, as "Text".
  for (const auto& e : report.annotations) names.push_back(e.name.value_or(e.subtype));
  // The top edges on the first page are 592, 442, 342, 742 and 110 in file order, which puts the
  // fourth annotation first. The second page's note has a top of 710, above most of them, and
  // still comes last because the page decides first.
  EXPECT_EQ(names, (std::vector<std::string>{"top", "square", "low", "lower", "Text", "next"}));
  ASSERT_EQ(report.annotations.size(), 6u);
  // Each entry keeps its place in its page's /Annots array, and the reply
  // points at its parent's position in the listed order.
  EXPECT_EQ(report.annotations[0].index, 3u);
  EXPECT_EQ(report.annotations[4].reply_to, 1u);
  EXPECT_EQ(report.annotations[1].replies, 1u);

  auto document = cos::Document::open(file_of(f));
  ASSERT_TRUE(document.has_value());
  std::vector<std::string> warnings;
  const auto list = pages::walk(*document);
  const auto alone = inspect_annotations(*document, list.pages, warnings);
  ASSERT_EQ(alone.size(), 6u);
  // inspect_annotations sorts in the same way, though it does not fill in the reply links.
  EXPECT_EQ(alone[0].name, "top");
  EXPECT_EQ(alone[3].name, "lower");
}

TEST(InspectAnnotations, LongTextsAreCutAtACharacterBoundary) {
  // "a" and then 'é' (one PDFDocEncoding byte, two UTF-8 bytes) beyond the limit.
  Fixture f;
  f.pages = {"/Annots [20 0 R]"};
  // Each 0xE9 byte is one character in the file and becomes two bytes of UTF-8, so the converted
  // text is about twice the limit.
  f.objects = {{20, fmt::format("<< /Subtype /Text /Contents (a{}) >>", std::string(kMaxTextBytes, '\xE9'))}};
  const StructureReport report = report_of(f);
  ASSERT_EQ(report.annotations.size(), 1u);
  const std::string& contents = *report.annotations[0].contents;
  // Whole characters end at 1, 3, 5 and so on, which are odd lengths. The limit is even, so the
  // last character that fits ends one byte below it.
  EXPECT_EQ(contents.size(), kMaxTextBytes - 1);
  EXPECT_TRUE(cos::is_valid_utf8(contents));
  EXPECT_TRUE(has_warning(report, "cut short"));
}

TEST(InspectAnnotations, CountsWithoutRecordsAreTheRecordsNumbers) {
  // Each file's report without annotation records gives the numbers of
  // the full report's lists and the same warnings.
  std::vector<Fixture> files(5);
  // Repeats, a null item, an /Annots array shared by two pages, a reply.
  files[0].pages = {"/Annots [20 0 R 21 0 R null 20 0 R]", "/Annots 30 0 R", "/Annots 30 0 R"};
  files[0].objects = {{20, "<< /Subtype /Text /NM (n-1) /Rect [0 0 1 1] >>"},
                      {21, "<< /Subtype /Text /IRT 20 0 R >>"},
                      {22, "<< /Subtype /Link /A << /S /URI /URI (https://example.org) >> >>"},
                      {30, "[22 0 R 21 0 R]"}};
  // An annotation reached through an object that is itself a reference,
  // one that is no dictionary, and links whose targets are read.
  files[1].pages = {"/Annots [40 0 R 42 0 R 43 0 R 44 0 R]"};
  // Object 40 is nothing but a reference to 41, and the /Subtype of object 44 is itself a
  // reference, so the counting walk has to resolve both just as the full walk does. Object 42 is
  // an array and cannot be an annotation.
  files[1].objects = {{40, "41 0 R"},
                      {41, "<< /Subtype /Link /Dest (missing) >>"},
                      {42, "[/Subtype /Link]"},
                      {43, "<< /Subtype /Link /A 45 0 R /Rect [0 0 5 5] >>"},
                      {44, "<< /Subtype 46 0 R >>"},
                      {45, "<< /S /GoTo /D [3 0 R /Fit] >>"},
                      {46, "/Link"}};
  // A text past the report's limit, in an annotation and in the action of
  // a link.
  files[2].pages = {"/Annots [20 0 R]"};
  // One byte more than the limit is enough to cause a cut and its warning, which both kinds of
  // report must give.
  files[2].objects = {
      {20, fmt::format("<< /Subtype /Text /Contents ({}) >>", std::string(kMaxTextBytes + 1, 'a'))}};
  files[3].pages = {"/Annots [20 0 R]"};
  files[3].objects = {{20, "<< /Subtype /Link /A 21 0 R >>"},
                      {21, fmt::format("<< /S /URI /URI ({}) >>", std::string(kMaxTextBytes + 1, 'b'))}};
  // A named destination, and a widget.
  files[4].catalog = "/Names << /Dests << /Names [(here) [3 0 R /Fit]] >> >>";
  // These annotations are written directly in the array and have no object number of their own.
  files[4].pages = {"/Annots [<< /Subtype /Link /Dest (here) >> << /Subtype /Widget /T (f) >>]"};
  for (std::size_t i = 0; i < files.size(); ++i) {
    SCOPED_TRACE(i);
    const auto bytes = file_of(files[i]);
    auto document = cos::Document::open(bytes);
    ASSERT_TRUE(document.has_value());
    const pages::PageList list = pages::walk(*document);
    const StructureReport full = inspect_structure(*document, list.pages, bytes->size());
    ReportParts parts;
    // With this off, the lists of annotations and links stay empty, but their numbers and all the
    // warnings are still worked out.
    parts.annotation_records = false;
    const StructureReport counted = inspect_structure(*document, list.pages, bytes->size(), parts);
    // Without this check a fixture that yields no annotations would pass all the comparisons below
    // with zeros.
    EXPECT_FALSE(full.annotations.empty());
    EXPECT_EQ(full.annotation_count, full.annotations.size());
    EXPECT_EQ(full.link_count, full.links.size());
    EXPECT_EQ(counted.annotation_count, full.annotations.size());
    EXPECT_EQ(counted.link_count, full.links.size());
    EXPECT_TRUE(counted.annotations.empty());
    EXPECT_TRUE(counted.links.empty());
    EXPECT_EQ(counted.warnings, full.warnings);
  }
}

TEST(InspectAnnotations, CountingChargesTheBudgetAsTheRecordsTake) {
  // Texts of every kind, a reply, links whose /Subtype and URI the budget
  // may cut, an annotation listed twice and an /Annots array shared by two
  // pages. At each budget, the walk that only counts gives the numbers, the
  // warnings, the pages of the annotations and the budget left over that
  // the walk with records gives.
  Fixture f;
  f.pages = {"/Annots [20 0 R 21 0 R 22 0 R 20 0 R 23 0 R]", "/Annots 30 0 R", "/Annots 30 0 R"};
  // The texts differ in encoding: PDFDocEncoding bytes, UTF-16 and UTF-8 with their marks, and
  // names with escaped bytes. Their size in the report therefore differs from their size in the
  // file, and the counting walk must charge the budget for the converted size.
  f.objects = {
      {20, "<< /Subtype /Text /T (Ann) /Contents <FEFF00E9> /M (D:20240131) /NM (n\x18) >>"},
      {21, "<< /Subtype /Link /A 25 0 R /IRT 20 0 R /Rect [0 0 1 1] >>"},
      {22, "<< /Subtype /#FFLink /Contents (\xE9t\xE9) >>"},
      {23, "<< /Subtype /Link /A << /S /URI /URI (http://a.example/\xE9) >> >>"},
      {24, "<< /Subtype /Link /A << /S /Named /N /NextPage >> /T <EFBBBF61> >>"},
      {25, "<< /S /URI /URI (https://example.org/some/page) >>"},
      {30, "[24 0 R 26 0 R]"},
      {26, "<< /Subtype /Square /NM /caf#C3#A9 >>"},
  };
  const cos::Document document = open_document(f);
  const pages::PageList list = pages::walk(document);
  // The budget the walk with records uses up, when given all it needs.
  std::size_t needed = 0;
  {
    // A budget larger than the fixture needs, so that the first walk cuts nothing and its use can
    // be measured.
    constexpr std::size_t kPlenty = 10'000;
    std::vector<std::string> warnings;
    detail::Context context(document, list.pages, warnings, kPlenty);
    detail::walk_annotations(context, true);
    // charge returns how many bytes were still available for the text, and a text as long as the
    // whole budget drains what is left. Plenty minus the rest is what the walk has used.
    needed = kPlenty - context.texts.charge(std::string(kPlenty, 'x'));
  }
  // Makes sure that the fixture uses enough of the budget for the loop below to have many
  // different places to cut.
  ASSERT_GT(needed, 50u);
  // Goes through each budget byte by byte, so the cut falls once at every point of every text,
  // inside characters as well as between them. The last round has one byte to spare and shows that
  // a budget that is not used up is also left over equally.
  for (std::size_t budget = 0; budget <= needed + 1; ++budget) {
    SCOPED_TRACE(budget);
    // What the two walks must agree on. It holds no records, since the counting walk makes none.
    struct Outcome {
      std::size_t annotations, links, left;
      std::vector<std::optional<std::uint64_t>> pages;
      std::vector<std::string> warnings;
    };
    auto run = [&](bool records) {
      Outcome out;
      detail::Context context(document, list.pages, out.warnings, budget);
      const detail::AnnotationWalk walk = detail::walk_annotations(context, true, records);
      out.annotations = walk.annotation_count;
      out.links = walk.link_count;
      // The largest budget in the loop is needed + 1, so a text of that length drains whatever the
      // walk has left.
      out.left = context.texts.charge(std::string(needed + 1, 'x'));
      // The first six numbers are the annotations. Object 25 is the action of a link and no
      // annotation, so its lookup checks that both walks treat it alike.
      for (std::uint32_t n : {20, 21, 22, 23, 24, 26, 25})
        out.pages.push_back(walk.annotation_page.find({n, 0}));
      return out;
    };
    const Outcome full = run(true);
    const Outcome counted = run(false);
    // The number of annotations does not depend on the budget, since an annotation whose texts are
    // all cut is still counted.
    EXPECT_EQ(full.annotations, 6u);
    EXPECT_EQ(counted.annotations, full.annotations);
    EXPECT_EQ(counted.links, full.links);
    EXPECT_EQ(counted.left, full.left);
    EXPECT_EQ(counted.pages, full.pages);
    EXPECT_EQ(counted.warnings, full.warnings);
    // With enough budget the links are objects 21, 23 and 24. Object 22 has a stray byte before
    // "Link" in its subtype and is not one.
    if (budget >= needed) {
      EXPECT_EQ(full.links, 3u);
    }
    // The subtype is a text charged to the budget as well. With nothing to spend, no subtype can
    // be read as "Link", so no link is found.
    if (budget == 0) {
      EXPECT_EQ(full.links, 0u);
    }
  }
}

// Context has two ways to handle a value: text converts it and returns the string, charge works
// out the size without keeping the string. The counting walk is exact only if both use up the same
// amount and give the same warnings for each value.
TEST(InspectTexts, ChargeIsWhatTextTakes) {
  // Strings in several encodings, names with escaped bytes and an empty string, together with a
  // number and an array, which are not texts.
  const std::vector<std::string> values = {
      "(plain ascii)",  "(tab\there)", "(\x18\x19 accents)", "<FEFF00E900E9>", "<EFBBBF6162>",
      "(\xE9\xE9\xE9)", "/Name",       "/caf#C3#A9",         "/#FF#FE",        "42",
      "[(a)]",          "()"};
  for (const std::string& text : values) {
    const cos::Object value = parse(text);
    for (std::size_t budget = 0; budget <= 16; ++budget) {
      SCOPED_TRACE(fmt::format("{} at {}", text, budget));
      const cos::Document document = cos::Document::create();
      std::vector<std::string> taken_warnings;
      std::vector<std::string> charged_warnings;
      // Two contexts with the same budget, so that one call cannot use up what the other is
      // measured against.
      detail::Context taking(document, {}, taken_warnings, budget);
      detail::Context charging(document, {}, charged_warnings, budget);
      const std::optional<std::string> taken = taking.text(&value);
      const std::optional<std::size_t> charged = charging.charge(&value);
      // Where text gives a string, charge gives its size in bytes after conversion and cutting;
      // where text gives nothing, charge gives nothing either. An empty result and an empty string
      // are thus kept apart.
      EXPECT_EQ(charged, taken ? std::optional<std::size_t>(taken->size()) : std::nullopt);
      // Twenty bytes are more than the largest budget of 16, so both calls return all that is
      // left, and equal results mean equal use.
      EXPECT_EQ(charging.texts.charge(std::string(20, 'x')), taking.texts.charge(std::string(20, 'x')));
      EXPECT_EQ(charged_warnings, taken_warnings);
    }
  }
}

TEST(InspectLinks, TargetsOfEveryKind) {
  using Remote = RemoteDestination;
  struct Case {
    std::string link;  // entries of the link annotation
    std::variant<LinkPage, LinkUri, LinkLayers, LinkRemote, LinkOther> target;
  };
  // In /State a name sets the mode for the references after it: the first 40 has no mode yet and
  // is dropped, /Toggle covers both 41 and 42, and the closing /ON has nothing to act on. A page
  // given as a number is kept even if the file has no such page, as with 5 in this file of two.
  // For a file specification /UF wins over /F, and an absent /NewWindow stays distinct from false.
  // An action that is not read further is reported by a short text.
  const std::vector<Case> cases = {
      {"/Dest [4 0 R /Fit]", LinkPage{1, {View::Fit{}}}},
      {"/A << /S /GoTo /D [3 0 R /XYZ null 500 2] >>", LinkPage{0, {View::Xyz{std::nullopt, 500.f, 2.f}}}},
      {"/Dest (chap)", LinkPage{1, {View::FitR{{0, 0, 100, 200}}}}},
      {"/Dest /missing", LinkOther{"GoTo (destination not found)"}},
      {"/Dest [5 /Fit]", LinkPage{5, {View::Fit{}}}},
      {"/A << /S /URI /URI (https://example.com/a b) >>", LinkUri{"https://example.com/a b"}},
      {"/A << /S /SetOCGState /State [40 0 R /OFF 40 0 R /Toggle 41 0 R 42 0 R /ON] /PreserveRB false >>",
       LinkLayers{{{LinkLayers::State::Off, {40, 0}},
                   {LinkLayers::State::Toggle, {41, 0}},
                   {LinkLayers::State::Toggle, {42, 0}}},
                  false}},
      {"/A << /S /GoToR /F (other.pdf) /D [2 /FitV 30] /NewWindow true >>",
       LinkRemote{false, "other.pdf", {Remote::Page{2, {View::FitV{30.f}}}}, true}},
      {"/A << /S /GoToR /F << /Type /Filespec /F (a.pdf) /UF (\\344.pdf) >> /D (ch1) /NewWindow false >>",
       LinkRemote{false, "ä.pdf", {Remote::Named{"ch1"}}, false}},
      {"/A << /S /GoToR /F (x.pdf) >>", LinkRemote{false, "x.pdf", {}, std::nullopt}},
      {"/A << /S /Launch /Win << /F (app.exe) >> >>", LinkRemote{true, "app.exe", {}, std::nullopt}},
      {"/A << /S /Named /N /NextPage >>", LinkOther{"Named action NextPage"}},
      {"/A << /S /JavaScript /JS (app.alert(1)) >>", LinkOther{"JavaScript"}},
      {"/A << /JS (x) >>", LinkOther{"unknown action"}},
      {"", LinkOther{"no action"}},
  };
  Fixture f;
  std::string annots;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const auto n = static_cast<std::uint32_t>(100 + i);
    // All links share one rectangle, so the order by top edge cannot separate them and links[i]
    // still belongs to cases[i].
    f.objects[n] = fmt::format("<< /Subtype /Link /Rect [200 100 100 50] {} >>", cases[i].link);
    annots += fmt::format("{} 0 R ", n);
  }
  // A note in front of the links shifts their places by one. This shows that a link's index counts
  // positions in /Annots and not links.
  f.pages = {"/Annots [20 0 R " + annots + "]", ""};
  f.objects[20] = "<< /Subtype /Text >>";
  f.catalog = "/Names << /Dests << /Names [(chap) [4 0 R /FitR 100 200 0 0]] >> >>";
  const StructureReport report = report_of(f);
  ASSERT_EQ(report.links.size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(report.links[i].target, cases[i].target) << cases[i].link;
    EXPECT_EQ(report.links[i].index, i + 1);
    EXPECT_EQ(report.links[i].page, 0u);
  }
  EXPECT_EQ(report.links[0].rect, (std::array<float, 4>{100, 50, 200, 100}));
  EXPECT_EQ(report.annotations.size(), cases.size() + 1);
}

// ---- Forms ----

TEST(InspectFields, TreeWithInheritedEntries) {
  Fixture f;
  f.pages = {"/Annots [21 0 R]", ""};
  // The list repeats object 20 and names an object 99 that the file does not have. Neither adds a
  // field.
  f.catalog = "/AcroForm << /Fields [20 0 R 25 0 R 26 0 R 20 0 R 99 0 R] >>";
  // Names are joined with dots from the root down, and /FT, /V and /Ff pass from parent to child
  // until one sets its own. Object 24 has no /T, so it is a widget of "city" and not a field: it
  // supplies the page through its /P and the action through its /A. Object 26 lists itself as a
  // kid, which must not send the walk into a loop.
  f.objects = {
      {20, "<< /T (person) /FT /Tx /V (inherited) /Kids [21 0 R 22 0 R] >>"},
      {21, "<< /T (name) /Parent 20 0 R /Subtype /Widget /Rect [0 0 1 1] /TU (Your name) >>"},
      {22, "<< /T (address) /Parent 20 0 R /Kids [23 0 R] >>"},
      {23, "<< /T (city) /Parent 22 0 R /V <FEFF00500061007200690073> /Kids [24 0 R] >>"},
      {24, "<< /Subtype /Widget /Parent 23 0 R /P 4 0 R /A << /S /JavaScript /JS () >> >>"},
      {25, "<< /T (choice) /FT /Ch /Ff 131072 /V [(a) 3 /c] /AA << >> >>"},
      {26, "<< /T (agree) /FT /Btn /V /Yes /Kids [27 0 R 26 0 R] >>"},
      {27, "<< /T (box) /Parent 26 0 R /Ff 32768 >>"},
  };
  const StructureReport report = report_of(f);
  // "choice" is a combo box because of the flag 131072 (bit 18). Its value joins the texts of the
  // array and skips the number 3, and an empty /AA is enough to count as having actions.
  // "agree.box" takes its type and value from its parent and is a radio button by its own flag
  // 32768 (bit 16). Parents such as "person" have child fields and are not listed themselves.
  const std::vector<FieldEntry> expected = {
      {"person.name", FieldKind::Text, "inherited", 0, "Your name", false},
      {"person.address.city", FieldKind::Text, "Paris", 1, std::nullopt, true},
      {"choice", FieldKind::Combo, "a, c", std::nullopt, std::nullopt, true},
      {"agree.box", FieldKind::Radio, "Yes", std::nullopt, std::nullopt, false},
  };
  EXPECT_EQ(report.fields, expected);
}

TEST(InspectFields, KindNumbers) {
  // Buttons and choices are told apart by bits of /Ff: 32768 is the radio bit, 65536 the push
  // button bit and 131072 the combo bit. 98304 is the first two together, and then push button
  // wins. A type that is missing or not known gives Unknown and the field is still listed.
  const std::vector<std::pair<std::string, FieldKind>> cases = {
      {"/FT /Tx", FieldKind::Text},
      {"/FT /Btn", FieldKind::CheckBox},
      {"/FT /Btn /Ff 32768", FieldKind::Radio},
      {"/FT /Btn /Ff 65536", FieldKind::PushButton},
      {"/FT /Btn /Ff 98304", FieldKind::PushButton},
      {"/FT /Ch /Ff 131072", FieldKind::Combo},
      {"/FT /Ch", FieldKind::List},
      {"/FT /Sig", FieldKind::Signature},
      {"/FT /Xx", FieldKind::Unknown},
      {"", FieldKind::Unknown},
  };
  Fixture f;
  std::string fields;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    f.objects[static_cast<std::uint32_t>(20 + i)] = fmt::format("<< /T (f{}) {} >>", i, cases[i].first);
    fields += fmt::format("{} 0 R ", 20 + i);
  }
  f.catalog = "/AcroForm << /Fields [" + fields + "] >>";
  const StructureReport report = report_of(f);
  ASSERT_EQ(report.fields.size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(report.fields[i].kind, cases[i].second) << cases[i].first;
    EXPECT_EQ(static_cast<int>(report.fields[i].kind), static_cast<int>(cases[i].second));
  }
  // Pins the number behind the enumerator, so that a value inserted before it or a new order is
  // noticed. The comparisons above would pass either way.
  EXPECT_EQ(static_cast<int>(FieldKind::Signature), 6);
}

// A password field's value never reaches the report; other values do.
TEST(InspectFields, PasswordValuesAreNotReported) {
  Fixture f;
  // 8192 is bit 14 of /Ff, which marks a text field as a password.
  f.objects[20] = "<< /T (pin) /FT /Tx /Ff 8192 /V (s3cret) >>";
  f.objects[21] = "<< /T (name) /FT /Tx /V (Ada) >>";
  f.catalog = "/AcroForm << /Fields [20 0 R 21 0 R] >>";
  const StructureReport report = report_of(f);
  ASSERT_EQ(report.fields.size(), 2u);
  // The field itself stays in the report; its value is absent, just as for a field that has none.
  EXPECT_EQ(report.fields[0].value, std::nullopt);
  EXPECT_EQ(report.fields[1].value, "Ada");
}

// Widgets on the pages whose fields the form's /Fields does not lead to,
// or that have no form dictionary at all, are fields all the same; their
// fields follow the listed ones, in page order.
TEST(InspectFields, FieldsTheFormDoesNotListAreReadFromThePageWidgets) {
  // Object 20 is a field and its widget in one dictionary, while 21 and 23 are two widgets of the
  // single field 22, which must be listed once. Object 34 has no /Kids, so its widget 35 is the
  // one way to it from the pages.
  const std::map<std::uint32_t, std::string> objects = {
      {20, "<< /Subtype /Widget /FT /Tx /T (name) /V (Ann) /Rect [0 0 1 1] >>"},
      {21, "<< /Subtype /Widget /Parent 22 0 R /Rect [0 0 1 1] >>"},
      {22, "<< /FT /Btn /T (agree) /V /Yes /Kids [21 0 R 23 0 R] >>"},
      {23, "<< /Subtype /Widget /Parent 22 0 R /Rect [0 0 1 1] /A << /S /JavaScript /JS () >> >>"},
      // A widget of no field, a comment with an author, and widgets whose
      // parents climb round in a loop: no fields.
      {24, "<< /Subtype /Widget /Rect [0 0 1 1] >>"},
      {25, "<< /Subtype /Text /T (Ann) /Rect [0 0 1 1] >>"},
      {26, "<< /Subtype /Widget /Parent 27 0 R >>"},
      {27, "<< /T (loop) /Parent 28 0 R >>"},
      {28, "<< /T (round) /Parent 27 0 R >>"},
      // The widget of a field on the second page.
      {29, "<< /Subtype /Widget /Parent 30 0 R /Rect [0 0 1 1] >>"},
      {30, "<< /FT /Tx /T (later) /Kids [29 0 R] >>"},
      {31, stream("", "<xdp:xdp/>")},
      // A field whose /Parent is a stream, one whose /Parent is the page
      // tree (no field: it has no type), and a field that lost its /Kids,
      // found through its widget's /Parent.
      {32, "<< /Subtype /Widget /FT /Tx /T (0) /Parent 31 0 R /Rect [0 0 1 1] >>"},
      {33, "<< /Subtype /Widget /Parent 2 0 R /Rect [0 0 1 1] >>"},
      {34, "<< /T (lost) /FT /Ch /Ff 131072 /V (b) >>"},
      {35, "<< /Subtype /Widget /Parent 34 0 R /Rect [0 0 1 1] >>"},
  };
  const FieldEntry name{"name", FieldKind::Text, "Ann", 0, std::nullopt, false};
  // The actions come from object 23, the second widget of this field, although the field is first
  // found through object 21. All widgets of a field therefore count towards has_actions.
  const FieldEntry agree{"agree", FieldKind::CheckBox, "Yes", 0, std::nullopt, true};
  const FieldEntry later{"later", FieldKind::Text, std::nullopt, 1, std::nullopt, false};
  const FieldEntry zero{"0", FieldKind::Text, std::nullopt, 0, std::nullopt, false};
  const FieldEntry lost{"lost", FieldKind::Combo, "b", 0, std::nullopt, false};
  struct Case {
    std::string catalog;
    std::vector<FieldEntry> fields;
    XfaKind xfa = XfaKind::None;
    bool second_page = true;
  };
  // Fields named in /Fields come first, in that order, and the rest follow by page. With 30 0 R
  // listed, "later" moves to the front and is not repeated when the walk reaches its widget on the
  // second page. A listed field is also found when its widget has no part in the list, as with 34
  // 0 R.
  const Case cases[] = {
      {"", {name, agree, zero, lost, later}},
      {"/AcroForm << >>", {name, agree, zero, lost, later}},
      {"/AcroForm << /Fields [30 0 R] >>", {later, name, agree, zero, lost}},
      {"/AcroForm << /Fields [22 0 R 30 0 R] >>", {agree, later, name, zero, lost}},
      {"/AcroForm << /Fields [34 0 R] >>", {lost, name, agree, zero, later}},
      // Whether an XFA form is drawn from its XFA goes by what /Fields
      // lists, as the form layer decides it.
      {"/AcroForm << /Fields [] /XFA 31 0 R >>", {name, agree, zero, lost}, XfaKind::Dynamic, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.catalog);
    Fixture f;
    f.catalog = c.catalog;
    // Object 23 is listed on both pages and object 20 twice on the first; neither may produce a
    // second field.
    f.pages = {"/Annots [20 0 R 21 0 R 24 0 R 25 0 R 26 0 R 23 0 R 20 0 R 32 0 R 33 0 R 35 0 R]",
               "/Annots [29 0 R 23 0 R]"};
    f.objects = objects;
    // The XFA case needs a single page, since a file of several pages that does not ask for
    // rendering is Static, as the XfaKind test shows. Without the second page the field "later"
    // has no widget on a page, so that case does not expect it.
    if (!c.second_page) f.pages.pop_back();
    const auto bytes = file_of(f);
    auto document = cos::Document::open(bytes);
    ASSERT_TRUE(document.has_value());
    const pages::PageList list = pages::walk(*document);
    const StructureReport full = inspect_structure(*document, list.pages, bytes->size());
    EXPECT_EQ(full.fields, c.fields);
    EXPECT_EQ(full.xfa, c.xfa);
    ReportParts parts;
    parts.annotation_records = false;
    // Fields are read from the page widgets even when no annotation records are kept, so they must
    // not depend on the annotation list.
    EXPECT_EQ(inspect_structure(*document, list.pages, bytes->size(), parts).fields, c.fields);
  }
}

TEST(InspectFields, XfaKind) {
  struct Case {
    std::string catalog;
    XfaKind kind;
    std::size_t pages = 1;
  };
  const std::string xfa = "/XFA 30 0 R";
  // An empty /XFA array counts as no XFA. Otherwise /NeedsRendering true makes the form Dynamic
  // whatever else the file holds. Without it, a form is Dynamic when /Fields is empty and the file
  // has one page, and Static when fields are listed or there are three pages.
  const std::vector<Case> cases = {
      {"", XfaKind::None},
      {"/AcroForm << /Fields [20 0 R] >>", XfaKind::None},
      {"/AcroForm << /Fields [20 0 R] /XFA [] >>", XfaKind::None},
      {"/AcroForm << /Fields [20 0 R] /XFA 30 0 R >>", XfaKind::Static},
      {"/AcroForm << /Fields [20 0 R] /XFA [(template) 30 0 R] >> /NeedsRendering false", XfaKind::Static},
      {"/AcroForm << /Fields [20 0 R] /XFA 30 0 R >> /NeedsRendering true", XfaKind::Dynamic},
      {"/AcroForm << /Fields [] /XFA 30 0 R >>", XfaKind::Dynamic},
      // A file of several pages that does not ask to be drawn from its XFA
      // shows its own pages.
      {"/AcroForm << /Fields [] /XFA 30 0 R >>", XfaKind::Static, 3},
      {"/AcroForm << /Fields [] /XFA 30 0 R >> /NeedsRendering true", XfaKind::Dynamic, 3},
  };
  for (const Case& c : cases) {
    Fixture f;
    f.catalog = c.catalog;
    f.pages.assign(c.pages, "");
    f.objects = {{20, "<< /T (a) /FT /Tx >>"}, {30, stream("", "<xdp:xdp/>")}};
    EXPECT_EQ(report_of(f).xfa, c.kind) << c.catalog;
  }
  // Fixes the number of the enumerator, which the comparisons by name above would not notice if it
  // changed.
  EXPECT_EQ(static_cast<int>(XfaKind::None), 2);
}

// ---- Layers, attachments, transitions ----

TEST(InspectLayers, VisibilityFromTheDefaultConfiguration) {
  struct Case {
    std::string config;
    std::vector<bool> visible;
  };
  // Layers are visible unless the configuration says otherwise, and a /BaseState of /Unchanged
  // counts as visible. /OFF is applied after /ON, so layer 42, which is in both lists, ends up
  // hidden. In the last case /OFF is a reference to the array in object 50.
  const std::vector<Case> cases = {
      {"", {true, true, true}},
      {"/D << /OFF [41 0 R] >>", {true, false, true}},
      {"/D << /BaseState /OFF /ON [40 0 R 42 0 R] /OFF [42 0 R] >>", {true, false, false}},
      {"/D << /BaseState /Unchanged /OFF 50 0 R >>", {false, true, true}},
  };
  for (const Case& c : cases) {
    Fixture f;
    // Three layers come out of six items: the second 40 is a repeat, 43 is a number, and the
    // direct dictionary has no object id by which a layer could be named.
    f.catalog = "/OCProperties << /OCGs [40 0 R 41 0 R 42 0 R 40 0 R 43 0 R << /Name (direct) >>] " +
                c.config + " >>";
    f.objects = {{40, "<< /Type /OCG /Name (One) >>"},
                 {41, "<< /Type /OCG /Name <FEFF00DF> >>"},
                 {42, "<< /Type /OCG >>"},
                 {43, "7"},
                 {50, "[40 0 R]"}};
    const StructureReport report = report_of(f);
    ASSERT_EQ(report.layers.size(), 3u) << c.config;
    const std::vector<std::string> names = {"One", "ß", ""};
    for (std::size_t i = 0; i < 3; ++i) {
      EXPECT_EQ(report.layers[i].name, names[i]);
      EXPECT_EQ(report.layers[i].id, (cos::ObjectId{static_cast<std::uint32_t>(40 + i), 0}));
      EXPECT_EQ(report.layers[i].visible, c.visible[i]) << c.config << " " << i;
      // Nothing has switched a layer since the file was opened, so the current state equals the
      // one from the configuration.
      EXPECT_EQ(report.layers[i].initial, c.visible[i]);
    }
  }
}

TEST(InspectAttachments, EmbeddedFilesNameTree) {
  Fixture f;
  f.catalog = "/Names << /EmbeddedFiles 90 0 R >>";
  // The root names itself among its kids and must be read once. In node 92 the value 5 is no file
  // specification and (odd) has no value at all; both are passed over without a warning. A /Size
  // of -1 cannot be a length and is treated as absent.
  f.objects = {
      {90, "<< /Kids [91 0 R 92 0 R 90 0 R] >>"},
      {91, "<< /Names [(b.txt) 93 0 R] /Limits [(b.txt) (b.txt)] >>"},
      {92, "<< /Names [<FEFF0061002E007400780074> 94 0 R (bad) 5 (odd)] >>"},
      {93, "<< /Type /Filespec /F (b-old.txt) /UF (b.txt) /Desc (Second) /EF << /F 95 0 R >> >>"},
      {94, "<< /Type /Filespec /F (a.txt) /EF << /F 96 0 R >> >>"},
      {95, stream("/Type /EmbeddedFile /Params << /Size 5 >>", "hello")},
      {96, stream("/Type /EmbeddedFile /Params << /Size -1 >>", "x")},
  };
  const StructureReport report = report_of(f);
  // The entries follow the order of the tree and are not sorted, so b.txt comes before a.txt. The
  // file name is taken from /UF where there is one, which is why "b-old.txt" does not appear.
  const std::vector<AttachmentEntry> expected = {
      {5, "b.txt", "Second", "b.txt"},
      {std::nullopt, "a.txt", std::nullopt, "a.txt"},
  };
  EXPECT_EQ(report.attachments, expected);
  EXPECT_TRUE(report.warnings.empty());
}

TEST(InspectTransitions, StylesAndDefaults) {
  Fixture f;
  // The first page has neither /Dur nor /Trans and gives no entry. In the fifth, a /Dur of 1e40 is
  // beyond the range of a float and is dropped, while the transition itself stays.
  f.pages = {
      "",
      "/Dur 5",
      "/Trans << /S /Wipe /D 2.5 /Di 270 >>",
      "/Trans << /S /Fly /Di /None /SS 0.5 /B true /M /O /Dm /V >>",
      "/Trans << /S /Glitter >> /Dur 1e40",
      "/Trans << /S /Zoom /Di -90 >>",
      "/Trans << >>",
  };
  const StructureReport report = report_of(f);
  auto entry = [](std::uint64_t page, std::uint8_t style) {
    TransitionEntry e;
    e.page = page;
    e.style = style;
    return e;
  };
  // Page 1 has a display time alone and page 6 an empty /Trans, and both get style 6 as the
  // default. A /Di of -90 is brought into the range of a full turn as 270. /Glitter without /Di
  // gets direction 0, while /Fly with /Di /None keeps none.
  std::vector<TransitionEntry> expected;
  expected.push_back(entry(1, 6));
  expected.back().display = 5;
  expected.push_back(entry(2, 3));
  expected.back().duration = 2.5;
  expected.back().direction = 270;
  expected.push_back(entry(3, 7));
  expected.back().scale = 0.5;
  expected.back().opaque = true;
  expected.back().inward = false;
  expected.back().horizontal = false;
  expected.push_back(entry(4, 5));
  expected.back().direction = 0;
  expected.push_back(entry(5, kUnknownTransitionStyle));
  expected.back().direction = 270;
  expected.push_back(entry(6, 6));
  EXPECT_EQ(report.transitions, expected);
}

// ---- Fonts ----

TEST(InspectFonts, KindsEmbeddingAndSubstitutes) {
  Fixture f;
  f.pages = {"/Resources 70 0 R", "/Resources 70 0 R /Annots [80 0 R]"};
  // Fonts are reached through page resources, form XObjects, the resources of a Type3 font and
  // annotation appearances, both /N and the states of /D. An image's /Resources are not read, so
  // "Unreached" must not appear. Form 60 contains itself, and object 50 is listed under two names.
  // The two Courier dictionaries are separate but describe the same font, so they make one entry.
  f.objects = {
      {70,
       "<< /Font << /F1 50 0 R /F2 51 0 R /F3 52 0 R /F4 53 0 R /F1again 50 0 R >> "
       "/XObject << /X1 60 0 R /Im 61 0 R >> >>"},
      {50, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica-Bold /Encoding /WinAnsiEncoding >>"},
      {51,
       "<< /Type /Font /Subtype /TrueType /BaseFont /ABCDEF+Calibri /FontDescriptor 54 0 R "
       "/Encoding << /BaseEncoding /WinAnsiEncoding /Differences [1 /a] >> >>"},
      {54, "<< /FontName /ABCDEF+Calibri /Flags 32 /FontFile2 55 0 R >>"},
      {55, stream("", "font")},
      {52,
       "<< /Subtype /Type0 /BaseFont /MSMincho-Identity-H /Encoding /Identity-H /DescendantFonts [56 0 R] "
       ">>"},
      {56,
       "<< /Subtype /CIDFontType2 /BaseFont /MSMincho /CIDSystemInfo << /Registry (Adobe) /Ordering (Japan1) "
       "/Supplement 2 >> /FontDescriptor << /FontName /MSMincho /Flags 4 >> >>"},
      {53, "<< /Subtype /TrueType /BaseFont /Arial,BoldItalic >>"},
      {60, stream("/Type /XObject /Subtype /Form /BBox [0 0 1 1] /Resources << /Font << /F9 62 0 R >> "
                  "/XObject << /Self 60 0 R >> >>",
                  "")},
      {61, stream("/Type /XObject /Subtype /Image /Width 1 /Height 1 /Resources << /Font << /Z 64 0 R >> >>",
                  "x")},
      {62, "<< /Subtype /Type3 /Name /T3 /CharProcs << >> /Resources << /Font << /G 63 0 R >> >> >>"},
      {63,
       "<< /Subtype /Type1 /BaseFont /Georgia /FontDescriptor << /Flags 34 /FontWeight 700 /ItalicAngle -12 "
       ">> >>"},
      {64, "<< /Subtype /Type1 /BaseFont /Unreached >>"},
      {80, "<< /Subtype /FreeText /Rect [0 0 1 1] /AP << /N 81 0 R /D << /Off 82 0 R >> >> >>"},
      {81,
       stream("/Subtype /Form /Resources << /Font << /Helv << /Subtype /Type1 /BaseFont /Courier >> >> >>",
              "")},
      {82,
       stream("/Subtype /Form /Resources << /Font << /Cour << /Subtype /Type1 /BaseFont /Courier >> >> >>",
              "")},
  };
  const StructureReport report = report_of(f);
  // The two flags are embedded and subset; the prefix "ABCDEF+" marks the subset. Each font
  // without its own program names a substitute and the reason for it. Georgia gets a serif bold
  // italic from its descriptor: /Flags 34 includes the serif bit (2), the weight is 700 and the
  // italic angle is -12. The Type3 font needs no substitute, because its glyphs are drawn by the
  // file itself, and takes its name from /Name for want of a /BaseFont.
  const std::vector<FontEntry> expected = {
      {"ABCDEF+Calibri", "TrueType", true, true, "WinAnsiEncoding with differences", std::nullopt,
       std::nullopt},
      {"Arial,BoldItalic", "TrueType", false, false, std::nullopt, "NimbusSans-BoldItalic",
       "standard font under another name"},
      {"Courier", "Type1", false, false, std::nullopt, "NimbusMonoPS-Regular", "standard font"},
      {"Georgia", "Type1", false, false, std::nullopt, "NimbusRoman-BoldItalic",
       "closest standard font to the font's descriptor"},
      {"Helvetica-Bold", "Type1", false, false, "WinAnsiEncoding", "NimbusSans-Bold", "standard font"},
      {"MSMincho-Identity-H", "Type0/CIDFontType2", false, false, "Identity-H", "DroidSansFallbackFull",
       "CJK fallback for the Japan1 character collection"},
      {"T3", "Type3", true, false, std::nullopt, std::nullopt, std::nullopt},
  };
  EXPECT_EQ(report.fonts, expected);
  EXPECT_TRUE(report.warnings.empty());

  // A report without the fonts part leaves the list empty and reads the
  // other parts as before.
  const auto bytes = file_of(f);
  auto document = cos::Document::open(bytes);
  ASSERT_TRUE(document.has_value());
  const pages::PageList list = pages::walk(*document);
  ReportParts parts;
  parts.fonts = false;
  StructureReport without = inspect_structure(*document, list.pages, bytes->size(), parts);
  EXPECT_TRUE(without.fonts.empty());
  without.fonts = report.fonts;
  EXPECT_EQ(without.annotations, report.annotations);
  EXPECT_EQ(without.warnings, report.warnings);
}

TEST(InspectFonts, ProgramKindsAndEncodings) {
  struct Case {
    std::string font;
    std::string kind;
    std::optional<std::string> encoding;
    bool embedded;
  };
  // For a /FontFile3 the kind comes from the program's own /Subtype and not from the font's, so a
  // TrueType font can be reported as OpenType. A composite font adds the kind of its descendant
  // after a slash, if it has one. An encoding dictionary without a base is "built-in", and a CMap
  // stream is named by its /CMapName or, without one, as "embedded CMap".
  const std::vector<Case> cases = {
      {"/Subtype /Type1 /FontDescriptor << /FontFile3 30 0 R >>", "Type1C", std::nullopt, true},
      {"/Subtype /TrueType /FontDescriptor << /FontFile3 31 0 R >>", "OpenType", std::nullopt, true},
      {"/Subtype /Type1 /FontDescriptor << /FontFile 32 0 R >> /Encoding << /Differences [1 /a] >>", "Type1",
       "built-in with differences", true},
      {"/Subtype /MMType1 /Encoding << >>", "MMType1", "built-in", false},
      {"/Subtype /Type0 /Encoding 33 0 R /DescendantFonts [<< /Subtype /CIDFontType0 /FontDescriptor << "
       "/FontFile3 34 0 R >> >>]",
       "Type0/CIDFontType0C", "UniJIS-UCS2-H", true},
      {"/Subtype /Type0 /Encoding 35 0 R", "Type0", "embedded CMap", false},
      {"/Subtype /Type42", "Type42", std::nullopt, false},
      {"", "unknown", std::nullopt, false},
  };
  Fixture f;
  std::string fonts;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    // The names F0 to F7 have a single digit each, so the report's order by name is the order of
    // the cases. Ten cases or fewer keep it that way; "F10" would sort before "F2".
    f.objects[static_cast<std::uint32_t>(100 + i)] = fmt::format("<< /BaseFont /F{} {} >>", i, cases[i].font);
    fonts += fmt::format("/F{} {} 0 R ", i, 100 + i);
  }
  f.pages = {"/Resources << /Font << " + fonts + " >> >>"};
  f.objects[30] = stream("/Subtype /Type1C", "");
  f.objects[31] = stream("/Subtype /OpenType", "");
  f.objects[32] = stream("", "");
  f.objects[33] = stream("/Type /CMap /CMapName /UniJIS-UCS2-H", "");
  f.objects[34] = stream("/Subtype /CIDFontType0C", "");
  f.objects[35] = stream("/Type /CMap", "");
  const StructureReport report = report_of(f);
  ASSERT_EQ(report.fonts.size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const FontEntry& font = report.fonts[i];  // F0..F7 sort in list order
    EXPECT_EQ(font.name, fmt::format("F{}", i));
    EXPECT_EQ(font.kind, cases[i].kind) << cases[i].font;
    EXPECT_EQ(font.encoding, cases[i].encoding) << cases[i].font;
    EXPECT_EQ(font.embedded, cases[i].embedded) << cases[i].font;
    // In these cases a substitute is named exactly when the file holds no font program.
    EXPECT_EQ(font.substitute.has_value(), !cases[i].embedded) << cases[i].font;
  }
}

TEST(InspectFonts, LimitsOnCountAndNesting) {
  // More distinct fonts than the list holds.
  Fixture many;
  std::string fonts;
  // The bound is inclusive, which makes one font more than the list may hold. Each has its own
  // /BaseFont, since equal entries would be merged and the limit not reached.
  for (std::size_t i = 0; i <= kMaxFonts; ++i)
    fonts += fmt::format("/F{} << /Subtype /Type1 /BaseFont /N{} >> ", i, i);
  many.pages = {"/Resources << /Font << " + fonts + " >> >>"};
  StructureReport report = report_of(many);
  EXPECT_EQ(report.fonts.size(), kMaxFonts);
  EXPECT_TRUE(has_warning(report, "the font list stops at 10000 fonts"));

  // Form XObjects nested deeper than the limit: the deepest font is not reached.
  Fixture deep;
  // Form i holds one font and the next form, so the number of fonts found equals the number of
  // forms entered. With two forms more than the limit, the fonts of the last two are missing. The
  // fonts start at 300 to stay clear of the forms from 100.
  const std::uint32_t levels = kMaxResourceDepth + 2;
  for (std::uint32_t i = 0; i < levels; ++i) {
    deep.objects[100 + i] =
        stream(fmt::format("/Subtype /Form /Resources << /XObject << /X {} 0 R >> /Font << /F {} 0 R >> >>",
                           101 + i, 300 + i),
               "");
    deep.objects[300 + i] = fmt::format("<< /Subtype /Type1 /BaseFont /Level{:02} >>", i);
  }
  deep.pages = {"/Resources << /XObject << /X 100 0 R >> >>"};
  report = report_of(deep);
  EXPECT_EQ(report.fonts.size(), kMaxResourceDepth);
  EXPECT_TRUE(has_warning(report, "nested deeper than 32 levels"));
}

// ---- Document-level entries ----

TEST(InspectDocument, InformationEntries) {
  Fixture f;
  f.trailer = "/Info 20 0 R";
  // The information dictionary mixes standard keys with custom ones. Custom values may be strings,
  // names, numbers or booleans and are turned into text.
  f.objects = {
      {20,
       "<< /Title (Report) /Author <FEFF004A00F6> /Company (ACME) /Rev 3 /Ratio 0.25 /Draft true "
       "/Kind /Memo /CreationDate (D:2024) /ModDate (D:2024) /Trapped /False /List [1 2] /Producer (P) >>"}};
  const StructureReport report = report_of(f);
  EXPECT_EQ(report.info.title, "Report");
  EXPECT_EQ(report.info.author, "Jö");
  EXPECT_EQ(report.info.producer, "P");
  EXPECT_FALSE(report.info.subject.has_value());
  EXPECT_FALSE(report.info.keywords.has_value());
  EXPECT_FALSE(report.info.creator.has_value());
  // Custom entries keep the order of the file. The dates and /Trapped are standard keys and do not
  // belong here, and the array under /List has no text form and is left out.
  EXPECT_EQ(report.info.custom,
            (std::vector<InfoEntry>{
                {"Company", "ACME"}, {"Rev", "3"}, {"Ratio", "0.25"}, {"Draft", "true"}, {"Kind", "Memo"}}));
  EXPECT_EQ(report.file_size, file_of(f)->size());

  Fixture none;
  EXPECT_EQ(report_of(none).info, DocumentInfo{});
}

TEST(InspectDocument, VersionAndFlags) {
  struct Case {
    std::string header;
    std::string catalog;
    std::map<std::uint32_t, std::string> objects;
    std::string version;
    bool tagged;
    bool javascript;
  };
  // The version is the higher of the header's and the catalog's, compared part by part, so 1.10 is
  // above 1.7. A /Version given as a string does not count. A document is tagged by /Marked true
  // or by a structure tree. JavaScript is found in the name tree even if that is empty, in
  // /OpenAction and its /Next actions, single or in an array, and in /AA; a /Next that leads back
  // to its own action must end.
  const std::vector<Case> cases = {
      {"1.4", "", {}, "1.4", false, false},
      {"1.4", "/Version /1.7", {}, "1.7", false, false},
      {"1.7", "/Version /1.5", {}, "1.7", false, false},
      {"1.7", "/Version /2.0", {}, "2.0", false, false},
      {"1.7", "/Version /1.10", {}, "1.10", false, false},
      {"1.7", "/Version (2.0)", {}, "1.7", false, false},
      {"1.7", "/MarkInfo << /Marked true >>", {}, "1.7", true, false},
      {"1.7", "/MarkInfo << /Marked false >>", {}, "1.7", false, false},
      {"1.7", "/StructTreeRoot 20 0 R", {{20, "<< /Type /StructTreeRoot >>"}}, "1.7", true, false},
      {"1.7", "/Names << /JavaScript 20 0 R >>", {{20, "<< /Names [] >>"}}, "1.7", false, true},
      {"1.7", "/OpenAction << /S /JavaScript /JS (1) >>", {}, "1.7", false, true},
      {"1.7",
       "/OpenAction << /S /GoTo /D [3 0 R /Fit] /Next [<< /S /URI >> 20 0 R] >>",
       {{20, "<< /S /JavaScript >>"}},
       "1.7",
       false,
       true},
      {"1.7",
       "/OpenAction 20 0 R",
       {{20, "<< /S /GoTo /D [3 0 R /Fit] /Next 20 0 R >>"}},
       "1.7",
       false,
       false},
      {"1.7", "/AA << /WC << /S /JavaScript /JS () >> >>", {}, "1.7", false, true},
      {"1.7", "/AA << /WC << /S /Named /N /Print >> >>", {}, "1.7", false, false},
  };
  for (const Case& c : cases) {
    Fixture f;
    f.version = c.header;
    f.catalog = c.catalog;
    f.objects = c.objects;
    const StructureReport report = report_of(f);
    EXPECT_EQ(report.version, c.version) << c.catalog;
    EXPECT_EQ(report.tagged, c.tagged) << c.catalog;
    EXPECT_EQ(report.has_javascript, c.javascript) << c.catalog;
    EXPECT_FALSE(report.encrypted);
  }
}

TEST(InspectDocument, OpeningDestination) {
  struct Case {
    std::string catalog;
    std::optional<OpenDestination> expected;
    bool warned;
  };
  // The two stores of named destinations again: /intro is in the old dictionary and (start) in a
  // node of the name tree, so the cases cover a lookup in each.
  const std::string names =
      " /Dests << /intro [4 0 R /XYZ 10 20 null] >> /Names << /Dests << /Kids [20 0 R] >> >>";
  // A warning is due when the file asks for a destination that cannot be found: an unknown name,
  // or object 20, which is a name tree node and no page. An action of another kind, such as
  // JavaScript, asks for no destination and gives neither a result nor a warning. A name may stand
  // directly in /OpenAction or in a /GoTo action.
  const std::vector<Case> cases = {
      {"", std::nullopt, false},
      {"/OpenAction [4 0 R /FitH 700]", OpenDestination{1, {View::FitH{700.f}}}, false},
      {"/OpenAction << /S /GoTo /D (start) >>" + names, OpenDestination{0, {View::Fit{}}}, false},
      {"/OpenAction << /S /GoTo /D /intro >>" + names,
       OpenDestination{1, {View::Xyz{10.f, 20.f, std::nullopt}}}, false},
      {"/OpenAction /intro" + names, OpenDestination{1, {View::Xyz{10.f, 20.f, std::nullopt}}}, false},
      {"/OpenAction (nowhere)" + names, std::nullopt, true},
      {"/OpenAction [20 0 R /Fit]", std::nullopt, true},
      {"/OpenAction << /S /JavaScript /JS () >>", std::nullopt, false},
  };
  for (const Case& c : cases) {
    Fixture f;
    f.pages = {"", ""};
    f.catalog = c.catalog;
    f.objects = {{20, "<< /Names [(start) 21 0 R] >>"}, {21, "[3 0 R /Fit]"}};
    const StructureReport report = report_of(f);
    EXPECT_EQ(report.open_destination, c.expected) << c.catalog;
    EXPECT_EQ(has_warning(report, "opening destination"), c.warned) << c.catalog;
  }
}

TEST(InspectDocument, HostileNameTreesEndAtTheirLimits) {
  // A name tree whose kids refer back to the root and a chain deeper than
  // the depth limit: both end without crashing, the deep one with a warning.
  Fixture f;
  f.catalog = "/Names << /EmbeddedFiles 20 0 R >>";
  f.objects[20] = "<< /Kids [20 0 R 100 0 R] >>";
  for (std::uint32_t i = 0; i < kMaxNameTreeDepth + 5; ++i) {
    // Each node has a kid and one file of its own, so every level that is read adds one attachment
    // and their number shows how deep the walk went: f0 to f31 for a limit of 32.
    f.objects[100 + i] = fmt::format("<< /Kids [{} 0 R] /Names [(f{}) << /F (f{}) >>] >>", 101 + i, i, i);
  }
  const StructureReport report = report_of(f);
  EXPECT_EQ(report.attachments.size(), kMaxNameTreeDepth);
  EXPECT_TRUE(has_warning(report, "the embedded files tree is nested deeper than 32 levels"));
}

TEST(InspectDocument, EmptyDocumentWithoutCatalogEntries) {
  // The same report from the overload that walks the pages itself.
  Fixture f;
  f.pages = {"", ""};
  const auto bytes = file_of(f);
  auto document = cos::Document::open(bytes);
  ASSERT_TRUE(document.has_value());
  // The number passed is not the length of the bytes on purpose: file_size repeats what the caller
  // gives and is not measured from the document.
  const StructureReport report = inspect_structure(*document, 1234);
  EXPECT_EQ(report.version, "1.7");
  EXPECT_EQ(report.file_size, 1234u);
  EXPECT_TRUE(report.outline.empty());
  EXPECT_TRUE(report.annotations.empty());
  EXPECT_TRUE(report.fields.empty());
  EXPECT_EQ(report.xfa, XfaKind::None);
  EXPECT_TRUE(report.warnings.empty());
}

}  // namespace
}  // namespace vexa::render::inspect
