/*
 * Reads and edits the trailer's Info dictionary and carries each edit over to the XMP packet where
 * the key has a counterpart there. An edit goes through set_info, which checks a custom name,
 * trims the value, changes Info through set_info_entry and only then tries the packet. A failure
 * in Info ends the edit before the packet is touched, while a packet that cannot follow yields at
 * most a warning. Removals also set the document's needs_full_save flag. Listing is separate and
 * changes nothing.
 */
#include "organize/info.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <utility>

#include "cos/utf8.hpp"
#include "organize/catalog.hpp"
#include "organize/xmp.hpp"

namespace vexa::organize {
namespace {

constexpr std::string_view kNameMissing = "a custom property needs a name";
constexpr std::string_view kNameTooLong = "a custom property name is at most {} bytes";
constexpr std::string_view kNameCharacter = "a custom property name can't contain {}";
// This text and the next take the same two arguments in the same order, the XMP property and then
// the Info key, so set_info can choose either for one format call.
constexpr std::string_view kPacketNotSet =
    "the document's XMP metadata could not be read, so its {} was not changed: only the document "
    "information's {} holds the new value";
constexpr std::string_view kPacketNotRemoved =
    "the document's XMP metadata could not be read, so its {} was not removed: it may still hold the "
    "old {}";
// The characters that PDF name syntax gives a meaning to.
constexpr std::u32string_view kDelimiters = U"()<>[]{}/%#";

// Covers the C0 controls, DEL and the C1 controls.
bool is_control(char32_t c) { return c <= 0x1F || (c >= 0x7F && c <= 0x9F); }

// A character as a message shows it: between single quotes, as itself when
// printable, else as an escape.
std::string quoted_character(char32_t c) {
  switch (c) {
    case U'\t':
      return "'\\t'";
    case U'\n':
      return "'\\n'";
    case U'\r':
      return "'\\r'";
    case U'\0':
      return "'\\0'";
    default:
      break;
  }
  if (c != U' ' && (is_control(c) || is_white_space(c))) {
    return fmt::format("'\\u{{{:x}}}'", static_cast<std::uint32_t>(c));
  }
  std::string shown = "'";
  cos::append_utf8(shown, c);
  shown += '\'';
  return shown;
}

// Whether the catalog names a metadata stream, usable or not.
bool has_metadata_stream(const cos::Document& document) {
  // Lets set_info tell a document without metadata, which needs no warning, from one whose
  // metadata stream gave no packet, where an old value may remain.
  const auto root = document.root_id();
  if (!root) return false;
  const auto catalog = document.resolve_dictionary(cos::Object::reference(*root));
  const cos::Object* metadata = catalog ? catalog->get("Metadata") : nullptr;
  const auto id = metadata ? metadata->as_reference() : std::nullopt;
  return id && document.get_object(id->number, id->generation)->as_stream() != nullptr;
}

}  // namespace

bool is_standard_info_key(std::string_view key) {
  return std::ranges::find(kStandardInfoKeys, key) != kStandardInfoKeys.end();
}

std::expected<void, Error> check_custom_property_name(std::string_view name) {
  if (name.empty()) return std::unexpected(Error::other(std::string(kNameMissing)));
  if (name.size() > kMaxCustomPropertyNameBytes) {
    return std::unexpected(
        Error::other(fmt::format(fmt::runtime(kNameTooLong), kMaxCustomPropertyNameBytes)));
  }
  for (std::size_t i = 0; i < name.size();) {
    char32_t c;
    bool valid;
    // The length limit counts bytes, but these rules apply to characters, so the loop moves by
    // whole sequences. Taken byte by byte, the second byte of "À" (C3 80) would pass for a control
    // character.
    i += cos::decode_utf8(name, i, c, valid);
    if (is_white_space(c) || is_control(c) || kDelimiters.find(c) != std::u32string_view::npos) {
      return std::unexpected(Error::other(fmt::format(fmt::runtime(kNameCharacter), quoted_character(c))));
    }
  }
  return {};
}

std::vector<std::pair<std::string, std::string>> read_info(const cos::Document& document) {
  std::vector<std::pair<std::string, std::string>> properties;
  const cos::Object* entry = document.trailer.get("Info");
  if (!entry) return properties;
  const auto info = document.resolve_dictionary(*entry);
  if (!info) return properties;
  for (const cos::Dictionary::Entry& item : info->entries()) {
    // The limit counts the properties listed, not the entries looked at: standard keys, values
    // that are not strings and blank values do not use it up.
    if (properties.size() >= kMaxCustomProperties) break;
    if (is_standard_info_key(item.key)) continue;
    const cos::ObjectPtr value = document.resolve(item.value);
    const cos::StringValue* string = value->as_string();
    if (!string) continue;
    const std::string text = cos::decode_text_string(string->bytes);
    const std::string_view trimmed = trim_white_space(text);
    if (trimmed.empty()) continue;
    properties.emplace_back(cos::utf8_lossy(item.key), std::string(trimmed));
  }
  return properties;
}

std::expected<void, Error> set_info_entry(cos::Document& document, std::string_view key,
                                          std::optional<cos::Object> value) {
  const cos::Object* info = document.trailer.get("Info");
  if (const auto id = info ? info->as_reference() : std::nullopt) {
    // The change is made on a copy and takes effect when it is stored. If the reference does not
    // lead to a dictionary, control falls through to the code below, which makes a new one.
    cos::Object object = *document.get_object(id->number, id->generation);
    if (cos::Dictionary* dict = dictionary_of(object)) {
      bool removed = false;
      if (value) {
        dict->set(std::string(key), std::move(*value));
      } else {
        removed = dict->remove(key).has_value();
      }
      if (auto stored = store_object(document, *id, std::move(object)); !stored) return stored;
      // Set only after the object is stored and only when the key was really there, so removing an
      // absent key does not force a full save.
      if (removed) document.needs_full_save = true;
      return {};
    }
  }
  // A direct dictionary, or none: the changed dictionary becomes a new
  // object (an Info that names something else is replaced by it).
  cos::Dictionary dict;
  if (info && info->as_dictionary()) dict = *info->as_dictionary();
  // Without this, removing a key that is not there would add a needless Info object or replace
  // whatever the trailer now names.
  if (!value && !dict.contains(key)) return {};
  if (value) {
    dict.set(std::string(key), std::move(*value));
  } else {
    dict.remove(key);
    document.needs_full_save = true;
  }
  const cos::ObjectId id = document.add_dictionary(std::move(dict));
  document.trailer.set("Info", cos::Object::reference(id));
  return {};
}

std::expected<void, Error> set_info(cos::Document& document, std::string_view key, std::string_view value,
                                    std::vector<std::string>* warnings) {
  if (!is_standard_info_key(key)) {
    if (auto checked = check_custom_property_name(key); !checked) return checked;
  }
  const std::string_view trimmed = trim_white_space(value);
  std::optional<cos::Object> entry;
  // A blank value leaves `entry` empty, which set_info_entry takes as a removal.
  if (!trimmed.empty()) entry = cos::Object::string(cos::encode_text_string(trimmed));
  if (auto changed = set_info_entry(document, key, std::move(entry)); !changed) return changed;

  // Readers that prefer the packet must see the same value. A packet that
  // cannot take the change is left as it is, and the caller is told.
  const auto property = xmp_property_for_key(key);
  if (!property) return {};
  const auto packet = load_xmp_packet(document);
  const XmpChange change = packet ? change_xmp(packet->text, *property, trimmed) : XmpChange{};
  if (change.text) {
    store_xmp_packet(document, packet->id, packet->dict, *change.text);
    // set_info_entry sets this flag only when Info itself held the key. The old value may have
    // been in the packet alone, and it must not survive in an earlier revision either.
    if (trimmed.empty()) document.needs_full_save = true;
  } else if (warnings && (change.left_unchanged || (!packet && has_metadata_stream(document)))) {
    warnings->push_back(
        fmt::format(fmt::runtime(trimmed.empty() ? kPacketNotRemoved : kPacketNotSet), property->name, key));
  }
  return {};
}

}  // namespace vexa::organize
