// Documents for the page tests: objects given as value text, put into an
// empty document's overlay, or written out as a PDF file and opened.
#pragma once

#include "testing/object_fixture.hpp"

namespace vexa::pages::fixture {
using namespace vexa::testing::objects;
}  // namespace vexa::pages::fixture
