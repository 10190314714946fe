/*
 * These tests pin down how tool arguments are read from JSON: which values are accepted, what
 * counts as absent, and the exact error text. Most are tables that pair a JSON text with the
 * expected outcome of one or more readers, turned into a string: "-" for absent, "=" and the value
 * for success, or the message itself. Readers that return strings hand out views into the JSON, so
 * several tests keep the parsed value in a named variable while the result is in use. A member set
 * to null is treated like a missing one throughout.
 */
#include "automation/arguments.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace vexa::automation::args {
namespace {

using Json = nlohmann::json;

// Returns the value itself, so a call written inside an expression gives a temporary that ends
// with that statement. Keep it in a variable when the reader returns string views.
Json parse(std::string_view text) { return Json::parse(text); }

// The message of a failed read, or "" for a success.
template <class T>
std::string message_of(const Read<T>& read) {
  // An empty text can stand for success because none of the messages expected here is empty. Every
  // failure that passes through here is also checked to be an InvalidArgument.
  if (read) return "";
  EXPECT_EQ(read.error().kind(), ToolError::Kind::InvalidArgument);
  return read.error().message();
}

// One text goes through five readers, so each row shows side by side how they differ on the same
// value.
TEST(Arguments, IntegersNumbersStringsAndBooleans) {
  struct Case {
    const char* args;
    // Each reader's outcome on member "v": the value as text, "-" for
    // absent, or the error message.
    std::string require_int, opt_int, opt_number, require_str, opt_bool;
  };
  // Arguments that are not an object, such as [1], read as having no members. The integer readers
  // accept the full signed 64-bit range but refuse 9223372036854775808, one above it, and also 1.0
  // and 1e3, because a number written as a decimal or with an exponent is not an integer here even
  // when whole. The number reader takes all of these. An empty string is a present value, shown as
  // "=", and "5" is never turned into a number.
  const std::vector<Case> cases = {
      {R"({})", "missing argument v", "-", "-", "missing argument v", "-"},
      {R"({"v": null})", "missing argument v", "-", "-", "missing argument v", "-"},
      {R"({"V": 1})", "missing argument v", "-", "-", "missing argument v", "-"},
      {R"([1])", "missing argument v", "-", "-", "missing argument v", "-"},
      {R"("v")", "missing argument v", "-", "-", "missing argument v", "-"},
      {R"({"v": -3})", "=-3", "=-3", "=-3", "v must be a string", "v must be true or false"},
      {R"({"v": 9223372036854775807})", "=9223372036854775807", "=9223372036854775807",
       "=9.223372036854776e+18", "v must be a string", "v must be true or false"},
      {R"({"v": -9223372036854775808})", "=-9223372036854775808", "=-9223372036854775808",
       "=-9.223372036854776e+18", "v must be a string", "v must be true or false"},
      {R"({"v": 9223372036854775808})", "v must be an integer", "v must be an integer",
       "=9.223372036854776e+18", "v must be a string", "v must be true or false"},
      {R"({"v": 18446744073709551615})", "v must be an integer", "v must be an integer",
       "=1.8446744073709552e+19", "v must be a string", "v must be true or false"},
      {R"({"v": 1.0})", "v must be an integer", "v must be an integer", "=1", "v must be a string",
       "v must be true or false"},
      {R"({"v": 1e3})", "v must be an integer", "v must be an integer", "=1000", "v must be a string",
       "v must be true or false"},
      {R"({"v": "5"})", "v must be an integer", "v must be an integer", "v must be a number", "=5",
       "v must be true or false"},
      {R"({"v": ""})", "v must be an integer", "v must be an integer", "v must be a number", "=",
       "v must be true or false"},
      {R"({"v": true})", "v must be an integer", "v must be an integer", "v must be a number",
       "v must be a string", "=true"},
      {R"({"v": 1})", "=1", "=1", "=1", "v must be a string", "v must be true or false"},
      {R"({"v": [1]})", "v must be an integer", "v must be an integer", "v must be a number",
       "v must be a string", "v must be true or false"},
  };
  // Handles both the required readers, whose result is the value, and the optional ones, whose
  // result is a std::optional inside the Read. The requires test picks the branch at compile time,
  // and that works only because the lambda is generic: for a fixed type, a missing has_value would
  // be a compile error instead of false.
  const auto show = [](const auto& read) -> std::string {
    if (!read) return message_of(read);
    if constexpr (requires { read->has_value(); }) {
      if (!read->has_value()) return "-";
      // The first star opens the Read and the second the optional inside it.
      return "=" + fmt::format("{}", **read);
    } else {
      return "=" + fmt::format("{}", *read);
    }
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    const Json args = parse(c.args);
    EXPECT_EQ(show(require_int(args, "v")), c.require_int);
    EXPECT_EQ(show(opt_int(args, "v")), c.opt_int);
    EXPECT_EQ(show(opt_number(args, "v")), c.opt_number);
    EXPECT_EQ(show(require_str(args, "v")), c.require_str);
    // The optional reader has no column of its own, as it must agree with require_str on
    // everything except absence, where it succeeds with no value instead of failing.
    auto optional_text = opt_str(args, "v");
    if (c.require_str == "missing argument v") {
      ASSERT_TRUE(optional_text);
      EXPECT_FALSE(optional_text->has_value());
    } else {
      EXPECT_EQ(show(optional_text), c.require_str);
    }
    EXPECT_EQ(show(opt_bool(args, "v")), c.opt_bool);
  }
}

// A schema's minimum is enforced, never used in place of a smaller value.
TEST(Arguments, IntegersWithAMinimum) {
  // "least" is the smallest accepted value, itself included.
  struct Case {
    const char* args;
    std::int64_t least;
    std::string expected;  // the value as text, "-" for absent, or the error message
  };
  // The type is settled before the minimum: 1.5 is above 1 and still fails as not an integer. An
  // absent or null member passes whatever the minimum is, and the minimum is not supplied in its
  // place.
  const std::vector<Case> cases = {
      {R"({})", 1, "-"},
      {R"({"v": null})", 1, "-"},
      {R"({"v": 1})", 1, "=1"},
      {R"({"v": 9223372036854775807})", 1, "=9223372036854775807"},
      {R"({"v": 0})", 1, "v must be 1 or more"},
      {R"({"v": -1})", 1, "v must be 1 or more"},
      {R"({"v": -9223372036854775808})", 1, "v must be 1 or more"},
      {R"({"v": 0})", 0, "=0"},
      {R"({"v": -1})", 0, "v must be 0 or more"},
      {R"({"v": 1.5})", 1, "v must be an integer"},
      {R"({"v": "2"})", 1, "v must be an integer"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    const auto read = opt_int_from(parse(c.args), "v", c.least);
    const std::string shown = !read ? message_of(read) : !*read ? "-" : fmt::format("={}", **read);
    EXPECT_EQ(shown, c.expected);
  }
}

// Comparing the data pointers shows that the readers return the characters stored in the JSON
// value and not a copy. The caller therefore has to keep the arguments alive and unchanged for as
// long as it uses the strings.
TEST(Arguments, StringsAreViewsOfTheArguments) {
  const Json args = parse(R"({"s": "text", "l": ["a", "b"]})");
  auto s = require_str(args, "s");
  ASSERT_TRUE(s);
  EXPECT_EQ(s->data(), args["s"].get_ref<const std::string&>().data());
  auto l = require_str_list(args, "l");
  ASSERT_TRUE(l);
  EXPECT_EQ((*l)[1].data(), args["l"][1].get_ref<const std::string&>().data());
}

// Points are read into a float and limited to a million in either direction, both ends included.
TEST(Arguments, Points) {
  struct Case {
    const char* args;
    std::optional<float> value;
    std::string error;
  };
  const std::string between = "x must be between -1000000 and 1000000 points";
  // The range is checked on the number as given, before it can lose precision as a float:
  // -1000000.5 is refused although it is only half a point outside. Rows with neither a value nor
  // an error mean a successful read of an absent member.
  const std::vector<Case> cases = {
      {R"({"x": 1000000})", 1000000.0f, ""},
      {R"({"x": -1000000})", -1000000.0f, ""},
      {R"({"x": 1000000.0})", 1000000.0f, ""},
      {R"({"x": 0.1})", 0.1f, ""},
      {R"({"x": -1000000.5})", std::nullopt, between},
      {R"({"x": 1000001})", std::nullopt, between},
      {R"({"x": 18446744073709551615})", std::nullopt, between},
      {R"({"x": 1e300})", std::nullopt, between},
      {R"({"x": "5"})", std::nullopt, "x must be a number"},
      {R"({"x": null})", std::nullopt, ""},
      {R"({})", std::nullopt, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    auto read = opt_points(parse(c.args), "x");
    EXPECT_EQ(message_of(read), c.error);
    if (read) {
      EXPECT_EQ(*read, c.value);
    }
  }
  // A value that is not a number cannot pass the range check.
  Json nan = Json::object();
  // JSON text has no way to write NaN, so it is set in code. Every ordered comparison with NaN is
  // false, so a check that only looked for "too small" or "too large" would let it through.
  nan["x"] = std::numeric_limits<double>::quiet_NaN();
  EXPECT_EQ(message_of(opt_points(nan, "x")), between);
}

TEST(Arguments, Lists) {
  struct Case {
    const char* args;
    std::string int_list;   // "-" absent, "=a,b" values, or the message
    std::string positions;  // likewise
    std::string str_list;   // likewise
  };
  // Positions are converted from 1-based to 0-based with order and repeats kept, so 3,1,3 becomes
  // 2,0,2. A wrong element type outranks a bad position: [-2, "x"] complains about integers
  // although -2 comes first. An empty array is a given, empty list ("="), not an absent one. The
  // result "=a," is two strings, the second of them empty.
  const std::vector<Case> cases = {
      {R"({"pages": [3, 1, 3]})", "=3,1,3", "=2,0,2", "pages must be an array of strings"},
      {R"({"pages": []})", "=", "=", "="},
      {R"({"pages": null})", "-", "-", "missing argument pages"},
      {R"({})", "-", "-", "missing argument pages"},
      {R"({"pages": [1, "2"]})", "pages must be an array of integers", "pages must be an array of integers",
       "pages must be an array of strings"},
      {R"({"pages": [1, 2.0]})", "pages must be an array of integers", "pages must be an array of integers",
       "pages must be an array of strings"},
      {R"({"pages": [1, null]})", "pages must be an array of integers", "pages must be an array of integers",
       "pages must be an array of strings"},
      {R"({"pages": 1})", "pages must be an array of integers", "pages must be an array of integers",
       "pages must be an array of strings"},
      {R"({"pages": [1, 0]})", "=1,0", "pages must be 1-based positions",
       "pages must be an array of strings"},
      {R"({"pages": [-2, "x"]})", "pages must be an array of integers", "pages must be an array of integers",
       "pages must be an array of strings"},
      {R"({"pages": ["a", ""]})", "pages must be an array of integers", "pages must be an array of integers",
       "=a,"},
      {R"({"pages": ["a", 1]})", "pages must be an array of integers", "pages must be an array of integers",
       "pages must be an array of strings"},
  };
  // As in the scalar test, the branch depends on whether the reader wraps its list in an optional.
  const auto show = [](const auto& read) -> std::string {
    if (!read) return message_of(read);
    const auto* list = &*read;
    if constexpr (requires { read->has_value(); }) {
      if (!read->has_value()) return "-";
      return "=" + fmt::format("{}", fmt::join(**read, ","));
    } else {
      return "=" + fmt::format("{}", fmt::join(*list, ","));
    }
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    // Held in a variable because the string list shown below consists of views into it.
    const Json args = parse(c.args);
    EXPECT_EQ(show(opt_int_list(args, "pages")), c.int_list);
    EXPECT_EQ(show(opt_positions(args, "pages")), c.positions);
    EXPECT_EQ(show(require_str_list(args, "pages")), c.str_list);
  }
}

TEST(Arguments, BookmarkPathAndPageNumbers) {
  struct PathCase {
    const char* args;
    std::vector<std::uint64_t> path;
    std::string error;
  };
  // The path is required and has to name at least one position, so an empty array gets an error of
  // its own. Positions become 0-based, so [2, 1] gives {1, 0}.
  const std::vector<PathCase> paths = {
      {R"({"path": [2, 1]})", {1, 0}, ""},
      {R"({"path": []})", {}, "path must not be empty"},
      {R"({"path": null})", {}, "missing argument path"},
      {R"([2])", {}, "missing argument path"},
      {R"({"path": [0]})", {}, "path must be 1-based positions"},
      {R"({"path": ["1"]})", {}, "path must be an array of integers"},
  };
  for (const auto& c : paths) {
    SCOPED_TRACE(c.args);
    auto read = bookmark_path(parse(c.args));
    EXPECT_EQ(message_of(read), c.error);
    if (read) {
      EXPECT_EQ(*read, c.path);
    }
  }

  struct PageCase {
    std::vector<std::int64_t> numbers;
    std::vector<std::uint64_t> indexes;
    std::string error;
  };
  // The first number below 1 is the one reported: {2, 0, -5} names 0. The smallest 64-bit value
  // shows that the check has to come before the subtraction, which would overflow on it; the
  // largest converts to 9223372036854775806. Unlike a bookmark path, an empty list is accepted.
  const std::vector<PageCase> pages = {
      {{3, 1, 3}, {2, 0, 2}, ""},
      {{}, {}, ""},
      {{2, 0, -5}, {}, "page numbers start at 1 (got 0)"},
      {{-5, 0}, {}, "page numbers start at 1 (got -5)"},
      {{std::numeric_limits<std::int64_t>::min()}, {}, "page numbers start at 1 (got -9223372036854775808)"},
      {{std::numeric_limits<std::int64_t>::max()}, {9223372036854775806u}, ""},
  };
  for (const auto& c : pages) {
    auto read = page_number(c.numbers);
    EXPECT_EQ(message_of(read), c.error);
    if (read) {
      EXPECT_EQ(*read, c.indexes);
    }
  }
}

TEST(Arguments, FixedSizeArrays) {
  // The same member is read by three readers, so a row shows which of them accept a given shape.
  struct Case {
    const char* args;
    std::string rect;   // "-" absent, "ok", or the message
    std::string rect4;  // of the member "rect"
    std::string point;  // of the member "rect" read as a point
  };
  const std::string not4 = "rect must be an array of 4 numbers";
  const std::string not2 = "rect must be an array of 2 numbers";
  const std::string four = "rect must be 4 numbers";
  // rect and point want an array of exactly the right length made up only of numbers. rect4 first
  // drops what is not a number and then wants four left, so ["a", 1, 2, 3, 4] passes there and
  // fails for rect, while [1, 2, "3", 4] leaves three and fails for both.
  const std::vector<Case> cases = {
      {R"({"rect": [1, 2, 3, 4]})", "ok", "ok", not2},
      {R"({"rect": [1.5, -2, 3e2, 0]})", "ok", "ok", not2},
      {R"({"rect": null})", "-", "-", "-"},
      {R"({})", "-", "-", "-"},
      {R"([1, 2, 3, 4])", "-", "-", "-"},
      {R"({"rect": [1, 2, 3]})", not4, four, not2},
      {R"({"rect": [1, 2]})", not4, four, "ok"},
      {R"({"rect": []})", not4, four, not2},
      {R"({"rect": [1, 2, "3", 4]})", not4, four, not2},
      {R"({"rect": ["a", 1, 2, 3, 4]})", not4, "ok", not2},
      {R"({"rect": [1, 2, 3, 4, 5]})", not4, four, not2},
      {R"({"rect": "1 2 3 4"})", not4, four, not2},
      {R"({"rect": {"x": 1}})", not4, four, not2},
  };
  // Reports only whether a value came back; the values themselves are checked after the table.
  const auto show = [](const auto& read) -> std::string {
    if (!read) return message_of(read);
    return read->has_value() ? "ok" : "-";
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    const Json args = parse(c.args);
    EXPECT_EQ(show(rect(args)), c.rect);
    EXPECT_EQ(show(rect4(args, "rect")), c.rect4);
    EXPECT_EQ(show(point(args, "rect")), c.point);
  }

  const Json args = parse(R"({"rect": [4, 3, 2, 1], "to": [5, 6], "corners": [1, 2, 3, 4, 5, 6, 7, 8],
                              "crop": [1], "bad": [1, 2, 3, 4, 5, 6, 7]})");
  EXPECT_EQ(*rect(args), (std::array<double, 4>{4, 3, 2, 1}));  // order kept
  EXPECT_EQ(*require_rect(args, "a rectangle"), (std::array<double, 4>{4, 3, 2, 1}));
  // The caller passes in what the rectangle is for, and that text opens the message when the
  // member is missing.
  EXPECT_EQ(message_of(require_rect(Json::object(), "a text box")), "a text box needs `rect`");
  EXPECT_EQ(*require_point(args, "to", "a line"), (std::array<double, 2>{5, 6}));
  EXPECT_EQ(message_of(require_point(args, "from", "a line")), "a line needs `from`");
  // A member that is present but malformed gets the shape message instead of the "needs" one, so
  // the two mistakes can be told apart.
  EXPECT_EQ(message_of(require_point(parse(R"({"from": [1]})"), "from", "a line")),
            "from must be an array of 2 numbers");
  EXPECT_EQ((**corners(args))[7], 8);
  EXPECT_EQ(message_of(corners(parse(R"({"corners": [1, 2, 3, 4, 5, 6, 7]})"))),
            "corners must be an array of 8 numbers");
  EXPECT_EQ(message_of(rect4(args, "crop")), "crop must be 4 numbers");
  // Non-finite numbers (only possible in values built in code) are refused.
  Json inf = Json::object();
  // The infinite value sits in an array of the right length, so the finiteness check alone can
  // cause this refusal.
  inf["rect"] = Json::array({1.0, 2.0, std::numeric_limits<double>::infinity(), 4.0});
  EXPECT_EQ(message_of(rect(inf)), not4);
}

TEST(Arguments, ElementReadersThroughCollectList) {
  // Per-file page ranges: the position counts from 0.
  auto ranges = collect_list(parse(R"([null, "1-3", 7, "x"])"), page_ranges_per_file);
  EXPECT_EQ(message_of(ranges), "pages[2] must be a range string or null");
  const Json list = parse(R"([null, "1-3"])");  // the texts are views into it
  auto good = collect_list(list, page_ranges_per_file);
  ASSERT_TRUE(good);
  EXPECT_EQ(*good, (std::vector<std::optional<std::string_view>>{std::nullopt, "1-3"}));
  EXPECT_EQ(message_of(collect_list(parse(R"([{}])"), page_ranges_per_file)),
            "pages[0] must be a range string or null");

  auto empty = collect_list(Json::array(), page_ranges_per_file);
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());

  // Only the number of names is checked, since the parsed list no longer exists after this
  // statement.
  auto fields = collect_list(parse(R"(["a.b", "c"])"), forms::calculate_field_names);
  ASSERT_TRUE(fields);
  EXPECT_EQ(fields->size(), 2u);
  EXPECT_EQ(message_of(collect_list(parse(R"(["a", 1])"), forms::calculate_field_names)),
            "calculate fields must be field names (strings)");

  // Folders: the path policy resolves strings; other kinds are refused
  // before any path is looked at.
  const PathPolicy open_policy;
  // Binds the path policy so that the reader takes a single element, as collect_list needs. The
  // "." used below exists wherever the tests run, so no folder has to be made.
  const auto folder = [&](const Json& element) { return directory(open_policy, element); };
  EXPECT_EQ(message_of(collect_list(parse(R"([".", 3])"), folder)), "directory must be a path");
  auto folders = collect_list(parse(R"(["."])"), folder);
  ASSERT_TRUE(folders) << folders.error().fmt();
  EXPECT_EQ(folders->size(), 1u);

  // The second argument is the name of the field and becomes the prefix of the message.
  const auto list_value = [](const Json& element) { return forms::list_values(element, "form.choice"); };
  EXPECT_EQ(message_of(collect_list(parse(R"(["a", 2])"), list_value)),
            "form.choice: list values must be strings");
  EXPECT_EQ(collect_list(parse(R"(["a", "b"])"), list_value)->size(), 2u);
}

TEST(Arguments, DiscardCategories) {
  struct Case {
    const char* list;
    std::string result;  // "=a,b" or the message
  };
  // Names are compared exactly, case included. What is not recognized is quoted back as JSON, so a
  // string appears with its quotes, 3 without and an object in compact form. A bare "metadata"
  // outside an array is refused as a whole, even though the name itself is a known one.
  const std::vector<Case> cases = {
      {R"(["metadata", "private-data"])", "=metadata,private-data"},
      {R"([])", "="},
      {R"(["metadata", "secrets"])", R"(unknown discard category "secrets")"},
      {R"(["Metadata"])", R"(unknown discard category "Metadata")"},
      {R"(["comments", 3])", "unknown discard category 3"},
      {R"([{"a": [1, 2]}])", R"(unknown discard category {"a":[1,2]})"},
      {R"("metadata")", R"(unknown discard category "metadata")"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.list);
    // The parsed list is gone once this statement ends, so the names returned must not point into
    // it, unlike the strings of the other list readers.
    auto read = discard_categories(parse(c.list));
    EXPECT_EQ(read ? "=" + fmt::format("{}", fmt::join(*read, ",")) : message_of(read), c.result);
  }
  // Runs through the table of known names itself, so a category added there is covered here
  // without a new case.
  for (auto name : DISCARD_CATEGORIES) {
    auto one = discard_categories(Json::array({std::string(name)}));
    ASSERT_TRUE(one);
    EXPECT_EQ(one->at(0), name);
  }
}

TEST(Arguments, LenientListHelpers) {
  // Elements that are not numbers are skipped, true among them, and a value that is not an array
  // gives an empty result.
  EXPECT_EQ(numbers(parse(R"(["a", 1, 2.5, null, -3, true])")), (std::vector<double>{1, 2.5, -3}));
  EXPECT_TRUE(numbers(parse(R"({"a": 1})")).empty());

  // This reader is all or nothing: one wrong element gives no list at all. The caller can tell an
  // empty array, which is a valid empty list, from a value that could not be read.
  EXPECT_EQ(f64_list(parse(R"([1, 2.5, -3])")), (std::vector<double>{1, 2.5, -3}));
  EXPECT_EQ(f64_list(parse(R"([])")), std::vector<double>{});
  EXPECT_EQ(f64_list(parse(R"([1, "2"])")), std::nullopt);
  EXPECT_EQ(f64_list(parse(R"(3)")), std::nullopt);

  constexpr std::string_view names[] = {"points", "units_per_point", "page_distance"};
  // A member counts when it is present and not null, whatever its value, so [] and 0 count as
  // given. Arguments that are not an object count as 0.
  EXPECT_EQ(count_given(parse(R"({"points": null, "units_per_point": 2})"), names), 1u);
  EXPECT_EQ(count_given(parse(R"({"points": [], "units_per_point": 2, "page_distance": 0})"), names), 3u);
  EXPECT_EQ(count_given(parse(R"([1])"), names), 0u);

  // Kept in a variable because the result holds views into it. Each element keeps its place, with
  // an empty entry for null or a wrong type, so entry i of the result still belongs to element i
  // of the input.
  const Json passwords = parse(R"(["pw", null, 3])");
  EXPECT_EQ(optional_strings(passwords),
            (std::vector<std::optional<std::string_view>>{"pw", std::nullopt, std::nullopt}));
  // Only integers of 0 or more are kept, up to the unsigned 64-bit maximum. -1, 2.0 and "3" become
  // empty entries without an error, and 0 stays a real value.
  EXPECT_EQ(optional_integers(parse(R"([1, null, 0, -1, 2.0, "3", 18446744073709551615])")),
            (std::vector<std::optional<std::uint64_t>>{1, std::nullopt, 0, std::nullopt, std::nullopt,
                                                       std::nullopt, 18446744073709551615u}));
}

TEST(Arguments, TypeError) {
  // The second argument is the wording for the expected type, and the message is the member's name
  // followed by "must be" and that wording. For this kind of error fmt() adds no prefix.
  const ToolError e = type_error("doc", AN_INTEGER);
  EXPECT_EQ(e.kind(), ToolError::Kind::InvalidArgument);
  EXPECT_EQ(e.fmt(), "doc must be an integer");
  EXPECT_EQ(missing("doc").fmt(), "missing argument doc");
}

}  // namespace
}  // namespace vexa::automation::args
