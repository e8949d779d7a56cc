// The GL overlay renderer: Dear ImGui draw lists as indexed triangles with
// scissor rectangles, and the 1.92 texture requests (create, update, destroy).
//
// [SECTION] loading and programs
// [SECTION] textures
// [SECTION] drawing
#include "tov/render/gl3_renderer.h"

#ifndef GL_GLEXT_PROTOTYPES
#define GL_GLEXT_PROTOTYPES 1  // the constants and prototypes only; nothing links GL
#endif
#include <GL/gl.h>
#include <GL/glext.h>
#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

namespace tov::render {

// The header has its own gl:: types, and the code below mixes them freely with GL's, for example
// when GL writes through a pointer to a local variable. A size mismatch would corrupt memory or
// misread an argument, so it stops the build here.
static_assert(sizeof(gl::Enum) == sizeof(GLenum) && sizeof(gl::Int) == sizeof(GLint) &&
              sizeof(gl::Sizeiptr) == sizeof(GLsizeiptr) && sizeof(gl::Boolean) == sizeof(GLboolean));

namespace {

static_assert(sizeof(ImDrawIdx) == 2 || sizeof(ImDrawIdx) == 4);
constexpr GLenum kIndexType = sizeof(ImDrawIdx) == 2 ? GL_UNSIGNED_SHORT : GL_UNSIGNED_INT;
// GL_CONTEXT_PROFILE_MASK and its core bit (desktop GL 3.2+).
constexpr GLenum kContextProfileMask = 0x9126;
constexpr GLint kContextCoreProfileBit = 0x1;

// Neither shader body is complete by itself: ATTRIBUTE and VARYING_OUT are macros that Header
// defines for the dialect, and Header also supplies the #version line, which must come before
// everything else in the source. Positions arrive in display units and u_projection, set by
// SetupRenderState, takes them to clip space.
constexpr const char* kVertexShader = R"(
uniform mat4 u_projection;
ATTRIBUTE vec2 a_position;
ATTRIBUTE vec2 a_uv;
ATTRIBUTE vec4 a_color;
VARYING_OUT vec2 v_uv;
VARYING_OUT vec4 v_color;
void main() {
  v_uv = a_uv;
  v_color = a_color;
  gl_Position = u_projection * vec4(a_position, 0.0, 1.0);
}
)";

// The vertex colour multiplies the sampled texel. A single-channel texture is uploaded as white
// with its channel in alpha, so here it keeps the vertex colour's RGB and scales its alpha, which
// lets glyphs and RGBA images share one program.
constexpr const char* kFragmentShader = R"(
uniform sampler2D u_texture;
VARYING_IN vec2 v_uv;
VARYING_IN vec4 v_color;
void main() {
  FRAG_COLOR = v_color * TEXTURE2D(u_texture, v_uv);
}
)";

gl::Uint ToName(ImTextureID id) { return static_cast<gl::Uint>(id); }

// ---------------------------------------------------------------------------
// [SECTION] loading and programs
// ---------------------------------------------------------------------------

// Reads "OpenGL ES 3.1 Mesa ..." or "4.5 (Compatibility Profile) Mesa ...".
void ParseVersion(std::string_view text, bool& es, int& major, int& minor) {
  constexpr std::string_view kEsPrefix = "OpenGL ES";
  es = text.starts_with(kEsPrefix);
  std::string rest(es ? text.substr(kEsPrefix.size()) : text);
  // "OpenGL ES-CM 1.1" and "OpenGL ES 2.0": skip to the first digit.
  const std::size_t digit = rest.find_first_of("0123456789");
  // Text without a digit leaves both at zero, and Load then refuses the context through its
  // minimum version checks.
  major = minor = 0;
  if (digit == std::string::npos) return;
  // For "OpenGL ES 3.1 Mesa" the rest is " 3.1 Mesa", the first digit is at index 1 and the result
  // is 3 and 1. Whatever follows the minor version is ignored.
  std::sscanf(rest.c_str() + digit, "%d.%d", &major, &minor);
}

// Returns the text that goes in front of a shader body: the version line and the macros that map
// the bodies' neutral words to the dialect. Older dialects use attribute, varying, texture2D and
// gl_FragColor; the newer ones use in, out, texture and an output variable declared here. A macro
// added to a body needs a definition in each case.
const char* Header(GlslDialect dialect, bool fragment) {
  switch (dialect) {
    case GlslDialect::Glsl100Es:
      // GLSL ES gives fragment shaders no default float precision, so one must be declared. In
      // version 100 highp is optional there, and the macro test falls back to mediump where it is
      // missing.
      return fragment ? "#version 100\n"
                        "#ifdef GL_FRAGMENT_PRECISION_HIGH\nprecision highp float;\n#else\nprecision mediump float;\n#endif\n"
                        "#define VARYING_IN varying\n#define TEXTURE2D texture2D\n#define FRAG_COLOR gl_FragColor\n"
                      : "#version 100\n#define ATTRIBUTE attribute\n#define VARYING_OUT varying\n";
    case GlslDialect::Glsl300Es:
      return fragment ? "#version 300 es\nprecision highp float;\n"
                        "#define VARYING_IN in\n#define TEXTURE2D texture\n#define FRAG_COLOR tov_frag_color\n"
                        "out vec4 tov_frag_color;\n"
                      : "#version 300 es\n#define ATTRIBUTE in\n#define VARYING_OUT out\n";
    case GlslDialect::Glsl120:
      return fragment ? "#version 120\n"
                        "#define VARYING_IN varying\n#define TEXTURE2D texture2D\n#define FRAG_COLOR gl_FragColor\n"
                      : "#version 120\n#define ATTRIBUTE attribute\n#define VARYING_OUT varying\n";
    case GlslDialect::Glsl150:
      return fragment ? "#version 150\n"
                        "#define VARYING_IN in\n#define TEXTURE2D texture\n#define FRAG_COLOR tov_frag_color\n"
                        "out vec4 tov_frag_color;\n"
                      : "#version 150\n#define ATTRIBUTE in\n#define VARYING_OUT out\n";
  }
  return "";
}

// The info log of a shader or a program, read with that kind's two GL functions.
template <class GetIv, class GetLog>
std::string InfoLog(GetIv get_iv, GetLog get_log, gl::Uint object) {
  GLint length = 0;
  get_iv(object, GL_INFO_LOG_LENGTH, &length);
  // The reported length counts the terminator and is zero when there is no log. At least one byte
  // is kept so that the read has a buffer: a length of 0 gives one null byte, which the resize
  // below turns into an empty string.
  std::string text(static_cast<std::size_t>(length > 0 ? length : 1), '\0');
  get_log(object, static_cast<GLsizei>(text.size()), nullptr, text.data());
  text.resize(std::strlen(text.c_str()));
  return text;
}

Result<gl::Uint> Compile(const Gl3Functions& gl, GLenum kind, std::string_view body) {
  const gl::Uint shader = gl.CreateShader(kind);
  const char* name = kind == GL_VERTEX_SHADER ? "vertex" : "fragment";
  if (shader == 0) return MakeError(ErrorCode::Unavailable, std::string("glCreateShader failed for the ") + name + " shader");
  const char* parts[] = {Header(gl.dialect, kind == GL_FRAGMENT_SHADER), body.data()};
  const GLint lengths[] = {-1, static_cast<GLint>(body.size())};
  gl.ShaderSource(shader, 2, parts, lengths);
  gl.CompileShader(shader);
  GLint ok = GL_FALSE;
  gl.GetShaderiv(shader, GL_COMPILE_STATUS, &ok);
  if (ok != GL_TRUE) {
    std::string log = InfoLog(gl.GetShaderiv, gl.GetShaderInfoLog, shader);
    gl.DeleteShader(shader);
    return MakeError(ErrorCode::Unavailable, std::string("the overlays' ") + name + " shader did not compile, " + log);
  }
  return shader;
}

Result<gl::Uint> BuildProgram(const Gl3Functions& gl) {
  auto vertex = Compile(gl, GL_VERTEX_SHADER, kVertexShader);
  if (!vertex) return ForwardError(vertex);
  auto fragment = Compile(gl, GL_FRAGMENT_SHADER, kFragmentShader);
  if (!fragment) {
    gl.DeleteShader(*vertex);
    return ForwardError(fragment);
  }
  const gl::Uint program = gl.CreateProgram();
  gl.AttachShader(program, *vertex);
  gl.AttachShader(program, *fragment);
  // Locations 0, 1 and 2 go to position, uv and colour in this order, and BindVertexLayout uses
  // the same numbers. The binding takes effect at link time, so it must come before LinkProgram.
  gl::Uint location = 0;
  for (const char* name : {"a_position", "a_uv", "a_color"}) gl.BindAttribLocation(program, location++, name);
  gl.LinkProgram(program);
  // The program keeps what it needs; the shaders go once it is linked (or failed).
  gl.DeleteShader(*vertex);
  gl.DeleteShader(*fragment);
  GLint ok = GL_FALSE;
  gl.GetProgramiv(program, GL_LINK_STATUS, &ok);
  if (ok != GL_TRUE) {
    std::string log = InfoLog(gl.GetProgramiv, gl.GetProgramInfoLog, program);
    gl.DeleteProgram(program);
    return MakeError(ErrorCode::Unavailable, "the overlays' shader program did not link, " + log);
  }
  return program;
}

}  // namespace

Result<void> Gl3Functions::Load(void* (*get_proc)(const char* name), bool as_es2) {
// Each list entry becomes an assignment to the member of the same name, looked up with the gl
// prefix: CreateShader is fetched as "glCreateShader".
#define TOV_GL3_LOAD(name, ret, params) name = reinterpret_cast<ret(*) params>(get_proc("gl" #name));
  // Both lists are loaded, but the check that follows covers just the required one. Optional
  // entries may stay null and have to be tested before use, as is done for the vertex array
  // functions below.
  TOV_GL3_REQUIRED_FUNCTIONS(TOV_GL3_LOAD)
  TOV_GL3_OPTIONAL_FUNCTIONS(TOV_GL3_LOAD)
#undef TOV_GL3_LOAD
#define TOV_GL3_CHECK(name, ret, params) \
  if (name == nullptr) return MakeError(ErrorCode::Unavailable, "the GL context lacks gl" #name);
  TOV_GL3_REQUIRED_FUNCTIONS(TOV_GL3_CHECK)
#undef TOV_GL3_CHECK

  const auto* version = reinterpret_cast<const char*>(GetString(GL_VERSION));
  if (version == nullptr || version[0] == '\0') {
    return MakeError(ErrorCode::Unavailable, "the GL context reports no version (is one current on this thread?)");
  }
  bool es = false;
  int major = 0, minor = 0;
  ParseVersion(version, es, major, minor);
  if (es && major < 2) return MakeError(ErrorCode::Unavailable, std::string("GL ES ") + version + " has no shaders");
  if (!es && (major < 2 || (major == 2 && minor < 1))) {
    return MakeError(ErrorCode::Unavailable, std::string("OpenGL ") + version + " is older than 2.1");
  }
  bool core_profile = false;
  // The profile mask can be queried from 3.2 on; on an older context the query would raise a GL
  // error.
  if (!es && (major > 3 || (major == 3 && minor >= 2))) {
    GLint mask = 0;
    GetIntegerv(kContextProfileMask, &mask);
    core_profile = (mask & kContextCoreProfileBit) != 0;
  }
  const bool has_vertex_arrays = GenVertexArrays != nullptr && BindVertexArray != nullptr && DeleteVertexArrays != nullptr;
  if (es) {
    // as_es2 holds an ES 3 context to the ES 2 path: with version 3.1 and as_es2 set, the dialect
    // is Glsl100Es and no vertex array is used.
    const bool es3 = major >= 3 && !as_es2;
    dialect = es3 ? GlslDialect::Glsl300Es : GlslDialect::Glsl100Es;
    use_vertex_arrays = es3 && has_vertex_arrays;
  } else if (core_profile) {
    // A core profile has no usable default vertex array object, so drawing without one would fail;
    // here their absence is an error instead of a fallback.
    if (!has_vertex_arrays) return MakeError(ErrorCode::Unavailable, "the core GL context lacks vertex array objects");
    dialect = GlslDialect::Glsl150;
    use_vertex_arrays = true;
  } else {
    dialect = GlslDialect::Glsl120;
    use_vertex_arrays = false;
  }
  return {};
}

// Makes no GL calls: the GL objects are deleted in Release, which has to run while their context
// is current.
Gl3Renderer::~Gl3Renderer() = default;

// Expects gl_ to be loaded, because the dialect and use_vertex_arrays chosen by Load decide which
// shaders are built and whether a vertex array is made. The buffers get names here but no storage;
// SubmitDrawData fills them for each draw list.
Result<void> Gl3Renderer::Create() {
  auto program = BuildProgram(gl_);
  if (!program) return ForwardError(program);
  program_ = *program;
  projection_location_ = gl_.GetUniformLocation(program_, "u_projection");
  texture_location_ = gl_.GetUniformLocation(program_, "u_texture");
  gl_.GenBuffers(1, &vertex_buffer_);
  gl_.GenBuffers(1, &index_buffer_);
  if (gl_.use_vertex_arrays) gl_.GenVertexArrays(1, &vertex_array_);
  return {};
}

void Gl3Renderer::Release() {
  for (gl::Uint name : textures_) gl_.DeleteTextures(1, &name);
  textures_.clear();
  if (vertex_array_ != 0) gl_.DeleteVertexArrays(1, &vertex_array_);
  if (vertex_buffer_ != 0) gl_.DeleteBuffers(1, &vertex_buffer_);
  if (index_buffer_ != 0) gl_.DeleteBuffers(1, &index_buffer_);
  if (program_ != 0) gl_.DeleteProgram(program_);
  vertex_array_ = vertex_buffer_ = index_buffer_ = program_ = 0;
}

// ---------------------------------------------------------------------------
// [SECTION] textures
// ---------------------------------------------------------------------------

void Gl3Renderer::UpdateTexture(ImTextureData& texture) {
  if (texture.Status == ImTextureStatus_WantDestroy && texture.UnusedFrames <= 0) return;  // still drawn this frame
  if (texture.Status == ImTextureStatus_WantDestroy) {
    gl::Uint name = ToName(texture.GetTexID());
    if (name != 0) {
      gl_.DeleteTextures(1, &name);
      textures_.erase(name);
    }
    texture.SetTexID(ImTextureID_Invalid);
    texture.SetStatus(ImTextureStatus_Destroyed);
    return;
  }
  if (texture.Status != ImTextureStatus_WantCreate && texture.Status != ImTextureStatus_WantUpdates) return;
  if (texture.Pixels == nullptr || texture.Width <= 0 || texture.Height <= 0) return;

  // Copies a rectangle of the texture's pixels as tightly packed RGBA rows;
  // single-channel textures become white with that channel as alpha.
  auto stage = [&](int x, int y, int w, int h) -> const std::uint8_t* {
    // staging_ is reused by every call, so the returned pointer holds good only until the next
    // one. Each caller below hands it to GL at once, and GL copies the pixels before returning.
    staging_.resize(static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4u);
    std::uint8_t* out = staging_.data();
    for (int row = 0; row < h; ++row) {
      const auto* in = static_cast<const std::uint8_t*>(texture.GetPixelsAt(x, y + row));
      if (texture.Format == ImTextureFormat_Alpha8) {
        for (int col = 0; col < w; ++col) {
          *out++ = 255;
          *out++ = 255;
          *out++ = 255;
          *out++ = in[col];
        }
      } else {
        std::memcpy(out, in, static_cast<std::size_t>(w) * 4u);
        out += static_cast<std::size_t>(w) * 4u;
      }
    }
    return staging_.data();
  };

  gl_.ActiveTexture(GL_TEXTURE0);
  gl_.PixelStorei(GL_UNPACK_ALIGNMENT, 1);
  if (texture.Status == ImTextureStatus_WantCreate) {
    gl::Uint name = 0;
    gl_.GenTextures(1, &name);
    gl_.BindTexture(GL_TEXTURE_2D, name);
    // The default minification filter expects mipmaps. Just level 0 is uploaded, so without this
    // the texture would be incomplete and would not sample its pixels.
    gl_.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    gl_.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    gl_.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    gl_.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    // A whole RGBA32 texture already lies in memory as packed rows and needs no staging copy;
    // Alpha8 has to be widened to four channels first.
    const void* pixels = texture.Format == ImTextureFormat_RGBA32 ? texture.GetPixels()
                                                                  : stage(0, 0, texture.Width, texture.Height);
    gl_.TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, texture.Width, texture.Height, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
    textures_.insert(name);
    texture.SetTexID(static_cast<ImTextureID>(name));
    texture.SetStatus(ImTextureStatus_OK);
    return;
  }

  // WantUpdates: only the listed rectangles changed.
  gl_.BindTexture(GL_TEXTURE_2D, ToName(texture.GetTexID()));
  for (const ImTextureRect& rect : texture.Updates) {
    const int x = rect.x, y = rect.y;
    // Clips the rectangle to the texture: with a width of 512, x = 500 and rect.w = 20, w becomes
    // 12. A rectangle that starts beyond the edge gets a value of zero or less and is skipped.
    const int w = std::min<int>(rect.w, texture.Width - x);
    const int h = std::min<int>(rect.h, texture.Height - y);
    if (w <= 0 || h <= 0) continue;
    // A changed rectangle's rows lie a full texture width apart in memory, and GL ES 2 has no row
    // length setting to skip the rest, so stage packs them first.
    gl_.TexSubImage2D(GL_TEXTURE_2D, 0, x, y, w, h, GL_RGBA, GL_UNSIGNED_BYTE, stage(x, y, w, h));
  }
  texture.SetStatus(ImTextureStatus_OK);
}

// User textures (the achievement icons) are not destroyed through a request: their
// owner unregisters them and they simply leave the list. Every texture that still
// exists is listed in every frame (the font atlas's, including one waiting for its
// destroy request), so a GL texture whose ImTextureData is no longer listed is freed.
// A frame may list hundreds of icons: the listed names are sorted once and looked up,
// so the pass costs n log n in the textures, not one comparison of every texture with
// every listed one.
void Gl3Renderer::ReleaseUnlisted(const ImVector<ImTextureData*>& listed) {
  listed_names_.clear();
  for (const ImTextureData* texture : listed) {
    if (texture != nullptr && texture->GetTexID() != ImTextureID_Invalid) listed_names_.push_back(ToName(texture->GetTexID()));
  }
  std::sort(listed_names_.begin(), listed_names_.end());
  for (auto it = textures_.begin(); it != textures_.end();) {
    if (!std::binary_search(listed_names_.begin(), listed_names_.end(), *it)) {
      gl::Uint name = *it;
      gl_.DeleteTextures(1, &name);
      it = textures_.erase(it);
    } else {
      ++it;
    }
  }
}

// ---------------------------------------------------------------------------
// [SECTION] drawing
// ---------------------------------------------------------------------------

void Gl3Renderer::BindVertexLayout(std::size_t vertex_offset_bytes) {
  // A non-zero vertex offset is applied by pointing the attributes further
  // into the buffer, which GL ES 2 can do (it has no base-vertex draws).
  const auto stride = static_cast<GLsizei>(sizeof(ImDrawVert));
  // With a buffer bound to GL_ARRAY_BUFFER, GL takes the pointer argument as a byte offset into
  // that buffer, so vertex_buffer_ must be bound before this method is called.
  auto at = [vertex_offset_bytes](std::size_t field) {
    return reinterpret_cast<const void*>(vertex_offset_bytes + field);
  };
  gl_.EnableVertexAttribArray(0);
  gl_.EnableVertexAttribArray(1);
  gl_.EnableVertexAttribArray(2);
  gl_.VertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, stride, at(offsetof(ImDrawVert, pos)));
  gl_.VertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, stride, at(offsetof(ImDrawVert, uv)));
  gl_.VertexAttribPointer(2, 4, GL_UNSIGNED_BYTE, GL_TRUE, stride, at(offsetof(ImDrawVert, col)));
}

// Sets everything a draw depends on except the scissor box and the texture, which change with each
// command. SubmitDrawData calls it before the first list and again when a command asks for a
// reset. DisplaySize must not be zero, as the projection divides by it.
void Gl3Renderer::SetupRenderState(const ImDrawData& draw_data) {
  gl_.Enable(GL_BLEND);
  gl_.BlendEquation(GL_FUNC_ADD);
  // Colour uses ordinary alpha blending, while alpha adds up as coverage: a source alpha of 0.5
  // over a stored 0.5 gives 0.5 + 0.5 * 0.5 = 0.75.
  gl_.BlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
  gl_.Disable(GL_CULL_FACE);
  gl_.Disable(GL_DEPTH_TEST);
  gl_.Disable(GL_STENCIL_TEST);
  gl_.Enable(GL_SCISSOR_TEST);
  gl_.Viewport(0, 0, fb_width_, fb_height_);

  // Orthographic projection of the display rectangle onto the framebuffer, y down.
  const float l = draw_data.DisplayPos.x;
  const float r = draw_data.DisplayPos.x + draw_data.DisplaySize.x;
  const float t = draw_data.DisplayPos.y;
  const float b = draw_data.DisplayPos.y + draw_data.DisplaySize.y;
  // Written column by column, as GL reads it. For a display at 0,0 of 1920 x 1080, x becomes
  // 2x/1920 - 1 and y becomes 1 - 2y/1080, so the top edge lands on 1 and the bottom edge on -1.
  const float projection[16] = {
      2.0f / (r - l),    0.0f,              0.0f,  0.0f,  //
      0.0f,              2.0f / (t - b),    0.0f,  0.0f,  //
      0.0f,              0.0f,              -1.0f, 0.0f,  //
      (r + l) / (l - r), (t + b) / (b - t), 0.0f,  1.0f,
  };
  gl_.UseProgram(program_);
  gl_.UniformMatrix4fv(projection_location_, 1, GL_FALSE, projection);
  gl_.Uniform1i(texture_location_, 0);
  gl_.ActiveTexture(GL_TEXTURE0);
  // The index buffer binding is recorded in the bound vertex array, so the vertex array has to be
  // bound first.
  if (vertex_array_ != 0) gl_.BindVertexArray(vertex_array_);
  gl_.BindBuffer(GL_ARRAY_BUFFER, vertex_buffer_);
  gl_.BindBuffer(GL_ELEMENT_ARRAY_BUFFER, index_buffer_);
  BindVertexLayout(0);
}

void Gl3Renderer::SubmitDrawData(ImDrawData* draw_data) {
  if (draw_data == nullptr) return;
  // Texture requests come first and are answered even when nothing is drawn
  // (a zero-sized display), or ImGui would ask again every frame.
  if (draw_data->Textures != nullptr) {
    for (ImTextureData* texture : *draw_data->Textures) {
      if (texture != nullptr && texture->Status != ImTextureStatus_OK) UpdateTexture(*texture);
    }
    ReleaseUnlisted(*draw_data->Textures);
  }
  if (draw_data->DisplaySize.x <= 0.0f || draw_data->DisplaySize.y <= 0.0f || fb_width_ <= 0 || fb_height_ <= 0) return;

  SetupRenderState(*draw_data);
  const ImVec2 origin = draw_data->DisplayPos;
  // Clip rectangles are in display units; the projection maps the display
  // onto the whole framebuffer, so this is the scale to pixels.
  const float scale_x = static_cast<float>(fb_width_) / draw_data->DisplaySize.x;
  const float scale_y = static_cast<float>(fb_height_) / draw_data->DisplaySize.y;

  for (const ImDrawList* list : draw_data->CmdLists) {
    gl_.BufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(list->VtxBuffer.Size) * static_cast<GLsizeiptr>(sizeof(ImDrawVert)),
                   list->VtxBuffer.Data, GL_STREAM_DRAW);
    gl_.BufferData(GL_ELEMENT_ARRAY_BUFFER,
                   static_cast<GLsizeiptr>(list->IdxBuffer.Size) * static_cast<GLsizeiptr>(sizeof(ImDrawIdx)),
                   list->IdxBuffer.Data, GL_STREAM_DRAW);
    unsigned int bound_vertex_offset = 0;
    for (const ImDrawCmd& cmd : list->CmdBuffer) {
      if (cmd.UserCallback != nullptr) {
        if (cmd.UserCallback == ImDrawCallback_ResetRenderState) {
          SetupRenderState(*draw_data);
          bound_vertex_offset = 0;
        } else {
          cmd.UserCallback(list, &cmd);
        }
        continue;
      }
      const float x0 = (cmd.ClipRect.x - origin.x) * scale_x;
      const float y0 = (cmd.ClipRect.y - origin.y) * scale_y;
      const float x1 = std::min((cmd.ClipRect.z - origin.x) * scale_x, static_cast<float>(fb_width_));
      const float y1 = std::min((cmd.ClipRect.w - origin.y) * scale_y, static_cast<float>(fb_height_));
      const float cx0 = std::max(x0, 0.0f);
      const float cy0 = std::max(y0, 0.0f);
      // Nothing visible is left, and a negative size would be a GL error in Scissor. For a kept
      // box from y 100 to 200 in a framebuffer 1080 high, the call below gets y = 880 and height
      // 100.
      if (x1 <= cx0 || y1 <= cy0 || cmd.ElemCount == 0) continue;
      // GL's scissor origin is the bottom-left corner.
      gl_.Scissor(static_cast<GLint>(cx0), static_cast<GLint>(static_cast<float>(fb_height_) - y1),
                  static_cast<GLsizei>(x1 - cx0), static_cast<GLsizei>(y1 - cy0));
      gl_.BindTexture(GL_TEXTURE_2D, ToName(cmd.GetTexID()));
      if (cmd.VtxOffset != bound_vertex_offset) {
        BindVertexLayout(static_cast<std::size_t>(cmd.VtxOffset) * sizeof(ImDrawVert));
        bound_vertex_offset = cmd.VtxOffset;
      }
      // IdxOffset counts indices while GL wants bytes: an offset of 300 with 2-byte indices
      // becomes 600.
      gl_.DrawElements(GL_TRIANGLES, static_cast<GLsizei>(cmd.ElemCount), kIndexType,
                       reinterpret_cast<const void*>(static_cast<std::size_t>(cmd.IdxOffset) * sizeof(ImDrawIdx)));
    }
  }

  gl_.Disable(GL_SCISSOR_TEST);
  gl_.Disable(GL_BLEND);
  gl_.UseProgram(0);
  gl_.BindBuffer(GL_ARRAY_BUFFER, 0);
  // Unbinding the vertex array before the index buffer keeps the index binding recorded in it.
  if (vertex_array_ != 0) gl_.BindVertexArray(0);
  gl_.BindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
}

}  // namespace tov::render
