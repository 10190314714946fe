// The edit operations: every change a tool, a command or the session makes
// to an open document is one EditOp, applied by Session::apply_edit as one
// undoable step under the operation's label.
//
// The kinds are declared in a fixed order (their position in the variant).
// Callers and the dispatcher go by the kind's type, never by its number.
// Kinds whose module is not part of the program yet carry what their label
// needs; the dispatcher answers them with a "not available yet" error.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "a11y/tags.hpp"
#include "annot/arrays.hpp"
#include "annot/create.hpp"
#include "annot/geometry.hpp"
#include "annot/kinds.hpp"
#include "annot/links/links.hpp"
#include "annot/model3d.hpp"
#include "cos/object.hpp"
#include "edit/added/added_items.hpp"
#include "edit/apply.hpp"
#include "edit/marks/background.hpp"
#include "edit/marks/marks.hpp"
#include "edit/objects/object_move.hpp"
#include "edit/text/text_request.hpp"
#include "edit/marks/watermark.hpp"
#include "engine/edits/image_op.hpp"
#include "engine/ocr/records.hpp"
#include "forms/fill/actions.hpp"
#include "forms/author/changes.hpp"
#include "forms/author/new_field.hpp"
#include "forms/fill/script_host.hpp"
#include "forms/fill/tab_order.hpp"
#include "engine/session.hpp"
#include "measure/annotations.hpp"
#include "measure/scale.hpp"
#include "organize/boxes.hpp"
#include "organize/initial_view.hpp"
#include "organize/labels.hpp"
#include "organize/outline/outline.hpp"
#include "organize/transitions.hpp"

namespace vexa::engine {

// An optional colour: red, green, blue, each 0 to 1; absent removes it.
using Colour = std::optional<std::array<double, 3>>;
// x0, y0, x1, y1 in the page's user space.
using Rect = std::array<double, 4>;
using Point = std::array<double, 2>;
using PageList = std::vector<std::uint64_t>;
// The address of a bookmark: 0-based child positions from the outline root.
using BookmarkPath = organize::BookmarkPath;

// A cleaned scan: the image object's id and the stream that replaces it.
struct ScanReplacement {
  std::uint32_t number = 0;
  std::uint16_t generation = 0;
  cos::Stream stream;
};

// A picture given to an operation: its name (for messages), its file bytes,
// and the page that becomes the picture when the bytes are a PDF.
struct PictureSource {
  std::string name;
  SharedFile bytes;
  std::uint64_t page = 0;
};

// One text style chosen for a bookmark level.
struct StyleLevel {
  std::string font;
  double size = 0;
  bool bold = false;
  bool italic = false;
};

namespace view {
// A web address found in a page's text, with the rectangles it covers, one
// per text line, in the page's user space.
struct WebAddress {
  std::uint64_t page = 0;
  std::string text;
  std::vector<Rect> rects;
  friend bool operator==(const WebAddress&, const WebAddress&) = default;
};
}  // namespace view

// The page marks the program adds: header and footer, watermark, background.
enum class MarkKind : std::uint8_t { HeaderFooter = 0, Watermark = 1, Background = 2 };

struct EditOp {
  // ---- Pages ----
  struct RotatePages {
    PageList pages;
    std::int64_t degrees = 0;
  };
  struct DeletePages {
    PageList pages;
  };
  struct MovePages {
    PageList pages;
    std::uint64_t target = 0;  // index in the order of the pages that stay
  };
  struct ReversePages {
    PageList pages;
  };
  struct InsertBlankPage {
    std::uint64_t position = 0;
    double width = 612;
    double height = 792;
  };
  struct DuplicatePages {
    PageList pages;
    std::optional<std::uint64_t> position;
  };
  struct ReplacePages {
    PageList targets;
    std::string source_name;
    PageList source_pages;
    SharedFile source_bytes;
  };
  struct SetPageBoxes {
    PageList pages;
    organize::BoxKind box = organize::BoxKind::Crop;
    organize::BoxChange change;
  };
  struct SetTransitions {
    PageList pages;
    organize::TransitionOptions transition;
  };
  struct SetInfo {
    std::string key;
    std::string value;
  };
  struct InsertPagesFrom {
    std::string name;
    std::optional<PageList> pages;
    SharedFile bytes;
    std::uint64_t position = 0;
    bool flag = false;
  };
  // ---- Outline ----
  struct AddBookmark {
    BookmarkPath parent;
    std::size_t index = 0;
    std::string title;
    std::uint64_t page = 0;
    std::optional<double> left;
    std::optional<double> top;
  };
  struct RenameBookmark {
    BookmarkPath path;
    std::string title;
  };
  struct DeleteBookmark {
    BookmarkPath path;
  };
  struct MoveBookmark {
    BookmarkPath path;
    BookmarkPath new_parent;
    std::size_t index = 0;
  };
  struct SetBookmarkDestination {
    BookmarkPath path;
    std::uint64_t page = 0;
  };
  struct SetBookmarkColour {
    BookmarkPath path;
    Colour colour;
  };
  struct SetBookmarkStyle {
    BookmarkPath path;
    std::optional<bool> bold;
    std::optional<bool> italic;
  };
  struct ImportBookmarks {
    std::vector<organize::outline::BookmarkNode> bookmarks;
    BookmarkPath parent;
    std::size_t index = 0;
    bool replace = false;
  };
  struct BookmarksFromStructure {};
  struct BookmarksFromTextStyles {
    std::vector<StyleLevel> styles;
  };
  struct NumberPages {
    std::string prefix;
    std::uint64_t first_page = 0;
    std::uint64_t last_page = 0;  // inclusive
    organize::LabelStyle style = organize::LabelStyle::Decimal;
    std::uint32_t first_number = 1;
  };
  // ---- Comments and measurements ----
  enum class MeasureKind : std::uint8_t { Distance, Perimeter, Area };
  // A measurement annotation: what measure::create_measurement makes. The
  // request's own kind is replaced by `kind`.
  struct AddMeasurement {
    MeasureKind kind = MeasureKind::Distance;
    measure::MeasurementRequest request;
  };
  // A measurement viewport: the rectangle (user space) gets the scale.
  struct SetMeasurementScale {
    std::uint64_t page = 0;
    Rect viewport{};
    std::string name;
    measure::Scale scale;
  };
  // A new comment: what annot::create_comment makes.
  struct AddComment {
    annot::NewComment request;
  };
  // A picture stamped onto a page: at a point (a rectangle with equal
  // corners) at its natural size up to 200 points, or fitted into the
  // rectangle. The stamp name is the custom stamp's name and the comment's
  // text ("Signature" or "Initials" for a fill-and-sign signature).
  struct AddPictureStamp {
    std::uint64_t page = 0;
    Rect rect{};
    PictureSource picture;
    std::string stamp_name;
    std::string author;
  };
  // A U3D or PRC model placed as a 3-D annotation (user-space rectangle),
  // with a picture as its poster or, without one, a captioned placeholder.
  struct Add3dModel {
    std::uint64_t page = 0;
    Rect rect{};
    SharedFile model;
    // The annotation's /Contents (left out when empty).
    std::string name;
    annot::Activation3d activation = annot::Activation3d::Click;
    std::optional<PictureSource> poster;
  };
  struct DeleteComment {
    std::uint64_t page = 0;
    std::uint64_t index = 0;
  };
  struct SetCommentText {
    std::uint64_t page = 0;
    std::uint64_t index = 0;
    std::string text;
  };
  struct ReplyToComment {
    std::uint64_t page = 0;
    std::uint64_t index = 0;
    std::string text;
    std::string author;
  };
  using ReviewStatus = annot::ReviewStatus;
  struct SetReviewStatus {
    std::uint64_t page = 0;
    std::uint64_t index = 0;
    ReviewStatus status = ReviewStatus::None;
    std::string author;
  };
  // Erases where the eraser's path passes over a drawing's strokes.
  struct EraseInk {
    std::uint64_t page = 0;
    std::uint64_t index = 0;
    std::vector<annot::Point> path;
    // Of the eraser, in points: how far from the path a stroke is erased.
    double width = 0;
  };
  // A strike-out over the selected text with a caret holding the
  // replacement text, as one step.
  struct ReplaceText {
    std::uint64_t page = 0;
    // The selected text, one quadrilateral per line, as in /QuadPoints.
    std::vector<annot::Quad> quads;
    std::string text;
    std::string author;
    annot::Rgb colour{0, 0, 0};
    double opacity = 1;
  };
  struct SetCommentMarked {
    std::uint64_t page = 0;
    std::uint64_t index = 0;
    bool marked = false;
    std::string author;
  };
  struct SetCommentLocked {
    std::uint64_t page = 0;
    std::uint64_t index = 0;
    bool locked = false;
  };
  struct MoveComment {
    std::uint64_t page = 0;
    std::uint64_t index = 0;
    double dx = 0;
    double dy = 0;
  };
  struct MoveCommentPoints {
    std::uint64_t page = 0;
    std::uint64_t index = 0;
    std::vector<annot::Point> points;
  };
  struct ResizeComment {
    std::uint64_t page = 0;
    std::uint64_t index = 0;
    Rect rect{};
  };
  // What is given changes: the colour (a text box's text colour), the
  // opacity (stroke, fill and text alike, 0 to 1), the border width in
  // points, and the line endings (start and end of a line or connected
  // lines, the one ending of a callout).
  struct SetLineStyle {
    std::uint64_t page = 0;
    std::uint64_t index = 0;
    std::optional<annot::Rgb> colour;
    std::optional<double> opacity;
    std::optional<double> width;
    std::optional<std::vector<annot::LineEnding>> endings;
  };
  struct SetFillColour {
    std::uint64_t page = 0;
    std::uint64_t index = 0;
    Colour colour;
  };
  // Fill and text opacity, each 0 to 1; absent leaves it.
  struct SetOpacity {
    std::uint64_t page = 0;
    std::uint64_t index = 0;
    std::optional<double> fill;
    std::optional<double> text;
  };
  struct SetFontSize {
    std::uint64_t page = 0;
    std::uint64_t index = 0;
    double size = 0;
  };
  struct SetBorderColour {
    std::uint64_t page = 0;
    std::uint64_t index = 0;
    Colour colour;
  };
  struct SetBorderShape {
    std::uint64_t page = 0;
    std::uint64_t index = 0;
    annot::BorderShape shape = annot::BorderShape::Rectangle;
  };
  // Author (/T) and subject (/Subj) of any comment, the icon of a sticky
  // note; absent leaves each as it is.
  struct SetNoteIcon {
    std::uint64_t page = 0;
    std::uint64_t index = 0;
    std::optional<std::string> author;
    std::optional<std::string> subject;
    std::optional<annot::NoteIcon> icon;
  };
  // ---- Forms ----
  struct FillField {
    std::string name;
    vexa::forms::FieldValue value;
  };
  struct ClearForm {
    std::optional<std::vector<std::string>> names;
  };
  struct AddField {
    std::uint64_t page = 0;
    Rect rect{};
    vexa::forms::author::NewFieldKind kind;
    std::optional<std::string> name;
  };
  // Each property is left as it is unless the record gives it.
  struct SetFieldProperties {
    std::string name;
    vexa::forms::author::FieldChanges changes;
  };
  struct SetFieldImage {
    std::string name;
    SharedFile bytes;
  };
  struct CopyFieldToPages {
    std::string name;
    PageList pages;
  };
  struct DeleteField {
    std::string name;
  };
  struct DeleteWidget {
    std::string name;
    std::uint64_t widget = 0;
  };
  struct SetPageTabOrder {
    PageList pages;
    vexa::forms::tab_order::TabOrder order = vexa::forms::tab_order::TabOrder::Annotations;
  };
  // ---- Document data ----
  struct SetViewerPreferences {
    organize::InitialView view;
  };
  struct AddAttachment {
    std::string name;
    SharedFile bytes;
    std::optional<std::string> description;
    std::optional<std::string> mime_type;
  };
  struct RemoveAttachment {
    std::string name;
  };
  // ---- Structure tags ----
  struct AutoTag {};
  struct SetAltText {
    std::uint32_t element = 0;
    std::optional<std::string> text;
  };
  struct TagFormFields {};
  struct SetTagProperty {
    std::uint32_t element = 0;
    a11y::TagProperty property = a11y::TagProperty::Type;
    // The element's generation.
    std::uint32_t argument = 0;
    std::optional<std::string> value;
  };
  struct MoveTag {
    cos::ObjectId element;
    cos::ObjectId anchor;
    bool after = false;
  };
  struct MarkFigureDecorative {
    std::uint32_t element = 0;
  };
  struct MarkTagArtifact {
    cos::ObjectId element;
  };
  // ---- Scripts and conformance ----
  struct SetDocumentScript {
    std::string name;
    std::optional<std::string> script;
  };
  struct SetFieldScript {
    std::string field;
    std::string event;
    std::optional<std::string> script;
  };
  struct SaveAsPdfA {
    std::uint8_t part = 2;  // 2 or 3
  };
  enum class Standard : std::uint8_t { PdfA, PdfX };
  struct RemoveConformanceClaim {
    Standard standard = Standard::PdfA;
  };
  // The field changes a JavaScript run left, applied to the fields.
  struct ApplyScriptChanges {
    std::vector<vexa::forms::FieldChange> changes;
  };
  struct RunFormScript {
    std::string field;
    std::string event;
  };
  // ---- Page content ----
  // The recognised words of one page written as its invisible text layer;
  // with `replace_existing` the text of an earlier recognition gives way.
  struct WriteTextLayer {
    std::uint64_t page = 0;
    std::vector<ocr::PageWord> words;
    bool replace_existing = false;
  };
  struct ReplaceScannedImages {
    std::vector<ScanReplacement> replacements;
  };
  struct EditLine {
    std::uint64_t page = 0;
    std::uint64_t line = 0;
    std::string text;
  };
  struct ImageOperation {
    std::uint64_t page = 0;
    // 0-based among the page's images and forms in drawing order.
    std::uint64_t image = 0;
    ImageOp op;
  };
  struct MoveObjects {
    std::uint64_t page = 0;
    std::vector<edit::ObjectRef> objects;
    double dx = 0;
    double dy = 0;
    bool moves_added_item = false;  // one of the objects is an added item
  };
  struct EditParagraph {
    std::uint64_t page = 0;
    // 0-based in the order of the page's paragraph list.
    std::uint64_t paragraph = 0;
    // None keeps the paragraph's own text.
    std::optional<std::string> text;
    edit::TextEditRequest request;
  };
  struct LoadDocumentFont {
    std::uint64_t page = 0;
    SharedFile font;
  };
  struct MoveFieldInTabOrder {
    std::string name;
    bool later = false;
  };
  struct SetCalculationOrder {
    std::vector<std::string> names;
  };
  struct ApplyHeaderFooter {
    PageList pages;
    bool update = false;
    edit::apply::HeaderFooterSpec spec;
    // The date that date tokens show: the caller's today.
    edit::marks::MarkDate date;
  };
  struct ApplyWatermark {
    PageList pages;
    bool update = false;
    // The text and look; its picture is set by the session from `picture`.
    edit::apply::WatermarkSpec spec;
    // An image, or a page of a PDF, drawn instead of the text.
    std::optional<PictureSource> picture;
  };
  struct ApplyBackground {
    PageList pages;
    bool update = false;
    // The colour and look; its picture is set by the session from `picture`.
    edit::apply::BackgroundSpec spec;
    // An image, or a page of a PDF, drawn instead of the colour.
    std::optional<PictureSource> picture;
  };
  struct RemoveMarks {
    MarkKind kind = MarkKind::HeaderFooter;
  };
  struct AddText {
    std::uint64_t page = 0;
    edit::AddedItem item;
  };
  struct AddImage {
    std::uint64_t page = 0;
    std::optional<Rect> rect;
    std::string name;
    SharedFile bytes;
  };
  struct UpdateAddedItem {
    std::uint64_t page = 0;
    std::uint64_t index = 0;
    edit::AddedItem item;
  };
  struct DeleteAddedItem {
    std::uint64_t page = 0;
    std::uint64_t index = 0;
  };
  // The item's picture replaced by the file; with `item`, the item's other
  // settings (rectangle, turns, flips, crop) become those of `item` too.
  struct ReplaceAddedImage {
    std::uint64_t page = 0;
    std::uint64_t index = 0;
    std::string name;
    SharedFile bytes;
    std::optional<edit::AddedItem> item;
  };
  // A copied picture item: its placement (an image item whose XObject is
  // decided when pasting), the XObject it was copied from and its picture.
  struct PastedPicture {
    edit::AddedItem placement;
    cos::ObjectId source;
    std::optional<std::string> name;
    SharedFile bytes;
  };
  // Either a copied text item or a copied picture item.
  struct Paste {
    std::uint64_t page = 0;
    std::variant<edit::AddedItem, PastedPicture> content;
  };
  // ---- Redaction and links ----
  struct ApplyRedactions {
    std::optional<PageList> pages;
  };
  struct RemoveRedactionMarks {};
  struct AddLink {
    std::uint64_t page = 0;
    Rect rect{};
    annot::links::LinkTarget target;
    annot::links::LinkStyle style;
  };
  // Each of the area, target and look changes only when given.
  struct EditLink {
    std::uint64_t page = 0;
    std::uint64_t index = 0;
    std::optional<Rect> rect;
    std::optional<annot::links::LinkTarget> target;
    std::optional<annot::links::LinkStyle> style;
  };
  struct DeleteLink {
    std::uint64_t page = 0;
    std::uint64_t index = 0;
  };
  struct RemoveAllLinks {
    std::optional<PageList> pages;
  };
  struct CreateUrlLinks {
    std::vector<view::WebAddress> addresses;
    annot::links::LinkStyle style;
  };
  // ---- Data exchange, clean-up, flattening ----
  struct ImportData {
    std::string name;
    SharedFile bytes;
  };
  struct PasteComments {
    std::string xfdf;
    std::uint64_t page = 0;
    // (dx, dy) in user space added to every pasted coordinate.
    std::optional<std::pair<double, double>> offset;
  };
  struct RemoveHiddenInformation {
    std::vector<std::uint8_t> categories;
  };
  struct SanitizeDocument {};
  struct ConvertXfaToStatic {};
  struct Flatten {
    bool comments = false;
    bool fields = false;
  };
  struct FlattenFillSign {};
  struct Batch {
    std::string label;
    std::vector<EditOp> ops;
  };

  using Kind = std::variant<
      RotatePages, DeletePages, MovePages, ReversePages, InsertBlankPage, DuplicatePages, ReplacePages,
      SetPageBoxes, SetTransitions, SetInfo, InsertPagesFrom, AddBookmark, RenameBookmark, DeleteBookmark,
      MoveBookmark, SetBookmarkDestination, SetBookmarkColour, SetBookmarkStyle, ImportBookmarks,
      BookmarksFromStructure, BookmarksFromTextStyles, NumberPages, AddMeasurement, SetMeasurementScale,
      AddComment, AddPictureStamp, Add3dModel, DeleteComment, SetCommentText, ReplyToComment, SetReviewStatus,
      EraseInk, ReplaceText, SetCommentMarked, SetCommentLocked, MoveComment, MoveCommentPoints,
      ResizeComment, SetLineStyle, SetFillColour, SetOpacity, SetFontSize, SetBorderColour, SetBorderShape,
      SetNoteIcon, FillField, ClearForm, AddField, SetFieldProperties, SetFieldImage, CopyFieldToPages,
      DeleteField, DeleteWidget, SetPageTabOrder, SetViewerPreferences, AddAttachment, RemoveAttachment,
      AutoTag, SetAltText, TagFormFields, SetTagProperty, MoveTag, MarkFigureDecorative, MarkTagArtifact,
      SetDocumentScript, SetFieldScript, SaveAsPdfA, RemoveConformanceClaim, ApplyScriptChanges,
      RunFormScript, WriteTextLayer, ReplaceScannedImages, EditLine, ImageOperation, MoveObjects,
      EditParagraph, LoadDocumentFont, MoveFieldInTabOrder, SetCalculationOrder, ApplyHeaderFooter,
      ApplyWatermark, ApplyBackground, RemoveMarks, AddText, AddImage, UpdateAddedItem, DeleteAddedItem,
      ReplaceAddedImage, Paste, ApplyRedactions, RemoveRedactionMarks, AddLink, EditLink, DeleteLink,
      RemoveAllLinks, CreateUrlLinks, ImportData, PasteComments, RemoveHiddenInformation, SanitizeDocument,
      ConvertXfaToStatic, Flatten, FlattenFillSign, Batch>;

  Kind kind;

  // Whether T is one of the kinds. An operation is made from exactly one of
  // its kinds, so construction picks the alternative by type instead of
  // resolving a conversion over every kind in each source that makes one.
  template <class T>
  static constexpr bool is_kind = []<class... Ts>(std::variant<Ts...>*) {
    return (std::is_same_v<T, Ts> || ...);
  }(static_cast<Kind*>(nullptr));

  template <class T>
  requires is_kind<std::remove_cvref_t<T>> EditOp(T&& value)  // NOLINT: an operation is made from its kind
      : kind(std::in_place_type<std::remove_cvref_t<T>>, std::forward<T>(value)) {}

  // Copying, moving and destroying a variant of this many kinds is
  // instantiated once, in edit_op_values.cpp, edit_op_moves.cpp and
  // edit_op_ends.cpp, rather than in every source that holds an operation.
  EditOp(const EditOp& other);
  EditOp(EditOp&& other) noexcept;
  EditOp& operator=(const EditOp& other);
  EditOp& operator=(EditOp&& other) noexcept;
  ~EditOp();

  template <class T>
  const T* as() const {
    return std::get_if<T>(&kind);
  }
  template <class T>
  bool is() const {
    return std::holds_alternative<T>(kind);
  }

  // The undo label of the operation.
  EditLabel label() const;
  // What the views reload after the step.
  RefreshKind refresh_kind() const;
  // Whether the operation (or one in a batch, at any depth) fills, clears
  // or recalculates fields, or changes scripts: whether it may run field
  // scripts.
  bool touches_scripts() const;
  // Whether the operation (or one in a batch, at any depth) deletes pages.
  bool deletes_pages() const;

  // The fields the operation fills in, by name in operation order (batches
  // included, at any depth; a name filled twice is listed twice), and
  // whether it clears form fields.
  struct FilledFields {
    std::vector<std::string> names;
    bool clears_form = false;
  };
  FilledFields filled_fields() const;
};

// A visitor made of lambdas, one per kind, for std::visit over EditOp::Kind.
template <class... Ts>
struct Overloaded : Ts... {
  using Ts::operator()...;
};

// The number of kinds an operation can have.
inline constexpr std::size_t kEditKindCount = std::variant_size_v<EditOp::Kind>;

// The singular text for a count of exactly 1, else the plural.
EditLabel count_label(std::string_view singular, std::string_view plural, std::size_t count);
// The "Add …" label of a new comment, by its kind.
std::string_view annotation_add_label(const annot::NewComment& comment);

}  // namespace vexa::engine
