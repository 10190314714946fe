// The edits of the document's own data: form data and comments brought in
// from files, the document information, viewer preferences, attachments,
// bookmarks and the standards it claims.
#include "engine/dispatch_arms.hpp"

#include <fmt/format.h>

#include <cmath>
#include <vector>

#include "a11y/structure.hpp"
#include "engine/edits/text_styles.hpp"
#include "engine/forms/form_data.hpp"
#include "organize/attachments.hpp"
#include "organize/conformance.hpp"
#include "organize/info.hpp"
#include "organize/initial_view.hpp"
#include "preflight/pdfa.hpp"

namespace vexa::engine::dispatching {

// The wrapper around each call decides the kind of error the session sees: organized gives
// Organize and outlined gives Outline. Importing data and pasting comments hand their result back
// without a wrapper.
FamilyOutcome document_edit(cos::Document& model, const EditOp& op, EditContext& context) {
  using E = EditOp;
  return visit_family(
      op, Overloaded{
          [&](const E::ImportData& o) { return forms::import_data(model, o, context); },
          [&](const E::PasteComments& o) { return forms::paste_comments(model, o, context); },
          [&](const E::SetInfo& o) {
            // The context's warning list is passed by address, so set_info can add to the warnings
            // of this edit while still succeeding.
            return organized(organize::set_info(model, o.key, o.value, &context.warnings));
          },
          [&](const E::SetViewerPreferences& o) {
            return organized(organize::set_viewer_preferences(model, o.view));
          },
          [&](const E::AddAttachment& o) {
            // An attachment without bytes is passed on as an empty view, so add_attachment is
            // called in that case too. Its date is the one the context also gives to comment
            // stamps.
            const cos::BytesView bytes = o.bytes ? o.bytes->view() : cos::BytesView{};
            return organized(organize::add_attachment(model, o.name, bytes, o.description, o.mime_type,
                                                      context.modification_date));
          },
          [&](const E::RemoveAttachment& o) { return organized(organize::remove_attachment(model, o.name)); },
          [&](const E::AddBookmark& o) {
            return outlined(
                organize::outline::add_bookmark(model, o.parent, o.index, o.title, o.page, o.left, o.top));
          },
          [&](const E::RenameBookmark& o) {
            return outlined(organize::outline::rename_bookmark(model, o.path, o.title));
          },
          [&](const E::DeleteBookmark& o) {
            return outlined(organize::outline::delete_bookmark(model, o.path));
          },
          [&](const E::MoveBookmark& o) {
            return outlined(organize::outline::move_bookmark(model, o.path, o.new_parent, o.index));
          },
          [&](const E::SetBookmarkDestination& o) {
            return outlined(organize::outline::set_bookmark_destination(model, o.path, o.page));
          },
          [&](const E::SetBookmarkColour& o) {
            return outlined(organize::outline::set_bookmark_colour(model, o.path, o.colour));
          },
          [&](const E::SetBookmarkStyle& o) {
            return outlined(organize::outline::set_bookmark_style(model, o.path, o.bold, o.italic));
          },
          [&](const E::ImportBookmarks& o) {
            return outlined(
                organize::outline::import_bookmarks(model, o.parent, o.index, o.bookmarks, o.replace));
          },
          [&](const E::BookmarksFromStructure&) {
            // The headings of the accessibility layer are rebuilt as the outline layer's type, in
            // the same order and with their levels. The first field stays empty here. Unlike the
            // text style arm below, an empty list is not refused here but goes on to
            // generate_bookmarks.
            std::vector<organize::outline::Heading> headings;
            for (a11y::Heading& heading : a11y::structure_headings(model)) {
              headings.push_back(
                  {std::nullopt, std::move(heading.title), heading.page, heading.element, heading.level});
            }
            return outlined(organize::outline::generate_bookmarks(model, "Untitled", headings));
          },
          [&](const E::BookmarksFromTextStyles& o) -> std::expected<void, Error> {
            // The choice of styles is checked in full before the document's text is searched, so a
            // bad choice is answered without that work.
            if (o.styles.empty())
              return std::unexpected(Error::failed("choose a text style for at least one bookmark level"));
            for (std::size_t i = 0; i < o.styles.size(); ++i) {
              // Starting at i + 1 compares each pair once and never a style with itself. The
              // message counts levels from 1: a clash between entries 0 and 2 is reported as
              // levels 1 and 3.
              for (std::size_t j = i + 1; j < o.styles.size(); ++j) {
                const StyleLevel& a = o.styles[i];
                const StyleLevel& b = o.styles[j];
                // Sizes count as equal up to a difference of 0.25, the limit included. With the
                // same font, weight and slant, 12 and 12.25 clash, while 12 and 12.5 are two
                // separate levels.
                if (a.font == b.font && a.bold == b.bold && a.italic == b.italic &&
                    std::abs(a.size - b.size) <= 0.25) {
                  return std::unexpected(
                      Error::failed(fmt::format("bookmark levels {} and {} have the same text style: choose "
                                                "a different one for each level",
                                                i + 1, j + 1)));
                }
              }
            }
            // The position of a style in the list stands for its bookmark level, so the order of
            // o.styles matters. When no text matches, the arm fails before generate_bookmarks
            // runs.
            std::vector<organize::outline::Heading> headings = headings_from_styles(model, o.styles);
            if (headings.empty())
              return std::unexpected(Error::failed("no text is set in the chosen styles"));
            return outlined(organize::outline::generate_bookmarks(model, "Untitled", headings));
          },
          [&](const E::SaveAsPdfA& o) -> std::expected<void, Error> {
            // The conversion's list of changes is not kept; what remains is
            // answered by the check of the converted document.
            auto converted = preflight::convert_to_pdfa(
                model, o.part == 3 ? preflight::PdfaLevel::A3b : preflight::PdfaLevel::A2b);
            // Only part 3 selects A3b; any other number, 1 for example, has been converted as A2b.
            // A failure is reported through Error::failed with the converter's text, not as a
            // wrapped error of a certain kind.
            if (!converted) return std::unexpected(Error::failed(converted.error().fmt()));
            return {};
          },
          [&](const E::RemoveConformanceClaim& o) {
            // Only Standard::PdfX selects the PDF/X claim. Any other value falls to PDF/A, so a
            // standard added to the enumeration needs a case of its own here.
            return organized(organize::remove_conformance_claim(
                model, o.standard == E::Standard::PdfX ? organize::ConformanceStandard::PdfX
                                                       : organize::ConformanceStandard::PdfA));
          },
      });
}

}  // namespace vexa::engine::dispatching
