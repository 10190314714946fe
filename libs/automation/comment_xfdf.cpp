#include "automation/comment_xfdf.hpp"

namespace vexa::automation::xfdf {

std::string escape_xml(std::string_view text) { return std::string(text); }

std::string format_number(double) { return {}; }

std::string export_xfdf_comments(const cos::Document&, std::span<const comments::CommentRef>,
                                 std::string_view) {
  return {};
}

}  // namespace vexa::automation::xfdf
