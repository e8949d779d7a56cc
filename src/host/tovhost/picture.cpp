// The light: a triangle of palette colours around the window, drawn as the window's rectangle; see picture.h.
#include "picture.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace tov::demo {
namespace {

// a_position is in clip space already; a_colour is the corner's palette colour.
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

// A soft ring (or, with radius 0, a circle), added over the light on a square
// around its centre. The click's ring grows every frame, so it is shaded per
// pixel, in a pass of its own: the light's pass stays a plain colour fill, which
// a software rasteriser does much faster than any per-pixel shading.
constexpr const char* kSpotVertexShader = R"(
uniform vec2 u_resolution;
uniform vec2 u_centre;
uniform float u_half;
ATTRIBUTE vec2 a_position;
VARYING_OUT vec2 v_place;  // where in the square, 0..1 (the glow's texture reads it)
void main() {
  v_place = a_position * 0.5 + 0.5;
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

// The glow is the same soft circle every frame: a texture of it, made once, added
// over the light on the same square as a ring. A software rasteriser (llvmpipe) fills the
// glow's tiles on its linear path, as it does the light's; shaded per pixel, as
// the ring is, those tiles went through its general path at several times the cost.
constexpr const char* kGlowFragmentShader = R"(
uniform sampler2D u_glow;
VARYING_IN vec2 v_place;
void main() { FRAG_COLOR = TEXTURE2D(u_glow, v_place); }
)";

// Each palette: offset, amplitude, frequency, phase (RGB each) of
// colour = a + b cos(2 pi (c s + d)), s being a place on the palette.
constexpr float kPalettes[PictureRenderer::kPaletteCount][4][3] = {
    {{0.5f, 0.5f, 0.5f}, {0.5f, 0.5f, 0.5f}, {1.0f, 1.0f, 1.0f}, {0.00f, 0.33f, 0.67f}},  // rainbow
    {{0.5f, 0.3f, 0.2f}, {0.5f, 0.3f, 0.2f}, {1.0f, 1.0f, 0.5f}, {0.00f, 0.10f, 0.20f}},  // ember
    {{0.1f, 0.4f, 0.5f}, {0.1f, 0.4f, 0.4f}, {1.0f, 1.0f, 1.0f}, {0.00f, 0.15f, 0.25f}},  // sea
    {{0.4f, 0.5f, 0.3f}, {0.4f, 0.4f, 0.3f}, {2.0f, 1.0f, 1.0f}, {0.50f, 0.20f, 0.25f}},  // moss
};

constexpr double kTwoPi = 6.283185307179586;
constexpr double kThird = kTwoPi / 3.0;
// How the light moves: its turn (radians a second), the circle its centre drifts
// on (window heights) and how fast, how fast its colours move along the palette
// (palette cycles a second), and how far apart on the palette its corners are
// (palette cycles, times the zoom the wheel sets, within these bounds: further
// apart, the three colours blend to grey in the middle).
constexpr double kTurnRate = 0.07;
constexpr double kDriftRadius = 0.2;
constexpr double kDriftRate = 0.11;
constexpr double kPaletteRate = 0.025;
constexpr double kSpread = 0.27;
constexpr double kMinSpread = 0.07;
constexpr double kMaxSpread = 0.4;

void PaletteColour(int palette, double place, float out[3]) {
  const float(&p)[4][3] = kPalettes[palette];
  for (int i = 0; i < 3; ++i) {
    const double c = p[0][i] + p[1][i] * std::cos(kTwoPi * (p[2][i] * place + p[3][i]));
    out[i] = static_cast<float>(std::clamp(c, 0.0, 1.0));
  }
}

// The side of the glow's texture in texels (filtered up to the glow's size).
constexpr int kGlowTexels = 128;
// The ring: sharpness, width reach and the radius it grows to over its life.
constexpr float kRingSharpness = 700.0f;
constexpr float kRingReach = 0.09f;
constexpr float kRingRadius = 0.6f;

// The glow's texture: grey texels, the glow's reach from the centre to each side's middle.
std::vector<std::uint8_t> GlowTexels() {
  constexpr float kGlowStrength = PictureRenderer::kGlowStrength;
  constexpr float kGlowSharpness = PictureRenderer::kGlowSharpness;
  constexpr float kGlowReach = PictureRenderer::kGlowReach;
  std::vector<std::uint8_t> texels(static_cast<std::size_t>(kGlowTexels) * kGlowTexels * 4);
  for (int row = 0; row < kGlowTexels; ++row) {
    for (int column = 0; column < kGlowTexels; ++column) {
      // The texel's centre, from the glow's centre, in window heights (the square's half is the reach).
      const double u = ((column + 0.5) / kGlowTexels * 2.0 - 1.0) * kGlowReach;
      const double v = ((row + 0.5) / kGlowTexels * 2.0 - 1.0) * kGlowReach;
      const double light = kGlowStrength * std::exp(-(u * u + v * v) * kGlowSharpness);
      const auto level = static_cast<std::uint8_t>(std::lround(std::clamp(light, 0.0, 1.0) * 255.0));
      std::uint8_t* texel = texels.data() + (static_cast<std::size_t>(row) * kGlowTexels + column) * 4;
      texel[0] = texel[1] = texel[2] = level;
      texel[3] = 255;
    }
  }
  return texels;
}

}  // namespace

Result<void> PictureRenderer::Create() {
  auto program = BuildProgram(gl_, kVertexShader, kFragmentShader, {"a_position", "a_colour"});
  if (!program) return ForwardError(program);
  program_ = *program;

  auto spot = BuildProgram(gl_, kSpotVertexShader, kSpotFragmentShader, {"a_position"});
  if (!spot) return ForwardError(spot);
  spot_ = *spot;
  s_resolution_ = gl_.GetUniformLocation(spot_, "u_resolution");
  s_centre_ = gl_.GetUniformLocation(spot_, "u_centre");
  s_half_ = gl_.GetUniformLocation(spot_, "u_half");
  s_radius_ = gl_.GetUniformLocation(spot_, "u_radius");
  s_sharpness_ = gl_.GetUniformLocation(spot_, "u_sharpness");
  s_colour_ = gl_.GetUniformLocation(spot_, "u_colour");

  auto glow = BuildProgram(gl_, kSpotVertexShader, kGlowFragmentShader, {"a_position"});
  if (!glow) return ForwardError(glow);
  glow_ = *glow;
  g_resolution_ = gl_.GetUniformLocation(glow_, "u_resolution");
  g_centre_ = gl_.GetUniformLocation(glow_, "u_centre");
  g_half_ = gl_.GetUniformLocation(glow_, "u_half");
  gl_.UseProgram(glow_);
  gl_.Uniform1i(gl_.GetUniformLocation(glow_, "u_glow"), 0);
  gl_.UseProgram(0);
  CreateGlowTexture();

  if (gl_.use_vertex_arrays) gl_.GenVertexArrays(1, &vertex_array_);
  gl_.GenBuffers(1, &light_buffer_);
  gl_.GenBuffers(1, &square_buffer_);
  // Two triangles of a list, not a strip: llvmpipe recognises a rectangle only there.
  const float square[] = {-1.0f, -1.0f, 1.0f, -1.0f, -1.0f, 1.0f, -1.0f, 1.0f, 1.0f, -1.0f, 1.0f, 1.0f};
  gl_.BindBuffer(GL_ARRAY_BUFFER, square_buffer_);
  gl_.BufferData(GL_ARRAY_BUFFER, sizeof(square), square, GL_STATIC_DRAW);
  gl_.BindBuffer(GL_ARRAY_BUFFER, 0);
  return {};
}

void PictureRenderer::Release() {
  if (vertex_array_ != 0) gl_.DeleteVertexArrays(1, &vertex_array_);
  if (light_buffer_ != 0) gl_.DeleteBuffers(1, &light_buffer_);
  if (square_buffer_ != 0) gl_.DeleteBuffers(1, &square_buffer_);
  if (program_ != 0) gl_.DeleteProgram(program_);
  if (spot_ != 0) gl_.DeleteProgram(spot_);
  if (glow_ != 0) gl_.DeleteProgram(glow_);
  if (glow_texture_ != 0) gl_.DeleteTextures(1, &glow_texture_);
  vertex_array_ = light_buffer_ = square_buffer_ = program_ = spot_ = glow_ = glow_texture_ = 0;
}

void PictureRenderer::CreateGlowTexture() {
  const std::vector<std::uint8_t> texels = GlowTexels();
  gl_.GenTextures(1, &glow_texture_);
  gl_.ActiveTexture(GL_TEXTURE0);
  gl_.BindTexture(GL_TEXTURE_2D, glow_texture_);
  gl_.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  gl_.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  gl_.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  gl_.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  UploadBgraTexture(gl_, kGlowTexels, kGlowTexels, texels.data());
  gl_.BindTexture(GL_TEXTURE_2D, 0);
}

std::array<PictureRenderer::Corner, 3> PictureRenderer::Light(const PictureState& state, int width, int height) {
  const double w = std::max(width, 1);
  const double h = std::max(height, 1);
  // Shaders on GL ES may compute in lower precision, and so may float here: keep the phase small.
  const double t = std::fmod(std::max(state.time_s, 0.0), 100000.0);
  const int palette = ((state.palette % kPaletteCount) + kPaletteCount) % kPaletteCount;
  // In pixels from the window's centre, y up. The triangle's inner circle holds the
  // window wherever the centre drifts, so its edges never cross the window.
  const double drift = kDriftRadius * h;
  const double cx = drift * std::cos(kTwoPi * kDriftRate * t);
  const double cy = drift * std::sin(kTwoPi * kDriftRate * t * 0.7);
  const double inner = std::hypot(w, h) * 0.5 + std::hypot(cx, cy) + 1.0;
  const double outer = 2.0 * inner;  // an equilateral triangle's corners are twice as far as its sides
  const double turn = std::fmod(kTurnRate * t, kTwoPi);
  const double zoom = std::isfinite(state.zoom) ? state.zoom : 1.0;
  const double spread = std::clamp(kSpread * zoom, kMinSpread, kMaxSpread);
  const double place = std::fmod(kPaletteRate * t, 1.0);

  std::array<Corner, 3> corners{};
  for (int k = 0; k < 3; ++k) {
    const double angle = turn + kThird * k;
    corners[k].x = static_cast<float>((cx + outer * std::cos(angle)) / (0.5 * w));
    corners[k].y = static_cast<float>((cy + outer * std::sin(angle)) / (0.5 * h));
    // Each corner wanders a little on its own, so the blend changes shape as it turns.
    const double wander = 0.06 * std::sin(kTwoPi * 0.031 * t + 2.1 * k);
    PaletteColour(palette, place + spread * k + wander, corners[k].colour);
  }
  return corners;
}

void PictureRenderer::DrawSpot(float x, float y, float half, float radius, float sharpness, const float colour[3]) {
  gl_.Uniform2f(s_centre_, x, y);
  gl_.Uniform1f(s_half_, half);
  gl_.Uniform1f(s_radius_, radius);
  gl_.Uniform1f(s_sharpness_, sharpness);
  gl_.Uniform3fv(s_colour_, 1, colour);
  gl_.DrawArrays(GL_TRIANGLES, 0, 6);
}

std::array<PictureRenderer::Corner, 4> PictureRenderer::WindowQuad(const std::array<Corner, 3>& light) {
  const Corner& a = light[0];
  const Corner& b = light[1];
  const Corner& c = light[2];
  // Barycentric weights of (x, y) in the light's triangle; it holds the window, so
  // every corner's colour is a blend of the three palette colours, inside 0..1.
  const double det = double(b.y - c.y) * (a.x - c.x) + double(c.x - b.x) * (a.y - c.y);
  const auto colour_at = [&](double x, double y, int channel) {
    const double wa = (double(b.y - c.y) * (x - c.x) + double(c.x - b.x) * (y - c.y)) / det;
    const double wb = (double(c.y - a.y) * (x - c.x) + double(a.x - c.x) * (y - c.y)) / det;
    return wa * a.colour[channel] + wb * b.colour[channel] + (1.0 - wa - wb) * c.colour[channel];
  };
  const auto on_grid = [](double v) { return std::round(v * 4096.0) / 4096.0; };
  std::array<Corner, 4> quad{{{-1.0f, -1.0f, {}}, {1.0f, -1.0f, {}}, {-1.0f, 1.0f, {}}, {1.0f, 1.0f, {}}}};
  for (int channel = 0; channel < 3; ++channel) {
    const double origin = on_grid(colour_at(-1.0, -1.0, channel));
    const double along_x = on_grid(colour_at(1.0, -1.0, channel)) - origin;
    const double along_y = on_grid(colour_at(-1.0, 1.0, channel)) - origin;
    const double colours[4] = {origin, origin + along_x, origin + along_y, origin + along_x + along_y};
    for (std::size_t k = 0; k < quad.size(); ++k) quad[k].colour[channel] = static_cast<float>(colours[k]);
  }
  return quad;
}

void PictureRenderer::Draw(const PictureState& state, int width, int height) {
  if (width <= 0 || height <= 0) return;
  gl_.Viewport(0, 0, width, height);
  gl_.Disable(GL_BLEND);
  gl_.Disable(GL_SCISSOR_TEST);
  gl_.Disable(GL_DEPTH_TEST);
  gl_.Disable(GL_CULL_FACE);

  // The light: one opaque rectangle over every pixel, two triangles. llvmpipe fills a
  // tile on its fast linear path only when every draw in it is such a rectangle; the
  // triangle itself would keep every tile on its triangle path.
  const std::array<Corner, 4> quad = WindowQuad(Light(state, width, height));
  constexpr std::size_t kOrder[6] = {0, 1, 2, 2, 1, 3};
  float vertices[6 * 5];
  for (std::size_t k = 0; k < 6; ++k) {
    const Corner& corner = quad[kOrder[k]];
    float* v = vertices + k * 5;
    v[0] = corner.x;
    v[1] = corner.y;
    std::copy(corner.colour, corner.colour + 3, v + 2);
  }
  gl_.UseProgram(program_);
  if (vertex_array_ != 0) gl_.BindVertexArray(vertex_array_);
  gl_.BindBuffer(GL_ARRAY_BUFFER, light_buffer_);
  gl_.BufferData(GL_ARRAY_BUFFER, sizeof(vertices), vertices, GL_STREAM_DRAW);
  gl_.EnableVertexAttribArray(0);
  gl_.EnableVertexAttribArray(1);
  gl_.VertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 5 * sizeof(float), nullptr);
  gl_.VertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, 5 * sizeof(float), reinterpret_cast<const void*>(2 * sizeof(float)));
  gl_.DisableVertexAttribArray(2);
  gl_.DrawArrays(GL_TRIANGLES, 0, 6);
  gl_.DisableVertexAttribArray(1);

  const float w = static_cast<float>(width);
  const float h = static_cast<float>(height);
  // The glow and the ring, added on top. Window pixels with y down become GL's with y up.
  const bool glow = state.pointer_x >= 0.0f && state.pointer_y >= 0.0f;
  const bool ring = state.pulse > 0.0f;
  if (glow || ring) {
    gl_.Enable(GL_BLEND);
    gl_.BlendEquation(GL_FUNC_ADD);
    gl_.BlendFuncSeparate(GL_ONE, GL_ONE, GL_ZERO, GL_ONE);
    gl_.BindBuffer(GL_ARRAY_BUFFER, square_buffer_);
    gl_.VertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 2 * sizeof(float), nullptr);
    if (glow) {
      gl_.UseProgram(glow_);
      gl_.Uniform2f(g_resolution_, w, h);
      gl_.Uniform2f(g_centre_, state.pointer_x, h - state.pointer_y);
      gl_.Uniform1f(g_half_, kGlowReach * h);
      gl_.ActiveTexture(GL_TEXTURE0);
      gl_.BindTexture(GL_TEXTURE_2D, glow_texture_);
      gl_.DrawArrays(GL_TRIANGLES, 0, 6);
      gl_.BindTexture(GL_TEXTURE_2D, 0);
    }
    if (ring) {
      gl_.UseProgram(spot_);
      gl_.Uniform2f(s_resolution_, w, h);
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
