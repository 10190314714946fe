// XDP and XML data files written from a form's datasets packet: the
// datasets (or data) element is copied out of the packet's text byte for
// byte, with the namespace declarations it needs to stand on its own. The
// password values of the form are cleared in the copy, never in the
// document.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "cos/document.hpp"
#include "xfa/errors.hpp"
#include "xfa/xml.hpp"

namespace vexa::xfa::data {

// The text of an XDP file naming `file_reference` as its PDF (with
// `pdf_reference`), or of a plain XML data file.
std::expected<std::string, XfaError> write_xdp(const cos::Document& document, bool pdf_reference,
                                               std::string_view file_reference);

// The element's text from the source with the namespace declarations in
// scope at it added to its start tag; none when its start tag has no end.
std::optional<std::string> element_with_namespaces(std::string_view source, xml::Node element);

}  // namespace vexa::xfa::data
