/*
 * Sets button images through the form_set_image tool and checks the result in the document's
 * objects, not in the tool's answer. Each test opens the same small PDF, writes its pictures into
 * the session's folder, since the tool reads them by path, and calls the tool. The icon's /BBox
 * then shows which picture a widget has, because it matches the picture's size in pixels. Refused
 * calls must leave both the undo stack and the icon as they were.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "automation/forms/form_tools.hpp"
#include "edit_test_support.hpp"
#include "testing/image_files.hpp"
#include "testing/object_fixture.hpp"
#include "testing/pdf_builder.hpp"

namespace vexa::automation {
namespace {

using nlohmann::json;
using test_support::call_error;
using test_support::call_json;

// One page with a push button "photo" (4 0 R) of two widgets (5 0 R and
// 6 0 R) and a text field "t" (7 0 R).
std::string image_form() {
  // The strings become objects 1, 2, 3 and so on, in the order given, and the references inside
  // them rely on it: the fourth is 4 0 R, the button. An object put in the middle shifts the later
  // numbers, also those the tests pass to icon_box.
  return testing::make_pdf({
      "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [4 0 R 7 0 R] >> >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [5 0 R 6 0 R 7 0 R] >>",
      "<< /FT /Btn /Ff 65536 /T (photo) /Kids [5 0 R 6 0 R] >>",
      "<< /Type /Annot /Subtype /Widget /Parent 4 0 R /Rect [50 600 150 700] >>",
      "<< /Type /Annot /Subtype /Widget /Parent 4 0 R /Rect [300 600 350 700] /MK << /CA (Pick) /TP 2 >> >>",
      "<< /Type /Annot /Subtype /Widget /FT /Tx /T (t) /Rect [50 500 150 520] >>",
  });
}

std::string png(std::uint32_t width, std::uint32_t height) {
  testing::images::PngRecipe recipe;
  recipe.width = width;
  recipe.height = height;
  // The cast comes before the multiplication, so the sample count is computed as std::size_t and
  // not in 32 bits.
  recipe.samples.assign(static_cast<std::size_t>(width) * height, 0x80);
  return testing::images::as_string(testing::images::write_png(recipe));
}

class FormSetImageTest : public test_support::ToolSessionTest {
 protected:
  // The box of the icon a widget's MK names, as written; "<none>" without one.
  std::string icon_box(std::uint64_t id, std::uint32_t widget) {
    const cos::Document& model = *session.find(id)->object_model;
    const cos::ObjectPtr object = model.get_object(widget, 0);
    const cos::Object* mk = object->as_dictionary()->get("MK");
    const cos::Object* icon = mk && mk->as_dictionary() ? mk->as_dictionary()->get("I") : nullptr;
    if (!icon) return "<none>";
    const cos::ObjectPtr form = model.resolve(*icon);
    return form->as_stream() ? testing::objects::written(form->as_stream()->dict.get("BBox"))
                             : "<not a stream>";
  }
};

// Width and height differ, so swapping them would show: 4 by 3 must give [0 0 4 3]. Widget 5
// starts without /MK and widget 6 with one, so both cases are covered.
TEST_F(FormSetImageTest, PictureShownInEveryWidgetOfTheField) {
  const std::uint64_t id = open("form.pdf", image_form());
  folder.write("pictures/face.png", png(4, 3));
  const json answer =
      call_json(session, "form_set_image", {{"doc", id}, {"field", "photo"}, {"path", "pictures/face.png"}});
  EXPECT_EQ(undo_label(id), "Set the image of photo") << answer.dump();
  EXPECT_EQ(icon_box(id, 5), "[0 0 4 3]");
  EXPECT_EQ(icon_box(id, 6), "[0 0 4 3]");
  EXPECT_EQ(icon_box(id, 7), "<none>");
  call_json(session, "edit_undo", {{"doc", id}});
  EXPECT_EQ(icon_box(id, 5), "<none>");
}

TEST_F(FormSetImageTest, RefusalsChangeNothing) {
  const std::uint64_t id = open("form.pdf", image_form());
  folder.write("face.png", png(2, 2));
  folder.write("notes.txt", "not a picture");
  const std::string root = folder.path().string();
  struct Case {
    json arguments;
    std::string message;
  };
  const Case cases[] = {
      {{{"path", "face.png"}}, "form_set_image: missing argument field"},
      {{{"field", "photo"}}, "form_set_image: missing argument path"},
      {{{"field", 5}, {"path", "face.png"}}, "field must be a string"},
      {{{"field", "photo"}, {"path", "gone.png"}},
       fmt::format("gone.png not found (looked for {0}/gone.png, --root {0})", root)},
      {{{"field", "t"}, {"path", "face.png"}}, "t is not a button or image field"},
      {{{"field", "nobody"}, {"path", "face.png"}}, "there is no field named \"nobody\""},
      {{{"field", "photo"}, {"path", "notes.txt"}},
       "photo: use a PNG, JPEG, JPEG 2000, TIFF, GIF or BMP image"},
  };
  for (const Case& c : cases) {
    json arguments = c.arguments;
    arguments["doc"] = id;
    EXPECT_EQ(call_error(session, "form_set_image", arguments), c.message) << c.arguments.dump();
  }
  // The cases share one document, so a single check after the loop covers them all.
  EXPECT_TRUE(session.find(id)->undo_stack.empty());
  EXPECT_EQ(icon_box(id, 5), "<none>");
}

}  // namespace
}  // namespace vexa::automation
