/*
 * Encodes tightly packed 8-bit pixels as PNG bytes in memory and can write them to a file. The
 * encoder reports bad input or failure as an empty result, which the file writer turns into an
 * error before touching the disk.
 */
#include "png.h"

#include <stb_image_write.h>

#include <fmt/format.h>

#include "tov/base/paths.h"

namespace tov::demo {

std::vector<std::uint8_t> EncodePng(int width, int height, int channels, std::span<const std::uint8_t> pixels) {
  std::vector<std::uint8_t> out;
  if (width <= 0 || height <= 0 || channels < 1 || channels > 4) return out;
  // Widened before multiplying, since 50000 x 50000 x 4 would overflow an int.
  const std::size_t needed = static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * static_cast<std::size_t>(channels);
  if (pixels.size() < needed) return out;
  // Captures nothing so that it converts to a C callback; the output vector arrives through the
  // context pointer.
  auto append = [](void* context, void* data, int size) {
    auto* bytes = static_cast<std::vector<std::uint8_t>*>(context);
    const auto* begin = static_cast<const std::uint8_t*>(data);
    bytes->insert(bytes->end(), begin, begin + size);
  };
  if (stbi_write_png_to_func(append, &out, width, height, channels, pixels.data(), width * channels) == 0) out.clear();
  return out;
}

Result<void> WritePngFile(const std::filesystem::path& path, int width, int height, int channels,
                          std::span<const std::uint8_t> pixels) {
  const std::vector<std::uint8_t> png = EncodePng(width, height, channels, pixels);
  if (png.empty()) {
    return MakeError(ErrorCode::InvalidArgument, fmt::format("unable to encode a {}x{} PNG image", width, height));
  }
  return platform::WriteHostFile(path, std::as_bytes(std::span(png)));
}

}  // namespace tov::demo
