// The document's XMP packet: the information keys that have an XMP
// counterpart, loading and storing the packet, reading one metadata value
// (the information dictionary first, the packet second) and changing or
// removing one property.
//
// The packet is read and changed as XML: it is parsed, the property is
// changed in the tree and the tree is written out again, so that a changed
// packet is always well-formed. Only the XML inside the packet wrapper is
// rewritten; the wrapper's processing instructions and the padding before
// the closing one are kept (the padding shrinks or grows so that the packet
// keeps its size where it can). Namespaces are matched by their URIs, and
// also by the prefix as written, whichever the packet uses.
//
// A packet that is not well-formed XML is not read; a change to it is made
// in its text where the property is found there (see xmp_text.hpp).
//
// None of these operations fails: a packet that is missing, cannot be
// decoded, is not UTF-8 or is larger than kMaxXmpBytes counts as absent.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "cos/document.hpp"
#include "cos/object.hpp"
#include "cos/utf8.hpp"

namespace vexa::organize {

// The most bytes of a decoded packet that are used, and the most a changed
// packet may grow to.
inline constexpr std::uint64_t kMaxXmpBytes = 16u << 20;
// The deepest element searched for the packet's rdf:RDF element.
inline constexpr std::size_t kMaxXmpDepth = 256;

inline constexpr std::string_view kRdfNamespace = "http://www.w3.org/1999/02/22-rdf-syntax-ns#";
inline constexpr std::string_view kDublinCoreNamespace = "http://purl.org/dc/elements/1.1/";
inline constexpr std::string_view kXmpBasicNamespace = "http://ns.adobe.com/xap/1.0/";
inline constexpr std::string_view kXmpPdfNamespace = "http://ns.adobe.com/pdf/1.3/";
inline constexpr std::string_view kPdfxIdNamespace = "http://www.npes.org/pdfx/ns/id/";
inline constexpr std::string_view kPdfaIdNamespace = "http://www.aiim.org/pdfa/ns/id/";

// How a property's value is written.
enum class XmpForm : std::uint8_t {
  // A language alternative; the "x-default" item carries the value.
  Alt,
  // An ordered array; a value is written as one item, items read joined by "; ".
  Seq,
  // Plain text content.
  Simple,
};

struct XmpProperty {
  // Prefix and local name joined by ":", e.g. "dc:title".
  std::string name;
  // The URI of the prefix; empty matches the name as written only.
  std::string namespace_uri;
  XmpForm form = XmpForm::Simple;
};

// The counterpart of Title, Author, Subject, Creator, Keywords and Producer
// (keys compared byte for byte); none for every other key.
std::optional<XmpProperty> xmp_property_for_key(std::string_view key);

struct XmpPacket {
  // The metadata stream's object id and dictionary.
  cos::ObjectId id;
  cos::Dictionary dict;
  // The decoded packet, valid UTF-8.
  std::string text;
};

// The packet of the catalog's Metadata stream: the catalog and the stream
// must both be indirect objects.
std::optional<XmpPacket> load_xmp_packet(const cos::Document& document);

// Stores the text as the metadata stream's new, unencoded data under the
// stream's own id (Filter, DecodeParms, DL and Length dropped).
void store_xmp_packet(cos::Document& document, cos::ObjectId id, const cos::Dictionary& old_dict,
                      std::string_view text);

// One metadata value: the information dictionary's text string when it is
// not blank (returned untrimmed), else the key's XMP counterpart read from
// the packet, else none.
std::optional<std::string> read_metadata(const cos::Document& document, std::string_view key);

// read_metadata trimmed when not empty, else the property of that qualified
// name read from the given packet text (page import reads the PDF/X
// identification with it).
std::optional<std::string> metadata_field(const cos::Document& document,
                                          std::optional<std::string_view> packet, std::string_view key,
                                          std::string_view name);

// The value of the property of that qualified name (as written, any
// namespace), trimmed; none when absent or empty.
std::optional<std::string> packet_value(std::string_view text, std::string_view name);

// The property's value, trimmed, read from an element or an attribute of a
// top-level rdf:Description: an Alt's "x-default" item (else its first
// item), the non-empty items of a Seq or a Simple joined by "; ", or plain
// text. Items and content holding markup are not read. None when absent or
// empty.
std::optional<std::string> read_xmp_property(std::string_view text, const XmpProperty& property);

// The packet with the property set to the value (which is trimmed by the
// caller; characters XML does not allow are dropped) or, for an empty value,
// with every occurrence removed. A property found is changed where it is
// (further occurrences are removed); a new one is added in a new
// rdf:Description at the end of rdf:RDF. None when there is nothing to
// change, the packet is unusable, a new property has no rdf:RDF to go into,
// or the result would be larger than kMaxXmpBytes.
std::optional<std::string> update_xmp(std::string_view text, const XmpProperty& property,
                                      std::string_view value);

// What a change to a packet came to.
struct XmpChange {
  // The changed packet; none when nothing was changed.
  std::optional<std::string> text;
  // The packet is not well-formed XML and the change could not be made in
  // its text, so the packet may not say what the change asked for.
  bool left_unchanged = false;
};

// update_xmp, telling a change that was not needed from one that a packet
// that is not well-formed XML could not take: such a packet is changed in
// its text where that can be done safely (change_xmp_text).
XmpChange change_xmp(std::string_view text, const XmpProperty& property, std::string_view value);

// The text with the characters XML does not allow dropped (controls other
// than TAB, LF and CR, U+007F to U+009F, U+FFFE, U+FFFF) and "&", "<", ">"
// and the double quote written as entities.
std::string xml_escape(std::string_view text);

// Unicode White_Space, and a text without it at both ends.
using cos::is_white_space;
using cos::trim_white_space;

}  // namespace vexa::organize
