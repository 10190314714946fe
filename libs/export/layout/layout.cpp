#include "export/layout/layout.hpp"

namespace vexa::exporting::layout {

PageLayout layout_document(std::span<const PageContent>) { return {}; }
PageTables layout_page(std::span<const TextRun> runs) { return {{}, std::vector<bool>(runs.size(), false)}; }
std::vector<Line> group_lines(std::span<const TextRun>, const std::vector<bool>&) { return {}; }
std::vector<std::optional<std::size_t>> left_neighbours(std::span<const TextRun> runs) {
  return std::vector<std::optional<std::size_t>>(runs.size());
}
double body_font_size(std::span<const PageContent>) { return 11.0; }
bool needs_fixed_layout(const PageContent&) { return false; }
KeyedBlock paragraph_block(Line line, double) { return {0.0, 0.0, Paragraph{std::move(line), 0}}; }
std::uint8_t heading_level(const TextRun&, double) { return 0; }
std::vector<double> column_positions(std::span<const Row>, std::span<const std::optional<std::size_t>>,
                                     std::span<const double>) {
  return {};
}
std::strong_ordering reading_order(const KeyedBlock&, const KeyedBlock&) { return std::strong_ordering::equal; }

}  // namespace vexa::exporting::layout
