/*
 * Decides which annotations reach paper and strips the rest from a document. annotation_prints()
 * judges one annotation, first by its flags, then by its kind, then by the chosen CommentsForms.
 * printable_annotations() runs that test over each page's Annots array and writes the changed page
 * dictionary back into the document. The imposer calls annotation_prints() directly, so a change
 * to the test affects both paths.
 */
#include "print/annotations.hpp"

#include <array>
#include <cmath>
#include <limits>
#include <string_view>

#include "pages/page_tree.hpp"

namespace vexa::print {

namespace {

constexpr std::int64_t kInvisible = 1;
constexpr std::int64_t kHidden = 2;
constexpr std::int64_t kPrint = 4;

constexpr std::array<std::string_view, 28> kStandardKinds = {
    "Text",   "Link",      "FreeText",  "Line",   "Square",         "Circle",  "Polygon",
    "PolyLine", "Highlight", "Underline", "Squiggly", "StrikeOut",    "Caret",   "Stamp",
    "Ink",    "Popup",     "FileAttachment", "Sound", "Movie",      "Screen",  "Widget",
    "PrinterMark", "TrapNet", "Watermark", "3D",   "Redact",         "Projection", "RichMedia"};

// The flags as an integer: an integral real counts as its value (clamped to
// 64 bits), anything else as 0.
std::int64_t flag_value(const cos::Object& value) {
  if (const auto i = value.as_integer()) return *i;
  if (const auto r = value.as_real()) {
    // NaN and infinities give 0 before any cast; 4.0 gives 4, but 4.5 gives 0 and so carries no
    // Print bit.
    if (!std::isfinite(*r) || std::trunc(*r) != *r) return 0;
    // As a double this literal is 2^63, one past the largest 64-bit value, so >= catches what the
    // cast below could not represent.
    if (*r >= 9.223372036854775807e18) return std::numeric_limits<std::int64_t>::max();
    if (*r <= -9.223372036854775808e18) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(*r);
  }
  return 0;
}

}  // namespace

bool annotation_prints(const cos::Document& document, const cos::Dictionary& annotation, CommentsForms choice) {
  const cos::Object* flags_value = annotation.get("F");
  if (!flags_value) return false;
  const std::int64_t flags = flag_value(*document.resolve(*flags_value));
  // Hidden beats Print: 4 passes, 6 does not, and 5 passes here but meets the Invisible test
  // further down.
  if ((flags & kPrint) == 0 || (flags & kHidden) != 0) return false;

  // Stays empty when Subtype is absent or not a name; the comparisons below are then false, and
  // the annotation counts as nonstandard.
  std::optional<std::string> kind;
  if (const cos::Object* subtype = annotation.get("Subtype")) {
    const cos::ObjectPtr resolved = document.resolve(*subtype);
    if (const auto name = resolved->as_name()) kind = std::string(*name);
  }
  if (kind == "Link" || kind == "Popup") return false;
  // Returned before the choice is looked at, so form fields print under every choice.
  if (kind == "Widget") return true;
  if (kind == "Stamp") {
    return choice == CommentsForms::DocumentAndMarkups || choice == CommentsForms::DocumentAndStamps;
  }
  // Invisible matters only for kinds outside the table: with flags 5 a Text goes on to the choice,
  // an unknown kind is dropped.
  if ((flags & kInvisible) != 0) {
    bool standard = false;
    for (const std::string_view k : kStandardKinds) standard = standard || (kind && *kind == k);
    if (!standard) return false;
  }
  return choice == CommentsForms::DocumentAndMarkups;
}

void printable_annotations(cos::Document& document, CommentsForms choice) {
  for (const pages::PageEntry& page : pages::list(document)) {
    cos::Array kept;
    if (const cos::Object* annots = page.dictionary.get("Annots")) {
      const cos::ObjectPtr list = document.resolve(*annots);
      if (const cos::Array* items = list->as_array()) {
        for (const cos::Object& item : *items) {
          const auto dict = document.resolve_dictionary(item);
          // Keeps the item as it stood in the array, so a reference stays a reference.
          if (dict && annotation_prints(document, *dict, choice)) kept.push_back(item);
        }
      }
    }
    // Number 0 names no indirect object, so there is nothing to write back to.
    if (page.id.number == 0) continue;
    const cos::ObjectPtr object = document.get_object(page.id.number, page.id.generation);
    cos::Dictionary changed;
    bool is_stream = false;
    if (const cos::Dictionary* d = object->as_dictionary()) {
      changed = *d;
    } else if (const cos::Stream* s = object->as_stream()) {
      changed = s->dict;
      is_stream = true;
    } else {
      continue;
    }
    if (choice == CommentsForms::FormFieldsOnly) changed.remove("Contents");
    if (changed.contains("Annots")) changed.set("Annots", cos::Object::array(kept));
    cos::Object value = cos::Object::dictionary(std::move(changed));
    if (is_stream) {
      cos::Stream stream = *object->as_stream();
      stream.dict = std::move(*value.as_dictionary());
      value = cos::Object::stream(std::move(stream));
    }
    // A page object the document does not hold stays as it is.
    (void)document.replace_object(page.id.number, page.id.generation, std::move(value));
  }
}

}  // namespace vexa::print
