// Sanitising that applies redaction marks is checked like an apply: what
// the marks covered must be gone, while the overlay text they leave in its
// place is the redaction's own and never counts against it.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "cos/document.hpp"
#include "engine/edit_op.hpp"
#include "engine/session.hpp"
#include "redact/marks.hpp"
#include "redact/sanitize/sanitize.hpp"
#include "session_fixture.hpp"
#include "testing/pdf_builder.hpp"

namespace vexa::engine {
namespace {

// One page showing SECRETWORD at (x, 700) under a redaction mark whose
// overlay text OVERLAYWORD fills the same area, and KEEPWORD elsewhere.
// The mark reaches from x to x + width.
std::string marked_document(int x, int width, const std::string& extra = "", const std::string& more = "") {
  const std::string x0 = std::to_string(x - 10);
  const std::string x1 = std::to_string(x + width);
  return testing::make_pdf({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 5 0 R >> >> "
      "/Contents 4 0 R /Annots [6 0 R] >>",
      testing::stream("BT /F1 12 Tf " + std::to_string(x) +
                      " 700 Td (SECRETWORD) Tj ET\nBT /F1 12 Tf 72 300 Td (KEEPWORD) Tj ET\n" + more),
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
      "<< /Type /Annot /Subtype /Redact /Rect [" + x0 + " 690 " + x1 + " 720] /QuadPoints [" + x0 + " 720 " +
          x1 + " 720 " + x0 + " 690 " + x1 +
          " 690] /IC [0 0 0] /OverlayText (OVERLAYWORD) "
          "/DA (/Helv 12 Tf 1 1 1 rg) /P 3 0 R " +
          extra + " >>",
  });
}

// The written file's bytes with every stream's data decoded after them.
std::string decoded_text(const std::string& pdf) {
  std::string text = pdf;
  auto opened = cos::Document::open(testing::shared(pdf));
  EXPECT_TRUE(opened.has_value());
  if (!opened) return text;
  for (std::uint32_t number : opened->object_numbers()) {
    const cos::ObjectPtr object = opened->get_object(number, 0);
    if (const cos::Stream* stream = object ? object->as_stream() : nullptr)
      if (auto data = stream->decode(1 << 24)) text.append(data->begin(), data->end());
  }
  return text;
}

EditOp remove(std::vector<redact::SanitizeCategory> categories) {
  EditOp::RemoveHiddenInformation op;
  for (const auto category : categories) op.categories.push_back(static_cast<std::uint8_t>(category));
  return op;
}

TEST(SanitizeCheck, OverlayTextOfAppliedMarksDoesNotFailTheCheck) {
  using C = redact::SanitizeCategory;
  struct Case {
    std::string name;
    std::string pdf;
    EditOp op;
  };
  const std::vector<Case> cases = {
      {"redaction marks alone", marked_document(72, 200), remove({C::RedactionMarks})},
      {"redaction marks with hidden text", marked_document(72, 200),
       remove({C::RedactionMarks, C::HiddenText})},
      {"every category", marked_document(72, 200), EditOp::SanitizeDocument{}},
      // Repeated overlay text runs past the page's right edge: removing the
      // text outside the page (there is some) rewrites the overlay stream.
      {"overlay reaching outside the page",
       marked_document(420, 400, "/Repeat true", "BT /F1 12 Tf -300 400 Td (OFFPAGE) Tj ET"),
       remove({C::RedactionMarks, C::HiddenText})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::SessionFixture f(c.pdf);
    auto done = f.session.apply_edit(f.id, c.op);
    if (!done) {
      ADD_FAILURE() << done.error().fmt();
      continue;
    }
    const std::string text = decoded_text(f.bytes());
    EXPECT_EQ(text.find("SECRETWORD"), std::string::npos);
    EXPECT_NE(text.find("KEEPWORD"), std::string::npos);
    // The overlay text stays, drawn as the codes of its embedded face.
    EXPECT_NE(text.find("/SVRedact"), std::string::npos);
    EXPECT_TRUE(redact::read_marks(*f.doc().object_model).marks.empty());
  }
}

}  // namespace
}  // namespace vexa::engine
