// tov_e2e_png_probe FILE: prints "WIDTH HEIGHT COLOURS" for a PNG image,
// COLOURS being the number of distinct RGB values (counted up to 65536),
// so a test can tell a real picture from a blank or single-colour frame.
//
// tov_e2e_png_probe FILE X Y W H: prints "R G B SPREAD" for the rectangle of
// W x H pixels at (X, Y): its mean colour, and the largest difference of any
// of its pixels from that mean in any channel, so a test can tell a flat
// patch of a known colour (a title bar) from a picture that happens to have
// the same mean.
#include <stb_image.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <unordered_set>

namespace {

bool ParseInt(const char* text, int& out) {
  char* end = nullptr;
  const long value = std::strtol(text, &end, 10);
  if (end == text || *end != '\0' || value < 0 || value > 1'000'000) return false;
  out = static_cast<int>(value);
  return true;
}

void CountColours(const stbi_uc* pixels, int width, int height) {
  std::unordered_set<std::uint32_t> colours;
  const std::size_t count = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
  for (std::size_t i = 0; i < count && colours.size() < 65536; ++i) {
    const stbi_uc* p = pixels + i * 3;
    colours.insert(static_cast<std::uint32_t>(p[0]) << 16 | static_cast<std::uint32_t>(p[1]) << 8 | p[2]);
  }
  std::printf("%d %d %zu\n", width, height, colours.size());
}

void MeasureRect(const stbi_uc* pixels, int width, int x0, int y0, int w, int h) {
  const auto at = [&](int x, int y, int c) {
    return static_cast<double>(pixels[(static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + x) * 3 + c]);
  };
  double mean[3] = {0.0, 0.0, 0.0};
  for (int y = y0; y < y0 + h; ++y) {
    for (int x = x0; x < x0 + w; ++x) {
      for (int c = 0; c < 3; ++c) mean[c] += at(x, y, c);
    }
  }
  const double n = static_cast<double>(w) * static_cast<double>(h);
  for (double& m : mean) m /= n;
  double spread = 0.0;
  for (int y = y0; y < y0 + h; ++y) {
    for (int x = x0; x < x0 + w; ++x) {
      for (int c = 0; c < 3; ++c) spread = std::max(spread, std::fabs(at(x, y, c) - mean[c]));
    }
  }
  std::printf("%ld %ld %ld %ld\n", std::lround(mean[0]), std::lround(mean[1]), std::lround(mean[2]), std::lround(spread));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 && argc != 6) {
    std::fprintf(stderr, "usage: %s FILE.png [X Y W H]\n", argv[0]);
    return 2;
  }
  int rect[4] = {0, 0, 0, 0};
  if (argc == 6) {
    for (int i = 0; i < 4; ++i) {
      if (!ParseInt(argv[2 + i], rect[i])) {
        std::fprintf(stderr, "png_probe: '%s' is not a pixel count\n", argv[2 + i]);
        return 2;
      }
    }
    if (rect[2] == 0 || rect[3] == 0) {
      std::fprintf(stderr, "png_probe: the rectangle is empty\n");
      return 2;
    }
  }
  int width = 0, height = 0, channels = 0;
  stbi_uc* pixels = stbi_load(argv[1], &width, &height, &channels, 3);
  if (pixels == nullptr) {
    std::fprintf(stderr, "png_probe: cannot read %s: %s\n", argv[1], stbi_failure_reason());
    return 1;
  }
  int status = 0;
  if (argc == 2) {
    CountColours(pixels, width, height);
  } else if (rect[0] + rect[2] > width || rect[1] + rect[3] > height) {
    std::fprintf(stderr, "png_probe: the rectangle %dx%d at %d,%d is not inside the %dx%d image\n", rect[2], rect[3],
                 rect[0], rect[1], width, height);
    status = 1;
  } else {
    MeasureRect(pixels, width, rect[0], rect[1], rect[2], rect[3]);
  }
  stbi_image_free(pixels);
  return status;
}
