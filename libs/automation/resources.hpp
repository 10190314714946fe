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

// The `resources/list` answer: resource_list of what doc_list answers.
MethodOutcome list_resources(engine::Session& session);

// The `resources/read` answer {"contents": [content]} for one URI; every
// failure is -32602.
MethodOutcome read_resource(engine::Session& session, std::string_view uri);

// A resource number: decimal digits with an optional leading '+', fitting
// 64 bits unsigned.
std::optional<std::uint64_t> resource_number(std::string_view text);

}  // namespace vexa::automation::mcp
