// The standards a document declares: the PDF/A and PDF/UA identification
// of its XMP metadata and the output intents of its catalog.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "cos/document.hpp"
#include "cos/error.hpp"

namespace vexa::preflight {

// The most bytes of decoded XMP metadata read.
inline constexpr std::uint64_t kMaxMetadataBytes = 16u << 20;
// The deepest element of the metadata looked at.
inline constexpr std::size_t kMaxXmlDepth = 256;
// The most output intents listed.
inline constexpr std::size_t kMaxOutputIntents = 10'000;

// A declared PDF/A part with its conformance level (upper case, "" when
// the metadata gives none).
struct PdfAIdentification {
  std::uint8_t part = 0;
  std::string conformance;
  friend bool operator==(const PdfAIdentification&, const PdfAIdentification&) = default;
};

struct Identification {
  // Per entry of the catalog's /OutputIntents that is a dictionary, in
  // order: its /OutputConditionIdentifier as text, "" when it has none or it
  // is no string.
  std::vector<std::string> output_intents;
  // Present when pdfaid:part is a small unsigned integer.
  std::optional<PdfAIdentification> pdfa;
  // Present when pdfuaid:part is a small unsigned integer.
  std::optional<std::uint8_t> pdfua;
  friend bool operator==(const Identification&, const Identification&) = default;
};

// Reads the identification. Fails only when the document has no readable
// catalog; metadata that is missing, cannot be decoded or is no well-formed
// XML declares nothing.
std::expected<Identification, cos::Error> identify(const cos::Document& document);

// The identification properties of an XMP packet: the namespaces are matched
// by their URIs, whatever prefixes the packet binds to them, and each
// property may be written as an element or as an attribute. Exposed for the
// tests.
struct XmpClaims {
  std::optional<std::string> pdfa_part;
  std::optional<std::string> pdfa_conformance;
  std::optional<std::string> pdfua_part;
};
XmpClaims read_xmp_claims(std::string_view xml);

}  // namespace vexa::preflight
