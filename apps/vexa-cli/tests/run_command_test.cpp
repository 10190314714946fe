/*
 * Tests the run command, which calls one tool from key=value words or a list of tools from a JSON
 * script. The fixture supplies a folder with a one-page PDF and a script file that is rewritten as
 * needed; tests pass the folder as --root so that relative names resolve there. Steps of a script
 * share one session, so a later step can use the document id an earlier one produced, whereas
 * separate commands share nothing. Assertions cover the exit code, both output streams and the
 * files left behind.
 */
#include <gtest/gtest.h>

#include <set>

#include "cli_support.hpp"
#include "run_results.hpp"
#include "testing/pdf_builder.hpp"

namespace vexa::cli {
namespace {

using testing::read_file;
using testing::run;
using testing::TempDir;
using testing::write_file;

class RunCommand : public ::testing::Test {
 protected:
  void SetUp() override {
    // The page is 144 by 72 points, so at 72 dpi it renders to 144 by 72 pixels, at 36 dpi to 72
    // by 36 and at 144 dpi to 288 by 144. The sizes expected below follow from this box.
    write_file(dir.file("a.pdf"), vexa::testing::one_page("BT /F1 12 Tf 20 20 Td (Hello) Tj ET",
                                                          "/MediaBox [0 0 144 72]",
                                                          "<< /Font << /F1 5 0 R >> >>",
                                                          {"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"}));
  }
  // The file name is fixed, so a new script replaces the previous one; run a script before
  // creating the next.
  std::string script(const std::string& text) {
    write_file(dir.file("steps.json"), text);
    return dir.file("steps.json");
  }
  TempDir dir;
};

TEST(RunArguments, ValueTextsBecomeJson) {
  // Text that parses as JSON becomes that value, and anything else stays a string. "01" is no JSON
  // number and "True" no JSON literal, so both remain text. Arrays nested 129 deep are over the
  // limit and are kept as text too.
  const std::vector<std::pair<std::string, Json>> cases = {
      {"3", 3},
      {"true", true},
      {"null", nullptr},
      {"[1,2]", Json::array({1, 2})},
      {" {\"a\":1} ", Json{{"a", 1}}},
      {"-2.5", -2.5},
      {"a b", "a b"},
      {"out/a.pdf", "out/a.pdf"},
      {"01", "01"},
      {"", ""},
      {"True", "True"},
      {"b=c", "b=c"},
      {std::string(129, '[') + std::string(129, ']'), std::string(129, '[') + std::string(129, ']')},
  };
  // The name before :: is looked up among namespaces and types only, so this finds the namespace
  // `run` although a function `run` is in scope as well.
  for (const auto& [text, value] : cases) EXPECT_EQ(run::argument_value(text), value) << text;
  // At 128 levels the text is still parsed: the array dumps to 128 + 128 = 256 characters, whereas
  // a string would add two quotes and give 258.
  EXPECT_EQ(run::argument_value(std::string(128, '[') + std::string(128, ']')).dump().size(), 256u);
}

TEST_F(RunCommand, SingleTool) {
  auto listed = run({"run", "doc_list"});
  EXPECT_EQ(listed.code, 0);
  EXPECT_EQ(listed.out, "{\n  \"documents\": []\n}\n");

  auto opened = run({"run", "doc_open", "path=a.pdf", "--root", dir.path()});
  EXPECT_EQ(opened.code, 0) << opened.err;
  EXPECT_NE(opened.out.find("\"name\": \"a.pdf\""), std::string::npos);

  // "=5" passes the key=value check with an empty key and is refused later as an unknown argument.
  // Closing document 1 fails although the command above opened one, because documents do not
  // outlive their command.
  const std::vector<std::pair<std::vector<std::string>, std::string>> failures = {
      {{"run"}, "vexa-cli: run: missing tool name (see `vexa-cli tools`)\n"},
      {{"run", "doc_open", "path"}, "vexa-cli: run: expected key=value, got path\n"},
      {{"run", "nope"}, "vexa-cli: unknown tool \"nope\"\n"},
      {{"run", "doc_open", "path=1", "path=2"}, "vexa-cli: path must be a string\n"},
      {{"run", "doc_open", "=5"}, "vexa-cli: doc_open: unknown argument \"\" (expected: path)\n"},
      {{"run", "doc_list", "--report"}, "vexa-cli: run: --report needs --script\n"},
      {{"run", "doc_close", "doc=1"}, "vexa-cli: no open document with id 1 (see doc_list)\n"},
  };
  for (const auto& [words, message] : failures) {
    auto r = run(words);
    EXPECT_EQ(r.code, 1) << words.back();
    EXPECT_EQ(r.err, message) << words.back();
  }
}

TEST_F(RunCommand, ScriptStepsShareOneSession) {
  // The renders name document 1, the id that the first step receives in a new session.
  const std::string steps = script(R"([
    {"tool": "doc_open", "args": {"path": "a.pdf"}},
    {"tool": "page_render", "args": {"doc": 1, "page": 1, "dpi": 72}},
    {"tool": "page_render", "args": {"doc": 1, "page": 1, "dpi": 36}, "out": "p.png"}
  ])");
  auto r = run({"run", "--script", steps, "--root", dir.path()});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.out.find("{\"bytes\":"), std::string::npos);
  // Without an output file the result holds just the format, the size in bytes and a hint; with
  // one, the next check finds the full path in `image` and no hint.
  EXPECT_NE(r.out.find(",\"height\":72,\"hint\":\"pass --out file.png to save it\",\"image\":\"png\",\"width\":144}\n"),
            std::string::npos);
  EXPECT_NE(r.out.find("{\"height\":36,\"image\":\"" + dir.file("p.png") + "\",\"width\":72}\n"), std::string::npos);
  EXPECT_TRUE(read_file(dir.file("p.png")).starts_with("\x89PNG"));
}

// With --script, --out takes the images of the steps that name no "out" of
// their own, so that the file holds the last of them, with and without
// --report; a step's own "out" still wins.
TEST_F(RunCommand, ScriptImagesGoToTheCommandsOut) {
  const std::string steps = script(R"([
    {"tool": "doc_open", "args": {"path": "a.pdf"}},
    {"tool": "page_render", "args": {"doc": 1, "page": 1, "dpi": 72}},
    {"tool": "page_render", "args": {"doc": 1, "page": 1, "dpi": 144}, "out": "own.png"},
    {"tool": "page_render", "args": {"doc": 1, "page": 1, "dpi": 36}}
  ])");
  const std::string out = dir.file("p.png");
  // The pixel height stored in a PNG's header.
  const auto png_height = [](const std::string& bytes) {
    // The height takes bytes 20 to 23 of a PNG, so 24 bytes are the least that can be read. The -1
    // matches none of the expected heights.
    if (bytes.size() < 24 || !bytes.starts_with("\x89PNG")) return -1;
    // The number is big-endian, and its two low bytes are enough up to 65535. The casts matter
    // where char is signed: 144 is 0x90 and would otherwise be read as -112.
    return (static_cast<unsigned char>(bytes[22]) << 8) | static_cast<unsigned char>(bytes[23]);
  };
  for (const bool report : {false, true}) {
    SCOPED_TRACE(report ? "with --report" : "without --report");
    // Removes the image of the first round, which would otherwise satisfy the checks of the
    // second.
    std::filesystem::remove(out);
    std::vector<std::string> words{"run", "--script", steps, "--root", dir.path(), "--out", "p.png"};
    if (report) words.push_back("--report");
    auto r = run(words);
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out.find("\"hint\""), std::string::npos) << r.out;
    // The report is indented and has a space after the colon, while the plain result lines are
    // compact.
    EXPECT_NE(r.out.find("\"image\"" + std::string(report ? ": " : ":") + "\"" + out + "\""), std::string::npos)
        << r.out;
    // The renders at 72 and 36 dpi both go to this file, and the last one written stays.
    EXPECT_EQ(png_height(read_file(out)), 36);
    EXPECT_EQ(png_height(read_file(dir.file("own.png"))), 144);
  }
}

TEST_F(RunCommand, FailingStepWithAndWithoutReport) {
  const std::string steps = script(R"([
    {"tool": "doc_open", "args": {"path": "a.pdf"}},
    {"tool": "doc_close", "args": {"doc": 2}},
    {"tool": "doc_list"}
  ])");
  auto plain = run({"run", "--script", steps, "--root", dir.path()});
  EXPECT_EQ(plain.code, 1);
  // The results of steps before the failure are still printed; the missing "documents" shows that
  // the third step did not run.
  EXPECT_NE(plain.out.find("\"doc\": 1"), std::string::npos);
  EXPECT_EQ(plain.out.find("documents"), std::string::npos);
  EXPECT_EQ(plain.err, "vexa-cli: step 2 (doc_close): no open document with id 2 (see doc_list)\n");

  auto reported = run({"run", "--script", steps, "--root", dir.path(), "--report"});
  EXPECT_EQ(reported.code, 1);
  // --report changes standard output only; the error line and the exit code stay as they were.
  EXPECT_EQ(reported.err, plain.err);
  const Json report = Json::parse(reported.out);
  EXPECT_EQ(report.at("ok"), false);
  ASSERT_EQ(report.at("steps").size(), 3u);
  EXPECT_EQ(report.at("steps")[0].at("status"), "ok");
  // `result` is an array, so the value of the tool is its first element.
  EXPECT_EQ(report.at("steps")[0].at("result")[0].at("doc"), 1);
  EXPECT_EQ(report.at("steps")[1], Json({{"error", "step 2 (doc_close): no open document with id 2 (see doc_list)"},
                                        {"status", "error"},
                                        {"step", 2},
                                        {"tool", "doc_close"}}));
  // Steps after the failure are listed as skipped, so the report has an entry for all three.
  EXPECT_EQ(report.at("steps")[2], Json({{"status", "skipped"}, {"step", 3}, {"tool", "doc_list"}}));
}

TEST_F(RunCommand, ScriptShapes) {
  auto empty = run({"run", "--script", script("[]"), "--report"});
  EXPECT_EQ(empty.code, 0);
  EXPECT_EQ(empty.out, "{\n  \"ok\": true,\n  \"steps\": []\n}\n");

  auto no_tool = run({"run", "--script", script(R"([{"args": {}}])")});
  EXPECT_EQ(no_tool.err, "vexa-cli: step 1: missing \"tool\"\n");
  auto no_tool_report = run({"run", "--script", script(R"([{"tool": 5}])"), "--report"});
  // A `tool` that is not a string is treated like a missing one and reported as null.
  EXPECT_EQ(Json::parse(no_tool_report.out).at("steps")[0].at("tool"), nullptr);

  auto not_array = run({"run", "--script", script(R"({"tool": "doc_list"})")});
  EXPECT_EQ(not_array.code, 1);
  // Only the prefix with the file name is pinned here, not the wording after it.
  EXPECT_TRUE(not_array.err.starts_with("vexa-cli: " + dir.file("steps.json") + ": ")) << not_array.err;

  auto broken = run({"run", "--script", script("[{\"tool\": ")});
  EXPECT_TRUE(broken.err.starts_with("vexa-cli: " + dir.file("steps.json") + ": ")) << broken.err;
  EXPECT_NE(broken.err.find("line 1"), std::string::npos) << broken.err;

  auto bad_arguments = run({"run", "--script", script(R"([{"tool": "doc_list", "args": [1]}])")});
  EXPECT_EQ(bad_arguments.err, "vexa-cli: step 1 (doc_list): arguments must be a JSON object\n");

  auto not_text = run({"run", "--script", script("[{\"tool\": \"doc_list\xff\"}]")});
  // The encoding is checked for the file as a whole, so the error names the file and not a step.
  EXPECT_EQ(not_text.err, "vexa-cli: " + dir.file("steps.json") + ": the file is not valid UTF-8 text\n");

  auto missing = run({"run", "--script", dir.file("none.json")});
  EXPECT_EQ(missing.err, "vexa-cli: " + dir.file("none.json") + ": No such file or directory\n");
}

TEST_F(RunCommand, PathsHoldingANulAreRefusedBeforeAnythingIsWritten) {
  // The system would read each path only up to its NUL: keep.pdf would be
  // overwritten, files "n" and "p" made.
  using namespace std::string_literals;
  write_file(dir.file("keep.pdf"), "kept bytes");
  const std::string refused = ": a path must not contain a NUL character\n";
  const std::string open_a = R"({"tool": "doc_open", "args": {"path": "a.pdf"}})";
  const std::string steps = dir.file("steps.json");
  struct Case {
    std::vector<std::string> words;
    std::string script;  // written to steps.json first when not empty
    std::string err;
  };
  const std::vector<Case> cases = {
      {{"run", "doc_open", R"(path="a\u0000b")", "--root", dir.path()}, "", "vexa-cli: a\\u0000b" + refused},
      {{"run", "doc_open", "path=a.pdf\0x"s, "--root", dir.path()}, "", "vexa-cli: a.pdf\\u0000x" + refused},
      {{"run", "--script", steps, "--root", dir.path()},
       "[" + open_a + R"(, {"tool": "doc_save", "args": {"doc": 1, "path": "keep.pdf\u0000.bak"}}])",
       "vexa-cli: step 2 (doc_save): keep.pdf\\u0000.bak" + refused},
      {{"run", "--script", steps},
       R"([{"tool": "doc_open", "args": {"path": ")" + dir.file("a.pdf") +
           R"("}}, {"tool": "doc_save", "args": {"doc": 1, "path": ")" + dir.file("n\\u0000.pdf") + R"("}}])",
       "vexa-cli: step 2 (doc_save): " + dir.file("n\\u0000.pdf") + refused},
      {{"run", "--script", steps, "--root", dir.path()},
       "[" + open_a + R"(, {"tool": "page_render", "args": {"doc": 1, "page": 1}, "out": "p\u0000.png"}])",
       "vexa-cli: step 2 (page_render): p\\u0000.png" + refused},
      {{"run", "doc_list", "--root", dir.path() + "\0x"s},
       "",
       "vexa-cli: run: " + dir.path() + "\\u0000x" + refused},
      {{"run", "doc_list", "--out", "p\0.png"s}, "", "vexa-cli: run: p\\u0000.png" + refused},
      {{"run", "--script", steps + "\0x"s}, "", "vexa-cli: run: " + steps + "\\u0000x" + refused},
  };
  for (const Case& c : cases) {
    if (!c.script.empty()) write_file(steps, c.script);
    auto r = run(c.words);
    EXPECT_EQ(r.code, 1) << c.err;
    EXPECT_EQ(r.err, c.err);
  }
  // Listing the folder catches a file created under a shortened name, which the error texts alone
  // would not reveal.
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
    names.insert(entry.path().filename().string());
  EXPECT_EQ(names, (std::set<std::string>{"a.pdf", "keep.pdf", "steps.json"}));
  EXPECT_EQ(read_file(dir.file("keep.pdf")), "kept bytes");
}

}  // namespace
}  // namespace vexa::cli
