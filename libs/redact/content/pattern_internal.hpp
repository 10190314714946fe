// The predicates and the page-tree step of the pattern inspection.
#pragma once

#include <vector>

#include "cos/document.hpp"
#include "redact/error.hpp"
#include "redact/content/objects.hpp"

namespace vexa::redact::detail {

// Why a plain form cannot be entered (none: it can); a chain failure of
// /Subtype, /Subtype2 or /Ref passes through.
PatternVerdict plain_form_verdict(const cos::Document& document, const cos::Dictionary& xobject);
// CarriesContent when the property list has /ActualText, /Alt or /E.
PatternVerdict property_text_verdict(const cos::Document& document, const cos::Dictionary& properties);

// One page-tree node of the inspection's page-tree pass: its parent and
// kids go on the work lists, the resources of an inner node on `resources`.
inline constexpr std::size_t kParentStack = 512;
inline constexpr std::size_t kTreeResources = 16'384;
inline constexpr std::size_t kTreeIds = 1'000'000;
PatternVerdict visit_page_node(IdSet& seen, const cos::Document& document, const cos::Dictionary& node,
                               bool is_page, std::vector<cos::ObjectId>& work,
                               std::vector<cos::Dictionary>& parents, std::vector<cos::Object>& resources);

}  // namespace vexa::redact::detail
