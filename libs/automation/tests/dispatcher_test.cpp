/*
 * Drives the dispatcher the way a client would: listing tools, calling them by name, searching the
 * catalogue and reading resources. Most tests build a dispatcher over a fresh session and compare
 * its answers with the catalogue or with exact message texts. Compact mode is passed with each
 * listing or call, so one dispatcher can serve both modes, while a server is given its mode when
 * it is built. The last tests wrap the dispatcher in a server and compare whole lines of JSON,
 * which fixes key order and the spelling of ids as well.
 */
#include "automation/dispatcher.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "automation/catalogue.hpp"
#include "testing/pdf_builder.hpp"

namespace vexa::automation::mcp {
namespace {

using nlohmann::json;

std::vector<std::string> names_of(const json& listing) {
  std::vector<std::string> names;
  // at() throws on a missing member, so a listing without tools or names fails the test instead of
  // giving a short list.
  for (const json& entry : listing.at("tools")) names.push_back(entry.at("name").get<std::string>());
  return names;
}

// The text of a tool result's single content item.
std::string result_text(const json& result) {
  return result.at("content").at(0).at("text").get<std::string>();
}

TEST(DispatcherTest, FullListingHasEveryCatalogueRowInOrder) {
  Dispatcher dispatcher{std::make_unique<engine::Session>()};
  auto listing = dispatcher.list_tools(false);
  ASSERT_TRUE(listing.has_value());
  const std::vector<std::string> names = names_of(*listing);
  // The sizes must agree before the loop, which uses the same index for the listing and the
  // catalogue.
  ASSERT_EQ(names.size(), tools::CATALOGUE_SIZE);
  for (std::size_t i = 0; i < names.size(); ++i) EXPECT_EQ(names[i], tools::CATALOGUE[i].name) << i;
  // Other rows are compared by name alone; the first one is compared whole, against the entry
  // built from its catalogue row.
  EXPECT_EQ(listing->at("tools").at(0), tool_list_entry(tools::CATALOGUE[0]));
}

TEST(DispatcherTest, CompactListingIsTheCoreToolsThenTheMetaTools) {
  Dispatcher dispatcher{std::make_unique<engine::Session>()};
  auto listing = dispatcher.list_tools(true);
  ASSERT_TRUE(listing.has_value());
  std::vector<std::string> expected(std::begin(CORE_TOOLS), std::end(CORE_TOOLS));
  expected.insert(expected.end(), {"tool_search", "tool_call"});
  EXPECT_EQ(names_of(*listing), expected);
  // Positions 15 and 16 are the two meta tools, right after fifteen core tools. A change in the
  // number of core tools moves both.
  const json& search = listing->at("tools").at(15);
  EXPECT_EQ(search.at("annotations").at("readOnlyHint"), true);
  // Nothing is required, yet the member must be there as an empty array.
  EXPECT_EQ(search.at("inputSchema").at("required"), json::array());
  const json& call = listing->at("tools").at(16);
  EXPECT_EQ(call.at("inputSchema").at("required"), json::array({"name"}));
  EXPECT_EQ(call.at("annotations").at("destructiveHint"), true);
  EXPECT_EQ(call.at("annotations").at("idempotentHint"), false);
}

// The json type keeps object keys sorted, so the first unknown argument in key order is the one
// named. For z and y, with only a allowed, the message names y although z was written first.
TEST(DispatcherTest, CheckArgumentNames) {
  struct Case {
    const char* what;
    json arguments;
    std::vector<std::string_view> allowed;
    std::optional<std::string> fault;
  };
  const std::vector<Case> cases = {
      {"all allowed", json{{"a", 1}, {"b", 2}}, {"a", "b"}, std::nullopt},
      {"first in key order",
       json{{"c", 1}, {"b", 2}, {"a", 3}},
       {"a", "b"},
       "t: unknown argument \"c\" (expected: a, b)"},
      {"key order, not request order",
       json::parse(R"({"z":1,"y":2})"),
       {"a"},
       "t: unknown argument \"y\" (expected: a)"},
      {"nothing allowed", json{{"k", 1}}, {}, "t: unknown argument \"k\" (expected: )"},
      {"control characters quoted",
       json{{"a\"\n\x01", 1}},
       {"a"},
       "t: unknown argument \"a\\\"\\n\\u{1}\" (expected: a)"},
      {"not an object", json::array({1}), {}, std::nullopt},
      {"null", json(nullptr), {}, std::nullopt},
  };
  // Arguments that are not an object give no fault here. Refusing them is left to the caller, as
  // tool_search and tool_call do with messages of their own in the next test.
  for (const Case& c : cases) EXPECT_EQ(check_argument_names("t", c.arguments, c.allowed), c.fault) << c.what;
}

// A call can fail in two ways. A tool name that is unknown at the top level is a protocol error
// and leaves the outcome without a value; a bad argument, or an unknown name inside tool_call, is
// an ordinary result with isError set.
TEST(DispatcherTest, ToolsCallErrorsAndResults) {
  struct Case {
    const char* what;
    bool compact;
    std::string name;
    json arguments;
    std::optional<std::string> rpc_error;  // a -32602 error with this message
    std::optional<std::string> failure;    // else a failed tool result with this text
  };
  const std::vector<Case> cases = {
      {"unknown tool", false, "nope", json::object(), "unknown tool \"nope\"", {}},
      {"meta tool outside compact mode", false, "tool_search", nullptr, "unknown tool \"tool_search\"", {}},
      {"unknown argument",
       false,
       "doc_open",
       json{{"path", "a.pdf"}, {"pth", 1}},
       {},
       "doc_open: unknown argument \"pth\" (expected: path)"},
      {"schema without properties",
       false,
       "doc_list",
       json{{"x", 1}},
       {},
       "doc_list: unknown argument \"x\" (expected: )"},
      {"tool_search argument names",
       true,
       "tool_search",
       json{{"limit", 1}},
       {},
       "tool_search: unknown argument \"limit\" (expected: query, category, name)"},
      {"tool_search refusal",
       true,
       "tool_search",
       json::array(),
       {},
       "tool_search takes an object with optional query, category and name"},
      {"tool_search unknown name",
       true,
       "tool_search",
       json{{"name", "nope"}},
       {},
       "unknown tool \"nope\"; call tool_search without name to list the tools"},
      {"tool_search type before lookup",
       true,
       "tool_search",
       json{{"name", "doc_open"}, {"query", 5}},
       {},
       "tool_search: query must be a string"},
      {"tool_call argument names",
       true,
       "tool_call",
       json{{"name", "doc_open"}, {"args", 1}},
       {},
       "tool_call: unknown argument \"args\" (expected: name, arguments)"},
      {"tool_call not an object",
       true,
       "tool_call",
       nullptr,
       {},
       "tool_call needs an object with name and arguments"},
      {"tool_call without name",
       true,
       "tool_call",
       json::object(),
       {},
       "tool_call needs the name of the tool to run; find it with tool_search"},
      {"tool_call itself",
       true,
       "tool_call",
       json{{"name", "tool_call"}},
       {},
       "tool_search and tool_call are called directly, not through tool_call"},
      {"tool_call arguments array",
       true,
       "tool_call",
       json{{"name", "doc_open"}, {"arguments", json::array()}},
       {},
       "tool_call: arguments must be an object"},
      {"tool_call unknown tool",
       true,
       "tool_call",
       json{{"name", "nope"}},
       {},
       "unknown tool \"nope\"; use tool_search to find the right name"},
      {"tool_call inner unknown argument is a failed result",
       true,
       "tool_call",
       json{{"name", "doc_open"}, {"arguments", json{{"x", 1}}}},
       {},
       "doc_open: unknown argument \"x\" (expected: path)"},
  };
  Dispatcher dispatcher{std::make_unique<engine::Session>()};
  for (const Case& c : cases) {
    auto outcome = dispatcher.call_tool(c.compact, c.name, c.arguments);
    if (c.rpc_error) {
      ASSERT_FALSE(outcome.has_value()) << c.what;
      EXPECT_EQ(outcome.error(), (RpcError{INVALID_PARAMS, *c.rpc_error})) << c.what;
      // The rest of the loop reads the result and `failure`, and neither holds a value in this
      // case.
      continue;
    }
    // The streamed error is evaluated only when the assertion fails, which is when there is an
    // error to read.
    ASSERT_TRUE(outcome.has_value()) << c.what << ": " << outcome.error().message;
    EXPECT_EQ(outcome->at("isError"), true) << c.what;
    EXPECT_EQ(result_text(*outcome), *c.failure) << c.what;
  }
}

// A message echoes an argument's text up to 200 characters and "…", so that
// a megabyte of argument never comes back whole.
TEST(DispatcherTest, MessagesCutEchoedArguments) {
  auto session = std::make_unique<engine::Session>();
  // The cases that pass doc 1 need an open document, so that the call gets as far as the oversized
  // word.
  ASSERT_TRUE(session->open_document("a.pdf", std::nullopt, testing::shared(testing::one_page(""))));
  Dispatcher dispatcher{std::move(session)};
  const std::string huge(1'000'000, 'x');
  const std::string shown = std::string(200, 'x') + "\u2026";
  struct Case {
    const char* what;
    bool compact;
    std::string name;
    json arguments;
    std::string start;  // of the message
  };
  // In the json value case 199 letters are shown, not 200: the value is echoed as JSON, and its
  // opening quote takes one of the 200 characters.
  const std::vector<Case> cases = {
      {"tool name", false, huge, json::object(), "unknown tool \"" + shown + "\""},
      {"argument name", false, "doc_list", json{{huge, 1}}, "doc_list: unknown argument \"" + shown + "\""},
      {"path", false, "doc_open", json{{"path", huge}}, shown + ": "},
      {"word", false, "page_rotate", json{{"doc", 1}, {"degrees", 90}, {"subset", huge}},
       "unknown subset " + shown},
      {"json value", false, "doc_optimize", json{{"doc", 1}, {"path", "o.pdf"}, {"discard", {huge}}},
       "unknown discard category \"" + std::string(199, 'x') + "\u2026"},
      {"quoted word", false, "doc_export_data", json{{"doc", 1}, {"path", "x.xfdf"}, {"what", huge}},
       "unknown what \"" + shown + "\""},
      {"name through tool_call", true, "tool_call", json{{"name", huge}}, "unknown tool \"" + shown + "\""},
      {"name through tool_search", true, "tool_search", json{{"name", huge}},
       "unknown tool \"" + shown + "\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto outcome = dispatcher.call_tool(c.compact, c.name, c.arguments);
    // The tool name case ends as a protocol error and others as failed results, so the text is
    // taken from whichever is there.
    const std::string message = outcome ? result_text(*outcome) : outcome.error().message;
    EXPECT_TRUE(message.starts_with(c.start)) << message.substr(0, 300);
    // The start alone would miss a message that repeats the argument in full further on.
    EXPECT_LT(message.size(), 1000u);
  }
}

TEST(DispatcherTest, ToolSearchAnswers) {
  Dispatcher dispatcher{std::make_unique<engine::Session>()};
  // Null arguments stand for an empty search, which returns the whole catalogue.
  auto all = dispatcher.call_tool(true, "tool_search", nullptr);
  ASSERT_TRUE(all.has_value());
  EXPECT_EQ(all->at("isError"), false);
  const json& answer = all->at("structuredContent");
  EXPECT_EQ(answer.at("count"), tools::CATALOGUE_SIZE);
  EXPECT_EQ(answer.at("tools").at(0).at("name"), tools::CATALOGUE[0].name);
  const json& categories = answer.at("categories");
  EXPECT_TRUE(std::is_sorted(categories.begin(), categories.end()));
  EXPECT_NE(std::find(categories.begin(), categories.end(), "doc"), categories.end());

  // The category is matched without regard to case or the trailing underscore: "Doc_" finds the
  // tools of "doc".
  auto docs = dispatcher.call_tool(true, "tool_search", json{{"category", "Doc_"}});
  ASSERT_TRUE(docs.has_value());
  for (const json& tool : docs->at("structuredContent").at("tools")) EXPECT_EQ(tool.at("category"), "doc");
  // Without this the loop above would also pass on an empty list.
  EXPECT_GT(docs->at("structuredContent").at("count").get<int>(), 0);

  auto one = dispatcher.call_tool(true, "tool_search", json{{"name", "doc_open"}});
  ASSERT_TRUE(one.has_value());
  const json& tool = one->at("structuredContent").at("tool");
  EXPECT_EQ(tool.at("input_schema"), tools::find_tool("doc_open")->input_schema);
  EXPECT_EQ(tool.at("category"), "doc");
  EXPECT_EQ(tool.at("destructive"), false);
}

TEST(DispatcherTest, ResourcesWithoutDocuments) {
  Dispatcher dispatcher{std::make_unique<engine::Session>()};
  auto listed = dispatcher.list_resources();
  ASSERT_TRUE(listed.has_value());
  const json& resources = listed->at("resources");
  // These two entries are listed even when no document is open.
  ASSERT_EQ(resources.size(), 2u);
  EXPECT_EQ(resources[0].at("uri"), "vexa://document");
  EXPECT_EQ(resources[1].at("uri"), "vexa://commands");
  // The shape of the address is checked before the document: "infos" is an unknown resource, while
  // a well-formed page image address gets as far as the missing document 1.
  EXPECT_EQ(dispatcher.read_resource("vexa://doc/1/infos"),
            std::unexpected(RpcError{INVALID_PARAMS, "unknown resource \"vexa://doc/1/infos\""}));
  EXPECT_EQ(dispatcher.read_resource("vexa://doc/1/page/1/image"),
            std::unexpected(RpcError{INVALID_PARAMS, "no open document with id 1 (see doc_list)"}));
}

TEST(DispatcherTest, FixedAnswersMatchTheBuiltAnswers) {
  // The texts written once per process against the answers built and
  // written per call, for both listing modes in one process.
  for (bool compact : {true, false, true}) {
    McpServer server{std::make_unique<Dispatcher>(std::make_unique<engine::Session>()), compact};
    for (const char* method : {"tools/list", "resources/templates/list"}) {
      // A number, a string and a number whose spelling is lost once it is parsed.
      for (const char* id : {"7", "\"list\"", "1e3"}) {
        const std::string request =
            fmt::format(R"({{"jsonrpc":"2.0","id":{},"method":"{}","params":{{}}}})", id, method);
        // This path answers from the parsed tree and gives the expected text; handle_line below
        // gets the same request as raw text.
        auto built = handle_request(server, json::parse(request));
        ASSERT_TRUE(built.has_value());
        ASSERT_FALSE(built->contains("error")) << request;
        // 1e3 is answered as written, where the tree holds 1000.0.
        std::string expected = write_compact(*built);
        if (std::string_view(id) == "1e3") {
          ASSERT_TRUE(expected.starts_with(R"({"id":1000.0,)")) << expected.substr(0, 20);
          // The prefix {"id": is six characters long and so is 1000.0, so replacing six characters
          // from position 6 turns {"id":1000.0, into {"id":1e3, and leaves the rest alone.
          expected.replace(6, 6, "1e3");
        }
        // Asked twice, so that an answer served from a stored text is compared with the one before
        // it.
        auto first = handle_line(server, request);
        auto second = handle_line(server, request);
        EXPECT_EQ(first, expected) << request << (compact ? " compact" : " full");
        EXPECT_EQ(second, first) << request;
      }
    }
  }
}

TEST(DispatcherTest, ServerRoutesToTheDispatcher) {
  McpServer server{std::make_unique<Dispatcher>(std::make_unique<engine::Session>()), false};
  auto answer =
      handle_line(server, R"({"jsonrpc":"2.0","id":7,"method":"tools/call","params":{"name":"nope"}})");
  ASSERT_TRUE(answer.has_value());
  // The members come out in key order, and leaving out `arguments` does not keep the call from
  // reaching the name lookup.
  EXPECT_EQ(*answer, R"({"error":{"code":-32602,"message":"unknown tool \"nope\""},"id":7,"jsonrpc":"2.0"})");
}

}  // namespace
}  // namespace vexa::automation::mcp
