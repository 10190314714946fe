// The edits of page text: lines and paragraphs, the fonts they are set in,
// and the recognised text layer of a scanned page.
#include "engine/dispatch_arms.hpp"

#include "edit/fonts/page_fonts.hpp"
#include "edit/paragraphs/paragraph_edit.hpp"
#include "edit/text/line_edit.hpp"
#include "engine/ocr/layer.hpp"

namespace vexa::engine::dispatching {

FamilyOutcome text_edit(cos::Document& model, const EditOp& op, EditContext& context) {
  using E = EditOp;
  return visit_family(
      op, Overloaded{
          [&](const E::EditLine& o) -> std::expected<void, Error> {
            // The name of a stand-in font is not kept: the edit is made;
            // the characters it draws are named in the warnings.
            auto edited = edit::edit_line(model, o.page, o.line, o.text, &context.warnings);
            if (!edited) return std::unexpected(Error::wrapped(Error::Kind::Edit, edited.error().fmt()));
            return {};
          },
          [&](const E::EditParagraph& o) -> std::expected<void, Error> {
            // The name of a stand-in font is not kept: the edit is made;
            // the characters it draws are named in the warnings.
            auto edited = edit::edit_paragraph(model, o.page, o.paragraph, o.text, o.request, &context.warnings);
            if (!edited) return std::unexpected(Error::wrapped(Error::Kind::Edit, edited.error().fmt()));
            return {};
          },
          [&](const E::WriteTextLayer& o) -> std::expected<void, Error> {
            auto written = ocr::layer::write_text_layer(model, o.page, o.words, o.replace_existing);
            if (!written) return std::unexpected(Error::wrapped(Error::Kind::Edit, written.error().fmt()));
            return {};
          },
          [&](const E::LoadDocumentFont& o) -> std::expected<void, Error> {
            const cos::BytesView program = o.font ? o.font->view() : cos::BytesView{};
            auto loaded = edit::load_document_font(model, o.page, program);
            if (!loaded) return std::unexpected(Error::wrapped(Error::Kind::Edit, loaded.error().fmt()));
            return {};
          },
      });
}

}  // namespace vexa::engine::dispatching
