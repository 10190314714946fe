// Removing structure elements of redacted marked content.
#include "redact/structure.hpp"

namespace vexa::redact::structure {

// Answers an error for any arguments and reads or changes nothing in the document, so a caller has
// to handle the refusal before using the count.
Result<std::uint64_t> clean_tree(cos::Document&, cos::ObjectId, const CleanedStream&, const McidSet&,
                                 const McidSet&) {
  return std::unexpected(RedactError::message("cleaning the structure tree is not available yet"));
}
Result<std::uint64_t> clean_parent_tree(cos::Document&, const IdSet&) {
  return std::unexpected(RedactError::message("cleaning the parent tree is not available yet"));
}

}  // namespace vexa::redact::structure
