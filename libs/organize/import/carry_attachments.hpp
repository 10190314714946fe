// Document-level attachments carried into a document built from others: the
// embedded files of each source copied into the target, and the whole list
// written as the target's EmbeddedFiles name tree with names made unique.
#pragma once

#include <expected>
#include <string>
#include <vector>

#include "cos/document.hpp"
#include "cos/object.hpp"
#include "organize/error.hpp"

namespace vexa::organize {

// One named attachment: the name tree key's bytes (a PDF text string) and
// the file specification as stored in the target (its references are the
// target's).
struct Attachment {
  std::string name;
  cos::Object value;
};

// Copies the source's embedded files into the target, each reached object
// once, and appends them to `attachments` in the order of the source's
// name tree. A source without attachments adds nothing. On a failed copy
// the attachments copied before it stay in the target and in the list.
std::expected<void, Error> collect_attachments(cos::Document& target, const cos::Document& source,
                                               std::vector<Attachment>& attachments);

// Writes the list as the target's whole EmbeddedFiles tree, one node sorted
// by key: a name met again becomes "name (2)", "name (3)", ... Other
// entries of the catalog's /Names stay. An empty list changes nothing.
std::expected<void, Error> merge_names(cos::Document& target, std::vector<Attachment> attachments);

}  // namespace vexa::organize
