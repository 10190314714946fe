// Sentences for what an edit found that the user should know although the
// edit succeeded.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "engine/session.hpp"

namespace vexa::engine::review {

// The sentence for pages (0-based, in the order found) whose own white
// backdrop stayed switched off when their background was removed. Runs of
// consecutive pages are written "{first}-{last}"; the pages are neither
// sorted nor merged when repeated.
std::string backdrop_warning(std::span<const std::uint64_t> pages);
// The pages (0-based, ascending) where applied redaction marks blanked
// pictures, and where they took pictures out whole.
std::string blanked_pictures_warning(std::span<const std::uint64_t> pages);
std::string removed_pictures_warning(std::span<const std::uint64_t> pages);

// The sentences of the findings that carry one, in order.
std::vector<std::string> finding_warnings(std::span<const EditFinding> findings);

}  // namespace vexa::engine::review
