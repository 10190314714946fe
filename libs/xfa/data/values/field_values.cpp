/*
 * Takes the fields' current values back to the data. values_from_fields gives one FieldValue for
 * each slot that has a data path, with the text chosen by the slot's kind, and
 * refresh_from_document passes the list to write_datasets as a single change. set_picture reaches
 * the same writer with two changes, the node and then its content. Keys and paths are made with
 * the same calls as in bind_values, so both directions name a node alike.
 */
#include "xfa/data/values/field_values.hpp"

#include "xfa/data/dates/pictures.hpp"
#include "xfa/model/data_path.hpp"
#include "xfa/messages.hpp"
#include "xfa/model/packets.hpp"
#include "xfa/model/som.hpp"

namespace vexa::xfa::data {
namespace {

constexpr std::uint64_t kMegabyte = 1'048'576;

// The widget's on state: the first name of its normal appearances other
// than Off.
std::optional<std::string> on_state(const cos::Document& document, const cos::Dictionary& widget) {
  const cos::Object* ap = widget.get("AP");
  if (ap == nullptr) return std::nullopt;
  const auto appearances = document.resolve_dictionary(*ap);
  if (!appearances) return std::nullopt;
  const cos::Object* normal = appearances->get("N");
  if (normal == nullptr) return std::nullopt;
  const auto states = document.resolve_dictionary(*normal);
  if (!states) return std::nullopt;
  for (const auto& entry : states->entries())
    if (entry.key != "Off") return entry.key;
  return std::nullopt;
}

// The data text of a radio group whose chosen state is `value`.
std::string radio_text(const cos::Document& document, const FieldSlot& slot) {
  // A missing, empty or Off state means that nothing is chosen; the empty text then empties the
  // data node.
  if (!slot.value || slot.value->empty() || *slot.value == "Off") return {};
  const std::string& value = *slot.value;
  const auto field = document.resolve_dictionary(cos::Object::reference(slot.object));
  if (!field) return value;
  std::vector<cos::Dictionary> widgets;
  cos::ObjectPtr kids;
  if (const cos::Object* k = field->get("Kids")) kids = document.resolve(*k);
  // A field without a Kids array is its own only widget.
  if (kids != nullptr && kids->as_array() != nullptr) {
    for (const auto& kid : *kids->as_array())
      if (auto widget = document.resolve_dictionary(kid)) widgets.push_back(std::move(*widget));
  } else {
    widgets.push_back(*field);
  }
  // The slot's value may be a state name or already an export text. For a widget with the state
  // "1" and the SVOn "red", both "1" and "red" give "red". The first widget that matches either
  // way decides, and a widget without SVOn gives the state name itself. A value that matches no
  // widget is passed on unchanged.
  for (const auto& widget : widgets) {
    const auto state = on_state(document, widget);
    const auto export_text = dict_text(document, widget, "SVOn");
    if (state == value) return export_text.value_or(value);
    if (export_text == value) return value;
  }
  return value;
}

// The data text of a text field: a date shown through its AFDate picture
// goes back to year-month-day, or into the field's bind picture.
std::string text_value(const cos::Document& document, const FieldSlot& slot, const Template* form,
                       std::string_view key) {
  std::string value = slot.value.value_or("");
  const auto picture = field_date_picture(document, slot.object);
  if (!picture) return value;
  // A text that is no date in the display picture is kept as it was typed.
  auto date = dates::parse_date(value, *picture);
  if (!date) return value;
  if (form != nullptr)
    if (const Field* field = som::resolve_first(form->root, key))
      if (const auto format = dates::bind_date_picture(*field)) {
        // The bind picture is used only if the written text reads back as the same date. A picture
        // that leaves out the day, for instance, could lose part of the date; the year-month-day
        // form is returned then.
        std::string written = dates::format_date(*date, *format);
        if (dates::parse_date(written, *format) == date) return written;
      }
  return std::move(*date);
}

// The content type with only ASCII letters, digits and "+-./" kept.
std::string clean_content_type(std::string_view type) {
  std::string out;
  for (char c : type) {
    // The limit counts kept characters only, so dropped ones use up none of the 64.
    // "image/svg+xml" passes unchanged, and " image/png" loses its space. No quote, "<" or "&" can
    // remain.
    if (out.size() == kMaxContentTypeChars) break;
    const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                      c == '+' || c == '-' || c == '.' || c == '/';
    if (keep) out += c;
  }
  return out;
}

}  // namespace

std::string encode_base64(cos::BytesView bytes) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  // The exact length, four characters for each started group of three bytes: 4 bytes give (4 + 2)
  // / 3 * 4 = 8.
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  // Written as i + 2 < size, since size - 2 would wrap around for fewer than two bytes.
  for (; i + 2 < bytes.size(); i += 3) {
    const std::uint32_t n = std::uint32_t{bytes[i]} << 16 | std::uint32_t{bytes[i + 1]} << 8 | bytes[i + 2];
    out += kAlphabet[n >> 18];
    out += kAlphabet[(n >> 12) & 63];
    out += kAlphabet[(n >> 6) & 63];
    out += kAlphabet[n & 63];
  }
  // One byte left over gives two characters and "==", two give three characters and "=". The
  // single byte 0x4D makes n = 0x4D0000, so the indices are 19 and 16 and the text is "TQ==".
  if (i < bytes.size()) {
    const bool two = i + 1 < bytes.size();
    const std::uint32_t n = std::uint32_t{bytes[i]} << 16 | (two ? std::uint32_t{bytes[i + 1]} << 8 : 0);
    out += kAlphabet[n >> 18];
    out += kAlphabet[(n >> 12) & 63];
    out += two ? kAlphabet[(n >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

std::vector<FieldValue> values_from_fields(const cos::Document& document, std::span<const FieldSlot> slots,
                                           const Template* form) {
  std::vector<FieldValue> values;
  std::optional<som::DataPathIndex> paths;
  if (form != nullptr) paths.emplace(form->root);
  for (const auto& slot : slots) {
    if (slot.kind == SlotKind::Skip) continue;
    std::string key = field_som_key(document, slot);
    som::Path path = paths ? paths->data_path(key) : som::split_path(key);
    // Without a data path there is no node to write to.
    if (path.empty()) continue;
    std::string text;
    switch (slot.kind) {
      case SlotKind::Check: {
        auto [on, off] = check_items(document, slot.object);
        text = slot.checked ? std::move(on) : std::move(off);
        break;
      }
      case SlotKind::Radio:
        text = radio_text(document, slot);
        break;
      default:
        text = text_value(document, slot, form, key);
        break;
    }
    // `key` is moved only here because text_value still needs it above.
    values.push_back(FieldValue{std::move(key), std::move(path), std::move(text), false});
  }
  return values;
}

std::expected<WriteOutcome, XfaError> refresh_from_document(cos::Document& document, const Template* form,
                                                            std::span<const FieldSlot> slots,
                                                            std::optional<cos::ObjectId> datasets_object) {
  std::optional<Template> read;
  if (form == nullptr)
    if (auto parsed = read_template(document)) read = std::move(*parsed);
  // The values are taken from the template the caller passed, else from the one just read, which
  // `read` keeps alive.
  const std::vector<FieldValue> values = values_from_fields(document, slots,
                                                            form != nullptr ? form
                                                            : read          ? &*read
                                                                            : nullptr);
  // The change refers to `values` instead of owning them, so the vector has to outlive the write.
  const DataChange changes[] = {FieldValues{values}};
  return write_datasets(document, changes, datasets_object);
}

std::expected<WriteOutcome, XfaError> set_picture(cos::Document& document, std::span<const som::Segment> path,
                                                  std::string_view content_type, cos::BytesView image,
                                                  std::optional<cos::ObjectId> datasets_object) {
  if (path.empty()) return std::unexpected(XfaError::template_error(std::string(msg::kPictureNeedsPath)));
  // Tested before the encoding, which makes the data a third larger. A picture of exactly the
  // limit is accepted, and the message names the limit as 8'388'608 / 1'048'576 = 8.
  if (image.size() > kMaxPictureBytes)
    return std::unexpected(XfaError::message(msg::picture_too_large(kMaxPictureBytes / kMegabyte)));
  const std::string type = clean_content_type(content_type);
  const std::string text = encode_base64(image);
  // The first change has ensure_node set, so the node exists by the time SetContent fills it; the
  // order of the two matters. `node`, `type` and `text` stay alive until the write is done.
  const std::vector<FieldValue> node = {FieldValue{{}, som::Path(path.begin(), path.end()), {}, true}};
  const DataChange changes[] = {FieldValues{node}, SetContent{path, type, text}};
  return write_datasets(document, changes, datasets_object);
}

}  // namespace vexa::xfa::data
