/*
 * Checks that attachments from several source documents end up in one name tree of a target
 * document. collect_attachments copies file specifications and their streams into the target and
 * appends them to a vector that is passed on from source to source. merge_names then takes the
 * vector, makes the names unique, sorts them and puts the tree into the catalog's /Names, so it
 * has to run once, after the last source. The tests build small sources, run one or both steps,
 * and read the target back through its own objects.
 */
#include "organize/import/carry_attachments.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "organize/attachments.hpp"
#include "organize/catalog.hpp"
#include "organize_fixture.hpp"

namespace vexa::organize {
namespace {

// A document whose name tree lists one file specification per name, with
// an embedded file stream holding `content`: a root node (5 0 R) with one
// kid (6 0 R), so that the walk goes through /Kids.
cos::Document source(const std::vector<std::string>& names, const std::string& content) {
  cos::Document doc = fixture::document({{1, "<< /Type /Catalog /Pages 2 0 R /Names 4 0 R >>"},
                                         {2, "<< /Type /Pages /Kids [] /Count 0 >>"},
                                         {4, "<< /EmbeddedFiles 5 0 R >>"},
                                         {5, "<< /Kids [6 0 R] >>"}});
  cos::Array pairs;
  // File specifications and streams take turns from 20 upwards: the first name uses 20 and 21, the
  // second 22 and 23. Starting there keeps them clear of the fixed objects 1 to 6.
  std::uint32_t number = 20;
  for (const std::string& name : names) {
    const std::uint32_t spec = number++;
    const std::uint32_t file = number++;
    doc.set_object(
        spec, 0,
        fixture::parse(fmt::format("<< /Type /Filespec /F ({}) /EF << /F {} 0 R >> >>", name, file)));
    // The stream has no /Filter, so its stored bytes are the content itself and listing can read
    // them without decoding.
    doc.set_object(file, 0,
                   cos::Object::stream(cos::Stream::create(fixture::parse_dict("<< /Type /EmbeddedFile >>"),
                                                           cos::Bytes(content.begin(), content.end()))));
    // Keys are written in the order given, not sorted, so a sorted result in the target can't
    // simply be taken over from the source.
    pairs.push_back(cos::Object::string(name));
    pairs.push_back(cos::Object::reference(spec, 0));
  }
  cos::Dictionary node;
  node.set("Names", cos::Object::array(std::move(pairs)));
  doc.set_object(6, 0, cos::Object::dictionary(std::move(node)));
  return doc;
}

// The target's attachments as "name=content" in tree order, read through
// the target's own objects.
std::string listing(const cos::Document& target) {
  // A question mark stays as the content when the specification, its /EF or the stream can't be
  // reached in the target. A reference that still carried a source number would therefore show up
  // in the compared text.
  std::string out;
  for (const auto& [key, value] : attachment_entries(target)) {
    const auto spec = target.resolve_dictionary(value);
    std::string content = "?";
    if (spec) {
      if (const auto ef = target.resolve_dictionary(*spec->get("EF"))) {
        const cos::ObjectPtr stream = target.resolve(*ef->get("F"));
        if (const cos::Stream* s = stream->as_stream()) content = std::string(cos::as_chars(s->data.bytes()));
      }
    }
    if (!out.empty()) out += ", ";
    out += cos::decode_text_string(key) + "=" + content;
  }
  return out;
}

// Uses a plain integer in place of a file specification, so the written tree is short and the
// number tells which attachment received which name.
Attachment named(std::string name, std::int64_t value) {
  return Attachment{std::move(name), cos::Object::integer(value)};
}

TEST(CarryAttachments, CollectsFromSourcesUnderUniqueNames) {
  cos::Document target = cos::Document::create();
  // The second source has a name tree without entries and must not disturb the numbering.
  // "report.pdf" occurs in three sources, each with its own content, so the listing shows that the
  // first one keeps the name and later ones are numbered in source order.
  const std::vector<cos::Document> sources = {source({"report.pdf", "notes.txt"}, "first"),
                                              source({}, "none"), source({"report.pdf"}, "second"),
                                              source({"report.pdf"}, "third")};
  std::vector<Attachment> attachments;
  for (const cos::Document& doc : sources) {
    auto collected = collect_attachments(target, doc, attachments);
    ASSERT_TRUE(collected) << collected.error().fmt();
  }
  // Two from the first source, none from the second, and one each from the last two.
  ASSERT_EQ(attachments.size(), 4u);
  // The values are the target's own copies.
  for (const Attachment& attachment : attachments) {
    const auto id = attachment.value.as_reference();
    ASSERT_TRUE(id);
    EXPECT_TRUE(target.is_in_overlay(id->number));
  }
  ASSERT_TRUE(merge_names(target, std::move(attachments)));
  EXPECT_EQ(listing(target),
            "notes.txt=first, report.pdf=first, report.pdf (2)=second, report.pdf (3)=third");
}

TEST(CarryAttachments, SourcesWithoutAttachmentsAddNothing) {
  cos::Document target = cos::Document::create();
  // Counted before anything is collected, so the comparison at the end covers both steps: neither
  // may add an object when there are no attachments.
  const std::size_t before = target.object_numbers().size();
  std::vector<Attachment> attachments;
  // From the first to the last, a catalog without /Names, one that refers to an object that does
  // not exist, an empty /Names, and a tree without entries. All four count as success and not as
  // an error.
  for (const std::string catalog : {"<< /Type /Catalog >>", "<< /Names 9 0 R >>", "<< /Names << >> >>",
                                    "<< /Names << /EmbeddedFiles << /Names [] >> >> >>"}) {
    const cos::Document doc = fixture::document({{1, catalog}});
    ASSERT_TRUE(collect_attachments(target, doc, attachments)) << catalog;
  }
  EXPECT_TRUE(attachments.empty());
  ASSERT_TRUE(merge_names(target, {}));
  EXPECT_EQ(target.object_numbers().size(), before);
  // The catalog of a newly created document is object 2, unlike the fixture documents, where it is
  // object 1.
  EXPECT_FALSE(fixture::dict(target, 2).contains("Names"));
}

// The integers show the pairing: of two attachments named "a", the earlier one with value 2 keeps
// the name and the one with value 3 becomes "a (2)". In the second case "x (2)" is already in use,
// so the counter moves on to "x (3)". The length of 4 is passed for the UTF-16 name because its
// zero byte would otherwise end the string.
TEST(CarryAttachments, NamesAreNumberedAndSorted) {
  struct Case {
    std::vector<Attachment> attachments;
    std::string tree;
  };
  const std::vector<Case> cases = {
      {{named("b", 1), named("a", 2), named("a", 3)}, "[(a) 2 (a \\(2\\)) 3 (b) 1]"},
      // A name that already looks numbered is taken before the counter
      // reaches it.
      {{named("x (2)", 1), named("x", 2), named("x", 3)}, "[(x) 2 (x \\(2\\)) 1 (x \\(3\\)) 3]"},
      // Keys are compared as decoded text: the same name as UTF-16 clashes.
      {{named("d", 1), named(std::string("\xFE\xFF\x00\x64", 4), 2)}, "[(d) 1 (d \\(2\\)) 2]"},
  };
  for (const Case& c : cases) {
    cos::Document target = cos::Document::create();
    ASSERT_TRUE(merge_names(target, c.attachments));
    const cos::Dictionary names = *dictionary_of(*fixture::dict(target, 2).get("Names"));
    // /Names is read as a direct dictionary of the catalog, while the tree is an object of its own
    // and has to be resolved.
    const cos::ObjectPtr tree = target.resolve(*names.get("EmbeddedFiles"));
    EXPECT_EQ(fixture::text(*tree->as_dictionary()->get("Names")), c.tree);
  }
}

TEST(CarryAttachments, KeepsTheOtherNameTrees) {
  {
    // A direct /Names keeps its /Dests and loses its old EmbeddedFiles.
    cos::Document target = fixture::document(
        {{1, "<< /Type /Catalog /Names << /Dests 7 0 R /EmbeddedFiles 30 0 R >> >>"}, {7, "<< >>"}});
    ASSERT_TRUE(merge_names(target, {named("a", 1)}));
    const cos::Dictionary names = *dictionary_of(*fixture::dict(target, 1).get("Names"));
    EXPECT_EQ(fixture::text(*names.get("Dests")), "7 0 R");
    // The tree is always written as a new object and the old reference to 30 is replaced. The new
    // number follows the highest one in the document, here 8 after 7.
    EXPECT_EQ(fixture::text(*names.get("EmbeddedFiles")), "8 0 R");
  }
  {
    // A /Names object of its own gets the tree; the catalog is unchanged.
    cos::Document target =
        fixture::document({{1, "<< /Type /Catalog /Names 4 0 R >>"}, {4, "<< /Dests 7 0 R >>"}});
    ASSERT_TRUE(merge_names(target, {named("a", 1)}));
    EXPECT_EQ(fixture::text(target, 1), "<</Type /Catalog/Names 4 0 R>>");
    // Object 4 is the highest here, so the tree becomes object 5. The new key is added to the
    // shared /Names object, and the catalog needs no change because it already refers to it.
    EXPECT_EQ(fixture::text(target, 4), "<</Dests 7 0 R/EmbeddedFiles 5 0 R>>");
  }
}

// The two failures are told apart: a trailer without /Root gives a message about the page tree,
// while a /Root that leads to something other than a dictionary is reported with its object
// number.
TEST(CarryAttachments, MergeFailures) {
  cos::Document no_root = fixture::document({{1, "<< /Type /Catalog >>"}}, "<< >>");
  const auto missing = merge_names(no_root, {named("a", 1)});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().fmt(), "the document has no page tree");

  cos::Document bad = fixture::document({{1, "[1]"}});
  const auto refused = merge_names(bad, {named("a", 1)});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().fmt(), "object 1 0 R is not a dictionary");
}

}  // namespace
}  // namespace vexa::organize
