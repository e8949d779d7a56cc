// An OpenGL renderer for the UI module's overlays: a draw sink (ui::IUIDrawSink)
// that draws Dear ImGui's draw data into the current framebuffer and answers
// the texture requests that come with it. Part of the SDK: link
// tovui::render_gl3 (CMake) or tovrender-gl3 (pkg-config).
//
// The presenter contract
//   Which thread: the host's render thread, the one that calls
//   IUISystem::RenderOverlays(renderer). The sink runs on that thread, one call
//   at a time; the UI thread has built the frame and waits for nothing.
//   Dear ImGui: none of its functions that need a current context may be called
//   there (the context is the UI thread's). The renderer reads the draw data and
//   writes back only what a renderer must: each texture's id and status. All of
//   its state is in the renderer object; no ImGui context holds any of it.
//   The context: the host makes the GL context (desktop GL 2.1 or newer, core
//   or compatibility, or GL ES 2/3; SDL_GL_CreateContext, say) and makes it
//   current on the render thread before Create, each SubmitDrawData (through
//   RenderOverlays) and Release. Create picks the shading language from the
//   context's version.
//   Each frame: draw the picture, SetFramebufferSize(width, height),
//   ui->RenderOverlays(renderer), swap. The overlays are drawn over what is in
//   the framebuffer, blended; afterwards blending, scissor, the program, the
//   vertex array and buffers are left unset (disabled or 0), and the active
//   texture unit is 0.
//   At stop: stop calling RenderOverlays (end the render thread) before the UI
//   stops, then Release with the context current, then destroy the context.
//   Release frees every GL texture it made, also those whose ImTextureData the
//   module has already dropped.
//   One renderer per UI system: the texture ids it writes into the module's
//   textures are names of its own context.
//
// Why not Dear ImGui's imgui_impl_opengl3: it keeps its state in the current
// ImGui context (io.BackendRendererUserData) and reads the context's IO, which
// the render thread must not touch; this is the same small amount of code with
// its state in the object, and with the GL entry points in a table the host
// fills (so it works with any loader, and tests can record the calls).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <unordered_set>
#include <vector>

#include "tov/base/error.h"
#include "tov/ui/title.h"

struct ImDrawData;
struct ImTextureData;
template <typename T>
struct ImVector;

namespace tov::render {

/// GL's scalar types, spelled without a GL header (the host may use any loader's).
namespace gl {
using Enum = unsigned int;        ///< GLenum
using Uint = unsigned int;        ///< GLuint
using Int = int;                  ///< GLint
using Sizei = int;                ///< GLsizei
using Boolean = unsigned char;    ///< GLboolean
using Float = float;              ///< GLfloat
using Char = char;                ///< GLchar
using Sizeiptr = std::ptrdiff_t;  ///< GLsizeiptr
}  // namespace gl

// X(name, return type, parameters): the GL function gl<name>, required.
#define TOV_GL3_REQUIRED_FUNCTIONS(X)                                                                          \
  X(ActiveTexture, void, (gl::Enum))                                                                           \
  X(AttachShader, void, (gl::Uint, gl::Uint))                                                                  \
  X(BindAttribLocation, void, (gl::Uint, gl::Uint, const gl::Char*))                                           \
  X(BindBuffer, void, (gl::Enum, gl::Uint))                                                                    \
  X(BindTexture, void, (gl::Enum, gl::Uint))                                                                   \
  X(BlendEquation, void, (gl::Enum))                                                                           \
  X(BlendFuncSeparate, void, (gl::Enum, gl::Enum, gl::Enum, gl::Enum))                                         \
  X(BufferData, void, (gl::Enum, gl::Sizeiptr, const void*, gl::Enum))                                        \
  X(CompileShader, void, (gl::Uint))                                                                           \
  X(CreateProgram, gl::Uint, ())                                                                               \
  X(CreateShader, gl::Uint, (gl::Enum))                                                                        \
  X(DeleteBuffers, void, (gl::Sizei, const gl::Uint*))                                                         \
  X(DeleteProgram, void, (gl::Uint))                                                                           \
  X(DeleteShader, void, (gl::Uint))                                                                            \
  X(DeleteTextures, void, (gl::Sizei, const gl::Uint*))                                                        \
  X(Disable, void, (gl::Enum))                                                                                 \
  X(DrawElements, void, (gl::Enum, gl::Sizei, gl::Enum, const void*))                                          \
  X(Enable, void, (gl::Enum))                                                                                  \
  X(EnableVertexAttribArray, void, (gl::Uint))                                                                 \
  X(GenBuffers, void, (gl::Sizei, gl::Uint*))                                                                  \
  X(GenTextures, void, (gl::Sizei, gl::Uint*))                                                                 \
  X(GetIntegerv, void, (gl::Enum, gl::Int*))                                                                   \
  X(GetProgramInfoLog, void, (gl::Uint, gl::Sizei, gl::Sizei*, gl::Char*))                                     \
  X(GetProgramiv, void, (gl::Uint, gl::Enum, gl::Int*))                                                        \
  X(GetShaderInfoLog, void, (gl::Uint, gl::Sizei, gl::Sizei*, gl::Char*))                                      \
  X(GetShaderiv, void, (gl::Uint, gl::Enum, gl::Int*))                                                         \
  X(GetString, const unsigned char*, (gl::Enum))                                                               \
  X(GetUniformLocation, gl::Int, (gl::Uint, const gl::Char*))                                                  \
  X(LinkProgram, void, (gl::Uint))                                                                             \
  X(PixelStorei, void, (gl::Enum, gl::Int))                                                                    \
  X(Scissor, void, (gl::Int, gl::Int, gl::Sizei, gl::Sizei))                                                   \
  X(ShaderSource, void, (gl::Uint, gl::Sizei, const gl::Char* const*, const gl::Int*))                         \
  X(TexImage2D, void, (gl::Enum, gl::Int, gl::Int, gl::Sizei, gl::Sizei, gl::Int, gl::Enum, gl::Enum, const void*)) \
  X(TexParameteri, void, (gl::Enum, gl::Enum, gl::Int))                                                        \
  X(TexSubImage2D, void, (gl::Enum, gl::Int, gl::Int, gl::Int, gl::Sizei, gl::Sizei, gl::Enum, gl::Enum, const void*)) \
  X(Uniform1i, void, (gl::Int, gl::Int))                                                                       \
  X(UniformMatrix4fv, void, (gl::Int, gl::Sizei, gl::Boolean, const gl::Float*))                               \
  X(UseProgram, void, (gl::Uint))                                                                              \
  X(VertexAttribPointer, void, (gl::Uint, gl::Int, gl::Enum, gl::Boolean, gl::Sizei, const void*))             \
  X(Viewport, void, (gl::Int, gl::Int, gl::Sizei, gl::Sizei))

// X(name, return type, parameters): the GL function gl<name>, used when present
// (vertex array objects: GL 3, GL ES 3).
#define TOV_GL3_OPTIONAL_FUNCTIONS(X)             \
  X(BindVertexArray, void, (gl::Uint))            \
  X(DeleteVertexArrays, void, (gl::Sizei, const gl::Uint*)) \
  X(GenVertexArrays, void, (gl::Sizei, gl::Uint*))

/// The shading language a context takes.
enum class GlslDialect {
  Glsl100Es,  ///< GL ES 2: "#version 100"
  Glsl300Es,  ///< GL ES 3: "#version 300 es"
  Glsl120,    ///< desktop GL 2.1 and compatibility profiles: "#version 120"
  Glsl150,    ///< desktop GL 3.2+ core profile: "#version 150"
};

/// The GL entry points the renderer calls, and what the context is.
struct Gl3Functions {
#define TOV_GL3_MEMBER(name, ret, params) ret(*name) params = nullptr;
  TOV_GL3_REQUIRED_FUNCTIONS(TOV_GL3_MEMBER)
  TOV_GL3_OPTIONAL_FUNCTIONS(TOV_GL3_MEMBER)
#undef TOV_GL3_MEMBER

  GlslDialect dialect = GlslDialect::Glsl120;  ///< shaders are compiled for this
  bool use_vertex_arrays = false;              ///< bind a vertex array object while drawing

  /// Looks every entry point up with `get_proc` (SDL_GL_GetProcAddress, eglGetProcAddress,
  /// glXGetProcAddress, cast to this shape) and reads the current context's version to
  /// choose the dialect; the context must be current. With `as_es2`, a GL ES context of any
  /// version is used as GL ES 2 allows. Unavailable names the first missing function, or
  /// says that no context is current.
  Result<void> Load(void* (*get_proc)(const char* name), bool as_es2 = false);
};

/// Draws the overlays' draw data with GL; see the file comment for the contract.
class Gl3Renderer final : public ui::IUIDrawSink {
 public:
  /// A renderer calling `functions`, which must outlive it; Create before use.
  explicit Gl3Renderer(const Gl3Functions& functions) : gl_(functions) {}
  ~Gl3Renderer() override;
  Gl3Renderer(const Gl3Renderer&) = delete;
  Gl3Renderer& operator=(const Gl3Renderer&) = delete;

  /// Builds the program and buffers (context current). Unavailable carries the
  /// shader compiler's or linker's log.
  Result<void> Create();
  /// Frees every GL object, the textures it made included (context current). The
  /// destructor frees nothing: it may run where no context is current.
  void Release();
  /// The framebuffer size the next draw data is drawn into, in pixels.
  void SetFramebufferSize(int width, int height) noexcept {
    fb_width_ = width;
    fb_height_ = height;
  }
  /// Answers the texture requests, then draws every command list (the sink's operation).
  void SubmitDrawData(ImDrawData* draw_data) override;
  /// The GL textures it holds now.
  std::size_t TextureCount() const noexcept { return textures_.size(); }

 private:
  void UpdateTexture(ImTextureData& texture);
  void ReleaseUnlisted(const ImVector<ImTextureData*>& listed);
  void SetupRenderState(const ImDrawData& draw_data);
  void BindVertexLayout(std::size_t vertex_offset_bytes);

  const Gl3Functions& gl_;
  gl::Uint program_ = 0;
  gl::Int projection_location_ = -1;
  gl::Int texture_location_ = -1;
  gl::Uint vertex_buffer_ = 0;
  gl::Uint index_buffer_ = 0;
  gl::Uint vertex_array_ = 0;
  int fb_width_ = 0;
  int fb_height_ = 0;
  std::unordered_set<gl::Uint> textures_;
  std::vector<gl::Uint> listed_names_;   // textures listed in the current draw data
  std::vector<std::uint8_t> staging_;    // rows of an update, packed (GL ES 2 has no unpack row length)
};

}  // namespace tov::render
