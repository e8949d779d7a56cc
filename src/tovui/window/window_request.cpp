// Window request and video mode.
//
// Everything here reads the settings' current values at the moment it is
// called, so it is safe from any thread (the settings guard themselves) and
// the live-change tasks always act on the latest values.
#include "window_request.h"

#include <algorithm>

#include "settings/resolution.h"
#include "tov/host/services.h"

namespace tov::ui {

namespace {

// A resolution text may name any size that fits 32 bits ("60115x1"); the
// window keeps to the bound of the window size settings, as a size typed
// into those would.
bool BoundedResolution(const UISettings& settings, std::int32_t& width, std::int32_t& height) {
  std::int32_t w = 0;
  std::int32_t h = 0;
  if (!ParseResolution(settings.resolution.Get(), w, h)) return false;
  width = std::min(w, kMaxWindowSide);
  height = std::min(h, kMaxWindowSide);
  return true;
}

}  // namespace

bool WindowSize(const UISettings& settings, std::int32_t& width, std::int32_t& height) {
  if (BoundedResolution(settings, width, height)) return true;

  const std::int32_t window_width = settings.window_width.Get();
  const std::int32_t window_height = settings.window_height.Get();
  if (window_width >= 1 && window_height >= 1) {
    width = window_width;
    height = window_height;
    return true;
  }

  // One missing dimension sends both to the video mode: half a window size
  // paired with half a video mode size would give a shape nobody asked for.
  width = settings.video_mode_width.Get();
  height = settings.video_mode_height.Get();
  return width > 0 && height > 0;
}

void ModeSize(const UISettings& settings, std::int32_t& width, std::int32_t& height) {
  width = 0;
  height = 0;
  std::int32_t w = 0;
  std::int32_t h = 0;
  if (BoundedResolution(settings, w, h) && w > 0 && h > 0) {
    width = w;
    height = h;
  }
}

VideoMode ComputeVideoMode(const UISettings& settings) {
  return ComputeVideoMode(settings, settings.video_mode_width.GetLayer() != SettingLayer::Default ||
                                        settings.video_mode_height.GetLayer() != SettingLayer::Default);
}

VideoMode ComputeVideoMode(const UISettings& settings, bool mode_configured) {
  std::int32_t width = settings.video_mode_width.Get();
  std::int32_t height = settings.video_mode_height.Get();
  // Unless the video mode was configured on its own, the title sees the
  // size of its window.
  if (!mode_configured) WindowSize(settings, width, height);

  VideoMode mode;
  mode.width = std::clamp<std::int32_t>(width, 640, 4095);
  mode.height = std::clamp<std::int32_t>(height, 480, 4095);
  mode.refresh_rate = static_cast<float>(std::clamp(settings.video_mode_refresh_rate.Get(), 24.0, 240.0));
  return mode;
}

std::string WindowTitleText(const UISettings& settings) {
  std::string text = settings.title.Get();
  if (text.empty()) text = kDefaultWindowTitle;
  return text;
}

WindowDesc BuildWindowDesc(const UISettings& settings, const gpu::IGraphicsSystem* graphics) {
  WindowDesc desc;
  desc.title = WindowTitleText(settings);
  std::int32_t width = 0;
  std::int32_t height = 0;
  WindowSize(settings, width, height);  // a failed rule still leaves a size; it is raised below
  desc.width = std::max<std::int32_t>(width, 1);
  desc.height = std::max<std::int32_t>(height, 1);
  desc.min_width = settings.min_width.Get();
  desc.min_height = settings.min_height.Get();
  desc.aspect = AspectCode(settings.aspect_ratio.Get());
  desc.fullscreen = settings.fullscreen.Get();
  desc.fullscreen_exclusive = settings.fullscreen_exclusive.Get();
  desc.monitor = settings.monitor.Get();
  desc.vulkan = graphics != nullptr && graphics->GetDriverName() == "vulkan";
  ModeSize(settings, desc.mode_width, desc.mode_height);
  return desc;
}

}  // namespace tov::ui
