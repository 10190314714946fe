// FDF files written and read: the bytes of a whole file, the value of each
// kind of field, comments with the objects they refer to renumbered, the
// limits that stop an export, and the readers' field tree, comment entries
// and budget.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/object_fixture.hpp"
#include "xfdf/fdf_records.hpp"
#include "xfdf/tests/fdf_fixture.hpp"
#include "xfdf/xfdf.hpp"

namespace vexa::xfdf {
namespace {

using testing::fdf_file;
using testing::form;
using testing::object_text;
using testing::widget;
using vexa::testing::objects::Obj;
using vexa::testing::objects::parse;
using vexa::testing::objects::written;

// These are 15 bytes, 9 in the first line and 6 in the second, which is why the cross-reference
// table of a whole file puts object 1 at offset 15.
constexpr std::string_view kFdfHeader = "%FDF-1.2\n%\xE2\xE3\xCF\xD3\n";

// The body of object 1 in an exported file.
std::string body_of(const std::string& file) {
  // The 8 skips the marker itself, "1 0 obj\n". The first match is object 1 because the export
  // writes it first; "11 0 obj" holds the same characters but comes later. The file must contain
  // the object for the positions to mean anything.
  const std::size_t start = file.find("1 0 obj\n") + 8;
  return file.substr(start, file.find("\nendobj\n", start) - start);
}

// Puts success and failure into one string, so that a table can state either outcome in the same
// column.
std::string error_text(const Result<std::string>& result) {
  return result ? std::string("<exported>") : result.error().message();
}

TEST(ExportFdf, WritesAWholeFile) {
  const cos::Document doc = form({widget("/FT /Tx /T (name) /V (Ann)")});
  const Result<std::string> file = export_fdf(doc, false, true, "form.pdf");
  ASSERT_TRUE(file) << file.error().message();
  // The offsets follow from the text: 15 bytes of header, 8 for "1 0 obj\n", 66 for the body and 8
  // for "\nendobj\n" put the table at 97. A change to any byte before the table must change
  // startxref too.
  EXPECT_EQ(*file, std::string(kFdfHeader) +
                       "1 0 obj\n<< /FDF << /Fields [<< /T (name) /V (Ann) >> ] /F (form.pdf) >> >>\nendobj\n"
                       "xref\n0 2\n0000000000 65535 f \n0000000015 00000 n \n"
                       "trailer\n<< /Root 1 0 R >>\nstartxref\n97\n%%EOF\n");

  // Comments and fields are both asked for here and the document has neither; the arrays are still
  // written, empty.
  const cos::Document empty = testing::document("", {""}, {});
  const Result<std::string> nothing = export_fdf(empty, true, true, "");
  ASSERT_TRUE(nothing);
  EXPECT_EQ(body_of(*nothing), "<< /FDF << /Fields [] /Annots [] /F () >> >>");
}

TEST(ExportFdf, WritesEachKindOfFieldValue) {
  constexpr std::string_view kYes = "/AP << /N << /Yes << >> /Off << >> >> >>";
  // The rows differ in how the stored value becomes the written one. The button without /V is
  // written as /Off, and the radio button's state b is replaced by its /Opt text, Beta. A list
  // whose /V is an array keeps the array if its flags are set as in the first list, while the list
  // without flags writes its single choice as a plain string.
  const cos::Document doc = form({
      widget("/FT /Tx /T (t) /V (x)"),
      widget(fmt::format("/FT /Btn /T (off) /V /Off {}", kYes)),
      widget(fmt::format("/FT /Btn /T (on) /V /Yes /AS /Yes {}", kYes)),
      widget("/FT /Btn /T (space) /V /A#20B /AP << /N << /A#20B << >> >> >>"),
      widget(fmt::format("/FT /Btn /T (unset) {}", kYes)),
      widget("/FT /Btn /T (radio) /Ff 49152 /V /b /Opt [(Beta)] /AP << /N << /b << >> /Off << >> >> >>"),
      widget("/FT /Ch /T (two) /Ff 2097152 /Opt [(a) (b) (c)] /V [(a) (b)]"),
      widget("/FT /Ch /T (one) /Opt [(a) (b)] /V [(a)]"),
      widget("/FT /Ch /T (combo) /Ff 131072 /Opt [(z)] /V (z)"),
      widget("/FT /Btn /T (push) /Ff 65536"),
      widget("/FT /Sig /T (sign)"),
      widget("/FT /Tx /T (secret) /Ff 8192 /V (hunter2)"),
      widget("/FT /Tx /T (accent) /V (\\351)"),
  });
  const Result<std::string> file = export_fdf(doc, false, true, "f.pdf");
  ASSERT_TRUE(file) << file.error().message();
  // The push button, the signature and the secret field are missing from the result, so neither
  // their names nor the secret value reach the file. The accented letter lies outside ASCII and is
  // written as UTF-16 in hex behind a byte order mark, FEFF.
  EXPECT_EQ(body_of(*file),
            "<< /FDF << /Fields [<< /T (t) /V (x) >> << /T (off) /V /Off >> << /T (on) /V /Yes >> "
            "<< /T (space) /V /A#20B >> << /T (unset) /V /Off >> << /T (radio) /V /Beta >> "
            "<< /T (two) /V [(a) (b)] >> << /T (one) /V (a) >> << /T (combo) /V (z) >> "
            "<< /T (accent) /V <FEFF00E9> >> ] /F (f.pdf) >> >>");
}

TEST(ExportFdf, CopiesCommentsAndTheObjectsTheyReferTo) {
  // Page 3 lists a note (10), its reply (11) and its popup (12); page 4's
  // /Annots is an object (5) holding a reply to a link (13), a square
  // written in place and a link (14).
  cos::Document doc = testing::document(
      "", {"[10 0 R 11 0 R 12 0 R]", "5 0 R"},
      {{5, "[13 0 R << /Type /Annot /Subtype /Square /Rect [0 0 1 1] >> 14 0 R]"},
       {10,
        "<< /Type /Annot /Subtype /Text /Rect [0 0 10 10] /P 3 0 R /Popup 12 0 R /AP << /N 30 0 R >> "
        "/Contents (hi) /X 20 0 R /Y 20 0 R /Z 4 0 R /W 21 1 R /M 99 0 R /S 22 0 R >>"},
       {11, "<< /Type /Annot /Subtype /Text /Rect [0 0 5 5] /IRT 10 0 R /NM (r1) >>"},
       {12, "<< /Type /Annot /Subtype /Popup /Parent 10 0 R /Rect [0 0 100 100] >>"},
       {13, "<< /Type /Annot /Subtype /Text /Rect [1 1 2 2] /IRT 14 0 R >>"},
       {14, "<< /Type /Annot /Subtype /Link /Rect [0 0 1 1] >>"},
       {20, "<< /Shared true /Back 10 0 R /Kind /Page#20Not >>"},
       {21, "(generation 0)"},
       {22, "<< /Length 3 /Filter /FlateDecode >>"},
       {30, "<< /Length 0 >>"}});
  // The table can give object 22 only as a dictionary, so its data is added here. The three bytes
  // aren't valid Flate data despite the /Filter, so they come through only if the export copies
  // them as stored.
  doc.set_object(22, 0,
                 cos::Object::stream(cos::Stream::create(testing::dict_at(doc, {22, 0}), {'a', 'b', 'c'})));

  const Result<std::string> file = export_fdf(doc, true, false, "c.pdf");
  ASSERT_TRUE(file) << file.error().message();
  // Object 1 is the root, and the comments take the next numbers in page order: note, reply, reply
  // to the link, square. The popup and the link aren't exported as comments.
  EXPECT_EQ(body_of(*file), "<< /FDF << /Annots [2 0 R 3 0 R 4 0 R 5 0 R ] /F (c.pdf) >> >>");
  const Result<cos::Document> fdf = open_fdf(*file);
  ASSERT_TRUE(fdf) << fdf.error().message();
  // Objects the comments refer to are numbered after all the comments, in the order they are met:
  // 20 becomes 6, the page 7, and so on to the stream at 10. /X and /Y share one copy, and its
  // /Back leads to the note's new number, so the cycle ends there. The note loses /P, /Popup and
  // /AP. The reply keeps /IRT because the note is exported, whereas the reply to the link loses
  // it. /Page counts from zero.
  const std::vector<std::string> expected = {
      "<</Type /Annot/Subtype /Text/Rect [0 0 10 10]/Contents (hi)/X 6 0 R/Y 6 0 R/Z 7 0 R/W 8 0 R"
      "/M 9 0 R/S 10 0 R/Page 0>>",
      "<</Type /Annot/Subtype /Text/Rect [0 0 5 5]/NM (r1)/IRT 2 0 R/Page 0>>",
      "<</Type /Annot/Subtype /Text/Rect [1 1 2 2]/Page 1>>",
      "<</Type /Annot/Subtype /Square/Rect [0 0 1 1]/Page 1>>",
      "<</Shared true/Back 2 0 R/Kind /Page#20Not>>",
      "null",  // the page the note named through /Z
      "null",  // an object of another generation
      "null",  // a missing object
  };
  // The list starts at object 2, as object 1 is the root checked above.
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(object_text(*fdf, static_cast<std::uint32_t>(i + 2)), expected[i]) << "object " << i + 2;
  }
  const cos::ObjectPtr stream = fdf->get_object(10, 0);
  ASSERT_TRUE(stream->as_stream());
  EXPECT_EQ(cos::as_chars(stream->as_stream()->data.bytes()), "abc");
  EXPECT_TRUE(stream->as_stream()->dict.get("Filter")->is_name("FlateDecode"));
  // Nothing follows the stream, so the appearance (30), the popup and the link weren't copied
  // along.
  EXPECT_FALSE(fdf->has_object(11, 0));
}

// A one-page document whose single comment holds `value` under /X.
cos::Document comment_holding(cos::Object value, std::vector<Obj> objects = {}) {
  // Object 10 is the comment, and 1 to 3 are the catalog, page tree and page, so the objects
  // passed in must use other numbers. The value is set on the object afterwards instead of being
  // parsed from text, which lets it be a thing that file syntax can't express, such as a direct
  // stream.
  objects.push_back({10, "<< /Type /Annot /Subtype /Text /Rect [0 0 1 1] >>"});
  cos::Document doc = testing::document("", {"[10 0 R]"}, std::move(objects));
  cos::Dictionary comment = testing::dict_at(doc, {10, 0});
  comment.set("X", std::move(value));
  doc.set_object(10, 0, cos::Object::dictionary(std::move(comment)));
  return doc;
}

// Wraps the integer 1 in count arrays: 2 gives [[1]].
cos::Object nested_arrays(std::size_t count) {
  cos::Object value = cos::Object::integer(1);
  for (std::size_t i = 0; i < count; ++i) value = cos::Object::array({std::move(value)});
  return value;
}

// A comment whose /X is a dictionary with a /Type that takes `count`
// references to reach the name Page: /Type 40 0 R, object 40 holds 41 0 R,
// and so on.
cos::Document type_chain(std::uint32_t count) {
  // The /Type entry is itself the first reference, so the objects add count - 1 more. With 64,
  // objects 40 to 102 each refer to the next and 103 holds the name. The count must be at least 1.
  cos::Document doc = comment_holding(parse("<< /Type 40 0 R >>"));
  for (std::uint32_t i = 0; i + 1 < count; ++i) doc.set_object(40 + i, 0, cos::Object::reference(41 + i, 0));
  doc.set_object(40 + count - 1, 0, cos::Object::name("Page"));
  return doc;
}

TEST(ExportFdf, StopsAtEachLimit) {
  struct Case {
    std::string what;
    cos::Document doc;
    std::string file_name;
    std::string expected;
  };
  // In a PDF file a stream has to be an indirect object, so one placed straight inside a
  // dictionary can't be written.
  cos::Dictionary with_stream;
  with_stream.set("S", cos::Object::stream(cos::Stream::create({}, {'x'})));
  // The integers alone use up the whole limit, so the array that holds them takes the count past
  // it.
  cos::Array many_values(FDF_VALUE_LIMIT, cos::Object::integer(0));
  cos::Array many_comments;
  // The <= makes one comment more than the limit.
  for (std::size_t i = 0; i <= FDF_COMMENT_LIMIT; ++i) {
    cos::Dictionary comment;
    comment.set("Subtype", cos::Object::name("Text"));
    many_comments.push_back(cos::Object::dictionary(std::move(comment)));
  }
  // The comments are placed directly in the page's /Annots array, so the document needs no object
  // for each of them.
  cos::Document crowded = testing::document("", {"[]"}, {});
  cos::Dictionary page = testing::dict_at(crowded, {3, 0});
  page.set("Annots", cos::Object::array(std::move(many_comments)));
  crowded.set_object(3, 0, cos::Object::dictionary(std::move(page)));

  // The limit's name is filled in per row. This string isn't a compile-time constant, so fmt needs
  // it wrapped in fmt::runtime.
  const std::string limit = "FDF export exceeds the {} limit; no data was exported";
  std::vector<Case> cases;
  // The limits are tested in pairs, the last accepted size and the first refused one. Here 63
  // arrays pass and 64 don't, as one more level counts besides the arrays.
  cases.push_back({"value 64 deep", comment_holding(nested_arrays(63)), "f", "<exported>"});
  cases.push_back({"value 65 deep", comment_holding(nested_arrays(64)), "f",
                   fmt::format(fmt::runtime(limit), "64 direct nesting levels")});
  cases.push_back({"64 Type references", type_chain(64), "f", "<exported>"});
  cases.push_back({"65 Type references", type_chain(65), "f",
                   fmt::format(fmt::runtime(limit), "64 Type reference levels")});
  cases.push_back({"too many values", comment_holding(cos::Object::array(std::move(many_values))), "f",
                   fmt::format(fmt::runtime(limit), "100,000 values")});
  cases.push_back(
      {"too many comments", std::move(crowded), "f", fmt::format(fmt::runtime(limit), "100,000 comments")});
  cases.push_back({"direct stream", comment_holding(cos::Object::dictionary(with_stream)), "f",
                   "the file can't be read: FDF export encountered a direct stream"});
  cases.push_back({"longest file name", testing::document("", {""}, {}),
                   std::string(FDF_FILE_NAME_LIMIT, 'n'), "<exported>"});
  // One byte more than the row above is refused, and the message names the data limit because the
  // file name counts as part of the data.
  cases.push_back({"file name too long", testing::document("", {""}, {}),
                   std::string(FDF_FILE_NAME_LIMIT + 1, 'n'),
                   fmt::format(fmt::runtime(limit), "64 MiB data")});
  for (const Case& c : cases) {
    // The longest file name leaves no data for anything but itself.
    const bool comments = c.what != "longest file name";
    EXPECT_EQ(error_text(export_fdf(c.doc, comments, false, c.file_name)), c.expected) << c.what;
  }

  // The chain of 64 references ends at a page: the dictionary is written
  // as null.
  const Result<std::string> file = export_fdf(type_chain(64), true, false, "f");
  ASSERT_TRUE(file);
  const Result<cos::Document> fdf = open_fdf(*file);
  ASSERT_TRUE(fdf);
  // The comment itself is still exported and keeps its other entries; only the dictionary that
  // turns out to be a page is replaced.
  EXPECT_EQ(object_text(*fdf, 2), "<</Type /Annot/Subtype /Text/Rect [0 0 1 1]/X null/Page 0>>");
}

TEST(ReadFdf, FindsTheFdfDictionary) {
  struct Case {
    std::string what;
    std::vector<Obj> objects;
    std::string trailer;
    std::string expected;
  };
  const std::string not_form_data = "this file isn't XFDF, FDF, XML or text form data";
  // /Root has to be a reference, and a dictionary in its place counts as no /Root at all, which
  // makes the file unreadable. A reference that leads to no dictionary, or to one without an /FDF
  // dictionary, means the file isn't form data.
  const std::vector<Case> cases = {
      {"through a reference",
       {{1, "<< /FDF 2 0 R >>"}, {2, "<< /F (x.pdf) >>"}},
       "<< /Root 1 0 R >>",
       "<</F (x.pdf)>>"},
      {"root in place",
       {{1, "<< /FDF << >> >>"}},
       "<< /Root << /FDF << >> >> >>",
       "the file can't be read: no /Root"},
      {"no root", {{1, "<< /FDF << >> >>"}}, "<< >>", "the file can't be read: no /Root"},
      {"root not a dictionary", {{1, "[1 2]"}}, "<< /Root 1 0 R >>", not_form_data},
      {"missing root", {}, "<< /Root 1 0 R >>", not_form_data},
      {"no FDF", {{1, "<< /Type /Catalog >>"}}, "<< /Root 1 0 R >>", not_form_data},
      {"FDF not a dictionary", {{1, "<< /FDF 5 >>"}}, "<< /Root 1 0 R >>", not_form_data},
  };
  for (const Case& c : cases) {
    const Result<cos::Dictionary> dict =
        read_fdf_dictionary(vexa::testing::objects::document(c.objects, c.trailer));
    EXPECT_EQ(dict ? written(*dict) : dict.error().message(), c.expected) << c.what;
  }
  // The cases above build documents from objects; this one goes through the bytes of a file, as an
  // import does.
  const Result<cos::Document> opened = open_fdf(fdf_file({"<< /FDF << /F (y.pdf) >> >>"}));
  ASSERT_TRUE(opened) << opened.error().message();
  EXPECT_EQ(written(*read_fdf_dictionary(*opened)), "<</F (y.pdf)>>");
  // A correct header isn't enough: with no objects to find, opening fails with an error of the
  // Unreadable kind.
  const Result<cos::Document> garbage = open_fdf("%FDF-1.2\nnothing here\n");
  ASSERT_FALSE(garbage);
  EXPECT_EQ(garbage.error().kind(), ExchangeError::Kind::Unreadable);
}

// Runs the reading steps in order, opening, finding the FDF dictionary and walking its fields, and
// hands back the first error. The budget is new for each call, so one file's use doesn't count
// against the next.
Result<std::vector<DataField>> fields_of(const std::string& file) {
  const Result<cos::Document> fdf = open_fdf(file);
  if (!fdf) return std::unexpected(fdf.error());
  const Result<cos::Dictionary> root = read_fdf_dictionary(*fdf);
  if (!root) return std::unexpected(root.error());
  ReadBudget budget;
  return read_fdf_records(*fdf, *root, budget);
}

TEST(ReadFdf, ReadsTheFieldTree) {
  // Objects are numbered from 1 in the order listed, so 2 is the node a, 3 and 4 are its kids, and
  // 7 is the string y. Object 4 lists its own ancestor 2 as a kid, which would loop if the walk
  // followed it again.
  const std::string file = fdf_file({
      "<< /FDF << /Fields [2 0 R << /T (top) /V /N#23ame >> << /V (x) /Kids [5 0 R] >> << /T (num) /V 5 >> "
      "<< /T <FEFF00E9> /V <FEFF00E9> >> << /T (names) /V [/a /b] >> 6 0 R] >> >>",
      "<< /T (a) /Kids [3 0 R 4 0 R] >>",
      "<< /T (b) /V (one) >>",
      "<< /T (c) /V [(x) /n 7 0 R 5] /Kids [2 0 R] >>",
      "<< /T (hidden) /V (h) >>",
      "(not a node)",
      "(y)",
  });
  const Result<std::vector<DataField>> records = fields_of(file);
  ASSERT_TRUE(records) << records.error().message();
  // Names are joined with dots from the root down. In a.c the strings x and y are kept, the second
  // through its reference, while the name and the number are dropped. The node without /T gives no
  // record, nor does its kid, and the string in place of a node is passed over. The fields num and
  // names stay in the list although none of their values can be used.
  const std::vector<DataField> expected = {{"a.b", {"one"}}, {"a.c", {"x", "y"}},        {"top", {"N#23ame"}},
                                           {"num", {}},      {"\xC3\xA9", {"\xC3\xA9"}}, {"names", {}}};
  EXPECT_EQ(*records, expected);
}

TEST(ReadFdf, ReadsThirtyThreeLevelsOfKids) {
  std::vector<std::string> objects = {"<< /FDF << /Fields [2 0 R] >> >>"};
  // One node more than the reader accepts. Node i is object i + 2 and its kid is object i + 3; the
  // last has no /Kids.
  constexpr std::size_t kLevels = 34;
  for (std::size_t i = 0; i < kLevels; ++i) {
    const std::string kids = i + 1 < kLevels ? fmt::format("/Kids [{} 0 R]", i + 3) : "";
    objects.push_back(fmt::format("<< /T (n{}) /V (v) {} >>", i, kids));
  }
  const Result<std::vector<DataField>> records = fields_of(fdf_file(objects));
  ASSERT_TRUE(records) << records.error().message();
  // The nodes all carry a value, so the record count is the number of levels read: n0 to n32. The
  // node n33 is left out without an error.
  ASSERT_EQ(records->size(), FDF_FIELD_LEVELS + 1);
  EXPECT_TRUE(records->back().name.ends_with(".n32"));
}

TEST(ReadFdf, StopsAtItsBudget) {
  const std::string budget_text =
      "the file can't be read: the file expands to more than 1000000 values or 64 MiB of text";
  // Twenty levels of nodes that list the same kid twice: a million nodes
  // from forty objects.
  std::vector<std::string> doubling = {"<< /FDF << /Fields [2 0 R] >> >>"};
  // Node i is object i + 2 and lists object i + 3 twice, so the leaf is reached 2 to the power of
  // 20 times. Those 1,048,576 visits pass the budget of 1,000,000 although no path contains a
  // cycle.
  for (int i = 0; i < 20; ++i) doubling.push_back(fmt::format("<< /T (n) /Kids [{0} 0 R {0} 0 R] >>", i + 3));
  doubling.push_back("<< /T (leaf) >>");
  // Sixty-five values of one mebibyte.
  std::string big = "<< /FDF << /Fields [";
  // The fields all refer to the one string in object 2. Its text counts again for each field that
  // reads it, so 65 MiB are charged against 64 from a file of little more than one.
  for (int i = 0; i < 65; ++i) big += fmt::format("<< /T (f{}) /V 2 0 R >> ", i);
  big += "] >> >>";
  for (const std::string& file :
       {fdf_file(doubling), fdf_file({big, "(" + std::string(1 << 20, 'x') + ")"})}) {
    const Result<std::vector<DataField>> records = fields_of(file);
    ASSERT_FALSE(records);
    EXPECT_EQ(records.error().message(), budget_text);
  }
}

TEST(ReadFdf, ReadsCommentEntriesWithoutActions) {
  // 15 arrays around a number are the most that a comment entry keeps whole; with 16, the number
  // inside is replaced by null and the arrays around it stay.
  const std::string deep_kept = std::string(15, '[') + "1" + std::string(15, ']');
  const std::string deep_lost = std::string(16, '[') + "1" + std::string(16, ']');
  const std::string file = fdf_file({
      "<< /FDF << /Annots [2 0 R] >> >>",
      fmt::format("<< /Type /Annot /Subtype /Text /Rect 3 0 R /Contents 2 0 R /A << /S /JavaScript /JS "
                  "(app.alert(1)) >> "
                  "/AA << /O 4 0 R >> /AP << /N 5 0 R >> /OC 4 0 R /StructParent 3 /IRT 6 0 R /Popup 7 0 R "
                  "/IC {} /C {} /SVStamp /Draft /SVDeep [[[[[1]]]]] /BS << /W 5 0 R >> /Page 0 >>",
                  deep_kept, deep_lost),
      "[0 0 10 10]",
      "<< /S /JavaScript /JS (app.alert(2)) >>",
      "<< /Length 0 >>\nstream\n\nendstream",
      "<< /Type /Annot /Subtype /Text /NM (parent) >>",
      "<< /Type /Annot /Subtype /Popup /Rect 3 0 R /Open true >>",
  });
  const Result<cos::Document> fdf = open_fdf(file);
  ASSERT_TRUE(fdf);
  ReadBudget budget;
  // The comment is passed as a reference, not as its dictionary, so that the reader learns its id
  // as well.
  const Result<std::optional<FdfAnnotation>> read =
      read_fdf_annotation(*fdf, cos::Object::reference(2, 0), budget);
  ASSERT_TRUE(read) << read.error().message();
  ASSERT_TRUE(read->has_value());
  const FdfAnnotation& annotation = **read;
  // /A, /AA, /AP, /OC and /StructParent are gone, and /IRT and /Popup are handed over apart from
  // the dictionary. /Rect is resolved in place. /Contents refers to the comment itself and /W to a
  // stream, and both become null. /SVStamp is kept, but /SVDeep with its five nested arrays is
  // dropped.
  EXPECT_EQ(written(annotation.dictionary),
            fmt::format("<</Type /Annot/Subtype /Text/Rect [0 0 10 10]/Contents null/IC {}/C {}"
                        "/SVStamp /Draft/BS <</W null>>/Page 0>>",
                        std::string(15, '[') + "1" + std::string(15, ']'),
                        std::string(16, '[') + "null" + std::string(16, ']')));
  // The reference is handed over unresolved, which lets a caller compare it with the id of another
  // comment.
  EXPECT_EQ(written(annotation.in_reply_to), "6 0 R");
  ASSERT_TRUE(annotation.popup);
  // The popup's dictionary comes as it is in the file, with /Rect still a reference.
  EXPECT_EQ(written(*annotation.popup), "<</Type /Annot/Subtype /Popup/Rect 3 0 R/Open true>>");
  EXPECT_EQ(annotation.id, (cos::ObjectId{2, 0}));

  // An entry that is no comment gives an empty optional instead of an error, so one odd entry
  // needn't end the import.
  const Result<std::optional<FdfAnnotation>> not_one =
      read_fdf_annotation(*fdf, cos::Object::integer(3), budget);
  ASSERT_TRUE(not_one);
  EXPECT_FALSE(not_one->has_value());
  EXPECT_TRUE(read_bool(*fdf, parse("true")));
  // A name spelled true isn't a boolean and reads as false.
  EXPECT_FALSE(read_bool(*fdf, parse("/true")));
}

TEST(ReadFdf, ResolvesValuesWithinTheirBounds) {
  const Result<cos::Document> fdf =
      open_fdf(fdf_file({"<< /FDF << >> /Me 1 0 R >>", "[2 0 R (s) 3 0 R]", "/n"}));
  ASSERT_TRUE(fdf);
  std::vector<cos::ObjectId> path;
  ReadBudget budget;
  // The path holds the references being followed. Object 1 names itself under /Me and object 2
  // lists itself, and both inner references become null. Each object's id is taken off again on
  // the way out, which leaves the path empty for the next call.
  const Result<cos::Object> value = resolve_fdf_value(*fdf, parse("[1 0 R 2 0 R]"), 0, path, budget);
  ASSERT_TRUE(value);
  EXPECT_EQ(written(*value), "[<</FDF <<>>/Me null>> [null (s) /n]]");
  EXPECT_TRUE(path.empty());
  // The tally fits if a reference and the value it leads to count one each: the outer array, five
  // for 1 0 R with its dictionary and both entries would be too many, as /Me stops at its
  // reference, so four there and six for 2 0 R with its array and contents.
  EXPECT_EQ(budget.values_left, READ_VALUE_LIMIT - 11);
  // The two bytes are the string s and the name n.
  EXPECT_EQ(budget.text_bytes_left, READ_TEXT_LIMIT - 2);

  // The array takes one of the three values and the numbers 1 and 2 take the others, so the 3 is
  // refused.
  budget.values_left = 3;
  const Result<cos::Object> spent = resolve_fdf_value(*fdf, parse("[1 2 3]"), 0, path, budget);
  ASSERT_FALSE(spent);
  EXPECT_EQ(spent.error(), read_budget_error());
}

}  // namespace
}  // namespace vexa::xfdf
