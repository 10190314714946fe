// The marks by which a document declares a standard: removing a PDF/A or
// PDF/X identification, and carrying the output intents and the PDF/X
// identification of a source document into a document built from its pages.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cos/document.hpp"
#include "cos/object.hpp"
#include "organize/error.hpp"
#include "organize/import/import.hpp"

namespace vexa::organize {

enum class ConformanceStandard : std::uint8_t { PdfA, PdfX };

// "PDF/A" or "PDF/X".
std::string_view standard_name(ConformanceStandard standard);

// One element of a catalog's OutputIntents array as two documents'
// intents are compared: its /S name, its /OutputConditionIdentifier string
// and its decoded /DestOutputProfile, each empty when absent or of another
// kind.
struct OutputIntentInfo {
  std::string subtype;
  std::string condition;
  cos::Bytes profile;
  friend bool operator==(const OutputIntentInfo&, const OutputIntentInfo&) = default;
};

// What a document claims about its printing conditions and standard: a
// document built from the pages of others may claim it only when it is
// true of all of them.
struct ConformanceProfile {
  std::vector<OutputIntentInfo> intents;
  // GTS_PDFXVersion and GTS_PDFXConformance (information dictionary first,
  // then the packet).
  std::optional<std::string> version;
  std::optional<std::string> conformance;
  // The catalog's OutputIntents as stored (not resolved): what is copied.
  std::optional<cos::Object> output_intents;
  // "True", "False" or "Unknown".
  std::optional<std::string> trapped;
  // Whether the catalog's Metadata stream could be decoded.
  bool has_xmp = false;
};

// ICC profiles and the XMP packet are read up to this many decoded bytes.
inline constexpr std::uint64_t kMaxProfileBytes = 67'108'864;

// The profile of a document. Never fails: what is missing or damaged is
// left absent or empty.
ConformanceProfile read_conformance_profile(const cos::Document& document);

// Whether two profiles claim the same: the same intents (position by
// position, the decoded ICC data compared), PDF/X version, conformance and
// trapped state. The stored OutputIntents values and has_xmp are not
// compared.
bool profiles_agree(const ConformanceProfile& a, const ConformanceProfile& b);

// Removes the standard's identification: its properties from the XMP packet
// (pdfaid:part, conformance, amd and rev; pdfxid:GTS_PDFXVersion and
// GTS_PDFXConformance), and for PDF/X the information entries
// GTS_PDFXVersion and GTS_PDFXConformance that hold a non-blank text.
// Output intents and all other metadata stay. Fails, changing nothing, when
// the document declares no such identification. A removal marks the
// document for a full save, so that the claim does not stay in an earlier
// revision of the file.
std::expected<void, Error> remove_conformance_claim(cos::Document& document, ConformanceStandard standard);

// Gives the target the profile's output intents, copied from `source`
// through a copy context that starts from `object_map` (the map of the
// page import that brought the source's pages, so that objects copied then
// are reused); fails when the profile has output intents and no source is
// given. When the profile has a PDF/X version, also writes GTS_PDFXVersion,
// GTS_PDFXConformance (text strings) and Trapped (a name) into the
// information dictionary and, when the source had a packet, a new packet.
std::expected<void, Error> merge_output_intents(cos::Document& target, const cos::Document* source,
                                                const ConformanceProfile& profile,
                                                const import::IdMap& object_map);

// A new packet holding the document's title, the trapped value, the version
// and the conformance of the profile.
std::string write_xmp(const cos::Document& document, const ConformanceProfile& profile,
                      std::string_view version);

}  // namespace vexa::organize
