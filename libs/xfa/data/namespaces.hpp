// The namespaces of the XFA data and of XDP files, and the wrapper element a
// datasets packet is parsed in when it uses prefixes that only the XDP root
// of its document declares.
#pragma once

#include <string_view>

namespace vexa::xfa::data {

inline constexpr std::string_view kXfaDataNamespace = "http://www.xfa.org/schema/xfa-data/1.0/";
inline constexpr std::string_view kXdpNamespace = "http://ns.adobe.com/xdp/";
inline constexpr std::string_view kXdpPdfNamespace = "http://ns.adobe.com/xdp/pdf/";
inline constexpr std::string_view kXmlNamespace = "http://www.w3.org/XML/1998/namespace";
inline constexpr std::string_view kXmlnsNamespace = "http://www.w3.org/2000/xmlns/";

// The wrapper's start tag declares the xfa and xdp prefixes; offsets into a
// wrapped text exceed those into the packet by its length.
inline constexpr std::string_view kWrapStart =
    "<vexa-wrap xmlns:xfa=\"http://www.xfa.org/schema/xfa-data/1.0/\" "
    "xmlns:xdp=\"http://ns.adobe.com/xdp/\">";
inline constexpr std::string_view kWrapEnd = "</vexa-wrap>";
static_assert(kWrapStart.size() == 100 && kWrapEnd.size() == 12);

}  // namespace vexa::xfa::data
