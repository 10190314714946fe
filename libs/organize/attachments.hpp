// Document-level attachments: the embedded files listed in the catalog's
// /Names /EmbeddedFiles name tree. Adding one, removing them by name, and
// the MIME type of a file name.
//
// An attachment's name is only ever a name inside the PDF: it is never used
// as a path here.
#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cos/document.hpp"
#include "cos/object.hpp"
#include "organize/error.hpp"

namespace vexa::organize {

// One entry of the name tree: the name's bytes as stored and the value as
// stored (normally a reference to a /Filespec dictionary).
using AttachmentEntry = std::pair<std::string, cos::Object>;

// The pairs (key bytes, value as stored) of a name tree, in walk order,
// from its root value: each node's /Names pairs whose key is a string, then
// its /Kids in order. Nodes deeper than kMaxNameTreeDepth below the root,
// nodes reached again through a reference already met, and values that are
// not dictionaries add nothing.
inline constexpr std::size_t kMaxNameTreeDepth = 32;
std::vector<AttachmentEntry> name_tree_entries(const cos::Document& document, const cos::Object& root);

// The MIME type for a file name's extension (ASCII case ignored), or none.
std::optional<std::string> attachment_mime_type(std::string_view name);

// The entries of the EmbeddedFiles tree in walk order; empty when the
// document has none.
std::vector<AttachmentEntry> attachment_entries(const cos::Document& document);

// Adds one attachment: the name is cut to its last path component and
// trimmed, and made unique with " (2)", " (3)", ... when taken. Answers the
// name used.
std::expected<std::string, Error> add_attachment(cos::Document& document, std::string_view name,
                                                 cos::BytesView bytes,
                                                 const std::optional<std::string>& description,
                                                 const std::optional<std::string>& mime,
                                                 const std::optional<std::string>& mod_date);

// Removes every attachment with exactly this (decoded) name, and marks the
// document for a full save so that the file's bytes do not survive in an
// earlier revision.
std::expected<void, Error> remove_attachment(cos::Document& document, std::string_view name);

}  // namespace vexa::organize
