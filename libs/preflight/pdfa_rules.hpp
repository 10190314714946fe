// The rules of PDF/A-2b and 3b that the checker knows, each with its clause
// and its fixed sentence, and the XMP reading and writing the checker and
// the conversion share.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "preflight/pdfa.hpp"

namespace vexa::preflight::pdfa_detail {

enum class RuleId : std::uint8_t {
  Header,
  TrailerId,
  Encrypted,
  StreamKeys,
  LzwFilter,
  NameUtf8,
  Permissions,
  Limits,
  OutputIntent,
  DeviceRgb,
  DeviceCmyk,
  DeviceGray,
  ExtGState,
  RenderingIntent,
  ImageInterpolate,
  ImageAlternates,
  FormXObject,
  PostScriptXObject,
  Transparency,
  BlendMode,
  GroupColourSpace,
  FontNotEmbedded,
  AnnotationType,
  AnnotationPrint,
  AnnotationHidden,
  AnnotationAppearance,
  AppearanceEntries,
  NeedAppearances,
  WidgetActions,
  Xfa,
  ForbiddenAction,
  AdditionalActions,
  Metadata,
  InfoMismatch,
  Identification,
  EmbeddedFile,
  EmbeddedFileEntries,
  OptionalContent,
  Signature,
  StreamSyntax,
  EmbeddedFileAssociation,
  GlyphMissing,
  DataAfterEof,
};

struct RuleRow {
  std::string_view clause;
  std::string_view text;
  // Whether the conversion mends the rule (some findings decide for
  // themselves: see the checker).
  bool fixable;
};

const RuleRow& rule_row(RuleId id);
// Every rule, in the order of RuleId.
std::span<const RuleRow> rule_rows();

// Clause numbers in the standard's order: "6.2.4.3" before "6.2.11", each
// part compared as a number.
bool clause_before(std::string_view a, std::string_view b);

// The XMP namespaces the identification and the document information use.
inline constexpr std::string_view kXmpPdfaId = "http://www.aiim.org/pdfa/ns/id/";
inline constexpr std::string_view kXmpDc = "http://purl.org/dc/elements/1.1/";
inline constexpr std::string_view kXmpBasic = "http://ns.adobe.com/xap/1.0/";
inline constexpr std::string_view kXmpPdf = "http://ns.adobe.com/pdf/1.3/";

// The simple values of an XMP packet keyed "namespace URI|local name": an
// element's text, or the first rdf:li of the container it holds, or an
// attribute's value. None when the packet is no well-formed XML.
std::optional<std::map<std::string, std::string>> xmp_values(std::string_view xml);

// The document information entries the XMP mirrors, with their XMP keys.
struct InfoProperty {
  std::string_view info_key;
  std::string_view xmp_namespace;
  std::string_view xmp_name;
  bool is_date;
};
inline constexpr InfoProperty kInfoProperties[] = {
    {"Title", kXmpDc, "title", false},          {"Author", kXmpDc, "creator", false},
    {"Subject", kXmpDc, "description", false},  {"Keywords", kXmpPdf, "Keywords", false},
    {"Creator", kXmpBasic, "CreatorTool", false}, {"Producer", kXmpPdf, "Producer", false},
    {"CreationDate", kXmpBasic, "CreateDate", true}, {"ModDate", kXmpBasic, "ModifyDate", true},
};

// The text as XML can hold it and as its reader gives it back: no control
// characters but tab and line ends, and CR or CR LF read as LF.
std::string xml_text(std::string_view text);

// A PDF date as an XMP date ("2024-05-01T10:22:33+02:00"), none when it
// is no date.
std::optional<std::string> xmp_date(std::string_view pdf_date);

// An XMP packet with the document information's values and, when `part` is
// given, the pdfaid identification with conformance B.
std::string write_xmp(const std::map<std::string, std::string>& info_text, std::optional<std::uint8_t> part);

// The decoded catalog /Metadata, when it can be read.
std::optional<std::string> catalog_xmp(const cos::Document& document, const cos::Dictionary& catalog);

// Whether the trailer's /ID holds two strings, neither of them empty: an
// identifier of no bytes identifies nothing.
bool has_file_identifier(const cos::Document& document);

// The action types PDF/A forbids, and the named actions it allows.
bool is_forbidden_action_type(std::string_view type);
bool is_allowed_named_action(std::string_view name);
// Whether a resolved value is an action dictionary that PDF/A forbids.
bool is_forbidden_action(const cos::Document& document, const cos::Object& value);

}  // namespace vexa::preflight::pdfa_detail
