// Attachments: the embedded file and file specification written for a new
// attachment, unique names, MIME types, removal (of every entry of a name)
// with the name tree taken out of the catalog, and a saved file that keeps
// the bytes of added files and none of removed ones.
#include "organize/attachments.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cos/save_options.hpp"
#include "cos/save_writer.hpp"
#include "organize/tests/organize_fixture.hpp"

namespace vexa::organize {
namespace {

// Returns the names in the order in which attachment_entries walks the tree, decoded, so tests can
// compare against plain UTF-8 and check the order at the same time.
std::vector<std::string> names(const cos::Document& doc) {
  std::vector<std::string> out;
  for (const auto& [name, value] : attachment_entries(doc)) out.push_back(cos::decode_text_string(name));
  return out;
}

// The file specification and the embedded file stream of the entry.
struct Stored {
  // Both members are copies, so a Stored stays as it was read when the document is changed
  // afterwards.
  cos::Dictionary spec;
  cos::Stream file;
};

// Takes the first entry whose decoded key equals the name. The key is decoded before the
// comparison because a PDF text string can hold the same name in more than one encoding. A match
// must lead to a dictionary with a direct /EF dictionary and an /F that resolves to a stream,
// since none of these steps is checked.
Stored stored(const cos::Document& doc, std::string_view name) {
  for (const auto& [key, value] : attachment_entries(doc)) {
    if (cos::decode_text_string(key) != name) continue;
    Stored out;
    out.spec = *doc.resolve(value)->as_dictionary();
    const cos::ObjectPtr file = doc.resolve(*out.spec.get("EF")->as_dictionary()->get("F"));
    out.file = *file->as_stream();
    return out;
  }
  // ADD_FAILURE records the failure without leaving the function. An ASSERT macro can't be used
  // here because it returns void, so the caller goes on with an empty Stored.
  ADD_FAILURE() << "no attachment " << name;
  return {};
}

cos::Bytes bytes_of(std::string_view text) { return cos::Bytes(text.begin(), text.end()); }

TEST(Attachments, WritesTheFileAndItsSpecification) {
  cos::Document doc = fixture::flat_document(1);
  const cos::Bytes data = bytes_of("col1,col2\n1,2\n");
  // The name is given as a path with backslashes and the description with blanks around it. Only
  // the last path component and the trimmed description may reach the file specification.
  auto name = add_attachment(doc, "C:\\Reports\\q1.csv", data, std::string("  Quarter one "),
                             attachment_mime_type("q1.csv"), std::string("D:20260101120000Z"));
  ASSERT_TRUE(name) << name.error().fmt();
  EXPECT_EQ(*name, "q1.csv");
  const Stored q1 = stored(doc, "q1.csv");
  // Only the beginning is compared: the text stops just before the object number of the embedded
  // file, which the test leaves open.
  EXPECT_TRUE(fixture::text(cos::Object::dictionary(q1.spec))
                  .starts_with("<</Type /Filespec/F (q1.csv)/UF (q1.csv)/Desc (Quarter one)/EF <</F "));
  EXPECT_EQ(q1.file.dict.get_name("Type"), "EmbeddedFile");
  EXPECT_EQ(q1.file.dict.get_name("Subtype"), "text/csv");
  EXPECT_EQ(q1.file.dict.get_name("Filter"), "FlateDecode");
  // Size is the length before compression: "col1,col2" and its line break are 10 bytes, "1,2" and
  // its line break are 4, which gives 14 although the stream is stored with FlateDecode.
  EXPECT_EQ(fixture::text(*q1.file.dict.get("Params")), "<</Size 14/ModDate (D:20260101120000Z)>>");
  EXPECT_EQ(q1.file.decode_strict().value(), data);

  // No date, no type, a blank description, an empty file.
  ASSERT_TRUE(add_attachment(doc, "/tmp/notes.", {}, std::string("  "), attachment_mime_type("notes."), {}));
  // The directory is cut off but the trailing dot stays part of the name. Optional keys are left
  // out altogether when there is nothing to put in them, rather than written empty.
  const Stored notes = stored(doc, "notes.");
  EXPECT_FALSE(notes.spec.contains("Desc"));
  EXPECT_FALSE(notes.file.dict.contains("Subtype"));
  EXPECT_EQ(fixture::text(*notes.file.dict.get("Params")), "<</Size 0>>");
}

TEST(Attachments, MakesNamesUnique) {
  cos::Document doc = fixture::flat_document(1);
  // The second name becomes a duplicate only after its directory is cut off, so uniqueness has to
  // be decided on the final name. "Q1.pdf" differs in case and gets no number.
  for (const char* name : {"q1.pdf", "/tmp/q1.pdf", "q1.pdf", "Q1.pdf", " a/b\\ \u00e9t\u00e9.txt "}) {
    ASSERT_TRUE(add_attachment(doc, name, bytes_of("x"), {}, {}, {}));
  }
  // The tree is sorted by name and not by time of adding: "Q" sorts before "q", and the accented
  // letter comes after both.
  EXPECT_EQ(names(doc),
            (std::vector<std::string>{"Q1.pdf", "q1.pdf", "q1.pdf (2)", "q1.pdf (3)", "\u00e9t\u00e9.txt"}));
  for (const char* refused : {"   ", "reports/", "C:\\"}) {
    // Works on a copy so that the overlay sizes can be compared below: a refused name must not
    // leave a file stream or specification behind.
    cos::Document copy = doc;
    auto result = add_attachment(copy, refused, bytes_of("x"), {}, {}, {});
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().fmt(), "the attachment needs a file name");
    EXPECT_EQ(copy.overlay().size(), doc.overlay().size());
  }
}

TEST(Attachments, MapsExtensionsToMimeTypes) {
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {"data.JSON", "application/json"},
      {"a.b.Docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
      {"mail.eml", "message/rfc822"},
      {"photo.jpeg", "image/jpeg"},
      {"archive.tar.gz", std::nullopt},
      {"README", std::nullopt},
      {"notes.", std::nullopt},
  };
  // The extension is matched without regard to case, and only the part after the last dot counts:
  // "a.b.Docx" is looked up as docx, and "archive.tar.gz" as gz, which has no type here.
  for (const auto& [name, mime] : cases) EXPECT_EQ(attachment_mime_type(name), mime) << name;
}

TEST(Attachments, RemovesEveryEntryOfTheName) {
  cos::Document doc = fixture::flat_document(1);
  for (const char* name : {"a.txt", "b.txt"})
    ASSERT_TRUE(add_attachment(doc, name, bytes_of("x"), {}, {}, {}));
  // A second entry of the name, as another program may have written.
  const cos::Dictionary catalog_names = *fixture::dict(doc, 1).get("Names")->as_dictionary();
  // The tree root has to be an indirect object, because the test rewrites it in place under its
  // own number.
  const std::uint32_t node = catalog_names.get_reference("EmbeddedFiles")->number;
  cos::Dictionary tree = fixture::dict(doc, node);
  cos::Array pairs = *tree.get("Names")->as_array();
  pairs.push_back(cos::Object::string("a.txt"));
  // Reuses the value of the first pair, so the list becomes a.txt, b.txt, a.txt with two keys
  // leading to one file specification. The extra key is also out of order, so a removal that
  // stopped at the first match or relied on sorted keys would miss it.
  pairs.push_back(pairs[1]);
  tree.set("Names", cos::Object::array(pairs));
  doc.replace_object(node, 0, cos::Object::dictionary(tree)).value();

  // Names are matched with their case, so "A.txt" finds nothing, and the failed call must not
  // request a full save.
  auto missing = remove_attachment(doc, "A.txt");
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().fmt(), "there is no attachment named A.txt");
  EXPECT_FALSE(doc.needs_full_save);

  ASSERT_TRUE(remove_attachment(doc, "a.txt"));
  EXPECT_EQ(names(doc), std::vector<std::string>{"b.txt"});
  // A removal asks for a full save because an incremental one only appends to the file and would
  // leave the old bytes in it.
  EXPECT_TRUE(doc.needs_full_save);
  ASSERT_TRUE(remove_attachment(doc, "b.txt"));
  EXPECT_TRUE(names(doc).empty());
  // Nothing but the embedded files was in /Names, so the whole entry leaves the catalog with the
  // last attachment.
  EXPECT_FALSE(fixture::dict(doc, 1).contains("Names"));
}

// When the last attachment goes, only /EmbeddedFiles may leave a /Names dictionary that holds
// other trees. A /Names object of its own is edited in place, and the catalog drops its reference
// only when that dictionary ends up empty, as in "indirect alone".
TEST(Attachments, RemovingTheLastKeepsOtherNameTrees) {
  struct Case {
    std::string name;
    std::vector<fixture::Obj> objects;
    std::string catalog_names;
    std::string names_object;
  };
  const std::vector<Case> cases = {
      {"direct with Dests",
       {{1, "<< /Type /Catalog /Pages 2 0 R /Names << /Dests 9 0 R /EmbeddedFiles 10 0 R >> >>"}},
       "<</Dests 9 0 R>>",
       ""},
      {"indirect with Dests",
       {{1, "<< /Type /Catalog /Pages 2 0 R /Names 8 0 R >>"},
        {8, "<< /EmbeddedFiles 10 0 R /Dests 9 0 R >>"}},
       "8 0 R",
       "<</Dests 9 0 R>>"},
      {"indirect alone",
       {{1, "<< /Type /Catalog /Pages 2 0 R /Names 8 0 R >>"}, {8, "<< /EmbeddedFiles 10 0 R >>"}},
       "none",
       "<<>>"},
  };
  // The case is copied because the objects common to all cases are appended to it. The attachment
  // sits in a leaf below the tree root, so the removal has to go through /Kids.
  for (Case c : cases) {
    SCOPED_TRACE(c.name);
    c.objects.push_back({2, "<< /Type /Pages /Kids [] /Count 0 >>"});
    c.objects.push_back({10, "<< /Kids [11 0 R] >>"});
    c.objects.push_back({11, "<< /Names [(x.txt) 12 0 R] >>"});
    c.objects.push_back({12, "<< /Type /Filespec /F (x.txt) >>"});
    cos::Document doc = fixture::document(c.objects);
    ASSERT_EQ(names(doc), std::vector<std::string>{"x.txt"});
    ASSERT_TRUE(remove_attachment(doc, "x.txt"));
    const cos::Dictionary catalog = fixture::dict(doc, 1);
    const cos::Object* catalog_names = catalog.get("Names");
    EXPECT_EQ(catalog_names ? fixture::text(*catalog_names) : "none", c.catalog_names);
    if (!c.names_object.empty()) {
      EXPECT_EQ(fixture::text(doc, 8), c.names_object);
    }
  }
}

TEST(Attachments, ReadsTreesWithinTheirLimits) {
  // A cycle through Kids and a node nested too deep add nothing.
  std::vector<fixture::Obj> objects = {{1, "<< /Type /Catalog /Names << /EmbeddedFiles 10 0 R >> >>"},
                                       {10, "<< /Names [(a) 1 /NotAString 2 (odd)] /Kids [11 0 R 10 0 R] >>"},
                                       {11, "<< /Names [(b) 3] /Kids [11 0 R 20 0 R] >>"}};
  // Extends the chain below node 11: depth 2 is object 20, and each node points to the object with
  // the next number, up to depth 40 in object 58.
  for (std::uint32_t depth = 2; depth <= 40; ++depth) {
    objects.push_back({18 + depth, fmt::format("<< /Names [(d{}) 0] /Kids [{} 0 R] >>", depth, 19 + depth)});
  }
  const cos::Document doc = fixture::document(objects);
  const std::vector<std::string> found = names(doc);
  // Node 10 gives "a" and node 11 gives "b"; the key that is not a string and the key without a
  // value are passed over. With the root at depth 0, nodes are read down to depth 32, which adds
  // d2 to d32, 31 names.
  ASSERT_EQ(found.size(), 2u + 31u);
  EXPECT_EQ(found[0], "a");
  EXPECT_EQ(found[1], "b");
  EXPECT_EQ(found.back(), "d32");
}

TEST(Attachments, SavedFilesKeepAddedBytesAndDropRemovedOnes) {
  cos::Document doc = fixture::flat_document(1);
  const cos::Bytes secret = bytes_of("removed content that must not stay in the file");
  const cos::Bytes kept = bytes_of("kept content");
  ASSERT_TRUE(add_attachment(doc, "secret.txt", secret, {}, {}, {}));
  ASSERT_TRUE(add_attachment(doc, "kept.txt", kept, {}, {}, {}));
  ASSERT_TRUE(remove_attachment(doc, "secret.txt"));

  cos::SaveOptions options;
  auto saved = cos::writer::save_full(doc, options);
  ASSERT_TRUE(saved) << saved.error().fmt();
  auto reopened = cos::Document::open(cos::ByteBuffer::adopt(std::move(*saved)));
  ASSERT_TRUE(reopened);
  EXPECT_EQ(names(*reopened), std::vector<std::string>{"kept.txt"});
  EXPECT_EQ(stored(*reopened, "kept.txt").file.decode_strict().value(), kept);
  // Goes through the objects by number and not through the name tree, so a stream that nothing
  // refers to any more would still be found. The decoded bytes are compared because added files
  // are stored compressed.
  for (const std::uint32_t number : reopened->object_numbers()) {
    const cos::ObjectPtr value = reopened->get_object(number, 0);
    if (const cos::Stream* stream = value->as_stream()) {
      EXPECT_NE(stream->decode_strict().value(), secret);
    }
  }
}

}  // namespace
}  // namespace vexa::organize
