// libFuzzer target: achievement icon bytes, as a title may hand them out, through the
// decoder the UI uses. Whatever the bytes, the result is a refusal or an image within the
// size bound whose every pixel can be read; the run's malloc limit (see the Makefile)
// fails any allocation larger than a bounded icon needs.
#include <cstddef>
#include <cstdint>

#include "overlays/achievement_icon_decode.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  tov::Result<tov::ui::DecodedIcon> decoded = tov::ui::DecodeIcon({data, size});
  if (!decoded) {
    if (decoded.error().message.empty()) __builtin_trap();  // a refusal says why
    return 0;
  }
  const int width = decoded->width;
  const int height = decoded->height;
  if (width < 1 || height < 1 || width > tov::ui::kMaxIconSide || height > tov::ui::kMaxIconSide) __builtin_trap();
  if (!decoded->pixels) __builtin_trap();
  // Touch every byte the texture would copy: a short buffer shows under ASan.
  const std::size_t bytes = static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4u;
  unsigned sum = 0;
  for (std::size_t i = 0; i < bytes; ++i) sum += decoded->pixels.get()[i];
  volatile unsigned sink = sum;
  (void)sink;
  return 0;
}
