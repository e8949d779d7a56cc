// tov_e2e_png_probe FILE: prints "WIDTH HEIGHT COLOURS" for a PNG image,
// COLOURS being the number of distinct RGB values (counted up to 65536),
// so a test can tell a real picture from a blank or single-colour frame.
#include <stb_image.h>

#include <cstdint>
#include <cstdio>
#include <unordered_set>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s FILE.png\n", argv[0]);
    return 2;
  }
  int width = 0, height = 0, channels = 0;
  stbi_uc* pixels = stbi_load(argv[1], &width, &height, &channels, 3);
  if (pixels == nullptr) {
    std::fprintf(stderr, "png_probe: cannot read %s: %s\n", argv[1], stbi_failure_reason());
    return 1;
  }
  std::unordered_set<std::uint32_t> colours;
  const std::size_t count = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
  for (std::size_t i = 0; i < count && colours.size() < 65536; ++i) {
    const stbi_uc* p = pixels + i * 3;
    colours.insert(static_cast<std::uint32_t>(p[0]) << 16 | static_cast<std::uint32_t>(p[1]) << 8 | p[2]);
  }
  stbi_image_free(pixels);
  std::printf("%d %d %zu\n", width, height, colours.size());
  return 0;
}
