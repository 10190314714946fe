// Chosen comments of a document written as XFDF text, the clipboard form
// that comments_copy answers and comments_paste reads back: one element per
// annotation with its attributes and children, replies gathered with the
// comments they answer, and the program's private annotation entries
// carried in one attribute of their own.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "automation/comments.hpp"
#include "cos/document.hpp"

namespace vexa::automation::xfdf {

// The namespace of XFDF elements, and the program's own namespace, whose
// attribute `keys` (written "vexa:keys") holds the private entries (those
// whose keys begin with "SV") of an annotation as a PDF dictionary.
inline constexpr std::string_view kXfdfNamespace = "http://ns.adobe.com/xfdf/";
inline constexpr std::string_view kVexaNamespace = "urn:vexa-cli:xfdf-keys";

// Text made safe as XML character data and attribute values: tab, line
// feed and carriage return as "&#9;", "&#10;" and "&#13;"; the double
// quote, ampersand, less-than and greater-than signs as "&quot;", "&amp;",
// "&lt;" and "&gt;"; other characters below U+0020, U+FFFE and U+FFFF
// dropped; bytes that are not UTF-8 as U+FFFD; the rest kept.
std::string escape_xml(std::string_view text);

// A number with at most four decimals, correctly rounded, without trailing
// zeros or a trailing point; "-0" as "0".
std::string format_number(double value);

// The whole XFDF document of the chosen comments (0-based page and index in
// the page's /Annots; pairs that name nothing are ignored), each with every
// reply to it, in page and /Annots order. `file_name` is written as the
// document's file reference. Comments without a name get "vexa-{page}-
// {index}" (made unique) so that their replies can point at them.
std::string export_xfdf_comments(const cos::Document& document,
                                 std::span<const comments::CommentRef> selection, std::string_view file_name);

}  // namespace vexa::automation::xfdf
