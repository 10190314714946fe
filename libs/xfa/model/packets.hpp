// The XFA packets of a document: whether it carries XFA, finding the
// AcroForm and its XFA entry, joining the packets into one text, turning
// XML bytes into text, and reading the form's template and data; and the
// small object services of the writers of laid-out pages (the list of the
// AcroForm's fields, copies of arrays and dictionaries, filtering listed
// references, releasing a widget's old appearance). Only
// free_old_appearance changes the document.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>

#include "cos/document.hpp"
#include "xfa/data/tree.hpp"
#include "xfa/errors.hpp"
#include "xfa/model/template.hpp"

namespace vexa::xfa {

// The most bytes the packets of one document decode to, together.
inline constexpr std::uint64_t kMaxPacketBytes = 67'108'864;

// The error of packets that decode to more than kMaxPacketBytes together.
XfaError packets_too_large();

// What a document that carries XFA says about its form.
struct XfaPresence {
  // The form asks to be drawn from its XFA (the catalog's or else the
  // AcroForm's NeedsRendering is true).
  bool needs_rendering = false;
  // The AcroForm's Fields is an array with at least one element.
  bool has_fields = false;
  // The AcroForm holds this program's layout record (SVXfaLayout).
  bool has_layout = false;
  // The page tree counts more than one page: more than the one placeholder
  // page a form drawn from its XFA carries.
  bool several_pages = false;
  friend bool operator==(const XfaPresence&, const XfaPresence&) = default;
};

// None when the document carries no XFA (no catalog, no AcroForm, or no XFA
// key in it). Never fails.
std::optional<XfaPresence> has_xfa(const cos::Document& document);

// The AcroForm of a document: the object that holds it when the catalog
// refers to it (so that a changed copy can be written back there; none when
// it sits directly in the catalog), and a copy of its dictionary.
struct FoundAcroForm {
  std::optional<cos::ObjectId> object;
  cos::Dictionary dictionary;
};

// None when the document has no catalog or no AcroForm. Never fails.
std::optional<FoundAcroForm> find_acroform(const cos::Document& document);

enum class TextEncoding : std::uint8_t { Utf8 = 0, Utf16Le = 1, Utf16Be = 2 };

// UTF-8 text, with how the bytes it came from were written.
struct DecodedText {
  std::string text;
  TextEncoding encoding = TextEncoding::Utf8;
  bool bom = false;
  friend bool operator==(const DecodedText&, const DecodedText&) = default;
};

// The text of XML bytes in the encoding their first bytes announce (a byte
// order mark, or "<" next to a zero byte), decoded strictly: none when the
// bytes are not valid in that encoding.
std::optional<DecodedText> decode_text(std::span<const std::uint8_t> bytes);

struct Packets {
  // Every packet's text followed by a line feed, in array order; empty when
  // the joined text holds no "<template".
  std::string text;
  bool needs_rendering = false;
  bool has_fields = false;
  bool several_pages = false;
};

// Whether a form is drawn from its XFA, replacing the file's pages: it asks
// to be (NeedsRendering), or it has no fields of its own and no pages but
// the one placeholder page. A file of several pages that does not ask keeps
// them: other readers show those pages, and the form's layout would drop
// them.
inline bool drawn_from_xfa(bool needs_rendering, bool has_fields, bool several_pages) {
  return needs_rendering || (!has_fields && !several_pages);
}

// The state of one packet collection: the references read so far and the
// running total of decoded bytes.
struct PacketReader {
  const cos::Document& document;
  std::set<cos::ObjectId> seen;
  std::uint64_t total = 0;
};

// The text of one packet (an element of the XFA array, or the XFA stream);
// none for a stream already read or a value that is no stream.
std::expected<std::optional<std::string>, XfaError> decode_packet(PacketReader& reader,
                                                                  const cos::Object& value);

// None when the document has no XFA form (no catalog, no AcroForm, or no
// XFA entry).
std::expected<std::optional<Packets>, XfaError> collect_packets(const cos::Document& document);

// The document's template: NotXfa without XFA, a Template error when the
// packets hold no template, else what the parser gives.
std::expected<Template, XfaError> read_template(const cos::Document& document);

// The data tree of the form's datasets packet; none when the document has
// no XFA, its packets cannot be read, or they hold no data. Never fails.
std::optional<DataTree> read_data(const cos::Document& document);

// A copy of the elements of a resolved array; none for any other value.
std::optional<cos::Array> array_items(const cos::Object& value);

// A copy of the dictionary of a resolved dictionary or stream; none for any
// other value.
std::optional<cos::Dictionary> dict_copy(const cos::Object& value);

// What a dictionary entry (a pointer from Dictionary::get, may be null)
// resolves to: a copy of its dictionary (a stream's dictionary) or of its
// elements; none when the entry is missing or of another kind.
std::optional<cos::Dictionary> resolved_dict(const cos::Document& document, const cos::Object* value);
std::optional<cos::Array> resolved_array(const cos::Document& document, const cos::Object* value);

// The text of an entry that resolves to a string, decoded as a PDF text
// string; none for any other value.
std::optional<std::string> text_entry(const cos::Document& document, const cos::Dictionary& dict,
                                      std::string_view key);

// A copy of the entries of the AcroForm's Fields array, in order
// (references stay references); empty without an AcroForm or an array.
cos::Array field_list(const cos::Document& document);

using ObjectIdSet = std::unordered_set<cos::ObjectId, cos::ObjectIdHash>;

// The list without the references whose object id is in `ids`; every other
// element stays, in order.
cos::Array drop_listed_refs(cos::Array items, const ObjectIdSet& ids);

// Frees the widget's normal appearance stream (the reference under AP, N)
// when the document's overlay holds it, the slot taking the next
// generation. An appearance that only the file holds is left for a full
// save to drop once nothing refers to it. Never fails.
void free_old_appearance(cos::Document& document, const cos::Dictionary& widget);

}  // namespace vexa::xfa
