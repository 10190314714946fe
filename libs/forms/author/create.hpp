// Creating form fields: one new field with one widget on a page, of any
// kind. Every kind but the radio button becomes one dictionary that is
// field and widget at once; a radio button is a widget under a radio group
// field, which it joins or which is made for it. The new field gets its
// first appearance, and a widget no /StructParent.
//
// Many fields are added with one reading of the form through FieldBatch:
// it keeps the names of the form in sets, collects the new entries of
// /AcroForm /Fields and of each page's /Annots and writes them once, and
// draws the new fields after the last of them, so that adding a thousand
// fields costs what they change rather than a thousand readings of the
// form.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "cos/document.hpp"
#include "cos/object.hpp"
#include "forms/author/new_field.hpp"
#include "forms/fields/model.hpp"

namespace vexa::forms::author {

// The prefix of a new field's default name, by the kind's position in
// NewFieldKind: "Text1", "Check Box2", "Group1", ...
inline constexpr std::array<std::string_view, std::variant_size_v<NewFieldKind>> default_name_prefixes{
    "Text", "Date", "Check Box", "Group", "Dropdown", "List Box", "Button", "Image", "Signature"};

// A new field is at least this wide and high, in points. A side short of it
// by no more than kSideSlack still counts: corners typed as 0.1 and 4.1 come
// in as their single-precision neighbours, 0.0001 pt closer together.
inline constexpr double kMinFieldSide = 4;
inline constexpr double kSideSlack = 0.001;

// The widget entries every new field starts from: /Type /Annot, /Subtype
// /Widget, /Rect (the rectangle, normalised, as reals), /P, /F 4 (print),
// /MK with a grey border and white background, /BS of width 1, solid.
cos::Dictionary base_widget_dict(ObjRef page, const std::array<double, 4>& rect);

// Appends a reference to object (annotation, 0) to the page's /Annots: to
// the array object itself when /Annots refers to one (the page unchanged),
// else to a direct array on the page (a new one when /Annots is missing or
// refers to something else).
std::expected<void, FormError> append_to_annots(cos::Document& document, ObjRef page,
                                                std::uint32_t annotation);

// An array of three reals.
cos::Object color_array(double r, double g, double b);

// Creates a field of the kind with one widget on page `page` (0-based) at
// the rectangle (two opposite corners in user space, in any order), named
// `name` (trimmed) or, for a radio button, after its group, or else by the
// kind's default prefix and the first free number. A radio button joins
// the radio group its group names when the form has one. Gives the field's
// fully qualified name (the group's for a radio button).
std::expected<std::string, FormError> add_field(cos::Document& document, std::uint64_t page,
                                                const std::array<double, 4>& rect, const NewFieldKind& kind,
                                                std::optional<std::string_view> name);

// add_field many times over, with the form read once. Each add checks and
// names its field against the form as the adds before it left it, exactly
// as a sequence of add_field calls would; finish() then writes the field
// list and page annotation entries that the adds collected and draws the
// fields they made. After an add fails, finish() still writes what it
// collected and draws the fields added before it, so that the document
// holds what add_field calls would have written up to that failure.
class FieldBatch {
 public:
  explicit FieldBatch(cos::Document& document);
  ~FieldBatch();
  FieldBatch(FieldBatch&&) noexcept;
  FieldBatch& operator=(FieldBatch&&) noexcept;

  std::expected<std::string, FormError> add(std::uint64_t page, const std::array<double, 4>& rect,
                                            const NewFieldKind& kind, std::optional<std::string_view> name);

  std::expected<void, FormError> finish();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace vexa::forms::author
