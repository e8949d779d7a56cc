// Overlay rendering: ImGui draw lists as indexed triangles with scissor
// rectangles, and the 1.92 texture requests (create, update, destroy).
#include "overlay_renderer.h"

#include <imgui.h>

#include <algorithm>
#include <cstddef>
#include <cstring>

namespace tov::demo {
namespace {

// Any other index size stops the build, because the draw call can only name a 16-bit or 32-bit GL
// type.
static_assert(sizeof(ImDrawIdx) == 2 || sizeof(ImDrawIdx) == 4);
constexpr GLenum kIndexType = sizeof(ImDrawIdx) == 2 ? GL_UNSIGNED_SHORT : GL_UNSIGNED_INT;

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

// Colour times texel serves both texture formats: UpdateTexture expands single-channel textures to
// white plus alpha, so the vertex colour passes through and only the alpha is scaled.
constexpr const char* kFragmentShader = R"(
uniform sampler2D u_texture;
VARYING_IN vec2 v_uv;
VARYING_IN vec4 v_color;
void main() {
  FRAG_COLOR = v_color * TEXTURE2D(u_texture, v_uv);
}
)";

// Narrowing loses nothing for ids that UpdateTexture stored, since they began as GLuint names.
GLuint ToName(ImTextureID id) { return static_cast<GLuint>(id); }

}  // namespace

// Makes no GL calls, so Release has to run first, while the context is still current; otherwise
// the GL objects are left behind.
OverlayRenderer::~OverlayRenderer() = default;

// BindVertexLayout feeds locations 0, 1 and 2 with position, uv and colour, so the order of the
// attribute names passed here must match it. If the build fails, no buffers are made and program_
// stays 0.
Result<void> OverlayRenderer::Create() {
  auto program = BuildProgram(gl_, kVertexShader, kFragmentShader, {"a_position", "a_uv", "a_color"});
  if (!program) return ForwardError(program);
  program_ = *program;
  projection_location_ = gl_.GetUniformLocation(program_, "u_projection");
  texture_location_ = gl_.GetUniformLocation(program_, "u_texture");
  gl_.GenBuffers(1, &vertex_buffer_);
  gl_.GenBuffers(1, &index_buffer_);
  // Without vertex arrays the name stays 0, which is what the later checks test before binding or
  // deleting one.
  if (gl_.use_vertex_arrays) gl_.GenVertexArrays(1, &vertex_array_);
  return {};
}

// Every name is zeroed and the texture set emptied, so a second call deletes nothing, and the zero
// checks allow a call after a failed Create.
void OverlayRenderer::Release() {
  for (GLuint name : textures_) gl_.DeleteTextures(1, &name);
  textures_.clear();
  if (vertex_array_ != 0) gl_.DeleteVertexArrays(1, &vertex_array_);
  if (vertex_buffer_ != 0) gl_.DeleteBuffers(1, &vertex_buffer_);
  if (index_buffer_ != 0) gl_.DeleteBuffers(1, &index_buffer_);
  if (program_ != 0) gl_.DeleteProgram(program_);
  vertex_array_ = vertex_buffer_ = index_buffer_ = program_ = 0;
}

// ---------------------------------------------------------------------------
// Textures
// ---------------------------------------------------------------------------

void OverlayRenderer::UpdateTexture(ImTextureData& texture) {
  // Returning with the status untouched leaves the request pending for a later frame. The id stays
  // valid too, so ReleaseUnlisted keeps the GL texture.
  if (texture.Status == ImTextureStatus_WantDestroy && texture.UnusedFrames <= 0) return;  // still drawn this frame
  if (texture.Status == ImTextureStatus_WantDestroy) {
    GLuint name = ToName(texture.GetTexID());
    if (name != 0) {
      gl_.DeleteTextures(1, &name);
      // Forgetting the name matters because GL may hand it out again; a stale entry could make
      // Release or ReleaseUnlisted delete another texture.
      textures_.erase(name);
    }
    // Also done when there was no GL texture to delete, so the request is still answered. With the
    // id cleared, ReleaseUnlisted skips this record later in the same frame.
    texture.SetTexID(ImTextureID_Invalid);
    texture.SetStatus(ImTextureStatus_Destroyed);
    return;
  }
  if (texture.Status != ImTextureStatus_WantCreate && texture.Status != ImTextureStatus_WantUpdates) return;
  if (texture.Pixels == nullptr || texture.Width <= 0 || texture.Height <= 0) return;

  // Copies a rectangle of the texture's pixels as tightly packed RGBA rows;
  // single-channel textures become white with that channel as alpha.
  auto stage = [&](int x, int y, int w, int h) -> const std::uint8_t* {
    // The buffer is shared by all calls, so a returned pointer holds only until the next one. A
    // 3x2 rectangle takes 3 * 2 * 4 = 24 bytes.
    staging_.resize(static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4u);
    std::uint8_t* out = staging_.data();
    for (int row = 0; row < h; ++row) {
      // Rows of a sub-rectangle lie a full texture row apart in the source, so each start is
      // looked up separately and the gaps are dropped.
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
  // Staged rows have no padding. If an alignment of 8 were left set, GL would read a 3-pixel row
  // of 12 bytes as 16 and skew the image.
  gl_.PixelStorei(GL_UNPACK_ALIGNMENT, 1);
  if (texture.Status == ImTextureStatus_WantCreate) {
    GLuint name = 0;
    gl_.GenTextures(1, &name);
    gl_.BindTexture(GL_TEXTURE_2D, name);
    // GL's default minification filter expects mipmaps; only level 0 is uploaded, so without this
    // the texture would be incomplete and not sample properly.
    gl_.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    gl_.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    gl_.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    gl_.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    // A whole RGBA texture is already contiguous and is uploaded without a copy; only
    // single-channel ones need staging here.
    const void* pixels = texture.Format == ImTextureFormat_RGBA32 ? texture.GetPixels()
                                                                  : stage(0, 0, texture.Width, texture.Height);
    gl_.TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, texture.Width, texture.Height, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
    textures_.insert(name);
    // Draw commands look their texture up through this id, so it has to be set before the command
    // loop of the same frame runs.
    texture.SetTexID(static_cast<ImTextureID>(name));
    texture.SetStatus(ImTextureStatus_OK);
    return;
  }

  // WantUpdates: only the listed rectangles changed.
  gl_.BindTexture(GL_TEXTURE_2D, ToName(texture.GetTexID()));
  for (const ImTextureRect& rect : texture.Updates) {
    const int x = rect.x, y = rect.y;
    // Clamps the rectangle to the texture: x = 500 and w = 20 in a 512-wide texture leaves w = 12.
    // This keeps both the pixel reads and the GL upload in bounds.
    const int w = std::min<int>(rect.w, texture.Width - x);
    const int h = std::min<int>(rect.h, texture.Height - y);
    if (w <= 0 || h <= 0) continue;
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
void OverlayRenderer::ReleaseUnlisted(const ImVector<ImTextureData*>& listed) {
  listed_names_.clear();
  for (const ImTextureData* texture : listed) {
    if (texture != nullptr && texture->GetTexID() != ImTextureID_Invalid) listed_names_.push_back(ToName(texture->GetTexID()));
  }
  std::sort(listed_names_.begin(), listed_names_.end());
  for (auto it = textures_.begin(); it != textures_.end();) {
    if (!std::binary_search(listed_names_.begin(), listed_names_.end(), *it)) {
      GLuint name = *it;
      gl_.DeleteTextures(1, &name);
      it = textures_.erase(it);
    } else {
      ++it;
    }
  }
}

// ---------------------------------------------------------------------------
// Drawing
// ---------------------------------------------------------------------------

void OverlayRenderer::BindVertexLayout(std::size_t vertex_offset_bytes) {
  // A non-zero vertex offset is applied by pointing the attributes further
  // into the buffer, which GL ES 2 can do (it has no base-vertex draws).
  const auto stride = static_cast<GLsizei>(sizeof(ImDrawVert));
  // With a buffer bound to GL_ARRAY_BUFFER, GL takes this "pointer" as a byte offset into it, so
  // the vertex buffer must be bound first. For a 20-byte vertex, offset 100 puts uv, 8 bytes in,
  // at 2008.
  auto at = [vertex_offset_bytes](std::size_t field) {
    return reinterpret_cast<const void*>(vertex_offset_bytes + field);
  };
  gl_.EnableVertexAttribArray(0);
  gl_.EnableVertexAttribArray(1);
  gl_.EnableVertexAttribArray(2);
  gl_.VertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, stride, at(offsetof(ImDrawVert, pos)));
  gl_.VertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, stride, at(offsetof(ImDrawVert, uv)));
  // GL_TRUE scales the colour bytes from 0..255 to 0..1; without it the shader would multiply
  // texels by up to 255.
  gl_.VertexAttribPointer(2, 4, GL_UNSIGNED_BYTE, GL_TRUE, stride, at(offsetof(ImDrawVert, col)));
}

// Runs before the first list and again whenever a command asks for a state reset. It divides by
// the display size, so SubmitDrawData rules out empty displays beforehand.
void OverlayRenderer::SetupRenderState(const ImDrawData& draw_data) {
  gl_.Enable(GL_BLEND);
  gl_.BlendEquation(GL_FUNC_ADD);
  // Alpha has its own factors so that coverage accumulates: 0.5 drawn over 0.5 gives 0.5 + 0.5 *
  // 0.5 = 0.75.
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
  // Stored column by column, so the last line is the translation. For an 800x600 display at (0,
  // 0), x = 800 gives 2 - 1 = 1, y = 0 gives 1 (top) and y = 600 gives -2 + 1 = -1 (bottom).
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
  // Must precede the buffer and attribute calls: the index buffer binding and the attribute
  // pointers are recorded in whichever vertex array is bound.
  if (vertex_array_ != 0) gl_.BindVertexArray(vertex_array_);
  gl_.BindBuffer(GL_ARRAY_BUFFER, vertex_buffer_);
  gl_.BindBuffer(GL_ELEMENT_ARRAY_BUFFER, index_buffer_);
  BindVertexLayout(0);
}

void OverlayRenderer::SubmitDrawData(ImDrawData* draw_data) {
  if (draw_data == nullptr) return;
  // Texture requests come first and are answered even when nothing is drawn
  // (a zero-sized display), or ImGui would ask again every frame.
  if (draw_data->Textures != nullptr) {
    for (ImTextureData* texture : *draw_data->Textures) {
      if (texture != nullptr && texture->Status != ImTextureStatus_OK) UpdateTexture(*texture);
    }
    // Runs after the requests so that textures created just now already have ids and count as
    // listed. Without a texture list, nothing is freed.
    ReleaseUnlisted(*draw_data->Textures);
  }
  // Also protects the divisions by the display size in the projection and in the clip scale.
  if (draw_data->DisplaySize.x <= 0.0f || draw_data->DisplaySize.y <= 0.0f || fb_width_ <= 0 || fb_height_ <= 0) return;

  SetupRenderState(*draw_data);
  const ImVec2 origin = draw_data->DisplayPos;
  // Clip rectangles are in display units; the projection maps the display
  // onto the whole framebuffer, so this is the scale to pixels.
  const float scale_x = static_cast<float>(fb_width_) / draw_data->DisplaySize.x;
  const float scale_y = static_cast<float>(fb_height_) / draw_data->DisplaySize.y;

  for (const ImDrawList* list : draw_data->CmdLists) {
    // Each list replaces the contents of the same two buffers, so its draws must be issued before
    // the next list is uploaded.
    gl_.BufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(list->VtxBuffer.Size) * static_cast<GLsizeiptr>(sizeof(ImDrawVert)),
                   list->VtxBuffer.Data, GL_STREAM_DRAW);
    gl_.BufferData(GL_ELEMENT_ARRAY_BUFFER,
                   static_cast<GLsizeiptr>(list->IdxBuffer.Size) * static_cast<GLsizeiptr>(sizeof(ImDrawIdx)),
                   list->IdxBuffer.Data, GL_STREAM_DRAW);
    unsigned int bound_vertex_offset = 0;
    for (const ImDrawCmd& cmd : list->CmdBuffer) {
      if (cmd.UserCallback != nullptr) {
        // The reset request is a marker value, not a real function, so it must be recognised
        // before the callback is called.
        if (cmd.UserCallback == ImDrawCallback_ResetRenderState) {
          SetupRenderState(*draw_data);
          bound_vertex_offset = 0;
        } else {
          cmd.UserCallback(list, &cmd);
        }
        continue;
      }
      // With an 800-wide display on a 1600-pixel framebuffer the scale is 2, so a clip from 10 to
      // 110 becomes 20 to 220.
      const float x0 = (cmd.ClipRect.x - origin.x) * scale_x;
      const float y0 = (cmd.ClipRect.y - origin.y) * scale_y;
      const float x1 = std::min((cmd.ClipRect.z - origin.x) * scale_x, static_cast<float>(fb_width_));
      const float y1 = std::min((cmd.ClipRect.w - origin.y) * scale_y, static_cast<float>(fb_height_));
      const float cx0 = std::max(x0, 0.0f);
      const float cy0 = std::max(y0, 0.0f);
      // GL rejects a negative scissor size and would keep the previous rectangle, so empty or
      // off-screen clips are skipped before the call.
      if (x1 <= cx0 || y1 <= cy0 || cmd.ElemCount == 0) continue;
      // GL's scissor origin is the bottom-left corner.
      gl_.Scissor(static_cast<GLint>(cx0), static_cast<GLint>(static_cast<float>(fb_height_) - y1),
                  static_cast<GLsizei>(x1 - cx0), static_cast<GLsizei>(y1 - cy0));
      gl_.BindTexture(GL_TEXTURE_2D, ToName(cmd.GetTexID()));
      if (cmd.VtxOffset != bound_vertex_offset) {
        BindVertexLayout(static_cast<std::size_t>(cmd.VtxOffset) * sizeof(ImDrawVert));
        bound_vertex_offset = cmd.VtxOffset;
      }
      // The index offset is in bytes: IdxOffset 300 with 16-bit indices starts at 600. ElemCount
      // counts indices, not triangles.
      gl_.DrawElements(GL_TRIANGLES, static_cast<GLsizei>(cmd.ElemCount), kIndexType,
                       reinterpret_cast<const void*>(static_cast<std::size_t>(cmd.IdxOffset) * sizeof(ImDrawIdx)));
    }
  }

  // A scissor left on would also clip later clears and draws. Unbinding the vertex array keeps
  // later attribute changes out of it; the program and buffers stay bound.
  gl_.Disable(GL_SCISSOR_TEST);
  gl_.Disable(GL_BLEND);
  if (vertex_array_ != 0) gl_.BindVertexArray(0);
}

}  // namespace tov::demo
