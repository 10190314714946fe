// The marks by which a document declares a standard: removing a PDF/A or
// PDF/X identification, and carrying the output intents and the PDF/X
// identification of a source document into a document built from its pages.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "cos/document.hpp"
#include "cos/object.hpp"
#include "organize/error.hpp"

namespace vexa::organize {

enum class ConformanceStandard : std::uint8_t { PdfA, PdfX };

// "PDF/A" or "PDF/X".
std::string_view standard_name(ConformanceStandard standard);

// The output intents and PDF/X identification of a source document, which
// page import reads and merge_output_intents writes into the document built
// from it.
struct PdfxIdentification {
  // The source catalog's OutputIntents value.
  std::optional<cos::Object> output_intents;
  // GTS_PDFXVersion and GTS_PDFXConformance (information dictionary first,
  // then the packet).
  std::optional<std::string> version;
  std::optional<std::string> conformance;
  // "True", "False" or "Unknown".
  std::optional<std::string> trapped;
  // Whether the source has an XMP packet that could be decoded.
  bool has_metadata = false;
};

// Removes the standard's identification: its properties from the XMP packet
// (pdfaid:part, conformance, amd and rev; pdfxid:GTS_PDFXVersion and
// GTS_PDFXConformance), and for PDF/X the information entries
// GTS_PDFXVersion and GTS_PDFXConformance that hold a non-blank text.
// Output intents and all other metadata stay. Fails, changing nothing, when
// the document declares no such identification. A removal marks the
// document for a full save, so that the claim does not stay in an earlier
// revision of the file.
std::expected<void, Error> remove_conformance_claim(cos::Document& document, ConformanceStandard standard);

// Copies a value of the source document into the target (with the objects
// it refers to), as page import does with the objects map it filled while
// copying the pages, so that objects copied before are not copied twice.
using CopyFromSource = std::function<std::expected<cos::Object, Error>(const cos::Object& value)>;

// Gives the target the source's output intents (copied with
// `copy_from_source`, which is empty when the source was not kept) and, when
// the identification has a version, the PDF/X information entries
// (GTS_PDFXVersion and GTS_PDFXConformance as text strings, Trapped as a
// name) and, when the source had a packet, a new packet of its own.
std::expected<void, Error> merge_output_intents(cos::Document& target, const CopyFromSource& copy_from_source,
                                                const PdfxIdentification& identification);

// A new packet holding the document's title, the trapped value, the version
// and the conformance of the identification.
std::string write_xmp(const cos::Document& document, const PdfxIdentification& identification,
                      std::string_view version);

}  // namespace vexa::organize
