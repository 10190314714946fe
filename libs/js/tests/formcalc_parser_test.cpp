/*
 * Turns FormCalc source into syntax trees and compares them, written as text, with the expected
 * shape or error. The parsed helper runs the source through lex and hands the resulting block to
 * the dump overloads, which call each other down the tree. Most tests are tables of source and
 * expected text. The last test drives a Parser by hand, since it looks at the position, depth and
 * current token that the text form does not show.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "js/formcalc/syntax.hpp"

namespace vexa::js::formcalc {
namespace {

// Syntax trees as S-expressions, so that a table can hold them.
std::string dump(const Expr& e);
// These declarations come first because the overloads are mutually recursive: an expression holds
// further expressions through ExprPtr, and statements hold blocks of statements.
std::string dump(const Block& block);

// A null pointer stands for a part that the source left out, such as the value of a bare return,
// the initial value in "var x" or the step of a for loop. Those print as none.
std::string dump(const ExprPtr& e) { return e ? dump(*e) : "none"; }

// std::visit needs an overload for each alternative of the node, so a new kind of expression does
// not compile here until it has a text form.
std::string dump(const Expr& e) {
  struct Visitor {
    std::string operator()(const expr::Number& n) const { return fmt::format("{}", n.value); }
    std::string operator()(const expr::String& s) const { return fmt::format("\"{}\"", s.text); }
    std::string operator()(const expr::Null&) const { return "null"; }
    std::string operator()(const expr::Name& n) const { return n.name; }
    std::string operator()(const expr::Member& m) const {
      return fmt::format("(. {} {})", dump(m.base), m.name);
    }
    std::string operator()(const expr::Descendant& d) const {
      return fmt::format("(.. {} {})", dump(d.base), d.name);
    }
    // An index has one of three forms, and the one present fills the contents. a[*] prints as *,
    // a[+1] as "rel 1", and a[i + 1] as the tree of its expression.
    std::string operator()(const expr::Index& i) const {
      std::string contents;
      if (std::holds_alternative<IndexAll>(i.index)) contents = "*";
      if (const auto* r = std::get_if<IndexRelative>(&i.index)) contents = fmt::format("rel {}", r->offset);
      if (const auto* x = std::get_if<IndexExpr>(&i.index)) contents = dump(x->expr);
      return fmt::format("([] {} {})", dump(i.base), contents);
    }
    // Each argument brings its own leading space, so a call without arguments prints as (call f).
    std::string operator()(const expr::Call& c) const {
      std::string out = "(call " + dump(c.callee);
      for (const auto& a : c.args) out += " " + dump(a);
      return out + ")";
    }
    std::string operator()(const expr::Negate& n) const { return "(neg " + dump(n.operand) + ")"; }
    std::string operator()(const expr::Not& n) const { return "(not " + dump(n.operand) + ")"; }
    // The symbol comes from the operator and not from the source text, so "a eq b" and "a == b"
    // print alike.
    std::string operator()(const expr::Binary& b) const {
      return fmt::format("({} {} {})", op_symbol(b.op), dump(b.left), dump(b.right));
    }
  };
  return std::visit(Visitor{}, e.node);
}

std::string dump(const Stmt& s) {
  struct Visitor {
    std::string operator()(const stmt::Var& v) const {
      return fmt::format("(var {} {})", v.name, dump(v.init));
    }
    std::string operator()(const stmt::Assign& a) const {
      return fmt::format("(= {} {})", dump(a.target), dump(a.value));
    }
    std::string operator()(const stmt::Expression& e) const { return dump(e.expr); }
    // Branches print in source order, each as a condition with its body. A do block also arrives
    // here, as a branch with the condition 1: "do x = 1 end" prints as (if (1 {(= x 1)})).
    std::string operator()(const stmt::If& i) const {
      std::string out = "(if";
      for (const auto& [condition, body] : i.branches)
        out += fmt::format(" ({} {})", dump(condition), dump(body));
      // The else part is printed when the statement has one, even if its body is empty, so a
      // missing else and an empty else stay distinct.
      if (i.else_body) out += " (else " + dump(*i.else_body) + ")";
      return out + ")";
    }
    std::string operator()(const stmt::While& w) const {
      return fmt::format("(while {} {})", dump(w.condition), dump(w.body));
    }
    std::string operator()(const stmt::For& f) const {
      return fmt::format("(for {} {} {} {} step {} {})", f.name, dump(f.start), f.upward ? "upto" : "downto",
                         dump(f.end), dump(f.step), dump(f.body));
    }
    std::string operator()(const stmt::Foreach& f) const {
      std::string items;
      for (const auto& item : f.items) items += (items.empty() ? "" : " ") + dump(item);
      return fmt::format("(foreach {} ({}) {})", f.name, items, dump(f.body));
    }
    // Parameters and body are reached through def, the function definition that the statement
    // points to.
    std::string operator()(const stmt::Func& f) const {
      return fmt::format("(func {} ({}) {})", f.name, fmt::join(f.def->params, " "), dump(f.def->body));
    }
    std::string operator()(const stmt::Return& r) const { return "(return " + dump(r.value) + ")"; }
    std::string operator()(const stmt::Break&) const { return "break"; }
    std::string operator()(const stmt::Continue&) const { return "continue"; }
    std::string operator()(const stmt::Exit&) const { return "exit"; }
    std::string operator()(const stmt::Throw& t) const { return "(throw " + dump(t.value) + ")"; }
  };
  return std::visit(Visitor{}, s.node);
}

std::string dump(const Block& block) {
  std::string out = "{";
  // The text starts as a lone brace, so a size above 1 means that a statement has been written and
  // a separator is due. An empty block prints as {}.
  for (const Stmt& s : block) out += (out.size() > 1 ? "; " : "") + dump(s);
  return out + "}";
}

// lex takes the source all the way to a block of statements. A dumped block starts with a brace,
// so the "error: " prefix cannot be confused with a tree, and the tests below rely on that.
std::string parsed(const std::string& source) {
  const auto statements = lex(source);
  if (!statements) return "error: " + statements.error();
  return dump(*statements);
}

std::string repeat(std::string_view piece, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += piece;
  return out;
}

// From loosest to tightest the levels are |, &, comparison, + and -, * and /, the prefix
// operators, then member, index and call. Operators of one level group to the left: "a - b - c" is
// (a - b) - c. A prefix operator covers the whole access after it, so -a.b negates the member and
// not a.
TEST(FormcalcParser, ExpressionPrecedenceAndForms) {
  struct Case {
    std::string source;
    std::string tree;
  };
  // A signed number alone in brackets is an offset, cut to a whole number: a[+1.7] is rel 1. From
  // 1000000 on, or when more follows as in a[+1 + 2], it is an ordinary expression. Statements
  // need no separator, so a.5 reads as the name a and then the number 0.5. Words such as step,
  // then and in are plain names where the grammar does not expect them as keywords.
  const Case cases[] = {
      {"a | b & c == d + e * f", "{(| a (& b (== c (+ d (* e f)))))}"},
      {"a * b + c < d & e | f", "{(| (& (< (+ (* a b) c) d) e) f)}"},
      {"a - b - c", "{(- (- a b) c)}"},
      {"a / b * c", "{(* (/ a b) c)}"},
      {"a < b == c", "{(== (< a b) c)}"},  // equality and ordering share a level
      {"(a + b) * c", "{(* (+ a b) c)}"},
      {"a OR b And c", "{(| a (& b c))}"},
      {"a eq b ne c lt d le e gt f GE g", "{(>= (> (<= (< (<> (== a b) c) d) e) f) g)}"},
      {"a <> b <= c >= d", "{(>= (<= (<> a b) c) d)}"},
      {"a orx b", "{a; orx; b}"},  // an operator word only as a whole name
      {"not ! x", "{(not (not x))}"},
      {"NOT x", "{(not x)}"},
      {"- - 3", "{(neg (neg 3))}"},
      {"+ 3", "{3}"},
      {"-a.b", "{(neg (. a b))}"},
      {"-2 * 3", "{(* (neg 2) 3)}"},
      {"true False NULL nan Infinity truex", "{1; 0; null; nan; inf; truex}"},
      {"\"text\"", "{\"text\"}"},
      {"a.b..c.!", "{(. (.. (. a b) c) !)}"},
      {"a[*] a[+1] a[-2] a[i + 1]", "{([] a *); ([] a rel 1); ([] a rel -2); ([] a (+ i 1))}"},
      {"a[+1.7] a[-999999.5] a[+1000000] a[-1e6]",
       "{([] a rel 1); ([] a rel -999999); ([] a 1000000); ([] a (neg 1000000))}"},
      {"a[+1 + 2]", "{([] a (+ 1 2))}"},
      {"f() g(1) h(a, b + 1)", "{(call f); (call g 1); (call h a (+ b 1))}"},
      {"f(\n1,\n2\n)", "{(call f 1 2)}"},
      {"x.f(1)[0].y", "{(. ([] (call (. x f) 1) 0) y)}"},
      {"a.5", "{a; 0.5}"},
      {"a = 1 b = 2", "{(= a 1); (= b 2)}"},
      {"a.b[0] = c + 1", "{(= ([] (. a b) 0) (+ c 1))}"},
      {"step = then + in", "{(= step (+ then in))}"},
      {"endif", "{endif}"},
  };
  for (const auto& c : cases) EXPECT_EQ(parsed(c.source), c.tree) << c.source;
}

TEST(FormcalcParser, StatementForms) {
  struct Case {
    std::string source;
    std::string tree;
  };
  // A keyword counts only where it can continue the construct. In "else else elseif endif" the
  // first else opens the branch, and the next two words are names inside it. The line break after
  // return matters too: it keeps the endfunc below from being read as the returned value.
  const Case cases[] = {
      {"IF x THEN y ENDIF", "{(if (x {y}))}"},
      {"if x then y Endif", "{(if (x {y}))}"},
      {"if a then b elseif c then d else e endif", "{(if (a {b}) (c {d}) (else {e}))}"},
      {"if a then\nelse else elseif endif", "{(if (a {}) (else {else; elseif}))}"},
      {"if a then b\nc\nendif", "{(if (a {b; c}))}"},
      {"do x = 1 end", "{(if (1 {(= x 1)}))}"},
      {"if 1 then x = 1 endif", "{(if (1 {(= x 1)}))}"},
      {"while i < 3 do i = i + 1 endwhile", "{(while (< i 3) {(= i (+ i 1))})}"},
      {"for i = 1 upto n step 2 do s = s + i endfor", "{(for i 1 upto n step 2 {(= s (+ s i))})}"},
      {"FOR i = 10 DOWNTO 1 DO ENDFOR", "{(for i 10 downto 1 step none {})}"},
      {"foreach v in (a, b.c) do x endfor", "{(foreach v (a (. b c)) {x})}"},
      {"foreach v in () do endfor", "{(foreach v () {})}"},
      {"func add(a, b) do return a + b endfunc", "{(func add (a b) {(return (+ a b))})}"},
      {"func f() do\nreturn\nendfunc", "{(func f () {(return none)})}"},
      {"var x", "{(var x none)}"},
      {"var y = 2 * 3", "{(var y (* 2 3))}"},
      {"return", "{(return none)}"},
      {"break continue exit", "{break; continue; exit}"},
      {"throw \"bad\"", "{(throw \"bad\")}"},
      {"while 1 do if a then break endif endwhile", "{(while 1 {(if (a {break}))})}"},
  };
  for (const auto& c : cases) EXPECT_EQ(parsed(c.source), c.tree) << c.source;

  // The function's definition is shared, not copied.
  const auto statements = lex("func f(a) do a endfunc");
  ASSERT_TRUE(statements.has_value());
  // This is a reference into the parsed block. A copy of the statement would hold a second pointer
  // to the definition and raise the use count to 2.
  const auto& func = std::get<stmt::Func>(statements->front().node);
  EXPECT_EQ(func.def.use_count(), 1);
  EXPECT_EQ(func.def->params, std::vector<std::string>{"a"});
}

TEST(FormcalcParser, ErrorsNameTheLine) {
  struct Case {
    std::string source;
    std::string error;
  };
  const Case cases[] = {
      {"func f() do return endfunc", "line 1: expected endfunc"},
      {"f(a,)", "line 1: unexpected )"},
      {"x\nfor i = 1 to 3 do endfor", "line 2: expected upto or downto"},
      {"foreach x in a do endfor", "line 1: expected ("},
      {"if a then b\n\n", "line 3: expected endif"},
      {"a = b = c", "line 1: unexpected ="},
      {"x = 1\n*", "line 2: unexpected *"},
      {"a +", "line 1: unexpected end of line"},
      {"(a", "line 1: expected )"},
      {"a = 1\nb = (2\n+ 3", "line 3: expected )"},
      {"f(\"abc\" \"d\")", "line 1: expected )"},
      {"a[1", "line 1: expected ]"},
      {"a[*2]", "line 1: expected ]"},
      {"a.", "line 1: expected a name after ."},
      {"a..1", "line 1: expected a name after .."},
      {"\nfor 1 = 2", "line 2: expected a variable after for"},
      {"for i 1", "line 1: expected ="},
      {"\n\nvar 1", "line 3: expected a name after var"},
      {"func 1", "line 1: expected a name after func"},
      {"func f(a,\n1)", "line 1: expected a parameter name"},
      {"func f(a b)", "line 1: expected )"},
      {"func f() x endfunc", "line 1: expected do"},
      {"foreach 1 in ()", "line 1: expected a variable after foreach"},
      {"foreach x (a)", "line 1: expected in"},
      {"if a b endif", "line 1: expected then"},
      {"while a b endwhile", "line 1: expected do"},
      {"while a do b\n", "line 2: expected endwhile"},
      {"for i = 1 upto 2 do", "line 1: expected endfor"},
      {"do x", "line 1: expected end"},
  };
  // The prefix added by parsed is joined on here, so the rows hold just the parser's own message.
  for (const auto& c : cases) EXPECT_EQ(parsed(c.source), "error: " + c.error) << c.source;
}

// Each kind of nesting is tested on both sides of its limit. 61 minus signs or do blocks parse and
// 62 do not, while parentheses stop after 30, so a pair uses up as much depth as two minus signs.
// The parentheses of a call weigh the same as an ordinary pair: f( leaves room for 29 more.
TEST(FormcalcParser, NestingDepthIsBounded) {
  constexpr std::string_view kTooDeep = "error: the script is nested too deeply";
  struct Case {
    std::string source;
    bool parses;
  };
  const Case cases[] = {
      {repeat("(", 30) + "a" + repeat(")", 30), true},
      {repeat("(", 31) + "a" + repeat(")", 31), false},
      {repeat("-", 61) + "a", true},
      {repeat("-", 62) + "a", false},
      {repeat("not ", 62) + "a", false},
      {repeat("do ", 61) + "x" + repeat(" end", 61), true},
      {repeat("do ", 62) + "x" + repeat(" end", 62), false},
      {"f(" + repeat("(", 29) + "a" + repeat(")", 29) + ")", true},
      {"f(" + repeat("(", 30) + "a" + repeat(")", 30) + ")", false},
  };
  for (const auto& c : cases) {
    const std::string result = parsed(c.source);
    if (c.parses) {
      EXPECT_FALSE(result.starts_with("error")) << c.source << ": " << result;
    } else {
      // Comparing the whole message makes sure that the script is refused for its depth and not
      // for some other error. This message carries no line number.
      EXPECT_EQ(result, kTooDeep) << c.source;
    }
  }
}

TEST(FormcalcParser, ExpressionLengthIsBounded) {
  struct Case {
    std::string source;
    std::string error;  // empty: parses
  };
  const Case cases[] = {
      {"x = 1" + repeat(" + 1", 1000), ""},
      {"x = 1" + repeat(" + 1", 1001), "line 1: an expression is too long"},
      {"x = (1" + repeat("+1", 1000) + "\n+1)", "line 2: an expression is too long"},
      {"a" + repeat(".b", 1000), ""},
      {"a" + repeat(".b", 1001), "line 1: an expression is too long"},
      {"f(1" + repeat("+1", 999) + ")", ""},  // the call counts as one
      {"f(1" + repeat("+1", 1000) + ")", "line 1: an expression is too long"},
      // Every expression a statement parses directly counts afresh.
      {"a.b = 1" + repeat("+1", 1000) + "\ny = 1" + repeat("+1", 1000), ""},
      {"if 1" + repeat("+1", 1000) + " then x = 1" + repeat("+1", 1000) + " endif", ""},
      {"foreach v in (1" + repeat("+1", 1000) + ", 2" + repeat("+1", 1000) + ") do endfor", ""},
  };
  for (const auto& c : cases) {
    const std::string result = parsed(c.source);
    if (c.error.empty()) {
      // The result is printed instead of the source, which is thousands of characters long. When
      // this check fails, the result is a short error message.
      EXPECT_FALSE(result.starts_with("error")) << result;
    } else {
      EXPECT_EQ(result, "error: " + c.error);
    }
  }
}

TEST(FormcalcParser, ParseStopsAtTerminatorsAndKeepsLines) {
  auto tokens = tokenize("x\n\ny = 1 ENDWHILE z");
  ASSERT_TRUE(tokens.has_value());
  Parser parser;
  parser.tokens = std::move(*tokens);
  // The terminators are given in lower case and match the script's ENDWHILE. endfor does not
  // occur, so parsing stops at whichever of the two comes first.
  const auto statements = parse(parser, {"endfor", "endwhile"});
  ASSERT_TRUE(statements.has_value());
  ASSERT_EQ(statements->size(), 2u);
  EXPECT_EQ((*statements)[0].line, 1u);
  EXPECT_EQ((*statements)[1].line, 3u);
  EXPECT_EQ(parser.current().text, "ENDWHILE");  // not consumed
  // Each level entered while parsing has been left again, so the same parser can go on with a full
  // depth allowance.
  EXPECT_EQ(parser.depth, 0u);

  EXPECT_TRUE(parser.eat_keyword("endwhile"));
  EXPECT_FALSE(parser.eat_keyword("z2"));
  EXPECT_EQ(parser.expect_keyword("then").error(), "line 3: expected then");
  EXPECT_EQ(parser.expect_close().error(), "line 3: expected )");

  parser.pos = parser.tokens.size() + 5;
  EXPECT_EQ(parser.current().kind, Token::Kind::EndOfScript);
  EXPECT_EQ(parser.current().line, 0u);
}

}  // namespace
}  // namespace vexa::js::formcalc
