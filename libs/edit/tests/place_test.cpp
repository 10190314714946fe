// Placing the program's own streams on a page: the wrap plan of a page's
// content, where new streams and wrappers go in /Contents, the resources
// marks draw with, and that a wrapped page still draws what it drew.
#include "edit/marks/place.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "content/content.hpp"
#include "cos/save_options.hpp"
#include "cos/save_writer.hpp"
#include "edit/page_content.hpp"
#include "render/session.hpp"
#include "render_fixture.hpp"
#include "testing/object_fixture.hpp"
#include "testing/pdf_builder.hpp"

namespace vexa::edit::place {

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// WrapPlan and outside the unnamed one below; moved there, a failed comparison would no longer use
// it. The kind prints as its number, and of the wrapper pairs only their count is shown, so two
// plans that differ just in the positions of a pair print alike.
void PrintTo(const WrapPlan& plan, std::ostream* out) {
  *out << "{kind " << static_cast<int>(plan.kind) << ", first_loose " << plan.first_loose << ", pairs "
       << plan.wrapper_pairs.size() << ", saves " << plan.open_saves << ", marked " << plan.open_marked
       << ", tail \"" << std::string(plan.tail.begin(), plan.tail.end()) << "\", uncertain "
       << plan.tail_uncertain << ", stops_early " << plan.stops_early << "}";
}

namespace {

namespace objects = testing::objects;
using cos::Bytes;
using cos::Object;
using Kind = WrapPlan::Kind;

// One stream of a page's /Contents: its /SVMark (none when empty) and data.
struct Piece {
  std::string mark;
  std::string data;
};

// The dictionary gets no /Filter, so the data is stored as given and tests can compare it byte for
// byte. An empty mark leaves /SVMark out altogether, which is what makes the stream one of the
// page's own; an empty name would be a tag.
Object plain_stream(const Piece& piece) {
  cos::Dictionary dict;
  if (!piece.mark.empty()) dict.set("SVMark", Object::name(piece.mark));
  return Object::stream(cos::Stream::create(std::move(dict), Bytes(piece.data.begin(), piece.data.end())));
}

// Pieces take the numbers from here up, clear of the catalog, page tree and page at 1 to 3. Tests
// put further objects at 20 and above, so a page of more than ten pieces would run into those.
constexpr std::uint32_t kFirstStream = 10;
// Must name the page object that placed_page and page_file write as object 3, since the calls that
// take a page's id instead of its entry are given this.
constexpr cos::ObjectId kPlacedPage{3, 0};

// A one-page document (page 3 0 R, media box 200 x 200) whose /Contents is
// an array of the pieces, stored as objects 10, 11, ...; with `contents`
// the page's /Contents is that value text instead.
cos::Document placed_page(const std::vector<Piece>& pieces, std::string page_extra = "",
                        std::optional<std::string> contents = std::nullopt) {
  std::string array = "[";
  for (std::size_t i = 0; i < pieces.size(); ++i) array += fmt::format("{} 0 R ", kFirstStream + i);
  array += "]";
  // Three cases meet in the /Contents part: no `contents` writes the array built above, an empty
  // string leaves the key out of the page, and other text goes in as it stands, for example "10 0
  // R" for a single reference.
  cos::Document doc = objects::document({
      {1, "<< /Type /Catalog /Pages 2 0 R >>"},
      {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
      {3, fmt::format("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] {} {} >>", page_extra,
                      contents ? (contents->empty() ? std::string() : "/Contents " + *contents)
                               : "/Contents " + array)},
  });
  // The references in the page's array resolve only once this loop has run. The pieces are stored
  // whatever /Contents says, so a test that gives its own value text can still refer to 10 0 R.
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    doc.set_object(kFirstStream + static_cast<std::uint32_t>(i), 0, plain_stream(pieces[i]));
  }
  return doc;
}

// The same references, in the same order, as the array placed_page writes for `count` pieces, for
// tests that hand a content list straight to wrap_page_content. Three pieces give 10 0 R, 11 0 R
// and 12 0 R.
std::vector<Object> refs(std::size_t count) {
  std::vector<Object> out;
  for (std::size_t i = 0; i < count; ++i) out.push_back(Object::reference(kFirstStream + i, 0));
  return out;
}

pages::PageEntry first_page(const cos::Document& doc) {
  const std::vector<pages::PageEntry> list = pages::list(doc);
  // A function that returns a value cannot use ASSERT, so the failure is recorded here and an
  // empty entry is returned; front() on an empty list would be undefined.
  EXPECT_FALSE(list.empty());
  return list.empty() ? pages::PageEntry{} : list.front();
}

std::string decoded(const cos::Document& doc, const Object& entry) {
  const cos::ObjectPtr value = doc.resolve(entry);
  // Problems come back as text in angle brackets, not as a failure of their own, so they show up
  // inside the layout string that a test compares.
  if (!value->as_stream()) return "<not a stream>";
  auto data = value->as_stream()->decode(1 << 20);
  return data ? std::string(data->begin(), data->end()) : "<undecodable>";
}

// Value text as the object writer writes it.
std::string canon(std::string_view text) { return objects::written(objects::parse(text)); }

std::string visible(std::string text) {
  for (char& c : text) {
    if (c == '\n') c = '|';
  }
  return text;
}

// The page's /Contents, one word per entry: "#i" for the i-th original
// piece, "open" for an opening wrapper, "close(...)" for a closing one with
// its data (line feeds shown as |), "Kind:data" for a new mark stream.
std::string layout(const cos::Document& doc, std::size_t originals) {
  // The page object is fetched from the document afresh, so the result shows what was stored and
  // not what an entry listed earlier still holds. Only a direct array is spelled out, which means
  // that a test expecting entries also checks that the page has an array of its own.
  const cos::ObjectPtr page = doc.get_object(kPlacedPage.number, kPlacedPage.generation);
  const cos::Object* contents = page->as_dictionary()->get("Contents");
  if (contents == nullptr) return "<no contents>";
  if (!contents->as_array()) return "<not a direct array>";
  std::string out;
  for (const Object& entry : *contents->as_array()) {
    if (!out.empty()) out += ' ';
    const std::optional<cos::ObjectId> id = entry.as_reference();
    if (!id) {
      out += "<direct>";
    } else if (id->number >= kFirstStream && id->number < kFirstStream + originals) {
      out += fmt::format("#{}", id->number - kFirstStream);
    } else {
      const std::optional<std::string> mark = mark_of_stream(doc, entry);
      const std::string data = decoded(doc, entry);
      if (mark == "Wrap") {
        // The opening wrapper has a single form, so its bytes are compared exactly. A stream
        // tagged Wrap with other data is shown as a closing one, data included, so a misspelt
        // opening wrapper appears as "close(...)" in the failure.
        out += data == "q %VEXA\n" ? "open" : "close(" + visible(data) + ")";
      } else {
        out += mark.value_or("<unmarked>") + ":" + data;
      }
    }
  }
  return out;
}

TEST(PlaceClosingWrapper, AcceptsOnlyTheWrittenForms) {
  struct Case {
    std::string data;
    bool accepted;
  };
  // The accepted full form is a line feed, then EMC lines, then Q lines, the last of them carrying
  // the %VEXA comment and ending in one line feed. EMC may not follow a Q, because marked content
  // opened inside the page's groups has to end before they are restored. The row with zero bytes
  // gives its length, 22, since a string made from the literal alone would end at the first zero.
  const std::vector<Case> cases = {
      {"\nQ %VEXA\n", true},
      {"Q %VEXA\n", true},
      {"\nQ\nQ\nQ %VEXA\n", true},
      {"\nEMC\nQ %VEXA\n", true},
      {"\nEMC\nEMC\nQ\nQ %VEXA\n", true},
      {"\nEMC\nQ\n", false},
      // The short form runs into a piece before it ("EMCQ", "QQ").
      {"\nEMCQ %VEXA\n", false},
      {"\nQQ %VEXA\n", false},
      {"\nQ %VEXA\n\n", false},
      {"\nQ %VEXA", false},
      {"\nQ\nEMC\nQ %VEXA\n", false},
      {" \nQ %VEXA\n", false},
      {"q %VEXA\n", false},
      {"", false},
      // After a tail piece that closes what the content left open.
      {"\n] %VEXA\n\nQ %VEXA\n", true},
      {"\n) ] null >> %VEXA\n\nEMC\nQ\nQ %VEXA\n", true},
      {std::string("\n\0\0\nEI %VEXA\n\nQ %VEXA\n", 22), true},
      // The short restore never follows a tail piece, and only closing
      // tokens go in one.
      {"\n] %VEXA\nQ %VEXA\n", false},
      {"\n] Q %VEXA\n\nQ %VEXA\n", false},
      {"\n] %VEXA\n", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(is_closing_wrapper(cos::as_bytes(c.data)), c.accepted) << visible(c.data);
  }
}

// Writes `open` depth times and then `close` depth times, so nested("/P BMC ", 2, "EMC ") is "/P
// BMC /P BMC EMC EMC ". Without `close` the levels stay open.
std::string nested(std::string_view open, std::size_t depth, std::string_view close = "") {
  std::string out;
  for (std::size_t i = 0; i < depth; ++i) out += open;
  for (std::size_t i = 0; i < depth; ++i) out += close;
  return out;
}

TEST(PlaceWrapPlan, JudgesThePagesContent) {
  // One level more than is accepted. The row "deepest accepted nesting" stands at exactly
  // kMaxMarkedDepth, so the two together pin the limit to the level.
  const std::string too_deep = nested("/P BMC ", kMaxMarkedDepth + 1);
  struct Case {
    std::string name;
    std::vector<Piece> pieces;
    WrapPlan plan;
  };
  // The expected plans list kind, first_loose, wrapper_pairs, open_saves and open_marked, then,
  // where given, tail, tail_uncertain and stops_early. first_loose is a stream index: for "q",
  // "Q", "BT ET" it is 2, because the first two streams form one whole group and the loose text
  // starts in the third. Contained plans carry an index too, that of the last stream that begins
  // outside a group: 1 for two streams of "q Q", but 0 for the nested wrappers, whose later
  // streams all begin inside the first one.
  const std::vector<Case> cases = {
      {"no streams", {}, {Kind::Contained, 0, {}, 0, 0}},
      {"one group", {{"", "q 0 0 10 10 re f Q"}}, {Kind::Contained, 0, {}, 0, 0}},
      {"groups in two streams", {{"", "q Q"}, {"", "q Q"}}, {Kind::Contained, 1, {}, 0, 0}},
      {"text outside a group", {{"", "BT ET"}}, {Kind::Loose, 0, {}, 0, 0}},
      {"loose tail", {{"", "q Q"}, {"", "1 0 0 rg"}}, {Kind::Loose, 1, {}, 0, 0}},
      {"group split over streams", {{"", "q"}, {"", "Q"}, {"", "BT ET"}}, {Kind::Loose, 2, {}, 0, 0}},
      {"open marked content", {{"", "q Q /P BMC"}}, {Kind::Loose, 0, {}, 0, 1}},
      {"ends in a comment", {{"", "q Q % note"}}, {Kind::Loose, 0, {}, 0, 0}},
      // The second stream continues the first one's comment: no wrapper
      // may go in front of it.
      {"comment across streams", {{"", "q Q %abc"}, {"", "def\nBT ET"}}, {Kind::Loose, 0, {}, 0, 0}},
      {"open save and marked content", {{"", "q /P <<>> BDC"}}, {Kind::Unbalanced, 0, {}, 1, 1}},
      {"two open saves", {{"", "q q 0 0 10 10 re f"}}, {Kind::Unbalanced, 0, {}, 2, 0}},
      // A Q with nothing to restore takes the opening wrapper's q: readers
      // that stop at the closing wrapper's Q then do not draw the marks.
      {"stray restore", {{"", "Q /P BMC"}}, {Kind::Unbalanced, 0, {}, 0, 1, {}, false, true}},
      // Once the pairing is broken, the q still open are not counted.
      {"broken pairing with a q open", {{"", "q Q Q q"}}, {Kind::Unbalanced, 0, {}, 0, 0, {}, false, true}},
      {"q with operands", {{"", "1 q Q"}}, {Kind::Unbalanced, 0, {}, 0, 0}},
      {"open text object", {{"", "q BT Q"}}, {Kind::Unbalanced, 0, {}, 0, 0}},
      {"ET without BT", {{"", "ET"}}, {Kind::Unbalanced, 0, {}, 0, 0}},
      {"open path", {{"", "q Q 0 0 m"}}, {Kind::Unbalanced, 0, {}, 0, 0}},
      {"clip left pending", {{"", "0 0 10 10 re W"}}, {Kind::Unbalanced, 0, {}, 0, 0}},
      {"operands left over", {{"", "q Q 1 2"}}, {Kind::Unbalanced, 0, {}, 0, 0}},
      {"marked content tag not a name", {{"", "q Q (x) BMC"}}, {Kind::Loose, 0, {}, 0, 0}},
      {"deepest accepted nesting",
       {{"", nested("/P BMC ", kMaxMarkedDepth, "EMC ")}},
       {Kind::Loose, 0, {}, 0, 0}},
      {"nested too deeply", {{"", too_deep}}, {Kind::TooDeep, 0, {}, 0, 0}},
      {"wrapped page",
       {{"Wrap", "q %VEXA\n"}, {"", "BT ET"}, {"Wrap", "\nQ %VEXA\n"}, {"Added", "q Q"}},
       {Kind::Contained, 3, {{0, 2}}, 0, 0}},
      {"wrapper look-alikes without the tag",
       {{"", "q %VEXA\n"}, {"", "BT ET"}, {"", "\nQ %VEXA\n"}},
       {Kind::Contained, 0, {}, 0, 0}},
      {"nested wrappers",
       {{"Wrap", "q %VEXA\n"},
        {"Wrap", "q %VEXA\n"},
        {"", "q"},
        {"Wrap", "\nQ\nQ %VEXA\n"},
        {"Wrap", "\nQ %VEXA\n"}},
       {Kind::Contained, 0, {{1, 3}, {0, 4}}, 0, 0}},
  };
  for (const Case& c : cases) {
    const cos::Document doc = placed_page(c.pieces);
    // The plan is compared as a whole, so a row that leaves out the last three members also
    // demands their default values.
    EXPECT_EQ(wrap_page_content(doc, refs(c.pieces.size())), c.plan) << c.name;
  }
}

TEST(PlaceWrapPlan, ContentThatCannotBeReadIsNotAnalysed) {
  cos::Document doc = placed_page({{"", "q Q"}});
  // A filter name that no decoder knows makes the stream's data unreadable although the object
  // itself is a proper stream.
  cos::Dictionary unknown_filter;
  unknown_filter.set("Filter", Object::name("NoSuchDecode"));
  doc.set_object(20, 0, Object::stream(cos::Stream::create(unknown_filter, Bytes{'x'})));
  doc.set_object(21, 0, Object::integer(5));
  // Content that cannot be analysed is reported as Unbalanced from stream 0 with nothing counted,
  // so a caller that wraps by the plan puts its wrapper around the whole list.
  const WrapPlan not_analysed{Kind::Unbalanced, 0, {}, 0, 0};
  // One unreadable entry spoils the list even though the stream before it is a whole group. The
  // last list repeats that same readable stream once more than kMaxContentStreams, so the count
  // alone can be what stops the analysis.
  const std::vector<std::vector<Object>> lists = {
      {Object::reference(10, 0), Object::reference(20, 0)},
      {Object::reference(21, 0)},
      {Object::reference(99, 0)},
      std::vector<Object>(kMaxContentStreams + 1, Object::reference(10, 0)),
  };
  for (std::size_t i = 0; i < lists.size(); ++i) {
    EXPECT_EQ(wrap_page_content(doc, lists[i]), not_analysed) << i;
  }
}

TEST(PlaceOnTop, PutsWrappersAndMarksWhereTheLayoutSays) {
  struct Case {
    std::string name;
    std::vector<Piece> pieces;
    // When set, the mark goes behind the page's content: after a Background stream that leads the
    // list, and in front of a Watermark, an opening wrapper or the page's own content. These rows
    // expect no wrapper, since a mark drawn first cannot be affected by what the content leaves
    // open.
    bool behind;
    std::string kind;
    // The whole /Contents in the notation of layout().
    std::string expected;
  };
  const Piece background{"Background", "q Q"};
  const Piece watermark{"Watermark", "q Q"};
  // With a mark on top, the opening wrapper goes in front of stream first_loose and the closing
  // one after the last stream. For "q Q" followed by "BT ET" that gives "#0 open #1 close", which
  // leaves the finished group outside. Marks that lead the list behind the page also stay outside;
  // when there is nothing else, as in "only behind marks, unbalanced", no wrapper is written even
  // though that mark leaves a path open.
  const std::vector<Case> cases = {
      {"no streams", {}, false, "Added", "Added:X"},
      {"contained", {{"", "q Q"}}, false, "Added", "#0 Added:X"},
      {"loose text", {{"", "BT ET"}}, false, "Added", "open #0 close(|Q %VEXA|) Added:X"},
      {"loose tail", {{"", "q Q"}, {"", "BT ET"}}, false, "Edited", "#0 open #1 close(|Q %VEXA|) Edited:X"},
      {"comment into the next stream",
       {{"", "q Q %abc"}, {"", "def\nBT ET"}},
       false,
       "Added",
       "open #0 #1 close(|Q %VEXA|) Added:X"},
      {"open marked content", {{"", "q Q /P BMC"}}, false, "Added", "open #0 close(|EMC|Q %VEXA|) Added:X"},
      {"ends in a comment", {{"", "q Q % no line end"}}, false, "OCR", "open #0 close(|Q %VEXA|) OCR:X"},
      {"open save and marked content",
       {{"", "q /P <<>> BDC"}},
       false,
       "Added",
       "open #0 close(|EMC|Q|Q %VEXA|) Added:X"},
      {"stray restore", {{"", "Q /P BMC"}}, false, "Added", "open #0 close(|EMC|Q %VEXA|) Added:X"},
      {"unbalanced after behind marks",
       {background, {"", "q"}},
       false,
       "Added",
       "#0 open #1 close(|Q|Q %VEXA|) Added:X"},
      {"only behind marks, unbalanced", {{"Background", "0 0 m"}}, false, "Added", "#0 Added:X"},
      {"background behind",
       {background, watermark, {"", "BT ET"}},
       true,
       "Background",
       "#0 Background:X #1 #2"},
      {"watermark behind", {background, watermark, {"", "BT ET"}}, true, "Watermark", "#0 Watermark:X #1 #2"},
      {"behind own content", {{"", "BT ET"}}, true, "Background", "Background:X #0"},
      {"behind a wrapped page",
       {{"Wrap", "q %VEXA\n"}, {"", "BT ET"}, {"Wrap", "\nQ %VEXA\n"}},
       true,
       "Watermark",
       "Watermark:X #0 #1 #2"},
      {"already wrapped",
       {{"Wrap", "q %VEXA\n"}, {"", "BT ET"}, {"Wrap", "\nQ %VEXA\n"}, {"Added", "q Q"}},
       false,
       "Added",
       "#0 #1 #2 #3 Added:X"},
      // A mark that draws outside a group makes the next placement wrap it.
      {"loose mark after the wrapper",
       {{"Wrap", "q %VEXA\n"}, {"", "BT ET"}, {"Wrap", "\nQ %VEXA\n"}, {"Added", "BT ET"}},
       false,
       "Added",
       "#0 #1 #2 open #3 close(|Q %VEXA|) Added:X"},
      // Content added later by other software leaves a q open: a second
      // pair goes around everything.
      {"unbalanced after the wrapper",
       {{"Wrap", "q %VEXA\n"}, {"", "BT ET"}, {"Wrap", "\nQ %VEXA\n"}, {"", "q"}},
       false,
       "Added",
       "open #0 #1 #2 #3 close(|Q|Q %VEXA|) Added:X"},
  };
  for (const Case& c : cases) {
    cos::Document doc = placed_page(c.pieces);
    // The content "X" is no real operator; it only has to be recognisable in the layout. The page
    // entry is listed anew for each document.
    auto placed = place_on_top(doc, first_page(doc), c.kind, cos::as_bytes(std::string_view("X")), c.behind);
    ASSERT_TRUE(placed) << c.name << ": " << placed.error().fmt();
    EXPECT_EQ(layout(doc, c.pieces.size()), c.expected) << c.name;
    // The returned id has to be that of the mark stream and not of a wrapper, which is stored in
    // the same call.
    EXPECT_EQ(mark_of_stream(doc, Object::reference(*placed)), c.kind) << c.name;
  }
}

// The page's loose text forces a wrapper, so the call stores three new objects: the mark, the
// opening wrapper and the closing wrapper, numbered in that order. In /Contents they stand as
// opening wrapper, page stream, closing wrapper, mark, which is why the wrappers are read from
// entries 0 and 2.
TEST(PlaceOnTop, MarkStreamIsCompressedAndNumberedBeforeItsWrappers) {
  cos::Document doc = placed_page({{"", "BT ET"}});
  const std::string content = "q 1 0 0 rg 0 0 5 5 re f Q";
  auto placed = place_on_top(doc, first_page(doc), "Added", cos::as_bytes(content), false);
  ASSERT_TRUE(placed);
  const cos::ObjectPtr mark = doc.get_object(placed->number, placed->generation);
  ASSERT_TRUE(mark->as_stream());
  EXPECT_EQ(objects::written(mark->as_stream()->dict), canon("<< /SVMark /Added /Filter /FlateDecode >>"));
  EXPECT_EQ(decoded(doc, Object::reference(*placed)), content);
  // Wrappers are unfiltered and numbered after the mark.
  const cos::ObjectPtr page = doc.get_object(3, 0);
  const cos::Array& contents = *page->as_dictionary()->get("Contents")->as_array();
  ASSERT_EQ(contents.size(), 4u);
  const cos::ObjectId open = *contents[0].as_reference();
  const cos::ObjectId close = *contents[2].as_reference();
  EXPECT_EQ(open.number, placed->number + 1);
  EXPECT_EQ(close.number, placed->number + 2);
  EXPECT_EQ(objects::written(doc.get_object(open.number, 0)->as_stream()->dict),
            canon("<< /SVMark /Wrap >>"));
}

// The page's own scale stands outside a group, so the first placement wraps it. After that the
// plan is Contained, and the second placement must append its mark without another pair; if the
// wrapper were not recognised, pairs would pile up with the marks.
TEST(PlaceOnTop, TwoPlacementsThenTheWrapperPairsFound) {
  cos::Document doc = placed_page({{"", "0.5 0 0 0.5 0 0 cm BT ET"}});
  for (const char* text : {"q A Q", "q B Q"}) {
    ASSERT_TRUE(place_on_top(doc, first_page(doc), "Added", cos::as_bytes(std::string_view(text)), false));
  }
  EXPECT_EQ(layout(doc, 1), "open #0 close(|Q %VEXA|) Added:q A Q Added:q B Q");
  const cos::Array contents = *doc.get_object(3, 0)->as_dictionary()->get("Contents")->as_array();
  const WrapPlan plan = wrap_page_content(doc, contents);
  EXPECT_EQ(plan.kind, Kind::Contained);
  // The list is opening wrapper, page stream, closing wrapper and two marks, so the pair is
  // entries 0 and 2, counted over the whole array and not over the wrappers.
  EXPECT_EQ(plan.wrapper_pairs, (std::vector<std::pair<std::size_t, std::size_t>>{{0, 2}}));
}

TEST(PlaceOnTop, ContentsGivenOtherwiseThanAsAnArray) {
  struct Case {
    std::string name;
    std::string contents;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"no /Contents", "", "Added:X"},
      {"one reference to a text stream", "10 0 R", "open #0 close(|Q %VEXA|) Added:X"},
      {"reference to an array", "20 0 R", "open #0 close(|Q %VEXA|) Added:X"},
  };
  for (const Case& c : cases) {
    // An empty `contents` drops the key, so the stored "BT ET" is not part of that page and its
    // mark needs no wrapper. The other two rows reach the same stream directly or through an array
    // object and must end alike, as a direct array on the page.
    cos::Document doc = placed_page({{"", "BT ET"}}, "", c.contents);
    // Stored for each row, also where the page does not refer to it, so that the check at the end
    // of the loop can be the same for all three.
    doc.set_object(20, 0, objects::parse("[10 0 R]"));
    ASSERT_TRUE(place_on_top(doc, first_page(doc), "Added", cos::as_bytes(std::string_view("X")), false))
        << c.name;
    EXPECT_EQ(layout(doc, 1), c.expected) << c.name;
    // A shared array object is left as it was.
    EXPECT_EQ(objects::written(*doc.get_object(20, 0)), "[10 0 R]") << c.name;
  }
}

// PDF syntax has no way to write a stream directly as a dictionary value, so the page is changed
// in memory. An array entry has to be a reference as well, hence the stream must be given a number
// before the list is built; the checks find it as the second of four entries, its data intact.
TEST(PlaceOnTop, DirectStreamBecomesAnObjectOfItsOwn) {
  cos::Document doc = placed_page({});
  cos::Object page = *doc.get_object(3, 0);
  page.as_dictionary()->set("Contents", plain_stream({"", "BT ET"}));
  doc.set_object(3, 0, page);
  ASSERT_TRUE(place_on_top(doc, first_page(doc), "Added", cos::as_bytes(std::string_view("X")), false));
  const cos::ObjectPtr placed = doc.get_object(3, 0);
  const cos::Array& contents = *placed->as_dictionary()->get("Contents")->as_array();
  ASSERT_EQ(contents.size(), 4u);
  ASSERT_TRUE(contents[1].as_reference());
  EXPECT_EQ(decoded(doc, contents[1]), "BT ET");
}

// Both pages name the array 5 0 R. Placing a mark on the first must give that page its own array
// of four entries (wrapper, content, wrapper, mark); writing into the shared one would draw the
// mark on the second page too.
TEST(PlaceOnTop, PagesSharingAContentsArrayStaySeparate) {
  cos::Document doc = objects::document({
      {1, "<< /Type /Catalog /Pages 2 0 R >>"},
      {2, "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>"},
      {3, "<< /Type /Page /Parent 2 0 R /Contents 5 0 R >>"},
      {4, "<< /Type /Page /Parent 2 0 R /Contents 5 0 R >>"},
      {5, "[10 0 R]"},
  });
  doc.set_object(10, 0, plain_stream({"", "BT ET"}));
  const std::string other_before = objects::written(*doc.get_object(4, 0));
  ASSERT_TRUE(place_on_top(doc, first_page(doc), "Added", cos::as_bytes(std::string_view("X")), false));
  EXPECT_EQ(objects::written(*doc.get_object(5, 0)), "[10 0 R]");
  EXPECT_EQ(objects::written(*doc.get_object(4, 0)), other_before);
  EXPECT_EQ(doc.get_object(3, 0)->as_dictionary()->get("Contents")->as_array()->size(), 4u);
}

// Refusal has to come before the document is touched. The written page shows that /Contents and
// /Resources are unchanged, and the object count shows that no mark or wrapper was stored and then
// left without use.
TEST(PlaceOnTop, NestingTooDeepRefusesAndAddsNothing) {
  cos::Document doc = placed_page({{"", nested("/P BMC ", kMaxMarkedDepth + 1)}});
  const std::string before = objects::written(*doc.get_object(3, 0));
  const std::size_t objects_before = doc.object_numbers().size();
  const Error expected = Error::message(std::string(kTooDeepMessage));
  EXPECT_EQ(prepare_page(doc, first_page(doc)), std::unexpected(expected));
  EXPECT_EQ(place_on_top(doc, first_page(doc), "Added", {}, false).error(), expected);
  EXPECT_EQ(objects::written(*doc.get_object(3, 0)), before);
  EXPECT_EQ(doc.object_numbers().size(), objects_before);
  // Behind the page no plan is needed.
  EXPECT_TRUE(place_on_top(doc, first_page(doc), "Background", {}, true));
}

// The entry is listed while object 3 is still a page, then the object is replaced by a number.
// prepare_page still succeeds with that entry, whereas the two calls that have to change the page
// object report its id.
TEST(PlaceOnTop, PageObjectThatIsNotADictionary) {
  cos::Document doc = placed_page({{"", "BT ET"}});
  pages::PageEntry page = first_page(doc);
  doc.set_object(3, 0, Object::integer(7));
  EXPECT_TRUE(prepare_page(doc, page));
  const Error expected = Error::cos(cos::Error::not_dictionary(kPlacedPage));
  EXPECT_EQ(place_on_top(doc, page, "Added", {}, false).error(), expected);
  EXPECT_EQ(add_mark_resources(doc, page, 0.5, {}).error(), expected);
  EXPECT_EQ(expected.fmt(), "object 3 0 R is not a dictionary");
}

// The transform placed here has no q of its own, so it acts on what follows until the wrapper's
// closing Q undoes it. In a nested page it goes after the outer opening wrapper, ahead of the
// inner one, and so covers the content of both. Without a wrapper nothing would undo it: the call
// then succeeds and adds nothing.
TEST(PlaceInsideWrap, GoesRightAfterTheOutermostOpeningWrapper) {
  struct Case {
    std::string name;
    std::vector<Piece> pieces;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"no wrapper", {{"", "BT ET"}}, "#0"},
      {"wrapped",
       {{"Background", "q Q"}, {"Wrap", "q %VEXA\n"}, {"", "BT ET"}, {"Wrap", "\nQ %VEXA\n"}},
       "#0 #1 HeaderFooter:0.9 0 0 0.9 10 10 cm #2 #3"},
      {"nested",
       {{"Wrap", "q %VEXA\n"},
        {"Wrap", "q %VEXA\n"},
        {"", "q"},
        {"Wrap", "\nQ\nQ %VEXA\n"},
        {"Wrap", "\nQ %VEXA\n"}},
       "#0 HeaderFooter:0.9 0 0 0.9 10 10 cm #1 #2 #3 #4"},
  };
  for (const Case& c : cases) {
    cos::Document doc = placed_page(c.pieces);
    ASSERT_TRUE(place_inside_wrap(doc, kPlacedPage, cos::as_bytes(std::string_view("0.9 0 0 0.9 10 10 cm"))))
        << c.name;
    EXPECT_EQ(layout(doc, c.pieces.size()), c.expected) << c.name;
  }
}

// --- Listing, replacing and removing marks ---------------------------

const Piece kOpen{"Wrap", "q %VEXA\n"};
// The tag and the exact bytes both matter: in the plan tests the same data without the Wrap tag is
// treated as the page's own content.
const Piece kClose{"Wrap", "\nQ %VEXA\n"};
// Untagged and outside a group, so a mark placed above it calls for a wrapper.
const Piece kOwn{"", "BT ET"};

TEST(PlaceMarks, ListedInContentsOrderWithoutWrappersOrOwnStreams) {
  cos::Document doc =
      placed_page({{"Background", "q Q"}, kOpen, kOwn, kClose, {"Added", "q Q"}, {"HeaderFooter", "q Q"}});
  const auto marks = list_marks(doc, kPlacedPage);
  ASSERT_TRUE(marks);
  // A mark's first member is its position in the whole /Contents array, wrappers and own streams
  // counted, so the three marks stand at 0, 4 and 5. Numbering the marks among themselves would
  // give 0, 1 and 2, which could not be used to edit the array.
  EXPECT_EQ(*marks, (std::vector<PageMark>{
                        {0, {10, 0}, "Background"}, {4, {14, 0}, "Added"}, {5, {15, 0}, "HeaderFooter"}}));
  const std::string page_before = objects::written(*doc.get_object(3, 0));

  const std::string content = "q 0 0 1 rg 0 0 9 9 re f Q";
  // Replacing swaps the data inside the same object, so the page's list need not change. The old
  // stream was unfiltered; the new one is compressed and keeps its /SVMark, without which it would
  // no longer be found as a mark.
  ASSERT_TRUE(replace_mark(doc, {14, 0}, cos::as_bytes(content)));
  EXPECT_EQ(decoded(doc, Object::reference(14, 0)), content);
  EXPECT_EQ(objects::written(doc.get_object(14, 0)->as_stream()->dict),
            canon("<< /SVMark /Added /Filter /FlateDecode >>"));
  EXPECT_EQ(objects::written(*doc.get_object(3, 0)), page_before);
  EXPECT_EQ(decoded(doc, Object::reference(12, 0)), "BT ET");

  // Only mark streams are replaced.
  for (const cos::ObjectId id :
       {cos::ObjectId{11, 0}, cos::ObjectId{12, 0}, cos::ObjectId{3, 0}, cos::ObjectId{77, 0}}) {
    const auto refused = replace_mark(doc, id, cos::as_bytes(content));
    ASSERT_FALSE(refused) << id.number;
    EXPECT_EQ(refused.error().fmt(), fmt::format("object {} 0 R is not a mark stream", id.number));
  }
}

TEST(PlaceMarks, RemovedWithTheWrappersTheyNoLongerNeed) {
  // Tagged with the same kind as a header drawn on top, so removing HeaderFooter takes both. If
  // the scale stayed behind, the page would remain shrunk with no header to make room for.
  const Piece shrink{"HeaderFooter", "0.9 0 0 0.9 10 10 cm"};
  struct Case {
    std::string name;
    std::vector<Piece> pieces;
    std::string kind;
    std::string expected;
    std::size_t count;
  };
  // A pair of wrappers goes when no mark is left after its closing one, and `count` includes the
  // wrappers removed. In "nested pairs" the removed mark stands alone inside the second pair; that
  // pair goes, then nothing follows the first pair either, so 1 + 2 + 2 = 5. In "wrapper with
  // nothing after it" the second pair goes, but the first stays because the Added stream still
  // follows it: 1 + 2 = 3.
  const std::vector<Case> cases = {
      {"last mark on top", {kOpen, kOwn, kClose, {"Watermark", "q Q"}}, "Watermark", "#1", 3},
      {"another mark stays on top",
       {kOpen, kOwn, kClose, {"Watermark", "q Q"}, {"HeaderFooter", "q Q"}},
       "Watermark",
       "#0 #1 #2 #4",
       1},
      {"shrink inside the wrapper",
       {kOpen, shrink, kOwn, kClose, {"HeaderFooter", "q Q"}},
       "HeaderFooter",
       "#2",
       4},
      {"background behind a wrapped page",
       {{"Background", "q Q"}, kOpen, kOwn, kClose},
       "Background",
       "#2",
       3},
      {"background with a watermark on top",
       {{"Background", "q Q"}, kOpen, kOwn, kClose, {"Watermark", "q Q"}},
       "Background",
       "#1 #2 #3 #4",
       1},
      {"background of an unwrapped page", {{"Background", "q Q"}, kOwn}, "Background", "#1", 1},
      {"nested pairs", {kOpen, kOwn, kClose, kOpen, {"Added", "BT ET"}, kClose}, "Added", "#1", 5},
      // A wrapper around a loose mark goes once nothing follows it.
      {"wrapper with nothing after it",
       {kOpen, kOwn, kClose, kOpen, {"Added", "BT ET"}, kClose, {"Watermark", "q Q"}},
       "Watermark",
       "#0 #1 #2 #4",
       3},
      // The page's content closes the wrapper's q itself: the pairs are
      // found by scanning the Wrap streams.
      {"page content with a stray restore", {kOpen, {"", "Q"}, kClose, {"Added", "q Q"}}, "Added", "#1", 3},
  };
  for (const Case& c : cases) {
    cos::Document doc = placed_page(c.pieces);
    const auto removed = remove_marks_of_kind(doc, kPlacedPage, c.kind);
    ASSERT_TRUE(removed) << c.name;
    EXPECT_EQ(*removed, c.count) << c.name;
    EXPECT_EQ(layout(doc, c.pieces.size()), c.expected) << c.name;
  }
}

TEST(PlaceMarks, NothingToRemoveLeavesThePageAsItWas) {
  // /Contents is a plain reference here. It must still be one afterwards: with no mark of the
  // kind, the list is not rebuilt as an array.
  cos::Document doc = placed_page({kOwn}, "", "10 0 R");
  const std::string before = objects::written(*doc.get_object(3, 0));
  EXPECT_EQ(remove_marks_of_kind(doc, kPlacedPage, "Watermark"), 0u);
  EXPECT_EQ(objects::written(*doc.get_object(3, 0)), before);
}

TEST(PlaceMarks, PlacedThenRemovedGivesBackThePage) {
  // The page leaves one q and one marked-content sequence open. The closing wrapper therefore
  // holds EMC for the sequence, Q for the page's own q and a last Q for the q of the opening
  // wrapper.
  cos::Document doc = placed_page({{"", "q 1 0 0 1 5 5 cm /P BMC"}});
  ASSERT_TRUE(place_on_top(doc, first_page(doc), "Watermark", cos::as_bytes(std::string_view("q Q")), false));
  ASSERT_TRUE(place_on_top(doc, first_page(doc), "Background", cos::as_bytes(std::string_view("q Q")), true));
  ASSERT_TRUE(place_inside_wrap(doc, kPlacedPage, cos::as_bytes(std::string_view("0.5 0 0 0.5 0 0 cm"))));
  EXPECT_EQ(layout(doc, 1),
            "Background:q Q open HeaderFooter:0.5 0 0 0.5 0 0 cm #0 close(|EMC|Q|Q %VEXA|) Watermark:q Q");
  // The first two removals return 1 because the watermark still lies on top and needs the
  // wrappers. With the watermark gone nothing needs them, so the last call removes the mark and
  // the pair, 3 streams, and the page's one stream is left.
  EXPECT_EQ(remove_marks_of_kind(doc, kPlacedPage, "HeaderFooter"), 1u);
  EXPECT_EQ(remove_marks_of_kind(doc, kPlacedPage, "Background"), 1u);
  EXPECT_EQ(remove_marks_of_kind(doc, kPlacedPage, "Watermark"), 3u);
  EXPECT_EQ(layout(doc, 1), "#0");
}

// --- Resources --------------------------------------------------------

std::string resources_of(const cos::Document& doc, std::uint32_t number = 3) {
  return objects::written(doc.get_object(number, 0)->as_dictionary()->get("Resources"));
}

constexpr std::string_view kHelv =
    "<</Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding>>";

// With no content given, Helvetica is added because the fonts in use are unknown. With content, a
// font is added when its name appears with the slash in front: "/SVCourBold" contains "/SVCour"
// and brings in Courier, while "SVTimes" without a slash brings in nothing. An opacity adds its
// graphics state in either case, full opacity included.
TEST(PlaceResources, StandardFontsAndOpacity) {
  const std::string helv(kHelv);
  const std::string times =
      "<</Type /Font /Subtype /Type1 /BaseFont /Times-Roman /Encoding /WinAnsiEncoding>>";
  const std::string cour = "<</Type /Font /Subtype /Type1 /BaseFont /Courier /Encoding /WinAnsiEncoding>>";
  struct Case {
    std::string name;
    std::optional<double> opacity;
    std::optional<std::string> content;
    std::string resources;
  };
  // Content that is known gets the fonts it names and no other; a page
  // that had no fonts gets no Font dictionary for content that names none.
  const std::vector<Case> cases = {
      {"no content", std::nullopt, std::nullopt, "<</Font <</SVHelv " + helv + ">>>>"},
      {"times named", std::nullopt, "/SVTimes 9 Tf", "<</Font <</SVTimes " + times + ">>>>"},
      {"helvetica and times named", std::nullopt, "/SVHelv 9 Tf /SVTimes 9 Tf",
       "<</Font <</SVHelv " + helv + " /SVTimes " + times + ">>>>"},
      {"longer courier name", std::nullopt, "/SVCourBold 9 Tf", "<</Font <</SVCour " + cour + ">>>>"},
      {"names without slash", std::nullopt, "SVTimes SVCour", "<<>>"},
      {"half opacity", 0.5, std::nullopt,
       "<</Font <</SVHelv " + helv + ">> /ExtGState <</SVGS50 <</Type /ExtGState /CA 0.5 /ca 0.5>>>>>>"},
      {"full opacity", 1.0, std::nullopt,
       "<</Font <</SVHelv " + helv + ">> /ExtGState <</SVGS100 <</Type /ExtGState /CA 1 /ca 1>>>>>>"},
  };
  for (const Case& c : cases) {
    // The page starts with no resources, so the dictionary written afterwards is exactly what the
    // call added.
    cos::Document doc = placed_page({});
    std::optional<cos::BytesView> content;
    if (c.content) content = cos::as_bytes(*c.content);
    auto names = standard_font_resource(doc, first_page(doc), c.opacity, content);
    ASSERT_TRUE(names) << c.name;
    EXPECT_FALSE(names->renamed()) << c.name;
    EXPECT_EQ(resources_of(doc), canon(c.resources)) << c.name;
  }
}

TEST(PlaceResources, OpacityNames) {
  const double nan = std::nan("");
  // The name holds the opacity in percent, rounded with halves going away from zero: 0.125 is 12.5
  // percent and gives 13, -0.125 gives -13. NaN counts as 0, and values too large for a 64-bit
  // integer are held at its limits, since converting them directly would be undefined in C++.
  const std::vector<std::pair<double, std::string>> cases = {
      {0.5, "SVGS50"},
      {0.255, "SVGS26"},
      {0.125, "SVGS13"},
      {0.0, "SVGS0"},
      {-0.125, "SVGS-13"},
      {nan, "SVGS0"},
      {1e30, "SVGS9223372036854775807"},
      {-1e30, "SVGS-9223372036854775808"},
  };
  for (const auto& [opacity, name] : cases) EXPECT_EQ(opacity_resource_name(opacity), name) << opacity;
}

TEST(PlaceResources, PagesOwnNamesAreNeverReplaced) {
  // The page already uses SVHelv for its own font, SVGS50 for its own
  // state and SVHelv_1 for something else; the parent's resources are
  // shared with other pages.
  cos::Document doc = objects::document({
      {1, "<< /Type /Catalog /Pages 2 0 R >>"},
      {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 /Resources 6 0 R >>"},
      {3, "<< /Type /Page /Parent 2 0 R /Contents [10 0 R] >>"},
      {5, "<< /Type /Font /Subtype /TrueType /BaseFont /Own >>"},
      {6,
       "<< /Font << /SVHelv 5 0 R /SVHelv_1 << /Type /Font /Subtype /Type1 /BaseFont /Symbol >> >> "
       "/ExtGState << /SVGS50 << /Type /ExtGState /BM /Multiply >> >> /XObject << /SVHelv_2 9 0 R >> >>"},
  });
  doc.set_object(10, 0, plain_stream({"", "q BT /SVHelv 12 Tf (x) Tj ET Q"}));
  const std::string shared_before = objects::written(*doc.get_object(6, 0));

  // SVHelv and SVHelv_1 both name fonts other than the one asked for, so the search goes on to
  // SVHelv_2. The page's XObject of that name does not count, because names need to be unique only
  // within one resource category. SVGS50 has a different state under it and becomes SVGS50_1.
  auto names =
      add_mark_resources(doc, first_page(doc), 0.5, std::vector<FontRequest>{{"SVHelv", "Helvetica"}});
  ASSERT_TRUE(names);
  EXPECT_TRUE(names->renamed());
  EXPECT_EQ((*names)["SVHelv"], "SVHelv_2");
  EXPECT_EQ((*names)["SVGS50"], "SVGS50_1");
  // A copy, so it can serve as the snapshot for the second request below. That the page has a
  // /Resources key at all shows that the parent's dictionary was taken over into the page before
  // being extended; a page's own key hides the inherited one, so the old entries have to come
  // along.
  const cos::Dictionary resources = *doc.get_object(3, 0)->as_dictionary()->get("Resources")->as_dictionary();
  const cos::Dictionary& fonts = *resources.get("Font")->as_dictionary();
  EXPECT_EQ(objects::written(fonts.get("SVHelv")), "5 0 R");
  EXPECT_EQ(objects::written(fonts.get("SVHelv_2")), canon(kHelv));
  EXPECT_EQ(objects::written(resources.get("ExtGState")->as_dictionary()->get("SVGS50")),
            canon("<< /Type /ExtGState /BM /Multiply >>"));
  EXPECT_EQ(objects::written(*doc.get_object(6, 0)), shared_before);

  // A second mark reuses what the first installed.
  auto again =
      add_mark_resources(doc, first_page(doc), 0.5, std::vector<FontRequest>{{"SVHelv", "Helvetica"}});
  ASSERT_TRUE(again);
  // The second request asks again for SVHelv and must arrive at SVHelv_2. Taking the next free
  // name instead would add another copy of the font with each mark.
  EXPECT_EQ(again->names, names->names);
  EXPECT_EQ(resources_of(doc), objects::written(Object::dictionary(resources)));
}

TEST(PlaceResources, EqualEntriesInAnotherOrderAreReused) {
  // Other writers store a dictionary's keys sorted; the font (here behind a
  // reference) and the opacity state are the marks' own all the same.
  cos::Document doc = objects::document({
      {1, "<< /Type /Catalog /Pages 2 0 R >>"},
      {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
      {3,
       "<< /Type /Page /Parent 2 0 R /Contents [10 0 R] /Resources << /Font << /SVHelv 5 0 R >> "
       "/ExtGState << /SVGS50 << /CA 0.5 /Type /ExtGState /ca 0.5 >> >> >> >>"},
      {5, "<< /BaseFont /Helvetica /Encoding /WinAnsiEncoding /Subtype /Type1 /Type /Font >>"},
  });
  doc.set_object(10, 0, plain_stream({"", "q BT /SVHelv 12 Tf (x) Tj ET Q"}));
  const std::string before = resources_of(doc);

  auto names =
      add_mark_resources(doc, first_page(doc), 0.5, std::vector<FontRequest>{{"SVHelv", "Helvetica"}});
  ASSERT_TRUE(names);
  EXPECT_FALSE(names->renamed());
  // The text is compared as written, so the reference 5 0 R must still stand there and not have
  // been replaced by a direct dictionary, nor the keys put in another order.
  EXPECT_EQ(resources_of(doc), before);
}

TEST(PlaceResources, OtherResourcesTakeAFreeName) {
  struct Case {
    std::string xobjects;
    std::string chosen;
    // The page's XObject names afterwards.
    std::size_t count;
  };
  // Each row asks for the name SVPic for object 8. A name is reused if it already refers to that
  // object, and skipped if it refers to another. With SVPic at 7 and SVPic_1 at 8 the answer is
  // SVPic_1 and the count stays at 2; with SVPic_1 at 9 a third entry, SVPic_2, is made. Objects
  // 7, 8 and 9 are not stored, so the references alone decide.
  const std::vector<Case> cases = {
      {"<< >>", "SVPic", 1},
      {"<< /Im0 7 0 R >>", "SVPic", 2},
      {"<< /SVPic 8 0 R >>", "SVPic", 1},
      {"<< /SVPic 7 0 R >>", "SVPic_1", 2},
      {"<< /SVPic 7 0 R /SVPic_1 8 0 R >>", "SVPic_1", 2},
      {"<< /SVPic 7 0 R /SVPic_1 9 0 R >>", "SVPic_2", 3},
  };
  for (const Case& c : cases) {
    cos::Document doc = placed_page({kOwn}, "/Resources << /XObject " + c.xobjects + " >>");
    // Kept from before the change on purpose and passed to both calls below. If the second call
    // wrote back the resources held in this entry, the XObject added by the first would be lost.
    const pages::PageEntry listed = first_page(doc);
    auto chosen = add_page_resource(doc, listed, "XObject", "SVPic", Object::reference(8, 0));
    ASSERT_TRUE(chosen) << c.xobjects;
    EXPECT_EQ(*chosen, c.chosen) << c.xobjects;
    // The entry listed before the change does not bring back the old
    // resources.
    ASSERT_TRUE(standard_font_resource(doc, listed, std::nullopt, std::nullopt));
    const cos::Dictionary resources = objects::dict_of(resources_of(doc));
    const cos::Dictionary& xobjects = *resources.get("XObject")->as_dictionary();
    EXPECT_EQ(objects::written(xobjects.get(c.chosen)), "8 0 R") << c.xobjects;
    EXPECT_EQ(xobjects.size(), c.count) << c.xobjects;
    EXPECT_TRUE(resources.get("Font")) << c.xobjects;
  }
}

TEST(PlaceResources, RenamingTouchesNameTokensOnly) {
  ResourceNames names;
  // SVCour maps to itself, the usual case of a name that was free, and must come out unchanged.
  names.names = {{"SVHelv", "SVHelv_1"}, {"SVGS50", "SVGS50_2"}, {"SVCour", "SVCour"}};
  // A name is replaced as a whole token: SVHelvBold merely begins with a renamed one and stays.
  // The same characters inside a string, a comment or inline image data are not a name; changing
  // them would alter the text shown or the image. The string row has an escaped parenthesis, after
  // which the string goes on, so the second /SVHelv is still inside it.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"/SVHelv 12 Tf", "/SVHelv_1 12 Tf"},
      {"/SVGS50 gs/SVHelv 9 Tf", "/SVGS50_2 gs/SVHelv_1 9 Tf"},
      {"[/SVHelv]<</SVHelv/SVHelv>>", "[/SVHelv_1]<</SVHelv_1/SVHelv_1>>"},
      {"/SVHelvBold 9 Tf /SVCour 9 Tf", "/SVHelvBold 9 Tf /SVCour 9 Tf"},
      {"(/SVHelv \\) /SVHelv) Tj <2F53> Tj", "(/SVHelv \\) /SVHelv) Tj <2F53> Tj"},
      {"% /SVHelv\n/SVHelv", "% /SVHelv\n/SVHelv_1"},
      {"BI /W 1 /H 1 ID /SVHelv EI /SVHelv", "BI /W 1 /H 1 ID /SVHelv EI /SVHelv_1"},
      {"/SVHelv", "/SVHelv_1"},
  };
  for (const auto& [input, output] : cases) {
    const Bytes renamed = rename_resources(cos::as_bytes(input), names);
    EXPECT_EQ(std::string(renamed.begin(), renamed.end()), output) << input;
  }
}

TEST(PlaceFallbackText, PlacesTextWithFreeFontNames) {
  cos::Document doc =
      placed_page({{"", "BT /SVHelv 9 Tf (own) Tj ET"}}, "/Resources << /Font << /SVHelv 5 0 R >> >>");
  doc.set_object(5, 0, objects::parse("<< /Type /Font /Subtype /TrueType /BaseFont /Own >>"));
  // SVHelv is the page's own TrueType font here, so Helvetica goes in as SVHelv_1 and the text is
  // rewritten to that name before it is stored. Unchanged, the text would be drawn with the page's
  // font.
  auto placed =
      place_fallback_text(doc, 0, "OCR", cos::as_bytes(std::string_view("BT /SVHelv 12 Tf (text) Tj ET")));
  ASSERT_TRUE(placed) << placed.error().fmt();
  EXPECT_EQ(layout(doc, 1), "open #0 close(|Q %VEXA|) OCR:BT /SVHelv_1 12 Tf (text) Tj ET");
  EXPECT_EQ(resources_of(doc), canon("<< /Font << /SVHelv 5 0 R /SVHelv_1 " + std::string(kHelv) + " >> >>"));

  // Pages are counted from 0, so 1 is past the end of a one-page document.
  EXPECT_EQ(place_fallback_text(doc, 1, "OCR", {}).error(), Error::page_does_not_exist(1));
  cos::Document deep = placed_page({{"", nested("/P BMC ", kMaxMarkedDepth + 1)}});
  EXPECT_EQ(place_fallback_text(deep, 0, "Redaction", {}).error().text(), kTooDeepMessage);
  // The nesting has to be judged before fonts are added, otherwise a refused placement would leave
  // resources behind.
  EXPECT_EQ(resources_of(deep), "<none>");
}

TEST(PlaceMarks, PaginationArtifactOpening) {
  struct Case {
    std::uint8_t kind;
    std::string subtype;
    std::array<double, 6> matrix;
    std::string expected;
  };
  const double nan = std::nan("");
  // The kind number selects the /SVMark value: 0 is HeaderFooter, 1 Watermark and 2 Background,
  // while the subtype is written as given. NaN and infinity become 0, and 1e10 is written out in
  // digits, because PDF numbers have no notation for these or for exponents. The text leaves both
  // q and BDC open, so the drawing that follows it has to end with EMC and Q.
  const std::vector<Case> cases = {
      {0,
       "Header",
       {1, 0, 0, 1, 0, 0},
       "q\n/Artifact <</Type /Pagination /Subtype /Header /SVMark /HeaderFooter>> BDC\n1 0 0 1 0 0 cm\n"},
      {1,
       "Watermark",
       {0.5, -0.25, 0.25, 0.5, 100.125, -3},
       "q\n/Artifact <</Type /Pagination /Subtype /Watermark /SVMark /Watermark>> BDC\n"
       "0.5 -0.25 0.25 0.5 100.125 -3 cm\n"},
      {2,
       "Background",
       {nan, 0, 0, INFINITY, 0.1, 1e10},
       "q\n/Artifact <</Type /Pagination /Subtype /Background /SVMark /Background>> BDC\n"
       "0 0 0 0 0.1 10000000000. cm\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(marks::begin_pagination_artifact(c.kind, c.subtype, c.matrix), c.expected) << int{c.kind};
  }
}

TEST(PlaceImages, RangeDrawsImagesOverARectangle) {
  // An image drawn over (20, 20)-(60, 60), then text.
  const std::string page_content = "q 40 0 0 40 20 20 cm /Im1 Do Q BT ET";
  cos::Document doc = placed_page({{"", page_content}}, "/Resources << /XObject << /Im1 5 0 R >> >>");
  // One zero byte is the whole image: one pixel of 8-bit gray. The dictionary is set afterwards,
  // as plain_stream writes nothing but a mark tag.
  doc.set_object(5, 0, plain_stream({"", std::string(1, '\0')}));
  cos::Object image = *doc.get_object(5, 0);
  image.as_stream()->dict = objects::parse_dict(
      "<< /Type /XObject /Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8 >>");
  doc.set_object(5, 0, image);
  const content::Content ops = content::parse(cos::as_bytes(page_content));
  // The rows below depend on these positions: q, cm, Do, Q, BT and ET are operations 0 to 5, so a
  // start of 3 lies just behind the Do and 6 is past the end.
  ASSERT_EQ(ops.operations.size(), 6u);
  // Parsed apart from the page. The operations to examine come from the argument, and the document
  // supplies the page's resources for names such as /Im1.
  const std::vector<content::Operation> shading =
      content::parse(cos::as_bytes(std::string_view("q /Sh sh Q"))).operations;
  const std::vector<content::Operation> inline_image =
      content::parse(cos::as_bytes(std::string_view("BI /W 1 /H 1 /BPC 8 /CS /G ID \x01 EI"))).operations;
  const double nan = std::nan("");
  struct Case {
    std::string name;
    bool enabled;
    content::Rect rect;
    const std::vector<content::Operation>* operations;
    std::size_t start;
    bool expected;
  };
  // The image covers 20 to 60 both ways. A rectangle starting at x = 60 shares just an edge with
  // it and does not count. A NaN side takes the image's own: (NaN, NaN, 30, 30) becomes (20, 20,
  // 30, 30) and overlaps. A shading and an inline image are reported whatever the rectangle, which
  // here lies far off the page.
  const std::vector<Case> cases = {
      {"overlapping", true, {50, 50, 100, 100}, &ops.operations, 0, true},
      {"disabled", false, {50, 50, 100, 100}, &ops.operations, 0, false},
      {"apart", true, {70, 70, 100, 100}, &ops.operations, 0, false},
      {"only touching", true, {60, 20, 100, 60}, &ops.operations, 0, false},
      {"NaN takes the image's value", true, {nan, nan, 30, 30}, &ops.operations, 0, true},
      {"Do before the start", true, {50, 50, 100, 100}, &ops.operations, 3, false},
      {"start past the end", true, {50, 50, 100, 100}, &ops.operations, 6, false},
      {"shading", true, {500, 500, 600, 600}, &shading, 0, true},
      {"inline image", true, {500, 500, 600, 600}, &inline_image, 0, true},
      // The page cannot be read: an image is assumed.
      {"page missing", true, {500, 500, 600, 600}, &ops.operations, 0, true},
  };
  for (const Case& c : cases) {
    // The row is picked out by its name: page 5 does not exist in this one-page document. Its
    // rectangle misses the image, so the expected true can only come from the failed page lookup.
    const std::size_t page = c.name == "page missing" ? 5 : 0;
    EXPECT_EQ(images::range_draws_images(doc, page, c.enabled, c.rect, *c.operations, c.start), c.expected)
        << c.name;
  }
}

// --- Drawing ----------------------------------------------------------

using testing_render::render_page;

std::array<std::uint8_t, 4> pixel(const render::Raster& raster, std::uint32_t x, std::uint32_t y) {
  // Four bytes a pixel, rows from the top down. In a raster 200 wide, (170, 30) starts at byte (30
  // * 200 + 170) * 4 = 24680. PDF counts y from the bottom, so raster row 30 shows page height
  // 170. The position is not checked, so callers must stay inside the raster; they compare its
  // size first.
  const std::size_t at = (static_cast<std::size_t>(y) * raster.width + x) * 4;
  return {raster.pixels[at], raster.pixels[at + 1], raster.pixels[at + 2], raster.pixels[at + 3]};
}

TEST(PlaceDrawing, WrappedPageDrawsTheSameAndMarksDrawUnscaled) {
  // The page's content leaves a q open with a half scale, a clip to its
  // lower left quarter and marked content open.
  const std::string own = "q 0.5 0 0 0.5 0 0 cm 0 0 200 200 re W n /P BMC 0 0 1 rg 0 0 400 400 re f";
  cos::Document doc = placed_page({{"", own}});
  const render::Raster before = render_page(doc);
  // The tests read fixed positions, which holds only while the 200-point page is drawn at one
  // pixel a point.
  ASSERT_EQ(before.width, 200u);

  // A red square in the upper right corner, placed on top.
  const std::string mark = "q 1 0 0 rg 150 150 40 40 re f Q";
  ASSERT_TRUE(place_on_top(doc, first_page(doc), "Added", cos::as_bytes(mark), false));
  EXPECT_EQ(layout(doc, 1), "open #0 close(|EMC|Q|Q %VEXA|) Added:" + mark);
  const render::Raster after = render_page(doc);
  ASSERT_EQ(after.width, before.width);
  ASSERT_EQ(after.height, before.height);

  // The middle of the red square, which covers 150 to 190 in page units. With the page's half
  // scale still in force it would shrink to 75 to 95 in the lower left quarter, leaving this pixel
  // without red and changing pixels that the count below takes in.
  EXPECT_EQ(pixel(after, 170, 30), (std::array<std::uint8_t, 4>{255, 0, 0, 255}));
  EXPECT_EQ(pixel(after, 50, 150), (std::array<std::uint8_t, 4>{0, 0, 255, 255}));
  std::size_t differing = 0;
  for (std::uint32_t y = 0; y < after.height; ++y) {
    for (std::uint32_t x = 0; x < after.width; ++x) {
      // The mark's area in raster terms: 150 to 190 across, and from 200 - 190 = 10 to 200 - 150 =
      // 50 down. Everywhere else the page must look as before.
      const bool in_mark = x >= 150 && x < 190 && y >= 10 && y < 50;
      if (!in_mark && pixel(after, x, y) != pixel(before, x, y)) ++differing;
    }
  }
  EXPECT_EQ(differing, 0u);
}

TEST(PlaceDrawing, TransformInsideTheWrapperShrinksOnlyThePagesContent) {
  cos::Document doc = placed_page({{"", "0 0 1 rg 0 0 200 200 re f"}});
  const std::string mark = "q 1 0 0 rg 150 150 40 40 re f Q";
  // This has to come first: it makes the wrapper that place_inside_wrap needs, and without one the
  // transform would not be added.
  ASSERT_TRUE(place_on_top(doc, first_page(doc), "HeaderFooter", cos::as_bytes(mark), false));
  ASSERT_TRUE(place_inside_wrap(doc, kPlacedPage, cos::as_bytes(std::string_view("0.5 0 0 0.5 0 0 cm"))));
  const render::Raster raster = render_page(doc);
  ASSERT_EQ(raster.width, 200u);
  const std::array<std::uint8_t, 4> blue{0, 0, 255, 255};
  const std::array<std::uint8_t, 4> white{255, 255, 255, 255};
  // At half scale the blue fill covers the lower left 100 by 100 units. Raster (50, 150) is page
  // point (50, 50), inside it; the next two points lie to the right of it and above it and are
  // bare. The mark in the upper right stays full size, as it is drawn after the wrapper has
  // restored the state.
  EXPECT_EQ(pixel(raster, 50, 150), blue);
  EXPECT_EQ(pixel(raster, 150, 150), white);
  EXPECT_EQ(pixel(raster, 50, 50), white);
  EXPECT_EQ(pixel(raster, 170, 30), (std::array<std::uint8_t, 4>{255, 0, 0, 255}));
}

// --- Pages whose content readers cannot follow ----------------------

// A one-page file (page 3 0 R, media box 200 x 200) whose /Contents is the
// value text `contents`, with `streams` stored as objects 10, 11, ... and
// the `extra` objects. Numbers between them are free entries of the
// cross-reference table; with `freed_later`, an update appended to the file
// frees that object as well.
cos::Document page_file(const std::string& contents, const std::vector<std::string>& streams,
                        const std::vector<objects::Obj>& extra = {},
                        std::optional<std::uint32_t> freed_later = std::nullopt) {
  std::vector<objects::Obj> objs = {
      {1, "<< /Type /Catalog /Pages 2 0 R >>"},
      {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
      {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents " + contents + " >>"},
  };
  for (std::size_t i = 0; i < streams.size(); ++i) {
    objs.push_back({kFirstStream + static_cast<std::uint32_t>(i), testing::stream(streams[i])});
  }
  objs.insert(objs.end(), extra.begin(), extra.end());
  // The order matters to the code below, which takes the last entry as the highest object number
  // to work out the table's size.
  std::sort(objs.begin(), objs.end(), [](const auto& a, const auto& b) { return a.number < b.number; });
  const cos::SharedBuffer base = objects::file(objs, "/Root 1 0 R");
  std::string text(reinterpret_cast<const char*>(base->data()), base->size());
  if (freed_later) {
    // Ten characters is the length of "startxref" with its line feed, so `at` is the first digit
    // of the offset; stoull stops at the line end after it. That offset becomes /Prev, which ties
    // the update to the first table.
    const std::size_t at = text.rfind("startxref\n") + 10;
    const std::uint64_t previous = std::stoull(text.substr(at));
    const std::uint32_t size = objs.back().number + 1;
    // Taken before anything is appended, since the new table starts exactly where the file ended
    // so far.
    const std::uint64_t xref = text.size();
    // Table entries must be 20 bytes long, which is why a blank stands between the "f" and the
    // line feed. Only the freed object and entry 0 are listed; the rest is found through /Prev.
    // The freed object's bytes are still in the file, so it is the table alone that makes it
    // unavailable.
    text += fmt::format(
        "xref\n0 1\n0000000000 65535 f \n{} 1\n0000000000 00001 f \n"
        "trailer\n<< /Size {} /Root 1 0 R /Prev {} >>\nstartxref\n{}\n%%EOF\n",
        *freed_later, size, previous, xref);
  }
  return objects::open(text);
}

std::vector<std::string> page_warnings(const cos::Document& doc) {
  std::vector<std::string> out;
  for (const std::string& text : doc.warnings()) {
    // The document's list may hold warnings on other matters, for example from opening the file.
    // Keeping to this prefix lets the tests demand an exact list.
    if (text.starts_with("page object")) out.push_back(text);
  }
  return out;
}

// The document saved and opened again, and its first page's /Contents
// entries there, each resolved.
struct Saved {
  cos::Document doc;
  std::vector<cos::ObjectPtr> contents;
};

Saved save_and_reopen(const cos::Document& doc) {
  auto bytes = cos::writer::save_full(doc, cos::SaveOptions{});
  EXPECT_TRUE(bytes);
  // If saving failed, an empty new document stands in so that the function can still return; its
  // contents stay empty and the failure is already recorded by the check above.
  Saved saved{bytes ? objects::open(std::string(bytes->begin(), bytes->end())) : cos::Document::create(), {}};
  const std::vector<pages::PageEntry> list = pages::list(saved.doc);
  if (list.empty()) return saved;
  const cos::Object* contents = list.front().dictionary.get("Contents");
  if (contents == nullptr) return saved;
  const cos::ObjectPtr value = saved.doc.resolve(*contents);
  // A missing object resolves to null in PDF, so a dangling entry is kept in the result as an
  // object that is not a stream, where the caller's check finds it. A /Contents that is one stream
  // gives a list of one.
  if (const cos::Array* items = value->as_array()) {
    for (const Object& item : *items) saved.contents.push_back(saved.doc.resolve(item));
  } else {
    saved.contents.push_back(value);
  }
  return saved;
}

TEST(PlaceOnTop, ContentsEntriesThatAreNotStreamsAreLeftOut) {
  struct Case {
    std::string name;
    std::string contents;
    std::optional<std::uint32_t> freed_later;
    std::string expected;
    std::vector<std::string> warnings;
  };
  const std::string page = "page object 3 0 R: ";
  // Entry numbers in the messages count from 1 and refer to the list as it stood, before anything
  // was left out.
  auto missing = [&](int entry, int number) {
    return fmt::format(
        "{}entry {} of its /Contents names object {} 0 R, which is missing or freed; the entry "
        "was left out",
        page, entry, number);
  };
  auto not_stream = [&](int entry, std::optional<int> number) {
    return number ? fmt::format(
                        "{}entry {} of its /Contents names object {} 0 R, which is not a stream; the "
                        "entry was left out",
                        page, entry, *number)
                  : fmt::format("{}entry {} of its /Contents is not a stream; the entry was left out", page,
                                entry);
  };
  const std::string wrapped = "open #0 close(|Q %VEXA|) Added:X";
  // With 10 0 R among the entries, its loose text is wrapped as though the bad entry had not been
  // there. When no stream remains, the mark stands alone without wrappers. "two missing objects"
  // reports entries 1 and 3, so dropping the first must not shift the number of the second. An
  // empty array is nothing to warn about.
  const std::vector<Case> cases = {
      {"missing object", "[10 0 R 99 0 R]", std::nullopt, wrapped, {missing(2, 99)}},
      {"free entry", "[11 0 R 10 0 R]", std::nullopt, wrapped, {missing(1, 11)}},
      {"freed by a later update", "[10 0 R 12 0 R]", 12, wrapped, {missing(2, 12)}},
      {"two missing objects",
       "[98 0 R 10 0 R 99 0 R]",
       std::nullopt,
       wrapped,
       {missing(1, 98), missing(3, 99)}},
      {"direct number in the array", "[10 0 R 42]", std::nullopt, wrapped, {not_stream(2, std::nullopt)}},
      {"dictionary in the array", "[10 0 R 20 0 R]", std::nullopt, wrapped, {not_stream(2, 20)}},
      {"reference to a number", "21 0 R", std::nullopt, "Added:X", {not_stream(1, 21)}},
      {"reference to a missing object", "99 0 R", std::nullopt, "Added:X", {missing(1, 99)}},
      {"direct number", "42", std::nullopt, "Added:X", {not_stream(1, std::nullopt)}},
      {"empty array", "[]", std::nullopt, "Added:X", {}},
      {"streams only", "[10 0 R]", std::nullopt, wrapped, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The extra objects are the same for each row. Object 12 is a proper stream, so leaving it out
    // is due to the update that frees it; object 11 is not given and falls on a free entry between
    // 10 and 12.
    cos::Document doc = page_file(
        c.contents, {"BT ET"}, {{12, testing::stream("q Q")}, {20, "<< /A 1 >>"}, {21, "42"}}, c.freed_later);
    auto placed = place_on_top(doc, first_page(doc), "Added", cos::as_bytes(std::string_view("X")), false);
    ASSERT_TRUE(placed) << placed.error().fmt();
    EXPECT_EQ(layout(doc, 1), c.expected);
    // The list is compared exactly, so a bad entry has to be reported once and not again when the
    // list is rebuilt.
    EXPECT_EQ(page_warnings(doc), c.warnings);

    // No null and nothing but streams in the saved file's /Contents.
    const Saved saved = save_and_reopen(doc);
    EXPECT_EQ(saved.contents.size(),
              doc.get_object(3, 0)->as_dictionary()->get("Contents")->as_array()->size());
    for (const cos::ObjectPtr& entry : saved.contents) EXPECT_TRUE(entry->as_stream());
  }
}

TEST(PlaceMarks, EveryRebuiltListLeavesOutWhatIsNotAStream) {
  // Placing behind, removing marks and storing a list by hand.
  cos::Document doc = page_file("[10 0 R 99 0 R]", {"q Q"});
  ASSERT_TRUE(place_on_top(doc, first_page(doc), "Background", cos::as_bytes(std::string_view("q Q")), true));
  EXPECT_EQ(layout(doc, 1), "Background:q Q #0");
  // The second stream is made by the file helper, which writes no mark, so it is tagged as a
  // watermark through a changed copy of object 11 that is stored back.
  cos::Document marked = page_file("[10 0 R 11 0 R 99 0 R]", {"q Q", ""});
  cos::Object mark = *marked.get_object(11, 0);
  mark.as_stream()->dict.set("SVMark", Object::name("Watermark"));
  marked.set_object(11, 0, mark);
  EXPECT_EQ(remove_marks_of_kind(marked, kPlacedPage, "Watermark"), 1u);
  EXPECT_EQ(layout(marked, 2), "#0");
  // The list is given whole and replaces the one on the page, so the Background placed above goes
  // as well. The null is dropped just like an entry read from a file.
  ASSERT_TRUE(set_page_contents_list(doc, kPlacedPage, {Object::reference(10, 0), Object::null()}));
  EXPECT_EQ(layout(doc, 1), "#0");
  // The earliest warning of either document comes from the missing object 99, which stood second
  // in the first page's list and third in the other's.
  for (const cos::Document* d : {&doc, &marked}) {
    EXPECT_EQ(
        page_warnings(*d).front(),
        "page object 3 0 R: entry 2 of its /Contents names object 99 0 R, which is missing or freed; the "
        "entry was left out");
  }
  EXPECT_EQ(page_warnings(doc).back(),
            "page object 3 0 R: entry 2 of its /Contents is not a stream; the entry was left out");
}

const std::string kRedSquare = "q 1 0 0 rg 150 150 40 40 re f Q";

// The page content in front of the mark stream (the last /Contents entry)
// and the operations the reader parses from the mark stream, after the
// document is saved and opened again.
struct ReadBack {
  bool all_streams = true;
  cos::Bytes before_mark;
  std::string mark_operations;
};

ReadBack read_back(const cos::Document& doc) {
  const Saved saved = save_and_reopen(doc);
  ReadBack out;
  std::vector<Bytes> data;
  for (const cos::ObjectPtr& entry : saved.contents) {
    const cos::Stream* stream = entry->as_stream();
    out.all_streams = out.all_streams && stream != nullptr;
    // A wrong type and a failed decoding both end as empty data, so `data` keeps one item for each
    // entry and the positions used below stay right.
    auto bytes = stream ? stream->decode(1 << 20) : std::unexpected(cos::Error{});
    data.push_back(bytes ? *bytes : Bytes{});
  }
  if (data.empty()) return out;
  const JoinedContent joined = join_streams(data);
  // `ends` holds where each stream stops in the joined bytes, so the end of the last but one is
  // where the mark begins. With a single stream the mark begins at 0.
  const std::size_t mark_start = joined.ends.size() > 1 ? joined.ends[joined.ends.size() - 2] : 0;
  out.before_mark.assign(joined.bytes.begin(),
                         joined.bytes.begin() + static_cast<std::ptrdiff_t>(mark_start));
  const content::Content parsed = content::parse(joined.bytes, joined.ends);
  for (const content::Operation& op : parsed.operations) {
    // An operation belongs to the mark if it starts there. Should something left open in the page
    // swallow the start of the mark, that operation would begin earlier, be skipped here, and be
    // missing from the text compared.
    if (op.start < mark_start) continue;
    Bytes text;
    op.write(text);
    out.mark_operations += std::string(text.begin(), text.end());
  }
  return out;
}

TEST(PlaceOnTop, ContentThatStopsMidWayIsClosedBeforeTheMark) {
  struct Case {
    std::string name;
    std::vector<std::string> streams;
    // The closing wrapper, line feeds shown as |.
    std::string closing;
  };
  const std::string gray = "BI /W 4 /H 4 /BPC 8 /CS /G ID ";
  // What is open is closed from the inside out: a string in an array in a dictionary ends with ")
  // ] >>". A dictionary that stops after a key gets null first, as it needs pairs. An image that
  // stops in its dictionary gets ID, then data to its full size and EI; 4 by 1 pixels of 8-bit
  // gray take 4 zero bytes. The tail ends in a comment and a line feed, and the usual closing
  // wrapper follows.
  const std::vector<Case> cases = {
      {"array", {"0 0 1 rg 0 0 100 100 re f [ /oops"}, "|] %VEXA||Q %VEXA|"},
      {"string", {"0 0 1 rg 0 0 100 100 re f (abc"}, "|) %VEXA||Q %VEXA|"},
      {"hexadecimal string", {"0 0 1 rg 0 0 100 100 re f <41"}, "|> %VEXA||Q %VEXA|"},
      {"dictionary waiting for a value",
       {"0 0 1 rg 0 0 100 100 re f /P << /MCID"},
       "|null >> %VEXA||Q %VEXA|"},
      {"string in an array in a dictionary", {"0 0 1 rg /P << /A [ (x"}, "|) ] >> %VEXA||Q %VEXA|"},
      {"array split over two streams", {"0 0 1 rg 0 0 100 100 re f [ 1", "2 3"}, "|] %VEXA||Q %VEXA|"},
      {"string over two streams", {"0 0 1 rg (a", "b"}, "|) %VEXA||Q %VEXA|"},
      // What the content left open besides is closed as well.
      {"open save and marked content",
       {"q 0.5 0 0 0.5 0 0 cm /P BMC 0 0 1 rg 0 0 100 100 re f [ 1"},
       "|] %VEXA||EMC|Q|Q %VEXA|"},
      {"comment after the array", {"0 0 1 rg [ 1 % note"}, "|] %VEXA||Q %VEXA|"},
      // Of the 16 bytes the image takes, three and the separator after the
      // stream are there.
      {"inline image data without EI",
       {"0 0 1 rg " + gray + "\x80\x80\x80"},
       "|" + std::string(12, '\0') + "|EI %VEXA||Q %VEXA|"},
      {"inline image dictionary",
       {"0 0 1 rg BI /W 4 /H 1 /BPC 8 /CS /G"},
       "|ID|" + std::string(4, '\0') + "|EI %VEXA||Q %VEXA|"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Piece> pieces;
    for (const std::string& data : c.streams) pieces.push_back({"", data});
    cos::Document doc = placed_page(pieces);
    ASSERT_TRUE(place_on_top(doc, first_page(doc), "Added", cos::as_bytes(kRedSquare), false));
    std::string expected = "open";
    for (std::size_t i = 0; i < c.streams.size(); ++i) expected += fmt::format(" #{}", i);
    EXPECT_EQ(layout(doc, c.streams.size()), expected + " close(" + c.closing + ") Added:" + kRedSquare);
    EXPECT_TRUE(page_warnings(doc).empty());

    // Nothing is open where the mark begins, and the mark reads as the
    // operators it holds.
    const ReadBack back = read_back(doc);
    EXPECT_TRUE(back.all_streams);
    // Covers the page and both wrappers together. This is the condition that makes the mark
    // readable: an array or string still open would take in its operators as operands or text.
    EXPECT_EQ(content::open_tail(back.before_mark), content::OpenTail{});
    // The writer puts an operation on a line of its own, so the one-line mark comes back as five.
    EXPECT_EQ(back.mark_operations, "q\n1 0 0 rg\n150 150 40 40 re\nf\nQ\n");

    // And the renderer draws it, unscaled.
    const render::Raster raster = testing_render::render_page(doc);
    ASSERT_EQ(raster.width, 200u);
    const std::size_t at = (30 * raster.width + 170) * 4;
    EXPECT_EQ(std::vector<std::uint8_t>(raster.pixels.begin() + at, raster.pixels.begin() + at + 4),
              (std::vector<std::uint8_t>{255, 0, 0, 255}));
  }
}

TEST(PlaceOnTop, ClosedTailIsWrappedOnceAndRemovedWithItsMarks) {
  cos::Document doc = placed_page({{"", "0 0 1 rg [ /oops"}});
  // The second placement must recognise a closing wrapper that begins with a tail piece. The plan
  // is then Contained and no second pair is added.
  for (const char* text : {"q A Q", "q B Q"}) {
    ASSERT_TRUE(place_on_top(doc, first_page(doc), "Added", cos::as_bytes(std::string_view(text)), false));
  }
  EXPECT_EQ(layout(doc, 1), "open #0 close(|] %VEXA||Q %VEXA|) Added:q A Q Added:q B Q");
  const cos::Array contents = *doc.get_object(3, 0)->as_dictionary()->get("Contents")->as_array();
  const WrapPlan plan = wrap_page_content(doc, contents);
  EXPECT_EQ(plan.kind, Kind::Contained);
  EXPECT_EQ(plan.wrapper_pairs, (std::vector<std::pair<std::size_t, std::size_t>>{{0, 2}}));
  // Two marks and the two wrappers. The tail is part of the closing wrapper's stream, so it goes
  // with it and the page's content is left as it was, open array included.
  EXPECT_EQ(remove_marks_of_kind(doc, kPlacedPage, "Added"), 4u);
  EXPECT_EQ(layout(doc, 1), "#0");
}

TEST(PlaceWrapPlan, ContentThatStopsMidWay) {
  struct Case {
    std::string name;
    std::vector<Piece> pieces;
    Kind kind;
    std::size_t first_loose;
    std::uint64_t open_saves;
    std::uint64_t open_marked;
    std::string tail;
    bool uncertain = false;
  };
  // The plan's tail holds bare tokens; the line feeds and the comment come in when the wrapper is
  // written. In the first row the second stream opens with a whole group, but a wrapper can only
  // go between streams, so first_loose is 1. For compressed data the number of bytes still due is
  // not known from the image's size, so no filling is added and the tail is marked uncertain.
  const std::vector<Case> cases = {
      // Whole groups before the open array: the wrapper goes after them.
      {"after complete groups", {{"", "q Q"}, {"", "q Q [ 1"}}, Kind::Loose, 1, 0, 0, "]"},
      {"open save", {{"", "q 1 0 0 1 5 5 cm [ 1"}}, Kind::Unbalanced, 0, 1, 0, "]"},
      {"open marked content", {{"", "/P BMC (x"}}, Kind::Loose, 0, 0, 1, ")"},
      // Damage besides the open end leaves the content unanalysed, but
      // the end is closed all the same.
      {"stray bytes before", {{"", "q ) Q [ 1"}}, Kind::Unbalanced, 0, 0, 0, "]"},
      {"compressed image data",
       {{"", "BI /W 1 /H 1 /BPC 8 /CS /G /F /Fl ID x"}},
       Kind::Loose,
       0,
       0,
       0,
       "\nEI",
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const cos::Document doc = placed_page(c.pieces);
    // The members are compared one by one, and stops_early is not among them, so these rows say
    // nothing about it.
    const WrapPlan plan = wrap_page_content(doc, refs(c.pieces.size()));
    EXPECT_EQ(plan.kind, c.kind);
    EXPECT_EQ(plan.first_loose, c.first_loose);
    EXPECT_EQ(plan.open_saves, c.open_saves);
    EXPECT_EQ(plan.open_marked, c.open_marked);
    EXPECT_EQ(std::string(plan.tail.begin(), plan.tail.end()), c.tail);
    EXPECT_EQ(plan.tail_uncertain, c.uncertain);
  }
}

TEST(PlaceOnTop, WarnsWhenTheMarkMayNotShow) {
  struct Case {
    std::string name;
    std::vector<Piece> pieces;
    std::string warning;
  };
  const std::string may_not =
      "page object 3 0 R: its content ends inside an inline image that could not be "
      "closed, so what was added on top of it may not show";
  const std::string stop_early =
      "page object 3 0 R: some readers stop drawing its content early (at an operator "
      "given too few operands, or a restore with nothing to restore), so what was "
      "added on top of it may not show in them";
  // The first two rows end inside image data that is not filled up: one is compressed, the other
  // wants 1000 * 1000 * 3 bytes and has one. In the split row "r" and "g" do not join into "rg",
  // because a stream's end separates tokens. The cm row gives three operands where the operator
  // takes six. The last row is wrapped for its loose drawing, yet that alone earns no warning.
  const std::vector<Case> cases = {
      {"compressed image data", {{"", "BI /W 4 /H 1 /BPC 8 /CS /G /F /Fl ID x"}}, may_not},
      {"image data far too short", {{"", "BI /W 1000 /H 1000 /BPC 8 /CS /RGB ID x"}}, may_not},
      {"operator split over two streams", {{"", "0 0 1 r"}, {"", "g 0 0 10 10 re f"}}, stop_early},
      {"too few operands", {{"", "q 1 0 0 cm Q"}}, stop_early},
      {"restore with nothing to restore", {{"", "Q 0 0 10 10 re f"}}, stop_early},
      {"sound content", {{"", "0 0 1 rg 0 0 10 10 re f"}}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    cos::Document doc = placed_page(c.pieces);
    // A doubtful page is not refused: the mark is placed and the warning tells the user what to
    // expect.
    ASSERT_TRUE(place_on_top(doc, first_page(doc), "Added", cos::as_bytes(kRedSquare), false));
    EXPECT_EQ(page_warnings(doc), c.warning.empty() ? std::vector<std::string>{} : std::vector{c.warning});
  }
}

}  // namespace
}  // namespace vexa::edit::place
