// The XML namespace names the office packages share, and the declaration
// every XML part starts with.
#pragma once

#include <string_view>

namespace vexa::exporting::office {

#define VEXA_OOXML "http://schemas.openxmlformats.org"
#define VEXA_WPS "http://schemas.microsoft.com/office/word/2010/wordprocessingShape"
#define VEXA_DC "http://purl.org/dc/elements/1.1/"
#define VEXA_XLINK "http://www.w3.org/1999/xlink"

inline constexpr std::string_view kXmlDeclaration =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";

}  // namespace vexa::exporting::office
