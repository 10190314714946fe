// The one writer of the XFA data: finds the datasets packet of a document,
// merges change requests into its text, checks the result, stores it back
// in its own encoding as a compressed stream and reconnects it to the
// AcroForm's XFA entry. A change that cannot be made safely leaves the
// document as it was, with a notice saying why.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cos/document.hpp"
#include "xfa/data/changes.hpp"
#include "xfa/errors.hpp"
#include "xfa/text_encoding.hpp"

namespace vexa::xfa::data {

// The merged text is at most this many bytes (a packet's stream decodes to
// at most kMaxPacketBytes).
inline constexpr std::uint64_t kMaxDatasetsBytes = 50'331'648;

struct WriteOutcome {
  // Every notice of the writer and the merge, in order.
  std::vector<std::string> notices;
  // The stored packet, present exactly when one was stored.
  std::optional<cos::ObjectId> datasets_object;
  // Whether the stored packet is connected to the AcroForm: the document changed.
  bool written = false;
};

// Applies the change requests, in order, to the document's datasets packet.
// `datasets_object` is the packet object that may be overwritten in place.
// An XFA array without a datasets packet gets a new one, made from the
// first request that gives data (field values or a replacement of the
// data); without such a request nothing changes.
// The error is that of storing the AcroForm or the catalog back, when the
// packet has already been stored.
std::expected<WriteOutcome, XfaError> write_datasets(cos::Document& document,
                                                     std::span<const DataChange> changes,
                                                     std::optional<cos::ObjectId> datasets_object);

// The datasets packet's stream: the reference after the "datasets" name of
// an XFA array, or the XFA entry when it is a reference to one stream.
std::optional<cos::ObjectId> datasets_stream_id(const cos::Document& document);

// The decoded text of the datasets packet (of the whole XFA stream when
// there is one stream), none when there is none or it is not UTF-8 or
// UTF-16, or the error of decoding it.
std::expected<std::optional<std::string>, XfaError> read_datasets_text(const cos::Document& document);

// The position of the first "datasets" name at an even position of an XFA
// array that has an element after it.
std::optional<std::size_t> find_datasets_entry(std::span<const cos::Object> array);
// The position of the first "postamble" name.
std::optional<std::size_t> find_postamble(std::span<const cos::Object> array);

// The text of the packet an XFA entry holds, decoded, or none with a notice.
std::optional<DecodedText> read_packet_text(const cos::Document& document, const cos::Object& entry,
                                            std::vector<std::string>& notices);

// Whether a merged text is small enough and well-formed (a packet alone
// also inside the wrapper); a notice when not.
bool check_datasets_text(std::string_view text, bool whole_document, std::vector<std::string>& notices);

// Stores the packet bytes as a Flate stream: over the old entry's object
// when it is the caller's datasets object or was already changed in this
// document, otherwise as a new object.
cos::ObjectId store_packet(cos::Document& document, const cos::Object& old_entry,
                           std::optional<cos::ObjectId> datasets_object, cos::BytesView bytes);

}  // namespace vexa::xfa::data
