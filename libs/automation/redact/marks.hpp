// The edit operations that place redaction marks: one redaction-mark
// comment per group of quadrilaterals, all sharing one style, author and
// overlay text.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "annot/arrays.hpp"
#include "automation/comments/comment_args.hpp"
#include "engine/edit_op.hpp"

namespace vexa::automation::redact {

// A 0-based page and the quadrilaterals to mark on it.
using MarkGroup = std::pair<std::uint64_t, std::vector<annot::Quad>>;

// One operation per group, in the groups' order; nothing is merged.
std::vector<engine::EditOp> mark_operations(const std::vector<MarkGroup>& groups,
                                            const comments::CommentStyle& style, const std::string& author,
                                            const std::string& overlay_text);

}  // namespace vexa::automation::redact
