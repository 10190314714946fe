// The /Contents an edit stores: entries of the page's list that name a
// missing object or anything but a stream are left out, with a warning for
// each, whichever edit rewrote the page, so that the saved file lists only
// content streams (a missing object would be written as null).
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "cos/save_options.hpp"
#include "cos/save_writer.hpp"
#include "edit/images/image_ops.hpp"
#include "edit/text/line_edit.hpp"
#include "edit/page_content.hpp"
#include "edit/text/page_text_runs.hpp"
#include "edit/paragraphs/paragraph_rewrite.hpp"
#include "pages/page_tree.hpp"
#include "testing/object_fixture.hpp"
#include "testing/pdf_builder.hpp"

namespace vexa::edit {
namespace {

namespace objects = testing::objects;

// A page (3 0 R) with `contents` as its /Contents: object 10 draws a line
// of Helvetica and the image Im0 (11 0 R), 20 is a dictionary, 99 missing.
cos::Document page_file(const std::string& contents) {
  const std::vector<objects::Obj> objs = {
      {1, "<< /Type /Catalog /Pages 2 0 R >>"},
      {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
      {3,
       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 200] /Resources << /Font << /F1 << /Type /Font "
       "/Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >> >> /XObject << /Im0 11 0 R >> "
       ">> /Contents " +
           contents + " >>"},
      {10, testing::stream("BT /F1 18 Tf 1 0 0 1 40 140 Tm (Hello world) Tj ET\n"
                           "q 50 0 0 50 100 20 cm /Im0 Do Q")},
      {11, testing::stream(std::string("\xff\x00\x00", 3),
                           "/Type /XObject /Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceRGB "
                           "/BitsPerComponent 8")},
      {20, "<< /A 1 >>"},
  };
  const cos::SharedBuffer bytes = objects::file(objs, "/Root 1 0 R");
  return objects::open(std::string(bytes->begin(), bytes->end()));
}

std::vector<std::string> page_warnings(const cos::Document& doc) {
  std::vector<std::string> out;
  for (const std::string& text : doc.warnings()) {
    if (text.starts_with("page object")) out.push_back(text);
  }
  return out;
}

// The first page's /Contents entries of the document saved and opened
// again, each resolved; none when the save fails.
std::vector<cos::ObjectPtr> saved_contents(const cos::Document& doc) {
  auto bytes = cos::writer::save_full(doc, cos::SaveOptions{});
  EXPECT_TRUE(bytes);
  if (!bytes) return {};
  const cos::Document saved = objects::open(std::string(bytes->begin(), bytes->end()));
  const std::vector<pages::PageEntry> list = pages::list(saved);
  if (list.empty()) return {};
  const cos::Object* contents = list.front().dictionary.get("Contents");
  if (contents == nullptr) return {};
  const cos::ObjectPtr value = saved.resolve(*contents);
  std::vector<cos::ObjectPtr> out;
  if (const cos::Array* items = value->as_array()) {
    for (const cos::Object& item : *items) out.push_back(saved.resolve(item));
  } else {
    out.push_back(value);
  }
  return out;
}

using Edit = std::function<std::expected<void, Error>(cos::Document&)>;

std::expected<void, Error> done(const auto& result) {
  if (!result) return std::unexpected(result.error());
  return {};
}

TEST(StoredContents, EditsLeaveOutEntriesThatAreNotStreams) {
  const std::string page = "page object 3 0 R: ";
  auto missing = [&](int entry, int number) {
    return fmt::format(
        "{}entry {} of its /Contents names object {} 0 R, which is missing or freed; the entry was left out",
        page, entry, number);
  };
  auto not_stream = [&](int entry, std::optional<int> number) {
    return number ? fmt::format(
                        "{}entry {} of its /Contents names object {} 0 R, which is not a stream; the entry "
                        "was left out",
                        page, entry, *number)
                  : fmt::format("{}entry {} of its /Contents is not a stream; the entry was left out", page,
                                entry);
  };
  struct Case {
    std::string contents;
    std::vector<std::string> warnings;
  };
  const std::vector<Case> cases = {
      {"[10 0 R 99 0 R]", {missing(2, 99)}},
      {"[10 0 R 20 0 R]", {not_stream(2, 20)}},
      {"[10 0 R null]", {not_stream(2, std::nullopt)}},
      {"[99 0 R 10 0 R]", {missing(1, 99)}},
      {"[20 0 R 10 0 R 99 0 R]", {not_stream(1, 20), missing(3, 99)}},
      {"[10 0 R]", {}},
  };
  const std::vector<std::pair<std::string, Edit>> edits = {
      {"line edit", [](cos::Document& doc) { return done(edit_line(doc, 0, 0, "Goodbye")); }},
      {"paragraph rewrite",
       [](cos::Document& doc) -> std::expected<void, Error> {
         auto runs = page_text_runs(doc, 0);
         if (!runs) return std::unexpected(runs.error());
         return done(text::rewrite::rewrite_paragraphs(doc, 0, std::move(*runs), 0, "Goodbye", {}));
       }},
      {"image delete",
       [](cos::Document& doc) { return images::edit_image(doc, 0, 0, {images::ImageOperation::Delete{}}); }},
      {"image transform",
       [](cos::Document& doc) {
         return images::edit_image(doc, 0, 0, {images::ImageOperation::Transform{{2, 0, 0, 2, 0, 0}}});
       }},
  };
  for (const auto& [name, edit] : edits) {
    for (const Case& c : cases) {
      SCOPED_TRACE(name + " of " + c.contents);
      cos::Document doc = page_file(c.contents);
      ASSERT_EQ(page_warnings(doc), std::vector<std::string>{});
      auto edited = edit(doc);
      ASSERT_TRUE(edited) << edited.error().fmt();
      EXPECT_EQ(page_warnings(doc), c.warnings);

      // The saved page draws its one edited stream, and no null or other
      // value stands in its /Contents.
      const std::vector<cos::ObjectPtr> saved = saved_contents(doc);
      EXPECT_EQ(saved.size(), 1u);
      for (const cos::ObjectPtr& entry : saved) EXPECT_NE(entry->as_stream(), nullptr);
    }
  }
}

}  // namespace
}  // namespace vexa::edit
