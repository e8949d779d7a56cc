// The caption's boxes and text as they reach the pixels of the demo's own GL
// context (made as the presenter makes it: without a depth buffer where it can
// be) in a real X11 window. Each frame is drawn twice, the picture alone and
// then the picture with the caption, and both are read back: every pixel of a
// box must be the box's painted picture (box and letters, premultiplied, faded
// as one) laid over the picture under it, and the picture just outside the
// boxes untouched. Mesa's software rasteriser once left blended rectangles out
// of whole 64x64 tiles on such a framebuffer (a notch cut out of the key help
// under a word, the notice box half missing); a frame that looks almost right
// is not enough, so every pixel is compared.
//
// Run under scripts/e2e/with-xvfb.sh (DISPLAY set, SDL_VIDEO_DRIVER=x11).
#include <SDL3/SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "caption.h"
#include "caption_font.h"
#include "gl_api.h"
#include "gl_context.h"
#include "picture.h"

namespace tov::demo {
namespace {

struct Case {
  const char* name;
  int width, height;
  const char* notice;   // empty: help only
  float notice_alpha;
  int palette;
  double time_s;
  float pointer_x, pointer_y;  // the glow; negative: none
};

// The key help as the demo shows it by default: the overlays' and the host's keys, then the title's.
constexpr const char* kHelp =
    "F3 debug  ` console  F4 settings  F7 achievements\n"
    "Shift+F3 frame times  Ctrl+Q quit\n"
    "Space palette  R pointer  P prompt  1-5 unlock";

// Sizes with the large and the small font, notices full and fading (one in several
// scripts), the glow away from the caption and under it, every palette.
const Case kCases[] = {
    {"help_1280", 1280, 720, "", 0.0f, 0, 3.0, -1.0f, -1.0f},
    {"notice_1280", 1280, 720, "You answered: Ann", 1.0f, 1, 40.0, 640.0f, 360.0f},
    {"fading_1280", 1280, 720, "Unlocked: Colour theory", 0.4f, 2, 77.0, 1100.0f, 40.0f},
    {"scripts_1024", 1024, 640, "You answered: Zoë Łódź Ωμέγα 日本語", 1.0f, 3, 12.5, 900.0f, 60.0f},
    {"small_640", 640, 400, "You answered: Ann", 0.7f, 0, 150.0, 300.0f, 30.0f},
};

struct Rect {
  float left, top, right, bottom;
};

bool Inside(const Rect& r, float x, float y, float margin) {
  return x >= r.left - margin && x <= r.right + margin && y >= r.top - margin && y <= r.bottom + margin;
}

// Every pixel of a frame read back (its rows bottom up) against want(x, y, at, channel):
// x and y in window pixels, y down, and `at` the pixel's first byte. Counts the pixels
// off by more than 3 in a channel, and says which was first.
struct Mismatches {
  long count = 0;
  std::string first;
};
template <typename Want>
Mismatches CompareEveryPixel(const std::vector<std::uint8_t>& pixels, int width, int height, Want want) {
  Mismatches found;
  for (int row = 0; row < height; ++row) {
    const int y = height - 1 - row;
    for (int x = 0; x < width; ++x) {
      const std::size_t at = (static_cast<std::size_t>(row) * width + x) * 4;
      for (int k = 0; k < 3; ++k) {
        const double wanted = want(x, y, at, k);
        if (std::fabs(pixels[at + k] - wanted) > 3.0) {
          if (found.count++ == 0) {
            found.first = "(" + std::to_string(x) + ", " + std::to_string(y) + "): " + std::to_string(pixels[at + k]) +
                          " where " + std::to_string(wanted) + " was wanted";
          }
          break;
        }
      }
    }
  }
  return found;
}

class CaptionPixels : public ::testing::TestWithParam<Case> {
 protected:
  void SetUp() override {
    if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no X display (run under scripts/e2e/with-xvfb.sh)";
    ASSERT_TRUE(SDL_Init(SDL_INIT_VIDEO)) << SDL_GetError();
    const Case& c = GetParam();
    window_ = SDL_CreateWindow("caption pixels", c.width, c.height, SDL_WINDOW_OPENGL);
    ASSERT_NE(window_, nullptr) << SDL_GetError();
    auto context = CreateGlContext(window_);
    ASSERT_TRUE(context.has_value()) << context.error().message;
    context_ = *context;
    ASSERT_TRUE(SDL_GL_MakeCurrent(window_, context_)) << SDL_GetError();
    auto loaded = gl_.Load();
    ASSERT_TRUE(loaded.has_value()) << loaded.error().message;
    RecordProperty("depth_bits", CurrentDepthBits());
  }
  void TearDown() override {
    if (context_ != nullptr) SDL_GL_DestroyContext(context_);
    if (window_ != nullptr) SDL_DestroyWindow(window_);
    SDL_Quit();
  }
  std::vector<std::uint8_t> Read(int width, int height) {
    std::vector<std::uint8_t> rgba(static_cast<std::size_t>(width) * height * 4);
    gl_.PixelStorei(GL_PACK_ALIGNMENT, 1);
    gl_.ReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    return rgba;
  }

  SDL_Window* window_ = nullptr;
  SDL_GLContext context_ = nullptr;
  GlApi gl_;
};

TEST_P(CaptionPixels, BoxesAndLettersLieOverThePictureAsPainted) {
  const Case& c = GetParam();
  PictureRenderer picture(gl_);
  CaptionRenderer caption(gl_);
  ASSERT_TRUE(picture.Create().has_value());
  ASSERT_TRUE(caption.Create().has_value());
  ASSERT_NE(caption.Font(), nullptr);
  CaptionFont& font = *caption.Font();
  Caption words{kHelp, c.notice, c.notice_alpha};
  const CaptionLayout layout = LayOutCaption(words, c.width, c.height, font);
  // Each box as the renderer places it (on whole pixels, cut at the window's bottom) with its painted picture.
  struct Box {
    int left, top, right, bottom;
    float alpha;  // the fade
    CaptionPicture painted;
    Rect rect() const { return {float(left), float(top), float(right), float(bottom)}; }
  };
  std::vector<Box> boxes;
  const auto add = [&](const std::string& text, float l, float t, float r, float b, const float* colour, float alpha) {
    Box box{int(std::round(l)), int(std::round(t)), int(std::round(r)), int(std::min(std::round(b), float(c.height))),
            alpha, {}};
    box.painted = PaintCaptionBox(text, box.right - box.left, box.bottom - box.top, layout.size, colour, font);
    boxes.push_back(std::move(box));
  };
  add(words.help, layout.help_left, layout.help_top, layout.help_right, layout.help_bottom, kCaptionHelpColour, 1.0f);
  if (!words.notice.empty()) {
    add(words.notice, layout.notice_left, layout.notice_top, layout.notice_right, layout.notice_bottom,
        kCaptionNoticeColour, c.notice_alpha);
  }
  // The comparison must look at box, letter and picture pixels: count the texels painted
  // as plain box and those a letter covers (mostly or wholly).
  long box_texels = 0, letter_texels = 0;
  for (const Box& box : boxes) {
    for (std::size_t i = 0; i < box.painted.bgra.size(); i += 4) {
      const std::uint8_t* t = &box.painted.bgra[i];
      box_texels += t[3] == std::lround(kCaptionBoxColour[3] * 255.0f) && t[0] == 0 && t[1] == 0 && t[2] == 0;
      letter_texels += t[3] >= 224;
    }
  }
  EXPECT_GT(box_texels, 1000);
  EXPECT_GT(letter_texels, 100);

  // Several frames: the picture changes under the boxes.
  for (int frame = 0; frame < 4; ++frame) {
    SCOPED_TRACE("frame " + std::to_string(frame));
    PictureState state;
    state.time_s = c.time_s + frame * 1.7;
    state.palette = c.palette;
    state.pointer_x = c.pointer_x;
    state.pointer_y = c.pointer_y;
    picture.Draw(state, c.width, c.height);
    const std::vector<std::uint8_t> before = Read(c.width, c.height);
    picture.Draw(state, c.width, c.height);
    caption.Draw(words, c.width, c.height);
    const std::vector<std::uint8_t> after = Read(c.width, c.height);
    SDL_GL_SwapWindow(window_);

    long wrong = 0, inside_pixels = 0, outside_pixels = 0;
    std::string first;
    const auto check = [&](int x, int y, const float want[3], const char* what) {
      const std::size_t at = (static_cast<std::size_t>(c.height - 1 - y) * c.width + x) * 4;
      for (int k = 0; k < 3; ++k) {
        if (std::fabs(static_cast<float>(after[at + k]) - want[k]) > 3.0f) {
          if (wrong++ == 0) {
            first = std::string(what) + " at (" + std::to_string(x) + ", " + std::to_string(y) + "): " +
                    std::to_string(after[at + k]) + " where " + std::to_string(want[k]) + " was wanted";
          }
          return;
        }
      }
    };
    for (const Box& box : boxes) {
      for (int y = std::max(box.top - 4, 0); y < std::min(box.bottom + 4, c.height); ++y) {
        for (int x = std::max(box.left - 4, 0); x < std::min(box.right + 4, c.width); ++x) {
          const float px = static_cast<float>(x) + 0.5f, py = static_cast<float>(y) + 0.5f;
          bool in_other = false;
          for (const Box& other : boxes) in_other |= &other != &box && Inside(other.rect(), px, py, 0.0f);
          if (in_other) continue;
          const std::size_t at = (static_cast<std::size_t>(c.height - 1 - y) * c.width + x) * 4;
          float under[3];
          for (int k = 0; k < 3; ++k) under[k] = static_cast<float>(before[at + k]);
          if (!Inside(box.rect(), px, py, 0.0f)) {
            ++outside_pixels;
            check(x, y, under, "the picture beside a box");
            continue;
          }
          // Texel for pixel: the premultiplied picture faded as one, over what lies under it.
          const std::uint8_t* t =
              &box.painted.bgra[(static_cast<std::size_t>(y - box.top) * box.painted.width + (x - box.left)) * 4];
          const float a = t[3] / 255.0f * box.alpha;
          const float bgr[3] = {t[2] / 255.0f, t[1] / 255.0f, t[0] / 255.0f};  // as RGB
          float want[3];
          for (int k = 0; k < 3; ++k) want[k] = bgr[k] * 255.0f * box.alpha + under[k] * (1.0f - a);
          ++inside_pixels;
          check(x, y, want, "a box");
        }
      }
    }
    EXPECT_EQ(wrong, 0) << first << " (" << inside_pixels << " box and " << outside_pixels
                        << " picture pixels compared)";
    EXPECT_GT(inside_pixels, 1000);
    EXPECT_GT(outside_pixels, 100);
  }
  caption.Release();
  picture.Release();
}

// The picture alone, every pixel against what its frame says: the background, and over
// it each shape's rectangle (the pointer's square, the ring's sides) in its colour. The
// scissor's boxes have y up and the window's rectangles y down: a flip gone wrong shows.
TEST_P(CaptionPixels, ThePictureIsItsBackgroundWithItsShapesOverIt) {
  const Case& c = GetParam();
  PictureRenderer picture(gl_);
  ASSERT_TRUE(picture.Create().has_value());
  for (int frame = 0; frame < 3; ++frame) {
    SCOPED_TRACE("frame " + std::to_string(frame));
    PictureState state;
    state.time_s = c.time_s + frame * 1.7;
    state.palette = c.palette;
    state.pointer_x = c.pointer_x;
    state.pointer_y = c.pointer_y;
    if (frame > 0) {
      state.pulse = 0.3f * frame;
      state.pulse_x = c.width * 0.4f;
      state.pulse_y = c.height * 0.6f;
    }
    picture.Draw(state, c.width, c.height);
    const std::vector<std::uint8_t> pixels = Read(c.width, c.height);
    SDL_GL_SwapWindow(window_);
    const PictureFrame want = PictureRenderer::Compose(state, c.width, c.height);
    long in_shapes = 0;
    const Mismatches wrong = CompareEveryPixel(pixels, c.width, c.height, [&](int x, int y, std::size_t, int k) {
      double colour = want.background[k];
      bool covered = false;
      for (std::size_t i = 0; i < want.shape_count; ++i) {
        const PictureRect& r = want.shapes[i];
        if (x >= r.x && x < r.x + r.width && y >= r.y && y < r.y + r.height) {
          colour = r.colour[k];
          covered = true;
        }
      }
      in_shapes += k == 0 && covered;
      return 255.0 * colour;
    });
    EXPECT_EQ(wrong.count, 0) << "first wrong pixel " << wrong.first;
    if (c.pointer_x >= 0.0f || frame > 0) EXPECT_GT(in_shapes, 100) << "the shapes must have covered something to compare";
  }
  picture.Release();
}

INSTANTIATE_TEST_SUITE_P(Windows, CaptionPixels, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tov::demo
