// Whether content marked as optional is hidden: groups and membership
// dictionaries (/OCGs, /P, /VE) against the off and kept groups, with
// answers cached per object in the rewrite context.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "cos/document.hpp"
#include "redact/interp/rewrite.hpp"
#include "redact/content/objects.hpp"

namespace vexa::redact::optional_content {

// Bounds of the visibility expression walk.
inline constexpr std::size_t kMaxDepth = 64;
inline constexpr std::uint64_t kMaxOperands = 4096;

// True when content carrying this /OC value is hidden and must go.
bool is_hidden(interp::RewriteContext& context, const cos::Document& document, const cos::Object& value);

enum class Visibility : std::uint8_t { On, Off, Undecidable };
Visibility eval_ve(interp::RewriteContext& context, const cos::Document& document,
                   const cos::Object& expression, std::size_t depth, IdSet& visiting, std::uint64_t& budget);
bool ve_mentions_off(interp::RewriteContext& context, const cos::Document& document,
                     const cos::Object& expression, std::size_t depth, IdSet& visiting,
                     std::uint64_t& budget);
// Whether the expression is well formed; the off groups it names go into
// `collected`.
bool collect_ve_groups(const cos::Document& document, const cos::Object& expression, const IdSet& off,
                       std::size_t depth, IdSet& visiting, std::uint64_t& budget, IdSet& collected);

// The arguments every step of collect_ve_groups passes on.
struct VeWalk {
  const cos::Document* document = nullptr;
  const IdSet* off = nullptr;
  std::size_t depth = 0;
  IdSet* visiting = nullptr;
  std::uint64_t* budget = nullptr;
  IdSet* collected = nullptr;
};
// collect_ve_groups of each operand at depth + 1, stopping at the first
// false.
bool all_operands(const VeWalk& walk, std::span<const cos::Object> operands);

}  // namespace vexa::redact::optional_content
