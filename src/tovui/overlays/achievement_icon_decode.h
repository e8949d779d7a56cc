// Decoding achievement icons: the provider's bytes, which come from the title and are
// not trusted, to 8-bit RGBA pixels.
//
// Only PNG data of a bounded size is accepted, and the image's header is read first: an
// image larger than kMaxIconSide on either side is refused before a single pixel is
// allocated. Everything refused comes back as an InvalidArgument error that says why.
//
// Threads: any; nothing is shared.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "tov/base/error.h"

namespace tov::ui {

/// The largest icon side accepted, in pixels. The toast and the list draw icons at
/// 44 pixels; 512 leaves room for high-density displays, and bounds a decoded icon to
/// 1 MiB of pixels whatever its header claims.
inline constexpr int kMaxIconSide = 512;
/// The largest encoded icon accepted, in bytes. A 512 x 512 RGBA image stored without
/// any compression takes about 1 MiB; four times that leaves room for metadata chunks.
inline constexpr std::size_t kMaxIconBytes = std::size_t{4} << 20;

/// Pixels decoded by stb_image, freed with stbi_image_free.
struct StbPixelsFree {
  /// Frees `pixels` (may be null).
  void operator()(unsigned char* pixels) const noexcept;
};

/// One decoded icon: `width` x `height` pixels of 8-bit RGBA, rows top to bottom.
struct DecodedIcon {
  int width = 0;                                         ///< in pixels, 1 .. kMaxIconSide
  int height = 0;                                        ///< in pixels, 1 .. kMaxIconSide
  std::unique_ptr<unsigned char, StbPixelsFree> pixels;  ///< width * height * 4 bytes
};

/// Decodes an encoded icon. Refuses (InvalidArgument, with the reason) empty data, data
/// above kMaxIconBytes, anything that is not a PNG image, a header that cannot be read,
/// a side of 0 or above kMaxIconSide, and pixel data that does not decode.
Result<DecodedIcon> DecodeIcon(std::span<const std::uint8_t> bytes);

}  // namespace tov::ui
