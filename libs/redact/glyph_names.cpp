// The glyph name tables of Type 3 fonts and the standard encodings.
#include "redact/type3.hpp"

namespace vexa::redact {

std::expected<GlyphNameTable, cos::Error> glyph_name_table(const cos::Document&, const cos::Dictionary&) {
  return std::unexpected(refusal("Type 3 glyph names is not available yet"));
}

}  // namespace vexa::redact
