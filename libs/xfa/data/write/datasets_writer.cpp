/*
 * Reads and rewrites the datasets packet in the AcroForm's XFA entry, which is either an array of
 * name and packet pairs or one stream with the whole XML. write_datasets decodes the packet, lets
 * merge_all apply the changes, checks the result, stores it and finally updates the AcroForm.
 * Nothing is stored before the check has passed, so a text that cannot be read or merged leaves
 * the document as it was. The remaining functions find or read the packet, or do one step of the
 * write.
 */
#include "xfa/data/write/datasets_writer.hpp"

#include <fmt/format.h>

#include "xfa/data/merge/merge.hpp"
#include "xfa/data/namespaces.hpp"
#include "xfa/messages.hpp"
#include "xfa/model/object_store.hpp"
#include "xfa/model/packets.hpp"
#include "xfa/xml.hpp"

namespace vexa::xfa::data {
namespace {

constexpr std::uint64_t kMegabyte = 1'048'576;

// Compares the decoded text, so a name stored as UTF-16 matches as well.
bool is_text(const cos::Object& value, std::string_view text) {
  const auto* string = value.as_string();
  return string != nullptr && cos::decode_text_string(string->bytes) == text;
}

// The AcroForm's XFA entry of a document, found silently.
struct XfaEntry {
  cos::Dictionary acroform;
  cos::Object entry;
};

std::optional<XfaEntry> xfa_entry(const cos::Document& document) {
  std::optional<FoundAcroForm> found = find_acroform(document);
  if (!found) return std::nullopt;
  const cos::Object* entry = found->dictionary.get("XFA");
  if (entry == nullptr) return std::nullopt;
  // Copied before the dictionary is moved, because `entry` points into it.
  cos::Object copy = *entry;
  return XfaEntry{std::move(found->dictionary), std::move(copy)};
}

// Decodes strictly: a packet whose filters recover only part of it would be
// written back short, losing the rest of the data.
std::expected<cos::Bytes, cos::Error> decode_packet(const cos::Document& document,
                                                    const cos::Stream& stream) {
  auto decoded = document.resolve_stream_params(stream).decode_budgeted_strict(kMaxPacketBytes);
  if (!decoded.result) return std::unexpected(cos::Error::decode(decoded.result.error().display()));
  return std::move(*decoded.result);
}

// The content goes in as markup, so it has to be valid XML already, with its text escaped. Empty
// content gives an empty data element.
std::string new_datasets_text(std::string_view content) {
  return fmt::format("<xfa:datasets xmlns:xfa=\"{}\"><xfa:data>{}</xfa:data></xfa:datasets>",
                     kXfaDataNamespace, content);
}

}  // namespace

std::optional<std::size_t> find_datasets_entry(std::span<const cos::Object> array) {
  // Looks at even positions only, where the names stand. The bound i + 1 < size guarantees that
  // the packet after the name exists, which callers rely on when they read the next element.
  for (std::size_t i = 0; i + 1 < array.size(); i += 2)
    if (is_text(array[i], "datasets")) return i;
  return std::nullopt;
}

std::optional<std::size_t> find_postamble(std::span<const cos::Object> array) {
  // Looks at every position, unlike find_datasets_entry, so the result can be odd; write_datasets
  // rounds it down.
  for (std::size_t i = 0; i < array.size(); ++i)
    if (is_text(array[i], "postamble")) return i;
  return std::nullopt;
}

std::optional<DecodedText> read_packet_text(const cos::Document& document, const cos::Object& entry,
                                            std::vector<std::string>& notices) {
  // Each failure leaves one notice and gives none, so callers can stop without adding a message.
  const auto resolved = document.resolve(entry);
  const cos::Stream* stream = resolved->as_stream();
  if (stream == nullptr) {
    notices.emplace_back(msg::kPacketNotStream);
    return std::nullopt;
  }
  auto bytes = decode_packet(document, *stream);
  if (!bytes) {
    notices.push_back(msg::packet_undecodable(bytes.error().fmt()));
    return std::nullopt;
  }
  auto text = decode_text(*bytes);
  if (!text) notices.emplace_back(msg::kNotUnicode);
  return text;
}

bool check_datasets_text(std::string_view text, bool whole_document, std::vector<std::string>& notices) {
  if (text.size() > kMaxDatasetsBytes) {
    notices.push_back(msg::data_too_large(kMaxDatasetsBytes / kMegabyte));
    return false;
  }
  // The limits apply to both attempts at parsing. A packet from the array may be just a part of
  // the XML, so it gets a second try between kWrapStart and kWrapEnd; a whole document has to
  // parse by itself. The wrapped text serves the test only and is not written.
  const xml::Limits limits{xml::kDataNodeLimit, xml::kMaxNesting};
  if (xml::parse(text, limits)) return true;
  if (!whole_document && xml::parse(fmt::format("{}{}{}", kWrapStart, text, kWrapEnd), limits)) return true;
  notices.emplace_back(msg::kNotWellFormed);
  return false;
}

cos::ObjectId store_packet(cos::Document& document, const cos::Object& old_entry,
                           std::optional<cos::ObjectId> datasets_object, cos::BytesView bytes) {
  // Starts from an empty dictionary, since the old one describes the old bytes. No entry of it is
  // carried over.
  cos::Object stream = cos::Object::stream(cos::Stream::flate(cos::Dictionary{}, bytes));
  // An object is overwritten only if it is the one the caller names or is already in the overlay.
  // In other cases, also for a packet that is not a reference, a new object is added and the old
  // one stays.
  if (const auto old = old_entry.as_reference();
      old && (old == datasets_object || document.is_in_overlay(old->number))) {
    set_object(document, old->number, old->generation, std::move(stream));
    return *old;
  }
  return {add_object(document, std::move(stream)), 0};
}

std::expected<WriteOutcome, XfaError> write_datasets(cos::Document& document,
                                                     std::span<const DataChange> changes,
                                                     std::optional<cos::ObjectId> datasets_object) {
  // The returns before the end hand back this outcome without setting `written`: having nothing to
  // change is not an error, and the notices tell what went wrong with a packet.
  WriteOutcome outcome;
  if (changes.empty()) return outcome;
  std::optional<FoundAcroForm> found = find_acroform(document);
  if (!found) return outcome;
  cos::Dictionary* acroform = &found->dictionary;
  const cos::Object* xfa_value = acroform->get("XFA");
  if (xfa_value == nullptr) return outcome;
  const cos::Object xfa = *xfa_value;
  const auto resolved = document.resolve(xfa);
  auto& notices = outcome.notices;

  if (const cos::Array* packets = resolved->as_array()) {
    // Edited as a copy; the document's own array stays untouched until the AcroForm is stored.
    cos::Array array = *packets;
    if (const auto position = find_datasets_entry(array)) {
      auto packet = read_packet_text(document, array[*position + 1], notices);
      if (!packet) return outcome;
      auto merged = merge_all(packet->text, false, changes, notices);
      if (!merged || !check_datasets_text(*merged, false, notices)) return outcome;
      // Uses the encoding and byte order mark found on reading, so the packet keeps its form.
      const cos::Bytes bytes = encode_like(*merged, packet->encoding, packet->bom);
      const cos::ObjectId stored = store_packet(document, array[*position + 1], datasets_object, bytes);
      array[*position + 1] = cos::Object::reference(stored);
      outcome.datasets_object = stored;
    } else {
      // A new packet starts from the first request that gives the data:
      // field values, or the content of an imported data file, which goes
      // into an empty data element as it would replace existing data.
      std::size_t first = 0;
      while (first < changes.size() && !std::holds_alternative<FieldValues>(changes[first]) &&
             !std::holds_alternative<ReplaceData>(changes[first]))
        ++first;
      // Changes such as removals alone give no data to start from, so no packet is made.
      if (first == changes.size()) return outcome;
      const auto* values = std::get_if<FieldValues>(&changes[first]);
      // Field values are already part of `fresh`, so merging goes on with the change after them.
      // ReplaceData starts from the empty element and is merged itself. Changes before `first` are
      // left out, as there was no data for them to act on.
      const std::string fresh = new_datasets_text(values ? new_data_xml(values->values, notices) : std::string());
      const std::string text =
          merge_all(fresh, false, changes.subspan(values ? first + 1 : first), notices).value_or(fresh);
      if (!check_datasets_text(text, false, notices)) return outcome;
      const cos::ObjectId stored{add_object(document, cos::Object::stream(cos::Stream::flate(
                                                          cos::Dictionary{}, cos::as_bytes(text)))),
                                 0};
      // The pair goes in at an even position, so that the name is found as a
      // packet name again in an array that has one element too many.
      const std::size_t at = find_postamble(array).value_or(array.size()) & ~std::size_t{1};
      // The reference goes in first; the name, inserted at the same place, pushes it one further,
      // which gives the order name, packet.
      array.insert(array.begin() + static_cast<std::ptrdiff_t>(at), cos::Object::reference(stored));
      array.insert(array.begin() + static_cast<std::ptrdiff_t>(at), cos::Object::string("datasets"));
      outcome.datasets_object = stored;
    }
    // The array is now held directly by the AcroForm, even if the entry was a reference to an
    // array before.
    acroform->set("XFA", cos::Object::array(std::move(array)));
  } else if (resolved->as_stream() != nullptr) {
    auto packet = read_packet_text(document, xfa, notices);
    if (!packet) return outcome;
    // `true` marks the text as the whole XML document, here and in the check, so the check allows
    // no wrapping.
    auto merged = merge_all(packet->text, true, changes, notices);
    if (!merged || !check_datasets_text(*merged, true, notices)) return outcome;
    const cos::Bytes bytes = encode_like(*merged, packet->encoding, packet->bom);
    const cos::ObjectId stored = store_packet(document, xfa, datasets_object, bytes);
    acroform->set("XFA", cos::Object::reference(stored));
    outcome.datasets_object = stored;
  } else {
    return outcome;
  }

  const cos::ObjectId root = *document.root_id();
  // An AcroForm with an object of its own is replaced under the same number. Otherwise
  // set_acroform stores it by way of the document's root, and its failure is the one error this
  // function returns.
  if (const auto id = found->object) {
    set_object(document, id->number, id->generation, cos::Object::dictionary(std::move(*acroform)));
  } else if (auto stored = set_acroform(document, root.number, root.generation, std::move(*acroform));
             !stored) {
    return std::unexpected(XfaError::from_pdf(stored.error()));
  }
  outcome.written = true;
  return outcome;
}

std::optional<cos::ObjectId> datasets_stream_id(const cos::Document& document) {
  const auto found = xfa_entry(document);
  if (!found) return std::nullopt;
  const auto resolved = document.resolve(found->entry);
  if (const auto* array = resolved->as_array()) {
    const auto position = find_datasets_entry(*array);
    if (!position) return std::nullopt;
    // None when the packet is not held by reference, as there is no object to name then.
    return (*array)[*position + 1].as_reference();
  }
  if (resolved->as_stream() != nullptr) return found->entry.as_reference();
  return std::nullopt;
}

// Only a stream that fails to decode is an error. A missing entry or packet, a packet that is no
// stream and bytes that are not Unicode text all give none. For a single stream the text is the
// whole XML, not just the datasets.
std::expected<std::optional<std::string>, XfaError> read_datasets_text(const cos::Document& document) {
  const auto found = xfa_entry(document);
  if (!found) return std::nullopt;
  const auto resolved = document.resolve(found->entry);
  cos::ObjectPtr packet = resolved;
  if (const auto* array = resolved->as_array()) {
    const auto position = find_datasets_entry(*array);
    if (!position) return std::nullopt;
    packet = document.resolve((*array)[*position + 1]);
  }
  const cos::Stream* stream = packet->as_stream();
  if (stream == nullptr) return std::nullopt;
  auto bytes = decode_packet(document, *stream);
  if (!bytes) return std::unexpected(XfaError::from_pdf(bytes.error()));
  auto text = decode_text(*bytes);
  if (!text) return std::nullopt;
  return std::move(text->text);
}

}  // namespace vexa::xfa::data
