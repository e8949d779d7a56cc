// The demo's picture: opaque rectangles of one colour each; see picture.h.
#include "picture.h"

#include <algorithm>
#include <cmath>

namespace tov::demo {
namespace {

// a_position is in clip space already; a_colour is the rectangle's, the same at every
// corner. (A colour given as a uniform instead came out wrong in whole tiles on Mesa 22.3's
// linear path; as a vertex colour that is exactly affine, it comes out right.)
constexpr const char* kVertexShader = R"(
ATTRIBUTE vec2 a_position;
ATTRIBUTE vec3 a_colour;
VARYING_OUT vec3 v_colour;
void main() {
  v_colour = a_colour;
  gl_Position = vec4(a_position, 0.0, 1.0);
}
)";
constexpr const char* kFragmentShader = R"(
VARYING_IN vec3 v_colour;
void main() { FRAG_COLOR = vec4(v_colour, 1.0); }
)";

// Each palette: offset, amplitude, frequency, phase (RGB each) of
// colour = a + b cos(2 pi (c s + d)), s being a place on the palette. In the first, the
// channels' phases are a third apart, so the three always add up to the same brightness.
constexpr float kPalettes[PictureRenderer::kPaletteCount][4][3] = {
    {{0.5f, 0.5f, 0.5f}, {0.5f, 0.5f, 0.5f}, {1.0f, 1.0f, 1.0f}, {0.00f, 0.33f, 0.67f}},  // rainbow
    {{0.5f, 0.3f, 0.2f}, {0.5f, 0.3f, 0.2f}, {1.0f, 1.0f, 0.5f}, {0.00f, 0.10f, 0.20f}},  // ember
    {{0.1f, 0.4f, 0.5f}, {0.1f, 0.4f, 0.4f}, {1.0f, 1.0f, 1.0f}, {0.00f, 0.15f, 0.25f}},  // sea
    {{0.4f, 0.5f, 0.3f}, {0.4f, 0.4f, 0.3f}, {2.0f, 1.0f, 1.0f}, {0.50f, 0.20f, 0.25f}},  // moss
};

constexpr double kTwoPi = 6.283185307179586;
// Palette cycles a second: a full turn of the colours in 40 seconds.
constexpr double kPaletteRate = 0.025;
// The ring grows to this many window heights from the click, with sides this thick.
constexpr float kRingRadius = 0.6f;
constexpr float kRingThickness = 0.008f;

std::array<float, 3> PaletteColour(int palette, double place) {
  const float(&p)[4][3] = kPalettes[palette];
  std::array<float, 3> colour{};
  for (int i = 0; i < 3; ++i) {
    const double c = p[0][i] + p[1][i] * std::cos(kTwoPi * (p[2][i] * place + p[3][i]));
    colour[i] = static_cast<float>(std::clamp(c, 0.0, 1.0));
  }
  return colour;
}

// `colour` moved a part `amount` (0..1) of the way to `to`.
std::array<float, 3> Towards(const std::array<float, 3>& colour, const std::array<float, 3>& to, float amount) {
  std::array<float, 3> mixed{};
  for (int i = 0; i < 3; ++i) mixed[i] = colour[i] + (to[i] - colour[i]) * amount;
  return mixed;
}

// Adds the rectangle from (left, top) to (right, bottom), cut to the window; nothing when
// nothing of it is left.
void AddRect(PictureFrame& frame, double left, double top, double right, double bottom, int width, int height,
             const std::array<float, 3>& colour) {
  const int x0 = static_cast<int>(std::clamp(std::floor(left), 0.0, double(width)));
  const int y0 = static_cast<int>(std::clamp(std::floor(top), 0.0, double(height)));
  const int x1 = static_cast<int>(std::clamp(std::ceil(right), 0.0, double(width)));
  const int y1 = static_cast<int>(std::clamp(std::ceil(bottom), 0.0, double(height)));
  if (x1 <= x0 || y1 <= y0 || frame.shape_count == frame.shapes.size()) return;
  frame.shapes[frame.shape_count++] = PictureRect{x0, y0, x1 - x0, y1 - y0, colour};
}

}  // namespace

PictureFrame PictureRenderer::Compose(const PictureState& state, int width, int height) {
  PictureFrame frame;
  if (width <= 0 || height <= 0) return frame;
  const int palette = ((state.palette % kPaletteCount) + kPaletteCount) % kPaletteCount;
  // Kept small, so that float and a GL ES driver's lower precision agree on it.
  const double t = std::fmod(std::max(std::isfinite(state.time_s) ? state.time_s : 0.0, 0.0), 100000.0);
  frame.background = PaletteColour(palette, std::fmod(kPaletteRate * t, 1.0));
  const double h = height;

  if (state.pointer_x >= 0.0f && state.pointer_y >= 0.0f) {
    const double zoom = std::isfinite(state.zoom) ? std::clamp(double(state.zoom), 0.25, 4.0) : 1.0;
    const double half = kGlowHalf * zoom * h;
    AddRect(frame, state.pointer_x - half, state.pointer_y - half, state.pointer_x + half, state.pointer_y + half, width,
            height, Towards(frame.background, {1.0f, 1.0f, 1.0f}, 0.45f));
  }
  if (state.pulse > 0.0f) {
    const float pulse = std::min(state.pulse, 1.0f);
    const double radius = (1.0 - pulse) * kRingRadius * h;
    const double thick = std::max(2.0, kRingThickness * h);
    const double left = state.pulse_x - radius, right = state.pulse_x + radius;
    const double top = state.pulse_y - radius, bottom = state.pulse_y + radius;
    const std::array<float, 3> blue = Towards(frame.background, {0.8f, 0.8f, 1.0f}, pulse);
    AddRect(frame, left - thick, top - thick, right + thick, top, width, height, blue);        // top
    AddRect(frame, left - thick, bottom, right + thick, bottom + thick, width, height, blue);  // bottom
    AddRect(frame, left - thick, top, left, bottom, width, height, blue);                     // left
    AddRect(frame, right, top, right + thick, bottom, width, height, blue);                   // right
  }
  return frame;
}

Result<void> PictureRenderer::Create() {
  auto program = BuildProgram(gl_, kVertexShader, kFragmentShader, {"a_position", "a_colour"});
  if (!program) return ForwardError(program);
  program_ = *program;
  if (gl_.use_vertex_arrays) gl_.GenVertexArrays(1, &vertex_array_);
  gl_.GenBuffers(1, &buffer_);
  return {};
}

void PictureRenderer::Release() {
  if (vertex_array_ != 0) gl_.DeleteVertexArrays(1, &vertex_array_);
  if (buffer_ != 0) gl_.DeleteBuffers(1, &buffer_);
  if (program_ != 0) gl_.DeleteProgram(program_);
  vertex_array_ = buffer_ = program_ = 0;
}

void PictureRenderer::Draw(const PictureState& state, int width, int height) {
  if (width <= 0 || height <= 0 || program_ == 0) return;
  const PictureFrame frame = Compose(state, width, height);
  gl_.Viewport(0, 0, width, height);
  gl_.Disable(GL_BLEND);
  gl_.Disable(GL_SCISSOR_TEST);
  gl_.Disable(GL_DEPTH_TEST);
  gl_.Disable(GL_CULL_FACE);

  // The background is the window's own rectangle; then each shape. Two triangles of a list
  // each (llvmpipe takes only that for a rectangle), in clip space, y up: x, y, r, g, b.
  constexpr std::size_t kFloats = 6 * 5;
  const std::size_t count = 1 + frame.shape_count;
  std::array<float, (1 + PictureFrame{}.shapes.size()) * kFloats> vertices{};
  const auto put = [&](std::size_t i, double left, double top, double right, double bottom,
                       const std::array<float, 3>& c) {
    const float l = static_cast<float>(left / width * 2.0 - 1.0), r = static_cast<float>(right / width * 2.0 - 1.0);
    const float t = static_cast<float>(1.0 - top / height * 2.0), b = static_cast<float>(1.0 - bottom / height * 2.0);
    const float corners[6][2] = {{l, t}, {r, t}, {l, b}, {l, b}, {r, t}, {r, b}};
    float* v = vertices.data() + i * kFloats;
    for (const auto& corner : corners) {
      *v++ = corner[0];
      *v++ = corner[1];
      for (float channel : c) *v++ = channel;
    }
  };
  put(0, 0.0, 0.0, width, height, frame.background);
  for (std::size_t i = 0; i < frame.shape_count; ++i) {
    const PictureRect& r = frame.shapes[i];
    put(1 + i, r.x, r.y, r.x + r.width, r.y + r.height, r.colour);
  }

  gl_.UseProgram(program_);
  if (vertex_array_ != 0) gl_.BindVertexArray(vertex_array_);
  gl_.BindBuffer(GL_ARRAY_BUFFER, buffer_);
  gl_.BufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(count * kFloats * sizeof(float)), vertices.data(),
                 GL_STREAM_DRAW);
  gl_.EnableVertexAttribArray(0);
  gl_.EnableVertexAttribArray(1);
  gl_.VertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 5 * sizeof(float), nullptr);
  gl_.VertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, 5 * sizeof(float), reinterpret_cast<const void*>(2 * sizeof(float)));
  gl_.DisableVertexAttribArray(2);
  gl_.DrawArrays(GL_TRIANGLES, 0, static_cast<GLsizei>(count * 6));
  gl_.DisableVertexAttribArray(1);
  gl_.BindBuffer(GL_ARRAY_BUFFER, 0);
  if (vertex_array_ != 0) gl_.BindVertexArray(0);
}

}  // namespace tov::demo
