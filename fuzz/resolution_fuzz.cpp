// Resolution and aspect-ratio texts, alone and through the window request the UI builds
// from the ui settings. The input is up to four lines: the resolution, the aspect ratio,
// the window width and the window height (each written as a user would, and refused or
// taken by the setting as usual).
//
// Checked on every input:
// - ParseResolution gives sizes above 0, or false with both outputs untouched; blanks,
//   '-' and '_' added around the text and upper-case letters change nothing;
// - the window request has sides of 1..16384, a mode size of (0, 0) or of 1..16384 each,
//   the mode size the resolution names when it names one, and a shape code below 8 that
//   is 0 unless the aspect-ratio text is one of the allowed values;
// - the video mode is within 640..4095 x 480..4095 at 24..240 Hz.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "settings/resolution.h"
#include "tov/ui/ui_settings.h"
#include "window/window_request.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

std::string Upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  std::string_view parts[4];
  std::size_t start = 0;
  for (std::size_t i = 0; i < 4 && start <= input.size(); ++i) {
    std::size_t end = i == 3 ? input.size() : input.find('\n', start);
    if (end == std::string_view::npos) end = input.size();
    parts[i] = input.substr(start, end - start);
    start = end + 1;
  }
  const std::string_view resolution = parts[0];

  std::int32_t width = -7;
  std::int32_t height = -9;
  const bool named = tov::ui::ParseResolution(resolution, width, height);
  if (named) {
    Check(width > 0 && height > 0);
  } else {
    Check(width == -7 && height == -9);
  }
  for (const std::string& variant : {" _" + std::string(resolution) + "- \t", Upper(resolution)}) {
    std::int32_t w = -7;
    std::int32_t h = -9;
    Check(tov::ui::ParseResolution(variant, w, h) == named);
    Check(w == width && h == height);
  }

  static tov::ui::UISettings* settings = new tov::ui::UISettings;
  constexpr auto kLayer = tov::SettingLayer::CommandLine;
  Check(settings->resolution.SetText(kLayer, resolution).has_value());
  const bool shaped = settings->aspect_ratio.SetText(kLayer, parts[1]).has_value();
  (void)settings->window_width.SetText(kLayer, parts[2]);
  (void)settings->window_height.SetText(kLayer, parts[3]);

  const tov::ui::WindowDesc desc = tov::ui::BuildWindowDesc(*settings, nullptr);
  Check(desc.width >= 1 && desc.width <= tov::ui::kMaxWindowSide);
  Check(desc.height >= 1 && desc.height <= tov::ui::kMaxWindowSide);
  if (named) {
    Check(desc.mode_width == std::min(width, tov::ui::kMaxWindowSide));
    Check(desc.mode_height == std::min(height, tov::ui::kMaxWindowSide));
    Check(desc.width == desc.mode_width && desc.height == desc.mode_height);
  } else {
    Check(desc.mode_width == 0 && desc.mode_height == 0);
  }
  Check(desc.aspect < tov::ui::kAspectRatioValues.size());
  Check(desc.aspect == tov::ui::AspectCode(settings->aspect_ratio.Get()));
  Check(tov::ui::AspectCode(parts[1]) == 0 || shaped);

  const tov::ui::VideoMode mode = tov::ui::ComputeVideoMode(*settings);
  Check(mode.width >= 640 && mode.width <= 4095);
  Check(mode.height >= 480 && mode.height <= 4095);
  Check(mode.refresh_rate >= 24.0f && mode.refresh_rate <= 240.0f);

  for (tov::SettingBase* setting : {static_cast<tov::SettingBase*>(&settings->resolution),
                                    static_cast<tov::SettingBase*>(&settings->aspect_ratio),
                                    static_cast<tov::SettingBase*>(&settings->window_width),
                                    static_cast<tov::SettingBase*>(&settings->window_height)}) {
    Check(setting->ClearLayer(kLayer).has_value());
  }
  return 0;
}
