#include "annot/numbers.hpp"

#include <fmt/format.h>

#include <cmath>

#include "content/content.hpp"

namespace vexa::annot {

std::string fmt_number(double value) { return content::format_number(value); }

cos::Object clone_object(const cos::Object& value) { return value.clone(); }
cos::Dictionary clone_dict(const cos::Dictionary& dict) { return dict.clone(); }
cos::Array clone_objects(std::span<const cos::Object> values) {
  return cos::Array(values.begin(), values.end());
}
cos::Document clone_document(const cos::Document& document) { return document; }

}  // namespace vexa::annot
