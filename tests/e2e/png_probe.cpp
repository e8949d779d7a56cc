// tov_e2e_png_probe FILE: prints "WIDTH HEIGHT COLOURS" for a PNG image,
// COLOURS being the number of distinct RGB values (counted up to 65536),
// so a test can tell a real picture from a blank or single-colour frame.
//
// tov_e2e_png_probe FILE X Y W H: prints "R G B SPREAD" for the rectangle of
// W x H pixels at (X, Y): its mean colour, and the largest difference of any
// of its pixels from that mean in any channel, so a test can tell a flat
// patch of a known colour (a title bar) from a picture that happens to have
// the same mean.
//
// tov_e2e_png_probe FILE find R G B TOLERANCE RUN: prints "X Y LENGTH HEIGHT" for
// the first row (from the top, then from the left) holding RUN or more pixels in a
// row within TOLERANCE of (R, G, B) in every channel: where the run starts, how long
// it is, and for how many rows down from it the run's middle pixel keeps that
// colour; exit code 1 when there is none. So a test finds a window by its title
// bar wherever it was placed, and measures the bar's width and height.
#include <stb_image.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>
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

bool Near(const stbi_uc* p, const int want[3], int tolerance) {
  for (int c = 0; c < 3; ++c) {
    if (std::abs(static_cast<int>(p[c]) - want[c]) > tolerance) return false;
  }
  return true;
}

int FindRun(const stbi_uc* pixels, int width, int height, const int want[3], int tolerance, int run) {
  const auto at = [&](int x, int y) { return pixels + (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + x) * 3; };
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width;) {
      if (!Near(at(x, y), want, tolerance)) {
        ++x;
        continue;
      }
      int end = x;
      while (end < width && Near(at(end, y), want, tolerance)) ++end;
      if (end - x >= run) {
        const int middle = x + (end - x) / 2;
        int rows = 0;
        while (y + rows < height && Near(at(middle, y + rows), want, tolerance)) ++rows;
        std::printf("%d %d %d %d\n", x, y, end - x, rows);
        return 0;
      }
      x = end;
    }
  }
  std::printf("none\n");
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 8 && std::string_view(argv[2]) == "find") {
    int numbers[5] = {0, 0, 0, 0, 0};
    for (int i = 0; i < 5; ++i) {
      if (!ParseInt(argv[3 + i], numbers[i]) || (i < 3 && numbers[i] > 255)) {
        std::fprintf(stderr, "png_probe: '%s' is not a colour channel, tolerance or run length\n", argv[3 + i]);
        return 2;
      }
    }
    int width = 0, height = 0, channels = 0;
    stbi_uc* pixels = stbi_load(argv[1], &width, &height, &channels, 3);
    if (pixels == nullptr) {
      std::fprintf(stderr, "png_probe: cannot read %s: %s\n", argv[1], stbi_failure_reason());
      return 1;
    }
    const int status = FindRun(pixels, width, height, numbers, numbers[3], std::max(numbers[4], 1));
    stbi_image_free(pixels);
    return status;
  }
  if (argc != 2 && argc != 6) {
    std::fprintf(stderr, "usage: %s FILE.png [X Y W H | find R G B TOLERANCE RUN]\n", argv[0]);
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
