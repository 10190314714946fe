// The edits of page text: lines and paragraphs, the fonts they are set in,
// and the recognised text layer of a scanned page.
#include "engine/dispatch_arms.hpp"

#include "edit/fonts/page_fonts.hpp"
#include "edit/paragraphs/edit_notices.hpp"
#include "edit/paragraphs/paragraph_edit.hpp"
#include "edit/text/line_edit.hpp"
#include "engine/ocr/layer.hpp"

namespace vexa::engine::dispatching {

namespace {

// What the edit of a page's text item left that the user should know (new
// text over other text or past the page, text markup over rewritten
// words), as the step's findings; a page that could not be read before
// the edit gives none.
void note_text_edit(const std::expected<edit::EditedItem, edit::Error>& before, const cos::Document& model,
                    EditContext& context) {
  if (!before) return;
  context.rewritten_text.push_back(RewrittenText{before->page, before->item.rect});
  for (std::string& sentence : edit::edit_notices(*before, model)) {
    EditFinding finding;
    finding.kind = EditFinding::Kind::TextNotice;
    finding.page = before->page;
    finding.text = std::move(sentence);
    context.findings.push_back(std::move(finding));
  }
}

}  // namespace

FamilyOutcome text_edit(cos::Document& model, const EditOp& op, EditContext& context) {
  using E = EditOp;
  return visit_family(
      op, Overloaded{
          [&](const E::EditLine& o) -> std::expected<void, Error> {
            const auto before = edit::item_before_edit(model, o.page, o.line, true);
            // The name of a stand-in font is not kept: the edit is made;
            // the characters it draws are named in the warnings.
            auto edited = edit::edit_line(model, o.page, o.line, o.text, &context.warnings);
            if (!edited) return std::unexpected(Error::wrapped(Error::Kind::Edit, edited.error().fmt()));
            note_text_edit(before, model, context);
            return {};
          },
          [&](const E::EditParagraph& o) -> std::expected<void, Error> {
            const auto before = edit::item_before_edit(model, o.page, o.paragraph, false);
            // The name of a stand-in font is not kept: the edit is made;
            // the characters it draws are named in the warnings.
            auto edited = edit::edit_paragraph(model, o.page, o.paragraph, o.text, o.request, &context.warnings);
            if (!edited) return std::unexpected(Error::wrapped(Error::Kind::Edit, edited.error().fmt()));
            note_text_edit(before, model, context);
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
