// Loading the GL entry points and building shader programs for whichever
// dialect the context speaks.
#include "gl_api.h"

#include <SDL3/SDL_video.h>

#include <cstdio>
#include <utility>
#include <vector>

#include <fmt/format.h>

namespace tov::demo {
namespace {

// GL_CONTEXT_PROFILE_MASK and its core bit (desktop GL 3.2+).
constexpr GLenum kContextProfileMask = 0x9126;
constexpr GLint kContextCoreProfileBit = 0x1;

// Stores the address under the slot's own function type. A name the loader does not find leaves
// the slot null, which is what Load tests afterwards.
template <class Fn>
void LoadOne(Fn& slot, const char* name) {
  slot = reinterpret_cast<Fn>(SDL_GL_GetProcAddress(name));
}

// Reads "OpenGL ES 3.1 Mesa ..." or "4.5 (Compatibility Profile) Mesa ...".
void ParseVersion(std::string_view text, bool& es, int& major, int& minor) {
  constexpr std::string_view kEsPrefix = "OpenGL ES";
  es = text.starts_with(kEsPrefix);
  // The copy guarantees the terminating zero that sscanf needs; a string_view does not promise
  // one.
  std::string rest(es ? text.substr(kEsPrefix.size()) : text);
  // "OpenGL ES-CM 1.1" and "OpenGL ES 2.0": skip to the first digit.
  std::size_t digit = rest.find_first_of("0123456789");
  // Text without a digit leaves version 0.0, which Load then turns down as too old.
  major = minor = 0;
  if (digit == std::string::npos) return;
  // Stops at the first character that does not fit, so "4.5 (Compatibility Profile)" gives 4 and
  // 5.
  std::sscanf(rest.c_str() + digit, "%d.%d", &major, &minor);
}

// Returns the text put in front of a shader body. The macros hide what differs between the
// dialects, so a body written with ATTRIBUTE, VARYING_IN, VARYING_OUT, TEXTURE2D and FRAG_COLOR
// compiles under each of them. The in/out dialects also declare their own fragment output, which
// FRAG_COLOR then names.
const char* Header(ShaderDialect dialect, bool fragment) {
  switch (dialect) {
    case ShaderDialect::Glsl100Es:
      // GLSL ES has no default float precision in fragment shaders, so both ES headers set one;
      // version 100 falls back to mediump where highp is not offered.
      return fragment ? "#version 100\n"
                        "#ifdef GL_FRAGMENT_PRECISION_HIGH\nprecision highp float;\n#else\nprecision mediump float;\n#endif\n"
                        "#define VARYING_IN varying\n#define TEXTURE2D texture2D\n#define FRAG_COLOR gl_FragColor\n"
                      : "#version 100\n#define ATTRIBUTE attribute\n#define VARYING_OUT varying\n";
    case ShaderDialect::Glsl300Es:
      return fragment ? "#version 300 es\nprecision highp float;\n"
                        "#define VARYING_IN in\n#define TEXTURE2D texture\n#define FRAG_COLOR tov_frag_color\n"
                        "out vec4 tov_frag_color;\n"
                      : "#version 300 es\n#define ATTRIBUTE in\n#define VARYING_OUT out\n";
    case ShaderDialect::Glsl120:
      return fragment ? "#version 120\n"
                        "#define VARYING_IN varying\n#define TEXTURE2D texture2D\n#define FRAG_COLOR gl_FragColor\n"
                      : "#version 120\n#define ATTRIBUTE attribute\n#define VARYING_OUT varying\n";
    case ShaderDialect::Glsl150:
      return fragment ? "#version 150\n"
                        "#define VARYING_IN in\n#define TEXTURE2D texture\n#define FRAG_COLOR tov_frag_color\n"
                        "out vec4 tov_frag_color;\n"
                      : "#version 150\n#define ATTRIBUTE in\n#define VARYING_OUT out\n";
  }
  return "";
}

// The info log of a shader or a program, read with that kind's two GL functions.
template <class GetIv, class GetLog>
std::string InfoLog(GetIv get_iv, GetLog get_log, GLuint object) {
  GLint length = 0;
  get_iv(object, GL_INFO_LOG_LENGTH, &length);
  // GL counts the terminating zero in the length. With no log the buffer still has one zero byte,
  // so the result is an empty string.
  std::vector<char> text(static_cast<std::size_t>(length > 0 ? length : 1), '\0');
  get_log(object, static_cast<GLsizei>(text.size()), nullptr, text.data());
  return std::string(text.data());
}

std::string ShaderLog(const GlApi& gl, GLuint shader) { return InfoLog(gl.GetShaderiv, gl.GetShaderInfoLog, shader); }

std::string ProgramLog(const GlApi& gl, GLuint program) {
  return InfoLog(gl.GetProgramiv, gl.GetProgramInfoLog, program);
}

// On success the caller owns the shader and must delete it; on failure it is already deleted here.
Result<GLuint> Compile(const GlApi& gl, GLenum kind, ShaderDialect dialect, std::string_view body) {
  const GLuint shader = gl.CreateShader(kind);
  if (shader == 0) return MakeError(ErrorCode::Unavailable, "glCreateShader failed");
  const char* parts[] = {Header(dialect, kind == GL_FRAGMENT_SHADER), body.data()};
  // -1 tells GL that the header ends at its zero; the body gets its explicit length because a
  // string_view need not be terminated. The header goes first since #version must precede the
  // code.
  const GLint lengths[] = {-1, static_cast<GLint>(body.size())};
  gl.ShaderSource(shader, 2, parts, lengths);
  gl.CompileShader(shader);
  GLint ok = GL_FALSE;
  gl.GetShaderiv(shader, GL_COMPILE_STATUS, &ok);
  if (ok != GL_TRUE) {
    // Read before the delete, which may take the log with it.
    std::string log = ShaderLog(gl, shader);
    gl.DeleteShader(shader);
    return MakeError(ErrorCode::Unavailable,
                     fmt::format("the {} shader did not compile, {}", kind == GL_VERTEX_SHADER ? "vertex" : "fragment", log));
  }
  return shader;
}

}  // namespace

// Works in a fixed order: load the pointers, check the required ones, read the version, then
// derive the capabilities and the dialect. The checks must precede the first GL call, since
// GetString is itself one of the loaded pointers. A missing optional function stays null and only
// clears the capability that needs it, except for vertex arrays in a core profile, where it is an
// error.
Result<void> GlApi::Load(bool as_es2) {
#define TOV_GL_LOAD(name) LoadOne(name, "gl" #name);
  TOV_GL_REQUIRED_FUNCTIONS(TOV_GL_LOAD)
  TOV_GL_OPTIONAL_FUNCTIONS(TOV_GL_LOAD)
#undef TOV_GL_LOAD
#define TOV_GL_CHECK(name) \
  if (name == nullptr) return MakeError(ErrorCode::Unavailable, "the GL context lacks gl" #name);
  TOV_GL_REQUIRED_FUNCTIONS(TOV_GL_CHECK)
#undef TOV_GL_CHECK

  const auto* version = reinterpret_cast<const char*>(GetString(GL_VERSION));
  const auto* renderer = reinterpret_cast<const char*>(GetString(GL_RENDERER));
  // GetString can return null, from which a std::string must not be built.
  version_text = version != nullptr ? version : "";
  renderer_text = renderer != nullptr ? renderer : "";
  if (version_text.empty()) return MakeError(ErrorCode::Unavailable, "the GL context reports no version");
  ParseVersion(version_text, es, major, minor);
  if (es && major < 2) return MakeError(ErrorCode::Unavailable, fmt::format("GL ES {} has no shaders", version_text));
  // Lets 2.1 through and refuses 2.0 and 1.x.
  if (!es && (major < 2 || (major == 2 && minor < 1))) {
    return MakeError(ErrorCode::Unavailable, fmt::format("OpenGL {} is older than 2.1", version_text));
  }

  core_profile = false;
  // Profiles exist from 3.2 on, so a 3.1 context is not asked and counts as not core.
  if (!es && (major > 3 || (major == 3 && minor >= 2))) {
    GLint mask = 0;
    GetIntegerv(kContextProfileMask, &mask);
    (void)GetError();  // a driver that does not know the query leaves an error behind
    core_profile = (mask & kContextCoreProfileBit) != 0;
  }
  // Framebuffer objects are core in GL ES 2 and GL 3; older desktop contexts may lack them.
  has_framebuffers = GenFramebuffers != nullptr && BindFramebuffer != nullptr && FramebufferTexture2D != nullptr &&
                     CheckFramebufferStatus != nullptr && DeleteFramebuffers != nullptr;
  const bool has_vertex_arrays = GenVertexArrays != nullptr && BindVertexArray != nullptr && DeleteVertexArrays != nullptr;
  if (es) {
    // as_es2 changes only how the context is used; major and minor keep the version it reported.
    const bool es3 = major >= 3 && !as_es2;
    dialect = es3 ? ShaderDialect::Glsl300Es : ShaderDialect::Glsl100Es;
    use_vertex_arrays = es3 && has_vertex_arrays;
  } else if (core_profile) {
    // A core profile cannot draw without a bound vertex array object, so there is nothing to fall
    // back to.
    if (!has_vertex_arrays) return MakeError(ErrorCode::Unavailable, "the core GL context lacks vertex array objects");
    dialect = ShaderDialect::Glsl150;
    use_vertex_arrays = true;
  } else {
    // Also taken by a 4.5 compatibility context, which then draws without vertex array objects
    // even if it has the functions.
    dialect = ShaderDialect::Glsl120;
    use_vertex_arrays = false;
  }
  return {};
}

void ClearGlErrors(const GlApi& gl) {
  // Each read clears one error. The bound ends the loop on a context that keeps reporting one.
  for (int i = 0; i < 16 && gl.GetError() != GL_NO_ERROR; ++i) {
  }
}

void UploadBgraTexture(const GlApi& gl, int width, int height, const std::uint8_t* bgra) {
  ClearGlErrors(gl);  // earlier errors are not this upload's
  // Rows are tightly packed. The setting is not restored, so it also holds for later uploads in
  // this context.
  gl.PixelStorei(GL_UNPACK_ALIGNMENT, 1);
  // The GL ES extension wants the internal format to equal the BGRA source format, while desktop
  // GL stores RGBA and takes BGRA only as the source's order.
  gl.TexImage2D(GL_TEXTURE_2D, 0, gl.es ? GL_BGRA_EXT : GL_RGBA, width, height, 0, GL_BGRA_EXT, GL_UNSIGNED_BYTE,
                bgra);
  if (gl.GetError() == GL_NO_ERROR) return;
  // Works on a copy because the caller's pixels are const; at four bytes per pixel a 2 x 2 image
  // is 16 bytes.
  std::vector<std::uint8_t> rgba(bgra, bgra + static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4u);
  // Exchanges blue and red: the bytes 10, 20, 30, 255 become 30, 20, 10, 255.
  for (std::size_t i = 0; i < rgba.size(); i += 4) std::swap(rgba[i], rgba[i + 2]);
  gl.TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
}

// Returns a linked program that the caller owns; on each failure after a compile, the objects made
// so far are deleted first.
Result<GLuint> BuildProgram(const GlApi& gl, std::string_view vertex_body, std::string_view fragment_body,
                            std::initializer_list<const char*> attributes) {
  auto vertex = Compile(gl, GL_VERTEX_SHADER, gl.dialect, vertex_body);
  if (!vertex) return ForwardError(vertex);
  auto fragment = Compile(gl, GL_FRAGMENT_SHADER, gl.dialect, fragment_body);
  if (!fragment) {
    gl.DeleteShader(*vertex);
    return ForwardError(fragment);
  }
  const GLuint program = gl.CreateProgram();
  gl.AttachShader(program, *vertex);
  gl.AttachShader(program, *fragment);
  GLuint location = 0;
  // Must come before the link, since bindings take effect only when the program is linked. The
  // list's order gives the locations, so the vertex setup has to use the same order.
  for (const char* name : attributes) gl.BindAttribLocation(program, location++, name);
  gl.LinkProgram(program);
  // The program keeps what it needs; the shaders go once it is linked (or failed).
  gl.DeleteShader(*vertex);
  gl.DeleteShader(*fragment);
  GLint ok = GL_FALSE;
  gl.GetProgramiv(program, GL_LINK_STATUS, &ok);
  if (ok != GL_TRUE) {
    std::string log = ProgramLog(gl, program);
    // Comes after the log is read, and also lets go of the two shaders, which stay attached until
    // the program is deleted.
    gl.DeleteProgram(program);
    return MakeError(ErrorCode::Unavailable, fmt::format("the shader program did not link, {}", log));
  }
  return program;
}

}  // namespace tov::demo
