/*
 * Turns form records into the text that messages show, and derives a field's kind from its type
 * name and flag bits. value_text passes each string it shows through quoted, so a quote inside a
 * value can't be taken for its end. FormError::fmt picks its wording by the error's kind, and an
 * error made from a reference already carries ref_text's output. No state is kept between calls.
 */
#include "forms/fields/model.hpp"

#include <fmt/format.h>

namespace vexa::forms {

std::string quoted(std::string_view text) {
  std::string out = "\"";
  // Unsigned, so that where char is signed the bytes from 0x80 up don't compare below 0x20: UTF-8
  // sequences are copied whole.
  for (unsigned char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\0': out += "\\0"; break;
      default:
        if (c < 0x20 || c == 0x7F) {
          out += fmt::format("\\u{{{:x}}}", c);
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += '"';
  return out;
}

std::string ref_text(ObjRef ref) {
  return fmt::format("ObjRef {{ num: {}, generation: {} }}", ref.num, ref.generation);
}

std::string_view kind_name(FieldKind kind) {
  switch (kind) {
    case FieldKind::Text: return "Text";
    case FieldKind::CheckBox: return "CheckBox";
    case FieldKind::Radio: return "Radio";
    case FieldKind::PushButton: return "PushButton";
    case FieldKind::Combo: return "Combo";
    case FieldKind::List: return "List";
    case FieldKind::Signature: return "Signature";
  }
  return "Text";
}

std::optional<FieldKind> kind_of(std::string_view field_type, std::uint32_t flags) {
  if (field_type == "Tx") return FieldKind::Text;
  if (field_type == "Btn") {
    // Pushbutton is tested first, so flags 0x18000, with both bits set, give PushButton.
    if (flags & flag::Pushbutton) return FieldKind::PushButton;
    if (flags & flag::Radio) return FieldKind::Radio;
    return FieldKind::CheckBox;
  }
  if (field_type == "Ch") return (flags & flag::Combo) ? FieldKind::Combo : FieldKind::List;
  if (field_type == "Sig") return FieldKind::Signature;
  return std::nullopt;
}

std::string value_text(const FieldValue& value) {
  struct Show {
    std::string operator()(const value::Text& v) const { return "Text(" + quoted(v.text) + ")"; }
    std::string operator()(const value::Check& v) const { return v.on ? "Check(true)" : "Check(false)"; }
    std::string operator()(const value::Radio& v) const {
      return v.option ? "Radio(Some(" + quoted(*v.option) + "))" : "Radio(None)";
    }
    std::string operator()(const value::Choice& v) const {
      std::string out = "Choice([";
      for (std::size_t i = 0; i < v.items.size(); ++i) {
        if (i) out += ", ";
        out += quoted(v.items[i]);
      }
      return out + "])";
    }
  };
  return std::visit(Show{}, value);
}

bool calculates_alike(const Field& a, const Field& b) {
  // Both are compared, as different custom scripts can stand beside equal recognised calculations.
  return a.calculate == b.calculate && a.scripts.calculate == b.scripts.calculate;
}

std::string FormError::fmt() const {
  switch (kind_) {
    case Kind::NoFields: return "the document has no form fields";
    case Kind::NoSuchField: return fmt::format("there is no field named {}", text_);
    case Kind::ReadOnly: return fmt::format("{} is read-only", text_);
    case Kind::Invalid:
    // These two kinds carry a finished message, not a field name.
    case Kind::FormatRejected: return text_;
    case Kind::Object: return cos_.fmt();
  }
  return text_;
}

}  // namespace vexa::forms
