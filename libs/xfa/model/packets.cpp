/*
 * Finds the XFA entry of a document's AcroForm, decodes its packets to UTF-8 and passes the joined
 * text to the template and data parsers. Lookups start in find_form, which goes from the trailer's
 * Root to the catalog and on to the AcroForm. collect_packets then runs decode_packet over the XFA
 * stream or array with one PacketReader, whose set of seen streams and running total cover the
 * whole document. Decoding is strict first and falls back to a lenient pass. The small dictionary
 * and array helpers return copies, so their results do not depend on the resolved object staying
 * alive.
 */
#include "xfa/model/packets.hpp"

#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include "xfa/messages.hpp"
#include "xfa/parse/template_parser.hpp"
#include "xfa/words.hpp"

namespace vexa::xfa {

namespace {

// Four bytes hold the longest UTF-8 sequence. The macro checks neither the character nor the
// space, so callers must replace surrogates before they call this.
void append_utf8(std::string& out, char32_t c) {
  char buffer[4];
  std::int32_t length = 0;
  // Every character given here is a scalar value, so the append cannot fail.
  U8_APPEND_UNSAFE(reinterpret_cast<std::uint8_t*>(buffer), length, static_cast<UChar32>(c));
  out.append(buffer, static_cast<std::size_t>(length));
}

// UTF-8 from `bytes`; invalid sequences give none, or U+FFFD when lenient.
std::optional<std::string> utf8_text(std::span<const std::uint8_t> bytes, bool lenient) {
  std::string out;
  out.reserve(bytes.size());
  const auto length = static_cast<std::int32_t>(bytes.size());
  std::int32_t i = 0;
  while (i < length) {
    const std::int32_t start = i;
    UChar32 c = 0;
    // Moves i past one character or one invalid sequence and makes c negative for the latter, so
    // the loop advances even on bad input.
    U8_NEXT(bytes.data(), i, length, c);
    if (c < 0) {
      if (!lenient) return std::nullopt;
      append_utf8(out, U'\uFFFD');
      continue;
    }
    // Valid characters are copied as the bytes they came in, without encoding them again.
    out.append(reinterpret_cast<const char*>(bytes.data()) + start, static_cast<std::size_t>(i - start));
  }
  return out;
}

// UTF-16 in the given byte order; an odd length or an unpaired surrogate
// gives none, or (lenient) drops the last byte and gives U+FFFD.
std::optional<std::string> utf16_text(std::span<const std::uint8_t> bytes, bool big_endian, bool lenient) {
  if (bytes.size() % 2 != 0) {
    if (!lenient) return std::nullopt;
    // The last byte has no partner to form a unit: 5 bytes leave 2 units.
    bytes = bytes.first(bytes.size() - 1);
  }
  auto unit = [&](std::size_t k) -> char16_t {
    const std::uint8_t a = bytes[2 * k];
    const std::uint8_t b = bytes[2 * k + 1];
    // The bytes 3C 00 give U+003C in little-endian order and U+3C00 in big-endian order.
    return static_cast<char16_t>(big_endian ? (a << 8) | b : (b << 8) | a);
  };
  const std::size_t units = bytes.size() / 2;
  std::string out;
  out.reserve(units);
  for (std::size_t k = 0; k < units; ++k) {
    const char16_t u = unit(k);
    // The bound is tested before the next unit is read, so a lead surrogate at the very end counts
    // as unpaired. The pair D83D DE00 becomes U+1F600 and uses up both units.
    if (U16_IS_LEAD(u) && k + 1 < units && U16_IS_TRAIL(unit(k + 1))) {
      append_utf8(out, static_cast<char32_t>(U16_GET_SUPPLEMENTARY(u, unit(k + 1))));
      ++k;
    } else if (U16_IS_SURROGATE(u)) {
      if (!lenient) return std::nullopt;
      append_utf8(out, U'\uFFFD');
    } else {
      // A unit outside the surrogate range is itself the code point.
      append_utf8(out, u);
    }
  }
  return out;
}

// The text of packet bytes that are not valid in their announced encoding.
std::string lenient_text(std::span<const std::uint8_t> bytes) {
  // Repeats the detection of decode_text with lenient conversions. Those never give none, which is
  // why the results can be dereferenced without a test.
  auto starts = [&](std::uint8_t a, std::uint8_t b) {
    return bytes.size() >= 2 && bytes[0] == a && bytes[1] == b;
  };
  // These two bytes are the character "<" itself, so they stay in the text, while the byte order
  // marks below are cut off.
  if (starts(0x00, 0x3C)) return *utf16_text(bytes, true, true);
  if (starts(0x3C, 0x00)) return *utf16_text(bytes, false, true);
  if (starts(0xFE, 0xFF)) return *utf16_text(bytes.subspan(2), true, true);
  if (starts(0xFF, 0xFE)) return *utf16_text(bytes.subspan(2), false, true);
  if (bytes.size() >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF) bytes = bytes.subspan(3);
  return *utf8_text(bytes, true);
}

// The catalog and the AcroForm of a document, found silently: the catalog
// must be an indirect object and the AcroForm a dictionary or a stream.
struct Form {
  cos::Dictionary catalog;
  cos::Dictionary acroform;
  // None when the AcroForm is written directly in the catalog and so has no object of its own.
  std::optional<cos::ObjectId> acroform_object;
};

// Any missing or mistyped step gives none, so callers cannot tell a broken catalog from a document
// without an AcroForm.
std::optional<Form> find_form(const cos::Document& document) {
  const cos::Object* root = document.trailer.get("Root");
  const std::optional<cos::ObjectId> id = root ? root->as_reference() : std::nullopt;
  if (!id) return std::nullopt;
  const cos::ObjectPtr catalog_object = document.get_object(id->number, id->generation);
  std::optional<cos::Dictionary> catalog = catalog_object ? dict_copy(*catalog_object) : std::nullopt;
  if (!catalog) return std::nullopt;
  const cos::Object* entry = catalog->get("AcroForm");
  if (entry == nullptr) return std::nullopt;
  const cos::ObjectPtr acroform_object = document.resolve(*entry);
  std::optional<cos::Dictionary> acroform = acroform_object ? dict_copy(*acroform_object) : std::nullopt;
  if (!acroform) return std::nullopt;
  const std::optional<cos::ObjectId> object = entry->as_reference();
  return Form{std::move(*catalog), std::move(*acroform), object};
}

// None stands for an absent, unresolvable or non-boolean entry, which lets callers tell "not said"
// from an explicit false.
std::optional<bool> boolean_entry(const cos::Document& document, const cos::Dictionary& dict,
                                  std::string_view key) {
  const cos::Object* value = dict.get(key);
  if (value == nullptr) return std::nullopt;
  const cos::ObjectPtr resolved = document.resolve(*value);
  return resolved ? resolved->as_bool() : std::nullopt;
}

bool has_fields(const cos::Document& document, const cos::Dictionary& acroform) {
  const cos::Object* fields = acroform.get("Fields");
  if (fields == nullptr) return false;
  const cos::ObjectPtr resolved = document.resolve(*fields);
  const cos::Array* array = resolved ? resolved->as_array() : nullptr;
  // An empty Fields array counts as having no fields.
  return array != nullptr && !array->empty();
}

// Whether the catalog's page tree counts more than one page.
bool counts_several_pages(const cos::Document& document, const cos::Dictionary& catalog) {
  // Relies on the Count entry of the page tree root and does not walk the pages; a missing or
  // non-integer Count reads as not several.
  const std::optional<cos::Dictionary> pages = resolved_dict(document, catalog.get("Pages"));
  const cos::Object* count = pages ? pages->get("Count") : nullptr;
  const cos::ObjectPtr value = count ? document.resolve(*count) : nullptr;
  const std::optional<std::int64_t> number = value ? value->as_integer() : std::nullopt;
  return number && *number > 1;
}

}  // namespace

std::optional<cos::Array> array_items(const cos::Object& value) {
  if (const cos::Array* array = value.as_array()) return *array;
  return std::nullopt;
}

// For a stream only the dictionary is copied, not its data.
std::optional<cos::Dictionary> dict_copy(const cos::Object& value) {
  if (const cos::Dictionary* d = value.as_dictionary()) return *d;
  if (const cos::Stream* s = value.as_stream()) return s->dict;
  return std::nullopt;
}

// Accepts null so that the result of a dictionary's get can be passed straight in.
std::optional<cos::Dictionary> resolved_dict(const cos::Document& document, const cos::Object* value) {
  if (value == nullptr) return std::nullopt;
  const cos::ObjectPtr resolved = document.resolve(*value);
  return resolved ? dict_copy(*resolved) : std::nullopt;
}

std::optional<cos::Array> resolved_array(const cos::Document& document, const cos::Object* value) {
  if (value == nullptr) return std::nullopt;
  const cos::ObjectPtr resolved = document.resolve(*value);
  return resolved ? array_items(*resolved) : std::nullopt;
}

// Only a string object counts: a name or a number under the key gives none, just like a missing
// key.
std::optional<std::string> text_entry(const cos::Document& document, const cos::Dictionary& dict,
                                      std::string_view key) {
  const cos::Object* value = dict.get(key);
  if (value == nullptr) return std::nullopt;
  const cos::ObjectPtr resolved = document.resolve(*value);
  const cos::StringValue* text = resolved ? resolved->as_string() : nullptr;
  if (text == nullptr) return std::nullopt;
  return cos::decode_text_string(text->bytes);
}

// An absent AcroForm, an absent Fields entry and one that is not an array all give an empty array.
cos::Array field_list(const cos::Document& document) {
  const std::optional<Form> form = find_form(document);
  std::optional<cos::Array> items =
      form ? resolved_array(document, form->acroform.get("Fields")) : std::nullopt;
  return items ? std::move(*items) : cos::Array{};
}

cos::Array drop_listed_refs(cos::Array items, const ObjectIdSet& ids) {
  std::erase_if(items, [&](const cos::Object& item) {
    const std::optional<cos::ObjectId> id = item.as_reference();
    // An item that is not a reference has no id to compare and is kept.
    return id && ids.contains(*id);
  });
  return items;
}

// Looks only at the normal appearance, and only when N is itself a reference; a dictionary of
// states written directly under N is left alone.
void free_old_appearance(cos::Document& document, const cos::Dictionary& widget) {
  const std::optional<cos::Dictionary> appearance = resolved_dict(document, widget.get("AP"));
  const cos::Object* normal = appearance ? appearance->get("N") : nullptr;
  const std::optional<cos::ObjectId> id = normal ? normal->as_reference() : std::nullopt;
  // Only what was added or changed in memory is freed here; the slot takes
  // the reference's generation plus one.
  if (id && document.is_in_overlay(id->number)) document.delete_object(id->number, id->generation);
}

// Answers from dictionary entries alone and decodes no packet, so a result here does not mean that
// the packets can be read.
std::optional<XfaPresence> has_xfa(const cos::Document& document) {
  const std::optional<Form> form = find_form(document);
  if (!form || !form->acroform.contains("XFA")) return std::nullopt;
  XfaPresence presence;
  // Only a true counts here: a false in the catalog leaves the AcroForm's say.
  presence.needs_rendering = boolean_entry(document, form->catalog, "NeedsRendering") == true ||
                             boolean_entry(document, form->acroform, "NeedsRendering") == true;
  presence.has_fields = has_fields(document, form->acroform);
  presence.has_layout = form->acroform.contains("SVXfaLayout");
  presence.several_pages = counts_several_pages(document, form->catalog);
  return presence;
}

std::optional<FoundAcroForm> find_acroform(const cos::Document& document) {
  std::optional<Form> form = find_form(document);
  if (!form) return std::nullopt;
  return FoundAcroForm{form->acroform_object, std::move(form->acroform)};
}

// The encoding is chosen from the first bytes alone. If the strict conversion then fails, the
// result is none and no other encoding is tried; decode_packet turns to lenient_text in that case.
std::optional<DecodedText> decode_text(std::span<const std::uint8_t> bytes) {
  auto starts = [&](std::uint8_t a, std::uint8_t b) {
    return bytes.size() >= 2 && bytes[0] == a && bytes[1] == b;
  };
  auto result = [](std::optional<std::string> text, TextEncoding encoding,
                   bool bom) -> std::optional<DecodedText> {
    if (!text) return std::nullopt;
    return DecodedText{std::move(*text), encoding, bom};
  };
  if (starts(0xFF, 0xFE))
    return result(utf16_text(bytes.subspan(2), false, false), TextEncoding::Utf16Le, true);
  if (starts(0xFE, 0xFF))
    return result(utf16_text(bytes.subspan(2), true, false), TextEncoding::Utf16Be, true);
  // Without a byte order mark, a leading "<" shows the byte order by the side its zero byte is on.
  if (starts(0x3C, 0x00)) return result(utf16_text(bytes, false, false), TextEncoding::Utf16Le, false);
  if (starts(0x00, 0x3C)) return result(utf16_text(bytes, true, false), TextEncoding::Utf16Be, false);
  if (bytes.size() >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF) {
    return result(utf8_text(bytes.subspan(3), false), TextEncoding::Utf8, true);
  }
  return result(utf8_text(bytes, false), TextEncoding::Utf8, false);
}

XfaError packets_too_large() { return XfaError::message(std::string(msg::kPacketsTooLarge)); }

// There are three outcomes: an error, which ends the collection; none, for a value to skip, such
// as a repeated or non-stream one; and the decoded text.
std::expected<std::optional<std::string>, XfaError> decode_packet(PacketReader& reader,
                                                                  const cos::Object& value) {
  // The reference is recorded before it is resolved. A direct value has no id, so repeats of it
  // are not noticed.
  if (const std::optional<cos::ObjectId> id = value.as_reference()) {
    // A stream listed twice is read once.
    if (!reader.seen.insert(*id).second) return std::nullopt;
  }
  const cos::ObjectPtr resolved = reader.document.resolve(value);
  const cos::Stream* stream = resolved ? resolved->as_stream() : nullptr;
  if (stream == nullptr) return std::nullopt;
  // The limit given here bounds a single stream; the running total below bounds all of them
  // together.
  auto bytes = reader.document.resolve_stream_params(*stream).decode(kMaxPacketBytes);
  if (!bytes) return std::unexpected(XfaError::from_pdf(std::move(bytes.error())));
  // The sum stops at UINT64_MAX instead of wrapping to a small number, which would slip past the
  // check that follows.
  reader.total = bytes->size() > UINT64_MAX - reader.total ? UINT64_MAX : reader.total + bytes->size();
  if (reader.total > kMaxPacketBytes)
    return std::unexpected(packets_too_large());
  // A packet with bad bytes still yields text, with U+FFFD in their place, so damage of this kind
  // does not fail the document.
  if (std::optional<DecodedText> decoded = decode_text(*bytes)) return std::move(decoded->text);
  return lenient_text(*bytes);
}

// None means that there is no XFA entry at all, while empty text means that there is one but no
// template was found in it. Callers rely on this difference.
std::expected<std::optional<Packets>, XfaError> collect_packets(const cos::Document& document) {
  const std::optional<Form> form = find_form(document);
  if (!form) return std::nullopt;
  const cos::Object* xfa = form->acroform.get("XFA");
  if (xfa == nullptr) return std::nullopt;

  Packets packets;
  // The catalog's boolean decides when it has one, even a false one.
  packets.needs_rendering =
      boolean_entry(document, form->catalog, "NeedsRendering")
          .value_or(boolean_entry(document, form->acroform, "NeedsRendering").value_or(false));
  packets.has_fields = has_fields(document, form->acroform);
  packets.several_pages = counts_several_pages(document, form->catalog);

  // One reader serves every element, so repeated streams and the size limit are tracked across the
  // whole array.
  PacketReader reader{document, {}, 0};
  const cos::ObjectPtr resolved = document.resolve(*xfa);
  auto add = [&](const cos::Object& value) -> std::expected<void, XfaError> {
    auto text = decode_packet(reader, value);
    if (!text) return std::unexpected(std::move(text.error()));
    if (*text) {
      packets.text += **text;
      // The line feed keeps the end of one packet apart from the start of the next.
      packets.text += '\n';
    }
    return {};
  };
  if (resolved && resolved->as_stream()) {
    // Passes the entry as written, not the resolved stream, so that decode_packet sees the
    // reference and can record it.
    if (auto done = add(*xfa); !done) return std::unexpected(std::move(done.error()));
  } else if (const cos::Array* array = resolved ? resolved->as_array() : nullptr) {
    std::size_t i = 0;
    // An array of name, stream, name, stream is read at indexes 1 and 3; an array of streams
    // without names is read at every index.
    while (i < array->size()) {
      if ((*array)[i].as_string() != nullptr) {
        // A packet name: the packet is the element after it; the names play no further part.
        if (i + 1 >= array->size()) break;
        if (auto done = add((*array)[i + 1]); !done) return std::unexpected(std::move(done.error()));
        i += 2;
      } else {
        if (auto done = add((*array)[i]); !done) return std::unexpected(std::move(done.error()));
        i += 1;
      }
    }
  }
  // A plain search for these characters, not a parse. Clearing the text drops the other packets as
  // well, so read_data also gets empty text.
  if (packets.text.find("<template") == std::string::npos) packets.text.clear();
  return packets;
}

std::expected<Template, XfaError> read_template(const cos::Document& document) {
  auto packets = collect_packets(document);
  if (!packets) return std::unexpected(std::move(packets.error()));
  if (!*packets) return std::unexpected(XfaError::not_xfa());
  // Text that passed the search in collect_packets is never blank, so this catches exactly the
  // text that was cleared there.
  if (trim((*packets)->text).empty()) {
    return std::unexpected(XfaError::template_error(std::string(msg::kNoTemplateInPackets)));
  }
  return parse::parse_template((*packets)->text);
}

std::optional<DataTree> read_data(const cos::Document& document) {
  // Unreadable packets count as no data; the caller is told nothing.
  const auto packets = collect_packets(document);
  // The first test covers a failed read, the second a document without an XFA entry; both give
  // none.
  if (!packets || !*packets) return std::nullopt;
  return data::parse_datasets((*packets)->text);
}

}  // namespace vexa::xfa
