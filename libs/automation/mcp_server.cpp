#include "automation/mcp_server.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstring>
#include <exception>
#include <istream>
#include <ostream>
#include <utility>
#include <vector>

#include "automation/tool_error.hpp"

namespace vexa::automation::mcp {

const std::string_view SERVER_VERSION = VEXA_VERSION;
const std::string_view WEBSITE_URL = VEXA_WEB_ADDRESS;

using nlohmann::json;

const std::string_view INSTRUCTIONS =
    "VEXA edits PDFs. Open a file with doc_open to get a document id, then inspect (doc_info, "
    "text_extract, text_find, page_render) or edit it (page_*, doc_set_info). Edits are undoable "
    "(edit_undo) and stay in memory until doc_save. Page numbers are 1-based. Open documents are also "
    "resources: vexa://doc/{doc}/info, /text, /page/{page}/text and /page/{page}/image. command_list "
    "discovers command ids and tool schemas; command_run executes one, command_batch runs several. "
    "doc_inspect returns open document state; render_preview returns a bounded PNG.";

const std::string_view COMPACT_INSTRUCTIONS =
    " Only a core set of tools is listed. Every other tool is still available: find it with tool_search "
    "(optional query and category, or name for its full input schema) and run it with tool_call.";

namespace {

// ---- JSON reading with a nesting budget ----

// Builds the value through the library's DOM builder and stops the parse at
// the first array or object nested deeper than MAX_NESTING, so a hostile line
// of brackets costs neither deep recursion nor a huge tree.
class LimitedSax {
 public:
  LimitedSax(json& result, int max_nesting) : inner_(result, false), max_nesting_(max_nesting) {}

  bool null() { return inner_.null(); }
  bool boolean(bool v) { return inner_.boolean(v); }
  bool number_integer(json::number_integer_t v) { return inner_.number_integer(v); }
  bool number_unsigned(json::number_unsigned_t v) { return inner_.number_unsigned(v); }
  bool number_float(json::number_float_t v, const json::string_t& s) { return inner_.number_float(v, s); }
  bool string(json::string_t& v) { return inner_.string(v); }
  bool binary(json::binary_t& v) { return inner_.binary(v); }
  bool key(json::string_t& v) { return inner_.key(v); }
  bool start_object(std::size_t n) { return open() && inner_.start_object(n); }
  bool start_array(std::size_t n) { return open() && inner_.start_array(n); }
  bool end_object() {
    --depth_;
    return inner_.end_object();
  }
  bool end_array() {
    --depth_;
    return inner_.end_array();
  }
  bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception& ex) {
    fault_ = ex.what();
    fault_position_ = position;
    return false;
  }

  bool too_deep() const { return too_deep_; }
  const std::string& fault() const { return fault_; }
  // The number of bytes read when the fault was found.
  std::size_t fault_position() const { return fault_position_; }

 private:
  bool open() {
    if (++depth_ > max_nesting_) {
      too_deep_ = true;
      return false;
    }
    return true;
  }

  nlohmann::detail::json_sax_dom_parser<json> inner_;
  int max_nesting_;
  int depth_ = 0;
  bool too_deep_ = false;
  std::string fault_;
  std::size_t fault_position_ = 0;
};

// The library's message "[json.exception.parse_error.101] parse error at
// line 1, column 5: syntax error ..." becomes "syntax error ... at line 1
// column 5"; `text` and `position` (bytes read) place faults that the
// message does not.
std::string describe_parse_error(std::string_view what, std::string_view text, std::size_t position) {
  if (auto close = what.find("] "); what.starts_with("[json.exception.") && close != std::string_view::npos) {
    what.remove_prefix(close + 2);
  }
  if (what.starts_with("parse error")) what.remove_prefix(std::strlen("parse error"));
  std::string_view where;
  if (what.starts_with(" at ")) {
    auto colon = what.find(": ");
    if (colon != std::string_view::npos) {
      where = what.substr(1, colon - 1);
      what.remove_prefix(colon + 2);
    }
  } else if (what.starts_with(": ")) {
    what.remove_prefix(2);
  }
  if (!where.empty()) {
    // The place is written "at line L column C", without the library's comma.
    std::string place(where);
    if (auto comma = place.find(", column"); comma != std::string::npos) place.erase(comma, 1);
    return fmt::format("{} {}", what, place);
  }
  // Faults found after the lexer (a number out of range) carry no place:
  // count it from the bytes read.
  position = std::min(position, text.size());
  std::size_t line = 1, line_start = 0;
  for (std::size_t i = 0; i < position; ++i) {
    if (text[i] == '\n') {
      ++line;
      line_start = i + 1;
    }
  }
  return fmt::format("{} at line {} column {}", what, line, position - line_start);
}

// The line and column (from 1) of the opening bracket that goes one level
// past MAX_NESTING, found by a scan that skips strings.
std::pair<std::size_t, std::size_t> deepest_open_position(std::string_view text, int max_nesting) {
  std::size_t line = 1, column = 0;
  int depth = 0;
  bool in_string = false, escaped = false;
  for (char c : text) {
    ++column;
    if (c == '\n') {
      ++line;
      column = 0;
      continue;
    }
    if (in_string) {
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        in_string = false;
      }
      continue;
    }
    if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > max_nesting) return {line, column};
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return {line, column};
}

// ---- UTF-8 and white space ----

// Decodes the code point at `i` of valid UTF-8 and advances `i`.
char32_t next_code_point(std::string_view s, std::size_t& i) {
  auto b = static_cast<unsigned char>(s[i]);
  int extra = b < 0x80 ? 0 : b < 0xE0 ? 1 : b < 0xF0 ? 2 : 3;
  char32_t cp = extra == 0 ? b : extra == 1 ? (b & 0x1F) : extra == 2 ? (b & 0x0F) : (b & 0x07);
  ++i;
  for (int k = 0; k < extra && i < s.size(); ++k, ++i)
    cp = (cp << 6) | (static_cast<unsigned char>(s[i]) & 0x3F);
  return cp;
}

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// True when valid UTF-8 `s` holds nothing but white space.
bool is_blank(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    if (!is_white_space(next_code_point(s, i))) return false;
  }
  return true;
}

// ---- Methods ----

MethodOutcome method_initialize(const json& params, bool compact) {
  return initialize_result(params, compact);
}

MethodOutcome method_tools_call(McpServer& server, const json& params) {
  const json* name = nullptr;
  if (params.is_object()) {
    auto it = params.find("name");
    if (it != params.end() && it->is_string()) name = &*it;
  }
  if (!name) return std::unexpected(RpcError{INVALID_PARAMS, "tools/call needs a tool name"});
  json arguments = nullptr;
  if (auto it = params.find("arguments"); it != params.end()) arguments = *it;
  return server.handlers->call_tool(server.compact, name->get_ref<const std::string&>(),
                                    std::move(arguments));
}

MethodOutcome method_resources_read(McpServer& server, const json& params) {
  if (params.is_object()) {
    auto it = params.find("uri");
    if (it != params.end() && it->is_string()) {
      return server.handlers->read_resource(it->get_ref<const std::string&>());
    }
  }
  return std::unexpected(RpcError{INVALID_PARAMS, "resources/read needs a uri"});
}

}  // namespace

// ---- Builders ----

json jsonrpc_error(json id, std::int64_t code, std::string_view message) {
  json response = json::object();
  response["error"] = json{{"code", code}, {"message", std::string(message)}};
  response["id"] = std::move(id);
  response["jsonrpc"] = "2.0";
  return response;
}

json jsonrpc_result(json id, json result) {
  json response = json::object();
  response["id"] = std::move(id);
  response["jsonrpc"] = "2.0";
  response["result"] = std::move(result);
  return response;
}

json error_result(std::string_view message) {
  json item = json::object();
  item["type"] = "text";
  item["text"] = std::string(message);
  json result = json::object();
  result["content"] = json::array({std::move(item)});
  result["isError"] = true;
  return result;
}

json initialize_result(const json& params, bool compact) {
  std::string_view version = DEFAULT_PROTOCOL_VERSION;
  if (params.is_object()) {
    auto it = params.find("protocolVersion");
    if (it != params.end() && it->is_string()) {
      const auto& asked = it->get_ref<const std::string&>();
      for (auto known : PROTOCOL_VERSIONS) {
        if (asked == known) version = known;
      }
    }
  }
  std::string instructions(INSTRUCTIONS);
  if (compact) instructions += COMPACT_INSTRUCTIONS;

  json result = json::object();
  result["protocolVersion"] = std::string(version);
  result["capabilities"] = {
      {"resources", {{"listChanged", false}, {"subscribe", false}}},
      {"tools", {{"listChanged", false}}},
  };
  result["serverInfo"] = {
      {"name", "vexa"},
      {"title", "VEXA"},
      {"version", std::string(SERVER_VERSION)},
      {"websiteUrl", std::string(WEBSITE_URL)},
  };
  result["instructions"] = std::move(instructions);
  return result;
}

json resource_templates() {
  struct Template {
    const char* uri;
    const char* name;
    const char* mime;
    const char* description;
  };
  static constexpr Template TEMPLATES[] = {
      {"vexa://doc/{doc}/info", "Document information", "application/json",
       "Metadata, pages, bookmarks, annotations, fields, links, layers, attachments, fonts and security of "
       "an open document (as doc_info)."},
      {"vexa://doc/{doc}/text", "Document text", "text/plain",
       "The text of every page in reading order, each page under a \"Page n\" heading."},
      {"vexa://doc/{doc}/page/{page}/text", "Page text", "text/plain",
       "The text of one page (1-based) in reading order."},
      {"vexa://doc/{doc}/page/{page}/image{?dpi}", "Page image", "image/png",
       "One page (1-based) rendered to PNG; dpi 1\u2013600, default 96."},
  };
  json list = json::array();
  for (const auto& t : TEMPLATES) {
    list.push_back(
        {{"uriTemplate", t.uri}, {"name", t.name}, {"mimeType", t.mime}, {"description", t.description}});
  }
  return json{{"resourceTemplates", std::move(list)}};
}

json read_result(json record) { return json{{"contents", json::array({std::move(record)})}}; }

json resource_list(const json& doc_list_answer) {
  json resources = json::array();
  auto resource = [](std::string uri, std::string name, const char* mime) {
    return json{{"uri", std::move(uri)}, {"name", std::move(name)}, {"mimeType", mime}};
  };
  const json* documents = nullptr;
  if (doc_list_answer.is_object()) {
    auto it = doc_list_answer.find("documents");
    if (it != doc_list_answer.end() && it->is_array()) documents = &*it;
  }
  if (documents) {
    for (const auto& entry : *documents) {
      std::uint64_t doc = 0;
      std::string name = "document";
      std::optional<std::int64_t> pages;
      if (entry.is_object()) {
        if (auto it = entry.find("doc"); it != entry.end() && it->is_number_integer() && *it >= 0) {
          doc = it->get<std::uint64_t>();
        }
        if (auto it = entry.find("name"); it != entry.end() && it->is_string()) name = it->get<std::string>();
        if (auto it = entry.find("pages"); it != entry.end() && it->is_number_integer()) {
          if (it->is_number_unsigned()) {
            if (it->get<std::uint64_t>() <= static_cast<std::uint64_t>(MAX_PAGE_RESOURCES)) {
              pages = it->get<std::int64_t>();
            }
          } else {
            pages = it->get<std::int64_t>();
          }
        }
      }
      resources.push_back(resource(fmt::format("vexa://doc/{}/info", doc),
                                   fmt::format("{} (information)", name), "application/json"));
      resources.push_back(
          resource(fmt::format("vexa://doc/{}/text", doc), fmt::format("{} (text)", name), "text/plain"));
      if (pages && *pages >= 1 && *pages <= MAX_PAGE_RESOURCES) {
        for (std::int64_t n = 1; n <= *pages; ++n) {
          resources.push_back(resource(fmt::format("vexa://doc/{}/page/{}/image", doc, n),
                                       fmt::format("{}, page {}", name, n), "image/png"));
        }
      }
    }
  }
  auto fixed = resource("vexa://document", "Open documents", "application/json");
  fixed["description"] = "Session document state, as doc_inspect without arguments.";
  resources.push_back(std::move(fixed));
  fixed = resource("vexa://commands", "Command catalog", "application/json");
  fixed["description"] = "Commands and mapped tool schemas, as command_list without arguments.";
  resources.push_back(std::move(fixed));
  return json{{"resources", std::move(resources)}};
}

std::vector<std::string> object_keys_of(const json* object) {
  std::vector<std::string> keys;
  if (!object || !object->is_object()) return keys;
  for (const auto& [key, value] : object->items()) keys.push_back(key);
  return keys;
}

std::string resource_text(const json& answer, bool headings) {
  std::string text;
  if (!answer.is_object()) return text;
  auto pages = answer.find("pages");
  if (pages == answer.end() || !pages->is_array()) return text;
  bool first = true;
  for (const auto& page : *pages) {
    std::string_view body;
    json number = nullptr;
    if (page.is_object()) {
      if (auto it = page.find("text"); it != page.end() && it->is_string()) {
        body = it->get_ref<const std::string&>();
      }
      if (auto it = page.find("page"); it != page.end()) number = *it;
    }
    if (!first) text += "\n\n";
    first = false;
    if (headings) text += fmt::format("Page {}\n", write_compact(number));
    text += body;
  }
  return text;
}

MethodOutcome McpHandlers::list_resource_templates() { return resource_templates(); }

const std::string* McpHandlers::fixed_result_text(std::string_view, bool) { return nullptr; }

std::string write_compact(const json& value) {
  // Strings the server writes are UTF-8; replacement only guards against a
  // handler that hands on other bytes.
  return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

// ---- Requests ----

std::expected<json, std::string> parse_json_line(std::string_view text) {
  return parse_json_text(text, MAX_NESTING);
}

namespace {

// Why a text did not parse, and whether it was for nesting too deep.
struct ParseFault {
  std::string message;
  bool too_deep = false;
};

std::expected<json, ParseFault> parse_limited(std::string_view text, int max_nesting) {
  json result;
  LimitedSax sax(result, max_nesting);
  bool ok = json::sax_parse(text.begin(), text.end(), &sax, nlohmann::detail::input_format_t::json, true);
  if (ok) return result;
  if (sax.too_deep()) {
    auto [line, column] = deepest_open_position(text, max_nesting);
    return std::unexpected(
        ParseFault{fmt::format("recursion limit exceeded at line {} column {}", line, column), true});
  }
  if (!sax.fault().empty())
    return std::unexpected(ParseFault{describe_parse_error(sax.fault(), text, sax.fault_position())});
  return std::unexpected(ParseFault{"invalid JSON"});
}

}  // namespace

std::expected<json, std::string> parse_json_text(std::string_view text, int max_nesting) {
  auto parsed = parse_limited(text, max_nesting);
  if (!parsed) return std::unexpected(std::move(parsed.error().message));
  return std::move(*parsed);
}

MethodOutcome handle_method(McpServer& server, std::string_view method, const json& params) {
  if (method == "initialize") return method_initialize(params, server.compact);
  if (method == "ping") return json::object();
  if (method == "tools/list") return server.handlers->list_tools(server.compact);
  if (method == "tools/call") return method_tools_call(server, params);
  if (method == "resources/list") return server.handlers->list_resources();
  if (method == "resources/templates/list") return server.handlers->list_resource_templates();
  if (method == "resources/read") return method_resources_read(server, params);
  return std::unexpected(RpcError{METHOD_NOT_FOUND, fmt::format("method not found: {}", method)});
}

GuardedOutcome call_guarded(McpServer& server, std::string_view method, const json& params) {
  try {
    auto outcome = handle_method(server, method, params);
    if (outcome) return std::move(*outcome);
    return std::move(outcome.error());
  } catch (const std::exception& e) {
    return InternalFailure{e.what()};
  } catch (const char* text) {
    return InternalFailure{text ? text : "unknown error"};
  } catch (const std::string& text) {
    return InternalFailure{text};
  } catch (...) {
    return InternalFailure{"unknown error"};
  }
}

std::optional<json> handle_request(McpServer& server, const json& request) {
  if (!request.is_object())
    return jsonrpc_error(nullptr, INVALID_REQUEST, "expected a JSON-RPC request object");

  auto id_it = request.find("id");
  const bool has_id = id_it != request.end();
  json id = has_id ? *id_it : json(nullptr);

  auto method_it = request.find("method");
  if (method_it == request.end() || !method_it->is_string()) {
    if (!has_id) return std::nullopt;
    return jsonrpc_error(std::move(id), INVALID_REQUEST, "missing method");
  }
  // Notifications have no effect at all.
  if (!has_id) return std::nullopt;

  const auto& method = method_it->get_ref<const std::string&>();
  auto params_it = request.find("params");
  static const json null_params = nullptr;
  const json& params = params_it == request.end() ? null_params : *params_it;

  auto outcome = call_guarded(server, method, params);
  if (auto* result = std::get_if<json>(&outcome)) return jsonrpc_result(std::move(id), std::move(*result));
  if (auto* error = std::get_if<RpcError>(&outcome)) {
    return jsonrpc_error(std::move(id), error->code, error->message);
  }
  auto& failure = std::get<InternalFailure>(outcome);
  auto text = fmt::format("internal error: {}", failure.message);
  if (method == "tools/call") return jsonrpc_result(std::move(id), error_result(text));
  return jsonrpc_error(std::move(id), INTERNAL_ERROR, text);
}

namespace {

// ---- Request ids as written ----

// A number id is answered as the request wrote it: the parsed value keeps
// 64-bit integers and doubles only, so 1180591620717411303424 would come
// back as 1.1805916207174113e+21 (and -0 as 0, 1e3 as 1000.0), and the
// client could not match the answer to its request. The id's text is found
// again in the request line, which is known to be valid JSON by then.

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
// The longest member name text (quotes included) that can read "id": both
// letters written as \u escapes.
constexpr std::size_t kLongestIdName = 14;

bool is_json_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The position after the string whose opening quote is at `i`.
std::size_t skip_string(std::string_view text, std::size_t i) {
  for (++i; i < text.size(); ++i) {
    if (text[i] == '\\') {
      ++i;
    } else if (text[i] == '"') {
      return i + 1;
    }
  }
  return text.size();
}

// The position after the value that begins at `i`; nested values are
// skipped with a depth count, strings with their escapes.
std::size_t skip_value(std::string_view text, std::size_t i) {
  if (text[i] == '"') return skip_string(text, i);
  if (text[i] == '{' || text[i] == '[') {
    std::size_t depth = 0;
    while (i < text.size()) {
      const char c = text[i];
      if (c == '"') {
        i = skip_string(text, i);
        continue;
      }
      if (c == '{' || c == '[') {
        ++depth;
      } else if ((c == '}' || c == ']') && --depth == 0) {
        return i + 1;
      }
      ++i;
    }
    return text.size();
  }
  while (i < text.size() && !is_json_space(text[i]) && text[i] != ',' && text[i] != '}' && text[i] != ']')
    ++i;
  return i;
}

// Whether a member name's text, quotes included, reads "id" once its
// escapes are decoded.
bool names_id(std::string_view name) {
  if (name == "\"id\"") return true;
  if (name.size() > kLongestIdName || name.find('\\') == std::string_view::npos) return false;
  const json decoded = json::parse(name.begin(), name.end(), nullptr, false);
  return decoded.is_string() && decoded.get_ref<const std::string&>() == "id";
}

// The text of the value of the top-level member "id" of a line that parsed
// as a JSON object: the last such member when the name repeats, as the
// parsed object keeps the last one.
std::optional<std::string_view> id_text(std::string_view line) {
  std::size_t i = line.starts_with(kByteOrderMark) ? kByteOrderMark.size() : 0;
  const auto skip_space = [&] {
    while (i < line.size() && is_json_space(line[i])) ++i;
  };
  skip_space();
  if (i >= line.size() || line[i] != '{') return std::nullopt;
  ++i;
  std::optional<std::string_view> found;
  for (;;) {
    skip_space();
    if (i >= line.size() || line[i] != '"') return found;
    const std::size_t name_start = i;
    i = skip_string(line, i);
    const std::string_view name = line.substr(name_start, i - name_start);
    skip_space();
    if (i >= line.size() || line[i] != ':') return found;
    ++i;
    skip_space();
    if (i >= line.size()) return found;
    const std::size_t value_start = i;
    i = skip_value(line, i);
    if (names_id(name)) found = line.substr(value_start, i - value_start);
    skip_space();
    if (i >= line.size() || line[i] != ',') return found;
    ++i;
  }
}

// The longest id an over-long request is answered with, in bytes as
// written; a longer one is answered as null.
constexpr std::size_t kLongestScannedId = 4096;

// Finds the top-level "id" member of a request line too long to be held,
// fed in pieces as the line is read past: the text of its value (the last
// such member, as for a parsed object) when that is a string, number or
// literal of at most kLongestScannedId bytes. The scan keeps a few bytes of
// state and stops at the end of the top-level object.
class TopLevelIdScanner {
 public:
  void reset() { *this = TopLevelIdScanner(); }

  void feed(std::string_view bytes) {
    for (const char c : bytes) {
      if (state_ == State::Stop) return;
      step(c);
    }
  }

  // The id's text as written, when one was found whole.
  const std::optional<std::string>& id_text() const { return found_; }

 private:
  enum class State { Start, ExpectKey, Key, AfterKey, ExpectValue, String, Scalar, Nested, AfterValue, Stop };

  void step(char c) {
    switch (state_) {
      case State::Start:
        if (seen_ < kByteOrderMark.size() && c == kByteOrderMark[seen_]) {
          ++seen_;
        } else if (c == '{') {
          state_ = State::ExpectKey;
        } else if (!is_json_space(c)) {
          state_ = State::Stop;
        }
        return;
      case State::ExpectKey:
        if (c == '"') {
          text_.assign(1, c);
          overflow_ = false;
          state_ = State::Key;
        } else if (!is_json_space(c)) {
          state_ = State::Stop;
        }
        return;
      case State::Key:
        if (string_char(c, kLongestIdName)) return;
        is_id_ = !overflow_ && names_id(text_);
        state_ = State::AfterKey;
        return;
      case State::AfterKey:
        if (c == ':') {
          state_ = State::ExpectValue;
        } else if (!is_json_space(c)) {
          state_ = State::Stop;
        }
        return;
      case State::ExpectValue:
        if (is_json_space(c)) return;
        text_.assign(1, c);
        overflow_ = false;
        if (c == '"') {
          state_ = State::String;
        } else if (c == '{' || c == '[') {
          if (is_id_) found_.reset();  // an object or array is no id
          depth_ = 1;
          in_string_ = escaped_ = false;
          state_ = State::Nested;
        } else {
          state_ = State::Scalar;
        }
        return;
      case State::String:
        if (string_char(c, kLongestScannedId)) return;
        end_value();
        return;
      case State::Scalar:
        if (!is_json_space(c) && c != ',' && c != '}') {
          keep(c, kLongestScannedId);
          return;
        }
        end_value();
        step(c);
        return;
      case State::Nested:
        nested_char(c);
        return;
      case State::AfterValue:
        if (c == ',') {
          state_ = State::ExpectKey;
        } else if (!is_json_space(c)) {
          state_ = State::Stop;  // the object's end, or a fault
        }
        return;
      case State::Stop:
        return;
    }
  }

  // One byte of a string whose opening quote is kept: true while the
  // string goes on, false at its closing quote (kept too).
  bool string_char(char c, std::size_t longest) {
    keep(c, longest);
    if (escaped_) {
      escaped_ = false;
    } else if (c == '\\') {
      escaped_ = true;
    } else if (c == '"') {
      return false;
    }
    return true;
  }

  void nested_char(char c) {
    if (in_string_) {
      if (escaped_) {
        escaped_ = false;
      } else if (c == '\\') {
        escaped_ = true;
      } else if (c == '"') {
        in_string_ = false;
      }
      return;
    }
    if (c == '"') {
      in_string_ = true;
    } else if (c == '{' || c == '[') {
      ++depth_;
    } else if ((c == '}' || c == ']') && --depth_ == 0) {
      state_ = State::AfterValue;
    }
  }

  void keep(char c, std::size_t longest) {
    if (text_.size() < longest) {
      text_.push_back(c);
    } else {
      overflow_ = true;
    }
  }

  void end_value() {
    if (is_id_) {
      if (overflow_) {
        found_.reset();
      } else {
        found_ = text_;
      }
    }
    state_ = State::AfterValue;
  }

  State state_ = State::Start;
  std::size_t seen_ = 0;  // bytes of a byte order mark
  std::string text_;      // the member name or value being read
  bool overflow_ = false;
  bool is_id_ = false;
  bool escaped_ = false;
  bool in_string_ = false;
  std::size_t depth_ = 0;
  std::optional<std::string> found_;
};

// Appends a value written compactly to `out`.
void append_compact(std::string& out, const json& value) {
  nlohmann::detail::serializer<json> writer(nlohmann::detail::output_adapter<char>(out), ' ',
                                            json::error_handler_t::replace);
  writer.dump(value, false, false, 0);
}

// Whether `written`, the text of the request's id, is to be answered in
// place of the number id's own form.
bool answer_as_written(const json& id, std::optional<std::string_view> written) {
  return written && id.is_number() && !written->empty() &&
         (written->front() == '-' || (written->front() >= '0' && written->front() <= '9'));
}

// Writes a response compactly, with the number id `written` (the request's
// id as written) in place of the id's own form where the two differ.
std::string write_response(const json& response, std::optional<std::string_view> written) {
  const auto id = response.is_object() ? response.find("id") : response.end();
  if (id == response.end() || !answer_as_written(*id, written) || write_compact(*id) == *written) {
    return write_compact(response);
  }
  // The members in the object's own order, as write_compact writes them.
  std::string out = "{";
  for (auto it = response.begin(); it != response.end(); ++it) {
    if (out.size() > 1) out += ',';
    append_compact(out, json(it.key()));
    out += ':';
    if (it == id) {
      out += *written;
    } else {
      append_compact(out, it.value());
    }
  }
  out += '}';
  return out;
}

// The answer to a request whose method the handlers answer with a fixed
// text: the bytes write_response would write for
// jsonrpc_result(id, result), joined from the id and the text without
// building the result. Nothing when the request is no such call, or when
// the handlers fail to give the text (the ordinary path then answers and
// reports the failure).
std::optional<std::string> fixed_answer(McpServer& server, const json& request,
                                        std::optional<std::string_view> written) {
  if (!request.is_object()) return std::nullopt;
  const auto id = request.find("id");
  const auto method = request.find("method");
  if (id == request.end() || method == request.end() || !method->is_string()) return std::nullopt;
  const std::string* text = nullptr;
  try {
    text = server.handlers->fixed_result_text(method->get_ref<const std::string&>(), server.compact);
  } catch (...) {
    return std::nullopt;
  }
  if (!text) return std::nullopt;
  // The members in name order, as the object of jsonrpc_result is written.
  constexpr std::string_view kOpen = R"({"id":)";
  constexpr std::string_view kMiddle = R"(,"jsonrpc":"2.0","result":)";
  const std::string id_written = answer_as_written(*id, written) ? std::string(*written) : write_compact(*id);
  std::string out;
  out.reserve(kOpen.size() + id_written.size() + kMiddle.size() + text->size() + 1);
  out += kOpen;
  out += id_written;
  out += kMiddle;
  out += *text;
  out += '}';
  return out;
}

}  // namespace

namespace {

std::optional<char16_t> escape_unit(std::string_view text, std::size_t at) {
  if (at + 4 > text.size()) return std::nullopt;
  char16_t unit = 0;
  for (std::size_t k = at; k < at + 4; ++k) {
    const char c = text[k];
    int digit = 0;
    if (c >= '0' && c <= '9') {
      digit = c - '0';
    } else if (c >= 'a' && c <= 'f') {
      digit = c - 'a' + 10;
    } else if (c >= 'A' && c <= 'F') {
      digit = c - 'A' + 10;
    } else {
      return std::nullopt;
    }
    unit = static_cast<char16_t>(unit * 16 + digit);
  }
  return unit;
}

bool high_surrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool low_surrogate(char16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// The id of a request that cannot be parsed, from the text of its top-level
// "id" member's value: the value when that is a string, a number or null and
// reads on its own, with its text as written; a null id otherwise.
std::pair<json, std::optional<std::string_view>> id_of_text(std::optional<std::string_view> text) {
  if (!text || text->empty()) return {nullptr, std::nullopt};
  const char first = text->front();
  if (first != '"' && first != '-' && first != 'n' && (first < '0' || first > '9')) {
    return {nullptr, std::nullopt};
  }
  auto id = parse_limited(*text, 0);
  if (!id || !(id->is_string() || id->is_number() || id->is_null())) return {nullptr, std::nullopt};
  return {std::move(*id), text};
}

// The id of a request line that nests too deep to be parsed.
std::pair<json, std::optional<std::string_view>> id_of_unparsed(std::string_view line) {
  return id_of_text(id_text(line));
}

// The replacement of an answer longer than MAX_ANSWER_BYTES, or nothing
// when the answer is within it.
std::optional<json> oversized_answer(const json& request, std::size_t size) {
  if (size <= MAX_ANSWER_BYTES) return std::nullopt;
  json id = nullptr;
  std::string method;
  std::string tool;
  if (request.is_object()) {
    if (auto it = request.find("id"); it != request.end()) id = *it;
    if (auto it = request.find("method"); it != request.end() && it->is_string())
      method = it->get<std::string>();
    if (auto params = request.find("params"); params != request.end() && params->is_object()) {
      if (auto it = params->find("name"); it != params->end() && it->is_string())
        tool = it->get<std::string>();
    }
  }
  if (method == "tools/call") {
    return jsonrpc_result(std::move(id),
                          error_result(fmt::format(
                              "{}: the answer would be {} bytes, more than the {} bytes one answer may "
                              "hold, so it was not sent (the call itself ran); ask for less at a time: fewer "
                              "pages, a lower limit or a lower dpi",
                              automation::cut_for_message(tool), size, MAX_ANSWER_BYTES)));
  }
  return jsonrpc_error(std::move(id), INTERNAL_ERROR,
                       fmt::format("{}: the answer would be {} bytes, more than the {} bytes one answer may "
                                   "hold, so it was not sent",
                                   automation::cut_for_message(method), size, MAX_ANSWER_BYTES));
}

}  // namespace

std::optional<std::string> mend_lone_surrogates(std::string_view line) {
  std::optional<std::string> mended;
  // Escapes are read in order from the start, so an escaped backslash
  // ("\\u...") is passed over whole and never read as the start of \u.
  for (std::size_t i = 0; i + 1 < line.size();) {
    if (line[i] != '\\') {
      ++i;
      continue;
    }
    if (line[i + 1] != 'u') {
      i += 2;
      continue;
    }
    const std::optional<char16_t> unit = escape_unit(line, i + 2);
    if (!unit) {
      i += 2;
      continue;
    }
    if (high_surrogate(*unit) && i + 12 <= line.size() && line[i + 6] == '\\' && line[i + 7] == 'u') {
      if (const auto next = escape_unit(line, i + 8); next && low_surrogate(*next)) {
        i += 12;
        continue;
      }
    }
    if (high_surrogate(*unit) || low_surrogate(*unit)) {
      if (!mended) mended.emplace(line);
      mended->replace(i + 2, 4, "FFFD");
    }
    i += 6;
  }
  return mended;
}

std::optional<std::string> handle_line(McpServer& server, std::string_view line) {
  const std::optional<std::string> mended = mend_lone_surrogates(line);
  if (mended) line = *mended;
  auto parsed = parse_limited(line, MAX_NESTING);
  if (!parsed) {
    auto [id, written] =
        parsed.error().too_deep ? id_of_unparsed(line) : std::pair<json, std::optional<std::string_view>>{};
    return write_response(
        jsonrpc_error(std::move(id), PARSE_ERROR, fmt::format("parse error: {}", parsed.error().message)),
        written);
  }
  std::optional<std::string_view> written;
  if (parsed->is_object()) {
    if (auto id = parsed->find("id"); id != parsed->end() && id->is_number()) written = id_text(line);
  }
  if (auto answer = fixed_answer(server, *parsed, written)) return answer;
  auto response = handle_request(server, *parsed);
  if (!response) return std::nullopt;
  std::string answer = write_response(*response, written);
  if (auto replaced = oversized_answer(*parsed, answer.size())) {
    response.reset();
    answer = write_response(*replaced, written);
  }
  return answer;
}

// ---- The line loop ----

std::optional<std::string> utf8_fault(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    auto b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) {
      ++i;
      continue;
    }
    std::size_t len = 0;
    unsigned char lo = 0x80, hi = 0xBF;
    if (b >= 0xC2 && b <= 0xDF) {
      len = 2;
    } else if (b >= 0xE0 && b <= 0xEF) {
      len = 3;
      if (b == 0xE0) lo = 0xA0;  // overlong
      if (b == 0xED) hi = 0x9F;  // surrogates
    } else if (b >= 0xF0 && b <= 0xF4) {
      len = 4;
      if (b == 0xF0) lo = 0x90;  // overlong
      if (b == 0xF4) hi = 0x8F;  // past U+10FFFF
    } else {
      return fmt::format("invalid UTF-8 byte 0x{:02X} at byte {}", b, i + 1);
    }
    for (std::size_t k = 1; k < len; ++k) {
      if (i + k >= s.size()) return fmt::format("incomplete UTF-8 sequence at byte {}", i + 1);
      auto c = static_cast<unsigned char>(s[i + k]);
      unsigned char min = k == 1 ? lo : 0x80, max = k == 1 ? hi : 0xBF;
      if (c < min || c > max) return fmt::format("invalid UTF-8 sequence at byte {}", i + 1);
    }
    i += len;
  }
  return std::nullopt;
}

namespace {

// Reads lines from a stream buffer in chunks of what the buffer already
// holds, so reading never waits for more bytes than the current line needs
// (an interactive client sends one request and waits for its answer).
class LineReader {
 public:
  explicit LineReader(std::streambuf& source) : source_(source), chunk_(LINE_BUFFER_KEEP) {}

  enum class Outcome { End, Line, TooLong };

  // The text of the top-level id of the last TooLong line, when it had one.
  const std::optional<std::string>& long_line_id() const { return long_id_.id_text(); }

  // The next line without its line feed in `line`, holding at most
  // MAX_LINE_BYTES + 1 bytes; a longer line is consumed up to its line feed
  // and reported as TooLong, its top-level id read on the way
  // (long_line_id).
  Outcome next(std::string& line) {
    line.clear();
    bool any = false;
    for (;;) {
      if (pos_ == end_ && !refill()) return any ? finish(line) : Outcome::End;
      any = true;
      const char* start = chunk_.data() + pos_;
      std::size_t size = end_ - pos_;
      const void* feed = std::memchr(start, '\n', size);
      std::size_t take = feed ? static_cast<std::size_t>(static_cast<const char*>(feed) - start) : size;
      std::size_t room = MAX_LINE_BYTES + 1 - line.size();
      if (take > room) {
        line.append(start, room);
        pos_ += room;
        long_id_.reset();
        long_id_.feed(line);
        skip_to_feed();
        return Outcome::TooLong;
      }
      line.append(start, take);
      pos_ += take;
      if (feed) {
        ++pos_;
        auto outcome = finish(line);
        if (outcome == Outcome::Line && !line.empty() && line.back() == '\r') line.pop_back();
        return outcome;
      }
    }
  }

 private:
  Outcome finish(const std::string& line) {
    if (line.size() <= MAX_LINE_BYTES) return Outcome::Line;
    long_id_.reset();
    long_id_.feed(line);
    return Outcome::TooLong;
  }

  void skip_to_feed() {
    for (;;) {
      if (pos_ == end_ && !refill()) return;
      const char* start = chunk_.data() + pos_;
      const void* feed = std::memchr(start, '\n', end_ - pos_);
      if (feed) {
        long_id_.feed(std::string_view(start, static_cast<const char*>(feed) - start));
        pos_ += static_cast<const char*>(feed) - start + 1;
        return;
      }
      long_id_.feed(std::string_view(start, end_ - pos_));
      pos_ = end_;
    }
  }

  bool refill() {
    pos_ = end_ = 0;
    std::streamsize avail = source_.in_avail();
    if (avail > 0) {
      auto want = std::min<std::streamsize>(avail, static_cast<std::streamsize>(chunk_.size()));
      end_ = static_cast<std::size_t>(source_.sgetn(chunk_.data(), want));
      if (end_ > 0) return true;
    }
    int c = source_.sbumpc();
    if (c == std::char_traits<char>::eof()) return false;
    chunk_[0] = static_cast<char>(c);
    end_ = 1;
    return true;
  }

  std::streambuf& source_;
  std::vector<char> chunk_;
  std::size_t pos_ = 0, end_ = 0;
  TopLevelIdScanner long_id_;
};

}  // namespace

namespace {

// The answer to a line longer than MAX_LINE_BYTES, with the id it names
// (read without holding the line) so the client need not wait for one.
std::string too_long_answer(const std::optional<std::string>& id_written) {
  std::optional<std::string_view> text;
  std::optional<std::string> mended;
  if (id_written && !utf8_fault(*id_written)) {
    mended = mend_lone_surrogates(*id_written);
    text = mended ? std::string_view(*mended) : std::string_view(*id_written);
  }
  auto [id, written] = id_of_text(text);
  return write_response(
      jsonrpc_error(std::move(id), INVALID_REQUEST, fmt::format("request line exceeds {} bytes", MAX_LINE_BYTES)),
      written);
}

}  // namespace

std::expected<void, std::string> serve(McpServer& server, std::istream& in, std::ostream& out) {
  std::streambuf* source = in.rdbuf();
  if (!source) return {};
  LineReader reader(*source);
  std::string line;
  line.reserve(LINE_BUFFER_KEEP);

  try {
    for (;;) {
      auto outcome = reader.next(line);
      if (outcome == LineReader::Outcome::End) return {};

      std::optional<std::string> answer;
      if (outcome == LineReader::Outcome::TooLong) {
        answer = too_long_answer(reader.long_line_id());
      } else if (auto fault = utf8_fault(line)) {
        answer = write_compact(jsonrpc_error(nullptr, PARSE_ERROR, fmt::format("parse error: {}", *fault)));
      } else if (!is_blank(line)) {
        answer = handle_line(server, line);
      }
      if (answer) {
        out << *answer << '\n';
        out.flush();
        if (!out) return std::unexpected(std::string("cannot write to the output"));
      }
      if (line.capacity() > LINE_BUFFER_KEEP) {
        std::string().swap(line);
        line.reserve(LINE_BUFFER_KEEP);
      }
    }
  } catch (const std::exception& e) {
    return std::unexpected(fmt::format("cannot read the input: {}", e.what()));
  }
}

}  // namespace vexa::automation::mcp
