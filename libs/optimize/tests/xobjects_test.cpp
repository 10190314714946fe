/*
 * Runs the pass that removes unused XObject entries on small documents built in memory, and checks
 * the kind that push_entries gives each key. Most tests start from one_page, redefine or add
 * objects by number, and call prune, whose result is the number of dictionary entries removed or
 * an error. They then compare that number with the keys names_of still finds, or compare snapshots
 * to show that the document was left alone. Objects 3, 4, 10, 11 and 12 keep their roles wherever
 * one_page is the starting point, so a change to its numbering reaches most tests.
 */
#include "optimize/xobjects.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "optimize/passes.hpp"
#include "optimize/tests/page_docs.hpp"

namespace vexa::optimize {
namespace {

using testdocs::Doc;

// Object 3, generation 0: the page one_page builds and the one prune works on when no list is
// given.
const cos::ObjectId kPage{3, 0};

// A catalog (1), a page tree (2) of one page (3) drawing stream 4 from
// `resources`, the images 10 and 11 and the form 12 (drawing nothing).
Doc one_page(const std::string& content,
             const std::string& resources = "<< /XObject << /Im1 10 0 R /Im2 11 0 R >> >>") {
  // Images 10 and 11 have equal dictionaries and data, so only the names in the content can decide
  // which entry stays.
  Doc d;
  d.obj(1, "<< /Type /Catalog /Pages 2 0 R >>")
      .obj(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>")
      .obj(3, "<< /Type /Page /Parent 2 0 R /Resources " + resources + " /Contents 4 0 R >>")
      .stream(4, "<< >>", content)
      .stream(10, testdocs::image_dict(2, 2), "abcd")
      .stream(11, testdocs::image_dict(2, 2), "abcd")
      .stream(12, "<< /Type /XObject /Subtype /Form /BBox [0 0 1 1] >>", "")
      .trailer("<< /Root 1 0 R >>");
  return d;
}

// The keys of the XObject dictionary of object `number`'s /Resources (or of
// the object itself when it has no /Resources), references followed.
std::vector<std::string> names_of(const cos::Document& document, std::uint32_t number) {
  // Asks for generation 0, so it suits only objects stored under that generation.
  cos::ObjectPtr object = document.get_object(number, 0);
  const cos::Dictionary* dict = object->as_dictionary();
  if (!dict) return {"<not a dictionary>"};
  // Declared outside the branches so that the resolved objects are still held when the loop below
  // reads `dict`, which points into them.
  cos::ObjectPtr resources, xobjects;
  // Without /Resources `dict` stays the object itself; that is how a test lists the keys of object
  // 8, a bare XObject dictionary.
  if (const cos::Object* r = dict->get("Resources")) {
    resources = document.resolve(*r);
    dict = resources->as_dictionary();
    if (const cos::Object* x = dict->get("XObject")) {
      xobjects = document.resolve(*x);
      dict = xobjects->as_dictionary();
    }
  }
  std::vector<std::string> out;
  // Keys come out in the dictionary's own order, and the expectations compare that order too.
  for (const auto& entry : dict->entries()) out.push_back(entry.key);
  return out;
}

using Names = std::vector<std::string>;

Result<std::uint64_t> prune(cos::Document& document, std::vector<cos::ObjectId> pages = {kPage},
                            const ProgressFn& progress = {}) {
  return remove_unused_xobjects(document, pages, progress);
}

// The entry may sit in the page itself, in a /Resources object or in a separate XObject
// dictionary. Each block checks that the edit lands in the object that really holds the entry.
TEST(RemoveUnusedXObjects, RemovesWhatNoStreamNamesFromEachKindOfHolder) {
  {
    Doc d = one_page("q /Im1 Do Q");
    EXPECT_EQ(prune(d.document), 1u);
    EXPECT_EQ(names_of(d.document, 3), (Names{"Im1"}));
    // The stream itself stays.
    EXPECT_TRUE(d.document.get_object(11, 0)->as_stream());
  }
  {
    Doc d = one_page("/Im1 Do", "7 0 R");
    d.obj(7, "<< /XObject << /Im1 10 0 R /Im2 11 0 R /F 12 0 R >> >>");
    // Both Im2 and the form F go, since the content names only Im1: forms are pruned like images.
    EXPECT_EQ(prune(d.document), 2u);
    EXPECT_EQ(names_of(d.document, 3), (Names{"Im1"}));
  }
  {
    Doc d = one_page("/Im2 Do", "<< /XObject 8 0 R >>");
    d.obj(8, "<< /Im1 10 0 R /Im2 11 0 R >>");
    // The dictionary is object 8 itself, so the remaining keys are read there and not through the
    // page.
    EXPECT_EQ(prune(d.document), 1u);
    EXPECT_EQ(names_of(d.document, 8), (Names{"Im2"}));
  }
  {
    // Nothing to remove: nothing is stored again.
    Doc d = one_page("/Im1 Do /Im2 Do");
    const cos::Snapshot before = d.document.snapshot();
    EXPECT_EQ(prune(d.document), 0u);
    EXPECT_TRUE(d.document.matches_snapshot(before));
  }
}

// Page 3 names only Im1, so Im2 would be removed if its dictionary belonged to that page alone. A
// result of 0 therefore comes from the sharing.
TEST(RemoveUnusedXObjects, OnlyPrunesDictionariesOfOnePage) {
  struct Case {
    const char* what;
    std::string page3_resources;
    std::string page5;
  };
  // The first case shares the whole /Resources object 7. In the second each page has its own
  // /Resources, and only the XObject dictionary 8 below it is shared.
  const Case cases[] = {
      {"shared resources", "7 0 R", "<< /Type /Page /Parent 2 0 R /Resources 7 0 R /Contents 6 0 R >>"},
      {"shared XObject dictionary", "<< /XObject 8 0 R >>",
       "<< /Type /Page /Parent 2 0 R /Resources << /XObject 8 0 R >> /Contents 6 0 R >>"},
  };
  for (const Case& c : cases) {
    Doc d = one_page("/Im1 Do", c.page3_resources);
    d.obj(2, "<< /Type /Pages /Kids [3 0 R 5 0 R] /Count 2 >>")
        .obj(5, c.page5)
        .stream(6, "<< >>", "")
        .obj(7, "<< /XObject << /Im1 10 0 R /Im2 11 0 R >> >>")
        .obj(8, "<< /Im1 10 0 R /Im2 11 0 R >>");
    EXPECT_EQ(prune(d.document, {{3, 0}, {5, 0}}), 0u) << c.what;
  }

  // Inherited resources are never pruned, nor a node that is not a page.
  Doc d = one_page("/Im1 Do");
  d.obj(2,
        "<< /Type /Pages /Kids [3 0 R] /Count 1 /Resources << /XObject << /Im1 10 0 R /Im2 11 0 R >> >> >>")
      .obj(3, "<< /Type /Page /Parent 2 0 R /Contents 4 0 R >>");
  // Page 3 has no /Resources of its own here, and the page tree node 2 that holds them is passed
  // as if it were a page; neither way may reach the dictionary.
  EXPECT_EQ(prune(d.document, {{3, 0}, {2, 0}}), 0u);
}

// Names are looked for in the decoded bytes of streams, without regard to whether they are
// operands of Do. This errs towards keeping an entry.
TEST(RemoveUnusedXObjects, ANameAnywhereInAReadableStreamCountsAsUsed) {
  struct Case {
    const char* what;
    std::string content;
    std::vector<std::string> extra;  // objects 20.. : page annotations, fonts, forms
    std::uint64_t removed;           // of Im1, Im2 and the form Fm
  };
  // Three entries can go: Im1, Im2 and Fm. The comment case finds both image names, so only Fm
  // goes; `#32` is the character 2, so the escaped name is Im2 and two go; /Im22 and /Im match no
  // whole key, so all three go.
  const Case cases[] = {
      {"inside a form", "/Fm Do", {"form|/Im2 Do"}, 1},
      {"in an annotation appearance", "", {"annot|/Im2 Do"}, 2},
      {"in a Type 3 glyph", "", {"type3|/Im2 Do"}, 2},
      {"in a string", "(/Im2) Tj", {}, 2},
      {"in a comment", "% /Im2\n/Im1 Do", {}, 1},
      {"escaped", "/Im#32 Do", {}, 2},
      {"a longer name", "/Im22 Do /Im Do", {}, 3},
      {"followed by a delimiter", "/Im2[/Im1]", {}, 1},
  };
  for (const Case& c : cases) {
    Doc d = one_page(c.content, "<< /XObject << /Im1 10 0 R /Im2 11 0 R /Fm 12 0 R >> /Font 22 0 R >>");
    // The page refers to object 22 as its fonts; it stays empty except in the Type 3 case.
    d.obj(22, "<< >>");
    for (const std::string& extra : c.extra) {
      // The part before the bar picks the object that receives the data, the part after it is the
      // stream's content.
      const std::string kind = extra.substr(0, extra.find('|'));
      const std::string data = extra.substr(extra.find('|') + 1);
      if (kind == "form") {
        // Form 12 is redefined with compressed data, so its /Im2 can be found only after decoding.
        d.flate(12, "<< /Type /XObject /Subtype /Form /BBox [0 0 1 1] >>", data);
      } else if (kind == "annot") {
        // The page is written again with the same three entries and an annotation whose normal
        // appearance is stream 20, which the page's own content never mentions.
        d.obj(
            3,
            "<< /Type /Page /Parent 2 0 R /Resources << /XObject << /Im1 10 0 R /Im2 11 0 R /Fm 12 0 R >> >> "
            "/Contents 4 0 R /Annots [<< /Subtype /Square /Rect [0 0 1 1] /AP << /N 20 0 R >> >>] >>");
        d.stream(20, "<< /Subtype /Form /BBox [0 0 1 1] >>", data);
      } else {
        // Stream 20 becomes the glyph procedure of a Type 3 font, reached from the page through
        // objects 22 and 21.
        d.obj(22, "<< /F1 21 0 R >>")
            .obj(21, "<< /Type /Font /Subtype /Type3 /CharProcs << /a 20 0 R >> >>")
            .stream(20, "<< >>", data);
      }
    }
    EXPECT_EQ(prune(d.document), c.removed) << c.what;
  }
}

// Used names are pooled over all streams. Page 3 draws nothing, yet its Im2 stays because stream 6
// of page 5 names it; only page 3's Im1 goes, hence 1.
TEST(RemoveUnusedXObjects, ANameUsedOnOnePageIsKeptOnEveryPage) {
  Doc d = one_page("");
  d.obj(2, "<< /Type /Pages /Kids [3 0 R 5 0 R] /Count 2 >>")
      .obj(5, "<< /Type /Page /Parent 2 0 R /Resources << /XObject << /Im2 11 0 R >> >> /Contents 6 0 R >>")
      .stream(6, "<< >>", "/Im2 Do");
  EXPECT_EQ(prune(d.document, {{3, 0}, {5, 0}}), 1u);
  EXPECT_EQ(names_of(d.document, 3), (Names{"Im2"}));
  EXPECT_EQ(names_of(d.document, 5), (Names{"Im2"}));
}

// A stream that cannot be read might name any entry, so one such stream makes the pass remove
// nothing. It reports 0, not an error.
TEST(RemoveUnusedXObjects, AStreamItCannotReadCompletelyStopsThePass) {
  struct Case {
    const char* what;
    std::string dict;
    std::string data;
    // /Extra makes stream 30 reachable without tying it to a page; cases that need another trailer
    // override this default.
    std::string trailer = "<< /Root 1 0 R /Extra 30 0 R >>";
  };
  const Case cases[] = {
      {"undecodable", "<< /Filter /FlateDecode >>", "not flate data"},
      {"unknown filter", "<< /Filter /NoSuchDecode >>", ""},
      {"external data", "<< /F (data.bin) >>", ""},
      {"external parameters", "<< /DP << >> >>", ""},
      {"indirect filter", "<< /Filter 31 0 R >>", ""},
      {"filter not a name", "<< /Filter [/FlateDecode 5] >>", ""},
      {"Crypt", "<< /Filter /Crypt >>", ""},
      {"a real parameter", "<< /Filter /ASCIIHexDecode /DecodeParms << /Predictor 1.0 >> >>", "41>"},
      {"parameters for no filter", "<< /DecodeParms << >> >>", ""},
      {"too few parameters", "<< /Filter [/ASCIIHexDecode /ASCIIHexDecode] /DecodeParms [null] >>", ">"},
      {"an image filter on a form", "<< /Subtype /Form /Filter /DCTDecode >>", ""},
      {"a JPEG used elsewhere", "<< /Subtype /Image /Filter /DCTDecode >>", "",
       "<< /Root 1 0 R /Extra 30 0 R /Thumbnail 30 0 R >>"},
      {"encrypted cross-reference data", "<< /Type /XRef >>", "",
       "<< /Root 1 0 R /Extra 30 0 R /Encrypt << >> >>"},
      {"metadata in clear", "<< /Type /Metadata >>", "",
       "<< /Root 1 0 R /Extra 30 0 R /Encrypt << /EncryptMetadata false >> >>"},
  };
  for (const Case& c : cases) {
    Doc d = one_page("/Im1 Do");
    // Object 31 serves the indirect filter case: it holds a filter name that is valid, and the
    // pass still stops because the name is given by reference.
    d.stream(30, c.dict, c.data).obj(31, "/FlateDecode").trailer(c.trailer);
    const cos::Snapshot before = d.document.snapshot();
    // The content leaves Im2 unused, so without stream 30 the result would be 1, as in the loop
    // further down.
    EXPECT_EQ(prune(d.document), 0u) << c.what;
    EXPECT_TRUE(d.document.matches_snapshot(before)) << c.what;
  }

  // The same streams that do not stop it.
  const Case fine[] = {
      {"readable parameters", "<< /Filter [/ASCIIHexDecode] /DecodeParms [<< /X 1 >>] >>", ">"},
      {"a null parameter", "<< /Filter /ASCIIHexDecode /DecodeParms null >>", ">"},
      {"a JPEG only drawn", "<< /Subtype /Image /Filter /DCTDecode >>", "/Im2",
       "<< /Root 1 0 R /Extra << /XObject << /J 30 0 R >> >> >>"},
      {"encrypted, metadata encrypted", "<< /Type /Metadata >>", "",
       "<< /Root 1 0 R /Extra 30 0 R /Encrypt << >> >>"},
      // A blank page's content as some writers store it: no bytes at all.
      {"an empty Flate stream", "<< /Filter /FlateDecode >>", ""},
      {"an empty stream of two general filters", "<< /Filter [/ASCII85Decode /FlateDecode] >>", ""},
  };
  for (const Case& c : fine) {
    Doc d = one_page("/Im1 Do");
    d.stream(30, c.dict, c.data).trailer(c.trailer);
    // In the JPEG case the data hold /Im2 and Im2 is removed all the same: an image reached only
    // from an /XObject dictionary is not searched for names.
    EXPECT_EQ(prune(d.document), 1u) << c.what;
  }
}

TEST(RemoveUnusedXObjects, ReadsTheStreamsOfAFileUnderTheirGenerations) {
  using testing::objects::Obj;
  // The document is written out as a file and opened again. The appearance stream is object 5 of
  // generation 1 and Im2 is object 11 of generation 2, so a lookup that assumes generation 0 would
  // miss them.
  auto build = [](const std::string& annotation_data) {
    const std::vector<Obj> objects = {
        {1, "<< /Type /Catalog /Pages 2 0 R >>"},
        {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
        {3,
         "<< /Type /Page /Parent 2 0 R /Resources << /XObject << /Im1 10 0 R /Im2 11 2 R >> >> "
         "/Contents 4 0 R /Annots [<< /Subtype /Square /Rect [0 0 1 1] /AP << /N 5 1 R >> >>] >>"},
        {4, testing::stream("/Im1 Do")},
        {5, testing::stream(annotation_data, "/Subtype /Form /BBox [0 0 1 1]"), 1},
        {10, testing::stream("", "/Subtype /Image /Width 1 /Height 1")},
        {11, testing::stream("", "/Subtype /Image /Width 1 /Height 1"), 2},
    };
    return testing::objects::open(
        std::string(cos::as_chars(testing::objects::file(objects, "/Root 1 0 R")->view())));
  };
  cos::Document unused = build("");
  EXPECT_EQ(prune(unused), 1u);
  EXPECT_EQ(names_of(unused, 3), (Names{"Im1"}));
  cos::Document used = build("/Im2 Do");
  // Nothing goes only if stream 5 was read under generation 1, for it alone names Im2.
  EXPECT_EQ(prune(used), 0u);
}

TEST(RemoveUnusedXObjects, RemovesTheStripsMergingLeftBehind) {
  // Four 10 x 5 grey strips drawn as a column, one under the other.
  std::string content;
  std::string names;
  Doc d = one_page("");
  for (int i = 0; i < 4; ++i) {
    // Strip i is 100 wide and 50 high with its lower edge at 200 - 50 * i, that is 200, 150, 100
    // and 50, so the strips touch without a gap.
    content += "q 100 0 0 50 0 " + std::to_string(200 - 50 * i) + " cm /Im" + std::to_string(i) + " Do Q\n";
    names += "/Im" + std::to_string(i) + " " + std::to_string(20 + i) + " 0 R ";
    // Fifty bytes fill a 10 x 5 image at one byte a sample; the values 10, 20, 30 and 40 make the
    // strips differ.
    d.stream(20 + i, testdocs::image_dict(10, 5), std::string(50, static_cast<char>(10 * (i + 1))));
  }
  d.obj(3, "<< /Type /Page /Parent 2 0 R /Resources << /XObject << " + names + ">> >> /Contents 4 0 R >>")
      .stream(4, "<< >>", content);
  Report report;
  WorkBudget budget = d.document.decode_budget();
  const auto merged = merge_fragments(
      d.document, kPage, report, [](const Progress&) { return true; }, budget);
  ASSERT_TRUE(merged);
  // The merge has to succeed first: the four old names become unused only once the page draws the
  // merged image instead.
  ASSERT_EQ(*merged, 4u);
  EXPECT_EQ(prune(d.document), 4u);
  EXPECT_EQ(names_of(d.document, 3), (Names{"SVMerged1"}));
}

// P is a stream of another subtype, N a dictionary without stream data and D a number. No content
// names them, yet only the image Im2 may go.
TEST(RemoveUnusedXObjects, KeepsEntriesThatAreNotImagesOrForms) {
  Doc d = one_page("", "<< /XObject << /P 13 0 R /N 14 0 R /D 5 /Im2 11 0 R >> >>");
  d.stream(13, "<< /Type /XObject /Subtype /PS >>", "").obj(14, "<< /Subtype /Image >>");
  EXPECT_EQ(prune(d.document), 1u);
  EXPECT_EQ(names_of(d.document, 3), (Names{"P", "N", "D"}));
}

TEST(RemoveUnusedXObjects, ReportsProgressWhileScanningAndCanBeCancelled) {
  // 80 MiB of content, which compresses to little.
  const std::string big(80u << 20, ' ');
  Doc d = one_page("");
  d.flate(4, "<< >>", big);
  int calls = 0;
  const auto result = prune(d.document, {kPage}, [&](const Progress& p) {
    EXPECT_EQ(p.kind, Progress::Kind::Other);
    ++calls;
    return false;
  });
  // A callback that returns false ends the pass with an error, and the dictionary must still hold
  // both entries.
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind(), Error::Kind::Cancelled);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(names_of(d.document, 3), (Names{"Im1", "Im2"}));

  // The same document is pruned again, this time to the end: the cancelled run left both entries
  // for it to remove.
  calls = 0;
  EXPECT_EQ(prune(d.document, {kPage}, [&](const Progress&) { return ++calls > 0; }), 2u);
  EXPECT_EQ(calls, 1);
}

TEST(PushEntries, GivesEachKeyItsKind) {
  const cos::Dictionary dict = testing::objects::parse_dict(
      "<< /SMask 1 0 R /XObject 2 0 R /Mask 3 0 R /Thumb 4 0 R /Image 5 0 R /Other 6 0 R >>");
  const auto owner = std::make_shared<const cos::Dictionary>(dict);
  // Uses a fresh stack for each parent kind and lists the kinds in the order the entries were
  // pushed.
  auto kinds = [&](RefKind parent) {
    WalkStack stack;
    push_entries(*owner, parent, owner, stack);
    std::vector<RefKind> out;
    for (const auto& item : stack.items) out.push_back(item.kind);
    return out;
  };
  using K = RefKind;
  // In key order: /SMask, /Mask, /Thumb and /Image are image uses, /XObject opens an XObject
  // dictionary, and /Other is some other use.
  EXPECT_EQ(kinds(K::OtherUse), (std::vector<K>{K::ImageUse, K::XObjectDictionary, K::ImageUse, K::ImageUse,
                                                K::ImageUse, K::OtherUse}));
  EXPECT_EQ(kinds(K::ImageUse), kinds(K::OtherUse));
  // Keys in an XObject dictionary are resource names chosen freely, so even one spelled /XObject
  // or /Other gets the image kind.
  EXPECT_EQ(kinds(K::XObjectDictionary), std::vector<K>(6, K::ImageUse));
}

}  // namespace
}  // namespace vexa::optimize
