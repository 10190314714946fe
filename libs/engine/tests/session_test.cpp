/*
 * Exercises a session on small PDFs built in memory: how ids are given out, how many documents may
 * be open, how a failed opening reports itself, and what state a new document starts in. Further
 * tests cover when a document counts as changed or signed. Those tests build a file with one_page,
 * wrap it with shared and open it in a session of their own, so the first id is 1 each time. The
 * tests for error texts and undo labels need no session and compare plain values.
 */
#include "engine/session.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "testing/pdf_builder.hpp"

namespace vexa::engine {
namespace {

// One blank page; `catalog_extra` goes into the catalog and `extra` objects
// are numbered from 4.
std::string one_page(const std::string& catalog_extra = "", const std::vector<std::string>& extra = {},
                     const std::string& trailer_extra = "") {
  // The place in this list is the object number: the catalog is 1, the page tree 2 and the page 3.
  // The references "2 0 R" and "3 0 R" below rely on that order, so a new fixed object here would
  // shift the numbers that callers write into `extra`.
  std::vector<std::string> objects = {
      fmt::format("<< /Type /Catalog /Pages 2 0 R {}>>", catalog_extra),
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>",
  };
  objects.insert(objects.end(), extra.begin(), extra.end());
  return testing::make_pdf(objects, 1, trailer_extra);
}

using testing::shared;

// One buffer is opened several times on purpose: each opening makes a document of its own with its
// own id, even when the bytes are the same.
TEST(EngineSession, IdsCountUpAndAreNeverReused) {
  Session session;
  EXPECT_EQ(session.last_id(), 0u);
  const SharedFile pdf = shared(one_page());

  ASSERT_EQ(session.open_document("a.pdf", std::nullopt, pdf), 1u);
  ASSERT_EQ(session.open_document("b.pdf", std::nullopt, pdf), 2u);
  // A failed opening uses no id.
  ASSERT_FALSE(session.open_document("bad.pdf", std::nullopt, shared("not a pdf")));
  EXPECT_EQ(session.last_id(), 2u);

  session.close(1);
  session.close(1);   // closing again changes nothing
  session.close(99);  // nor does an unknown id
  // The position in documents() is not the id: with document 1 closed, document 2 stands at index
  // 0.
  ASSERT_EQ(session.documents().size(), 1u);
  EXPECT_EQ(session.documents()[0].display_name, "b.pdf");
  // The new id follows the last one given, not the number of open documents: one document is open
  // here, yet the id is 3.
  EXPECT_EQ(session.open_document("c.pdf", std::nullopt, pdf), 3u);

  // Asking twice shows that a failed lookup leaves nothing behind that would change the next
  // answer.
  for (int i = 0; i < 2; ++i) {
    auto found = session.get(1);
    ASSERT_FALSE(found);
    EXPECT_EQ(found.error().fmt(), "no such document");
  }
  ASSERT_TRUE(session.get(3));
  EXPECT_EQ((*session.get(3))->display_name, "c.pdf");
}

// A session holds at most kMaxOpenDocuments documents; the one past them
// is refused before it is read, uses no id, and closing one makes room.
TEST(EngineSession, OpenDocumentsHaveALimit) {
  Session session;
  const SharedFile pdf = shared(one_page());
  for (std::size_t i = 0; i < kMaxOpenDocuments; ++i) {
    ASSERT_TRUE(session.open_document(fmt::format("{}.pdf", i), std::nullopt, pdf)) << i;
  }
  // room_for_document gives the same error as an opening would, so a caller can ask before it has
  // any bytes.
  ASSERT_TRUE(session.room_for_document() == std::unexpected(OpenError::too_many_documents()));
  struct Case {
    std::string name;
    SharedFile bytes;
  };
  // Even bytes that are no PDF are refused for the limit, not for reading.
  const std::vector<Case> cases = {{"a readable file", pdf}, {"garbage", shared("hello")}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto opened = session.open_document("more.pdf", std::nullopt, c.bytes);
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error().kind, OpenError::Kind::Message);
    // The limit is written out as 100 here instead of being taken from kMaxOpenDocuments, so a
    // different limit needs this text changed as well.
    EXPECT_EQ(opened.error().text(), "at most 100 documents can be open at once: close one first");
    EXPECT_EQ(session.documents().size(), kMaxOpenDocuments);
    // The openings above took the ids 1 to kMaxOpenDocuments, so the last id equals the limit as
    // long as the refused ones take none.
    EXPECT_EQ(session.last_id(), kMaxOpenDocuments);
  }
  session.close(1);
  EXPECT_TRUE(session.room_for_document());
  // The place that document 1 left is filled, but its id is not given again: with a limit of 100
  // the new document gets 101.
  EXPECT_EQ(session.open_document("again.pdf", std::nullopt, pdf), kMaxOpenDocuments + 1);
}

TEST(EngineSession, OpenErrorsKeepTheirKindAndText) {
  // The encryption dictionary is the only extra object and so becomes object 4, the one that
  // /Encrypt in the trailer names.
  const std::string encrypted =
      one_page("",
               {"<< /Filter /Standard /V 1 /R 2 /O (0123456789abcdef0123456789abcdef) "
                "/U (0123456789abcdef0123456789abcdef) /P -4 >>"},
               "/Encrypt 4 0 R /ID [<00112233445566778899aabbccddeeff> <00112233445566778899aabbccddeeff>]");
  struct Case {
    std::string name;
    SharedFile bytes;
    OpenError::Kind kind;
    std::string text;
  };
  // The two kinds differ in their text: a Message stands as it is, while a Reading error puts "the
  // file is not a readable PDF: " before the cause. A null file is answered like an empty one,
  // with the missing header as the cause.
  const std::vector<Case> cases = {
      {"encrypted", shared(encrypted), OpenError::Kind::Message,
       "encrypted documents are not supported (remove protection in a full PDF editor)"},
      // Bytes that are no PDF at all: a file that can't be read, with the
      // object layer's words inside.
      {"garbage", shared("hello, world"), OpenError::Kind::Reading, "the file is not a readable PDF: not a PDF file (no %PDF- header)"},
      {"empty", shared(""), OpenError::Kind::Reading, "the file is not a readable PDF: not a PDF file (no %PDF- header)"},
      {"no bytes at all", nullptr, OpenError::Kind::Reading, "the file is not a readable PDF: not a PDF file (no %PDF- header)"},
      {"no page tree", shared("%PDF-1.4\n1 0 obj\n<< /Type /Catalog >>\nendobj\ntrailer\n<< /Root 1 0 R >>\n"),
       OpenError::Kind::Reading,
       "the file is not a readable PDF: no readable page tree or cross-reference data was found"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new session for each case makes the checks on last_id and documents speak for that case
    // alone.
    Session session;
    auto opened = session.open_document("x.pdf", std::nullopt, c.bytes);
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error().kind, c.kind);
    EXPECT_EQ(opened.error().text(), c.text);
    EXPECT_EQ(session.last_id(), 0u);
    EXPECT_TRUE(session.documents().empty());
  }
}

TEST(EngineSession, OpenedDocumentSharesItsBytesAndIsClean) {
  Session session;
  // The clock is replaced so that the time handed to an opening is a known number; open_options
  // asks the session's clock for it.
  session.clock = [] { return std::int64_t{1'700'000'000}; };
  EXPECT_EQ(session.open_options().now, 1'700'000'000);
  EXPECT_EQ(session.open_options().script_seconds, 1u);

  const SharedFile pdf = shared(one_page());
  const auto id = session.open_document("a.pdf", std::filesystem::path("/tmp/a.pdf"), pdf);
  ASSERT_TRUE(id);
  const OpenDocument& doc = *session.find(*id);
  EXPECT_EQ(doc.id, 1u);
  EXPECT_EQ(doc.path, std::filesystem::path("/tmp/a.pdf"));
  EXPECT_EQ(doc.page_count(), 1u);
  // These checks compare which buffer is held, not what it contains. A copy made for saving,
  // viewing, rendering or the object model would fail them even with equal bytes.
  EXPECT_EQ(doc.saved_bytes, pdf);
  EXPECT_EQ(doc.view_bytes(), pdf);
  EXPECT_EQ(doc.render_bytes(), pdf);
  ASSERT_TRUE(doc.object_model);
  EXPECT_EQ(doc.object_model->shared_source(), pdf);
  EXPECT_FALSE(doc.read_only_reason);
  EXPECT_FALSE(doc.is_signed());
  EXPECT_FALSE(doc.xfa_layout);  // no form engine lays anything out yet
  EXPECT_TRUE(doc.undo_stack.empty());
  EXPECT_TRUE(doc.redo_stack.empty());
  EXPECT_FALSE(doc.dirty);
  // `dirty` is the stored flag and compute_dirty works the answer out from the document's state;
  // after an opening the two must agree.
  EXPECT_FALSE(doc.compute_dirty());
  ASSERT_TRUE(doc.render_pool().value());
  EXPECT_EQ(doc.render_source.system_font_fallback, 1);
}

TEST(EngineSession, DirtyFlagFollowsTheModel) {
  Session session;
  const SharedFile pdf = shared(one_page());
  ASSERT_TRUE(session.open_document("a.pdf", std::nullopt, pdf));
  // The cases below work on copies of this document, so each one starts from the state just after
  // opening.
  const OpenDocument opened = session.documents().front();

  OpenDocument keep = opened;
  // The flag is enough by itself: the model is unchanged and still the document counts as dirty.
  keep.keep_dirty = true;
  EXPECT_TRUE(keep.compute_dirty());

  OpenDocument changed = opened;
  // Nothing in the file refers to the new object, but adding it is already a change to the model.
  changed.object_model->add_object(cos::Object::integer(7));
  EXPECT_TRUE(changed.compute_dirty());

  // Equal content in another buffer is not the saved file.
  OpenDocument resaved = opened;
  resaved.saved_bytes = shared(one_page());
  EXPECT_TRUE(resaved.compute_dirty());

  OpenDocument read_only = opened;
  // Without an object model there is nothing that could be saved differently, so the answer is
  // false even with keep_dirty set. The missing model outweighs the flag.
  read_only.object_model.reset();
  read_only.keep_dirty = true;
  EXPECT_FALSE(read_only.compute_dirty());
}

// Signed means a signature value in a signature field, or a certification;
// usage rights and the form's /SigFlags are no signature.
TEST(EngineSession, SignedFlagNeedsASignatureValue) {
  struct Case {
    std::string name;
    std::vector<std::string> extra;  // objects from 4; the form is object 4
    bool is_signed;
    // Being last and having a default, this can be left out by most cases. A case that sets it
    // replaces the whole entry and must name /AcroForm itself if it wants the form to be found;
    // "certification beside usage rights" does not, so there /Perms alone decides.
    std::string catalog = "/AcroForm 4 0 R";
  };
  // Its object number depends on where a case lists it: 6 as the third entry in "signed field", 5
  // as the second in "certification", 7 as the fourth in "type inherited from the parent".
  const std::string signature = "<< /Type /Sig /ByteRange [0 1 2 3] /Contents <00> >>";
  // A value counts through its contents: a byte range with /Contents is enough without /Type,
  // while /Type /Sig without them is not. The field type may come from the parent, and a text
  // field never counts, whatever its value looks like. The last cases guard the walk over the
  // fields: kids that lead back to their parent must not make it run forever, and a field met a
  // second time must not end it before the signed field after it.
  const std::vector<Case> cases = {
      {"signed field", {"<< /Fields [5 0 R] >>", "<< /FT /Sig /T (s) /V 6 0 R >>", signature}, true},
      {"empty signature field", {"<< /Fields [5 0 R] >>", "<< /FT /Sig /T (s) >>"}, false},
      {"signature value without its bytes",
       {"<< /Fields [5 0 R] >>", "<< /FT /Sig /T (s) /V << /Type /Sig /Filter /Adobe.PPKLite >> >>"},
       false},
      {"type inherited from the parent",
       {"<< /Fields [5 0 R] >>", "<< /FT /Sig /T (p) /Kids [6 0 R] >>", "<< /Parent 5 0 R /V 7 0 R >>",
        signature},
       true},
      {"untyped value with a byte range",
       {"<< /Fields [5 0 R] >>", "<< /FT /Sig /T (s) /V << /ByteRange [0 1 2 3] /Contents <00> >> >>"},
       true},
      {"form that says signatures exist", {"<< /Fields [] /SigFlags 1 >>"}, false},
      {"form that only asks to append", {"<< /Fields [] /SigFlags 2 >>"}, false},
      {"usage rights and an append-only form",
       {"<< /Fields [] /SigFlags 2 >>", signature},
       false,
       "/AcroForm 4 0 R /Perms << /UR3 5 0 R >>"},
      {"older usage rights",
       {"<< /Fields [] >>", signature},
       false,
       "/AcroForm 4 0 R /Perms << /UR 5 0 R >>"},
      {"certification", {"<< /Fields [] >>", signature}, true, "/AcroForm 4 0 R /Perms << /DocMDP 5 0 R >>"},
      {"certification beside usage rights",
       {"<< /Fields [] >>", signature},
       true,
       "/Perms << /UR3 5 0 R /DocMDP 5 0 R >>"},
      {"text field with a dictionary value",
       {"<< /Fields [5 0 R] >>", "<< /FT /Tx /T (t) /V << /Contents <00> >> >>"},
       false},
      {"kids that lead back to their parent",
       {"<< /Fields [5 0 R] >>", "<< /FT /Sig /T (p) /Kids [5 0 R] >>"},
       false},
      {"a field listed twice before a signed one",
       {"<< /Fields [5 0 R 5 0 R 6 0 R] >>", "<< /FT /Tx /T (t) >>", "<< /FT /Sig /T (s) /V 7 0 R >>", signature},
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Session session;
    auto id = session.open_document("f.pdf", std::nullopt, shared(one_page(c.catalog, c.extra)));
    ASSERT_TRUE(id);
    EXPECT_EQ(session.find(*id)->is_signed(), c.is_signed);
  }
}

TEST(EngineErrors, Texts) {
  using K = Error::Kind;
  // The fixed lead stays even when the detail is empty, so not_editable("") ends in a colon and a
  // space. Error::wrapped and Error::message pass their text on unchanged, and the kind does not
  // show in it. Error::create adds its second argument after a colon only when one is given.
  const std::vector<std::pair<Error, std::string>> cases = {
      {Error::no_such_document(), "no such document"},
      {Error::not_editable("it is an XFA form"), "this document can't be edited: it is an XFA form"},
      {Error::not_editable(""), "this document can't be edited: "},
      {Error::security_forbids("changing pages"),
       "the document's security settings don't allow changing pages; open it with the owner password to make "
       "this change"},
      {Error::wrapped(K::Organize, "page 9 does not exist"), "page 9 does not exist"},
      {Error::password_incorrect(), "the password is incorrect"},
      {Error::message(K::Message20, "done differently"), "done differently"},
      {Error::create("the picture could not be read"), "the picture could not be read"},
      {Error::create("the picture could not be read", "bad header"),
       "the picture could not be read: bad header"},
      {Error::write_failed("disk full"), "the edited document could not be written: disk full"},
      {Error::reopen_failed("no pages"), "the edited document could not be reopened: no pages"},
      {Error::cannot_use(
           fmt::format("{}: {}", "a.pdf", SourceError{SourceError::Kind::PasswordProtected, {}}.fmt())),
       "couldn't use a.pdf: it is password-protected"},
      {Error::nothing_to_undo(), "nothing to undo"},
      {Error::nothing_to_redo(), "nothing to redo"},
      {Error::cancelled(), "cancelled"},
      {Error::signed_rewrite("Delete pages"),
       "Delete pages isn't possible in a signed document: it would rewrite the file and invalidate the "
       "signatures"},
      {Error::signed_full_save(),
       "this document is signed: rewriting it would invalidate its signatures (save it incrementally "
       "instead)"},
      {Error::failed("internal failure"), "internal failure"},
  };
  for (const auto& [error, text] : cases) EXPECT_EQ(error.fmt(), text);

  EXPECT_EQ((SourceError{SourceError::Kind::WrongPassword, {}}.fmt()), "the password is wrong");
  EXPECT_EQ((SourceError{SourceError::Kind::CopyForbidden, {}}.fmt()),
            "its security settings don't allow copying pages");
  // The kind Other has no words of its own and shows the text it carries; the two kinds above are
  // complete without one.
  EXPECT_EQ((SourceError{SourceError::Kind::Other, "the file could not be read"}.fmt()),
            "the file could not be read");
}

TEST(EngineHistory, FillTemplate) {
  struct Case {
    std::string_view template_text;
    std::optional<std::string_view> value;
    std::string text;
  };
  // Only the first placeholder is filled, whatever name stands in it: "{a} and {b}" with "v" gives
  // "v and {b}". No value leaves the template as it is, while an empty value removes the
  // placeholder. A closing brace ahead of the first opening one stops the filling, so "Odd } then
  // {x}" comes back unchanged.
  const std::vector<Case> cases = {
      {"Change {key}", "Title", "Change Title"}, {"Change {key}", std::nullopt, "Change {key}"},
      {"Rotate pages", "Title", "Rotate pages"}, {"Odd } then {x}", "v", "Odd } then {x}"},
      {"{a} and {b}", "v", "v and {b}"},         {"Insert pages from {name}", "", "Insert pages from "},
  };
  for (const Case& c : cases) EXPECT_EQ(history::fill_template(c.template_text, c.value), c.text);

  // A label keeps the value beside the finished text. A plain label has no value at all, which is
  // not the same as an empty one.
  const EditLabel label = EditLabel::with_value("Insert pages from {name}", "a.pdf");
  EXPECT_EQ(label.text, "Insert pages from a.pdf");
  EXPECT_EQ(label.value, "a.pdf");
  EXPECT_EQ(EditLabel::plain("Rotate pages").text, "Rotate pages");
  EXPECT_FALSE(EditLabel::plain("Rotate pages").value);
}

}  // namespace
}  // namespace vexa::engine
