/*
 * Answers questions about an edit operation from the kind it holds: its undo label, which views
 * reload after it, whether it may run field scripts or deletes pages, and which form fields it
 * fills. Labels are picked by visiting the variant, where kinds whose text depends on their data
 * have a branch of their own and the others share a compile-time table of fixed texts. The refresh
 * answer also relies on the order of the kinds in the variant, so reordering them can change what
 * reloads. Batches are answered by asking the operations inside them, at any depth. Nothing here
 * changes the operation or the document.
 */
#include "engine/edit_op.hpp"

#include <type_traits>

namespace vexa::engine {

namespace {

// The labels that name a fixed text, by kind.
template <class T>
constexpr std::string_view fixed_label() {
  using E = EditOp;
  // The chain is resolved at compile time for one kind. A kind named in no branch gets the empty
  // text of the last else, which label() refuses to compile. Kinds whose label depends on their
  // data are left out here because label() handles them before it reaches this table.
  if constexpr (std::is_same_v<T, E::ReversePages>)
    return "Reverse pages";
  else if constexpr (std::is_same_v<T, E::InsertBlankPage>)
    return "Insert blank page";
  else if constexpr (std::is_same_v<T, E::SetTransitions>)
    return "Set page transitions";
  else if constexpr (std::is_same_v<T, E::AddBookmark>)
    return "Add bookmark";
  else if constexpr (std::is_same_v<T, E::RenameBookmark>)
    return "Rename bookmark";
  else if constexpr (std::is_same_v<T, E::DeleteBookmark>)
    return "Delete bookmark";
  else if constexpr (std::is_same_v<T, E::MoveBookmark>)
    return "Move bookmark";
  else if constexpr (std::is_same_v<T, E::SetBookmarkDestination>)
    return "Set bookmark destination";
  else if constexpr (std::is_same_v<T, E::SetBookmarkColour>)
    return "Colour";
  else if constexpr (std::is_same_v<T, E::SetBookmarkStyle>)
    return "Style";
  else if constexpr (std::is_same_v<T, E::ImportBookmarks>)
    return "Import bookmarks";
  else if constexpr (std::is_same_v<T, E::BookmarksFromStructure>)
    return "New bookmarks from structure";
  else if constexpr (std::is_same_v<T, E::BookmarksFromTextStyles>)
    return "New bookmarks from text styles";
  else if constexpr (std::is_same_v<T, E::NumberPages>)
    return "Number pages";
  else if constexpr (std::is_same_v<T, E::SetMeasurementScale>)
    return "Set measurement scale";
  else if constexpr (std::is_same_v<T, E::AddPictureStamp>)
    return "Add stamp";
  else if constexpr (std::is_same_v<T, E::Add3dModel>)
    return "Add 3D model";
  else if constexpr (std::is_same_v<T, E::DeleteComment>)
    return "Delete comment";
  else if constexpr (std::is_same_v<T, E::SetCommentText>)
    return "Edit comment";
  else if constexpr (std::is_same_v<T, E::ReplyToComment>)
    return "Reply";
  else if constexpr (std::is_same_v<T, E::EraseInk>)
    return "Erase";
  else if constexpr (std::is_same_v<T, E::ReplaceText>)
    return "Replace text";
  else if constexpr (std::is_same_v<T, E::MoveComment>)
    return "Move comment";
  else if constexpr (std::is_same_v<T, E::MoveCommentPoints>)
    return "Reshape comment";
  else if constexpr (std::is_same_v<T, E::ResizeComment>)
    return "Resize comment";
  else if constexpr (std::is_same_v<T, E::SetLineStyle> || std::is_same_v<T, E::SetFillColour> ||
                     std::is_same_v<T, E::SetOpacity> || std::is_same_v<T, E::SetFontSize> ||
                     std::is_same_v<T, E::SetBorderColour> || std::is_same_v<T, E::SetBorderShape> ||
                     std::is_same_v<T, E::SetNoteIcon>)
    return "Change comment properties";
  else if constexpr (std::is_same_v<T, E::ClearForm>)
    return "Clear form";
  else if constexpr (std::is_same_v<T, E::AddField>)
    return "Add field";
  else if constexpr (std::is_same_v<T, E::SetFieldProperties>)
    return "Change field properties";
  else if constexpr (std::is_same_v<T, E::CopyFieldToPages>)
    return "Duplicate field";
  else if constexpr (std::is_same_v<T, E::DeleteField> || std::is_same_v<T, E::DeleteWidget>)
    return "Delete field";
  else if constexpr (std::is_same_v<T, E::SetPageTabOrder> || std::is_same_v<T, E::MoveFieldInTabOrder>)
    return "Set tab order";
  else if constexpr (std::is_same_v<T, E::SetViewerPreferences>)
    return "Change initial view";
  else if constexpr (std::is_same_v<T, E::AutoTag>)
    return "Automatically tag text";
  else if constexpr (std::is_same_v<T, E::SetAltText>)
    return "Set alternate text";
  else if constexpr (std::is_same_v<T, E::TagFormFields>)
    return "Tag form fields";
  else if constexpr (std::is_same_v<T, E::SetTagProperty>)
    return "Change tag properties";
  else if constexpr (std::is_same_v<T, E::MoveTag>)
    return "Move object";
  else if constexpr (std::is_same_v<T, E::MarkFigureDecorative>)
    return "Mark figure as decorative";
  else if constexpr (std::is_same_v<T, E::MarkTagArtifact>)
    return "Mark content as artifact";
  else if constexpr (std::is_same_v<T, E::ApplyScriptChanges>)
    return "Run JavaScript";
  else if constexpr (std::is_same_v<T, E::RunFormScript>)
    return "Run form script";
  else if constexpr (std::is_same_v<T, E::WriteTextLayer>)
    return "Recognize text";
  else if constexpr (std::is_same_v<T, E::ReplaceScannedImages>)
    return "Enhance scanned file";
  else if constexpr (std::is_same_v<T, E::EditLine> || std::is_same_v<T, E::EditParagraph>)
    return "Edit text";
  else if constexpr (std::is_same_v<T, E::LoadDocumentFont>)
    return "Load document font";
  else if constexpr (std::is_same_v<T, E::SetCalculationOrder>)
    return "Set calculation order";
  else if constexpr (std::is_same_v<T, E::AddText>)
    return "Add text";
  else if constexpr (std::is_same_v<T, E::AddImage>)
    return "Add image";
  else if constexpr (std::is_same_v<T, E::UpdateAddedItem>)
    return "Edit content";
  else if constexpr (std::is_same_v<T, E::DeleteAddedItem>)
    return "Delete content";
  else if constexpr (std::is_same_v<T, E::ReplaceAddedImage>)
    return "Replace image";
  else if constexpr (std::is_same_v<T, E::Paste>)
    return "Paste";
  else if constexpr (std::is_same_v<T, E::ApplyRedactions>)
    return "Apply redactions";
  else if constexpr (std::is_same_v<T, E::RemoveRedactionMarks>)
    return "Remove redaction marks";
  else if constexpr (std::is_same_v<T, E::AddLink>)
    return "Add link";
  else if constexpr (std::is_same_v<T, E::EditLink>)
    return "Change link properties";
  else if constexpr (std::is_same_v<T, E::DeleteLink>)
    return "Delete link";
  else if constexpr (std::is_same_v<T, E::RemoveAllLinks>)
    return "Remove all links";
  else if constexpr (std::is_same_v<T, E::PasteComments>)
    return "Paste comments";
  else if constexpr (std::is_same_v<T, E::RemoveHiddenInformation>)
    return "Remove hidden information";
  else if constexpr (std::is_same_v<T, E::SanitizeDocument>)
    return "Sanitize document";
  else if constexpr (std::is_same_v<T, E::ConvertXfaToStatic>)
    return "Convert to a static form";
  else if constexpr (std::is_same_v<T, E::FlattenFillSign>)
    return "Flatten Fill & Sign";
  else
    return {};
}

// The texts are literals, so the returned view stays valid after the operation is gone.
std::string_view review_label(annot::ReviewStatus status) {
  switch (status) {
    case annot::ReviewStatus::None:
      return "Set status None";
    case annot::ReviewStatus::Accepted:
      return "Set status Accepted";
    case annot::ReviewStatus::Rejected:
      return "Set status Rejected";
    case annot::ReviewStatus::Cancelled:
      return "Set status Cancelled";
    case annot::ReviewStatus::Completed:
      return "Set status Completed";
  }
  // Reached only by a value that is none of the enumerators, which is then labelled like None.
  return "Set status None";
}

// Counts the alternatives that stand before T. The unnamed pointer parameter is there only so that
// the compiler can deduce the list Ts; it is never read.
template <class T, class... Ts>
constexpr std::size_t index_in(const std::variant<Ts...>*) {
  std::size_t index = 0;
  // The fold runs left to right: each alternative before T adds 1, and from T on `hit` stays true
  // and adds 0. For MovePages the steps are RotatePages 1, DeletePages 2, then a hit, so the
  // result is 2. A type that is not in the list would give the number of alternatives.
  bool hit = false;
  ((hit = hit || std::is_same_v<T, Ts>, index += hit ? 0 : 1), ...);
  return index;
}

// The position of a kind in the kind order.
template <class T>
constexpr std::size_t variant_index() {
  // A null pointer is enough, since only its type is used, and no operation has to be constructed
  // to learn a position.
  return index_in<T>(static_cast<const EditOp::Kind*>(nullptr));
}

}  // namespace

// The count picks the wording but is not shown in it: 2 pages and 200 pages get the same label,
// and 0 takes the plural.
EditLabel count_label(std::string_view singular, std::string_view plural, std::size_t count) {
  return EditLabel::plain(count == 1 ? singular : plural);
}

// The visitor has no catch-all branch, so a comment kind added to the variant does not compile
// until it has a label here. Every branch states the same return type because std::visit needs one
// common result type.
std::string_view annotation_add_label(const annot::NewComment& comment) {
  namespace c = annot::comment;
  return std::visit(
      Overloaded{
          [](const c::StickyNote&) -> std::string_view { return "Add sticky note"; },
          [](const c::TextMarkup& m) -> std::string_view {
            // The markup is a plain number here: 1, 2 and 3 have their own texts, and any other
            // value, 0 included, is labelled as a highlight.
            switch (m.markup) {
              case 1:
                return "Add underline";
              case 2:
                return "Add strikethrough";
              case 3:
                return "Add squiggly underline";
              default:
                return "Add highlight";
            }
          },
          [](const c::Rectangle&) -> std::string_view { return "Add rectangle"; },
          [](const c::Oval&) -> std::string_view { return "Add oval"; },
          [](const c::Line& line) -> std::string_view {
            // Only a plain start with an open arrow at the end counts as an arrow. A line with
            // arrows at both ends, or with another ending, is labelled "Add line".
            return line.start_ending == annot::LineEnding::None &&
                           line.end_ending == annot::LineEnding::OpenArrow
                       ? "Add arrow"
                       : "Add line";
          },
          [](const c::FreehandHighlight&) -> std::string_view { return "Add freehand highlight"; },
          [](const c::Pencil&) -> std::string_view { return "Add drawing"; },
          [](const c::TextBox&) -> std::string_view { return "Add text box"; },
          [](const c::Typewriter&) -> std::string_view { return "Add text"; },
          [](const c::FillSignMark& m) -> std::string_view {
            switch (m.mark) {
              case annot::SignMark::Cross:
                return "Add cross";
              case annot::SignMark::Dot:
                return "Add dot";
              case annot::SignMark::Line:
                return "Add line";
              // Check leaves the switch for the return below it, which also serves a value outside
              // the enumerators.
              case annot::SignMark::Check:
                break;
            }
            return "Add checkmark";
          },
          [](const c::DrawnSignature&) -> std::string_view { return "Add signature"; },
          [](const c::TypedSignature&) -> std::string_view { return "Add signature"; },
          [](const c::Stamp&) -> std::string_view { return "Add stamp"; },
          [](const c::PictureStamp&) -> std::string_view { return "Add stamp"; },
          [](const c::Redaction&) -> std::string_view { return "Add redaction mark"; },
          [](const c::Polygon& p) -> std::string_view { return p.cloud ? "Add cloud" : "Add polygon"; },
          [](const c::ConnectedLines&) -> std::string_view { return "Add connected lines"; },
          [](const c::Callout&) -> std::string_view { return "Add callout"; },
          [](const c::InsertedText&) -> std::string_view { return "Add inserted text"; },
          [](const c::FileAttachment&) -> std::string_view { return "Add file attachment"; },
      },
      comment.kind);
}

// Every branch yields an EditLabel, built either from a fixed text or from a template with a value
// for its placeholder.
EditLabel EditOp::label() const {
  using E = EditOp;
  // Overload resolution prefers a lambda that names the kind over the generic one at the end, so a
  // kind with its own lambda never reaches the fixed texts, even if it were listed there.
  return std::visit(
      Overloaded{
          [](const E::RotatePages& op) {
            // The size of the list decides, not the number of distinct pages: a page listed twice
            // gives the plural.
            return count_label("Rotate page", "Rotate pages", op.pages.size());
          },
          [](const E::DeletePages& op) {
            return count_label("Delete page", "Delete pages", op.pages.size());
          },
          [](const E::MovePages& op) { return count_label("Move page", "Move pages", op.pages.size()); },
          [](const E::DuplicatePages& op) {
            return count_label("Duplicate page", "Duplicate pages", op.pages.size());
          },
          [](const E::ReplacePages& op) {
            // The pages being replaced are counted, not those that come in: one target with three
            // source pages is still "Replace page".
            return count_label("Replace page", "Replace pages", op.targets.size());
          },
          [](const E::SetPageBoxes& op) {
            // Only the crop box has a label that follows the page count; the other boxes share one
            // text for any number of pages.
            return op.box == organize::BoxKind::Crop ? count_label("Crop page", "Crop pages", op.pages.size())
                                                     : EditLabel::plain("Set page boxes");
          },
          [](const E::SetInfo& op) {
            // The four listed keys have complete fixed texts, while any other key goes into a
            // template. The comparison is exact, so "title" in lower case takes the template.
            for (std::string_view known : {"Title", "Author", "Subject", "Keywords"}) {
              if (op.key == known) {
                // The order here must match the indexes chosen just below: for the key "Subject"
                // the index is 2, which picks "Change Subject".
                static constexpr std::string_view kFixed[] = {"Change Title", "Change Author",
                                                              "Change Subject", "Change Keywords"};
                // The last branch takes whatever is left, so a key added to the loop's list
                // without a branch and a text of its own would be labelled "Change Keywords".
                const std::size_t i = known == "Title"     ? 0
                                      : known == "Author"  ? 1
                                      : known == "Subject" ? 2
                                                           : 3;
                return EditLabel::plain(kFixed[i]);
              }
            }
            return EditLabel::with_value("Change {key}", op.key);
          },
          [](const E::InsertPagesFrom& op) {
            return EditLabel::with_value("Insert pages from {name}", op.name);
          },
          [](const E::AddMeasurement& op) {
            // Distance has no return of its own and shares the one after the switch, so the lambda
            // returns a label for every value.
            switch (op.kind) {
              case E::MeasureKind::Perimeter:
                return EditLabel::plain("Measure perimeter");
              case E::MeasureKind::Area:
                return EditLabel::plain("Measure area");
              case E::MeasureKind::Distance:
                break;
            }
            return EditLabel::plain("Measure distance");
          },
          [](const E::AddComment& op) { return EditLabel::plain(annotation_add_label(op.request)); },
          [](const E::SetReviewStatus& op) { return EditLabel::plain(review_label(op.status)); },
          [](const E::SetCommentMarked& op) {
            return EditLabel::plain(op.marked ? "Mark with checkmark" : "Remove checkmark");
          },
          [](const E::SetCommentLocked& op) {
            return EditLabel::plain(op.locked ? "Lock comment" : "Unlock comment");
          },
          [](const E::FillField& op) { return EditLabel::with_value("Fill in {name}", op.name); },
          [](const E::SetFieldImage& op) {
            return EditLabel::with_value("Set the image of {name}", op.name);
          },
          [](const E::AddAttachment& op) { return EditLabel::with_value("Attach {name}", op.name); },
          [](const E::RemoveAttachment& op) {
            return EditLabel::with_value("Delete attachment {key}", op.name);
          },
          [](const E::SetDocumentScript& op) {
            // The test is whether a script is present, not whether it has text: an empty string
            // still counts as an edit, and only an absent script is a deletion.
            return EditLabel::plain(op.script ? "Edit document JavaScript" : "Delete document JavaScript");
          },
          [](const E::SetFieldScript& op) {
            // The label is the same whether a script is given or absent; the event is not part of
            // it either.
            return EditLabel::with_value("Edit script of {name}", op.field);
          },
          [](const E::SaveAsPdfA& op) {
            // Part 3 is the only value that names PDF/A-3b; every other number gives PDF/A-2b.
            return EditLabel::with_value("Save as {level}", op.part == 3 ? "PDF/A-3b" : "PDF/A-2b");
          },
          [](const E::RemoveConformanceClaim& op) {
            return EditLabel::with_value("Remove {standard} identification",
                                         op.standard == E::Standard::PdfX ? "PDF/X" : "PDF/A");
          },
          [](const E::ImageOperation& op) { return EditLabel::plain(image_op_label(op.op)); },
          [](const E::MoveObjects& op) {
            return count_label("Move object", "Move objects", op.objects.size());
          },
          [](const E::ApplyHeaderFooter& op) {
            return EditLabel::plain(op.update ? "Update header & footer" : "Add header & footer");
          },
          [](const E::ApplyWatermark& op) {
            return EditLabel::plain(op.update ? "Update watermark" : "Add watermark");
          },
          [](const E::ApplyBackground& op) {
            return EditLabel::plain(op.update ? "Update background" : "Add background");
          },
          [](const E::RemoveMarks& op) {
            // HeaderFooter leaves the switch and uses the return after it.
            switch (op.kind) {
              case MarkKind::Watermark:
                return EditLabel::plain("Remove watermark");
              case MarkKind::Background:
                return EditLabel::plain("Remove background");
              case MarkKind::HeaderFooter:
                break;
            }
            return EditLabel::plain("Remove header & footer");
          },
          [](const E::CreateUrlLinks& op) {
            // Addresses are counted, not their rectangles: one address that runs over two text
            // lines has two rectangles but is labelled "Create link".
            return count_label("Create link", "Create links", op.addresses.size());
          },
          [](const E::ImportData& op) { return EditLabel::with_value("Import {name}", op.name); },
          [](const E::Flatten& op) {
            // The two tests name a single target. With both flags set, or neither, the label is
            // the general "Flatten".
            if (op.comments && !op.fields) return EditLabel::plain("Flatten comments");
            if (op.fields && !op.comments) return EditLabel::plain("Flatten form fields");
            return EditLabel::plain("Flatten");
          },
          [](const E::Batch& op) { return EditLabel::with_value("{batch}", op.label); },
          [](const auto& op) {
            // The parameter is a const reference, so its type is decayed to the bare kind before
            // the lookup. The result is a compile-time constant, which is what lets the assertion
            // check it.
            constexpr std::string_view text = fixed_label<std::decay_t<decltype(op)>>();
            // Instantiated for each kind without a lambda of its own. A new kind in EditOp::Kind
            // therefore stops the build here until it gets a fixed text or its own branch.
            static_assert(!text.empty(), "every kind has a label");
            return EditLabel::plain(text);
          },
      },
      kind);
}

// Tests run from special cases to groups, and a kind that matches none falls through to Full. A
// new kind therefore reloads everything unless it is added to a group or placed inside one of the
// two index ranges.
RefreshKind EditOp::refresh_kind() const {
  using E = EditOp;
  if (const auto* batch = as<E::Batch>()) {
    // Must come before the call to front(), which is undefined on an empty vector.
    if (batch->ops.empty()) return RefreshKind::Full;
    // A batch keeps a narrow refresh only when all its operations agree. Filling a field and
    // clearing the form both give FormValues, so the batch does too; filling a field and adding a
    // link differ, so the batch gives Full. Nested batches are reduced the same way first.
    const RefreshKind first = batch->ops.front().refresh_kind();
    for (const EditOp& op : batch->ops) {
      if (op.refresh_kind() != first) return RefreshKind::Full;
    }
    return first;
  }
  if (is<E::SetInfo>()) return RefreshKind::DocumentInfo;
  if (const auto* comment = as<E::AddComment>()) {
    // A file attachment adds an embedded file, which the full load reads.
    return annot::comment_kind(comment->request.kind) == annot::CommentKind::FileAttachment
               ? RefreshKind::Full
               : RefreshKind::Comments;
  }
  // The comment operations from Add3dModel to SetNoteIcon stand together in
  // the kind order.
  const std::size_t index = kind.index();
  // Both bounds are inclusive and computed from the types, so they follow a shift of the whole
  // run. A kind inserted between them in the variant becomes a comment operation without being
  // named here, and one moved outside them loses that unless it is tested by name.
  constexpr std::size_t first_comment = variant_index<E::Add3dModel>();
  constexpr std::size_t last_comment = variant_index<E::SetNoteIcon>();
  if (is<E::AddMeasurement>() || is<E::AddPictureStamp>() || is<E::PasteComments>() ||
      (index >= first_comment && index <= last_comment)) {
    return RefreshKind::Comments;
  }
  // These change what fields hold. Kinds that add, copy or delete fields or change their
  // properties are not in the list and fall through to Full.
  if (is<E::FillField>() || is<E::ClearForm>() || is<E::SetFieldImage>() || is<E::ApplyScriptChanges>()) {
    return RefreshKind::FormValues;
  }
  if (is<E::AddLink>() || is<E::EditLink>() || is<E::DeleteLink>() || is<E::RemoveAllLinks>() ||
      is<E::CreateUrlLinks>()) {
    return RefreshKind::Links;
  }
  // The range covers the page marks, the added items and Paste. The text, image and object edits
  // stand elsewhere in the kind order, so they are tested by name.
  constexpr std::size_t first_content = variant_index<E::ApplyHeaderFooter>();
  constexpr std::size_t last_content = variant_index<E::Paste>();
  if (is<E::WriteTextLayer>() || is<E::ReplaceScannedImages>() || is<E::EditLine>() || is<E::ImageOperation>() || is<E::MoveObjects>() ||
      is<E::EditParagraph>() || (index >= first_content && index <= last_content)) {
    return RefreshKind::PageContent;
  }
  // Reached by, among others, the page order, bookmark, tag and redaction kinds.
  return RefreshKind::Full;
}

namespace {

// Walks nested batches depth first and appends to one shared result, which keeps the names in
// operation order. A batch of fill A, an inner batch of clear and fill B, then fill A gives the
// names A, B, A with clears_form set.
void collect_filled(const EditOp& op, EditOp::FilledFields& filled) {
  if (const auto* batch = op.as<EditOp::Batch>()) {
    for (const EditOp& inner : batch->ops) collect_filled(inner, filled);
  } else if (const auto* fill = op.as<EditOp::FillField>()) {
    filled.names.push_back(fill->name);
  } else if (op.is<EditOp::ClearForm>()) {
    // The flag is set even when the operation clears only some named fields; those names are not
    // collected.
    filled.clears_form = true;
  }
}

}  // namespace

// Each call walks the operation again from an empty result; nothing is cached.
EditOp::FilledFields EditOp::filled_fields() const {
  FilledFields filled;
  collect_filled(*this, filled);
  return filled;
}

// Looks into a batch until the first operation that answers true, so an empty batch answers false.
bool EditOp::touches_scripts() const {
  if (const auto* batch = as<Batch>()) {
    for (const EditOp& op : batch->ops) {
      if (op.touches_scripts()) return true;
    }
    return false;
  }
  // Changing a field's properties and clearing fields recalculate the form
  // as filling does, so they run the same custom scripts.
  return is<FillField>() || is<SetFieldScript>() || is<ApplyScriptChanges>() || is<SetCalculationOrder>() ||
         is<SetFieldProperties>() || is<ClearForm>();
}

// Uses the same recursion as touches_scripts(). DeletePages is the only kind that counts by
// itself; ReplacePages, for one, answers false.
bool EditOp::deletes_pages() const {
  if (const auto* batch = as<Batch>()) {
    for (const EditOp& op : batch->ops) {
      if (op.deletes_pages()) return true;
    }
    return false;
  }
  return is<DeletePages>();
}

}  // namespace vexa::engine
