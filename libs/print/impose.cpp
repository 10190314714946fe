/*
 * Builds a new PDF whose pages are printed sheets, each drawing one or more source pages. The run
 * measures the pages, lets plan_sheets() place them, then writes one page object per sheet that
 * draws its placements as form XObjects. Each form holds a page's content plus the annotations
 * that annotation_prints() accepts. New objects go into a copy of the source document, so
 * references taken over from the source still resolve there. The new catalog and trailer come
 * last, just before saving, and an error at any step ends the run without a result.
 */
#include "print/impose.hpp"

#include <fmt/format.h>

#include <cmath>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>

#include "cos/save_writer.hpp"
#include "cos/writer.hpp"
#include "pages/geometry.hpp"
#include "pages/page_tree.hpp"
#include "print/annotations.hpp"
#include "print/plan.hpp"

namespace vexa::print {

namespace {

using cos::Object;

void append(cos::Bytes& out, std::string_view text) { out.insert(out.end(), text.begin(), text.end()); }

// A real as the object writer writes it.
void append_real(cos::Bytes& out, double value) { cos::writer::write_object(Object::real(value), out); }

Object real_array(std::initializer_list<double> values) {
  cos::Array items;
  for (const double v : values) items.push_back(Object::real(v));
  return Object::array(std::move(items));
}

// The inverse of a display matrix; the identity where it has none.
Matrix inverse_or_identity(const pages::Matrix& m) {
  constexpr Matrix identity = {1, 0, 0, 1, 0, 0};
  const double ad = m[0] * m[3];
  const double bc = m[1] * m[2];
  const double det = ad - bc;
  // The limit is relative to the two products, so a uniformly tiny scale still inverts: 1e-6 on
  // both axes gives det 1e-12 against a limit of 1e-24. {1, 2, 2, 4} gives 4 - 4 = 0 and falls
  // back to the identity.
  if (!std::isnormal(det) || std::fabs(det) <= 1e-12 * (std::fabs(ad) + std::fabs(bc))) return identity;
  const double A = m[3] / det;
  const double B = -m[1] / det;
  const double C = -m[2] / det;
  const double D = m[0] / det;
  // Undoes the translation after the linear part: {2, 0, 0, 2, 10, 20} inverts to {0.5, 0, 0, 0.5,
  // -5, -10}, which takes (16, 26) back to (3, 3).
  const double E = -(m[4] * A + m[5] * C);
  const double F = -(m[4] * B + m[5] * D);
  // A division or product above can still overflow, and a non-finite number must not reach the
  // content stream.
  for (const double v : {A, B, C, D, E, F}) {
    if (!std::isfinite(v)) return identity;
  }
  return {A, B, C, D, E, F};
}

// Exactly `count` numbers among the resolved elements of an array value.
std::optional<std::vector<double>> numbers_of(const cos::Document& document, const Object* value,
                                              std::size_t count, bool resolve_elements) {
  if (!value) return std::nullopt;
  const cos::ObjectPtr resolved = document.resolve(*value);
  const cos::Array* items = resolved->as_array();
  if (!items) return std::nullopt;
  std::vector<double> numbers;
  for (const Object& item : *items) {
    // Rect is read with its elements as they stand; BBox and Matrix have theirs resolved first.
    if (resolve_elements) {
      if (const auto n = document.resolve(item)->as_number()) numbers.push_back(*n);
    } else if (const auto n = item.as_number()) {
      numbers.push_back(*n);
    }
  }
  // Elements that are not numbers were skipped, not refused, so only the count of numbers decides.
  if (numbers.size() != count) return std::nullopt;
  return numbers;
}

// Holds the state of one imposition. It reads from source_ and adds to copy_, and keeps references
// to the document and the settings, which must outlive it. run() replaces the trailer of copy_, so
// an Imposer serves a single call.
class Imposer {
 public:
  Imposer(const cos::Document& source, const PrintSettings& settings)
      : source_(source), copy_(source), settings_(settings) {}

  std::expected<Imposed, PrintError> run() {
    const std::vector<pages::PageEntry> entries = pages::list(source_);
    // Kept in the order of entries, so that a placement's page index fits both vectors.
    std::vector<PageSize> sizes;
    sizes.reserve(entries.size());
    for (const pages::PageEntry& entry : entries) {
      const pages::Size size = pages::display_geometry_scaled(entry.dictionary, source_);
      sizes.push_back({size.width, size.height});
    }
    auto sheets = plan_sheets(sizes, settings_);
    if (!sheets) return std::unexpected(sheets.error());

    // Reserves the tree's id with a null object, because each sheet needs it as Parent before the
    // list of kids is complete. The real dictionary replaces the null after the loop.
    const cos::ObjectId tree = copy_.add_object(Object::null());
    cos::Array kids;
    kids.reserve(sheets->size());
    for (const Sheet& sheet : *sheets) {
      cos::Bytes content;
      cos::Dictionary xobjects;
      for (std::size_t i = 0; i < sheet.placements.size(); ++i) {
        const Placement& placement = sheet.placements[i];
        auto form = page_form(entries, placement.page);
        if (!form) return std::unexpected(form.error());
        // Names need to be unique only within a sheet, as each sheet has its own XObject
        // dictionary. A page placed twice gets two names for one form.
        const std::string name = fmt::format("P{}", i);
        xobjects.set(name, Object::reference(form->id));
        append(content, "q ");
        // The order of operators matters. The placement matrix comes first, so the clip is read in
        // placement coordinates; the upright matrix follows the clip, so it moves the form but not
        // the clip rectangle. The closing Q drops all three before the next placement.
        for (const double v : placement.matrix) append_real(content, v), append(content, " ");
        append(content, "cm ");
        // Corners become origin and size, as the re operator wants: {10, 20, 110, 220} turns into
        // 10 20 100 200.
        const double clip[4] = {placement.clip[0], placement.clip[1], placement.clip[2] - placement.clip[0],
                                placement.clip[3] - placement.clip[1]};
        for (const double v : clip) append_real(content, v), append(content, " ");
        append(content, "re W n ");
        for (const double v : form->upright) append_real(content, v), append(content, " ");
        append(content, "cm /");
        append(content, name);
        append(content, " Do Q\n");
      }
      // Written after the placements, so borders and marks lie on top of the pages. A border is a
      // rectangle given by two corners, a mark a line given by its two ends.
      if (!sheet.borders.empty() || !sheet.marks.empty()) {
        append(content, "q 0 G 0.5 w\n");
        for (const Rect& r : sheet.borders) {
          append(content, fmt::format("{} {} {} {} re S\n", short_number(r[0]), short_number(r[1]),
                                      short_number(r[2] - r[0]), short_number(r[3] - r[1])));
        }
        for (const Rect& m : sheet.marks) {
          append(content, fmt::format("{} {} m {} {} l S\n", short_number(m[0]), short_number(m[1]),
                                      short_number(m[2]), short_number(m[3])));
        }
        append(content, "Q\n");
      }
      const cos::ObjectId contents = copy_.add_object(Object::stream(cos::Stream::flate({}, content)));
      cos::Dictionary page;
      page.set("Type", Object::name("Page"));
      page.set("Parent", Object::reference(tree));
      page.set("MediaBox", real_array({0, 0, sheet.width, sheet.height}));
      cos::Dictionary resources;
      resources.set("XObject", Object::dictionary(std::move(xobjects)));
      page.set("Resources", Object::dictionary(std::move(resources)));
      page.set("Contents", Object::reference(contents));
      kids.push_back(Object::reference(copy_.add_dictionary(std::move(page))));
    }

    cos::Dictionary tree_dict;
    tree_dict.set("Type", Object::name("Pages"));
    // Must stay ahead of the Kids line, which moves the array away.
    tree_dict.set("Count", Object::integer(static_cast<std::int64_t>(kids.size())));
    tree_dict.set("Kids", Object::array(std::move(kids)));
    copy_.set_object(tree.number, tree.generation, Object::dictionary(std::move(tree_dict)));

    cos::Dictionary catalog;
    catalog.set("Type", Object::name("Catalog"));
    catalog.set("Pages", Object::reference(tree));
    if (const cos::Object* root = source_.trailer.get("Root")) {
      if (const auto source_catalog = source_.resolve_dictionary(*root)) {
        // Optional content in the pages depends on these settings for its visibility. The value
        // goes over as it is, since its references also resolve in copy_.
        if (const cos::Object* oc = source_catalog->get("OCProperties")) catalog.set("OCProperties", *oc);
      }
    }
    const cos::ObjectId catalog_id = copy_.add_dictionary(std::move(catalog));
    // A new file: the trailer names the new catalog and nothing else of the
    // source (no /Info, no stale entries that would drag objects along).
    cos::Dictionary trailer;
    trailer.set("Root", Object::reference(catalog_id));
    copy_.trailer = std::move(trailer);

    cos::SaveOptions options;
    options.id_seed = cos::SaveOptions::kDefaultIdSeed;
    options.object_streams = true;
    auto saved = cos::writer::save_full(copy_, options);
    if (!saved) return std::unexpected(PrintError::pdf(saved.error()));
    return Imposed{std::move(*saved), sheets->size()};
  }

 private:
  // A source page as a form in copy_, with the matrix that undoes the page's display geometry.
  struct Form {
    cos::ObjectId id;
    Matrix upright{};
  };

  std::expected<Form, PrintError> page_form(const std::vector<pages::PageEntry>& entries, std::uint64_t index) {
    // Each page is converted once, however many placements name it; later calls return the same
    // object id.
    if (const auto it = forms_.find(index); it != forms_.end()) return it->second;
    // The index counts from 0 and is not checked here, so it must be below entries.size().
    // Messages use the number counted from 1.
    const cos::Dictionary& page = entries[index].dictionary;
    const std::uint64_t number = index + 1;

    const pages::Rect box = pages::page_box(page, source_);
    cos::Dictionary resources;
    if (const cos::Object* value = page.get("Resources")) {
      if (auto dict = source_.resolve_dictionary(*value); dict && source_.resolve(*value)->as_dictionary()) {
        resources = std::move(*dict);
      }
    }

    cos::Bytes content;
    // With FormFieldsOnly the content starts empty, and the form shows just the widgets added
    // below.
    if (settings_.comments_forms != CommentsForms::FormFieldsOnly) {
      cos::Bytes joined;
      if (const cos::Object* contents = page.get("Contents")) {
        // One budget covers all content streams of this page, and the next page starts with a new
        // one. If a part fails with nothing remaining, the failure is reported as too much content
        // rather than as a decoding error.
        cos::StreamBudget budget(kMaxPageContentBytes);
        for (auto& part : source_.content_bytes(budget, *contents)) {
          if (!part) {
            if (budget.remaining == 0) {
              return std::unexpected(
                  PrintError::invalid(fmt::format("page {} has more content than can be printed", number)));
            }
            // Leaving the stream out would print the page without it.
            return std::unexpected(PrintError::invalid(
                fmt::format("page {} has content that cannot be decoded: {}", number, part.error().fmt())));
          }
          joined.insert(joined.end(), part->begin(), part->end());
          // Keeps tokens of neighbouring streams apart: a part ending in 1 and one starting with 2
          // would otherwise read as 12.
          joined.push_back(' ');
        }
      }
      if (!joined.empty()) {
        // The q and Q pair keeps the matrix, clip and colours set by the page from reaching the
        // annotations drawn after it. The line break before Q matters too, because a comment at
        // the end of the content would swallow the operator.
        append(content, "q\n");
        content.insert(content.end(), joined.begin(), joined.end());
        append(content, "\nQ\n");
      }
    }

    // Starts from the page's own XObjects, so its content still finds them, and annotation names
    // are chosen around the ones present. The merged dictionary goes back into resources below.
    cos::Dictionary xobjects;
    if (const cos::Object* value = resources.get("XObject")) {
      if (auto dict = source_.resolve_dictionary(*value); dict && source_.resolve(*value)->as_dictionary()) {
        xobjects = std::move(*dict);
      }
    }
    if (const cos::Object* annots = page.get("Annots")) {
      const cos::ObjectPtr list = source_.resolve(*annots);
      if (const cos::Array* items = list->as_array()) {
        std::uint64_t next_name = 0;
        for (const Object& item : *items) draw_annotation(item, content, xobjects, next_name);
      }
    }
    if (!xobjects.empty()) resources.set("XObject", Object::dictionary(std::move(xobjects)));

    cos::Dictionary dict;
    dict.set("Type", Object::name("XObject"));
    dict.set("Subtype", Object::name("Form"));
    // The box is in the page's own coordinates, as the content is, and a form is clipped to its
    // BBox.
    dict.set("BBox", real_array({box.x0, box.y0, box.x1, box.y1}));
    dict.set("Resources", Object::dictionary(std::move(resources)));
    // Carries the page's transparency group over, so blending is still done for the page as a
    // unit.
    if (const cos::Object* group = page.get("Group")) dict.set("Group", *group);
    Form form;
    form.id = copy_.add_object(Object::stream(cos::Stream::flate(std::move(dict), content)));
    form.upright = inverse_or_identity(pages::display_geometry(page, source_));
    forms_.emplace(index, form);
    return form;
  }

  // Appends the drawing of one annotation's normal appearance to the page content and registers it
  // in xobjects. An annotation that does not print, or lacks a usable Rect, appearance or BBox, is
  // skipped without an error.
  void draw_annotation(const Object& item, cos::Bytes& content, cos::Dictionary& xobjects,
                       std::uint64_t& next_name) {
    const auto annotation = source_.resolve_dictionary(item);
    if (!annotation || !annotation_prints(source_, *annotation, settings_.comments_forms)) return;
    const auto rect = numbers_of(source_, annotation->get("Rect"), 4, false);
    if (!rect) return;
    // Rect may name any two opposite corners, so the lower left one and the size are worked out
    // here.
    const double x0 = std::min((*rect)[0], (*rect)[2]);
    const double y0 = std::min((*rect)[1], (*rect)[3]);
    const double w = std::fabs((*rect)[2] - (*rect)[0]);
    const double h = std::fabs((*rect)[3] - (*rect)[1]);

    const cos::Object* ap_value = annotation->get("AP");
    if (!ap_value) return;
    const auto ap = source_.resolve_dictionary(*ap_value);
    if (!ap) return;
    const cos::Object* normal = ap->get("N");
    if (!normal) return;
    std::optional<cos::ObjectId> reference;
    const cos::ObjectPtr resolved_normal = source_.resolve(*normal);
    // N is either the appearance stream itself or a dictionary of states from which AS picks one,
    // as with a check box. A state without an entry leaves the reference empty, and nothing is
    // drawn.
    if (resolved_normal->as_stream()) {
      reference = normal->as_reference();
    } else if (const cos::Dictionary* states = resolved_normal->as_dictionary()) {
      const auto state = annotation->get_name("AS");
      if (state) {
        if (const cos::Object* chosen = states->get(*state)) reference = chosen->as_reference();
      }
    }
    if (!reference) return;

    const cos::ObjectPtr appearance = source_.get_object(reference->number, reference->generation);
    const cos::Stream* stream = appearance->as_stream();
    // Only a stream can be drawn as a form.
    if (!stream) return;
    const auto bbox = numbers_of(source_, stream->dict.get("BBox"), 4, true);
    if (!bbox) return;
    Matrix matrix = {1, 0, 0, 1, 0, 0};
    if (const auto given = numbers_of(source_, stream->dict.get("Matrix"), 6, true)) {
      std::copy(given->begin(), given->end(), matrix.begin());
    }
    // The bounding box of the appearance box under its matrix.
    double bx0 = std::numeric_limits<double>::infinity(), by0 = bx0;
    double bx1 = -bx0, by1 = -bx0;
    // All four corners are needed because the matrix may rotate. BBox 0 0 100 50 under {0, 1, -1,
    // 0, 0, 0} spans x from -50 to 0 and y from 0 to 100, so bw is 50 and bh is 100.
    for (const double x : {(*bbox)[0], (*bbox)[2]}) {
      for (const double y : {(*bbox)[1], (*bbox)[3]}) {
        const double tx = matrix[0] * x + matrix[2] * y + matrix[4];
        const double ty = matrix[1] * x + matrix[3] * y + matrix[5];
        bx0 = std::min(bx0, tx), by0 = std::min(by0, ty);
        bx1 = std::max(bx1, tx), by1 = std::max(by1, ty);
      }
    }
    const double bw = bx1 - bx0;
    const double bh = by1 - by0;
    // Guards the divisions below; the negated form refuses NaN as well as zero and negative sizes.
    if (!(bw > 0) || !(bh > 0)) return;

    cos::ObjectId used = *reference;
    // A stream without Subtype cannot be drawn with Do, so a copy marked as a Form is added.
    // fixed_ remembers it, and annotations sharing the appearance share the copy.
    if (!stream->dict.contains("Subtype")) {
      const auto it = fixed_.find(*reference);
      if (it != fixed_.end()) {
        used = it->second;
      } else {
        cos::Stream fixed = *stream;
        fixed.dict.set("Subtype", Object::name("Form"));
        used = copy_.add_object(Object::stream(std::move(fixed)));
        fixed_.emplace(*reference, used);
      }
    }
    std::string name;
    // Skips names the page already uses. The counter carries on across the page's annotations, so
    // no name is tried twice.
    do {
      name = fmt::format("SVPrA{}", next_name++);
    } while (xobjects.contains(name));

    // Scales the transformed box to the size of Rect, then shifts it into place. With the box -50
    // 0 0 100 and Rect 200 300 300 500, both scales are 2, tx is 200 + 100 = 300 and ty is 300. Do
    // applies the form's own Matrix first, so it is left out of the cm operands.
    const double sx = w / bw;
    const double sy = h / bh;
    const double tx = x0 - bx0 * sx;
    const double ty = y0 - by0 * sy;
    append(content, fmt::format("q {} 0 0 {} {} {} cm /{} Do Q\n", short_number(sx), short_number(sy),
                                short_number(tx), short_number(ty), name));
    xobjects.set(name, Object::reference(used));
  }

  const cos::Document& source_;
  // Begins as a full copy of the source and receives the new objects; this is the document that
  // gets saved.
  cos::Document copy_;
  const PrintSettings& settings_;
  // Finished forms by page index, counted from 0.
  std::unordered_map<std::uint64_t, Form> forms_;
  // From an appearance's id in the source to the id of its marked copy in copy_.
  std::unordered_map<cos::ObjectId, cos::ObjectId, cos::ObjectIdHash> fixed_;
};

}  // namespace

// Formats a number for a content stream with at most four decimals and no exponent, which PDF does
// not accept. 12.5 gives "12.5"; 100 becomes "100.0000", then "100", as the decimal point stops
// the stripping of zeros. -0.00001 rounds to "-0.0000" and ends as "0". Non-finite input also
// gives "0".
std::string short_number(double value) {
  if (!std::isfinite(value)) return "0";
  std::string text = fmt::format("{:.4f}", value);
  while (!text.empty() && text.back() == '0') text.pop_back();
  if (!text.empty() && text.back() == '.') text.pop_back();
  if (text == "-0" || text.empty()) return "0";
  return text;
}

// The document passed in stays unchanged, since the Imposer writes only to its own copy.
std::expected<Imposed, PrintError> impose(const cos::Document& document, const PrintSettings& settings) {
  return Imposer(document, settings).run();
}

}  // namespace vexa::print
