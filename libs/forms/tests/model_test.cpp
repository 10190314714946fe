/*
 * Checks two small mappings of the field model: a type string plus flag bits to a field kind, and
 * values, references and errors to their message text. Every input is written out in the test, so
 * no document has to be read first.
 */
#include "forms/fields/model.hpp"

#include <gtest/gtest.h>

namespace vexa::forms {
namespace {

TEST(FormModel, KindsFollowTypeAndFlags) {
  struct Case {
    std::string_view type;
    std::uint32_t flags;
    std::optional<FieldKind> kind;
  };
  // With both Radio and Pushbutton set the kind is PushButton, so the push-button bit has to be
  // tested before the radio bit. An unknown or empty type gives nullopt.
  const Case cases[] = {
      {"Tx", 0, FieldKind::Text},
      {"Btn", 0, FieldKind::CheckBox},
      {"Btn", flag::Radio, FieldKind::Radio},
      {"Btn", flag::Radio | flag::Pushbutton, FieldKind::PushButton},
      {"Ch", 0, FieldKind::List},
      {"Ch", flag::Combo, FieldKind::Combo},
      {"Sig", 0, FieldKind::Signature},
      {"Xx", 0, std::nullopt},
      {"", 0, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(kind_of(c.type, c.flags), c.kind) << c.type << " " << c.flags;
}

TEST(FormModel, MessagesShowValuesReferencesAndErrors) {
  EXPECT_EQ(value_text(value::Check{true}), "Check(true)");
  EXPECT_EQ(value_text(value::Radio{}), "Radio(None)");
  EXPECT_EQ(value_text(value::Radio{"B"}), "Radio(Some(\"B\"))");
  EXPECT_EQ(value_text(value::Text{"say \"hi\"\\"}), "Text(\"say \\\"hi\\\"\\\\\")");
  EXPECT_EQ(value_text(value::Choice{{"x", "y"}}), "Choice([\"x\", \"y\"])");
  EXPECT_EQ(ref_text({12, 0}), "ObjRef { num: 12, generation: 0 }");
  EXPECT_EQ(FormError::no_such_field(ObjRef{3, 1}).fmt(), "there is no field named ObjRef { num: 3, generation: 1 }");
  EXPECT_EQ(FormError::no_fields().fmt(), "the document has no form fields");
  EXPECT_EQ(FormError::read_only("a.b").fmt(), "a.b is read-only");
  EXPECT_EQ(FormError::object(cos::Error::not_dictionary({4, 0})).fmt(), "object 4 0 R is not a dictionary");
  // The length 7 keeps the embedded NUL, where a conversion from the bare literal would stop after
  // "a".
  EXPECT_EQ(quoted(std::string_view("a\0\t\x01\x7f\"\\", 7)), "\"a\\0\\t\\u{1}\\u{7f}\\\"\\\\\"");
}

}  // namespace
}  // namespace vexa::forms
