// The plasma: four sine fields summed, mapped through a cosine palette.
#include "picture.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace tov::demo {
namespace {

// Palette rows: offset, amplitude, frequency, phase of colour = a + b cos(2 pi (c s + d)).
// a_position is the vertex's place in the window, 0..1 with y up.
constexpr const char* kVertexShader = R"(
uniform vec2 u_resolution;
uniform float u_time;
uniform float u_zoom;
uniform vec3 u_palette[4];
ATTRIBUTE vec2 a_position;
VARYING_OUT vec3 v_colour;
void main() {
  vec2 frag = a_position * u_resolution;
  vec2 p = (frag - 0.5 * u_resolution) / u_resolution.y * 7.0 * u_zoom;
  float t = u_time;
  float v = sin(p.x * 1.1 + t);
  v += sin((p.y * 0.9 - t * 0.8) * 1.3);
  v += sin((p.x + p.y) * 0.8 + t * 0.6);
  vec2 c = p + vec2(2.5 * sin(t * 0.37), 2.0 * cos(t * 0.29));
  v += sin(length(c) * 1.6 - t * 1.4);
  float s = v * 0.125 + 0.5;
  v_colour = u_palette[0] + u_palette[1] * cos(6.2831853 * (u_palette[2] * s + u_palette[3]));
  gl_Position = vec4(a_position * 2.0 - 1.0, 0.0, 1.0);
}
)";

constexpr const char* kFragmentShader = R"(
VARYING_IN vec3 v_colour;
void main() { FRAG_COLOR = vec4(v_colour, 1.0); }
)";

// A soft circle (radius 0: a glow) or ring, added over the plasma on a square
// around its centre. The glow and the ring are sharper than a cell, so they
// are per pixel; a separate pass keeps the plasma's pass a plain colour fill,
// which a software rasteriser does much faster than any per-pixel shading.
constexpr const char* kSpotVertexShader = R"(
uniform vec2 u_resolution;
uniform vec2 u_centre;
uniform float u_half;
ATTRIBUTE vec2 a_position;
void main() {
  vec2 pixel = u_centre + a_position * u_half;
  gl_Position = vec4(pixel / u_resolution * 2.0 - 1.0, 0.0, 1.0);
}
)";

constexpr const char* kSpotFragmentShader = R"(
uniform vec2 u_resolution;
uniform vec2 u_centre;
uniform float u_radius;
uniform float u_sharpness;
uniform vec3 u_colour;
void main() {
  float x = distance(gl_FragCoord.xy, u_centre) / u_resolution.y - u_radius;
  FRAG_COLOR = vec4(u_colour * exp(-x * x * u_sharpness), 1.0);
}
)";

// Each palette: offset, amplitude, frequency, phase (RGB each).
constexpr float kPalettes[PictureRenderer::kPaletteCount][4][3] = {
    {{0.5f, 0.5f, 0.5f}, {0.5f, 0.5f, 0.5f}, {1.0f, 1.0f, 1.0f}, {0.00f, 0.33f, 0.67f}},  // rainbow
    {{0.5f, 0.3f, 0.2f}, {0.5f, 0.3f, 0.2f}, {1.0f, 1.0f, 0.5f}, {0.00f, 0.10f, 0.20f}},  // ember
    {{0.1f, 0.4f, 0.5f}, {0.1f, 0.4f, 0.4f}, {1.0f, 1.0f, 1.0f}, {0.00f, 0.15f, 0.25f}},  // sea
    {{0.4f, 0.5f, 0.3f}, {0.4f, 0.4f, 0.3f}, {2.0f, 1.0f, 1.0f}, {0.50f, 0.20f, 0.25f}},  // moss
};

// 16-bit indices (GL ES 2 has no others) limit the grid's corners.
constexpr int kMaxCorners = 65535;

// The glow: strength, sharpness and reach (where exp(-x^2 s) is below 1/255), in window heights.
constexpr float kGlowStrength = 0.5f;
constexpr float kGlowSharpness = 90.0f;
constexpr float kGlowReach = 0.25f;
// The ring: sharpness, width reach and the radius it grows to over its life.
constexpr float kRingSharpness = 700.0f;
constexpr float kRingReach = 0.09f;
constexpr float kRingRadius = 0.6f;

}  // namespace

Result<void> PictureRenderer::Create() {
  auto program = BuildProgram(gl_, kVertexShader, kFragmentShader, {"a_position"});
  if (!program) return ForwardError(program);
  program_ = *program;
  u_resolution_ = gl_.GetUniformLocation(program_, "u_resolution");
  u_time_ = gl_.GetUniformLocation(program_, "u_time");
  u_zoom_ = gl_.GetUniformLocation(program_, "u_zoom");
  u_palette_ = gl_.GetUniformLocation(program_, "u_palette");

  auto spot = BuildProgram(gl_, kSpotVertexShader, kSpotFragmentShader, {"a_position"});
  if (!spot) return ForwardError(spot);
  spot_ = *spot;
  s_resolution_ = gl_.GetUniformLocation(spot_, "u_resolution");
  s_centre_ = gl_.GetUniformLocation(spot_, "u_centre");
  s_half_ = gl_.GetUniformLocation(spot_, "u_half");
  s_radius_ = gl_.GetUniformLocation(spot_, "u_radius");
  s_sharpness_ = gl_.GetUniformLocation(spot_, "u_sharpness");
  s_colour_ = gl_.GetUniformLocation(spot_, "u_colour");

  if (gl_.use_vertex_arrays) gl_.GenVertexArrays(1, &vertex_array_);
  gl_.GenBuffers(1, &vertex_buffer_);
  gl_.GenBuffers(1, &index_buffer_);
  gl_.GenBuffers(1, &square_buffer_);
  const float square[] = {-1.0f, -1.0f, 1.0f, -1.0f, -1.0f, 1.0f, 1.0f, 1.0f};
  gl_.BindBuffer(GL_ARRAY_BUFFER, square_buffer_);
  gl_.BufferData(GL_ARRAY_BUFFER, sizeof(square), square, GL_STATIC_DRAW);
  gl_.BindBuffer(GL_ARRAY_BUFFER, 0);
  return {};
}

void PictureRenderer::Release() {
  if (vertex_array_ != 0) gl_.DeleteVertexArrays(1, &vertex_array_);
  if (vertex_buffer_ != 0) gl_.DeleteBuffers(1, &vertex_buffer_);
  if (index_buffer_ != 0) gl_.DeleteBuffers(1, &index_buffer_);
  if (square_buffer_ != 0) gl_.DeleteBuffers(1, &square_buffer_);
  if (program_ != 0) gl_.DeleteProgram(program_);
  if (spot_ != 0) gl_.DeleteProgram(spot_);
  vertex_array_ = vertex_buffer_ = index_buffer_ = square_buffer_ = program_ = spot_ = 0;
  columns_ = rows_ = 0;
  index_count_ = 0;
}

void PictureRenderer::EnsureGrid(int columns, int rows) {
  if (columns == columns_ && rows == rows_) return;
  std::vector<float> corners;
  corners.reserve(static_cast<std::size_t>((columns + 1) * (rows + 1) * 2));
  for (int y = 0; y <= rows; ++y) {
    for (int x = 0; x <= columns; ++x) {
      corners.push_back(static_cast<float>(x) / static_cast<float>(columns));
      corners.push_back(static_cast<float>(y) / static_cast<float>(rows));
    }
  }
  std::vector<std::uint16_t> indices;
  indices.reserve(static_cast<std::size_t>(columns * rows * 6));
  const int stride = columns + 1;
  for (int y = 0; y < rows; ++y) {
    for (int x = 0; x < columns; ++x) {
      const auto a = static_cast<std::uint16_t>(y * stride + x);
      const auto b = static_cast<std::uint16_t>(a + 1);
      const auto c = static_cast<std::uint16_t>(a + stride);
      const auto d = static_cast<std::uint16_t>(c + 1);
      indices.insert(indices.end(), {a, b, d, a, d, c});
    }
  }
  gl_.BindBuffer(GL_ARRAY_BUFFER, vertex_buffer_);
  gl_.BufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(corners.size() * sizeof(float)), corners.data(), GL_STATIC_DRAW);
  gl_.BindBuffer(GL_ARRAY_BUFFER, 0);
  // The element buffer binding belongs to the vertex array object when there is one.
  if (vertex_array_ != 0) gl_.BindVertexArray(vertex_array_);
  gl_.BindBuffer(GL_ELEMENT_ARRAY_BUFFER, index_buffer_);
  gl_.BufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(indices.size() * sizeof(std::uint16_t)),
                 indices.data(), GL_STATIC_DRAW);
  if (vertex_array_ != 0) gl_.BindVertexArray(0);
  columns_ = columns;
  rows_ = rows;
  index_count_ = static_cast<GLsizei>(indices.size());
}

void PictureRenderer::DrawSpot(float x, float y, float half, float radius, float sharpness, const float colour[3]) {
  gl_.Uniform2f(s_centre_, x, y);
  gl_.Uniform1f(s_half_, half);
  gl_.Uniform1f(s_radius_, radius);
  gl_.Uniform1f(s_sharpness_, sharpness);
  gl_.Uniform3fv(s_colour_, 1, colour);
  gl_.DrawArrays(GL_TRIANGLE_STRIP, 0, 4);
}

void PictureRenderer::Draw(const PictureState& state, int width, int height) {
  if (width <= 0 || height <= 0) return;
  int columns = std::max(1, (width + kCellPixels - 1) / kCellPixels);
  int rows = std::max(1, (height + kCellPixels - 1) / kCellPixels);
  // A huge window gets coarser cells rather than more corners than 16-bit indices reach.
  while ((columns + 1) * (rows + 1) > kMaxCorners) {
    columns = std::max(1, columns / 2);
    rows = std::max(1, rows / 2);
  }
  EnsureGrid(columns, rows);

  gl_.Viewport(0, 0, width, height);
  gl_.Disable(GL_BLEND);
  gl_.Disable(GL_SCISSOR_TEST);
  gl_.Disable(GL_DEPTH_TEST);
  gl_.Disable(GL_CULL_FACE);

  // The plasma.
  gl_.UseProgram(program_);
  // Shaders on GL ES may compute in lower precision: keep the phase small.
  const float time = static_cast<float>(std::fmod(state.time_s, 2000.0 * 3.14159265358979));
  const int palette = ((state.palette % kPaletteCount) + kPaletteCount) % kPaletteCount;
  const float w = static_cast<float>(width);
  const float h = static_cast<float>(height);
  gl_.Uniform2f(u_resolution_, w, h);
  gl_.Uniform1f(u_time_, time);
  gl_.Uniform1f(u_zoom_, state.zoom);
  gl_.Uniform3fv(u_palette_, 4, &kPalettes[palette][0][0]);
  if (vertex_array_ != 0) gl_.BindVertexArray(vertex_array_);
  gl_.BindBuffer(GL_ARRAY_BUFFER, vertex_buffer_);
  gl_.BindBuffer(GL_ELEMENT_ARRAY_BUFFER, index_buffer_);
  gl_.EnableVertexAttribArray(0);
  gl_.VertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 2 * sizeof(float), nullptr);
  gl_.DisableVertexAttribArray(1);
  gl_.DisableVertexAttribArray(2);
  gl_.DrawElements(GL_TRIANGLES, index_count_, GL_UNSIGNED_SHORT, nullptr);

  // The glow and the ring, added on top. Window pixels with y down become GL's with y up.
  const bool glow = state.pointer_x >= 0.0f && state.pointer_y >= 0.0f;
  const bool ring = state.pulse > 0.0f;
  if (glow || ring) {
    gl_.Enable(GL_BLEND);
    gl_.BlendEquation(GL_FUNC_ADD);
    gl_.BlendFuncSeparate(GL_ONE, GL_ONE, GL_ZERO, GL_ONE);
    gl_.UseProgram(spot_);
    gl_.Uniform2f(s_resolution_, w, h);
    gl_.BindBuffer(GL_ARRAY_BUFFER, square_buffer_);
    gl_.VertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 2 * sizeof(float), nullptr);
    if (glow) {
      const float white[3] = {kGlowStrength, kGlowStrength, kGlowStrength};
      DrawSpot(state.pointer_x, h - state.pointer_y, kGlowReach * h, 0.0f, kGlowSharpness, white);
    }
    if (ring) {
      const float radius = (1.0f - state.pulse) * kRingRadius;
      const float blue[3] = {0.8f * state.pulse, 0.8f * state.pulse, 1.0f * state.pulse};
      DrawSpot(state.pulse_x, h - state.pulse_y, (radius + kRingReach) * h, radius, kRingSharpness, blue);
    }
    gl_.Disable(GL_BLEND);
  }
  gl_.BindBuffer(GL_ARRAY_BUFFER, 0);
  if (vertex_array_ != 0) gl_.BindVertexArray(0);
}

}  // namespace tov::demo
