// The catalogue tools that have no handler yet, in byte order. Each is listed,
// routed and answered with a failure "{tool}: this tool is not available yet";
// a name leaves this list when its handler is written (a test checks that
// this list and the routing table together hold the catalogue, once each).
// The catalogue description of each of these tools ends with PENDING_SENTENCE,
// and no other description holds it, so that an agent reading the catalogue
// (and the reader of docs/tools.md, generated from it) knows which tools
// cannot be called yet: a name that leaves this list loses the sentence in
// its row of catalogue/*.json.
#pragma once

#include <array>
#include <string_view>

namespace vexa::automation::dispatch {

// Every tool of the catalogue has its handler now; the list stays so that a
// tool added to the catalogue ahead of its handler has its place.
inline constexpr std::array<std::string_view, 0> PENDING_TOOLS{};

inline constexpr std::string_view PENDING_SENTENCE = " Not available yet.";

}  // namespace vexa::automation::dispatch
