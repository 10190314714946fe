#include "engine/scan/signature_placement.hpp"

#include <algorithm>
#include <cmath>

namespace vexa::engine::fill_sign {

std::optional<Rect> signature_rect(double width, double height, std::uint16_t rotation, const Point& at,
                                   bool initials) {
  const auto [ax, ay] = at;
  if (!std::isfinite(ax) || !std::isfinite(ay)) return std::nullopt;
  const double tall = initials ? kInitialsHeight : kSignatureHeight;
  const double across = kPictureWidth / width;
  const double down = tall / height;
  const double s = std::isnan(down) ? across : std::min(across, down);
  const double pw = width * s;
  const double ph = height * s;
  if (!std::isfinite(pw) || !std::isfinite(ph)) return std::nullopt;
  switch (rotation) {
    case 90: return Rect{ax - ph / 2, ay, ax + ph / 2, ay + pw};
    case 180: return Rect{ax - pw, ay - ph / 2, ax, ay + ph / 2};
    case 270: return Rect{ax - ph / 2, ay - pw, ax + ph / 2, ay};
    default: return Rect{ax, ay - ph / 2, ax + pw, ay + ph / 2};
  }
}

std::optional<EditOp> add_signature(const signature_scan::SignatureImage& image, std::uint64_t page,
                                    std::uint16_t rotation, const Point& at, bool initials,
                                    std::string_view author) {
  const auto rect = signature_rect(image.width, image.height, rotation, at, initials);
  if (!rect || !image.png) return std::nullopt;
  EditOp::AddPictureStamp stamp;
  stamp.page = page;
  stamp.rect = *rect;
  stamp.picture = PictureSource{"signature.png", cos::ByteBuffer::adopt(cos::Bytes(image.png->begin(), image.png->end())), 0};
  stamp.stamp_name = initials ? "Initials" : "Signature";
  stamp.author = std::string(author);
  EditOp::Batch batch;
  batch.label = initials ? "Add initials" : "Add signature";
  batch.ops.emplace_back(std::move(stamp));
  return EditOp(std::move(batch));
}

}  // namespace vexa::engine::fill_sign
