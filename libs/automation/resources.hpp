// The MCP resources: the open documents, the command catalogue, and per
// open document its information, its text, one page's text and one page's
// picture. Every resource is read by running a catalogue tool with fixed
// arguments and reshaping its output.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "automation/mcp_server.hpp"
#include "engine/session.hpp"

namespace vexa::automation::mcp {

// The `resources/list` answer: per open document (as doc_list lists them)
// its information and text, and the image of each page when it has at most
// MAX_PAGE_RESOURCES; then the two fixed resources.
MethodOutcome list_resources(engine::Session& session);

// The `resources/read` answer {"contents": [content]} for one URI; every
// failure is -32602.
MethodOutcome read_resource(engine::Session& session, std::string_view uri);

// A resource number: decimal digits with an optional leading '+', fitting
// 64 bits unsigned.
std::optional<std::uint64_t> resource_number(std::string_view text);

}  // namespace vexa::automation::mcp
