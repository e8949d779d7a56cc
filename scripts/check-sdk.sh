#!/usr/bin/env bash
# Installs a build tree into a temporary prefix, moves it, and proves that the SDK works from
# there alone:
#   1. the layout: libraries, module, headers (ours, Dear ImGui's), CMake package, pkg-config;
#   2. nothing installed names the build tree, the sources, the dependency cache or the prefix
#      it was installed to (text files), and no installed binary has a RUNPATH into them;
#   3. examples/ configured with find_package(tovui CONFIG) on that prefix only, built, and
#      the example host run headless and, with SDL's offscreen video driver, with a window;
#   4. the same example compiled with nothing but the pkg-config files' flags, and run.
#
# Usage: scripts/check-sdk.sh [BUILD_DIR]   (default: build; run `make build` first)
# Environment: CMAKE (cmake), TOV_CACHE_DIR (the dependency cache, to check nothing points
# into it), KEEP=1 keeps the temporary folder.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$(cd "${1:-$here/build}" && pwd)
cmake=${CMAKE:-cmake}
cache=${TOV_CACHE_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/tovui}
jobs=$(n=$(nproc 2>/dev/null || echo 2); [ "$n" -gt 4 ] && n=4; echo "$n")

work=$(mktemp -d "${TMPDIR:-/tmp}/tovui-sdk.XXXXXX")
if [ "${KEEP:-0}" = 1 ]; then echo "check-sdk: keeping $work"; else trap 'rm -rf "$work"' EXIT; fi
# A test timeout ends the script with SIGTERM; exiting runs the clean-up above.
trap 'exit 1' INT TERM
prefix=$work/prefix

failures=0
fail() { echo "check-sdk: FAIL: $*" >&2; failures=$((failures + 1)); }
step() { echo "check-sdk: $*"; }

# Installed elsewhere, then moved: whatever still names the first place is not relocatable.
step "installing $build, then moving the prefix to $prefix"
"$cmake" --install "$build" --prefix "$work/staged" >"$work/install.log" || { cat "$work/install.log" >&2; fail "install"; exit 1; }
mv "$work/staged" "$prefix"

for file in lib/libtovbase.so lib/libtovhostsvc.a lib/libtovdriver_sdl3.a lib/libtovrender_gl3.a lib/tovui/libtovui.so \
            lib/libtovrender_vulkan.a include/tov/render/gl3_renderer.h include/tov/render/vulkan_renderer.h \
            lib/pkgconfig/tovrender-gl3.pc lib/pkgconfig/tovrender-vulkan.pc \
            include/tov/base/error.h include/tov/host/module.h include/tov/host/host_services.h \
            include/tov/ui/ui_system.h include/tov/drivers/sdl3_driver.h \
            include/tov/imgui/imgui.h include/tov/imgui/imconfig.h include/tov/imgui/imgui_internal.h \
            include/tov/stb/stb_image.h lib/cmake/tovui/tovuiConfig.cmake lib/cmake/tovui/tovuiTargets.cmake \
            lib/pkgconfig/tovbase.pc lib/pkgconfig/tovhostsvc.pc lib/pkgconfig/tovdriver-sdl3.pc lib/pkgconfig/tovui.pc; do
  [ -e "$prefix/$file" ] || fail "$file is not installed"
done

step "looking for paths into the build tree, the sources or the dependency cache"
for dir in "$build" "$here" "$cache" "$work/staged"; do
  if found=$(grep -rlF -- "$dir" "$prefix/include" "$prefix/lib/cmake" "$prefix/lib/pkgconfig"); then
    fail "installed files name $dir: $found"
  fi
done
while IFS= read -r binary; do
  runpath=$(readelf -d "$binary" | sed -n 's/.*(\(RUNPATH\|RPATH\)).*\[\(.*\)\]/\2/p')
  for dir in "$build" "$here" "$cache" "$work/staged"; do
    case "$runpath" in *"$dir"*) fail "$binary has RUNPATH $runpath" ;; esac
  done
  if ldd "$binary" | grep -q 'not found'; then fail "$binary: $(ldd "$binary" | grep 'not found' | tr -s ' \t' ' ')"; fi
done < <(find "$prefix/lib" -name '*.so*' -type f)

# Runs the example host built as $1 and checks what it printed.
run_example() {
  local exe=$1 label=$2 log
  log=$work/run-$label.log
  for dir in "$build" "$here/build" "$cache"; do
    if ldd "$exe" | grep -qF -- "$dir"; then fail "$label: $exe loads a library from $dir"; fi
  done
  if ! env -u LD_LIBRARY_PATH -u TOVUI_MODULE "$exe" >"$log" 2>&1; then
    cat "$log" >&2; fail "$label: the example host failed headless"; return
  fi
  grep -q '^started headless' "$log" && grep -q '^done$' "$log" || { cat "$log" >&2; fail "$label: unexpected output"; }
  local loaded
  loaded=$(sed -n 's/^module \(.*\), build .*/\1/p' "$log")
  [ -n "$loaded" ] && [ "$(realpath -m "$loaded")" = "$(realpath "$prefix/lib/tovui/libtovui.so")" ] ||
    { cat "$log" >&2; fail "$label: did not load the installed module"; }
}

step "building examples/ against the installed package"
if ! "$cmake" -S "$here/examples" -B "$work/example" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
       -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF >"$work/example-configure.log" 2>&1 ||
   ! "$cmake" --build "$work/example" -j "$jobs" >"$work/example-build.log" 2>&1; then
  cat "$work/example-configure.log" "$work/example-build.log" >&2 2>/dev/null || true
  fail "the example host does not build against the installed package"
else
  run_example "$work/example/tovui_example" cmake
  step "running it with a window (SDL's offscreen video driver)"
  if ! SDL_VIDEO_DRIVER=offscreen "$work/example/tovui_example" --frames 3 >"$work/run-window.log" 2>&1; then
    cat "$work/run-window.log" >&2; fail "the example host failed with a window"
  elif ! grep -q '^rendered 3 frames' "$work/run-window.log"; then
    cat "$work/run-window.log" >&2; fail "the example host rendered no overlays"
  fi
fi

step "building the example with the pkg-config files alone"
export PKG_CONFIG_PATH="$prefix/lib/pkgconfig"
if ! flags=$(pkg-config --cflags --libs tovhostsvc tovdriver-sdl3 tovrender-gl3 tovui) ||
   ! module=$(pkg-config --variable=module tovui); then
  fail "pkg-config cannot read the installed files"
elif ! ${CXX:-c++} -std=c++23 -o "$work/example-pc" "$here/examples/example_host.cpp" \
         "-DTOVUI_EXAMPLE_MODULE=\"$module\"" $flags >"$work/pc-build.log" 2>&1; then
  cat "$work/pc-build.log" >&2; fail "the example host does not build with the pkg-config flags"
else
  run_example "$work/example-pc" pkg-config
fi

if [ "$failures" -ne 0 ]; then echo "check-sdk: $failures check(s) failed" >&2; exit 1; fi
echo "check-sdk: the installed SDK builds and runs the example host"
