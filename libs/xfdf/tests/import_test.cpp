// Data files imported into a document: FDF comments placed on the pages
// they name, with popups and reply links and without actions; FDF field
// values; what counts as a match; and an FDF export read back.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "forms/fields/read.hpp"
#include "testing/object_fixture.hpp"
#include "xfdf/tests/fdf_fixture.hpp"
#include "xfdf/tests/xfdf_test_support.hpp"
#include "xfdf/xfdf.hpp"

namespace vexa::xfdf {
namespace {

using testing::dict_at;
using testing::fdf_file;
using testing::listed;
using testing::widget;
using vexa::testing::objects::numbers;
using vexa::testing::objects::written;

// Gives the entry as PDF text without following references, so a reference compares as "5 0 R" and
// a string keeps its parentheses.
std::string key_of(const cos::Dictionary& dict, std::string_view key) { return written(dict.get(key)); }

// A three-page document (pages 3, 4 and 5) with a note named "existing" on
// the first page and a text field "name".
cos::Document three_pages() {
  return testing::document("/AcroForm << /Fields [11 0 R] /DA (/Helv 0 Tf 0 g) >>",
                           {"[10 0 R 11 0 R]", "", ""},
                           {{10, "<< /Type /Annot /Subtype /Text /Rect [0 0 1 1] /NM (existing) >>"},
                            {11, widget("/FT /Tx /T (name)")}});
}

// The fixed /Rect makes each note complete, so a test case varies only the entries it passes.
std::string note(std::string_view entries) {
  return fmt::format("<< /Type /Annot /Subtype /Text /Rect [100 100 120 120] {} >>", entries);
}

TEST(ImportFdf, PlacesCommentsWithPopupsAndReplies) {
  // Objects are numbered from 1 in list order, so the first note is 2 0 R and the last dictionary
  // 17 0 R; adding one in the middle shifts the references. /Page counts from 0, and 2.0 passes as
  // the whole number 2. The notes with 2.5, -1, 3 or no page at all are skipped, as are the link
  // and the popup listed directly in /Annots.
  const std::string file = fdf_file({
      "<< /FDF << /Fields [<< /T (name) /V (Ann) >> << /T (Name) /V (case) >>] "
      "/Annots [2 0 R 3 0 R 4 0 R 5 0 R 6 0 R 7 0 R 8 0 R 9 0 R 10 0 R 11 0 R 12 0 R] >> >>",
      note(
          "/Page 2.0 /NM (parent) /Contents (hello) /Popup 13 0 R /A << /S /JavaScript /JS (app.alert(1)) >> "
          "/AA << /O << /S /JavaScript /JS (app.alert(2)) >> >> /AP << /N 13 0 R >>"),
      note("/Page 0 /IRT 2 0 R /Popup 14 0 R"),
      note("/Page 1 /IRT 15 0 R /Popup 16 0 R"),
      note("/Page 1 /NM (self) /IRT 17 0 R"),
      note("/Page 2.5"),
      note("/Page -1"),
      note("/Page 3"),
      note(""),
      "<< /Type /Annot /Subtype /Link /Rect [0 0 1 1] /Page 0 >>",
      "<< /Type /Annot /Subtype /Popup /Rect [0 0 1 1] /Page 0 >>",
      note("/Page 0 /IRT << /NM (existing) >>"),
      "<< /Type /Annot /Subtype /Popup /Rect [10 10 50 50] /Open true >>",
      "<< /Type /Annot /Subtype /Popup /Rect [1 2 3 4] /Open /true >>",
      "<< /NM (existing) >>",
      "<< /Type /Annot /Subtype /Popup /Rect [1 2 3] >>",
      "<< /NM (self) >>",
  });
  cos::Document doc = three_pages();
  const Result<ImportSummary> summary = import_into_form(doc, file);
  ASSERT_TRUE(summary) << summary.error().message();
  // The five are objects 2, 3, 4, 5 and 12. Popups that come along with a comment aren't counted.
  EXPECT_EQ(summary->comments, 5u);
  // Field names match by exact case, so "Name" sets nothing. It isn't reported in not_set either,
  // as that list is for fields that were found but refused their value.
  EXPECT_EQ(summary->fields, 1u);
  EXPECT_TRUE(summary->not_set.empty());
  EXPECT_EQ(values_of(doc, "name"), std::vector<std::string>{"Ann"});

  // The first page: the note already there, the field, the reply to the
  // parent with its popup, and the reply found by name.
  const std::vector<cos::ObjectId> first = listed(doc, 3);
  const std::vector<cos::ObjectId> second = listed(doc, 4);
  const std::vector<cos::ObjectId> third = listed(doc, 5);
  // Popups are listed on the page next to their comments: 2 old entries, a reply, its popup and
  // another reply make 5.
  ASSERT_EQ(first.size(), 5u);
  ASSERT_EQ(second.size(), 2u);
  ASSERT_EQ(third.size(), 2u);

  const cos::ObjectId parent = third[0];
  const cos::Dictionary parent_dict = dict_at(doc, parent);
  EXPECT_EQ(key_of(parent_dict, "P"), "5 0 R");
  EXPECT_EQ(key_of(parent_dict, "Contents"), "(hello)");
  // The actions would run scripts in the document, and /Page has a meaning only inside an FDF
  // file. A placed comment names its page with /P instead.
  for (std::string_view gone : {"A", "AA", "Page"}) EXPECT_FALSE(parent_dict.contains(gone)) << gone;
  // The file's appearance (a stream, which FDF reading makes null) is
  // replaced by one drawn for the placed comment.
  const std::optional<cos::Dictionary> appearance = doc.resolve_dictionary(*parent_dict.get("AP"));
  ASSERT_TRUE(appearance);
  EXPECT_TRUE(doc.resolve(*appearance->get("N"))->as_stream());
  const cos::Dictionary parent_popup = dict_at(doc, *parent_dict.get_reference("Popup"));
  EXPECT_EQ(numbers(parent_popup, "Rect"), (std::vector<double>{10, 10, 50, 50}));
  EXPECT_EQ(key_of(parent_popup, "Open"), "true");

  const cos::Dictionary reply = dict_at(doc, first[2]);
  // The file's 2 0 R is replaced by the number the parent got in this document, although the
  // parent sits on another page.
  EXPECT_EQ(reply.get_reference("IRT"), parent);
  // The file has the name /true here, not the boolean true, so the popup counts as closed.
  EXPECT_EQ(key_of(dict_at(doc, *reply.get_reference("Popup")), "Open"), "false");
  EXPECT_EQ(dict_at(doc, first.back()).get_reference("IRT"), (cos::ObjectId{10, 0}));

  // The second page: a reply linked by the name its target carries in
  // the file, without the popup that has no rectangle, and a reply whose
  // target's name is its own, left unlinked.
  const cos::Dictionary by_name = dict_at(doc, second[0]);
  // Object 15 is only a dictionary with a name and isn't itself a comment in /Annots. The link is
  // therefore made to the document's own note called "existing", object 10.
  EXPECT_EQ(by_name.get_reference("IRT"), (cos::ObjectId{10, 0}));
  EXPECT_FALSE(by_name.contains("Popup"));
  // Looking up "self" by name would find this very comment and make it a reply to itself.
  EXPECT_FALSE(dict_at(doc, second[1]).contains("IRT"));
}

// Sixty field values of a mebibyte each, then a comment holding five: the
// field values and the comments draw on one budget.
std::string sixty_mebibytes_then_a_comment() {
  // All sixty fields point to the same string, object 2, so the file stays small, yet each use
  // counts against the budget. The sum is 60 + 5 = 65 MiB, just over the limit of 64, while either
  // part alone would fit.
  std::string root = "<< /FDF << /Annots [3 0 R] /Fields [";
  for (int i = 0; i < 60; ++i) root += fmt::format("<< /T (f{}) /V 2 0 R >> ", i);
  root += "] >> >>";
  return fdf_file({root, "(" + std::string(1 << 20, 'x') + ")", note("/Page 0 /Contents 4 0 R"),
                   "(" + std::string(5 << 20, 'y') + ")"});
}

TEST(ImportFdf, FailsWhenNothingMatches) {
  struct Case {
    std::string what;
    std::string file;
    std::string expected;
  };
  const std::string no_match = "nothing in the file matches this document";
  // A refused value is not a failed import. The field "pick" was found, but "nope" isn't among its
  // options, so the import succeeds and names the field in not_set. A push button takes no value
  // and counts as no match.
  const std::vector<Case> cases = {
      {"unknown field and skipped comments",
       fdf_file({"<< /FDF << /Fields [<< /T (nobody) /V (x) >>] /Annots [2 0 R] >> >>", note("/Page 9")}),
       no_match},
      {"a push button", fdf_file({"<< /FDF << /Fields [<< /T (press) /V (x) >>] >> >>"}), no_match},
      {"an empty FDF dictionary", fdf_file({"<< /FDF << >> >>"}), no_match},
      {"a refused value", fdf_file({"<< /FDF << /Fields [<< /T (pick) /V (nope) >>] >> >>"}), "<imported>"},
      {"no FDF dictionary", fdf_file({"<< /Type /Catalog /Pages << /Kids [] >> >>"}),
       "this file isn't XFDF, FDF, XML or text form data"},
      {"fields and comments over one budget", sixty_mebibytes_then_a_comment(),
       "the file can't be read: the file expands to more than 1000000 values or 64 MiB of text"},
  };
  for (const Case& c : cases) {
    // Each case gets a new form, so nothing set by one file can hide a failure in the next.
    cos::Document doc = testing::form(
        {widget("/FT /Btn /T (press) /Ff 65536"), widget("/FT /Ch /T (pick) /Opt [(a) (b)]", "[0 0 50 20]")});
    const Result<ImportSummary> imported = import_into_form(doc, c.file);
    EXPECT_EQ(imported ? std::string("<imported>") : imported.error().message(), c.expected) << c.what;
    // Only the refused value gets here, as the other cases end in an error.
    if (imported) {
      EXPECT_EQ(imported->not_set, std::vector<std::string>{"pick"}) << c.what;
    }
  }
  cos::Document doc = three_pages();
  // The header marks the bytes as FDF, but there are no objects to read, which makes the error
  // Unreadable.
  const Result<ImportSummary> broken = import_into_form(doc, "%FDF-1.2\nno objects at all\n");
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error().kind(), ExchangeError::Kind::Unreadable);
}

TEST(ImportIntoForm, ChoosesTheReaderByContent) {
  struct Case {
    std::string what;
    std::string bytes;
    std::string expected;  // the field's value, or the error
  };
  // Leading blank space and a byte order mark must not keep a format from being recognized. In the
  // CSV case the first row names the fields and the second holds their values; the column "other"
  // matches no field and doesn't stop the import.
  const std::vector<Case> cases = {
      {"XFDF after a byte order mark and blank lines",
       "\xEF\xBB\xBF \r\n\n<xfdf xmlns=\"http://ns.adobe.com/xfdf/\"><fields><field name=\"name\">"
       "<value>x</value></field></fields></xfdf>",
       "x"},
      {"<fields> XML", "\n<fields><name>y</name></fields>", "y"},
      {"CSV", "name,other\nz,w\n", "z"},
      {"XFDF naming no field",
       "<xfdf><fields><field name=\"nobody\"><value>1</value></field></fields></xfdf>",
       "nothing in the file matches this document"},
      {"an empty file", "", "this file isn't XFDF, FDF, XML or text form data"},
  };
  for (const Case& c : cases) {
    cos::Document doc = three_pages();
    const Result<ImportSummary> imported = import_into_form(doc, c.bytes);
    const std::vector<std::string> values = values_of(doc, "name");
    // A successful import that left the field unset shows as an empty string, which no case
    // expects, so it can't pass unnoticed.
    EXPECT_EQ(imported ? (values.empty() ? std::string() : values.front()) : imported.error().message(),
              c.expected)
        << c.what;
  }
}

TEST(ImportFdf, ReadsBackWhatTheExportWrote) {
  // Builds the same form twice. Unfilled, the values sit under /Unset, a key that means nothing to
  // a form, and the two notes are left out of the page's /Annots. Whatever the second document
  // shows after the import must therefore have come through the file.
  const auto source = [](bool filled) {
    const std::string v = filled ? "/V" : "/Unset";
    return testing::document(
        "/AcroForm << /Fields [11 0 R 12 0 R 13 0 R 14 0 R] /DA (/Helv 0 Tf 0 g) >>",
        {filled ? "[10 0 R 11 0 R 12 0 R 13 0 R 14 0 R 15 0 R]" : "[11 0 R 12 0 R 13 0 R 14 0 R]"},
        {{10, note("/NM (n1) /Contents (a note) /C [1 0 0]")},
         {11, widget(fmt::format("/FT /Tx /T (name) {} (Ann \\(2\\) \\351)", v))},
         {12,
          widget(fmt::format("/FT /Btn /T (ok) {} /Yes /AS /Off /AP << /N << /Yes << >> /Off << >> >> >>", v),
                 "[0 0 20 20]")},
         {13, widget(fmt::format("/FT /Ch /T (many) /Ff 2097152 /Opt [(a) (b) (c)] {} [(a) (c)]", v),
                     "[0 30 50 50]")},
         {14, widget(fmt::format("/FT /Tx /T (locked) /Ff 1 {} (kept)", v), "[0 60 50 80]")},
         {15, note("/NM (n2) /IRT 10 0 R")}});
  };
  const Result<std::string> file = export_fdf(source(true), true, true, "source.pdf");
  ASSERT_TRUE(file) << file.error().message();
  cos::Document doc = source(false);
  const Result<ImportSummary> summary = import_into_form(doc, *file);
  ASSERT_TRUE(summary) << summary.error().message();
  // The read-only field "locked" is among the four: its flag doesn't keep an import from setting
  // it.
  EXPECT_EQ(summary->fields, 4u);
  EXPECT_EQ(summary->comments, 2u);
  // The octal escape \351 is é in PDF text and comes back as the two UTF-8 bytes C3 A9. The
  // escaped parentheses come back plain.
  EXPECT_EQ(values_of(doc, "name"), std::vector<std::string>{"Ann (2) \xC3\xA9"});
  EXPECT_EQ(values_of(doc, "ok"), std::vector<std::string>{"Yes"});
  EXPECT_EQ(values_of(doc, "many"), (std::vector<std::string>{"a", "c"}));
  EXPECT_EQ(values_of(doc, "locked"), std::vector<std::string>{"kept"});
  // The import sets the value without clearing the read-only flag.
  EXPECT_EQ(key_of(dict_at(doc, {14, 0}), "Ff"), "1");

  const std::vector<cos::ObjectId> annots = listed(doc, 3);
  // The four widgets were listed before the import, and the two comments are appended after them
  // in file order, at 4 and 5.
  ASSERT_EQ(annots.size(), 6u);
  const cos::Dictionary first = dict_at(doc, annots[4]);
  const cos::Dictionary second = dict_at(doc, annots[5]);
  EXPECT_EQ(vexa::testing::objects::text_of(first, "Contents"), "a note");
  EXPECT_EQ(numbers(first, "C"), (std::vector<double>{1, 0, 0}));
  // The reply must point to the newly placed note. Object 10 still exists in this document under
  // the same name, n1, but isn't listed on the page.
  EXPECT_EQ(second.get_reference("IRT"), annots[4]);
}

}  // namespace
}  // namespace vexa::xfdf
