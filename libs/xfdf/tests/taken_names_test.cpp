// The first free name for a candidate: the candidate, else with x's
// appended until it clashes with nothing taken, at a cost that does not grow
// with the length of the names handed out.
#include "xfdf/taken_names.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vexa::xfdf {
namespace {

TEST(TakenNames, AppendsXUntilTheNameIsFree) {
  struct Case {
    std::vector<std::string> taken;
    std::vector<std::string> claims;
    std::vector<std::string> given;
  };
  const std::vector<Case> cases = {
      {{}, {"a-1", "a-2"}, {"a-1", "a-2"}},
      {{"a-1", "a-1x"}, {"a-1"}, {"a-1xx"}},
      // A gap in the taken x's is filled first.
      {{"a-1", "a-1xx"}, {"a-1", "a-1", "a-1"}, {"a-1x", "a-1xxx", "a-1xxxx"}},
      // A name taken with x's of its own does not hide the plain one.
      {{"a-1x"}, {"a-1", "a-1"}, {"a-1", "a-1xx"}},
      // Candidates that end in x themselves, and one that is only x's.
      {{}, {"a-1", "a-1x", "a-1", "a-1x"}, {"a-1", "a-1x", "a-1xx", "a-1xxx"}},
      {{"xx"}, {"x", "", ""}, {"x", "", "xxx"}},
      // Names are compared byte for byte: a capital X is another letter.
      {{"a-1", "a-1X"}, {"a-1", "a-1X"}, {"a-1x", "a-1Xx"}},
  };
  for (const Case& c : cases) {
    TakenNames names;
    for (const std::string& text : c.taken) names.take(text);
    std::vector<std::string> given;
    for (const std::string& candidate : c.claims) given.push_back(names.claim(candidate).text());
    EXPECT_EQ(given, c.given) << "first claim " << c.claims.front();
  }
}

TEST(TakenNames, ManyAlikeCostOneLookEach) {
  // 20,000 comments alike: the last name has 19,999 x's. Looking at every
  // shorter one again for each would be 200 million looks.
  constexpr std::size_t COUNT = 20'000;
  TakenNames names;
  names.take("vexa-0-0x");
  for (std::size_t i = 0; i < COUNT; ++i) {
    const TakenName name = names.claim("vexa-0-0");
    ASSERT_EQ(name.base, "vexa-0-0");
    ASSERT_EQ(name.extra, i == 0 ? 0u : i + 1);
  }
  EXPECT_LE(names.probes(), COUNT + 1);
}

}  // namespace
}  // namespace vexa::xfdf
