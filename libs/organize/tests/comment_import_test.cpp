// Importing another document's comments page by page: replies, pop-ups,
// comments that replace their earlier copies, and what is left alone.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "organize/comments.hpp"
#include "organize/tests/organize_fixture.hpp"

namespace vexa::organize::comments {
namespace {

// A flat document of `count` pages (objects 3 onward) whose pages have the
// given /Annots values (value text, "" for none), with further objects.
cos::Document with_annots(std::size_t count, const std::vector<std::string>& annots,
                          const std::vector<fixture::Obj>& objects = {}) {
  // Pages beyond the end of the annots list stay as flat_document made them.
  cos::Document doc = fixture::flat_document(count);
  for (std::size_t i = 0; i < annots.size(); ++i) {
    // An empty text skips the page, while any other text replaces the whole page object. The text
    // at index 1, for example, goes into object 4.
    if (annots[i].empty()) continue;
    doc.set_object(static_cast<std::uint32_t>(fixture::kFirstPageNumber + i), 0,
                   fixture::parse(fmt::format("<< /Type /Page /Parent 2 0 R /Annots {} >>", annots[i])));
  }
  // These are stored last, so an object with a page's number would replace that page. Give further
  // objects numbers above the last page's.
  for (const fixture::Obj& o : objects) doc.set_object(o.number, o.generation, fixture::parse(o.text));
  return doc;
}

// The /Annots items of the page with the number.
std::vector<cos::ObjectId> annots_of(const cos::Document& doc, std::uint32_t page) {
  std::vector<cos::ObjectId> ids;
  const cos::Dictionary dict = fixture::dict(doc, page);
  const cos::Object* annots = dict.get("Annots");
  // Only a direct array is read; an /Annots held by reference gives an empty list here.
  if (annots == nullptr || annots->as_array() == nullptr) return ids;
  // A direct item has no id of its own and yields a default one, so the positions and the size
  // still match the array.
  for (const cos::Object& item : *annots->as_array())
    ids.push_back(item.as_reference().value_or(cos::ObjectId{}));
  return ids;
}

// Gives "" when /Contents is absent or not a string, which is why pop-ups show up as "" in the
// expected lists.
std::string contents_of(const cos::Document& doc, cos::ObjectId id) {
  const cos::Dictionary dict = fixture::dict(doc, id.number, id.generation);
  const cos::Object* value = dict.get("Contents");
  return value != nullptr && value->as_string() != nullptr ? value->as_string()->bytes : "";
}

std::vector<std::string> contents_on(const cos::Document& doc, std::uint32_t page) {
  std::vector<std::string> out;
  for (const cos::ObjectId id : annots_of(doc, page)) out.push_back(contents_of(doc, id));
  return out;
}

// Gives nullopt when the key is missing or holds something other than a reference, so a comparison
// with an id then fails instead of crashing.
std::optional<cos::ObjectId> key_of(const cos::Document& doc, cos::ObjectId id, std::string_view key) {
  return fixture::dict(doc, id.number, id.generation).get_reference(key);
}

TEST(CommentImport, CopiesCommentsAndWholeThreadsOntoPagesOfTheSameIndex) {
  // Replies survive only if their thread can be followed to comments that are copied as well. That
  // rules out 24 (missing object), 25 (a link), 26 (answers the dropped 25), 27 (/IRT is a string)
  // and 31 (answers 32, which no page lists).
  const cos::Document source = with_annots(
      3, {"[20 0 R 21 0 R 22 0 R]", "[23 0 R 24 0 R 25 0 R 26 0 R 27 0 R 31 0 R]", "[28 0 R 29 0 R]"},
      {
          {20, "<< /Type /Annot /Subtype /Text /Contents (note) /Popup 21 0 R /P 3 0 R /StructParent 4 >>"},
          {21, "<< /Type /Annot /Subtype /Popup /Parent 20 0 R >>"},
          {22, "<< /Type /Annot /Subtype /Link /Dest [4 0 R /Fit] >>"},
          {23, "<< /Type /Annot /Subtype /Text /Contents (reply) /IRT 20 0 R >>"},
          {24, "<< /Type /Annot /Subtype /Highlight /Contents (to nothing) /IRT 99 0 R >>"},
          {25, "<< /Type /Annot /Subtype /Text /Contents (to a link) /IRT 22 0 R >>"},
          {26, "<< /Type /Annot /Subtype /Text /Contents (to a dropped reply) /IRT 25 0 R >>"},
          {27, "<< /Type /Annot /Subtype /Text /Contents (irt text) /IRT (20 0 R) >>"},
          {28, "<< /Type /Annot /Subtype /Square /Contents (loop a) /IRT 29 0 R >>"},
          {29, "<< /Type /Annot /Subtype /Circle /Contents (loop b) /IRT 28 0 R >>"},
          {31, "<< /Type /Annot /Subtype /Ink /Contents (to an unpaired page) /IRT 32 0 R >>"},
          {32, "<< /Type /Annot /Subtype /Text /Contents (on a fourth page) >>"},
      });
  // The target has five pages against three in the source, so only the first three are paired by
  // index.
  cos::Document target = with_annots(5, {"", "", "", "[<< /Subtype /Square >>]", ""});
  const auto imported = import_comments(target, source);
  ASSERT_TRUE(imported.has_value()) << imported.error().fmt();
  // Counts 20, 23, 28 and 29. The pop-up 21 is copied along with its note but not counted.
  EXPECT_EQ(*imported, 4u);

  EXPECT_EQ(contents_on(target, 3), (std::vector<std::string>{"note", ""}));  // the pop-up after the note
  EXPECT_EQ(contents_on(target, 4), (std::vector<std::string>{"reply"}));
  EXPECT_EQ(contents_on(target, 5), (std::vector<std::string>{"loop a", "loop b"}));
  // The fourth and fifth pages have no partner and are not touched.
  EXPECT_EQ(fixture::text(target, 6), "<</Type /Page/Parent 2 0 R/Annots [<</Subtype /Square>>]>>");
  EXPECT_EQ(fixture::text(target, 7), "<</Type /Page/Parent 2 0 R>>");

  // The copies' object numbers are not known beforehand, so they are read from the page lists.
  const cos::ObjectId note = annots_of(target, 3)[0];
  const cos::ObjectId popup = annots_of(target, 3)[1];
  const cos::ObjectId reply = annots_of(target, 4)[0];
  EXPECT_EQ(key_of(target, note, "Popup"), popup);
  EXPECT_EQ(key_of(target, popup, "Parent"), note);
  // The reply sits on another page than its note, so references must be mapped across pages, not
  // one page at a time.
  EXPECT_EQ(key_of(target, reply, "IRT"), note);
  EXPECT_EQ(key_of(target, note, "P"), (cos::ObjectId{3, 0}));
  EXPECT_EQ(key_of(target, reply, "P"), (cos::ObjectId{4, 0}));
  // /StructParent is a key into the source's structure tree and would point at unrelated content
  // in the target, so it must not be copied.
  EXPECT_FALSE(fixture::dict(target, note.number).contains("StructParent"));
  const cos::ObjectId loop_a = annots_of(target, 5)[0];
  const cos::ObjectId loop_b = annots_of(target, 5)[1];
  // Two comments that answer each other must not trap the walk. Both are kept, each linked to the
  // other's copy.
  EXPECT_EQ(key_of(target, loop_a, "IRT"), loop_b);
  EXPECT_EQ(key_of(target, loop_b, "IRT"), loop_a);
}

TEST(CommentImport, ImportingAgainReplacesNamedCommentsInTheirPlaces) {
  const cos::Document source =
      with_annots(1, {"[20 0 R 22 0 R]"},
                  {
                      {20, "<< /Type /Annot /Subtype /Text /NM (a) /Contents (one) /Popup 21 0 R >>"},
                      {21, "<< /Type /Annot /Subtype /Popup /Parent 20 0 R >>"},
                      {22, "<< /Type /Annot /Subtype /Square /Contents (unnamed) >>"},
                  });
  cos::Document target = fixture::flat_document(1);
  // Two comments are counted, while the page gains three annotations because the pop-up is added
  // too.
  ASSERT_EQ(import_comments(target, source).value_or(0), 2u);
  const std::vector<cos::ObjectId> first = annots_of(target, 3);
  ASSERT_EQ(first.size(), 3u);
  EXPECT_EQ(contents_on(target, 3), (std::vector<std::string>{"one", "unnamed", ""}));

  // The same source is imported again: /NM (a) matches the comment already there, but the unnamed
  // square has nothing to be matched by.
  ASSERT_EQ(import_comments(target, source).value_or(0), 2u);
  const std::vector<cos::ObjectId> second = annots_of(target, 3);
  ASSERT_EQ(second.size(), 4u);
  // The named comment keeps its object and place; its old pop-up leaves and
  // the new one comes after the comments; the unnamed one is added again.
  EXPECT_EQ(second[0], first[0]);
  EXPECT_EQ(second[1], first[1]);
  // The pop-up is a new object, so the links checked below must lead to it and not to the one that
  // left the page.
  EXPECT_NE(second[3], first[2]);
  EXPECT_EQ(contents_on(target, 3), (std::vector<std::string>{"one", "unnamed", "unnamed", ""}));
  EXPECT_EQ(key_of(target, second[0], "Popup"), second[3]);
  EXPECT_EQ(key_of(target, second[3], "Parent"), second[0]);
}

TEST(CommentImport, KeepsNamesOnlyWhereTheyCanStayUnique) {
  const cos::Document source =
      with_annots(1, {"[20 0 R 21 0 R 22 0 R 23 0 R]"},
                  {
                      {20, "<< /Type /Annot /Subtype /Text /NM (locked) /Contents (1) >>"},
                      {21, "<< /Type /Annot /Subtype /Text /NM (field) /Contents (2) >>"},
                      {22, "<< /Type /Annot /Subtype /Text /NM (twice) /Contents (3) >>"},
                      {23, "<< /Type /Annot /Subtype /Text /NM (twice) /Contents (4) >>"},
                  });
  // /F 132.0 is 128 + 4, the PDF flags Locked and Print, written as a real number, so the flags
  // must be read from reals as well as integers. The other name is taken by a form widget, which
  // is not a comment and can't be replaced.
  cos::Document target = with_annots(1, {"[10 0 R 11 0 R]"},
                                     {
                                         {10, "<< /Subtype /Text /NM (locked) /F 132.0 /Contents (old) >>"},
                                         {11, "<< /Subtype /Widget /FT /Tx /NM (field) >>"},
                                     });
  // All four are imported; a name that can't be kept costs the comment its /NM, not its place.
  ASSERT_EQ(import_comments(target, source).value_or(0), 4u);
  const std::vector<cos::ObjectId> ids = annots_of(target, 3);
  // The two annotations already there plus four new ones: neither existing one was replaced.
  ASSERT_EQ(ids.size(), 6u);
  EXPECT_EQ(ids[0], (cos::ObjectId{10, 0}));
  EXPECT_EQ(contents_of(target, ids[0]), "old");
  // Starts at index 2 to pass the two old annotations; "-" stands for a copy without /NM.
  std::vector<std::string> names;
  for (std::size_t i = 2; i < ids.size(); ++i) {
    const cos::Dictionary dict = fixture::dict(target, ids[i].number);
    const cos::Object* nm = dict.get("NM");
    names.push_back(nm != nullptr ? fixture::text(*nm) : "-");
  }
  // The first two names are already used in the target. Of the two comments called "twice" in the
  // source, the first keeps the name and the second loses it.
  EXPECT_EQ(names, (std::vector<std::string>{"-", "-", "(twice)", "-"}));
}

TEST(CommentImport, BringsPopupsNamedOnlyByTheirParentAndCopiesEachCommentOnce) {
  // Comment 20 is listed twice on the first page and once more on the second. It has no /Popup, so
  // 21 can be found only through its /Parent. Comment 22 has an /IRT that is not a reference and
  // is left out.
  const cos::Document source = with_annots(3, {"[20 0 R 21 0 R 20 0 R]", "[20 0 R]", "[22 0 R]"},
                                           {
                                               {20, "<< /Type /Annot /Subtype /Underline /Contents (u) >>"},
                                               {21, "<< /Type /Annot /Subtype /Popup /Parent 20 0 R >>"},
                                               {22, "<< /Type /Annot /Subtype /Text /IRT (broken) >>"},
                                           });
  cos::Document target =
      with_annots(3, {"[<< /Subtype /Link >>]", "[<< /Subtype /Link >>]", "[<< /Subtype /Link >>]"});
  ASSERT_EQ(import_comments(target, source).value_or(0), 1u);
  const std::vector<cos::ObjectId> ids = annots_of(target, 3);
  // The old link, one copy of the comment and its pop-up; the repeated listing adds nothing.
  ASSERT_EQ(ids.size(), 3u);
  // The direct link became an object of its own.
  EXPECT_EQ(fixture::text(target, ids[0].number), "<</Subtype /Link>>");
  EXPECT_EQ(contents_of(target, ids[1]), "u");
  EXPECT_EQ(key_of(target, ids[2], "Parent"), ids[1]);
  // The pop-up in the source has no /P, so the import sets it to the page that receives the copy.
  EXPECT_EQ(key_of(target, ids[2], "P"), (cos::ObjectId{3, 0}));
  // The second page lists the comment again, so it is prepared, but gets
  // nothing; the third page's partner has no comment left and is not
  // rewritten.
  ASSERT_EQ(annots_of(target, 4).size(), 1u);
  EXPECT_EQ(fixture::text(target, annots_of(target, 4)[0].number), "<</Subtype /Link>>");
  // The link on this page is still direct, which shows that the page object was left alone.
  EXPECT_EQ(fixture::text(target, 5), "<</Type /Page/Parent 2 0 R/Annots [<</Subtype /Link>>]>>");
}

TEST(CommentImport, ReplyChainsLongerThanTheLimitAreDropped) {
  // Replies listed deepest first, each answering the next; the last is the
  // thread's first comment.
  for (const std::size_t replies : {std::size_t{10}, kMaxReplyChain + 10}) {
    std::vector<fixture::Obj> objects;
    std::string annots = "[";
    // The bound is inclusive, so there are replies + 1 comments. With 10 replies, objects 100 to
    // 109 each answer the next number, and 110 starts the thread.
    for (std::size_t k = 0; k <= replies; ++k) {
      const auto number = static_cast<std::uint32_t>(100 + k);
      objects.push_back(
          {number, k < replies ? fmt::format("<< /Type /Annot /Subtype /Text /IRT {} 0 R >>", number + 1)
                               : std::string("<< /Type /Annot /Subtype /Text >>")});
      annots += fmt::format("{} 0 R ", number);
    }
    // Objects are listed in rising number, so the import meets the longest chain first, before any
    // shorter one has been settled.
    const cos::Document source = with_annots(1, {annots + "]"}, objects);
    cos::Document target = fixture::flat_document(1);
    const auto imported = import_comments(target, source);
    ASSERT_TRUE(imported.has_value());
    // Takes for granted that the limit is above 10; the short chain then arrives whole, as 11
    // comments.
    if (replies < kMaxReplyChain) {
      EXPECT_EQ(*imported, replies + 1);
    } else {
      // The walk from the deepest reply gives up at the limit: the replies
      // it passed are dropped, those near the thread's start stay.
      EXPECT_GE(*imported, 1u);
      // A loose upper bound: it shows that most of the chain is gone without fixing the exact
      // reply at which the walk stops.
      EXPECT_LT(*imported, 20u);
    }
  }
}

TEST(CommentImport, NothingToImportAndMissingPageTrees) {
  // Neither page offers a comment: the first lists a link, and the second has a number where an
  // array is expected.
  const cos::Document plain = with_annots(2, {"[<< /Subtype /Link >> 5 0 R]", "7"}, {{7, "(not an array)"}});
  cos::Document target = fixture::flat_document(2);
  // The fallback is 99 because a fallback of 0 would let a failed import pass as an empty one.
  EXPECT_EQ(import_comments(target, plain).value_or(99), 0u);
  // An import that finds nothing must not leave an empty /Annots behind.
  EXPECT_EQ(fixture::text(target, 3), "<</Type /Page/Parent 2 0 R>>");

  cos::Document no_tree = fixture::document({{1, "<< /Type /Catalog >>"}});
  // Here the target lacks the page tree while the source has one, and the call reports an error
  // rather than 0.
  const auto failed = import_comments(no_tree, plain);
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().fmt(), "the document has no page tree");
}

TEST(CommentImport, AppendingKeepsListedAnnotationsInPlace) {
  AnnotsBuilder builder;
  append_annotation(builder, {5, 0});
  append_annotation(builder, {6, 0});
  // 5 0 R is already present, so this call changes nothing and the list stays [5 0 R 6 0 R].
  append_annotation(builder, {5, 0});
  // Sets up by hand the state of an annotation that was dropped but whose entry is still in items.
  builder.present.erase({5, 0});
  builder.dropped.insert({5, 0});
  append_annotation(builder, {5, 0});
  // Appending a dropped annotation removes its old entry and adds it at the end: [5 6] becomes [6
  // 5], with no duplicate. It also leaves the dropped set, so it would not be filtered out later.
  EXPECT_EQ(fixture::text(cos::Object::array(builder.items)), "[6 0 R 5 0 R]");
  EXPECT_TRUE(builder.dropped.empty());
}

}  // namespace
}  // namespace vexa::organize::comments
