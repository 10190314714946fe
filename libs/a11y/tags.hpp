// A document's structure tags read and changed: the listing of every
// reachable indirect tag, the figures with their alternate text, a tag's own
// marked content, and the tag edits (alternate text, decorative figures,
// moves, properties, artifacts), automatic tagging of text-only documents
// and the tagging of form widgets.
//
// Every edit works on the document's object model and either makes the
// whole change, the parent tree, /StructParents and MCIDs included, or
// changes nothing and answers why.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cos/document.hpp"

namespace vexa::a11y {

// The error of the tag services; `text()` is what callers show.
class TagEditError {
 public:
  enum class Kind : std::uint8_t {
    NoTags,             // "the document has no tags"
    NotATag,            // the reference names no reachable indirect tag
    NotAFigure,         // "object {} is not a figure"
    NotSiblings,        // move: not direct children of one parent
    AlreadyThere,       // move: "the tag is already at the requested position"
    BadValue,           // a property value refused (type, scope, length)
    HasChildTags,       // artifact: "the tag has child structure elements; ..."
    NoMarkedContent,    // artifact: "the tag has no direct marked content"
    NoPage,             // artifact: "the tag has no page"
    ContentNotFound,    // artifact: "the tag's marked content was not found on its page"
    AlreadyTagged,      // autotag: the document has a structure tree
    NoText,             // autotag: "the document has no text objects to tag"
    HasFormFields,      // autotag: "form fields need their own tags; ..."
    TooManyPages,       // autotag: "... (maximum {})"
    NoFields,           // "the PDF has no AcroForm fields"
    TooManyWidgets,     // "too many form widgets"
    NoUntaggedWidgets,  // "the AcroForm has no untagged page widgets"
    RootNotDocument,    // "the structure tree root must point directly to a Document element"
    ContentTooLarge,    // "the page has more content than can be edited"
    ParentTree,         // "couldn't update the parent tree: {}"
    Other,              // a finished text
  };

  TagEditError(Kind kind, std::string text) : kind_(kind), text_(std::move(text)) {}

  Kind kind() const { return kind_; }
  const std::string& text() const { return text_; }
  std::string fmt() const { return text_; }

 private:
  Kind kind_;
  std::string text_;
};

template <typename T>
using TagResult = std::expected<T, TagEditError>;

// One listed structure tag.
struct TagInfo {
  cos::ObjectId id;
  // The structure type through the role map (the standard type it maps to,
  // else the type as written).
  std::string type;
  // The nearest indirect ancestor tag; none for a top-level tag.
  std::optional<cos::ObjectId> parent;
  // 0 for a top-level tag (a kid of the structure tree root).
  std::uint32_t depth = 0;
  // 0-based page: the tag's /Pg, else that of its nearest ancestor that has
  // one, else the page of its first marked content.
  std::optional<std::uint64_t> page;
  std::optional<std::string> title;
  std::optional<std::string> actual_text;
  std::optional<std::string> alternate_text;
  std::optional<std::string> language;
  // A table's /Summary attribute and a header cell's /Scope attribute.
  std::optional<std::string> summary;
  std::optional<std::string> scope;
  friend bool operator==(const TagInfo&, const TagInfo&) = default;
};

// A rectangle in PDF user space, x0 <= x1 and y0 <= y1.
struct UserBox {
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  friend bool operator==(const UserBox&, const UserBox&) = default;
};

// One tagged figure (a Figure element, through the role map).
struct FigureInfo {
  // The figure element's object number: the number the figure edits take.
  std::uint32_t figure = 0;
  std::optional<std::uint64_t> page;
  // Where the figure's marked content is drawn on its page.
  std::optional<UserBox> box;
  std::optional<std::string> alternate_text;
  friend bool operator==(const FigureInfo&, const FigureInfo&) = default;
};

// One marked-content reference owned directly by a tag.
struct ContentItem {
  std::optional<std::uint64_t> page;
  std::int64_t mcid = 0;
  std::string text;
  friend bool operator==(const ContentItem&, const ContentItem&) = default;
};

enum class TagProperty : std::uint8_t {
  Type = 0,
  Title = 1,
  ActualText = 2,
  AlternateText = 3,
  Language = 4,
  Summary = 5,
  Scope = 6,
};

enum class Placement : std::uint8_t { Before = 0, After = 1 };

// The property named by exactly `type`, `title`, `actual_text`,
// `alternate_text`, `language`, `summary` or `scope`.
std::optional<TagProperty> parse_tag_property(std::string_view text);

// Longest text a tag property takes, in bytes.
inline constexpr std::size_t kMaxTagPropertyBytes = 65536;
// Most pages automatic tagging takes in one edit.
inline constexpr std::uint64_t kMaxAutotagPages = 10'000;
// Most widgets form-field tagging takes in one edit.
inline constexpr std::size_t kMaxTaggedWidgets = 100'000;

// Every reachable indirect structure tag in document order; inline tag
// dictionaries are walked through but not listed. Cycles, shared kids and
// absurd depth end the walk of that branch.
std::vector<TagInfo> list_tags(const cos::Document& document);

// The Figure elements in document order with the box where each is drawn.
std::vector<FigureInfo> list_figures(const cos::Document& document);

// The marked-content references the tag owns directly, with their text.
TagResult<std::vector<ContentItem>> tag_content_items(const cos::Document& document, cos::ObjectId tag);

// Writes the figure's /Alt; no text, or an empty one, removes it.
TagResult<void> set_alt_text(cos::Document& document, cos::ObjectId figure,
                             std::optional<std::string_view> text);
// The figure's marked content becomes an artifact and the figure leaves
// the structure tree.
TagResult<void> mark_figure_decorative(cos::Document& document, cos::ObjectId figure);
// Moves the tag's reference before or after the anchor's in their parent's
// /K array.
TagResult<void> move_tag(cos::Document& document, cos::ObjectId tag, cos::ObjectId anchor, Placement placement);
// Sets one property; no value, or an empty one, clears a text property,
// the summary or the scope.
TagResult<void> set_tag_properties(cos::Document& document, cos::ObjectId tag, TagProperty property,
                                   std::optional<std::string_view> value);
// The leaf tag's marked content becomes an artifact and the tag is removed.
TagResult<void> mark_tag_artifact(cos::Document& document, cos::ObjectId tag);

// Text automatic tagging could not place in reading order.
struct UnplacedText {
  std::uint64_t page = 0;  // 0-based
  std::string text;
};

struct AutotagOutcome {
  std::uint64_t tags = 0;  // structure elements made
  std::vector<UnplacedText> unplaced;
};

// Builds marked content, a Document element, paragraph tags and the parent
// tree for an untagged text-only document.
TagResult<AutotagOutcome> autotag(cos::Document& document);

// Builds Form tags, the widgets' /StructParent keys and the parent tree for
// the page widgets of an untagged AcroForm.
TagResult<void> tag_form_fields(cos::Document& document);

}  // namespace vexa::a11y
