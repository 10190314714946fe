// The page list: finding the tree, walk order, what is skipped, inherited
// attributes, copy costs, and the two limits with what they leave unlisted.
#include "pages/page_tree.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "cos/writer.hpp"
#include "pages/geometry.hpp"
#include "pages/tests/page_fixture.hpp"

namespace vexa::pages {
namespace {

using fixture::Obj;

// Builds small PDF documents from object text, walks their page trees and compares the listed
// pages, inherited values, warnings and unlisted kids with what a case expects. Table-driven tests
// put a catalog in front of the case's objects, assemble a document and read the result back as id
// strings or as written dictionaries. The walk-order and inheritance cases run twice, once with
// plain objects and once with objects read from an object stream. expect_keeping_agrees then holds
// walk_keeping to the result of the full walk on the same document. Two tests change the document
// with set_object before they walk it.
constexpr const char* kCatalog = "<< /Type /Catalog /Pages 2 0 R >>";
constexpr const char* kPage = "<< /Type /Page >>";

// Keeps order and repeats, so one vector comparison checks both the walk order and how often a
// page is listed. A page written directly inside /Kids has no object number and comes out as "0 0
// R".
std::vector<std::string> ids_of(const std::vector<PageEntry>& pages) {
  std::vector<std::string> out;
  for (const PageEntry& p : pages) out.push_back(fmt::format("{}", p.id));
  return out;
}

// Two dictionaries are compared through the writer's text, so plain string equality is enough and
// a mismatch prints as readable PDF syntax.
std::string written(const cos::Dictionary& dict) {
  cos::Bytes out;
  cos::writer::write_dictionary(dict, out);
  return std::string(cos::as_chars(out));
}

// The catalog 1 0 R naming the root 2 0 R, then the case's own objects.
std::vector<Obj> with_catalog(std::vector<Obj> objects) {
  // Object 1 is taken by the catalog, so a case numbers its own objects from 2 up. The vector is a
  // copy, which leaves the case's table as it was for the second document built from it.
  objects.insert(objects.begin(), Obj{1, kCatalog});
  return objects;
}

// The objects of generation 0 in one object stream of a file (the others
// in the file itself), so that they are read from the stream's data.
cos::Document in_object_stream(const std::vector<Obj>& objects) {
  // The number must differ from those of the case's objects: the stream's own index entry is
  // stored last and would replace an object of the same number.
  constexpr std::uint32_t kStream = 1000;
  std::string head;
  std::string body;
  cos::XrefMap index;
  std::uint64_t count = 0;
  for (const Obj& o : objects) {
    // PDF allows only objects of generation 0 inside an object stream, so the others wait for the
    // second loop.
    if (o.generation != 0) continue;
    // The offset is the size of the body before this object is added, counted from the start of
    // the body. The catalog text is 33 characters plus a newline, so a catalog followed by object
    // 2 gives the head "1 0 2 34 ".
    head += fmt::format("{} {} ", o.number, body.size());
    // The newline keeps neighbouring objects apart; without it a number at the end of one could
    // run into the start of the next.
    body += o.text + "\n";
    // The entry takes the object's position in the stream, counted from 0, and after the loop the
    // same counter is the total written as /N.
    index[o.number] = cos::XrefEntry::in_stream(kStream, count++);
  }
  std::string text = "%PDF-1.7\n";
  for (const Obj& o : objects) {
    if (o.generation == 0) continue;
    // The offset must be taken before the text is appended, since a cross-reference entry points
    // at the object's own "number generation obj" line.
    index[o.number] = cos::XrefEntry::in_file(text.size(), o.generation);
    text += fmt::format("{} {} obj\n{}\nendobj\n", o.number, o.generation, o.text);
  }
  index[kStream] = cos::XrefEntry::in_file(text.size(), 0);
  // /First is the length of the head because the body starts right after it. /Length covers head
  // and body, and leaves out the newline written before endstream.
  text += fmt::format(
      "{} 0 obj\n<< /Type /ObjStm /N {} /First {} /Length {} >>\nstream\n{}{}\nendstream\nendobj\n", kStream,
      count, head.size(), head.size() + body.size(), head, body);
  // The text has no cross-reference table or trailer of its own. Both are handed over as ready
  // values, so the document is assembled here and not opened from bytes.
  cos::Document::Parts parts;
  parts.source = cos::ByteBuffer::make(text.begin(), text.end());
  parts.xref = cos::Xref::from_map(std::move(index));
  parts.trailer = fixture::parse_dict("<< /Root 1 0 R >>");
  return cos::Document::assemble(std::move(parts));
}

// walk_keeping lists what walk lists and stops where it stops, each page
// with only the kept keys of walk's entry (the first `whole` pages whole).
void expect_keeping_agrees(const cos::Document& doc, const WalkLimits& limits = {}) {
  // The full walk runs under the same limits as the kept ones, so its truncation point, warnings
  // and unlisted kids are the reference for them all.
  const PageList all = walk(doc, limits);
  // The sets cover keeping nothing, keeping one key that pages do not inherit beside one that they
  // do, and a mix that includes /Kids, which a page may hold itself.
  const std::vector<std::vector<std::string_view>> key_sets = {
      {}, {"Annots", "Rotate"}, {"Type", "Resources", "MediaBox", "Kids"}};
  for (const auto& keys : key_sets) {
    for (std::size_t whole : {0, 1}) {
      SCOPED_TRACE(fmt::format("keeping {} ({} whole)", fmt::join(keys, " "), whole));
      const PageList kept = walk_keeping(doc, keys, whole, limits);
      // This has to be an ASSERT, because the loop below indexes kept.pages by the positions of
      // all.pages. On failure it leaves only this helper, and the calling test goes on.
      ASSERT_EQ(ids_of(kept.pages), ids_of(all.pages));
      EXPECT_EQ(kept.truncated, all.truncated);
      EXPECT_EQ(kept.warnings, all.warnings);
      EXPECT_EQ(kept.unlisted, all.unlisted);
      for (std::size_t i = 0; i < all.pages.size(); ++i) {
        // The expected dictionary is built in the order of walk's entry. With one whole page, page
        // 0 is expected with all its entries and page 1 with just those in `keys`.
        cos::Dictionary expected;
        for (const auto& e : all.pages[i].dictionary.entries()) {
          if (i < whole || std::find(keys.begin(), keys.end(), e.key) != keys.end())
            expected.set(e.key, e.value);
        }
        EXPECT_EQ(written(kept.pages[i].dictionary), written(expected)) << "page " << i;
      }
    }
  }
}

// The catalog has to be reached through a reference in the trailer, while /Pages may be a direct
// dictionary, a node or a single page. When /Pages names something below the root, /Parent is
// followed upwards: naming node 4 still lists 3 0 R before 5 0 R, because the walk starts at
// object 2, which holds both. A /Parent that is itself a page stops the climb, and the named page
// is listed alone.
TEST(PageTree, FindsTheTreeFromTheTrailer) {
  struct Case {
    std::string name;
    std::vector<Obj> objects;
    std::string trailer;
    std::vector<std::string> pages;
  };
  // Shared by the cases that vary only the trailer, so a different result there can come from
  // /Root alone.
  const std::vector<Obj> ordinary = {{1, kCatalog}, {2, "<< /Type /Pages /Kids [3 0 R] >>"}, {3, kPage}};
  const std::vector<Case> cases = {
      {"ordinary tree", ordinary, "<< /Root 1 0 R >>", {"3 0 R"}},
      {"no /Root", ordinary, "<< /Size 4 >>", {}},
      {"/Root is a direct dictionary", ordinary, "<< /Root << /Type /Catalog /Pages 2 0 R >> >>", {}},
      {"/Root names a missing object", ordinary, "<< /Root 9 0 R >>", {}},
      {"/Root is not a dictionary",
       {{1, "42"}, {2, "<< /Kids [3 0 R] >>"}, {3, kPage}},
       "<< /Root 1 0 R >>",
       {}},
      {"/Pages is a direct dictionary",
       {{1, "<< /Pages << /Type /Pages /Kids [3 0 R] >> >>"}, {3, kPage}},
       "<< /Root 1 0 R >>",
       {"3 0 R"}},
      {"/Pages names a page whose /Parent is the root",
       {{1, "<< /Pages 3 0 R >>"},
        {2, "<< /Type /Pages /Kids [4 0 R 3 0 R] >>"},
        {3, "<< /Type /Page /Parent 2 0 R >>"},
        {4, kPage}},
       "<< /Root 1 0 R >>",
       {"4 0 R", "3 0 R"}},
      {"/Pages names a node below the root",
       {{1, "<< /Pages 4 0 R >>"},
        {2, "<< /Type /Pages /Kids [3 0 R 4 0 R] >>"},
        {3, kPage},
        {4, "<< /Type /Pages /Parent 2 0 R /Kids [5 0 R] >>"},
        {5, kPage}},
       "<< /Root 1 0 R >>",
       {"3 0 R", "5 0 R"}},
      {"a /Parent that is no node is not followed",
       {{1, "<< /Pages 3 0 R >>"}, {2, kPage}, {3, "<< /Type /Page /Parent 2 0 R >>"}},
       "<< /Root 1 0 R >>",
       {"3 0 R"}},
      {"/Pages is not a reference", {{1, "<< /Pages 2 >>"}, {2, kPage}}, "<< /Root 1 0 R >>", {}},
      {"/Pages names a page", {{1, "<< /Pages 3 0 R >>"}, {3, kPage}}, "<< /Root 1 0 R >>", {"3 0 R"}},
      {"/Pages names a page without /Type",
       {{1, "<< /Pages 3 2 R >>"}, {3, "<< /MediaBox [0 0 1 1] >>", 2}},
       "<< /Root 1 0 R >>",
       {"3 2 R"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The trailer is passed explicitly here, since it is what several cases vary.
    const cos::Document doc = fixture::document(c.objects, c.trailer);
    EXPECT_EQ(ids_of(list(doc)), c.pages);
  }
}

// A node is entered once, but a page is listed wherever it is named. With kids [4 2 3] under root
// 2 and kids [4 5 2] under node 4, the walk enters 4, passes over 4, lists 5, passes over 2, goes
// back to the root, passes over 2 again and lists 3. So a loop ends without a fault in the result,
// and a repeated page keeps its places.
TEST(PageTree, WalksDepthFirstAndSkipsWhatIsNoPage) {
  struct Case {
    std::string name;
    std::vector<Obj> objects;  // besides the catalog; the root is 2 0 R
    std::vector<std::string> pages;
  };
  // /Type /Page decides before /Kids does: object 4 of the classification case is listed itself
  // and its kid 8 is not. Without that type a dictionary with /Kids is walked as a node, whatever
  // its /Type says, and a /Pages node without /Kids adds nothing. A /Kids reference is followed
  // one step, to an array or to a node's array, and not through a second reference. An array
  // shared by two nodes gives its pages under the first one only, hence 5, 7 and then 6.
  const std::vector<Case> cases = {
      {"depth first, left to right",
       {{2, "<< /Type /Pages /Kids [3 0 R 4 0 R 7 0 R] >>"},
        {4, "<< /Type /Pages /Kids [5 0 R 6 0 R] >>"},
        {3, kPage},
        {5, kPage},
        {6, kPage},
        {7, kPage}},
       {"3 0 R", "5 0 R", "6 0 R", "7 0 R"}},
      {"a page repeated in one /Kids is listed at each place",
       {{2, "<< /Type /Pages /Kids [3 0 R 4 0 R 3 0 R] >>"}, {3, kPage}, {4, kPage}},
       {"3 0 R", "4 0 R", "3 0 R"}},
      {"a page under two parents is listed under each",
       {{2, "<< /Type /Pages /Kids [4 0 R 5 0 R] >>"},
        {4, "<< /Type /Pages /Kids [3 0 R 6 0 R] >>"},
        {5, "<< /Type /Pages /Kids [6 0 R 3 0 R 7 0 R] >>"},
        {3, kPage},
        {6, kPage},
        {7, kPage}},
       {"3 0 R", "6 0 R", "6 0 R", "3 0 R", "7 0 R"}},
      {"kids naming the node itself and an ancestor",
       {{2, "<< /Type /Pages /Kids [4 0 R 2 0 R 3 0 R] >>"},
        {4, "<< /Type /Pages /Kids [4 0 R 5 0 R 2 0 R] >>"},
        {3, kPage},
        {5, kPage}},
       {"5 0 R", "3 0 R"}},
      {"a direct page is listed without an id, other direct kids are skipped",
       {{2, "<< /Type /Pages /Kids [<< /Type /Page >> 7 (3 0 R) /Page null [3 0 R] 3 0 R] >>"}, {3, kPage}},
       {"0 0 R", "3 0 R"}},
      {"a direct node is walked",
       {{2, "<< /Type /Pages /Kids [<< /Type /Pages /Kids [3 0 R << /Type /Page >>] >> 4 0 R] >>"},
        {3, kPage},
        {4, kPage}},
       {"3 0 R", "0 0 R", "4 0 R"}},
      {"missing objects and non-dictionaries are skipped",
       {{2, "<< /Type /Pages /Kids [8 0 R 9 0 R 10 0 R 3 0 R] >>"},
        {9, "[4 0 R]"},
        {10, "/Page"},
        {3, kPage}},
       {"3 0 R"}},
      {"a kid whose generation does not match is skipped",
       {{2, "<< /Type /Pages /Kids [3 1 R 4 1 R] >>"}, {3, kPage}, {4, kPage, 1}},
       {"4 1 R"}},
      {"classification by /Type and /Kids",
       {{2, "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R 6 0 R] >>"},
        {3, "<< /Kids [7 0 R] >>"},
        {4, "<< /Type /Page /Kids [8 0 R] >>"},
        {5, "<< /Type /Pages >>"},
        {6, "<< /Type /Template /Kids [9 0 R] >>"},
        {7, kPage},
        {8, kPage},
        {9, kPage}},
       {"7 0 R", "4 0 R", "9 0 R"}},
      {"/Kids of the wrong kind contribute nothing",
       {{2, "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] >>"},
        {3, "<< /Type /Pages /Kids 6 >>"},
        {4, "<< /Type /Pages /Kids (6 0 R) >>"},
        {5, kPage},
        {6, kPage}},
       {"5 0 R"}},
      {"a tree that counts no page leaves a page object no node holds alone",
       {{2, "<< /Type /Pages /Kids [] /Count 0 >>"}, {3, kPage}},
       {}},
      {"/Kids as a reference to an array",
       {{2, "<< /Type /Pages /Kids 3 0 R >>"}, {3, "[4 0 R 5 0 R]"}, {4, kPage}, {5, kPage}},
       {"4 0 R", "5 0 R"}},
      {"/Kids as a reference to a node walks that node's kids",
       {{2, "<< /Type /Pages /Kids 3 0 R >>"}, {3, "<< /Type /Pages /Kids [4 0 R] >>"}, {4, kPage}},
       {"4 0 R"}},
      {"a /Kids reference held by a /Kids target is not followed",
       {{2, "<< /Type /Pages /Kids 3 0 R >>"}, {3, "<< /Kids 4 0 R >>"}, {4, "[5 0 R]"}, {5, kPage}},
       {}},
      {"two nodes sharing one /Kids array",
       {{2, "<< /Type /Pages /Kids [3 0 R 4 0 R 6 0 R] >>"},
        {3, "<< /Type /Pages /Kids 9 0 R >>"},
        {4, "<< /Type /Pages /Kids 9 0 R >>"},
        {9, "[5 0 R 7 0 R]"},
        {5, kPage},
        {6, kPage},
        {7, kPage}},
       {"5 0 R", "7 0 R", "6 0 R"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const cos::Document doc = fixture::document(with_catalog(c.objects));
    const PageList result = walk(doc);
    EXPECT_EQ(ids_of(result.pages), c.pages);
    // Passing over a kid is not truncation: no case here comes near a limit, so odd kids must
    // leave the flag and the warnings untouched.
    EXPECT_FALSE(result.truncated);
    EXPECT_TRUE(result.warnings.empty());
    expect_keeping_agrees(doc);
    // A case with an object of another generation, such as 4 1 R, is read partly from the stream
    // and partly from the file text.
    const cos::Document streamed = in_object_stream(with_catalog(c.objects));
    EXPECT_EQ(ids_of(walk(streamed).pages), c.pages);
    expect_keeping_agrees(streamed);
  }
}

// The inherited keys are /Resources, /MediaBox, /CropBox and /Rotate, appended in that order after
// the page's own entries. Others, such as /UserUnit and /Annots, stay on the node. In the
// nearest-ancestor case page 4 gets /Rotate 180 from node 3, not 90 from the root, and the rest
// from the root. Page 5 keeps its /Rotate 0 and its null /Resources, because a key that is present
// counts as set whatever its value.
TEST(PageTree, PagesInheritTheFourKeysFromTheNearestAncestor) {
  struct Case {
    std::string name;
    std::vector<Obj> objects;        // besides the catalog; the root is 2 0 R
    std::vector<std::string> pages;  // each page's expected dictionary
  };
  const std::vector<Case> cases = {
      {"an inherited key is appended after the page's own",
       {{2, "<< /Type /Pages /Kids [3 0 R] /MediaBox [0 0 595 842] /Count 1 >>"},
        {3, "<< /Type /Page /Parent 2 0 R >>"}},
       {"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] >>"}},
      {"the nearest ancestor wins; the page's own value, even null or 0, stays",
       {{2,
         "<< /Type /Pages /Rotate 90 /CropBox [0 0 10 10] /Resources 9 0 R /MediaBox [0 0 1 1]"
         " /UserUnit 2 /Annots [] /Kids [3 0 R] >>"},
        {3, "<< /Type /Pages /Rotate 180 /Kids [4 0 R 5 0 R] >>"},
        {4, "<< /Type /Page >>"},
        {5, "<< /Type /Page /Rotate 0 /Resources null >>"}},
       {"<< /Type /Page /Resources 9 0 R /MediaBox [0 0 1 1] /CropBox [0 0 10 10] /Rotate 180 >>",
        "<< /Type /Page /Rotate 0 /Resources null /MediaBox [0 0 1 1] /CropBox [0 0 10 10] >>"}},
      {"a node's values do not reach its siblings",
       {{2, "<< /Type /Pages /Kids [3 0 R 5 0 R] >>"},
        {3, "<< /Type /Pages /Rotate 90 /Resources << /Font << /F1 8 0 R >> >> /Kids [4 0 R] >>"},
        {4, kPage},
        {5, kPage}},
       {"<< /Type /Page /Resources << /Font << /F1 8 0 R >> >> /Rotate 90 >>", kPage}},
      {"values reach pages through a /Kids reference",
       {{2, "<< /Type /Pages /MediaBox [0 0 5 5] /Kids 6 0 R >>"}, {6, "[3 0 R]"}, {3, kPage}},
       {"<< /Type /Page /MediaBox [0 0 5 5] >>"}},
      {"a page with /Type /Page and /Kids inherits as a page",
       {{2, "<< /Type /Pages /Rotate 270 /Kids [3 0 R] >>"}, {3, "<< /Type /Page /Kids [] >>"}},
       {"<< /Type /Page /Kids [] /Rotate 270 >>"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const cos::Document doc = fixture::document(with_catalog(c.objects));
    const std::vector<PageEntry> pages = list(doc);
    // The sizes must agree before the loop indexes both vectors.
    ASSERT_EQ(pages.size(), c.pages.size());
    for (std::size_t i = 0; i < pages.size(); ++i) {
      EXPECT_EQ(written(pages[i].dictionary), written(fixture::parse_dict(c.pages[i]))) << "page " << i;
      // One page alone, walked only up to it, is the same entry.
      const auto alone = entry_at(doc, i);
      ASSERT_TRUE(alone.has_value()) << "page " << i;
      EXPECT_EQ(written(alone->dictionary), written(pages[i].dictionary)) << "page " << i;
      EXPECT_EQ(alone->id, pages[i].id) << "page " << i;
    }
    // Indexes start at 0, so the page count itself is the first one past the end and has to give
    // no entry.
    EXPECT_FALSE(entry_at(doc, pages.size()).has_value());
    expect_keeping_agrees(doc);
    const cos::Document streamed = in_object_stream(with_catalog(c.objects));
    for (std::size_t i = 0; i < pages.size(); ++i) {
      // The entries from the stream are held against those of the plain document, so both ways of
      // storing the objects must give the same text for a page.
      const auto alone = entry_at(streamed, i);
      ASSERT_TRUE(alone.has_value()) << "page " << i;
      EXPECT_EQ(written(alone->dictionary), written(pages[i].dictionary)) << "page " << i;
    }
    expect_keeping_agrees(streamed);
  }
}

// A value costs a flat 56 units, plus the bytes of a string or the characters of a name without
// its slash. Arrays add the cost of their elements; dictionaries add the length of each key and
// the cost of its value. So << /A 1 >> costs 56 + 1 + 56 = 113, and a reference costs 56 whatever
// it points at.
TEST(PageTree, ValueSizeCountsEveryValueAndStopsAtDepth) {
  struct Case {
    std::string text;
    std::uint64_t size;
  };
  const std::vector<Case> cases = {
      {"null", 56},
      {"true", 56},
      {"-12", 56},
      {"1.5", 56},
      {"4 0 R", 56},
      {"(abc)", 59},
      {"<00ff>", 58},
      {"/Font", 60},
      {"[]", 56},
      {"[1 /A]", 56 + 56 + 57},
      {"<< /A 1 >>", 56 + 1 + 56},
      {"<< /Font << /F1 7 0 R >> >>", 56 + 4 + (56 + 2 + 56)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(value_size(fixture::parse(c.text)), c.size) << c.text;
  }

  // The stream costs 118 units: 56 for itself, 6 for the key name Length and 56 for the integer.
  // Its 1000 bytes of data would show at once if they were added.
  cos::Dictionary dict = fixture::parse_dict("<< /Length 3 >>");
  const cos::Object stream = cos::Object::stream(cos::Stream::create(dict, cos::Bytes(1000, 'x')));
  EXPECT_EQ(value_size(stream), 56 + 6 + 56) << "stream data are not counted";

  // Arrays nested n deep around an integer: the integer sits at depth n.
  auto nested = [](int n) {
    // Wraps from the inside out, so nested(2) is [[1]] and nested(n) holds n + 1 values.
    cos::Object value = cos::Object::integer(1);
    for (int i = 0; i < n; ++i) value = cos::Object::array({std::move(value)});
    return value;
  };
  // Depth 256 is the last one counted: 256 arrays and the integer make 257 values, 14392 units.
  // One level more gives the largest 64-bit number, which stands for a cost that no budget can
  // meet.
  EXPECT_EQ(value_size(nested(256)), 56u * 257);
  EXPECT_EQ(value_size(nested(257)), UINT64_MAX);
  // Plain addition of the outer array and the null, 56 units each, would wrap round to 111 and
  // make a value that is too deep look cheap.
  EXPECT_EQ(value_size(cos::Object::array({nested(257), cos::Object::null()})), UINT64_MAX) << "saturates";
}

// A flat tree: the root 2 0 R (with `root_entries`) over pages 3..7.
cos::Document flat_tree(std::string_view root_entries, std::string_view page4 = kPage) {
  // The tree has six objects to visit, the root and five pages. `page4` lets a case give the
  // second page a value of its own while the others go on inheriting.
  return fixture::document(with_catalog({
      {2, fmt::format("<< /Type /Pages {} /Kids [3 0 R 4 0 R 5 0 R 6 0 R 7 0 R] >>", root_entries)},
      {3, kPage},
      {4, std::string(page4)},
      {5, kPage},
      {6, kPage},
      {7, kPage},
  }));
}

// A limit stops the walk before the page that would pass it. With four visits allowed, the root,
// 3, 4 and 5 use them up and 6 and 7 stay unlisted. With six the whole tree fits, and reaching the
// limit exactly is not truncation.
TEST(PageTree, LimitsEndTheWalkAndSaySo) {
  const cos::ObjectId root{2, 0};
  // An empty slot in an unlisted kid's list, meaning that no ancestor gives a value for that key.
  const std::optional<cos::ObjectId> none;
  struct Case {
    std::string name;
    cos::Document doc;
    // The copy budget is spent by each page that takes a value from an ancestor. 339 is three
    // copies at 113 units; 338 pays for two and leaves 112, one too few for a third. If page 4 has
    // its own /Resources it costs nothing, so the same 339 reaches 3, 4, 5 and 6.
    WalkLimits limits;
    std::vector<std::string> pages;
    std::string warning;  // empty: not truncated
    // Each entry pairs a kid's id with four slots in the order of kInheritedKeys, naming the
    // nearest node that holds the value. The slots give the source and not a copy, so reporting
    // these kids does not spend the budget that ran out.
    std::vector<UnlistedKid> unlisted;
    // The pages the default limits list.
    std::size_t all = 5;
  };
  // << /A 1 >> costs 113 units.
  const std::vector<Case> cases = {
      {"visited limit reached with nothing left",
       flat_tree("/MediaBox 9 0 R"),
       {.max_visited = 6},
       {"3 0 R", "4 0 R", "5 0 R", "6 0 R", "7 0 R"},
       "",
       {}},
      {"visited limit: the root counts",
       flat_tree("/MediaBox 9 0 R"),
       {.max_visited = 4},
       {"3 0 R", "4 0 R", "5 0 R"},
       "page list truncated after 3 pages: the page tree reaches the limit of 4 objects",
       {{{6, 0}, {none, root, none, none}}, {{7, 0}, {none, root, none, none}}}},
      {"copy budget for exactly three copies",
       flat_tree("/Resources << /A 1 >>"),
       {.copy_budget = 339},
       {"3 0 R", "4 0 R", "5 0 R"},
       "page list truncated after 3 pages: inherited page attributes exceed the copy budget of 339 units",
       {{{6, 0}, {root, none, none, none}}, {{7, 0}, {root, none, none, none}}}},
      {"copy budget one unit short",
       flat_tree("/Resources << /A 1 >>"),
       {.copy_budget = 338},
       {"3 0 R", "4 0 R"},
       "page list truncated after 2 pages: inherited page attributes exceed the copy budget of 338 units",
       {{{5, 0}, {root, none, none, none}},
        {{6, 0}, {root, none, none, none}},
        {{7, 0}, {root, none, none, none}}}},
      {"a page with its own value costs nothing",
       flat_tree("/Resources << /A 1 >>", "<< /Type /Page /Resources << >> >>"),
       {.copy_budget = 339},
       {"3 0 R", "4 0 R", "5 0 R", "6 0 R"},
       "page list truncated after 4 pages: inherited page attributes exceed the copy budget of 339 units",
       {{{7, 0}, {root, none, none, none}}}},
      {"unlisted kids in document order, without visited ones",
       fixture::document(with_catalog({
           {2, "<< /Type /Pages /Kids [3 0 R 4 0 R 8 0 R 2 0 R 8 0 R] >>"},
           {4, "<< /Type /Pages /Rotate 90 /Kids [5 0 R 6 0 R 4 0 R 7 0 R] >>"},
           {3, kPage},
           {5, kPage},
           {6, kPage},
           {7, kPage},
           {8, kPage},
       })),
       {.max_visited = 4},
       {"3 0 R", "5 0 R"},
       "page list truncated after 2 pages: the page tree reaches the limit of 4 objects",
       {{{6, 0}, {none, none, none, cos::ObjectId{4, 0}}},
        {{7, 0}, {none, none, none, cos::ObjectId{4, 0}}},
        {{8, 0}, {none, none, none, none}}},
       6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const PageList result = walk(c.doc, c.limits);
    EXPECT_EQ(ids_of(result.pages), c.pages);
    EXPECT_EQ(result.truncated, !c.warning.empty());
    // A truncated walk gives exactly one warning and a complete one gives none.
    EXPECT_EQ(result.warnings, c.warning.empty() ? std::vector<std::string>{} : std::vector{c.warning});
    EXPECT_EQ(result.unlisted, c.unlisted);
    // Walking the same document without the case's limits shows that the shorter list comes from
    // the limits and not from the tree.
    EXPECT_EQ(ids_of(list(c.doc)).size(), c.all) << "the default limits list every page";
    // walk_keeping has to charge the budget for inherited values even when it does not keep their
    // keys. Otherwise, with no keys kept, it would go past the page where walk stops.
    expect_keeping_agrees(c.doc, c.limits);
  }
}

// A caller that reorders pages by rewriting the root's /Kids keeps the pages
// a truncated walk did not reach by keeping its unlisted kids, with the
// values they inherited from the nodes they are taken out of.
TEST(PageTree, UnlistedKidsLetARewriteKeepEveryPage) {
  cos::Document doc = fixture::document(with_catalog({
      {2, "<< /Type /Pages /MediaBox [0 0 200 100] /Kids [3 0 R 4 0 R 7 0 R] /Count 4 >>"},
      {3, "<< /Type /Page /Parent 2 0 R >>"},
      {4, "<< /Type /Pages /Parent 2 0 R /Rotate 90 /Kids [5 0 R 6 0 R] /Count 2 >>"},
      {5, "<< /Type /Page /Parent 4 0 R >>"},
      {6, "<< /Type /Page /Parent 4 0 R >>"},
      {7, "<< /Type /Page /Parent 2 0 R >>"},
  }));
  ASSERT_EQ(ids_of(list(doc)), (std::vector<std::string>{"3 0 R", "5 0 R", "6 0 R", "7 0 R"}));

  // The four visits go to the root, page 3, node 4 and page 5. That leaves 6, with /Rotate from
  // node 4 and /MediaBox from the root, and 7, with /MediaBox from the root.
  const PageList capped = walk(doc, {.max_visited = 4});
  ASSERT_TRUE(capped.truncated);
  ASSERT_EQ(ids_of(capped.pages), (std::vector<std::string>{"3 0 R", "5 0 R"}));

  // Move the second listed page to the front: listed pages carry their
  // inherited values in their entries, unlisted kids get theirs copied.
  cos::Array kids;
  for (std::size_t i : {1, 0}) {
    const PageEntry& page = capped.pages[i];
    cos::Dictionary dict = page.dictionary;
    // Page 5 used to hang under node 4, which drops out of the new /Kids, so its /Parent has to
    // name the root now.
    dict.set("Parent", cos::Object::reference(2, 0));
    doc.set_object(page.id.number, page.id.generation, cos::Object::dictionary(std::move(dict)));
    kids.push_back(cos::Object::reference(page.id));
  }
  for (const UnlistedKid& kid : capped.unlisted) {
    // Unlike a listed entry, this is the kid's dictionary as stored, without any inherited value,
    // which is why the loop below fills them in.
    cos::Dictionary dict = *doc.resolve_dictionary(cos::Object::reference(kid.id));
    for (std::size_t i = 0; i < kInheritedKeys.size(); ++i) {
      // The kid's own value goes first, and an empty slot means there is nothing to copy.
      if (!kid.inherited_from[i] || dict.contains(kInheritedKeys[i])) continue;
      const auto from = doc.resolve_dictionary(cos::Object::reference(*kid.inherited_from[i]));
      // Node 4 is still in the document, though no longer in the new list, so its /Rotate 90 can
      // be read for page 6.
      dict.set(std::string(kInheritedKeys[i]), *from->get(kInheritedKeys[i]));
    }
    dict.set("Parent", cos::Object::reference(2, 0));
    doc.set_object(kid.id.number, kid.id.generation, cos::Object::dictionary(std::move(dict)));
    kids.push_back(cos::Object::reference(kid.id));
  }
  // Starting from the stored root keeps its /MediaBox and its /Count 4, which stays right because
  // the four pages are all still there.
  cos::Dictionary root = *doc.resolve_dictionary(cos::Object::reference(2, 0));
  root.set("Kids", cos::Object::array(std::move(kids)));
  doc.set_object(2, 0, cos::Object::dictionary(std::move(root)));

  const std::vector<PageEntry> after = list(doc);
  ASSERT_EQ(ids_of(after), (std::vector<std::string>{"5 0 R", "3 0 R", "6 0 R", "7 0 R"}));
  for (const PageEntry& page : after) {
    SCOPED_TRACE(fmt::format("{}", page.id));
    EXPECT_EQ(page_box(page.dictionary, doc), (Rect{0, 0, 200, 100}));
    // Pages 5 and 6 still show the 90 degrees of node 4, which the tree no longer contains; 3 and
    // 7 were never under it and stay at 0.
    EXPECT_EQ(rotation(page.dictionary, doc), page.id.number == 5 || page.id.number == 6 ? 90 : 0);
  }
}

// Many nodes sharing one /Kids array that lists them all: the array is
// walked once, not once per node (which would take quadratic time).
TEST(PageTree, SharedKidsArrayIsWalkedOnce) {
  constexpr std::uint32_t kNodes = 50'000;
  // Starts above the objects 1 to 4 that the test uses for the catalog, root, shared array and
  // page.
  constexpr std::uint32_t kFirst = 10;
  cos::Document doc = fixture::document(with_catalog({{2, "<< /Type /Pages /Kids 3 0 R >>"}, {4, kPage}}));
  cos::Array shared;
  for (std::uint32_t n = kFirst; n < kFirst + kNodes; ++n) {
    // Each node's /Kids leads back to the array that lists the node. Walking the array once per
    // node would read about 50,000 times 50,001 entries, some 2.5 billion.
    doc.set_object(n, 0, fixture::parse("<< /Type /Pages /Kids 3 0 R >>"));
    shared.push_back(cos::Object::reference(n, 0));
  }
  // The page comes last, so it is reached only after all the nodes before it have been dealt with.
  // It also shows that the default limits leave room for 50,000 nodes.
  shared.push_back(cos::Object::reference(4, 0));
  doc.set_object(3, 0, cos::Object::array(std::move(shared)));
  // The clock starts after the document is built, so only the walk and the formatting of its ids
  // are timed.
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(ids_of(list(doc)), (std::vector<std::string>{"4 0 R"}));
  // Linear: well under a second; walking the array per node takes minutes.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
}

TEST(PageTree, ReadsTheTreeOfAFile) {
  const auto bytes = fixture::file(
      {
          {1, "<< /Type /Catalog /Pages 2 0 R >>"},
          {2, "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /MediaBox [0 0 300 400] >>"},
          // A page held by a stream object uses the stream's dictionary.
          {3, "<< /Type /Page /Length 2 >>\nstream\nq\n\nendstream"},
          // Written as generation 1 but named as 4 0 R: not the same object.
          {4, kPage, 1},
          // A node held by a stream object: its kids are walked as well.
          {5, "<< /Type /Pages /Rotate 90 /Kids [6 0 R] /Length 0 >>\nstream\n\nendstream"},
          {6, "<< /Type /Page >>"},
      },
      "/Root 1 0 R");
  // Here the objects come through the parser from the bytes of a file, with a cross-reference
  // table and trailer to read.
  const auto doc = cos::Document::open(bytes);
  ASSERT_TRUE(doc.has_value()) << doc.error().fmt();
  const std::vector<PageEntry> pages = list(*doc);
  ASSERT_EQ(ids_of(pages), (std::vector<std::string>{"3 0 R", "6 0 R"}));
  // The stream's own /Length stays in the page's entry, and the inherited /MediaBox follows it.
  EXPECT_EQ(written(pages[0].dictionary),
            written(fixture::parse_dict("<< /Type /Page /Length 2 /MediaBox [0 0 300 400] >>")));
  EXPECT_EQ(written(pages[1].dictionary),
            written(fixture::parse_dict("<< /Type /Page /MediaBox [0 0 300 400] /Rotate 90 >>")));
  expect_keeping_agrees(*doc);
}

}  // namespace
}  // namespace vexa::pages
