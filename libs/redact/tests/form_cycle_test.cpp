// Forms that draw each other in a cycle: readers stop at the first repeat,
// and so must the redaction, both where it rewrites and where it checks.
// No rewritten copy may draw the original of a form it was made from.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "content/content.hpp"
#include "pages/page_tree.hpp"
#include "redact/apply.hpp"
#include "redact/content/objects.hpp"
#include "redact/content/resources.hpp"
#include "redact/interp/internal.hpp"
#include "redact_test_docs.hpp"

namespace vexa::redact {
namespace {

using testdocs::build;
using testdocs::stream;

// One string shown, with the height of its origin on the page.
struct Shown {
  std::string text;
  double y = 0;
  friend bool operator==(const Shown&, const Shown&) = default;
  friend void PrintTo(const Shown& shown, std::ostream* os) {
    *os << "(" << shown.text << " at " << shown.y << ")";
  }
};

// What a reader shows: the page's content and the forms it draws, a form
// drawn inside itself not drawn again.
void read_shown(const cos::Document& document, const cos::Bytes& bytes, const cos::Dictionary& resources,
                Matrix ctm, std::vector<cos::ObjectId>& drawing, std::vector<Shown>& shown) {
  const content::Content parsed = content::parse(bytes);
  std::vector<Matrix> saved;
  Matrix line{1, 0, 0, 1, 0, 0};
  const cos::Dictionary xobjects = dict_entry(document, resources, "XObject");
  for (const content::Operation& op : parsed.operations) {
    if (op.op == "q") {
      saved.push_back(ctm);
    } else if (op.op == "Q" && !saved.empty()) {
      ctm = saved.back();
      saved.pop_back();
    } else if (op.op == "cm") {
      if (auto m = matrix_operands(op.operands)) ctm = interp::multiply(*m, ctm);
    } else if (op.op == "BT") {
      line = {1, 0, 0, 1, 0, 0};
    } else if (op.op == "Td" && op.operands.size() == 2) {
      line = interp::multiply({1, 0, 0, 1, *op.operands[0].as_number(), *op.operands[1].as_number()}, line);
    } else if (op.op == "Tj" || op.op == "TJ") {
      std::string text;
      if (const auto* string = op.operands.back().as_string()) text = string->bytes;
      if (const auto* array = op.operands.back().as_array())
        for (const auto& item : *array)
          if (const auto* shown_text = item.as_string()) text += shown_text->bytes;
      shown.push_back({text, interp::apply(interp::multiply(line, ctm), 0, 0).second});
    } else if (op.op == "Do") {
      const cos::Object* value = xobjects.get(*op.operands.back().as_name());
      const auto id = value ? value->as_reference() : std::nullopt;
      if (!id || std::find(drawing.begin(), drawing.end(), *id) != drawing.end()) continue;
      const auto object = document.get_object(id->number, id->generation);
      const cos::Stream* form = object->as_stream();
      ASSERT_NE(form, nullptr);
      auto decoded = form->decode(1 << 20);
      ASSERT_TRUE(decoded);
      const cos::Object* own = form->dict.get("Resources");
      const auto form_resources = own ? deref_dict(document, *own) : std::nullopt;
      drawing.push_back(*id);
      read_shown(document, *decoded, form_resources.value_or(resources), ctm, drawing, shown);
      drawing.pop_back();
    }
  }
}

std::vector<Shown> page_shown(const cos::Document& document) {
  const auto page = pages::entry_at(document, 0);
  EXPECT_TRUE(page.has_value());
  if (!page) return {};
  ContentBudget budget;
  auto contents = page_contents(document, page->dictionary, 0, budget);
  EXPECT_TRUE(contents.has_value());
  if (!contents) return {};
  const auto resources = deref_dict(document, *page->dictionary.get("Resources"));
  std::vector<Shown> shown;
  std::vector<cos::ObjectId> drawing;
  for (const cos::Bytes& bytes : contents->bytes)
    read_shown(document, bytes, resources.value_or(cos::Dictionary{}), {1, 0, 0, 1, 0, 0}, drawing, shown);
  return shown;
}

// A mark over "world" of "Hello world" in Helvetica 24 at x 50 and the
// given baseline.
std::string world_mark(int y) {
  const std::string rect = fmt::format("110 {} 170 {}", y - 5, y + 20);
  return fmt::format(
      "<< /Type /Annot /Subtype /Redact /Rect [{}] /QuadPoints [110 {} 170 {} 110 {} 170 {}] >>", rect,
      y + 20, y + 20, y - 5, y - 5);
}

// The page draws X1 (object 5); X1 shows "Hello world" at y 300 and draws
// X0 (object 6) moved by `shift`; X0 shows it at y 200 and draws X1 moved
// back. The marks are objects 8 and on.
cos::Document cycle(int shift, const std::vector<std::string>& marks) {
  const std::string form = "/Type /XObject /Subtype /Form /BBox [0 0 400 400] ";
  std::string annots;
  for (std::size_t i = 0; i < marks.size(); ++i) annots += std::to_string(8 + i) + " 0 R ";
  std::vector<std::string> bodies = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 400 400] /Resources << /XObject << /X1 5 0 R >> >> "
      "/Contents 4 0 R /Annots [" +
          annots + "] >>",
      stream("/X1 Do"),
      stream(fmt::format("BT /F1 24 Tf 50 300 Td (Hello world) Tj ET q 1 0 0 1 0 {} cm /X0 Do Q", shift),
             form + "/Resources << /Font << /F1 7 0 R >> /XObject << /X0 6 0 R >> >>"),
      stream(fmt::format("BT /F1 24 Tf 50 200 Td (Hello world) Tj ET q 1 0 0 1 0 {} cm /X1 Do Q", -shift),
             form + "/Resources << /Font << /F1 7 0 R >> /XObject << /X1 5 0 R >> >>"),
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
  };
  bodies.insert(bodies.end(), marks.begin(), marks.end());
  return build(bodies);
}

TEST(RedactFormCycle, ACopyDrawsNoOriginalOfTheCycle) {
  struct Case {
    std::string name;
    int shift;
    std::vector<std::string> marks;
    std::vector<Shown> before, after;
  };
  const std::vector<Case> cases = {
      {"both levels under marks",
       0,
       {world_mark(300), world_mark(200)},
       {{"Hello world", 300}, {"Hello world", 200}},
       {{"Hello", 300}, {"Hello", 200}}},
      // X0 lies away from the marks, but draws X1 back over them: kept as it
      // was, it would draw the original X1, under the mark, once more.
      {"the second level away from the marks",
       -400,
       {world_mark(300)},
       {{"Hello world", 300}, {"Hello world", -200}},
       {{"Hello", 300}, {"Hello world", -200}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    cos::Document document = cycle(c.shift, c.marks);
    EXPECT_EQ(page_shown(document), c.before);
    auto applied = apply_marks(document, std::nullopt);
    ASSERT_TRUE(applied) << applied.error().fmt();
    EXPECT_EQ(page_shown(document), c.after);
  }
}

}  // namespace
}  // namespace vexa::redact
