#pragma once
// Values and helpers that several of the annotation tests use alike.

#include <string>

#include "annot/create.hpp"
#include "annot/geometry.hpp"
#include "testing/pdf_builder.hpp"

namespace vexa::annot {

// The author and time stamp of the editing tests, and the one of the
// creation tests (a fixed identifier).
inline const EditStamp kStamp{"n", "D:20250101000000Z"};
inline const EditStamp kCreateStamp{"0f8fad5b-d9cb-469f-a165-70867728950e", "D:20240102030405Z"};

// A form XObject of 10 x 10 points that draws nothing.
inline const std::string kAppearance =
    vexa::testing::stream("0 0 m", "/Type /XObject /Subtype /Form /BBox [0 0 10 10]");

inline Rect rect(double x0, double y0, double x1, double y1) { return {x0, y0, x1, y1}; }

}  // namespace vexa::annot
