/*
 * Answers resource reads by turning a URI into one tool call and the tool's output into one
 * content item. read_resource tries the two fixed addresses first, then cuts a document address
 * into query and path pieces and picks the tool by how many pieces there are and what they say.
 * Reads reach the dispatcher through run, which turns a tool error into an RPC error, while
 * list_resources calls the dispatcher directly because it carries on when the tool fails. Nothing
 * is kept between calls.
 */
#include "automation/resources.hpp"

#include <fmt/format.h>

#include <charconv>
#include <cmath>
#include <limits>
#include <vector>

#include "automation/dispatcher.hpp"
#include "automation/tool_error.hpp"
#include "automation/tool_result.hpp"

namespace vexa::automation::mcp {

using nlohmann::json;

namespace {

constexpr std::string_view DOCUMENT_URI = "vexa://document";
constexpr std::string_view COMMANDS_URI = "vexa://commands";
constexpr std::string_view DOC_PREFIX = "vexa://doc/";

RpcError invalid(std::string message) { return RpcError{INVALID_PARAMS, std::move(message)}; }

// For addresses that match no resource or hold an unreadable number. A well-formed number is
// passed on to the tool, so any complaint about the document or page itself comes from the tool's
// own error text.
RpcError unknown_resource(std::string_view uri) {
  return invalid(fmt::format("unknown resource {}", automation::quoted(uri)));
}

// Runs a tool as tools/call would, without the argument-name check and the
// result wrapping.
std::expected<ToolOutput, RpcError> run(engine::Session& session, std::string_view tool, json arguments) {
  auto output = dispatch::call_tool(session, tool, std::move(arguments));
  if (!output) return std::unexpected(invalid(output.error().fmt()));
  return std::move(*output);
}

// The pointer leads into output, so output must outlive it. Null when the tool gave no JSON item,
// and each caller decides whether that is an error.
const json* first_json(const ToolOutput& output) {
  for (const ToolItem& item : output.items) {
    if (const json* value = std::get_if<json>(&item)) return value;
  }
  return nullptr;
}

const PngImage* first_png(const ToolOutput& output) {
  for (const ToolItem& item : output.items) {
    if (const PngImage* image = std::get_if<PngImage>(&item)) return image;
  }
  return nullptr;
}

json content(std::string_view uri, std::string_view mime, std::string_view member, std::string value) {
  return json{{"uri", uri}, {"mimeType", mime}, {member, std::move(value)}};
}

// The `dpi` of a query: the first piece "dpi=..." read as a number; an
// unreadable number is no dpi, an infinite or undefined one is null.
std::optional<json> query_dpi(std::string_view query) {
  std::size_t start = 0;
  // With "a=1&dpi=150" the first piece ends at 3, start becomes 4 and the second piece yields 150.
  // After the last piece start is size + 1, which ends the loop. The first dpi piece decides, so
  // "dpi=x&dpi=150" gives no dpi.
  while (start <= query.size()) {
    std::size_t end = query.find('&', start);
    if (end == std::string_view::npos) end = query.size();
    std::string_view piece = query.substr(start, end - start);
    if (piece.starts_with("dpi=")) {
      std::string_view number = piece.substr(4);
      // A decimal number may carry a leading plus sign, which from_chars
      // does not take.
      if (number.starts_with('+') && number.size() > 1 && number[1] != '-' && number[1] != '+') {
        // The sign stays on "+-5", so that from_chars refuses it; without it the text would read
        // as -5.
        number.remove_prefix(1);
      }
      const std::string text(number);
      double value = 0;
      auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
      // The whole text must be used up, so "150abc" is refused although from_chars reads 150 from
      // it. A number too large for a double, such as 1e999, sets ec and is refused as well.
      if (ec != std::errc() || ptr != text.data() + text.size() || text.empty()) return std::nullopt;
      if (!std::isfinite(value)) return json(nullptr);
      return json(value);
    }
    start = end + 1;
  }
  return std::nullopt;
}

// Empty pieces are kept: "7/page/3/image" gives four pieces, and "7/info/" gives three and so
// matches no resource. An empty path gives one empty piece, which is why read_resource may call
// front() without a check. The views point into path.
std::vector<std::string_view> split_path(std::string_view path) {
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  while (true) {
    const std::size_t slash = path.find('/', start);
    if (slash == std::string_view::npos) {
      pieces.push_back(path.substr(start));
      return pieces;
    }
    pieces.push_back(path.substr(start, slash - start));
    start = slash + 1;
  }
}

// The text of a text resource from text_extract's answer; an answer that
// left text out (the answers are bounded) ends with a line saying how to
// read on.
std::string text_resource(const json* answer, std::uint64_t doc, bool headings) {
  // A missing answer gives empty text here, whereas the JSON resources report an error.
  if (!answer) return {};
  std::string text = resource_text(*answer, headings);
  const auto next = answer->find("next");
  if (next != answer->end() && next->is_object()) {
    json arguments = *next;
    // The document id is added to a copy of `next`, so the arguments quoted to the reader name the
    // document as well as the place to go on from.
    arguments["doc"] = doc;
    text += fmt::format("\n\n[The text goes on past this point: call text_extract with {} for the rest]",
                        write_compact(arguments));
  }
  return text;
}

}  // namespace

std::optional<std::uint64_t> resource_number(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
    // Tests before multiplying, since unsigned arithmetic would wrap without notice. For the
    // largest value, 18446744073709551615, the last step compares 1844674407370955161 with (max -
    // 5) / 10, which is equal and passes; a final 6 lowers the bound by one and is refused.
    if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

MethodOutcome list_resources(engine::Session& session) {
  // Stays null when doc_list fails or its first item is not JSON, so a failing tool does not turn
  // the listing into an error here.
  json answer = nullptr;
  if (auto output = dispatch::call_tool(session, "doc_list", json::object())) {
    if (const json* value = output->items.empty() ? nullptr : std::get_if<json>(&output->items.front())) {
      answer = *value;
    }
  }
  return resource_list(answer);
}

MethodOutcome read_resource(engine::Session& session, std::string_view uri) {
  auto answer = [&](json item) -> MethodOutcome {
    return json{{"contents", json::array({std::move(item)})}};
  };
  // These two must match exactly; with a query or a trailing slash they fall through to the
  // unknown resource error.
  if (uri == DOCUMENT_URI || uri == COMMANDS_URI) {
    auto output = run(session, uri == DOCUMENT_URI ? "doc_inspect" : "command_list", json::object());
    if (!output) return std::unexpected(output.error());
    const json* value = first_json(*output);
    if (!value) return std::unexpected(invalid("resource returned no JSON"));
    // Compact output. Invalid UTF-8 is swapped for the replacement character, because dump would
    // otherwise throw.
    return answer(content(uri, "application/json", "text",
                          value->dump(-1, ' ', false, json::error_handler_t::replace)));
  }
  if (!uri.starts_with(DOC_PREFIX)) return std::unexpected(unknown_resource(uri));
  std::string_view rest = uri.substr(DOC_PREFIX.size());
  std::string_view query;
  // The query has to come off before the path is split, or the last piece would be "image?dpi=150"
  // and match nothing. Only the image resource looks at it; elsewhere it is ignored.
  if (const std::size_t mark = rest.find('?'); mark != std::string_view::npos) {
    query = rest.substr(mark + 1);
    rest = rest.substr(0, mark);
  }
  const std::vector<std::string_view> pieces = split_path(rest);
  const std::optional<std::uint64_t> doc = resource_number(pieces.front());
  if (!doc) return std::unexpected(unknown_resource(uri));

  if (pieces.size() == 2 && pieces[1] == "info") {
    auto output = run(session, "doc_info", json{{"doc", *doc}});
    if (!output) return std::unexpected(output.error());
    const json* value = first_json(*output);
    if (!value) return std::unexpected(invalid("resource returned no JSON"));
    return answer(content(uri, "application/json", "text", automation::json::to_pretty_text(*value)));
  }
  if (pieces.size() == 2 && pieces[1] == "text") {
    auto output = run(session, "text_extract", json{{"doc", *doc}});
    if (!output) return std::unexpected(output.error());
    const json* value = first_json(*output);
    // The content carries the URI as it was asked for, query included. Headings are requested for
    // the whole document and left out for a single page.
    return answer(content(uri, "text/plain", "text", text_resource(value, *doc, true)));
  }
  // The page number is only checked for its form and is passed on unchanged, so "+3" and "3" ask
  // for the same page.
  if (pieces.size() == 4 && pieces[1] == "page") {
    const std::optional<std::uint64_t> page = resource_number(pieces[2]);
    if (!page) return std::unexpected(unknown_resource(uri));
    if (pieces[3] == "text") {
      auto output = run(session, "text_extract", json{{"doc", *doc}, {"pages", json::array({*page})}});
      if (!output) return std::unexpected(output.error());
      const json* value = first_json(*output);
      return answer(content(uri, "text/plain", "text", text_resource(value, *doc, false)));
    }
    if (pieces[3] == "image") {
      json arguments{{"doc", *doc}, {"page", *page}};
      // Without a readable dpi the argument is left out altogether, while an infinite one goes to
      // the tool as an explicit null.
      if (auto dpi = query_dpi(query)) arguments["dpi"] = std::move(*dpi);
      auto output = run(session, "page_render", std::move(arguments));
      if (!output) return std::unexpected(output.error());
      const PngImage* image = first_png(*output);
      if (!image) return std::unexpected(invalid("the page could not be rendered"));
      return answer(content(uri, "image/png", "blob", base64(image->bytes)));
    }
  }
  return std::unexpected(unknown_resource(uri));
}

}  // namespace vexa::automation::mcp
