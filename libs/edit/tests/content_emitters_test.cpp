// Writing edited operations back by splicing the joined content: untouched
// bytes stay, new operations are written where they belong, and each
// content stream stays a stream of its own.
#include "edit/content_emitters.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace vexa::edit {
namespace {

using content::Operation;

// The text is copied into a std::string, so the operation does not depend on the caller's view.
// The cases expect it written as "(b) Tj" plus a line break, which separates it from whatever
// follows.
std::vector<Operation> shows(std::string_view text) {
  return {Operation::create("Tj", {cos::Object::string(std::string(text))})};
}

using Emit = std::function<std::vector<cos::Bytes>(const JoinedContent&, std::span<const Operation>)>;

// Keys are operation indexes counted from 0, operands not counted: in "BT /F1 12 Tf (a) Tj ET" the
// Tj is 2. An empty list deletes the operation. The map is captured by value because the case
// table calls the lambda after this function has returned.
Emit by_operation(OperationReplacements replacements) {
  return [replacements](const JoinedContent& joined, std::span<const Operation> ops) {
    return emit_content_by_operation(joined, ops, replacements);
  };
}
// `at` counts the operations before any drop: with {1, 2, 99} dropped from "BT (a) Tj (b) Tj ET",
// 3 still means ET, and 99 matches nothing. The operation at `at` stays unless it is listed in
// `dropped`.
Emit insert(std::uint64_t at, std::vector<Operation> inserted, DroppedOperations dropped) {
  return [=](const JoinedContent& joined, std::span<const Operation> ops) {
    return emit_content_insert(joined, ops, at, inserted, dropped);
  };
}
// Unlike insert, the operation at `at` goes even when `dropped` is empty. With `at` equal to the
// number of operations there is none to remove, and the new ones are appended.
Emit replace(std::uint64_t at, std::vector<Operation> inserted, DroppedOperations dropped) {
  return [=](const JoinedContent& joined, std::span<const Operation> ops) {
    return emit_content_replace(joined, ops, at, inserted, dropped);
  };
}

TEST(ContentEmitters, SpliceOnlyTheTouchedOperations) {
  struct Case {
    const char* name;
    std::vector<std::string> streams;
    Emit emit;
    // One entry for each input stream, including streams left with blanks only, as the comparison
    // covers the count too.
    std::vector<std::string> expected;
  };
  // A line break precedes new operations only where the byte before them is not already a blank; a
  // NUL byte gets one as well. The NUL strings pass their length (10 and 12), since a plain
  // literal would end at the NUL.
  const std::vector<Case> cases = {
      {"replace after a blank",
       {"BT /F1 12 Tf (a) Tj ET"},
       by_operation({{2, shows("b")}}),
       {"BT /F1 12 Tf (b) Tj\n ET"}},
      {"replace right after a token", {"BT(a)Tj ET"}, by_operation({{1, shows("b")}}), {"BT\n(b) Tj\n ET"}},
      {"replace after a NUL byte",
       {std::string("q\0(a) Tj Q", 10)},
       by_operation({{1, shows("b")}}),
       {std::string("q\0\n(b) Tj\n Q", 12)}},
      {"delete leaves the blanks around", {"q (a) Tj Q"}, by_operation({{1, {}}}), {"q  Q"}},
      {"untouched bytes keep their form",
       {"q % note\n1.50 0 0 1.0 0 0 cm (a) Tj Q"},
       by_operation({{2, {}}}),
       {"q % note\n1.50 0 0 1.0 0 0 cm  Q"}},
      {"map entry past the end places nothing", {"q Q"}, by_operation({{3, shows("b")}}), {"q Q"}},
      {"map entry at the end appends", {"q Q"}, by_operation({{2, shows("b")}}), {"q Q\n(b) Tj\n"}},
      {"insert before a kept operation", {"BT ET"}, insert(1, shows("x"), {}), {"BT (x) Tj\nET"}},
      {"insert in place of a dropped operation",
       {"BT (a) Tj ET"},
       insert(1, shows("x"), {1}),
       {"BT (x) Tj\n ET"}},
      {"insert and drop elsewhere",
       {"BT (a) Tj (b) Tj ET"},
       insert(3, shows("x"), {1, 2, 99}),
       {"BT   (x) Tj\nET"}},
      {"insert nothing, only drop", {"BT (a) Tj ET"}, insert(1, {}, {1}), {"BT  ET"}},
      {"replace an operation not dropped", {"BT (a) Tj ET"}, replace(1, shows("x"), {}), {"BT (x) Tj\n ET"}},
      {"replace and drop", {"BT (a) Tj ET"}, replace(1, shows("x"), {1, 2}), {"BT (x) Tj\n "}},
      {"append after a token", {"q", "Q"}, insert(2, shows("x"), {}), {"q", "Q\n(x) Tj\n"}},
      {"append after white space", {"q", "Q\n"}, replace(2, shows("x"), {}), {"q", "Q\n(x) Tj\n"}},
      {"append to a page without operations", {"", ""}, insert(0, shows("x"), {}), {"", "(x) Tj\n"}},
      {"append to a stream of a comment", {"% c\n"}, insert(0, shows("x"), {}), {"% c\n(x) Tj\n"}},
      {"index past the end places nothing", {"q Q"}, insert(5, shows("x"), {}), {"q Q"}},
      {"second stream only",
       {"q 1 0 0 1 0 0 cm", "BT (a) Tj ET Q"},
       by_operation({{3, shows("b")}}),
       {"q 1 0 0 1 0 0 cm", "BT (b) Tj\n ET Q"}},
      {"a stream emptied of operations stays",
       {"q", "  (a) Tj  ", "Q"},
       by_operation({{1, {}}}),
       {"q", "    ", "Q"}},
  };
  for (const Case& c : cases) {
    std::vector<cos::Bytes> streams;
    for (const std::string& s : c.streams) streams.emplace_back(s.begin(), s.end());
    const JoinedContent joined = join_streams(streams);
    // Indexes run on across streams: in "second stream only", q is 0, cm 1, BT 2 and the replaced
    // Tj 3.
    const content::Content parsed = content::parse(joined.bytes, joined.ends);
    std::vector<std::string> got;
    for (const cos::Bytes& stream : c.emit(joined, parsed.operations))
      got.emplace_back(stream.begin(), stream.end());
    // A failed EXPECT lets the remaining cases run, so the name is needed to tell which one
    // failed.
    EXPECT_EQ(got, c.expected) << c.name;
  }
}

}  // namespace
}  // namespace vexa::edit
