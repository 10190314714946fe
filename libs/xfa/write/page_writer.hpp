// The state one write of laid-out pages shares between the page-tree writer,
// the page content writer and the widget writer: the document, the new
// fields and their groups, the images already written (by digest), the
// signatures carried over from an earlier layout, the names in use and the
// notices.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "cos/document.hpp"
#include "cos/object.hpp"
#include "xfa/errors.hpp"
#include "xfa/layout/items.hpp"
#include "xfa/layout/state.hpp"

namespace vexa::xfa {

// The SHA-256 digest of a picture's bytes.
using ImageDigest = std::array<std::uint8_t, 32>;
struct ImageDigestHash {
  std::size_t operator()(const ImageDigest& d) const noexcept;
};

// The images recorded for reuse in one write.
inline constexpr std::size_t kMaxRecordedImages = 1'000;

// A field that gathers widgets or fields as its kids.
struct FieldGroup {
  cos::ObjectId field;
  std::vector<cos::ObjectId> kids;
};

// A signature of a field the document held before: its V and AP values as
// they stood in the field dictionary.
struct KeptSignature {
  cos::Object value;
  std::optional<cos::Object> appearance;
};

struct PageWriteContext {
  explicit PageWriteContext(cos::Document& doc) : document(doc) {}

  // New top-level fields, in the order they are added.
  std::vector<cos::ObjectId> fields;
  // Notices of the page writing, in order.
  std::vector<std::string> warnings;
  cos::Document& document;
  // Image XObjects by the digest of the picture they were made from; at most
  // kMaxRecordedImages entries.
  std::unordered_map<ImageDigest, cos::ObjectId, ImageDigestHash> images;
  // Radio groups by name: the group field and its widgets.
  std::unordered_map<std::string, FieldGroup> groups;
  // The state name of the member that is on, by radio group name.
  std::unordered_map<std::string, std::string> group_values;
  // Signatures carried over, by SOM path (or fully qualified name).
  std::unordered_map<std::string, KeptSignature> signatures;
  // Field names (and paths) taken.
  std::unordered_set<std::string> names_in_use;
  // Fields that hold several kids, by name or parent path.
  std::unordered_map<std::string, FieldGroup> shared_fields;
  std::uint64_t field_count = 0;
  // Whether the notices already say that some text has characters the
  // standard fonts cannot draw, and that a link was left as plain text: each
  // is given once a document.
  bool noted_undrawable_text = false;
  bool noted_plain_text_link = false;
  // Whether the notices already say that a button's link was left out.
  bool noted_refused_button_link = false;
};

// What the widget writer tells the page writer about one widget.
struct FieldEntry {
  // The field's Ff; written only when not 0.
  std::uint64_t flags = 0;
  // The widget is a field of its own (it gets T and is listed in fields),
  // else a kid of a parent field.
  bool own_field = true;
  // For a widget placed under a parent field: the parent's path.
  std::optional<std::string> parent_key;
};

// Writes one laid-out page object under `parent` with its content stream,
// fonts, images, links and widgets; answers the page's id.
std::expected<cos::ObjectId, XfaError> write_page_content(PageWriteContext& context, const LayoutPage& page,
                                                          cos::ObjectId parent);

// Writes the widget annotation of a field on the page `page` of height
// `page_height` (points) and registers it in the context's field tree;
// answers the widget's id, which the page writer lists in the page's Annots.
std::expected<cos::ObjectId, XfaError> write_widget_annotation(PageWriteContext& context,
                                                               const layout::FieldItem& field,
                                                               cos::ObjectId page, double page_height);

// Fills the widget dictionary and its MK dictionary with the field's entries,
// flags, values, actions and appearance states, adding parent fields and
// groups to the context.
FieldEntry write_widgets(PageWriteContext& context, const layout::FieldItem& field, cos::Dictionary& widget,
                         cos::Dictionary& mk);

}  // namespace vexa::xfa
