// PDF/A-2b and PDF/A-3b (ISO 19005-2 and -3, conformance level B): the
// rules a document breaks, each named by its clause, and the conversion that
// mends what can be mended without changing how the pages look.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cos/document.hpp"
#include "cos/error.hpp"

namespace vexa::preflight {

// The levels checked and converted to: XMP pdfaid:part 2 or 3, conformance B.
enum class PdfaLevel : std::uint8_t { A2b = 2, A3b = 3 };

// "2b", "a2b", "pdfa2b" (ASCII case ignored; spaces, "-" and "/" dropped)
// and the same with 3; anything else is none.
std::optional<PdfaLevel> parse_level(std::string_view text);
// "PDF/A-2b" or "PDF/A-3b".
std::string_view level_name(PdfaLevel level);
std::uint8_t level_part(PdfaLevel level);

// The most objects looked at (the file-structure limit of the standard).
inline constexpr std::size_t kMaxCheckedObjects = 8'388'607;
// The most findings listed per rule; the rest are summed up in the last.
inline constexpr std::size_t kMaxFindingsPerRule = 100;
// The most bytes of one content stream or embedded file decoded.
inline constexpr std::uint64_t kMaxCheckedStreamBytes = 64u << 20;
// The deepest nesting of direct dictionaries and arrays followed.
inline constexpr std::size_t kMaxValueDepth = 64;

// One broken rule.
struct PdfaFinding {
  // 0-based page index, when the rule is broken on a page.
  std::optional<std::size_t> page;
  std::string message;
  // What breaks it: for fonts the font's name, else "obj N" of the object.
  std::optional<std::string> object;
  // The ISO 19005 clause number, such as "6.2.11.4.1".
  std::string clause;
  // The fixed sentence of the rule, such as "A font isn't embedded".
  std::string rule;
  // Whether convert_to_pdfa mends it.
  bool fixable = false;
  friend bool operator==(const PdfaFinding&, const PdfaFinding&) = default;
};

// The findings in clause order (then in the order found). Fails only when the
// document has no readable catalog.
std::expected<std::vector<PdfaFinding>, cos::Error> check_pdfa(const cos::Document& document, PdfaLevel level);

// The clauses of level B that check_pdfa has rules for, in clause order. A
// file that breaks none of their rules may still break a clause it does
// not check: only with no unchecked clause would no findings mean
// conformance.
std::vector<std::string_view> checked_clauses(PdfaLevel level);
// The clauses of level B with requirements that check_pdfa does not check,
// in clause order.
std::vector<std::string_view> unchecked_clauses(PdfaLevel level);

struct PdfaConversion {
  // What was changed, one sentence each.
  std::vector<std::string> changes;
  // What still breaks the level afterwards (none fixable).
  std::vector<PdfaFinding> remaining;
};

// Mends in place what can be mended: the XMP metadata (matching the
// document information, and the pdfaid identification only when nothing
// else remains), an sRGB output intent, forbidden actions and JavaScript,
// annotation print flags, image interpolation, form appearance flags,
// optional-content configurations, the file identifier and encryption.
// Fonts that aren't embedded, device colours the output intent doesn't
// cover, transparency and the other rules it can't mend stay and are listed.
// Fails only when the document has no readable catalog.
std::expected<PdfaConversion, cos::Error> convert_to_pdfa(cos::Document& document, PdfaLevel level);

}  // namespace vexa::preflight
