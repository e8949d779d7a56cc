// Achievement icons: bounded PNG decoding and the per-provider texture cache.
//
// [SECTION] decoding
// [SECTION] cache
#include "overlays/achievement_icons.h"

#include <stb_image.h>

#include <charconv>
#include <climits>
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

// ---------------------------------------------------------------------------
// [SECTION] decoding
// ---------------------------------------------------------------------------

void StbPixelsFree::operator()(unsigned char* pixels) const noexcept { stbi_image_free(pixels); }

namespace {

constexpr std::uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

std::unexpected<Error> Refused(std::string message) { return MakeError(ErrorCode::InvalidArgument, std::move(message)); }

const char* StbReason() {
  const char* reason = stbi_failure_reason();
  return reason != nullptr ? reason : "unknown reason";
}

}  // namespace

Result<DecodedIcon> DecodeIcon(std::span<const std::uint8_t> bytes) {
  if (bytes.empty()) return Refused("the icon is empty");
  if (bytes.size() > kMaxIconBytes) {
    return Refused(fmt::format("the icon has {} bytes, more than the {} allowed", bytes.size(), kMaxIconBytes));
  }
  // stb_image would also take JPEG, GIF, BMP and more; icons are PNG images, and every
  // other decoder is code that outside data need not reach.
  if (bytes.size() < sizeof kPngSignature || std::memcmp(bytes.data(), kPngSignature, sizeof kPngSignature) != 0) {
    return Refused("the icon is not a PNG image");
  }
  const auto length = static_cast<int>(bytes.size());  // bounded by kMaxIconBytes above

  // The size the image claims is checked before anything is allocated for it. A PNG
  // begins with its IHDR chunk, whose first eight bytes are the width and the height
  // (big-endian); the decoder's own header check follows, for everything else in it.
  if (bytes.size() >= 24 && std::memcmp(bytes.data() + 12, "IHDR", 4) == 0) {
    const auto be32 = [&bytes](std::size_t at) {
      return std::uint32_t{bytes[at]} << 24 | std::uint32_t{bytes[at + 1]} << 16 | std::uint32_t{bytes[at + 2]} << 8 |
             std::uint32_t{bytes[at + 3]};
    };
    const std::uint32_t claimed_width = be32(16);
    const std::uint32_t claimed_height = be32(20);
    if (claimed_width > kMaxIconSide || claimed_height > kMaxIconSide) {
      return Refused(fmt::format("the icon is {}x{} pixels, at most {}x{} are allowed", claimed_width, claimed_height,
                                 kMaxIconSide, kMaxIconSide));
    }
  }
  int width = 0;
  int height = 0;
  int channels = 0;
  if (stbi_info_from_memory(bytes.data(), length, &width, &height, &channels) == 0) {
    return Refused(fmt::format("the icon's header cannot be read, {}", StbReason()));
  }
  if (width <= 0 || height <= 0 || width > kMaxIconSide || height > kMaxIconSide) {
    return Refused(fmt::format("the icon is {}x{} pixels, at most {}x{} are allowed", width, height, kMaxIconSide,
                               kMaxIconSide));
  }

  DecodedIcon icon;
  int decoded_channels = 0;
  icon.pixels.reset(stbi_load_from_memory(bytes.data(), length, &icon.width, &icon.height, &decoded_channels, 4));
  if (!icon.pixels) return Refused(fmt::format("the icon cannot be decoded, {}", StbReason()));
  // The decoder read the same header; anything else would make the pixel count a lie.
  if (icon.width != width || icon.height != height) {
    return Refused(fmt::format("the icon decoded to {}x{} pixels, its header says {}x{}", icon.width, icon.height,
                               width, height));
  }
  return icon;
}

// ---------------------------------------------------------------------------
// [SECTION] cache
// ---------------------------------------------------------------------------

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
