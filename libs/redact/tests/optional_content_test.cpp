/*
 * Checks how hidden optional content is decided in a PDF, using one document of groups and
 * membership dictionaries together with a context in which group 2 is off. The is_hidden tests
 * pass references into that document and then look at the answer, and at the cached answers and
 * kept groups that the call leaves in the context. Because these calls change the context, the
 * table-driven tests build a new one for each case. The last two tests call the expression walkers
 * directly, handing them a visiting set and a budget that the walkers update in place.
 */
#include "redact/sanitize/optional_content.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/pdf_builder.hpp"

namespace vexa::redact::optional_content {
namespace {

// [/Not [/Not ... 3 0 R]] with `count` Nots: group 3 sits at depth `count`.
std::string nested_nots(int count) {
  // Built from the inside out: a count of 2 gives "[/Not [/Not 3 0 R]]". An even count cancels
  // out, so such an expression has the value of group 3 itself if the walk reaches it.
  std::string text = "3 0 R";
  for (int i = 0; i < count; ++i) text = "[/Not " + text + "]";
  return text;
}

// Object 2 is a group that is off, 3 one that is on; every other object is
// a membership dictionary or an expression of the cases below.
cos::Document open_document() {
  // The position in this list fixes the object number that the references and the case tables use,
  // so a new object belongs at the end. Inserting one earlier would silently shift the meaning of
  // the cases after it.
  const std::vector<std::string> objects = {
      "<< /Type /Catalog >>",                                           // 1
      "<< /Type /OCG /Name (G1) >>",                                    // 2 off
      "<< /Type /OCG /Name (G2) >>",                                    // 3 on
      "<< /Type /OCMD /OCGs [2 0 R 3 0 R] >>",                          // 4
      "<< /Type /OCMD /OCGs [2 0 R 3 0 R] /P /AnyOn >>",                // 5
      "<< /Type /OCMD /OCGs [2 0 R 3 0 R] /P /AllOn >>",                // 6
      "<< /Type /OCMD /OCGs [2 0 R 3 0 R] /P /AnyOff >>",               // 7
      "<< /Type /OCMD /OCGs [2 0 R 3 0 R] /P /AllOff >>",               // 8
      "<< /Type /OCMD /OCGs [2 0 R 3 0 R] /P /Bogus >>",                // 9
      "<< /Type /OCMD >>",                                              // 10
      "<< /Type /OCMD /OCGs 2 0 R >>",                                  // 11
      "<< /Type /OCMD /VE [/Not 2 0 R] >>",                             // 12
      "<< /Type /OCMD /VE [/Or 3 0 R 3 0 R] >>",                        // 13
      "<< /Type /OCMD /VE 15 0 R >>",                                   // 14
      "[/And 3 0 R 15 0 R]",                                            // 15 refers to itself
      "<< /Type /OCMD /VE " + nested_nots(64) + " >>",                  // 16
      "<< /Type /OCMD /VE " + nested_nots(66) + " >>",                  // 17
      "<< /Type /OCMD /OCGs [2 0 R] /VE " + nested_nots(66) + " >>",    // 18
      "<< /Type /OCMD /VE [/Or 3 0 R /Bogus] >>",                       // 19
      "<< /Type /OCMD /VE [/And 3 0 R [/Not 2 0 R]] /OCGs [3 0 R] >>",  // 20
      "<< /Type /OCMD /VE [/Or 2 0 R] >>",                              // 21
      "<< /Type /OCMD /OCGs [2 0 R 3 0 R] /P 23 0 R >>",                // 22
      "/AllOn",                                                         // 23
  };
  auto document = cos::Document::open(testing::shared(testing::make_pdf(objects)));
  EXPECT_TRUE(document.has_value());
  return std::move(*document);
}

// Group 3 is on only because it is absent from the off set. The set is keyed by object number and
// generation, here 2 and 0.
interp::RewriteContext hiding_context() {
  interp::RewriteContext context;
  context.remove_hidden_layers = true;
  context.optional_content.off.insert({2, 0});
  return context;
}

cos::Object ref(std::uint32_t number) { return cos::Object::reference(number, 0); }

// Several cases are chosen so that a wrong shortcut changes the answer. Object 22 resolves its
// policy to AllOn and is hidden, whereas ignoring the indirect name would fall back to any group
// on and show it. Object 9 would also be shown under that fallback. Objects 17 and 19 are both
// undecidable, yet only 17 is hidden: its walk is cut off by depth, so an off group cannot be
// ruled out, while 19 can be read far enough to see that none is named.
TEST(OptionalContentTest, MembershipDictionariesFollowTheirPolicyAndExpression) {
  const cos::Document document = open_document();
  struct Case {
    std::uint32_t object;
    bool hidden;
    const char* what;
  };
  const std::vector<Case> cases = {
      {2, true, "a group that is off"},
      {3, false, "a group that is on"},
      {4, false, "no policy: any group on shows it"},
      {5, false, "AnyOn"},
      {6, true, "AllOn with one group off"},
      {7, false, "AnyOff with one group off"},
      {8, true, "AllOff with one group on"},
      {9, true, "an unknown policy hides when a group is off"},
      {10, false, "no groups and no expression"},
      {11, true, "/OCGs a single reference to an off group"},
      {12, false, "Not of an off group"},
      {13, false, "one group named twice is no cycle"},
      {14, true, "an expression that refers to itself"},
      {16, false, "a group at depth 64 is still evaluated"},
      {17, true, "a group at depth 66 is undecidable and an off group may be involved"},
      {18, true, "undecidable with an off group listed"},
      {19, false, "undecidable, but no off group is named anywhere"},
      {20, false, "And of an on group and Not of an off one"},
      {21, true, "Or of an off group alone"},
      {22, true, "a policy given by reference"},
  };
  for (const Case& c : cases) {
    // A context shared between cases would carry over cached answers and kept groups, making the
    // result depend on the order of the table.
    interp::RewriteContext context = hiding_context();
    EXPECT_EQ(is_hidden(context, document, ref(c.object)), c.hidden) << c.what;
  }
}

TEST(OptionalContentTest, NothingIsHiddenUnlessHiddenLayersAreRemoved) {
  const cos::Document document = open_document();
  interp::RewriteContext context = hiding_context();
  context.remove_hidden_layers = false;
  // These objects are all hidden in the policy table above, so a false answer here can come only
  // from the switch.
  for (std::uint32_t object : {2u, 6u, 8u, 9u, 11u, 14u})
    EXPECT_FALSE(is_hidden(context, document, ref(object)));
  // No answer may be stored while the switch is off. A cached "visible" would otherwise still be
  // returned after the switch is turned on for the same context.
  EXPECT_TRUE(context.optional_content.answers.empty());
}

// The off set holds object ids, and a dictionary written in place has none, so there is nothing to
// match it against.
TEST(OptionalContentTest, DirectGroupDictionaryIsNeverHiddenByItself) {
  const cos::Document document = open_document();
  interp::RewriteContext context = hiding_context();
  cos::Dictionary group;
  group.set("Type", cos::Object::name("OCG"));
  EXPECT_FALSE(is_hidden(context, document, cos::Object::dictionary(group)));
}

// Looks at the side effect of is_hidden: when content stays visible, the off groups it names are
// recorded in the kept set. Object 7 shows that a group counts through /OCGs as well as through an
// expression.
TEST(OptionalContentTest, VisibleContentKeepsTheOffGroupsItNames) {
  const cos::Document document = open_document();
  struct Case {
    std::uint32_t object;
    bool keeps_off_group;
    const char* what;
  };
  const std::vector<Case> cases = {
      {12, true, "Not of the off group names it"},
      {7, true, "AnyOff lists the off group"},
      {13, false, "only the on group is named"},
      // The expression cannot be walked cleanly, so every off group counts.
      {19, true, "a malformed expression keeps the whole off set"},
  };
  for (const Case& c : cases) {
    interp::RewriteContext context = hiding_context();
    // The call must come before the check of the kept set, since it is what fills the set. The
    // assertion also stops the test if the object is hidden, where an empty set would be the
    // expected outcome.
    ASSERT_FALSE(is_hidden(context, document, ref(c.object))) << c.what;
    EXPECT_EQ(context.optional_content.kept.contains({2, 0}), c.keeps_off_group) << c.what;
  }
  interp::RewriteContext context = hiding_context();
  // Object 6 does list group 2, so the empty set below follows from the content being hidden and
  // not from a lack of groups to record.
  ASSERT_TRUE(is_hidden(context, document, ref(6)));
  EXPECT_TRUE(context.optional_content.kept.empty()) << "hidden content keeps nothing";
}

// The off set has to be complete before the first question is asked of a context, because later
// changes do not reach references already judged.
TEST(OptionalContentTest, AnswerForAReferenceIsCached) {
  const cos::Document document = open_document();
  interp::RewriteContext context = hiding_context();
  ASSERT_TRUE(is_hidden(context, document, ref(6)));
  // The same reference is judged once: a changed off set is not consulted.
  context.optional_content.off.clear();
  EXPECT_TRUE(is_hidden(context, document, ref(6)));
  // With the off set now empty, the unknown policy of object 9 has no off group to hide it, so the
  // answer flips from the one in the policy table.
  EXPECT_FALSE(is_hidden(context, document, ref(9))) << "a reference not yet met is judged afresh";
}

// Undecidable wins over an operand that already settles the result: an Or of group 3, which is on,
// and a number is not On. The walk therefore cannot stop at the first deciding operand.
TEST(OptionalContentTest, ExpressionsEvaluateToOnOffOrUndecidable) {
  const cos::Document document = open_document();
  auto array = [](std::vector<cos::Object> items) { return cos::Object::array(std::move(items)); };
  auto name = [](const char* n) { return cos::Object::name(n); };
  cos::Array too_long{name("Or")};
  // The operator name takes one element, so 4098 elements are 4097 operands, one more than the
  // longest list accepted.
  too_long.resize(4098, ref(3));
  cos::Array longest{name("Or")};
  longest.resize(4097, ref(3));
  struct Case {
    cos::Object expression;
    Visibility expected;
    const char* what;
    std::uint64_t budget = kMaxOperands;
  };
  // The budget of 5000 separates two limits. The longest list costs 4096 operands plus its array,
  // 4097 in all, and fits. The list that is too long would cost 4098 and fit as well, so its
  // refusal comes from the operand limit and not from the budget.
  const std::vector<Case> cases = {
      {ref(3), Visibility::On, "a group that is on"},
      {ref(2), Visibility::Off, "a group that is off"},
      {array({name("And"), ref(3), ref(2)}), Visibility::Off, "And with one off"},
      {array({name("Or"), ref(2), ref(3)}), Visibility::On, "Or with one on"},
      {array({name("Not"), ref(3), ref(3)}), Visibility::Undecidable, "Not takes one operand"},
      {array({name("Or")}), Visibility::Undecidable, "no operands"},
      {array({name("Xor"), ref(3)}), Visibility::Undecidable, "an unknown operator"},
      {array({name("Or"), ref(3), cos::Object::integer(1)}), Visibility::Undecidable, "a number operand"},
      {ref(10), Visibility::Undecidable, "a dictionary that is no group"},
      // The shared budget of one walk cannot cover 4096 operands and their array.
      {cos::Object::array(longest), Visibility::Undecidable, "4096 operands within one budget"},
      {cos::Object::array(longest), Visibility::On, "4096 operands", 5000},
      {cos::Object::array(too_long), Visibility::Undecidable, "4097 operands", 5000},
  };
  for (const Case& c : cases) {
    interp::RewriteContext context = hiding_context();
    IdSet visiting;
    std::uint64_t budget = c.budget;
    EXPECT_EQ(eval_ve(context, document, c.expression, 0, visiting, budget), c.expected) << c.what;
    // The visiting set holds only what is on the current path, and must be empty again after an
    // undecidable walk too. An entry left behind would make a later mention of the same object
    // look like a cycle.
    EXPECT_TRUE(visiting.empty()) << c.what;
  }
}

// When the budget runs out, each walker gives its cautious answer: evaluation is undecidable, the
// search for off groups says yes although only group 3 is named, and collecting reports failure.
TEST(OptionalContentTest, WalksStopWhenTheirBudgetIsSpent) {
  const cos::Document document = open_document();
  interp::RewriteContext context = hiding_context();
  const cos::Object expression = cos::Object::array({cos::Object::name("Or"), ref(3), ref(3)});
  IdSet visiting;
  std::uint64_t budget = 2;  // the array and one operand
  EXPECT_EQ(eval_ve(context, document, expression, 0, visiting, budget), Visibility::Undecidable);
  // The budget is passed by reference and spent by the walk, so it is refilled before each call.
  budget = 2;
  EXPECT_TRUE(ve_mentions_off(context, document, expression, 0, visiting, budget));
  budget = 2;
  IdSet collected;
  EXPECT_FALSE(
      collect_ve_groups(document, expression, context.optional_content.off, 0, visiting, budget, collected));
  // One unit for the array and one for each of the two operands is exactly enough.
  budget = 3;
  EXPECT_TRUE(
      collect_ve_groups(document, expression, context.optional_content.off, 0, visiting, budget, collected));
}

}  // namespace
}  // namespace vexa::redact::optional_content
