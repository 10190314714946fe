// The Model Context Protocol server: JSON-RPC 2.0 requests, one per line,
// each answered by at most one response line.
//
// The server core parses a line, checks the request's shape, answers
// `initialize` and `ping` itself and hands the tool and resource methods to
// an injected McpHandlers object (the tool dispatcher implements it). The
// line loop `serve` adds the framing of a byte stream: line ends, the line
// length cap, UTF-8 checking and blank lines.
//
// Every JSON object is an ordered map, so responses are written with their
// members in ascending byte order of the names; responses are compact.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <iosfwd>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace vexa::automation::mcp {

// ---- Limits ----

// The longest request line, in bytes before its line feed (a carriage return
// before the line feed counts towards it).
inline constexpr std::size_t MAX_LINE_BYTES = 16'777'216;
// The line buffer is cut back to this capacity after a longer line.
inline constexpr std::size_t LINE_BUFFER_KEEP = 65'536;
// Arrays and objects may nest this many levels deep (the request object is
// the first level); one more level is a parse error.
inline constexpr int MAX_NESTING = 127;
// Documents of more pages than this list no page image resources.
inline constexpr std::int64_t MAX_PAGE_RESOURCES = 50;
// The longest answer line, in bytes before its line feed. Clients read a
// line whole and give up on the connection past about 10 MiB (the reference
// client at 10 MiB exactly), so a longer answer is replaced by an error
// that says so, with the request's id.
inline constexpr std::size_t MAX_ANSWER_BYTES = 8'388'608;

// ---- Protocol constants ----

inline constexpr std::int64_t PARSE_ERROR = -32700;
inline constexpr std::int64_t INVALID_REQUEST = -32600;
inline constexpr std::int64_t METHOD_NOT_FOUND = -32601;
inline constexpr std::int64_t INVALID_PARAMS = -32602;
inline constexpr std::int64_t INTERNAL_ERROR = -32603;

// The protocol versions the server speaks; the first one is the default.
inline constexpr std::string_view PROTOCOL_VERSIONS[] = {"2025-06-18", "2025-03-26", "2024-11-05"};
inline constexpr std::string_view DEFAULT_PROTOCOL_VERSION = PROTOCOL_VERSIONS[0];

// The program's version and the web address of the product's page (build
// settings).
extern const std::string_view SERVER_VERSION;
extern const std::string_view WEBSITE_URL;

// The tools listed in compact mode, in listing order.
inline constexpr std::string_view CORE_TOOLS[] = {
    "doc_open",     "doc_info",    "doc_save",      "doc_close",   "page_render",
    "text_extract", "text_find",   "doc_combine",   "doc_split",   "edit_undo",
    "command_list", "command_run", "command_batch", "doc_inspect", "render_preview",
};

// The text of `instructions` in the `initialize` result, and what compact
// mode appends to it.
extern const std::string_view INSTRUCTIONS;
extern const std::string_view COMPACT_INSTRUCTIONS;

// ---- Outcomes ----

// A JSON-RPC error: code and message, answered with the request's id.
struct RpcError {
  std::int64_t code = 0;
  std::string message;
  friend bool operator==(const RpcError&, const RpcError&) = default;
};

// What a method answers: its result, or an error for the response.
using MethodOutcome = std::expected<nlohmann::json, RpcError>;

// An unexpected failure (an exception) that escaped from a method, with its
// text ("unknown error" when it carried none).
struct InternalFailure {
  std::string message;
};

// The outcome of a method run through call_guarded.
using GuardedOutcome = std::variant<nlohmann::json, RpcError, InternalFailure>;

// ---- The methods served by the tool layer ----

// The tool and resource methods. The tool dispatcher implements them over its
// session; tests implement them with fakes. A method may throw: the server
// catches the failure per request and goes on with the next one.
class McpHandlers {
 public:
  virtual ~McpHandlers() = default;
  // The `tools/list` result ({"tools": [...]}); `compact` selects the core
  // listing with the two meta tools.
  virtual MethodOutcome list_tools(bool compact) = 0;
  // The `tools/call` result for the tool `name` with `arguments` (a copy of
  // the request's member, null when absent): a tool result, or an error.
  virtual MethodOutcome call_tool(bool compact, const std::string& name, nlohmann::json arguments) = 0;
  // The `resources/list` result ({"resources": [...]}).
  virtual MethodOutcome list_resources() = 0;
  // The `resources/templates/list` result; by default the fixed table of
  // resource_templates().
  virtual MethodOutcome list_resource_templates();
  // The `resources/read` result ({"contents": [...]}) for `uri`, or an error.
  virtual MethodOutcome read_resource(const std::string& uri) = 0;
  // The result of `method` in the given mode, written as write_compact
  // writes it, when the handlers answer that method with the same result on
  // every call whatever its params; nullptr otherwise (the default). The
  // server answers such a method with this text behind the request's id and
  // builds no tree, so the text must stay valid and unchanged for the
  // handlers' lifetime.
  virtual const std::string* fixed_result_text(std::string_view method, bool compact);
};

// The state of one server run.
struct McpServer {
  std::unique_ptr<McpHandlers> handlers;  // the tool layer, owning the session
  bool compact = false;                   // list only the core tools
};

// ---- Requests ----

// Handles one request line (without its line feed): the response line
// (without line feed), or nothing for a notification or an object request
// without method and id. A number id is answered as the line wrote it
// (1180591620717411303424, -0 and 1e3 come back digit for digit).
//
// A string escape that is half of a surrogate pair (what a client writes for
// text cut inside a character beyond U+FFFF) reads as U+FFFD. A line nested
// deeper than MAX_NESTING is a parse error answered with the id of its
// top-level object when that can be read. A response longer than
// MAX_ANSWER_BYTES is replaced: for tools/call by a failed tool result, for
// the other methods by an INTERNAL_ERROR error, each saying how long the
// answer would have been.
std::optional<std::string> handle_line(McpServer& server, std::string_view line);

// The line with every lone surrogate escape (\uD800 to \uDFFF not part of a
// high-low pair) replaced by \uFFFD, or nothing when it has none. The
// replacement has the same length, so positions in the line stay valid.
std::optional<std::string> mend_lone_surrogates(std::string_view line);

// Handles one parsed request: the response, or nothing.
std::optional<nlohmann::json> handle_request(McpServer& server, const nlohmann::json& request);

// Runs one method by its exact name.
MethodOutcome handle_method(McpServer& server, std::string_view method, const nlohmann::json& params);

// Runs handle_method and catches any exception escaping from it.
GuardedOutcome call_guarded(McpServer& server, std::string_view method, const nlohmann::json& params);

// Parses `text` as exactly one JSON value nested at most MAX_NESTING levels,
// followed by nothing but JSON white space; the error is the fault's
// description with its line and column.
std::expected<nlohmann::json, std::string> parse_json_line(std::string_view text);
// The same with another nesting limit.
std::expected<nlohmann::json, std::string> parse_json_text(std::string_view text, int max_nesting);

// ---- Builders ----

// {"error":{"code":code,"message":message},"id":id,"jsonrpc":"2.0"}.
nlohmann::json jsonrpc_error(nlohmann::json id, std::int64_t code, std::string_view message);
// {"id":id,"jsonrpc":"2.0","result":result}.
nlohmann::json jsonrpc_result(nlohmann::json id, nlohmann::json result);
// The failed tool result: one text item holding `message`, isError true.
nlohmann::json error_result(std::string_view message);
// The `initialize` result for the given params.
nlohmann::json initialize_result(const nlohmann::json& params, bool compact);
// The fixed `resources/templates/list` result.
nlohmann::json resource_templates();
// The `resources/read` result: {"contents":[record]}.
nlohmann::json read_result(nlohmann::json record);
// The `resources/list` result built from the answer of the `doc_list` tool
// (null when the tool failed): three resources per listed document, one page
// image resource per page for documents of 1 to MAX_PAGE_RESOURCES pages,
// then the two fixed resources.
nlohmann::json resource_list(const nlohmann::json& doc_list_answer);
// The member names of an object (none for a null pointer or a value that is
// not an object), in name order.
std::vector<std::string> object_keys_of(const nlohmann::json* object);
// The text of a text resource from a text tool's answer: the `text` of every
// element of its `pages` array, each under a "Page n" heading when
// `headings`, joined by blank lines.
std::string resource_text(const nlohmann::json& answer, bool headings);
// Writes a response compactly, members in name order.
std::string write_compact(const nlohmann::json& value);

// ---- The line loop ----

// Reads request lines from `in` until its end and writes one line per answer
// to `out`, flushing after each. A line longer than MAX_LINE_BYTES is
// skipped up to its line feed and answered with -32600; a line that is not
// UTF-8 with -32700; blank lines get no answer. Fails only when reading or
// writing the streams fails, with a description of the failure.
std::expected<void, std::string> serve(McpServer& server, std::istream& in, std::ostream& out);

// Checks that `bytes` are UTF-8: nothing, or a description of the first fault.
std::optional<std::string> utf8_fault(std::string_view bytes);

}  // namespace vexa::automation::mcp
