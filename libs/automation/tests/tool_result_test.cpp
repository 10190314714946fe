/*
 * Checks how the items of a ToolOutput become an MCP reply, along with the helpers around that:
 * base64, pretty and compact text, batch failure flags, added warnings, error replies and tool
 * listing entries. Most tests run a table of cases through one function and compare the JSON or
 * text it returns. An item holds either a Json or a PngImage, and the checks unpack it with
 * std::get, which throws if the other kind is present. The listing test reads the shared catalogue
 * instead of a table of its own.
 */
#include "automation/tool_result.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "automation/catalogue.hpp"
#include "automation/mcp_server.hpp"

namespace vexa::automation {
namespace {

using Json = nlohmann::json;

// The bytes need not form a real image, because the tests compare only their base64 text or the
// item itself.
PngImage png(std::vector<std::uint8_t> bytes) { return PngImage{std::move(bytes), 1, 1}; }

TEST(ToolResult, ContentItemsAndStructuredContent) {
  struct Case {
    const char* name;
    std::vector<ToolItem> items;
    std::vector<std::string> types;
    std::optional<Json> structured;
  };
  const Json first = {{"path", "a.pdf"}, {"bytes", 10}};
  const Json second = {{"other", true}};
  // Arrays and strings give text only. The first object becomes structuredContent even when an
  // array or an image comes before it, and a second object is left out of it.
  std::vector<Case> cases = {
      {"one object", {first}, {"text"}, first},
      {"array", {Json::array({1, 2})}, {"text"}, std::nullopt},
      {"string", {Json("hello")}, {"text"}, std::nullopt},
      {"two objects", {first, second}, {"text", "text"}, first},
      {"array then object", {Json::array(), second}, {"text", "text"}, second},
      {"png then object", {png({1, 2, 3}), first}, {"image", "text"}, first},
      {"no items", {}, {}, std::nullopt},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    Json result = mcp::tool_result(ToolOutput{c.items});
    EXPECT_EQ(result["isError"], false);
    ASSERT_EQ(result["content"].size(), c.types.size());
    for (std::size_t i = 0; i < c.types.size(); ++i) {
      const Json& item = result["content"][i];
      EXPECT_EQ(item["type"], c.types[i]);
      if (c.types[i] == "text") {
        EXPECT_EQ(item.size(), 2u);
        EXPECT_EQ(item["text"], automation::json::to_pretty_text(std::get<Json>(c.items[i])));
      } else {
        EXPECT_EQ(item.size(), 3u);
        EXPECT_EQ(item["mimeType"], "image/png");
        EXPECT_EQ(item["data"], "AQID");
      }
    }
    if (c.structured) {
      EXPECT_EQ(result["structuredContent"], *c.structured);
    } else {
      EXPECT_FALSE(result.contains("structuredContent"));
    }
  }
}

// A large answer is sent once, as compact text: no structuredContent
// copy, and no later object standing in for it.
TEST(ToolResult, LargeAnswersAreSentOnce) {
  const Json small = {{"text", "x"}};
  // The text value alone is as long as the limit, so the key, the quotes and the list push the
  // serialised item over it.
  Json large = {{"text", std::string(mcp::MAX_STRUCTURED_BYTES, 'y')}, {"list", Json::array({1, 2})}};
  const Json result = mcp::tool_result(ToolOutput{{large, small}});
  EXPECT_FALSE(result.contains("structuredContent"));
  ASSERT_EQ(result["content"].size(), 2u);
  // The compact form is chosen per item: the large one matches dump(), while the small one beside
  // it is still pretty-printed.
  EXPECT_EQ(result["content"][0]["text"], large.dump());
  EXPECT_EQ(Json::parse(result["content"][0]["text"].get<std::string>()), large);
  EXPECT_EQ(result["content"][1]["text"], automation::json::to_pretty_text(small));
  const std::string written = result.dump();
  // The margin of 1000 bytes covers the envelope, the small item and the backslashes that escape
  // the quotes of the embedded text.
  EXPECT_LT(written.size(), large.dump().size() + 1000);

  // An item just within the limit still comes both ways.
  Json within = {{"text", std::string(mcp::MAX_STRUCTURED_BYTES - 11, 'y')}};
  // The wrapping {"text":""} takes 11 bytes, so the compact form is exactly as long as the limit,
  // and that length still counts as within it.
  ASSERT_EQ(within.dump().size(), mcp::MAX_STRUCTURED_BYTES);
  const Json both = mcp::tool_result(ToolOutput{{within}});
  EXPECT_EQ(both["structuredContent"], within);
  EXPECT_EQ(both["content"][0]["text"], automation::json::to_pretty_text(within));
}

TEST(ToolResult, Base64) {
  struct Case {
    std::vector<std::uint8_t> bytes;
    std::string text;
  };
  // One byte left over is padded with two equals signs, two bytes with one. The last two cases
  // reach the / and + characters, which tell the standard alphabet from the URL-safe one.
  const std::vector<Case> cases = {
      {{}, ""},
      {{'f'}, "Zg=="},
      {{'f', 'o'}, "Zm8="},
      {{'f', 'o', 'o'}, "Zm9v"},
      {{'f', 'o', 'o', 'b', 'a', 'r'}, "Zm9vYmFy"},
      {{0xFF, 0xFE, 0xFD, 0x00}, "//79AA=="},
      {{0xFB, 0xEF}, "++8="},
  };
  for (const auto& c : cases) EXPECT_EQ(mcp::base64(c.bytes), c.text);
}

TEST(ToolResult, PrettyText) {
  // Keys are added out of order on purpose of the check: nlohmann::json stores them sorted, so
  // "bytes" is printed before "path".
  Json value = Json::object();
  value["path"] = "x";
  value["bytes"] = 3;
  value["incremental"] = false;
  // Widening 0.1f to double keeps the rounding of the float, so it prints as 0.10000000149011612
  // and not as 0.1.
  value["list"] = Json::array({0.5, static_cast<double>(0.1f)});
  value["empty"] = Json::object();
  value["none"] = Json::array();
  // The tab and the quote must be escaped, while é is written out as plain UTF-8.
  value["tab"] = "a\tb\"é";
  EXPECT_EQ(automation::json::to_pretty_text(value),
            "{\n"
            "  \"bytes\": 3,\n"
            "  \"empty\": {},\n"
            "  \"incremental\": false,\n"
            "  \"list\": [\n"
            "    0.5,\n"
            "    0.10000000149011612\n"
            "  ],\n"
            "  \"none\": [],\n"
            "  \"path\": \"x\",\n"
            "  \"tab\": \"a\\tb\\\"é\"\n"
            "}");
  // A whole double keeps its ".0", so a reader can still tell it from an integer.
  EXPECT_EQ(automation::json::to_pretty_text(Json(2.0)), "2.0");
  EXPECT_EQ(automation::json::to_pretty_text(Json(nullptr)), "null");
}

TEST(ToolResult, BatchOutcome) {
  struct Case {
    const char* tool;
    std::vector<ToolItem> items;
    bool is_error;
  };
  // The tool name is compared whole, so doc_batchx does not count as doc_batch. The failed field
  // has to be an integer above zero: -1, the double 1.0 and the string "2" all leave isError
  // false.
  const std::vector<Case> cases = {
      {"doc_batch", {Json{{"failed", 2}}}, true},
      {"command_batch", {Json{{"failed", 1}}}, true},
      {"doc_batch", {Json{{"failed", 0}}}, false},
      {"doc_batch", {Json{{"failed", -1}}}, false},
      {"doc_batch", {Json{{"failed", 1.0}}}, false},
      {"doc_batch", {Json{{"failed", "2"}}}, false},
      {"doc_batch", {Json{{"succeeded", 2}}}, false},
      // A later item still counts when an earlier one does not.
      {"doc_batch", {Json{{"failed", 0}}, png({}), Json{{"failed", 3}}}, true},
      {"doc_save", {Json{{"failed", 2}}}, false},
      // Bates numbering reports its failed files, but the call succeeds.
      {"doc_bates_multi", {Json{{"completed", 1}, {"failed", 2}}}, false},
      {"doc_batchx", {Json{{"failed", 2}}}, false},
  };
  for (const auto& c : cases) {
    // Each case must begin with a Json item, because std::get is applied to the first one here and
    // again below.
    SCOPED_TRACE(::testing::Message() << c.tool << " " << std::get<Json>(c.items[0]).dump());
    Json result = mcp::batch_outcome(c.tool, ToolOutput{c.items});
    EXPECT_EQ(result["isError"], c.is_error);
    // The whole report is kept either way.
    EXPECT_EQ(result["structuredContent"], std::get<Json>(c.items[0]));
    EXPECT_EQ(result["content"].size(), c.items.size());
  }
}

TEST(ToolResult, MergeWarnings) {
  const std::vector<std::string> notes = {"one", "two"};
  struct Case {
    const char* name;
    std::vector<ToolItem> items;
    std::size_t changed;  // index of the item holding the warnings afterwards
    Json warnings;
  };
  // An existing list is extended, and a lone string or null becomes the first entry of a new list.
  // When the items contain no object, one is appended for the warnings, so the changed index
  // equals the number of items given.
  const std::vector<Case> cases = {
      {"absent", {Json{{"a", 1}}}, 0, {"one", "two"}},
      {"array", {Json{{"warnings", {"zero"}}}}, 0, {"zero", "one", "two"}},
      {"string", {Json{{"warnings", "zero"}}}, 0, {"zero", "one", "two"}},
      {"null", {Json{{"warnings", nullptr}}}, 0, {nullptr, "one", "two"}},
      {"first object", {Json::array(), Json{{"a", 1}}, Json{{"b", 1}}}, 1, {"one", "two"}},
      {"png only", {png({1})}, 1, {"one", "two"}},
      {"nothing", {}, 0, {"one", "two"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ToolOutput out = conventions::merge_warnings(ToolOutput{c.items}, notes);
    // Has to stop the test on failure, since the next line indexes the items with this value.
    ASSERT_GT(out.items.size(), c.changed);
    const Json& changed = std::get<Json>(out.items[c.changed]);
    EXPECT_EQ(changed["warnings"], c.warnings);
    for (std::size_t i = 0; i < out.items.size(); ++i) {
      if (i != c.changed) {
        EXPECT_EQ(out.items[i], c.items[i]);
      }
    }
    // An index equal to the original count means the object was newly added, so it must hold the
    // warnings key and nothing else.
    if (c.changed == c.items.size()) {
      EXPECT_EQ(changed.size(), 1u);
    }
  }
  // Without notes the output stays as it was: the lone string is not even turned into a list.
  ToolOutput same = conventions::merge_warnings(ToolOutput::of(Json{{"warnings", "x"}}), {});
  EXPECT_EQ(std::get<Json>(same.items[0]), (Json{{"warnings", "x"}}));
}

TEST(ToolResult, ErrorResponses) {
  EXPECT_EQ(mcp::write_compact(mcp::jsonrpc_error(7, -32601, "method not found")),
            R"({"error":{"code":-32601,"message":"method not found"},"id":7,"jsonrpc":"2.0"})");
  EXPECT_EQ(mcp::jsonrpc_error(nullptr, -32700, "x")["id"], nullptr);
  // A failed tool call is an ordinary result with isError set, unlike the JSON-RPC error object
  // above, which has a code and an id.
  EXPECT_EQ(mcp::write_compact(mcp::error_result("bad")),
            R"({"content":[{"text":"bad","type":"text"}],"isError":true})");
}

TEST(ToolResult, ListingEntries) {
  const auto& rows = tools::CATALOGUE.rows();
  ASSERT_FALSE(rows.empty());
  std::size_t idempotent_writers = 0;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    Json entry = mcp::tool_list_entry(row);
    // The exact key count makes the test fail if a further field of the row, such as its command,
    // reaches the listing.
    EXPECT_EQ(entry.size(), 5u);
    EXPECT_EQ(entry["name"], row.name);
    EXPECT_EQ(entry["title"], row.title);
    EXPECT_EQ(entry["description"], row.description);
    EXPECT_EQ(entry["inputSchema"], row.input_schema);
    const Json& hints = entry["annotations"];
    EXPECT_EQ(hints.size(), 5u);
    EXPECT_EQ(hints["title"], row.title);
    EXPECT_EQ(hints["readOnlyHint"], row.read_only);
    EXPECT_EQ(hints["destructiveHint"], row.destructive);
    EXPECT_EQ(hints["openWorldHint"], false);
    // A read-only tool must be marked idempotent without being named in IDEMPOTENT_TOOLS, so only
    // writers are counted against that list.
    if (row.read_only) {
      EXPECT_EQ(hints["idempotentHint"], true);
    }
    if (!row.read_only && hints["idempotentHint"] == true) ++idempotent_writers;
  }
  // The ten listed writers are all in the catalogue and none is read-only.
  EXPECT_EQ(idempotent_writers, std::size(mcp::IDEMPOTENT_TOOLS));

  const ToolEntry* save = tools::find_tool("doc_save");
  // Stops the test before the pointer is dereferenced if the lookup finds nothing.
  ASSERT_NE(save, nullptr);
  const Json hints = mcp::tool_list_entry(*save)["annotations"];
  EXPECT_EQ(hints["readOnlyHint"], false);
  EXPECT_EQ(hints["destructiveHint"], true);
  EXPECT_EQ(hints["idempotentHint"], true);

  // The name merely begins with doc_save and must not pick up its idempotent hint. The command is
  // filled in so that its absence from the entry means something.
  ToolEntry own{.name = "doc_savex",
                .title = "T",
                .description = "D",
                .command = "cmd",
                .input_schema = Json::object()};
  Json entry = mcp::tool_list_entry(own);
  EXPECT_EQ(entry["annotations"]["idempotentHint"], false);
  EXPECT_FALSE(entry.contains("command"));
  EXPECT_EQ(entry["inputSchema"], Json::object());
}

}  // namespace
}  // namespace vexa::automation
