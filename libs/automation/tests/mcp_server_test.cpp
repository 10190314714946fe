/*
 * Sends JSON-RPC requests to the MCP server, as single lines and as whole streams, and compares
 * the answers as exact text or as parsed JSON. The server answers some methods itself and passes
 * tool and resource methods to its handlers, here a fake that records each call and gives back a
 * preset outcome. A test sets that outcome, or a flag that makes the fake throw, before it sends a
 * line, and looks at the recorded calls afterwards. The functions that build errors, results and
 * resource lists, and the UTF-8 check, are also called directly.
 */
#include "automation/mcp_server.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <streambuf>
#include <string>
#include <vector>

namespace vexa::automation::mcp {
namespace {

using nlohmann::json;

// Records what the server hands on and answers with set values.
struct FakeHandlers : McpHandlers {
  // One shape serves the four handler methods; what a method does not have stays at its default.
  // For resources/read the name holds the uri, and arguments left out are a JSON null.
  struct Call {
    std::string what;
    bool compact = false;
    std::string name;
    json arguments;
  };
  std::vector<Call> calls;
  // Holds either a result or an RpcError, and is given for whichever method is called until a test
  // replaces it.
  MethodOutcome answer = json{{"fake", true}};
  // When both flags are set this one wins, because reply tests it first.
  bool throw_std = false;
  bool throw_other = false;

  MethodOutcome reply(Call call) {
    // Recorded before any throw, so a call that fails still shows up in the list.
    calls.push_back(std::move(call));
    if (throw_std) throw std::runtime_error("boom");
    if (throw_other) throw 42;
    return answer;
  }
  MethodOutcome list_tools(bool compact) override { return reply({"tools/list", compact, {}, {}}); }
  MethodOutcome call_tool(bool compact, const std::string& name, json arguments) override {
    return reply({"tools/call", compact, name, std::move(arguments)});
  }
  MethodOutcome list_resources() override { return reply({"resources/list", false, {}, {}}); }
  MethodOutcome read_resource(const std::string& uri) override {
    return reply({"resources/read", false, uri, {}});
  }

  // A fixed tools/list text, when set; every request for one is recorded.
  std::optional<std::string> fixed;
  bool throw_fixed = false;
  std::vector<std::pair<std::string, bool>> fixed_asks;
  // The pointer returned points into the member, so the text must stay unchanged while the server
  // uses it. A null pointer sends the request down the ordinary path to the handler. The question
  // is noted before the throw, so a failed attempt is recorded as well.
  const std::string* fixed_result_text(std::string_view method, bool compact) override {
    fixed_asks.emplace_back(method, compact);
    if (throw_fixed) throw std::runtime_error("no text");
    return method == "tools/list" && fixed ? &*fixed : nullptr;
  }
};

struct Server {
  // Not owned: it points at the handlers that the server member keeps, and is good as long as that
  // server holds them.
  FakeHandlers* fake;
  McpServer server;
  explicit Server(bool compact = false) {
    auto handlers = std::make_unique<FakeHandlers>();
    // Has to be taken before the move in the next statement, which leaves the unique_ptr empty.
    fake = handlers.get();
    server = McpServer{std::move(handlers), compact};
  }
  // An empty optional means that the request gets no answer, as for a notification.
  std::optional<std::string> line(std::string_view text) { return handle_line(server, text); }
  json answer(std::string_view text) {
    auto out = line(text);
    EXPECT_TRUE(out.has_value()) << text;
    // A missing answer is reported by the check above and gives a JSON null here, so the empty
    // optional is not dereferenced.
    return out ? json::parse(*out) : json();
  }
};

// The depth of nesting equals the number of levels, and the text is twice as long: 3 gives
// "[[[]]]".
std::string nested_arrays(int levels) { return std::string(levels, '[') + std::string(levels, ']'); }

TEST(McpServerLine, ExactAnswers) {
  struct Case {
    std::string line;
    std::optional<std::string> expected;
  };
  // Expected texts have their members in name order, since nlohmann's default object is a sorted
  // map; that is why the id {"b":2,"a":1} comes back as {"a":1,"b":2}. An id of null still makes a
  // request that is answered, while a missing id makes a notification. The jsonrpc member may be
  // left out. 18446744073709551615 is the largest unsigned 64-bit number, so it comes through
  // parsing unharmed.
  const std::vector<Case> cases = {
      {R"({"jsonrpc":"2.0","id":1,"method":"ping"})", R"({"id":1,"jsonrpc":"2.0","result":{}})"},
      {R"({"id":"a\"b","method":"ping","params":[1]})", R"({"id":"a\"b","jsonrpc":"2.0","result":{}})"},
      {R"({"id":null,"method":"ping"})", R"({"id":null,"jsonrpc":"2.0","result":{}})"},
      {R"({"id":1.5,"method":"ping"})", R"({"id":1.5,"jsonrpc":"2.0","result":{}})"},
      {R"({"id":[1,{"b":2,"a":1}],"method":"ping"})",
       R"({"id":[1,{"a":1,"b":2}],"jsonrpc":"2.0","result":{}})"},
      {R"({"id":-7,"method":"ping"})", R"({"id":-7,"jsonrpc":"2.0","result":{}})"},
      {R"({"id":18446744073709551615,"method":"ping"})",
       R"({"id":18446744073709551615,"jsonrpc":"2.0","result":{}})"},
      // Notifications and objects without method and id get no answer.
      {R"({"method":"ping"})", std::nullopt},
      {R"({"method":"notifications/initialized","params":{}})", std::nullopt},
      {R"({})", std::nullopt},
      {R"({"method":5})", std::nullopt},
      {R"({"id":3})", R"({"error":{"code":-32600,"message":"missing method"},"id":3,"jsonrpc":"2.0"})"},
      {R"({"id":3,"method":["ping"]})",
       R"({"error":{"code":-32600,"message":"missing method"},"id":3,"jsonrpc":"2.0"})"},
      {R"([])",
       R"({"error":{"code":-32600,"message":"expected a JSON-RPC request object"},"id":null,"jsonrpc":"2.0"})"},
      {R"(5)",
       R"({"error":{"code":-32600,"message":"expected a JSON-RPC request object"},"id":null,"jsonrpc":"2.0"})"},
      {R"([{"id":1,"method":"ping"}])",
       R"({"error":{"code":-32600,"message":"expected a JSON-RPC request object"},"id":null,"jsonrpc":"2.0"})"},
      {R"({"id":2,"method":"Ping"})",
       R"({"error":{"code":-32601,"message":"method not found: Ping"},"id":2,"jsonrpc":"2.0"})"},
      {R"({"id":2,"method":"tools/list "})",
       R"({"error":{"code":-32601,"message":"method not found: tools/list "},"id":2,"jsonrpc":"2.0"})"},
      {R"({"id":4,"method":"tools/call"})",
       R"({"error":{"code":-32602,"message":"tools/call needs a tool name"},"id":4,"jsonrpc":"2.0"})"},
      {R"({"id":4,"method":"tools/call","params":{"name":7}})",
       R"({"error":{"code":-32602,"message":"tools/call needs a tool name"},"id":4,"jsonrpc":"2.0"})"},
      {R"({"id":4,"method":"tools/call","params":["doc_list"]})",
       R"({"error":{"code":-32602,"message":"tools/call needs a tool name"},"id":4,"jsonrpc":"2.0"})"},
      {R"({"id":5,"method":"resources/read","params":{"uri":5}})",
       R"({"error":{"code":-32602,"message":"resources/read needs a uri"},"id":5,"jsonrpc":"2.0"})"},
      {R"({"id":5,"method":"resources/read"})",
       R"({"error":{"code":-32602,"message":"resources/read needs a uri"},"id":5,"jsonrpc":"2.0"})"},
      // A line break inside a string is written as an escape.
      {"{\"id\":\"a\\nb\",\"method\":\"ping\"}", R"({"id":"a\nb","jsonrpc":"2.0","result":{}})"},
  };
  for (const auto& c : cases) {
    Server s;
    EXPECT_EQ(s.line(c.line), c.expected) << c.line;
    // None of these lines may get as far as a handler: ping is answered by the server itself, and
    // a missing tool name or uri is refused before the call.
    EXPECT_TRUE(s.fake->calls.empty()) << c.line;
  }
}

TEST(McpServerLine, NumberIdsComeBackAsWritten) {
  // Each id in every kind of answer: a result, an unknown method, a
  // refused parameter and a missing method.
  const std::vector<std::string> ids = {
      "1180591620717411303424",
      "12345678901234567890123",
      "-12345678901234567890123",
      "18446744073709551616",
      "-0",
      "1e3",
      "1E+3",
      "-2.50e-7",
      "1.5",
      "1.50",
      "0.1",
      "7",
  };
  for (const std::string& id : ids) {
    Server s;
    // Parsing and writing again would change most of these ids: 18446744073709551616 is one past
    // the 64-bit range and would turn into a double, and 1.50 would come back as 1.5. The text of
    // the number therefore has to be carried from the request into whichever answer is made.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {R"({"jsonrpc":"2.0","id":)" + id + R"(,"method":"ping"})",
         R"({"id":)" + id + R"(,"jsonrpc":"2.0","result":{}})"},
        {R"({"id":)" + id + R"(,"method":"nope"})",
         R"({"error":{"code":-32601,"message":"method not found: nope"},"id":)" + id +
             R"(,"jsonrpc":"2.0"})"},
        {R"({"method":"tools/call","id":)" + id + "}",
         R"({"error":{"code":-32602,"message":"tools/call needs a tool name"},"id":)" + id +
             R"(,"jsonrpc":"2.0"})"},
        {R"({"id":)" + id + "}",
         R"({"error":{"code":-32600,"message":"missing method"},"id":)" + id + R"(,"jsonrpc":"2.0"})"},
    };
    for (const auto& [line, expected] : cases) EXPECT_EQ(s.line(line), expected) << line;
  }

  // The id is the request's own member, found as the parser finds it.
  const std::vector<std::pair<std::string, std::string>> placed = {
      {R"({"params":{"id":5e0},"x":"\"id\":9e0","id":7e0,"method":"ping"})", "7e0"},
      {R"({"id":1e0,"method":"ping","id":2e0})", "2e0"},
      {R"({"id":1e3,"method":"ping"})", "1e3"},
      {"\xEF\xBB\xBF { \"id\" :\t-0 , \"method\":\"ping\" } ", "-0"},
      {R"({"id":[1e3],"method":"ping"})", "[1000.0]"},
  };
  for (const auto& [line, id] : placed) {
    Server s;
    EXPECT_EQ(s.line(line), R"({"id":)" + id + R"(,"jsonrpc":"2.0","result":{}})") << line;
  }
}

TEST(McpServerLine, ParseErrors) {
  // The empty line is a parse error here because handle_line is called directly; the loop in serve
  // skips blank lines before they get this far. The 100000 brackets must be stopped by the nesting
  // limit, and 1e999 is correct JSON grammar but too large for a double.
  const std::vector<std::string> bad = {
      R"({"id":1,"method":"ping"} x)",
      R"({"id":1,"method":"ping"}{})",
      R"({"id":1,)",
      R"({"id":01,"method":"ping"})",
      R"({'id':1})",
      "",
      nested_arrays(128),
      std::string(100000, '['),
      "[1e999]",
  };
  for (const auto& line : bad) {
    Server s;
    json a = s.answer(line);
    EXPECT_EQ(a["error"]["code"], -32700) << line.substr(0, 60);
    EXPECT_TRUE(a["id"].is_null());
    EXPECT_TRUE(a["error"]["message"].get<std::string>().starts_with("parse error: ")) << a.dump();
  }
  // The fault is named with its place.
  Server s;
  // There is one bracket per column, so column 128 is the bracket that opens the first level too
  // many; 127 levels are allowed.
  auto deep = s.answer(nested_arrays(128))["error"]["message"].get<std::string>();
  EXPECT_EQ(deep, "parse error: recursion limit exceeded at line 1 column 128");
  auto overflow = s.answer("[1e999]")["error"]["message"].get<std::string>();
  EXPECT_NE(overflow.find("at line 1 column "), std::string::npos) << overflow;
  // The request takes 24 characters and the space is the 25th, so the stray x stands in column 26.
  auto trailing = s.answer(R"({"id":1,"method":"ping"} x)")["error"]["message"].get<std::string>();
  EXPECT_NE(trailing.find("line 1 column 26"), std::string::npos) << trailing;
  // Trailing JSON white space is allowed.
  EXPECT_EQ(s.line("{\"id\":1,\"method\":\"ping\"} \t\r\n "), R"({"id":1,"jsonrpc":"2.0","result":{}})");
}

// Valid JSON the parser would refuse, a lone surrogate escape, is read as
// U+FFFD; a request nested too deep is refused with its own id, so the
// client is not left waiting for an answer to it.
TEST(McpServerLine, RequestsTheParserRefusesKeepTheirId) {
  const std::vector<std::pair<std::string, std::string>> mended = {
      // What a client writes for text cut inside an emoji, in the id and in
      // the params (handed on as U+FFFD).
      {R"({"id":"a\ud800x","method":"ping"})",
       "{\"id\":\"a\xEF\xBF\xBDx\",\"jsonrpc\":\"2.0\",\"result\":{}}"},
      {R"({"id":"\udfff","method":"ping"})", "{\"id\":\"\xEF\xBF\xBD\",\"jsonrpc\":\"2.0\",\"result\":{}}"},
      {R"({"id":"\ud83d\ude00","method":"ping"})",
       "{\"id\":\"\xF0\x9F\x98\x80\",\"jsonrpc\":\"2.0\",\"result\":{}}"},
      {R"({"id":"\ud83d\ud83d\ude00","method":"ping"})",
       "{\"id\":\"\xEF\xBF\xBD\xF0\x9F\x98\x80\",\"jsonrpc\":\"2.0\",\"result\":{}}"},
      // An escaped backslash before "ud800" is no escape of a surrogate.
      {R"({"id":"\\ud800","method":"ping"})", R"({"id":"\\ud800","jsonrpc":"2.0","result":{}})"},
      {R"({"id":7,"method":"ping","params":{"q":"\uDBFF"}})", R"({"id":7,"jsonrpc":"2.0","result":{}})"},
  };
  for (const auto& [line, expected] : mended) {
    Server s;
    EXPECT_EQ(s.line(line), expected) << line;
  }

  // Too deep: the fault, with the id of the top-level object as written.
  const std::string deep = nested_arrays(127);
  // The id has to be found without a parsed tree, whether it stands before or after the deep part.
  // 1e400 is a number by its grammar but out of range, so null is answered in its place.
  const std::vector<std::pair<std::string, std::string>> deep_cases = {
      {R"({"id":1,"method":"ping","params":)" + deep + "}", "1"},
      {R"({"params":)" + deep + R"(,"id":"abc","method":"ping"})", R"("abc")"},
      {R"({"id":12345678901234567890123,"params":)" + deep + "}", "12345678901234567890123"},
      // An id that is no string, number or null, or cannot be read, is not
      // answered back.
      {R"({"id":[1],"params":)" + deep + "}", "null"},
      {R"({"params":)" + deep + R"(,"id":1e400})", "null"},
      {nested_arrays(128), "null"},
  };
  for (const auto& [line, id] : deep_cases) {
    Server s;
    // The fault text is taken from the parser so that the column, which differs from row to row,
    // need not be worked out here. The answer must carry the same text after "parse error: ".
    const auto fault = parse_json_line(line);
    ASSERT_FALSE(fault.has_value());
    EXPECT_TRUE(fault.error().starts_with("recursion limit exceeded at line 1 column ")) << fault.error();
    EXPECT_EQ(s.line(line), R"({"error":{"code":-32700,"message":"parse error: )" + fault.error() +
                                R"("},"id":)" + id + R"(,"jsonrpc":"2.0"})")
        << line.substr(0, 40);
  }
  // The mended text is what the handlers get.
  Server s;
  s.line(R"({"id":1,"method":"tools/call","params":{"name":"t","arguments":{"q":"x\ud800"}}})");
  ASSERT_EQ(s.fake->calls.size(), 1u);
  EXPECT_EQ(s.fake->calls[0].arguments, (json{{"q", "x\xEF\xBF\xBD"}}));
  EXPECT_EQ(mend_lone_surrogates(R"({"a":"\u00e9\\ud800"})"), std::nullopt);
}

// An answer longer than a client reads is replaced by an error with the
// request's id; the server answers the next request as usual.
TEST(McpServerLine, OversizedAnswersAreReplaced) {
  Server s;
  // The text alone fills the limit, so the JSON around it pushes the answer over.
  s.fake->answer = json{{"text", std::string(MAX_ANSWER_BYTES, 'x')}};
  const std::optional<std::string> call =
      s.line(R"({"id":12345678901234567890123,"method":"tools/call","params":{"name":"text_extract"}})");
  ASSERT_TRUE(call.has_value());
  EXPECT_LT(call->size(), 1000u);
  // For tools/call the replacement is still a result, marked with isError and naming the tool, and
  // the long id keeps its digits.
  EXPECT_TRUE(call->starts_with(R"({"id":12345678901234567890123,"jsonrpc":"2.0","result":{)")) << *call;
  const json result = json::parse(*call)["result"];
  EXPECT_EQ(result["isError"], true);
  const std::string text = result["content"][0]["text"];
  EXPECT_TRUE(text.starts_with("text_extract: the answer would be ")) << text;
  EXPECT_NE(text.find("more than the 8388608 bytes one answer may hold"), std::string::npos) << text;

  // Other methods have no failed-result form, so here the replacement is a JSON-RPC error that
  // names the method. The handler's preset answer is still the oversized one.
  const json other = s.answer(R"({"id":"r","method":"resources/read","params":{"uri":"u"}})");
  EXPECT_EQ(other["id"], "r");
  EXPECT_EQ(other["error"]["code"], INTERNAL_ERROR);
  EXPECT_TRUE(
      other["error"]["message"].get<std::string>().starts_with("resources/read: the answer would be "));

  // Just within the limit, the answer goes out whole.
  const std::string framing = R"({"id":1,"jsonrpc":"2.0","result":{"text":""}})";
  s.fake->answer = json{{"text", std::string(MAX_ANSWER_BYTES - framing.size(), 'x')}};
  const std::optional<std::string> fits = s.line(R"({"id":1,"method":"tools/call","params":{"name":"t"}})");
  ASSERT_TRUE(fits.has_value());
  EXPECT_EQ(fits->size(), MAX_ANSWER_BYTES);
}

TEST(McpServerLine, NestingBudget) {
  Server s;
  // 127 levels in all (the request object and 126 arrays) parse.
  auto ok = s.answer("{\"id\":1,\"method\":\"ping\",\"params\":" + nested_arrays(126) + "}");
  EXPECT_EQ(ok["result"], json::object());
  // 127 nested arrays alone parse and are refused as not an object.
  EXPECT_EQ(s.answer(nested_arrays(127))["error"]["code"], -32600);
  // Brackets inside strings do not count.
  auto in_string = s.answer("{\"id\":\"" + std::string(300, '[') + "\",\"method\":\"ping\"}");
  EXPECT_EQ(in_string["result"], json::object());
  // Depth goes down again after closing brackets.
  std::string wide = "{\"id\":1,\"method\":\"ping\",\"params\":[";
  // Object, params array and 125 inner arrays come to 127 levels at the deepest point, although 3
  // * 125 + 1 = 376 arrays are opened in all. A counter that did not go down on a closing bracket
  // would refuse this line.
  for (int i = 0; i < 3; ++i) wide += (i ? "," : "") + nested_arrays(125);
  wide += "]}";
  EXPECT_EQ(s.answer(wide)["result"], json::object());
}

TEST(McpServerInitialize, VersionNegotiation) {
  struct Case {
    std::string params;
    std::string version;
  };
  // A known version is echoed only on an exact match. An unknown one, one with a trailing space, a
  // number, or params that are not an object fall back to 2025-06-18 and are not refused.
  const std::vector<Case> cases = {
      {R"({"protocolVersion":"2025-03-26"})", "2025-03-26"},
      {R"({"protocolVersion":"2024-11-05","capabilities":{}})", "2024-11-05"},
      {R"({"protocolVersion":"2025-06-18"})", "2025-06-18"},
      {R"({"protocolVersion":"2026-01-01"})", "2025-06-18"},
      {R"({"protocolVersion":"2025-03-26 "})", "2025-06-18"},
      {R"({"protocolVersion":20250326})", "2025-06-18"},
      {R"(["2025-03-26"])", "2025-06-18"},
      {R"("2025-03-26")", "2025-06-18"},
      {R"(null)", "2025-06-18"},
  };
  for (const auto& c : cases) {
    Server s;
    json a = s.answer(R"({"id":1,"method":"initialize","params":)" + c.params + "}");
    EXPECT_EQ(a["result"]["protocolVersion"], c.version) << c.params;
  }
  // Leaving params out altogether gives the same fallback.
  Server s;
  EXPECT_EQ(s.answer(R"({"id":1,"method":"initialize"})")["result"]["protocolVersion"], "2025-06-18");
}

TEST(McpServerInitialize, ResultShape) {
  // The lengths pin the two texts, so an edit that makes either longer or shorter has to change
  // the number here as well.
  EXPECT_EQ(INSTRUCTIONS.size(), 546u);
  EXPECT_EQ(COMPACT_INSTRUCTIONS.size(), 190u);
  for (bool compact : {false, true}) {
    Server s(compact);
    json r = s.answer(R"({"id":1,"method":"initialize","params":{}})")["result"];
    // Capabilities, serverInfo, instructions and protocolVersion; a member added to the result
    // makes this fail.
    EXPECT_EQ(r.size(), 4u);
    EXPECT_EQ(r["capabilities"], json::parse(R"({"resources":{"listChanged":false,"subscribe":false},
                                                 "tools":{"listChanged":false}})"));
    EXPECT_EQ(r["serverInfo"]["name"], "vexa");
    EXPECT_EQ(r["serverInfo"]["title"], "VEXA");
    EXPECT_EQ(r["serverInfo"]["version"], "1.1.3");
    EXPECT_TRUE(r["serverInfo"]["websiteUrl"].is_string());
    EXPECT_EQ(r["serverInfo"].size(), 4u);
    auto text = r["instructions"].get<std::string>();
    // Compact mode appends its text to the ordinary instructions and does not replace them, so the
    // two have to read on from one another.
    EXPECT_EQ(text, std::string(INSTRUCTIONS) + (compact ? std::string(COMPACT_INSTRUCTIONS) : ""));
    EXPECT_TRUE(text.starts_with("VEXA edits PDFs. "));
    // initialize changes nothing and may be repeated.
    EXPECT_EQ(s.answer(R"({"id":2,"method":"initialize","params":{}})")["result"], r);
    EXPECT_TRUE(s.fake->calls.empty());
  }
  // The written result has its members in name order.
  Server s;
  // Looks at the raw line, because parsing it would sort the members and hide the order in which
  // they were written.
  auto line = *s.line(R"({"id":1,"method":"initialize"})");
  EXPECT_TRUE(line.starts_with(R"({"id":1,"jsonrpc":"2.0","result":{"capabilities":{"resources":)")) << line;
  EXPECT_LT(line.find("\"instructions\""), line.find("\"protocolVersion\""));
  EXPECT_LT(line.find("\"protocolVersion\""), line.find("\"serverInfo\""));
}

TEST(McpServerRouting, MethodsReachTheHandlers) {
  for (bool compact : {false, true}) {
    Server s(compact);
    // The cursor is accepted and has no effect on the answer.
    EXPECT_EQ(*s.line(R"({"id":1,"method":"tools/list","params":{"cursor":"x"}})"),
              R"({"id":1,"jsonrpc":"2.0","result":{"fake":true}})");
    s.answer(R"({"id":2,"method":"tools/call","params":{"name":"doc_open","arguments":{"path":"a.pdf"}}})");
    s.answer(R"({"id":3,"method":"tools/call","params":{"name":"doc_list"}})");
    s.answer(R"({"id":4,"method":"tools/call","params":{"name":"x","arguments":[1]}})");
    s.answer(R"({"id":5,"method":"resources/list"})");
    s.answer(R"({"id":6,"method":"resources/read","params":{"uri":"vexa://document","x":1}})");
    // Must stop the test when the count is wrong, because the checks below pick the calls by their
    // index.
    ASSERT_EQ(s.fake->calls.size(), 6u);
    EXPECT_EQ(s.fake->calls[0].what, "tools/list");
    EXPECT_EQ(s.fake->calls[0].compact, compact);
    EXPECT_EQ(s.fake->calls[1].what, "tools/call");
    EXPECT_EQ(s.fake->calls[1].compact, compact);
    EXPECT_EQ(s.fake->calls[1].name, "doc_open");
    EXPECT_EQ(s.fake->calls[1].arguments, json::parse(R"({"path":"a.pdf"})"));
    EXPECT_EQ(s.fake->calls[2].name, "doc_list");
    // Left-out arguments reach the handler as null and not as an empty object, and the array of
    // the next call arrives unchanged. The server does not check their shape, so that is left to
    // the handler.
    EXPECT_TRUE(s.fake->calls[2].arguments.is_null());
    EXPECT_EQ(s.fake->calls[3].arguments, json::parse("[1]"));
    EXPECT_EQ(s.fake->calls[4].what, "resources/list");
    EXPECT_EQ(s.fake->calls[5].what, "resources/read");
    EXPECT_EQ(s.fake->calls[5].name, "vexa://document");
  }
  // A notification of a tool call runs nothing.
  Server s;
  // Without an id there would be nobody to tell the outcome, so the tool is not run at all, even
  // though the call is otherwise complete.
  EXPECT_EQ(s.line(R"({"method":"tools/call","params":{"name":"doc_close","arguments":{"doc":1}}})"),
            std::nullopt);
  EXPECT_TRUE(s.fake->calls.empty());
}

TEST(McpServerRouting, FixedTextsAnswerAsTheBuiltResult) {
  // A result with escapes, non-ASCII text and members out of order, given
  // once as a tree and once as the fixed text of the same result.
  const json result = json::parse(R"({"tools":[{"name":"a\"b","z":1,"a":"\u00e9\n"}],"n":1.50})");
  const std::vector<std::string> ids = {
      "7",         "-0",          "1e3",  "1180591620717411303424", "1.50",
      R"("a\"b")", R"("\u0041")", "null", R"([1,{"b":2,"a":1}])",
  };
  for (bool compact : {false, true}) {
    for (const std::string& id : ids) {
      const std::string request = R"({"jsonrpc":"2.0","id":)" + id + R"(,"method":"tools/list"})";
      Server built(compact);
      built.fake->answer = result;
      Server fixed(compact);
      // The fixed text is only the result; the server has to put the id and the jsonrpc member
      // around it.
      fixed.fake->fixed = write_compact(result);
      // The expectation is what a second server builds from the tree, so the test demands equality
      // of the two paths and does not spell out the line.
      const auto expected = built.line(request);
      ASSERT_TRUE(expected.has_value()) << request;
      EXPECT_EQ(fixed.line(request), expected) << request;
      // The same server is asked again, to show that the first answer did not use up or alter the
      // stored text.
      EXPECT_EQ(fixed.line(request), expected) << "second call: " << request;
      // The fixed text stands in for the handler, asked in the server's mode.
      EXPECT_TRUE(fixed.fake->calls.empty()) << request;
      ASSERT_FALSE(fixed.fake->fixed_asks.empty());
      EXPECT_EQ(fixed.fake->fixed_asks.back(), (std::pair<std::string, bool>{"tools/list", compact}));
    }
  }

  // A notification gets no answer; other methods and a handler that fails
  // to give its text take the ordinary path.
  Server s;
  // Stays set for all the requests below, so what differs between them is the method, the missing
  // id and the throw flag.
  s.fake->fixed = R"({"fixed":true})";
  EXPECT_EQ(s.line(R"({"method":"tools/list"})"), std::nullopt);
  EXPECT_EQ(s.line(R"({"id":1,"method":"resources/list"})"),
            R"({"id":1,"jsonrpc":"2.0","result":{"fake":true}})");
  EXPECT_EQ(s.line(R"({"id":2,"method":"tools/list"})"),
            R"({"id":2,"jsonrpc":"2.0","result":{"fixed":true}})");
  // From here on the fake throws when asked for its text. That must not reach the client: the
  // server falls back to list_tools, which gives the preset answer.
  s.fake->throw_fixed = true;
  EXPECT_EQ(s.line(R"({"id":3,"method":"tools/list"})"),
            R"({"id":3,"jsonrpc":"2.0","result":{"fake":true}})");
  // One call comes from resources/list and one from tools/list after the throw. The notification
  // and the request answered with the fixed text left no call.
  ASSERT_EQ(s.fake->calls.size(), 2u);
  EXPECT_EQ(s.fake->calls[1].what, "tools/list");
}

TEST(McpServerRouting, HandlerErrorsAndFailures) {
  Server s;
  // An RpcError returned by a handler goes out with its own code and message, also for tools/call.
  // This differs from an exception there, which becomes a result with isError.
  s.fake->answer = std::unexpected(RpcError{-32602, "unknown tool \"nope\""});
  EXPECT_EQ(*s.line(R"({"id":"r","method":"tools/call","params":{"name":"nope"}})"),
            R"({"error":{"code":-32602,"message":"unknown tool \"nope\""},"id":"r","jsonrpc":"2.0"})");
  EXPECT_EQ(s.answer(R"({"id":2,"method":"resources/read","params":{"uri":"vexa://x"}})")["error"]["code"],
            -32602);

  // An exception in tools/call is a failed tool result; elsewhere -32603.
  struct Case {
    bool std_exception;
    std::string request;
    std::string expected;
  };
  // A standard exception gives its what() text, and anything else, such as the thrown int, gives
  // "unknown error". The method alone decides the form of the answer: a failed result for
  // tools/call, an error for the rest.
  const std::vector<Case> cases = {
      {true, R"({"id":1,"method":"resources/list"})",
       R"({"error":{"code":-32603,"message":"internal error: boom"},"id":1,"jsonrpc":"2.0"})"},
      {false, R"({"id":1,"method":"resources/list"})",
       R"({"error":{"code":-32603,"message":"internal error: unknown error"},"id":1,"jsonrpc":"2.0"})"},
      {false, R"({"id":1,"method":"tools/list"})",
       R"({"error":{"code":-32603,"message":"internal error: unknown error"},"id":1,"jsonrpc":"2.0"})"},
      {true, R"({"id":1,"method":"resources/read","params":{"uri":"u"}})",
       R"({"error":{"code":-32603,"message":"internal error: boom"},"id":1,"jsonrpc":"2.0"})"},
      {true, R"({"id":1,"method":"tools/call","params":{"name":"t"}})",
       R"({"id":1,"jsonrpc":"2.0","result":{"content":[{"text":"internal error: boom","type":"text"}],"isError":true}})"},
      {false, R"({"id":1,"method":"tools/call","params":{"name":"t"}})",
       R"({"id":1,"jsonrpc":"2.0","result":{"content":[{"text":"internal error: unknown error","type":"text"}],"isError":true}})"},
  };
  for (const auto& c : cases) {
    // A new server per row keeps the flags of one case out of the next; the statement below picks
    // which of the two flags to raise.
    Server f;
    (c.std_exception ? f.fake->throw_std : f.fake->throw_other) = true;
    EXPECT_EQ(*f.line(c.request), c.expected) << c.request;
    // The server goes on after a caught failure.
    f.fake->throw_std = f.fake->throw_other = false;
    EXPECT_EQ(*f.line(R"({"id":9,"method":"tools/list"})"),
              R"({"id":9,"jsonrpc":"2.0","result":{"fake":true}})");
  }
}

TEST(McpServerRouting, GuardedOutcomeKinds) {
  Server s;
  // Works one layer below handle_line: params go in as a JSON value and the outcome is a variant
  // of result, RpcError and InternalFailure, with no id or framing yet.
  EXPECT_TRUE(std::holds_alternative<json>(call_guarded(s.server, "ping", nullptr)));
  EXPECT_EQ(std::get<RpcError>(call_guarded(s.server, "nope", nullptr)),
            (RpcError{METHOD_NOT_FOUND, "method not found: nope"}));
  s.fake->throw_std = true;
  // The message is still bare here. The "internal error: " prefix seen in the written answers is
  // added later, when the outcome is turned into a line.
  EXPECT_EQ(std::get<InternalFailure>(call_guarded(s.server, "resources/list", nullptr)).message, "boom");
}

TEST(McpServerRouting, ResourceTemplates) {
  Server s;
  // The params have the wrong type on purpose; this method takes none and must not refuse them.
  json r = s.answer(R"({"id":1,"method":"resources/templates/list","params":5})")["result"];
  ASSERT_EQ(r.size(), 1u);
  // Refers into r, so r has to stay alive and unchanged for the checks below.
  const auto& list = r["resourceTemplates"];
  ASSERT_EQ(list.size(), 4u);
  // This list and the mime types below are read with the same index, so their order must match
  // each other and that of the server.
  const char* uris[] = {"vexa://doc/{doc}/info", "vexa://doc/{doc}/text", "vexa://doc/{doc}/page/{page}/text",
                        "vexa://doc/{doc}/page/{page}/image{?dpi}"};
  const char* mimes[] = {"application/json", "text/plain", "text/plain", "image/png"};
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(list[i]["uriTemplate"], uris[i]);
    EXPECT_EQ(list[i]["mimeType"], mimes[i]);
    EXPECT_EQ(list[i].size(), 4u);
  }
  EXPECT_EQ(list[3]["description"], "One page (1-based) rendered to PNG; dpi 1\u2013600, default 96.");
  EXPECT_EQ(list[1]["description"],
            "The text of every page in reading order, each page under a \"Page n\" heading.");
}

TEST(McpServerBuilders, ErrorShapes) {
  // The builder takes the id as a JSON value, so a null pointer becomes null, as for a request
  // whose id could not be read.
  EXPECT_EQ(write_compact(jsonrpc_error(7, -32601, "m")),
            R"({"error":{"code":-32601,"message":"m"},"id":7,"jsonrpc":"2.0"})");
  EXPECT_EQ(
      write_compact(jsonrpc_error(nullptr, -32600, "request line exceeds 16777216 bytes")),
      R"({"error":{"code":-32600,"message":"request line exceeds 16777216 bytes"},"id":null,"jsonrpc":"2.0"})");
  // Control characters such as the tab must leave as escapes; a raw line feed in the output would
  // cut an answer in two for a client that reads by line.
  EXPECT_EQ(write_compact(error_result("a\tb")),
            R"({"content":[{"text":"a\tb","type":"text"}],"isError":true})");
}

TEST(McpServerResources, ListFromDocuments) {
  // Collects the addresses in list order, so the comparison below checks the order as well as the
  // content.
  auto uris = [](const json& result) {
    std::vector<std::string> out;
    for (const auto& r : result["resources"]) out.push_back(r["uri"]);
    return out;
  };
  // No documents, or a failed doc_list: the two fixed resources only.
  for (const json& answer :
       {json(nullptr), json::parse(R"({"documents":[]})"), json::parse(R"({"documents":5})")}) {
    json r = resource_list(answer);
    // Must stop the test here, as the two entries are then read by index.
    ASSERT_EQ(r["resources"].size(), 2u);
    EXPECT_EQ(r["resources"][0], json::parse(R"({"uri":"vexa://document","name":"Open documents",
        "mimeType":"application/json","description":"Session document state, as doc_inspect without arguments."})"));
    EXPECT_EQ(r["resources"][1]["uri"], "vexa://commands");
    EXPECT_EQ(r["resources"][1]["name"], "Command catalog");
  }
  struct Case {
    json entry;
    std::size_t count;  // resources of the document
  };
  // A document has two entries, information and text, plus one image per page up to 50 pages: 50
  // gives 52, while 51 gives 2, so no images are listed rather than the first 50. Zero, negative,
  // fractional-type and huge page counts give no images either. The row with int64_t matters
  // because the parser stores 3 as unsigned, whereas a value built in code is signed; both must
  // count.
  const std::vector<Case> cases = {
      {json::parse(R"({"doc":1,"name":"a.pdf","pages":50})"), 52},
      {json::parse(R"({"doc":1,"name":"a.pdf","pages":51})"), 2},
      {json::parse(R"({"doc":1,"name":"a.pdf","pages":0})"), 2},
      {json::parse(R"({"doc":1,"name":"a.pdf","pages":-3})"), 2},
      {json::parse(R"({"doc":1,"name":"a.pdf","pages":2.0})"), 2},
      {json::parse(R"({"doc":1,"name":"a.pdf","pages":18446744073709551615})"), 2},
      {json{{"doc", 1}, {"name", "a.pdf"}, {"pages", std::int64_t{3}}}, 5},
      {json::parse(R"({"doc":1,"name":"a.pdf"})"), 2},
  };
  for (const auto& c : cases) {
    json r = resource_list(json{{"documents", json::array({c.entry})}});
    // The 2 added here are the fixed resources, which are listed with any set of documents.
    EXPECT_EQ(r["resources"].size(), c.count + 2) << c.entry.dump();
  }
  // Broken entries are listed and not dropped: a negative doc and an entry that is no object both
  // get number 0, and a name that is no string becomes "document". The fixed resources come after
  // the documents.
  json r = resource_list(
      json::parse(R"({"documents":[{"doc":4,"name":"x.pdf","pages":2},{"doc":-1,"name":7},3]})"));
  EXPECT_EQ(uris(r), (std::vector<std::string>{"vexa://doc/4/info", "vexa://doc/4/text",
                                               "vexa://doc/4/page/1/image", "vexa://doc/4/page/2/image",
                                               "vexa://doc/0/info", "vexa://doc/0/text", "vexa://doc/0/info",
                                               "vexa://doc/0/text", "vexa://document", "vexa://commands"}));
  // The raw string needs the delimiter j because the name ends in a parenthesis followed by a
  // quote, which would close a plain one.
  EXPECT_EQ(r["resources"][0], json::parse(R"j({"uri":"vexa://doc/4/info","name":"x.pdf (information)",
                                               "mimeType":"application/json"})j"));
  EXPECT_EQ(r["resources"][1]["name"], "x.pdf (text)");
  EXPECT_EQ(r["resources"][1]["mimeType"], "text/plain");
  EXPECT_EQ(r["resources"][3], json::parse(R"({"uri":"vexa://doc/4/page/2/image","name":"x.pdf, page 2",
                                               "mimeType":"image/png"})"));
  EXPECT_EQ(r["resources"][4]["name"], "document (information)");
}

TEST(McpServerResources, TextAndHelpers) {
  const json answer = json::parse(R"({"pages":[{"page":1,"text":"a"},{"page":2,"text":"b"}]})");
  // Pages are joined by an empty line, and with headings each page starts with its own "Page n"
  // line.
  EXPECT_EQ(resource_text(answer, true), "Page 1\na\n\nPage 2\nb");
  EXPECT_EQ(resource_text(answer, false), "a\n\nb");
  // Odd entries still take their place as a page. A missing or non-string text counts as empty,
  // and the page value is written as JSON, hence null when absent and quotes around "x".
  const json odd = json::parse(R"({"pages":[{"page":1},5,{"text":7,"page":"x"},{"text":"c"}]})");
  EXPECT_EQ(resource_text(odd, true), "Page 1\n\n\nPage null\n\n\nPage \"x\"\n\n\nPage null\nc");
  // Four pages, the first three empty, leave three separators of two line feeds each, so six line
  // feeds stand before the c.
  EXPECT_EQ(resource_text(odd, false), "\n\n\n\n\n\nc");
  // Pages that are no array, or an answer that is null, give an empty text and no error.
  EXPECT_EQ(resource_text(json::parse(R"({"pages":{}})"), true), "");
  EXPECT_EQ(resource_text(nullptr, true), "");

  const json schema = json::parse(R"({"properties":{"path":{},"doc":{},"Zed":{}}})");
  // Names come in byte order, so the capital in "Zed" sorts before the small letters. A null
  // pointer or a value that is no object gives an empty list.
  EXPECT_EQ(object_keys_of(&schema["properties"]), (std::vector<std::string>{"Zed", "doc", "path"}));
  EXPECT_TRUE(object_keys_of(nullptr).empty());
  const json array = json::array({1});
  EXPECT_TRUE(object_keys_of(&array).empty());

  // The single content object is put into a one-element contents array, the shape in which
  // resources/read answers.
  EXPECT_EQ(write_compact(read_result(json{{"uri", "u"}, {"text", "t"}, {"mimeType", "text/plain"}})),
            R"({"contents":[{"mimeType":"text/plain","text":"t","uri":"u"}]})");
}

TEST(McpServerUtf8, Faults) {
  struct Case {
    std::string bytes;
    bool valid;
  };
  // F4 8F BF BF is U+10FFFF, the last code point, and F4 90 80 80 the first value beyond it. C0 AF
  // and E0 80 AF are overlong forms, ED A0 80 is a surrogate, a lone 80 continues nothing, and the
  // remaining faults are cut short or start with a byte UTF-8 does not use.
  const std::vector<Case> cases = {
      {"", true},
      {"abc", true},
      {"caf\xC3\xA9", true},
      {"\xE2\x80\x93", true},
      {"\xF0\x9F\x98\x80", true},
      {"\xF4\x8F\xBF\xBF", true},
      {"\xE9", false},
      {"\xC0\xAF", false},
      {"\xC3", false},
      {"\xE0\x80\xAF", false},
      {"\xED\xA0\x80", false},
      {"\xF4\x90\x80\x80", false},
      {"\xF5\x80\x80\x80", false},
      {"\x80", false},
      {"a\xE2\x80", false},
  };
  // The function returns a value when it finds a fault, hence the negation.
  for (const auto& c : cases) EXPECT_EQ(!utf8_fault(c.bytes).has_value(), c.valid) << c.bytes;
}

// ---- The line loop ----

std::vector<json> run(std::string input, bool compact = false, FakeHandlers** fake_out = nullptr) {
  auto handlers = std::make_unique<FakeHandlers>();
  if (fake_out) *fake_out = handlers.get();
  McpServer server{std::move(handlers), compact};
  std::istringstream in(std::move(input));
  std::ostringstream out;
  auto done = serve(server, in, out);
  EXPECT_TRUE(done.has_value());
  std::vector<json> answers;
  std::istringstream lines(out.str());
  // Reads the output back line by line, so an answer spread over two lines would fail to parse.
  for (std::string line; std::getline(lines, line);) answers.push_back(json::parse(line));
  // The last answer must end with a line feed too, or a client waiting for a full line would hang;
  // no answers means no output at all.
  EXPECT_TRUE(out.str().empty() || out.str().back() == '\n');
  return answers;
}

TEST(McpServerLoop, Framing) {
  // Nine lines go in and five answers come out: the three blank lines and the notification give
  // none. The lone byte E9 is not valid UTF-8 and is answered as a parse error with a null id, and
  // reading goes on after it.
  auto answers =
      run("{\"id\":1,\"method\":\"ping\"}\r\n"
          "\n"
          "   \t \r\n"
          "\xC2\xA0\xE3\x80\x80\n"  // Unicode white space only
          "{\"method\":\"ping\"}\n"
          "\xE9\n"
          "{\"id\":2,\"method\":\"ping\"}\r\r\n"
          "not json\n"
          "{\"id\":3,\"method\":\"ping\"}");  // a last line without line feed
  ASSERT_EQ(answers.size(), 5u);
  EXPECT_EQ(answers[0]["id"], 1);
  EXPECT_EQ(answers[1]["error"]["code"], -32700);
  EXPECT_TRUE(answers[1]["id"].is_null());
  EXPECT_TRUE(answers[1]["error"]["message"].get<std::string>().starts_with("parse error: "));
  EXPECT_EQ(answers[2]["id"], 2);  // one carriage return dropped, the other is JSON white space
  EXPECT_EQ(answers[3]["error"]["code"], -32700);
  EXPECT_EQ(answers[4]["id"], 3);
  EXPECT_TRUE(run("").empty());
  EXPECT_TRUE(run("\n\n").empty());
}

TEST(McpServerLoop, LineCap) {
  // A request padded to exactly the cap is handled; one byte more is refused
  // and the next line is read normally.
  const std::string head = R"({"id":1,"method":"ping","params":")";
  const std::string tail = R"("})";
  std::string at_cap = head + std::string(MAX_LINE_BYTES - head.size() - tail.size(), 'x') + tail;
  ASSERT_EQ(at_cap.size(), MAX_LINE_BYTES);
  std::string over = head + std::string(MAX_LINE_BYTES + 1 - head.size() - tail.size(), 'x') + tail;
  // The request itself still fits, but with the carriage return the line is one byte over the cap,
  // so it is refused. The cap is applied before the line ending is trimmed.
  std::string at_cap_crlf = at_cap + "\r";  // the carriage return counts

  // The valid ping after two refused lines shows that the rest of each long line is thrown away up
  // to its line feed and not read as a new request. The final line ends at the end of input
  // instead.
  auto answers = run(at_cap + "\n" + over + "\n" + at_cap_crlf + "\n{\"id\":2,\"method\":\"ping\"}\n" + over);
  ASSERT_EQ(answers.size(), 5u);
  EXPECT_EQ(answers[0], json::parse(R"({"id":1,"jsonrpc":"2.0","result":{}})"));
  const json refused = json::parse(
      R"({"error":{"code":-32600,"message":"request line exceeds 16777216 bytes"},"id":1,"jsonrpc":"2.0"})");
  EXPECT_EQ(answers[1], refused);
  EXPECT_EQ(answers[2], refused);
  EXPECT_EQ(answers[3]["id"], 2);
  EXPECT_EQ(answers[4], refused);  // an over-long last line without line feed
}

TEST(McpServerLoop, AnOverLongLineIsAnsweredWithItsId) {
  // The padding is a string member, so an "id" inside it is no member.
  const std::string pad = std::string(R"("params":{"text":")") + std::string(MAX_LINE_BYTES, 'x') +
                          R"(","inner":{"id":99},"list":[{"id":98}]})";
  // A string id this long is answered with null, so the server does not hand back an id of
  // arbitrary length from a refused line.
  const std::string long_id(5000, '7');
  struct Case {
    std::string line;
    std::string id;  // as written in the answer
  } cases[] = {
      {R"({"jsonrpc":"2.0","id":7,"method":"tools/call",)" + pad + "}", "7"},
      {R"({"jsonrpc":"2.0","method":"tools/call",)" + pad + R"(,"id":"late"})", R"("late")"},
      {"\xEF\xBB\xBF { \"id\" : 1180591620717411303424 , " + pad + "}", "1180591620717411303424"},
      {R"({"\u0069d":"escaped",)" + pad + "}", R"("escaped")"},
      {R"({"id":1,)" + pad + R"(,"id":2})", "2"},  // the last one, as a parsed object keeps
      {R"({"id":"tab\"quote",)" + pad + "}", R"("tab\"quote")"},
      {R"({"method":"ping",)" + pad + "}", "null"},
      {R"({"id":{"n":1},)" + pad + "}", "null"},
      {R"({"id":1,)" + pad + R"(,"id":[2]})", "null"},
      {R"({"id":")" + long_id + R"(",)" + pad + "}", "null"},
      {"[" + pad + "]", "null"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line.substr(0, 60));
    McpServer server{std::make_unique<FakeHandlers>(), false};
    // The short request behind the long one must be answered normally, which shows that the loop
    // found the start of the next line.
    std::istringstream in(c.line + "\n{\"id\":3,\"method\":\"ping\"}\n");
    std::ostringstream out;
    ASSERT_TRUE(serve(server, in, out).has_value());
    // Compared as raw text, since a parsed number would not show whether the digits of a 71-bit id
    // were kept.
    EXPECT_EQ(out.str(), R"({"error":{"code":-32600,"message":"request line exceeds 16777216 bytes"},"id":)" + c.id +
                             R"(,"jsonrpc":"2.0"})" + "\n" + R"({"id":3,"jsonrpc":"2.0","result":{}})" + "\n");
  }
}

// Hands out its input one piece per read, as a pipe from an interactive
// client does, and notes how many answer lines were written before each
// further read.
class PieceBuf : public std::streambuf {
 public:
  // Keeps a reference to the output stream, so that stream has to outlive the buffer; the pieces
  // are owned.
  PieceBuf(std::vector<std::string> pieces, const std::ostringstream& out)
      : pieces_(std::move(pieces)), out_(out) {}
  // Has one entry per request for more input, including the last one that meets the end.
  std::vector<std::size_t> answers_before_read;

 protected:
  int_type underflow() override {
    // Characters left in the current piece are served first and do not count as a further read.
    if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
    const auto text = out_.str();
    // Each answer ends with one line feed, so counting them counts the finished answers. This has
    // to happen before the next piece is handed out or the end is reported.
    answers_before_read.push_back(static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')));
    if (next_ == pieces_.size()) return traits_type::eof();
    auto& piece = pieces_[next_++];
    // The read area points straight into the stored string, so the vector must not be changed
    // while the stream is in use.
    setg(piece.data(), piece.data(), piece.data() + piece.size());
    return traits_type::to_int_type(*gptr());
  }

 private:
  std::vector<std::string> pieces_;
  std::size_t next_ = 0;
  const std::ostringstream& out_;
};

TEST(McpServerLoop, AnswersBeforeReadingOn) {
  std::ostringstream out;
  // The cuts differ from the line breaks on purpose: the first piece holds request 1 and the start
  // of request 2, the second piece the rest of it. A loop that waited for a full block or for the
  // end of input would write its answers too late.
  PieceBuf buf({"{\"id\":1,\"method\":\"ping\"}\n{\"id\":2,", "\"method\":\"ping\"}\n",
                "{\"id\":3,\"method\":\"ping\"}\n"},
               out);
  std::istream in(&buf);
  McpServer server{std::make_unique<FakeHandlers>(), false};
  ASSERT_TRUE(serve(server, in, out).has_value());
  // The first answer is out before the rest of the second request is read,
  // and every answer before the next request.
  EXPECT_EQ(buf.answers_before_read, (std::vector<std::size_t>{0, 1, 2, 3}));
}

TEST(McpServerLoop, WriteFailureEndsTheLoop) {
  McpServer server{std::make_unique<FakeHandlers>(), false};
  std::istringstream in("{\"id\":1,\"method\":\"ping\"}\n{\"id\":2,\"method\":\"ping\"}\n");
  std::ostringstream out;
  // The stream is broken before the loop starts, so writing the first answer already fails and
  // serve has to report it.
  out.setstate(std::ios::badbit);
  EXPECT_FALSE(serve(server, in, out).has_value());
  // Notifications alone write nothing, so nothing fails.
  std::istringstream quiet("{\"method\":\"ping\"}\n");
  // Uses the same broken stream, so success here shows that the loop looks at the output only when
  // it has something to write.
  EXPECT_TRUE(serve(server, quiet, out).has_value());
}

}  // namespace
}  // namespace vexa::automation::mcp
