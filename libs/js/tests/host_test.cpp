/*
 * Checks the helpers that stand between a script and the state its run records: what the push
 * functions admit and count, how script values become texts, lists and colours, and how fields are
 * looked up and copied. The Recording tests fill a HostState directly, with no script engine. The
 * ValueHelpers tests evaluate a short source, hand the value to a helper and compare what comes
 * back. A helper that fails returns no value and leaves a script error pending, so those checks
 * come in pairs: no value first, then the text of the pending error.
 */
#include "js/host.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "js/tests/support.hpp"

namespace vexa::js::host {
namespace {

using testing::EngineFixture;
using testing::fields_of;
using testing::text_field;
using testing::two_pages;

// One character but three bytes in UTF-8, which is where the `+ 3u` in the byte counts below comes
// from.
const std::string kEllipsis = "\u2026";

// ---- The recording rule ----------------------------------------------------

TEST(Recording, DropsAndCountsEntriesPastTheListLimits) {
  // The loops overshoot their limits of 100, 1,000 and 10,000 by one, two and three entries, and a
  // single counter collects the 6 dropped ones.
  HostState state(two_pages(), nullptr);
  for (int i = 0; i < 101; ++i) push_message(state, Message{"m", std::nullopt, 0, 0});
  for (int i = 0; i < 1'002; ++i) push_console_line(state, "l");
  for (int i = 0; i < 10'003; ++i) push_request(state, HostRequest::beep());
  EXPECT_EQ(state.messages.size(), 100u);
  EXPECT_EQ(state.console.size(), 1'000u);
  EXPECT_EQ(state.requests.size(), 10'000u);
  EXPECT_EQ(state.dropped, 1u + 2u + 3u);
  // A dropped entry must not be charged to the budget: 100 messages and 1,000 lines of one byte
  // each remain, although 101 and 1,002 were pushed.
  EXPECT_EQ(state.text_bytes, 100u + 1'000u);  // beeps carry no text
}

TEST(Recording, SharesOneTextBudgetAcrossTheLists) {
  HostState state(two_pages(), nullptr);
  const std::string large(4'000'000, 'x');
  // Eight lines of 4,000,000 bytes fit in 32 MiB (33,554,432); a ninth does not.
  for (int i = 0; i < 9; ++i) push_console_line(state, large);
  EXPECT_EQ(state.console.size(), 8u);
  EXPECT_EQ(state.text_bytes, 32'000'000u);
  // What is left of the budget still admits a smaller entry, title included.
  push_message(state, Message{std::string(1'500'000, 'a'), std::string(54'432, 'b'), 0, 0});
  // 32,000,000 + 1,500,000 + 54,432 is exactly 33,554,432, so an entry that lands on the budget is
  // still admitted.
  EXPECT_EQ(state.messages.size(), 1u);
  EXPECT_EQ(state.text_bytes, 33'554'432u);
  // The budget is now full, so the single byte of this name is too much and the request is
  // dropped. With the ninth line that makes two.
  push_request(state, HostRequest::set_focus("f"));
  push_request(state, HostRequest::print());  // no text: still admitted
  EXPECT_EQ(state.requests, (std::vector<HostRequest>{HostRequest::print()}));
  EXPECT_EQ(state.dropped, 2u);
}

TEST(Recording, CountsResetNamesWithTheirOverhead) {
  HostState state(two_pages(), nullptr);
  push_request(state, HostRequest::reset_form({"ab", "cde"}));
  push_request(state, HostRequest::reset_form({}));
  push_request(state, HostRequest::launch_url("https://x"));
  // A reset request costs the bytes of its names plus 24 for each name, here 26 + 27, and the URL
  // costs its 9 bytes. The reset with no names costs nothing but still takes a place in the list.
  EXPECT_EQ(state.text_bytes, (2u + 24u) + (3u + 24u) + 9u);
  EXPECT_EQ(state.requests.size(), 3u);
}

TEST(Recording, CutsRequestTextsToTheShownLength) {
  HostState state(two_pages(), nullptr);
  const std::string long_url(5'000, 'u');
  std::string long_name;
  // 4,100 characters are 8,200 bytes. The limit is 4,096 characters, so the cut keeps 8,192 bytes;
  // a limit on bytes would stop after 2,048 of them.
  for (int i = 0; i < 4'100; ++i) long_name += "\u00e9";  // two bytes each
  push_request(state, HostRequest::launch_url(long_url));
  push_request(state, HostRequest::reset_form({long_name, "short"}));
  ASSERT_EQ(state.requests.size(), 2u);
  EXPECT_EQ(state.requests[0].text, std::string(4'096, 'u') + kEllipsis);
  std::string cut;
  for (int i = 0; i < 4'096; ++i) cut += "\u00e9";
  EXPECT_EQ(state.requests[1].names, (std::vector<std::string>{cut + kEllipsis, "short"}));
  // The cut texts are what counts against the budget.
  EXPECT_EQ(state.text_bytes, (4'096u + 3u) + (8'192u + 3u + 24u) + (5u + 24u));
}

TEST(Recording, ClipsShownTextsByCharacters) {
  // A text of exactly 4,096 characters stays as it is. The ellipsis is added after the kept
  // characters and doesn't replace the last one, so a clipped text has 4,097.
  EXPECT_EQ(clip_shown(std::string(4'096, 'a')), std::string(4'096, 'a'));
  EXPECT_EQ(clip_shown(std::string(4'097, 'a')), std::string(4'096, 'a') + kEllipsis);
  std::string wide;
  for (int i = 0; i < 4'096; ++i) wide += "\U0001F600";  // four bytes each
  // These 4,096 characters take 16,384 bytes and pass whole, which shows that neither bytes nor
  // UTF-16 units are counted.
  EXPECT_EQ(clip_shown(wide), wide);
  EXPECT_EQ(clip_shown(wide + "z"), wide + kEllipsis);
}

TEST(HostState, CopiesTheSharedFieldsOnTheFirstWrite) {
  const SharedFields fields = fields_of({text_field("a", "1"), text_field("b", "2")});
  HostState state(two_pages(), fields);
  EXPECT_EQ(state.fields, fields);  // shared until a write
  // The first write copies the list and the second must reach that same copy, or the "x" would be
  // lost before "y" is added. The changed set holds index 1 once, however often it is written.
  state.field_for_write(1).value = {"x"};
  state.field_for_write(1).value.push_back("y");
  EXPECT_NE(state.fields, fields);
  EXPECT_EQ((*fields)[1], text_field("b", "2"));
  EXPECT_EQ((*state.fields)[1].value, (std::vector<std::string>{"x", "y"}));
  EXPECT_EQ(state.changed, (std::set<std::size_t>{1}));
}

TEST(DateNames, HoldsTheEnglishNames) {
  const DateNames names = date_names();
  EXPECT_EQ(names.months.front(), "January");
  EXPECT_EQ(names.months.back(), "December");
  // The lists count from zero, so index 8 is the ninth month. Weekdays start on Sunday, the same
  // numbering as getDay() in scripts.
  EXPECT_EQ(names.short_months[8], "Sep");
  EXPECT_EQ(names.weekdays.front(), "Sunday");
  EXPECT_EQ(names.short_weekdays.back(), "Sat");
}

// ---- Helpers on script values ------------------------------------------------

class ValueHelpers : public EngineFixture {};

TEST_F(ValueHelpers, ConvertValuesToText) {
  // Null and undefined become the empty text, not the words that String() gives. The other values
  // follow the script's own conversion, so -0 loses its sign and nested arrays flatten to one
  // comma list. A NUL inside a text must survive, which is why that expected string is built with
  // its length.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"undefined", ""},
      {"null", ""},
      {"1.5", "1.5"},
      {"-0", "0"},
      {"true", "true"},
      {"[1, [2, 3]]", "1,2,3"},
      {"'a\\u0000b'", std::string("a\0b", 3)},
      {"'\\ud800x'", "\uFFFDx"},  // an unpaired surrogate
      {"'\\u00e9\\ud83d\\ude00'", "\u00e9\U0001F600"},
  };
  for (const auto& [source, text] : cases) {
    JS::RootedValue value(cx(), eval(source));
    EXPECT_EQ(value_text(cx(), value), text) << source;
  }
  // Conversion can run script code. When that code throws, the helper must return no value and
  // leave the script's own error pending for its caller.
  JS::RootedValue throwing(cx(), eval("({ toString() { throw new Error('nope'); } })"));
  EXPECT_FALSE(value_text(cx(), throwing).has_value());
  EXPECT_EQ(pending_error(), "Error: nope");
}

TEST_F(ValueHelpers, CutDisplayTexts) {
  // 8,194 is twice 4,097: enough units for one character more than is shown, even if each takes
  // two. That extra character tells the cut that an ellipsis is due.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"null", ""},
      {"'x'.repeat(4096)", std::string(4'096, 'x')},
      {"'x'.repeat(4097)", std::string(4'096, 'x') + kEllipsis},
      // Only the first 8,194 units of a huge string are converted.
      {"'y'.repeat(10000000)", std::string(4'096, 'y') + kEllipsis},
  };
  for (const auto& [source, text] : cases) {
    JS::RootedValue value(cx(), eval(source));
    EXPECT_EQ(display_text(cx(), value), text) << source;
  }
  // Characters outside the basic plane take two units each: 4,097 of them
  // are 8,194 units, the most converted whole; 5,000 are more.
  std::string expected;
  for (int i = 0; i < 4'096; ++i) expected += "\U0001F600";
  for (const char* source : {"'\\ud83d\\ude00'.repeat(4097)", "'\\ud83d\\ude00'.repeat(5000)",
                             "'\\ud83d\\ude00'.repeat(5000) + 'tail'"}) {
    JS::RootedValue astral(cx(), eval(source));
    EXPECT_EQ(display_text(cx(), astral), expected + kEllipsis) << source;
  }
  std::string accented;
  for (int i = 0; i < 4'096; ++i) accented += "\u00e9";
  // This character is one unit in the engine and two bytes in UTF-8. 9,000 of them exceed the
  // 8,194 converted units, yet the cut still falls after 4,096 characters.
  JS::RootedValue two_byte(cx(), eval("'\\u00e9'.repeat(9000)"));
  EXPECT_EQ(display_text(cx(), two_byte), accented + kEllipsis);
}

TEST_F(ValueHelpers, ReadTextLists) {
  using Texts = std::vector<std::string>;
  // A value that is not an array becomes one text, so 'a,b' is not split and an object that merely
  // has a length is not read by index. A proxy around an array does count as an array. Holes read
  // as undefined and give empty texts, which keeps later elements at their positions.
  const std::vector<std::pair<std::string, Texts>> cases = {
      {"undefined", {}},
      {"null", {}},
      {"'a,b'", {"a,b"}},
      {"[1, null, undefined, 'x']", {"1", "", "", "x"}},
      {"[]", {}},
      {"({ length: 2, 0: 'a', 1: 'b' })", {"[object Object]"}},
      {"new Proxy([7, 8], {})", {"7", "8"}},
      {"(function () { var a = [1]; a[3] = 4; return a; })()", {"1", "", "", "4"}},
  };
  for (const auto& [source, texts] : cases) {
    JS::RootedValue value(cx(), eval(source));
    EXPECT_EQ(text_list(cx(), value), texts) << source;
  }
  // The array has a length but no elements, so the refusal rests on the length alone. One less,
  // 1,048,576, is admitted below and gives that many empty texts.
  JS::RootedValue huge(cx(), eval("var h = []; h.length = 1048577; h"));
  EXPECT_FALSE(text_list(cx(), huge).has_value());
  EXPECT_EQ(pending_error(), "TypeError: array length exceeds 1048576");
  JS::RootedValue limit(cx(), eval("var l = []; l.length = 1048576; l"));
  EXPECT_EQ(text_list(cx(), limit).value_or(Texts{}).size(), 1'048'576u);
  // Element 0 reads well and element 1 throws. No partial list may come back: the call fails with
  // the thrown value pending.
  JS::RootedValue getter(
      cx(), eval("var g = [1, 2]; Object.defineProperty(g, 1, { get() { throw 'element'; } }); g"));
  EXPECT_FALSE(text_list(cx(), getter).has_value());
  EXPECT_EQ(pending_error(), "element");
}

TEST(ColorComponent, ReadsNumbersByTheDecimalRule) {
  // The whole text must be a number, otherwise the result is 0; there is no trimming and no use of
  // a valid beginning, so "1e" and "1,5" give 0, not 1. Forms that strtod accepts, such as
  // hexadecimal, a leading space or "nan(1)", give 0 too. Overflow becomes infinity and underflow
  // 0.
  const std::vector<std::pair<std::string, double>> cases = {
      {"1", 1},
      {"0.5", 0.5},
      {"-2", -2},
      {"+3", 3},
      {"1.", 1},
      {".25", 0.25},
      {"1e3", 1000},
      {"1E-2", 0.01},
      {"2.5e+1", 25},
      {"x", 0},
      {"", 0},
      {" 1", 0},
      {"1 ", 0},
      {"0x10", 0},
      {"1e", 0},
      {".", 0},
      {"+", 0},
      {"1,5", 0},
      {"1e999", INFINITY},
      {"-1e999", -INFINITY},
      {"1e-999", 0},
      {"INF", INFINITY},
      {"-Infinity", -INFINITY},
      {"infinit", 0},
      {"nan(1)", 0},
  };
  for (const auto& [text, number] : cases) EXPECT_EQ(color_component(text), number) << text;
  // NaN is unequal to itself, so these two texts can't sit in the table compared with EXPECT_EQ.
  EXPECT_TRUE(std::isnan(color_component("NaN")));
  EXPECT_TRUE(std::isnan(color_component("-nan")));
}

TEST_F(ValueHelpers, MakeColorArrays) {
  // Stores the array as a global so that a script can list it as "type:value" pairs, which tells
  // the number 1 from the text "1". The rooted handles keep the array alive while the engine
  // allocates.
  const auto shown = [this](const std::optional<std::vector<std::string>>& color) {
    JS::RootedObject array(cx(), color_array(cx(), color));
    EXPECT_TRUE(array);
    JS::RootedValue value(cx(), JS::ObjectValue(*array));
    JS::RootedObject global(cx(), context_->global());
    EXPECT_TRUE(JS_SetProperty(cx(), global, "shown", value));
    return value_text(cx(), eval("shown.map(function (c) { return typeof c + ':' + c; }).join(' ')"))
        .value_or("?");
  };
  // An unset colour becomes the one-element array ["T"].
  EXPECT_EQ(shown(std::nullopt), "string:T");
  EXPECT_EQ(shown(std::vector<std::string>{"RGB", "1", "x", "0.5"}),
            "string:RGB number:1 number:0 number:0.5");
  EXPECT_EQ(shown(std::vector<std::string>{"G"}), "string:G");
  // An empty colour (a script stored null) is not the unset one.
  EXPECT_EQ(shown(std::vector<std::string>{}), "");
}

// ---- The host state in the context ------------------------------------------

TEST_F(ValueHelpers, FindFieldsByTheirExactName) {
  // Two fields share the name "a.b", and the lookup returns the first, index 0. Case matters, and
  // "a", the part before the dot, matches nothing.
  make(engine::CodeFromStrings::Refuse,
       fields_of({text_field("a.b", "1"), text_field("A.b", "2"), text_field("a.b", "3")}));
  EXPECT_EQ(find_field(cx(), "a.b"), 0u);
  EXPECT_EQ(find_field(cx(), "A.b"), 1u);
  EXPECT_EQ(field_snapshot(cx(), "A.b").value_or(FieldSnapshot{}), text_field("A.b", "2"));
  EXPECT_FALSE(find_field(cx(), "a").has_value());
  EXPECT_EQ(pending_error(), "TypeError: no field named a");
  // A null field list must act like an empty one and give the ordinary missing-field error.
  make(engine::CodeFromStrings::Refuse, nullptr);
  EXPECT_FALSE(find_field(cx(), "a.b").has_value());
  EXPECT_EQ(pending_error(), "TypeError: no field named a.b");
}

TEST_F(ValueHelpers, ThrowsWhenTheHostIsNotSetUp) {
  // Without a state pointer in the context, state() must raise a script error, and find_field must
  // pass the same one on.
  engine::set_data<StateCell>(cx(), nullptr);
  EXPECT_FALSE(state(cx()).has_value());
  EXPECT_EQ(pending_error(), "TypeError: the script host is not set up");
  EXPECT_FALSE(find_field(cx(), "a").has_value());
  EXPECT_EQ(pending_error(), "TypeError: the script host is not set up");
}

TEST_F(ValueHelpers, LendsTheStateToOneBorrowerAtATime) {
  {
    // The inner block sets how long the loan lasts. While `first` lives, a second request gets no
    // value and marks the context with an internal error; leaving the block returns the state.
    auto first = state(cx());
    ASSERT_TRUE(first.has_value());
    EXPECT_FALSE(context_->internal_error());
    EXPECT_FALSE(state(cx()).has_value());
    EXPECT_TRUE(context_->internal_error());
  }
  EXPECT_FALSE(cell_->borrowed);
}

}  // namespace
}  // namespace vexa::js::host
