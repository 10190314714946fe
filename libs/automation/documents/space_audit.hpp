// The space-audit tool: the optimiser's attribution of a document's bytes to
// sixteen kinds of content (optimize/space.hpp), one row per kind.
#pragma once

#include <nlohmann/json.hpp>
#include <span>

#include "automation/handler.hpp"
#include "engine/session.hpp"
#include "optimize/space.hpp"

namespace vexa::automation::space {

using optimize::Category;
using optimize::category_name;
using optimize::kCategoryCount;
using optimize::SpaceRow;

// One object per row: bytes, category, percent (rounded to two decimals,
// halves away from zero; null when not finite).
nlohmann::json audit_space_json(std::span<const SpaceRow> rows);

// doc_audit_space: {categories: rows, file_bytes, total_bytes,
// unsaved_bytes}; no rows (and nothing else) without an object model.
JsonAnswer doc_audit_space(engine::Session& session, const nlohmann::json& args);

}  // namespace vexa::automation::space
