// The OpenGL entry points the presenter uses, loaded at run time through
// SDL's loader (SDL_GL_GetProcAddress), so tovhost links no GL library and
// runs on whatever SDL opened: desktop GL through GLX on X11, or GL / GL ES
// through EGL under SDL's offscreen driver.
//
// Only calls that GL ES 2.0 and desktop GL 2.1 share are required; vertex
// array objects are used when the context has them (desktop GL 3 core
// profiles need one bound). Shaders are written once and compiled with the
// header that the context's shading language wants (see ShaderDialect).
#pragma once

#ifndef GL_GLEXT_PROTOTYPES
#define GL_GLEXT_PROTOTYPES 1  // declarations only: decltype below needs them, nothing links them
#endif
#include <SDL3/SDL_opengl.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "tov/base/error.h"

namespace tov::demo {

// X(name): the GL function gl<name>, required.
#define TOV_GL_REQUIRED_FUNCTIONS(X)                                                                      \
  X(ActiveTexture) X(AttachShader) X(BindAttribLocation) X(BindBuffer) X(BindTexture) X(BlendEquation)   \
  X(BlendFuncSeparate) X(BufferData) X(Clear) X(ClearColor) X(CompileShader) X(CreateProgram)            \
  X(CreateShader) X(DeleteBuffers) X(DeleteProgram) X(DeleteShader) X(DeleteTextures) X(Disable)         \
  X(DisableVertexAttribArray) X(DrawArrays) X(DrawElements) X(Enable) X(EnableVertexAttribArray)         \
  X(Finish) X(GenBuffers) X(GenTextures) X(GetError) X(GetIntegerv) X(GetProgramInfoLog) X(GetProgramiv) \
  X(GetShaderInfoLog) X(GetShaderiv) X(GetString) X(GetUniformLocation) X(LinkProgram) X(PixelStorei)    \
  X(ReadPixels) X(Scissor) X(ShaderSource) X(TexImage2D) X(TexParameteri) X(TexSubImage2D) X(Uniform1f)  \
  X(Uniform1i) X(Uniform2f) X(Uniform3fv) X(UniformMatrix4fv) X(UseProgram) X(VertexAttribPointer)       \
  X(Viewport)

// X(name): the GL function gl<name>, used when present.
#define TOV_GL_OPTIONAL_FUNCTIONS(X)                                                                   \
  X(BindVertexArray) X(DeleteVertexArrays) X(GenVertexArrays) X(BindFramebuffer) X(CheckFramebufferStatus) \
  X(DeleteFramebuffers) X(FramebufferTexture2D) X(GenFramebuffers)

/// Which shading language header a context wants.
enum class ShaderDialect {
  Glsl100Es,  ///< GL ES 2: "#version 100", attribute/varying
  Glsl300Es,  ///< GL ES 3: "#version 300 es", in/out
  Glsl120,    ///< desktop GL 2.1 and compatibility profiles: "#version 120"
  Glsl150,    ///< desktop GL 3.2+ core profile: "#version 150"
};

/// The loaded entry points and what the current context is.
struct GlApi {
#define TOV_GL_MEMBER(name) decltype(&::gl##name) name = nullptr;
  TOV_GL_REQUIRED_FUNCTIONS(TOV_GL_MEMBER)
  TOV_GL_OPTIONAL_FUNCTIONS(TOV_GL_MEMBER)
#undef TOV_GL_MEMBER

  bool es = false;                 ///< the context is GL ES
  int major = 0;                   ///< context version
  int minor = 0;                   ///< context version
  bool core_profile = false;       ///< desktop core profile (no fixed vertex state without a VAO)
  bool use_vertex_arrays = false;  ///< bind a vertex array object while drawing
  bool has_framebuffers = false;   ///< framebuffer objects can be rendered into
  ShaderDialect dialect = ShaderDialect::Glsl100Es;  ///< shader header to compile with
  std::string version_text;        ///< GL_VERSION
  std::string renderer_text;       ///< GL_RENDERER

  /// Loads every entry point and reads the current context's version; the
  /// context must be current on the calling thread. Unavailable names the
  /// first required function that is missing. With `as_es2`, a GL ES context
  /// of any version is used the way GL ES 2 allows (GLSL ES 1.00, no vertex
  /// array objects), which GL ES 3 contexts accept.
  Result<void> Load(bool as_es2 = false);
};

/// Reads GL's pending errors (at most 16), so that the next GetError is about the
/// calls that follow.
void ClearGlErrors(const GlApi& gl);

/// Uploads a width x height image of BGRA bytes (its first row at t = 0) into the
/// bound 2D texture. Given as BGRA, Mesa keeps it in that order, the one llvmpipe's
/// fast linear path samples; a context that takes no BGRA upload (GL ES without its
/// extension) gets the same image as RGBA.
void UploadBgraTexture(const GlApi& gl, int width, int height, const std::uint8_t* bgra);

/// Compiles and links a program from a vertex and a fragment shader body
/// (without a #version line; see the macros in gl_api.cpp), binding the
/// attribute names to the locations 0, 1, 2 in order. Unavailable carries
/// the compiler's or linker's log.
Result<GLuint> BuildProgram(const GlApi& gl, std::string_view vertex_body, std::string_view fragment_body,
                            std::initializer_list<const char*> attributes);

}  // namespace tov::demo
