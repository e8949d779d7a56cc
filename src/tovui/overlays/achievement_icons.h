// Achievement icons: the provider's PNG images decoded into Dear ImGui user textures.
//
// The bytes come from the title, so they are not trusted. DecodeIcon accepts only PNG
// data of a bounded size and reads the image's header first: an image larger than
// kMaxIconSide on either side is refused before a single pixel is allocated. A
// provider error, an empty vector or a refused image leaves the icon out; the cache
// remembers the failure, so a broken icon costs one request per cache, not one per frame.
//
// Textures. Each icon is an RGBA32 ImTextureData registered as a user texture of the
// GUI context that was current when it was made (the GUI host's, inside a frame). The
// renderer backend uploads it from the texture requests of the draw data. The cache
// unregisters its textures from that same context when it goes, so it must go before
// the context does, and not while a renderer still reads the draw data of a frame that
// showed them (the UI system destroys caches on its UI thread between renders).
//
// Threads: UI thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <unordered_map>

#include "imgui.h"
#include "tov/base/error.h"
#include "tov/ui/title.h"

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
  int width = 0;                                      ///< in pixels, 1 .. kMaxIconSide
  int height = 0;                                     ///< in pixels, 1 .. kMaxIconSide
  std::unique_ptr<unsigned char, StbPixelsFree> pixels;  ///< width * height * 4 bytes
};

/// Decodes an encoded icon. Refuses (InvalidArgument, with the reason) empty data, data
/// above kMaxIconBytes, anything that is not a PNG image, a header that cannot be read,
/// a side of 0 or above kMaxIconSide, and pixel data that does not decode.
Result<DecodedIcon> DecodeIcon(std::span<const std::uint8_t> bytes);

/// The textures of one provider's icons, one entry per icon id ever asked for.
class IconCache {
 public:
  /// A cache asking `icon_provider` (borrowed, may be null) for images.
  explicit IconCache(IAchievementProvider* icon_provider) noexcept : provider(icon_provider) {}
  /// Unregisters every texture from the context it was registered with, then frees them.
  ~IconCache();
  IconCache(const IconCache&) = delete;
  IconCache& operator=(const IconCache&) = delete;

  /// The achievement's icon texture, or null when it has none or it cannot be had.
  /// The first call for an icon id asks the provider and decodes; later calls for the
  /// same id return what the first one found. Call it inside a GUI frame, with the GUI
  /// context current (the texture is registered there).
  ImTextureData* GetIcon(const Achievement& achievement);

  /// Textures made so far (failures not counted).
  std::size_t TextureCount() const noexcept;

  IAchievementProvider* provider;  ///< borrowed; where the images come from
  /// By icon id in decimal: the texture, or null for an icon that could not be had.
  std::unordered_map<std::string, std::unique_ptr<ImTextureData>> textures;

 private:
  ImGuiContext* context_ = nullptr;  // where the textures are registered
};

}  // namespace tov::ui
