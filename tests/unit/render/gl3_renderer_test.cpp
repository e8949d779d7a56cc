// The SDK's GL renderer against a recording GL: the textures it makes for Dear
// ImGui's texture requests, and the ones it frees once their ImTextureData is no
// longer listed (icons that their cache let go) or asks to be destroyed.
#include "tov/render/gl3_renderer.h"

#include <gtest/gtest.h>
#include <imgui.h>

#include <algorithm>
#include <memory>
#include <set>
#include <type_traits>
#include <vector>

namespace tov::render {
namespace {

// Function pointers have no state, so the recording is global; each test starts it afresh.
struct Recording {
  gl::Uint next_name = 1;
  std::vector<gl::Uint> made;
  std::vector<gl::Uint> deleted;
};
constexpr gl::Int kTrue = 1;
Recording g_gl;

template <class R, class... A>
R Ignore(A...) {
  if constexpr (!std::is_void_v<R>) return R{};
}
template <class R, class... A>
void SetIgnored(R (*&slot)(A...)) {
  slot = &Ignore<R, A...>;
}

Gl3Functions RecordingGl() {
  Gl3Functions gl;
#define TOV_GL3_IGNORE(name, ret, params) SetIgnored(gl.name);
  TOV_GL3_REQUIRED_FUNCTIONS(TOV_GL3_IGNORE)
#undef TOV_GL3_IGNORE
  gl.dialect = GlslDialect::Glsl120;
  gl.CreateShader = [](gl::Enum) { return g_gl.next_name++; };
  gl.CreateProgram = [] { return g_gl.next_name++; };
  gl.GetShaderiv = [](gl::Uint, gl::Enum, gl::Int* out) { *out = kTrue; };
  gl.GetProgramiv = [](gl::Uint, gl::Enum, gl::Int* out) { *out = kTrue; };
  gl.GenBuffers = [](gl::Sizei n, gl::Uint* names) {
    for (gl::Sizei i = 0; i < n; ++i) names[i] = g_gl.next_name++;
  };
  gl.GenTextures = [](gl::Sizei n, gl::Uint* names) {
    for (gl::Sizei i = 0; i < n; ++i) g_gl.made.push_back(names[i] = g_gl.next_name++);
  };
  gl.DeleteTextures = [](gl::Sizei n, const gl::Uint* names) { g_gl.deleted.insert(g_gl.deleted.end(), names, names + n); };
  return gl;
}

// Texture requests only: a display of no size draws nothing.
void Submit(Gl3Renderer& renderer, const std::vector<ImTextureData*>& listed) {
  ImVector<ImTextureData*> textures;
  for (ImTextureData* texture : listed) textures.push_back(texture);
  ImDrawData data;
  data.Textures = &textures;
  renderer.SubmitDrawData(&data);
}

TEST(Gl3RendererTest, FreesExactlyTheTexturesNoLongerListed) {
  g_gl = Recording{};
  const Gl3Functions gl = RecordingGl();
  Gl3Renderer renderer(gl);
  ASSERT_TRUE(renderer.Create());

  constexpr int kIcons = 300;
  std::vector<std::unique_ptr<ImTextureData>> icons;
  std::vector<ImTextureData*> all;
  for (int i = 0; i < kIcons; ++i) {
    icons.push_back(std::make_unique<ImTextureData>());
    icons.back()->Create(ImTextureFormat_RGBA32, 2, 2);
    all.push_back(icons.back().get());
  }
  Submit(renderer, all);
  ASSERT_EQ(g_gl.made.size(), static_cast<std::size_t>(kIcons));
  for (ImTextureData* icon : all) EXPECT_EQ(icon->Status, ImTextureStatus_OK);
  Submit(renderer, all);
  EXPECT_TRUE(g_gl.deleted.empty()) << "a listed texture was freed";

  // Every other icon is let go by its cache: only those are freed.
  std::vector<ImTextureData*> kept;
  std::set<gl::Uint> dropped;
  for (int i = 0; i < kIcons; ++i) {
    if (i % 2 == 0) {
      kept.push_back(all[static_cast<std::size_t>(i)]);
    } else {
      dropped.insert(static_cast<gl::Uint>(all[static_cast<std::size_t>(i)]->GetTexID()));
    }
  }
  Submit(renderer, kept);
  EXPECT_EQ(std::set<gl::Uint>(g_gl.deleted.begin(), g_gl.deleted.end()), dropped);
  EXPECT_EQ(g_gl.deleted.size(), dropped.size()) << "a texture was freed twice";

  // One asks to be destroyed once it is no longer drawn; the others leave the list.
  kept[0]->SetStatus(ImTextureStatus_WantDestroy);
  kept[0]->UnusedFrames = 1;
  g_gl.deleted.clear();
  Submit(renderer, {kept[0]});
  EXPECT_EQ(kept[0]->Status, ImTextureStatus_Destroyed);
  EXPECT_EQ(g_gl.deleted.size(), kept.size());
  g_gl.deleted.clear();
  renderer.Release();
  EXPECT_TRUE(g_gl.deleted.empty()) << "Release freed a texture already freed";
}

}  // namespace
}  // namespace tov::render
