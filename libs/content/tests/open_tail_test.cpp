// What content leaves open at its end, and that the closing found for it
// brings a reader back to reading operators.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "content/content.hpp"
#include "describe.hpp"

namespace vexa::content {
namespace {

using testing::bytes_of;
using testing::describe;

std::string text_of(const cos::Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

std::string zeros(std::size_t n) { return std::string(n, '\0'); }

TEST(ContentOpenTail, ClosesWhatTheContentLeavesOpen) {
  struct Case {
    std::string name;
    std::string content;
    std::string closing;
    bool uncertain = false;
    // The content parser, which retries inside broken arrays, reads the
    // closed content as readers do.
    bool reads_back = true;
  };
  const std::string gray4 = "BI /W 4 /H 4 /BPC 8 /CS /G ID ";
  const std::vector<Case> cases = {
      {"nothing", "", ""},
      {"complete operations", "q 0 0 10 10 re f Q", ""},
      // The line feed the closing follows ends the comment.
      {"comment", "q Q % to the end", ""},
      {"array", "0 0 1 rg [ /oops", "]"},
      {"nested arrays", "[ [ 1 [", "] ] ]"},
      {"closed and stray brackets", "[ 1 ] ] >> )", ""},
      {"string", "BT (abc", ")"},
      {"string with open parentheses", "(a (b (c", ")))"},
      {"balanced parentheses inside", "(a (b) c", ")"},
      {"escaped parenthesis", "(a \\) b", ")"},
      // The line feed after a final backslash continues the string.
      {"string ending in a backslash", "(abc\\", ")"},
      {"hexadecimal string", "<414", ">"},
      {"lone angle bracket", "<", ">"},
      {"dictionary", "/P <<", ">>"},
      {"dictionary waiting for a value", "/P << /MCID", "null >>"},
      {"dictionary with a value", "/P << /MCID 0", ">>"},
      {"string in an array in a dictionary", "/P << /A [ (x", ") ] >>"},
      {"dictionary closed inside an array", "[ << /A 1 >> 2", "]"},
      {"operators taken into an array", "[ 1 2 q BT ET", "]"},
      // Inline images: their data run on to the end.
      {"image data missing bytes", gray4 + "\x80\x80\x80", zeros(13) + "\nEI"},
      {"image data all present", gray4 + std::string(16, '\x80'), "\nEI"},
      {"image data absent", gray4.substr(0, gray4.size() - 1), zeros(16) + "\nEI"},
      {"image complete", "BI /W 2 /H 1 /BPC 8 /CS /G ID \x80\x80 EI Q", ""},
      {"hexadecimal image data", "BI /W 4 /H 1 /BPC 8 /CS /G /F /AHx ID 8080", ">\nEI"},
      {"ASCII85 image data", "BI /W 4 /H 1 /BPC 8 /CS /G /F /A85 ID 9jq", "~>\nEI"},
      {"compressed image data", "BI /W 4 /H 1 /BPC 8 /CS /G /F /Fl ID x\x9c", "\nEI", true},
      {"image data too large to complete", "BI /W 1000 /H 1000 /BPC 8 /CS /RGB ID \x80", "\nEI", true},
      {"image dictionary", "BI /W 4 /H 1 /BPC 8 /CS /G", "ID\n" + zeros(4) + "\nEI"},
      {"image dictionary waiting for a value", "BI /W 4 /H", "null ID\n\nEI", true},
      {"image dictionary with an open array", "BI /W 2 /H 1 /BPC 8 /CS /G /D [ 1 0",
       "] ID\n" + zeros(2) + "\nEI"},
      // Only at the top level does BI begin an image.
      {"BI inside an array", "[ BI /W 1", "]", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const OpenTail tail = open_tail(bytes_of(c.content));
    EXPECT_EQ(text_of(tail.closing), c.closing);
    EXPECT_EQ(tail.uncertain, c.uncertain);
    if (c.uncertain || !c.reads_back) continue;

    // The content, a separator, the closing after its line feed and then
    // what is drawn on top: that much is closed, and what is drawn on top
    // reads as the operators it is.
    const std::string closed = c.content + " \n" + text_of(tail.closing);
    EXPECT_EQ(open_tail(bytes_of(closed)), OpenTail{});
    const std::string marks = "q 1 0 0 rg 0 0 5 5 re f Q";
    const Content parsed = parse(bytes_of(closed + " %VEXA\n\nQ %VEXA\n" + marks));
    const std::vector<Operation>& ops = parsed.operations;
    ASSERT_GE(ops.size(), 6u);
    EXPECT_EQ(ops[ops.size() - 6].op, "Q");
    EXPECT_EQ(describe(std::vector<Operation>(ops.end() - 5, ops.end())),
              "q | 1 0 0 rg | 0 0 5 5 re | f | Q");
  }
}

TEST(ContentOpenTail, DeepOpeningsCostOnePass) {
  constexpr std::size_t n = 1 << 20;
  const std::vector<std::pair<std::string, std::string>> cases = {
      {std::string(n, '['), "]"},
      {std::string(n, '('), ")"},
      {std::string(n, '<'), ">>"},
  };
  for (const auto& [content, piece] : cases) {
    const OpenTail tail = open_tail(bytes_of(content));
    EXPECT_FALSE(tail.uncertain);
    EXPECT_GE(tail.closing.size(), content.size() / 2 * (piece == ")" ? 2 : 1));
  }
}

}  // namespace
}  // namespace vexa::content
