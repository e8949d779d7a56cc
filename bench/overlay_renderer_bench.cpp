// The SDK GL renderer's texture pass: each frame lists every texture that exists (the
// font atlas and every icon its cache keeps), and the renderer frees the GL textures
// whose ImTextureData is no longer listed. Measured with a GL that does nothing, at
// 300 and 3,000 listed icons, against the least such a pass can do: one hash-set
// lookup per texture the renderer holds. The ratio must not grow with the count (a
// pass that compares every texture with every listed one grows with its square).
//
// The run ends with one table: metric, tovui, baseline, ratio, goal.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <unordered_set>
#include <vector>

#include "bench_args.h"
#include "bench_table.h"
#include "imgui.h"
#include "tov/render/gl3_renderer.h"

namespace {

namespace gl = tov::render::gl;
using tov::render::Gl3Functions;
using tov::render::Gl3Renderer;

gl::Uint g_next_name = 1;

template <class R, class... A>
R Ignore(A...) {
  if constexpr (!std::is_void_v<R>) return R{};
}
template <class R, class... A>
void SetIgnored(R (*&slot)(A...)) {
  slot = &Ignore<R, A...>;
}

Gl3Functions NullGl() {
  Gl3Functions gl;
#define TOV_GL3_IGNORE(name, ret, params) SetIgnored(gl.name);
  TOV_GL3_REQUIRED_FUNCTIONS(TOV_GL3_IGNORE)
#undef TOV_GL3_IGNORE
  gl.dialect = tov::render::GlslDialect::Glsl120;
  gl.CreateShader = [](gl::Enum) { return g_next_name++; };
  gl.CreateProgram = [] { return g_next_name++; };
  gl.GetShaderiv = [](gl::Uint, gl::Enum, gl::Int* out) { *out = 1; };
  gl.GetProgramiv = [](gl::Uint, gl::Enum, gl::Int* out) { *out = 1; };
  gl.GenBuffers = [](gl::Sizei n, gl::Uint* names) {
    for (gl::Sizei i = 0; i < n; ++i) names[i] = g_next_name++;
  };
  gl.GenTextures = [](gl::Sizei n, gl::Uint* names) {
    for (gl::Sizei i = 0; i < n; ++i) names[i] = g_next_name++;
  };
  return gl;
}

struct Icons {
  explicit Icons(int count) {
    for (int i = 0; i < count; ++i) {
      owned.push_back(std::make_unique<ImTextureData>());
      owned.back()->Create(ImTextureFormat_RGBA32, 1, 1);
      listed.push_back(owned.back().get());
    }
  }
  std::vector<std::unique_ptr<ImTextureData>> owned;
  ImVector<ImTextureData*> listed;
};

template <int kCount>
void BM_RendererTexturePass(benchmark::State& state) {
  const Gl3Functions gl = NullGl();
  Gl3Renderer renderer(gl);
  if (!renderer.Create()) {
    state.SkipWithError("the renderer did not build");
    return;
  }
  Icons icons(kCount);
  ImDrawData data;  // a display of no size: texture requests only
  data.Textures = &icons.listed;
  renderer.SubmitDrawData(&data);  // every texture made
  for (auto _ : state) renderer.SubmitDrawData(&data);
  renderer.Release();
}

template <int kCount>
void BM_HashSetPass(benchmark::State& state) {
  Icons icons(kCount);
  std::unordered_set<gl::Uint> held;
  for (ImTextureData* texture : icons.listed) {
    texture->SetTexID(static_cast<ImTextureID>(g_next_name++));
    held.insert(static_cast<gl::Uint>(texture->GetTexID()));
  }
  std::unordered_set<gl::Uint> listed;
  for (auto _ : state) {
    listed.clear();
    for (const ImTextureData* texture : icons.listed) listed.insert(static_cast<gl::Uint>(texture->GetTexID()));
    std::size_t unlisted = 0;
    for (gl::Uint name : held) unlisted += listed.count(name) == 0 ? 1 : 0;
    benchmark::DoNotOptimize(unlisted);
  }
}

}  // namespace

int main(int argc, char** argv) {
  auto microseconds = [](benchmark::internal::Benchmark* run, bool) { run->Unit(benchmark::kMicrosecond); };
  tov::bench::RegisterPairs("BM_RendererTexturePass/300", BM_RendererTexturePass<300>, "BM_HashSetPass/300",
                            BM_HashSetPass<300>, 7, microseconds);
  tov::bench::RegisterPairs("BM_RendererTexturePass/3000", BM_RendererTexturePass<3000>, "BM_HashSetPass/3000",
                            BM_HashSetPass<3000>, 7, microseconds);
  if (!tov::bench::InitializeRounds(argc, argv, 0.1)) return 1;
  tov::bench::TableReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();

  std::vector<tov::bench::Row> rows;
  for (int count : {300, 3000}) {
    const std::string ours = "BM_RendererTexturePass/" + std::to_string(count);
    const std::string base = "BM_HashSetPass/" + std::to_string(count);
    const std::optional<double> a = reporter.Time(ours);
    const std::optional<double> b = reporter.Time(base);
    if (!a || !b) continue;
    rows.push_back({"presenter texture pass, " + std::to_string(count) + " icons", *a, *b, "us",
                    reporter.Ratio(ours, base), tov::bench::Goal::RatioAtMost(3, "a hash set of the listed names")});
  }
  return tov::bench::FinishTable(rows) ? 0 : 1;
}
