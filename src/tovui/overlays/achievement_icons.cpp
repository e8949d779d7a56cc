// Achievement icons: the per-provider texture cache.
#include "overlays/achievement_icons.h"

#include <charconv>
#include <cstring>
#include <exception>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "base/log_categories.h"
#include "gui/gui_host.h"
#include "imgui_internal.h"

namespace tov::ui {

using log::Level;

namespace {

// Asks the provider for an icon's bytes and decodes them; null on any failure. A
// provider that throws is treated like one that reports an error.
std::unique_ptr<ImTextureData> MakeTexture(IAchievementProvider* provider, std::uint32_t icon_id) {
  if (provider == nullptr) return nullptr;
  Result<std::vector<std::uint8_t>> bytes = MakeError(ErrorCode::Unknown, "no answer");
  try {
    bytes = provider->GetIcon(icon_id);
  } catch (const std::exception& error) {
    LogUi(Level::Debug, "icon {} not shown, {}", icon_id, error.what());
    return nullptr;
  } catch (...) {
    LogUi(Level::Debug, "icon {} not shown, unknown exception", icon_id);
    return nullptr;
  }
  if (!bytes) {
    LogUi(Level::Debug, "icon {} not shown, {}", icon_id, bytes.error().message);
    return nullptr;
  }
  Result<DecodedIcon> decoded = DecodeIcon(*bytes);
  if (!decoded) {
    LogUi(Level::Debug, "icon {} not shown, {}", icon_id, decoded.error().message);
    return nullptr;
  }

  auto texture = std::make_unique<ImTextureData>();
  texture->Create(ImTextureFormat_RGBA32, decoded->width, decoded->height);
  std::memcpy(texture->GetPixels(), decoded->pixels.get(), static_cast<std::size_t>(texture->GetSizeInBytes()));
  texture->UseColors = true;
  return texture;
}

}  // namespace

ImTextureData* IconCache::GetIcon(const Achievement& achievement) {
  if (achievement.icon_id == 0) return nullptr;

  char digits[16];
  const std::to_chars_result printed = std::to_chars(digits, digits + sizeof digits, achievement.icon_id);
  std::string key(digits, printed.ptr);  // short enough to stay inside the string: no allocation
  if (auto found = textures.find(key); found != textures.end()) return found->second.get();

  std::unique_ptr<ImTextureData> made = MakeTexture(provider, achievement.icon_id);
  ImTextureData* texture = made.get();
  // Stored before it is registered: should storing fail, the texture goes unregistered
  // and no context is left pointing at freed memory.
  textures.emplace(std::move(key), std::move(made));
  if (texture != nullptr) {
    ImGuiContext* current = ImGui::GetCurrentContext();
    if (context_ == nullptr) context_ = current;
    // All of a cache's textures live in one context (the GUI host's); a texture drawn in
    // another context would have no renderer to upload it.
    if (current != nullptr && current == context_) {
      ImGui::RegisterUserTexture(texture);
    } else {
      textures[std::string(digits, printed.ptr)].reset();
      return nullptr;
    }
  }
  return texture;
}

std::size_t IconCache::TextureCount() const noexcept {
  std::size_t count = 0;
  for (const auto& [key, texture] : textures) {
    if (texture) ++count;
  }
  return count;
}

IconCache::~IconCache() {
  // The textures are unregistered from the context they were registered with, which
  // need not be current now (a title detaches between frames).
  if (context_ != nullptr) {
    ScopedGuiContext current(context_);
    for (auto& [key, texture] : textures) {
      if (texture) ImGui::UnregisterUserTexture(texture.get());
    }
  }
  textures.clear();  // ImTextureData's destructor frees the pixels
}

}  // namespace tov::ui
