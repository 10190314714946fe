#include "cos/generation_check.hpp"

#include <set>

#include "cos/xref.hpp"

namespace vexa::cos {

thread_local bool GenerationsOnRead::active_ = false;

std::vector<std::string> generation_warnings(const Document& document, std::span<const std::uint32_t> numbers) {
  std::vector<std::string> warnings;
  std::set<std::uint32_t> reported;
  const BytesView file = document.source();
  for (const std::uint32_t number : numbers) {
    // An object the overlay holds is not the file's.
    if (document.is_in_overlay(number)) continue;
    const auto entry = document.xref().lookup(number, file);
    if (!entry) continue;
    if (!document::reader::check_generation(file, document.header_offset, number, *entry, reported, warnings)) {
      break;
    }
  }
  return warnings;
}

}  // namespace vexa::cos
