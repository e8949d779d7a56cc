// Achievement icons as Dear ImGui user textures, one cache per dialog that shows them.
//
// The provider's bytes are decoded with DecodeIcon (achievement_icon_decode.h), which
// refuses anything but a bounded PNG image. A provider error, an empty vector or a
// refused image leaves the icon out; the cache remembers the failure, so a broken icon
// costs one request per cache, not one per frame.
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
#include <string>
#include <unordered_map>

#include "imgui.h"
#include "overlays/achievement_icon_decode.h"
#include "tov/base/error.h"
#include "tov/ui/title.h"

namespace tov::ui {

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
