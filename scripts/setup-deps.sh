#!/usr/bin/env bash
# Sets up everything tovui needs to build and test:
#   1. Debian 12 packages (compilers, libraries, X11/EGL headers, Xvfb tools), installed by
#      name with apt-get when missing.
#   2. Dear ImGui (1.92 series) and SDL3, which Debian 12 lacks: their Debian *source* packages
#      are fetched from newer suites through a private apt configuration in our cache folder
#      (apt verifies signatures and checksums; the machine's own apt sources stay untouched).
#   3. SDL3 is built once into a prefix in the cache.
#   4. A CMake initial-cache file ($CACHE/deps.cmake) tells the build where everything is.
#
# Reruns with a filled cache download and build nothing, so they are fast and work offline.
#
# Environment:
#   TOV_CACHE_DIR      cache folder (default ${XDG_CACHE_HOME:-$HOME/.cache}/tovui)
#   TOV_IMGUI_DIR      use this Dear ImGui source folder instead of fetching one
#   TOV_SDL3_PREFIX    use this installed SDL3 (a CMake prefix) instead of building one
#   TOV_DEBIAN_MIRROR  Debian mirror URI when the machine's apt configuration names none
#   TOV_SKIP_APT=1     do not check or install Debian packages (for machines set up by hand)
#
# Usage: scripts/setup-deps.sh [--fuzz | --print-cache-dir | --help]
#   --fuzz  also the fuzz targets' compiler: clang 16 and its libFuzzer runtime (make fuzz)

set -euo pipefail

readonly IMGUI_SERIES="1.92"
readonly IMGUI_NUM_MIN=19200
readonly IMGUI_NUM_MAX=19299
readonly SDL3_SUITE="trixie"
readonly SOURCE_SUITES=(trixie forky sid)
readonly PROGGY_TTF=/usr/share/fonts/truetype/proggy/ProggyTiny.ttf
readonly PROGGY_SIZE=35656
readonly KEYRING=/usr/share/keyrings/debian-archive-keyring.gpg

# Build tools, libraries, X11/Wayland/GL headers for SDL's video code, and the runtime
# libraries SDL loads with dlopen (without those its X11 or Wayland driver silently drops
# out), plus the e2e tools (weston for the headless Wayland run) and clang with its
# libFuzzer runtime for the fuzz targets. fontconfig finds the fonts merged into the GUI's
# base font; the IPA Gothic font (about 12 MB installed, against 90 MB for Noto CJK) gives
# it Japanese glyphs, DejaVu the rest of what users type (Latin Extended, Greek, Cyrillic).
readonly PACKAGES=(
  build-essential cmake ninja-build pkg-config dpkg-dev xz-utils debian-archive-keyring
  libfmt-dev libtomlplusplus-dev libstb-dev libgtest-dev libgmock-dev libbenchmark-dev
  clang-16 libclang-rt-16-dev
  fonts-proggy
  xvfb xauth xdotool imagemagick x11-utils openbox
  libx11-dev libxext-dev libxrandr-dev libxcursor-dev libxfixes-dev libxi-dev libxss-dev
  libxkbcommon-dev libxinerama-dev
  libwayland-dev wayland-protocols libdecor-0-dev
  libegl-dev libgl-dev libgles-dev libegl1-mesa-dev libgl1-mesa-dri libegl-mesa0
  libx11-6 libxext6 libxcursor1 libxi6 libxrandr2 libxss1 libxkbcommon0 libxfixes3
  libegl1 libgles2
  libwayland-client0 libwayland-cursor0 libwayland-egl1 libdecor-0-0 libdecor-0-plugin-1-cairo weston
  libfontconfig-dev fontconfig fonts-ipafont-gothic fonts-dejavu-core
  libvulkan-dev mesa-vulkan-drivers glslang-tools vulkan-validationlayers vulkan-tools
  libdbus-1-dev libibus-1.0-dev libudev-dev
  fonts-noto-cjk fonts-noto-core fonts-noto-color-emoji
  libharfbuzz-dev libfribidi-dev libfreetype-dev
  doxygen
)

# The fuzz targets build with clang 16 and its runtimes (libFuzzer, sanitizers); only
# `make fuzz` asks for them.
readonly FUZZ_PACKAGES=(clang-16 libclang-rt-16-dev)
WANTED=("${PACKAGES[@]}")

CACHE=${TOV_CACHE_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/tovui}
missing=()  # Debian packages still to install

die() {
  printf 'setup-deps: error: %s\n' "$1" >&2
  shift
  local line
  for line in "$@"; do printf '  %s\n' "$line" >&2; done
  exit 1
}
note() { printf 'setup-deps: %s\n' "$*"; }

case "${1:-}" in
  --print-cache-dir) printf '%s\n' "$CACHE"; exit 0 ;;
  -h|--help) sed -n '2,22p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
  --fuzz) WANTED+=("${FUZZ_PACKAGES[@]}") ;;
  "") ;;
  *) die "unknown argument '$1'" "usage: $0 [--fuzz | --print-cache-dir | --help]" ;;
esac

as_root() {
  if [[ $(id -u) -eq 0 ]]; then
    "$@"
  elif command -v sudo >/dev/null 2>&1; then
    sudo "$@"
  else
    die "installing Debian packages needs root, and sudo is not installed" \
        "run this script as root, or install these packages yourself: ${missing[*]}"
  fi
}

# --- 1. Debian packages ----------------------------------------------------------------------

install_packages() {
  local -A installed=()
  local name status
  # One dpkg-query for all names keeps cached runs fast; unknown names are simply not listed.
  while IFS='|' read -r name status; do
    if [[ $status == "install ok installed" ]]; then installed[${name%%:*}]=1; fi
  done < <(dpkg-query -W -f='${Package}|${Status}\n' "${WANTED[@]}" 2>/dev/null || true)

  missing=()
  for name in "${WANTED[@]}"; do
    [[ -n ${installed[$name]:-} ]] || missing+=("$name")
  done
  ((${#missing[@]} == 0)) && return 0

  note "installing Debian packages: ${missing[*]}"
  local apt=(env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends)
  if ! as_root "${apt[@]}" "${missing[@]}"; then
    # A fresh machine may have no package lists yet (or stale ones): refresh once and retry.
    note "install failed; refreshing the package lists and retrying"
    as_root env DEBIAN_FRONTEND=noninteractive apt-get update ||
      die "apt-get update failed" "check that the Debian mirror in /etc/apt is reachable"
    as_root "${apt[@]}" "${missing[@]}" ||
      die "could not install Debian packages: ${missing[*]}" \
          "install them by hand with: apt-get install ${missing[*]}"
  fi
}

if [[ ${TOV_SKIP_APT:-0} != 1 ]]; then
  command -v dpkg-query >/dev/null 2>&1 ||
    die "dpkg-query not found" "this script expects Debian 12; set TOV_SKIP_APT=1 on other systems"
  install_packages
fi

for tool in cmake ninja tar xz; do
  command -v "$tool" >/dev/null 2>&1 ||
    die "'$tool' is not installed" "install the Debian package that provides it (see PACKAGES in $0)"
done

if [[ ! -f $PROGGY_TTF ]]; then
  die "the ProggyTiny font is missing: $PROGGY_TTF" "install it with: apt-get install fonts-proggy"
fi
size=$(stat -c %s "$PROGGY_TTF")
if [[ $size -ne $PROGGY_SIZE ]]; then
  die "$PROGGY_TTF has $size bytes, expected $PROGGY_SIZE" \
      "reinstall it with: apt-get install --reinstall fonts-proggy"
fi

mkdir -p "$CACHE/src"
# Two builds started at once (say make test and make sanitize) must not fetch or build the
# same thing into the same folders.
exec 9>"$CACHE/.lock"
flock 9

# --- 2. Dear ImGui and SDL3 source packages ----------------------------------------------------

# Prints the URI of the machine's Debian main archive, read from its apt configuration.
debian_mirror() {
  if [[ -n ${TOV_DEBIAN_MIRROR:-} ]]; then
    printf '%s\n' "$TOV_DEBIAN_MIRROR"
    return 0
  fi
  local files=() f found=
  for f in /etc/apt/sources.list.d/*.sources; do if [[ -f $f ]]; then files+=("$f"); fi; done
  if ((${#files[@]})); then
    # deb822 stanzas: take the first one that is enabled, carries "main" and is not a
    # security archive.
    found=$(awk '
      function flush() {
        if (uris != "" && enabled != "no" && comps ~ /(^| )main( |$)/ && uris !~ /security/ &&
            suites !~ /-security/) {
          n = split(uris, u, " ")
          for (i = 1; i <= n; i++) if (u[i] ~ /^https?:\/\//) { print u[i]; exit }
        }
        uris = ""; comps = ""; suites = ""; enabled = ""
      }
      /^[ \t]*#/ { next }
      /^[ \t]*$/ { flush(); next }
      {
        key = tolower($1); sub(/:$/, "", key)
        val = $0; sub(/^[^:]*:[ \t]*/, "", val)
        if (key == "uris") uris = val
        else if (key == "components") comps = val
        else if (key == "suites") suites = val
        else if (key == "enabled") enabled = tolower(val)
      }
      END { flush() }
    ' "${files[@]}" | head -n 1)
    if [[ -n $found ]]; then
      printf '%s\n' "$found"
      return 0
    fi
  fi
  files=()
  for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do if [[ -f $f ]]; then files+=("$f"); fi; done
  if ((${#files[@]})); then
    # One-line format: deb [options] URI suite components...
    awk '
      $1 == "deb" || $1 == "deb-src" {
        i = 2
        if ($i ~ /^\[/) { while ($i !~ /\]$/ && i < NF) i++; i++ }
        uri = $(i); suite = $(i + 1); main = 0
        for (j = i + 2; j <= NF; j++) if ($j == "main") main = 1
        if (main && uri ~ /^https?:\/\// && uri !~ /security/ && suite !~ /-security/) {
          print uri; exit
        }
      }
    ' "${files[@]}" | head -n 1
  fi
}

# Prints the newest folder BASE/NAME-PATTERN that holds FILE, or nothing.
newest_dir_with() {
  local base=$1 pattern=$2 file=$3 d
  for d in "$base"/$pattern; do
    if [[ -f $d/$file ]]; then printf '%s\n' "$d"; fi
  done | sort -V | tail -n 1
}

# The private apt setup: its own source list, package lists and download cache, so nothing of
# the system's apt state is read for sources or written at all.
APT_DIR=$CACHE/apt
APT_OPTS=(
  -o "Dir::Etc::sourcelist=$APT_DIR/sources.list"
  -o "Dir::Etc::sourceparts=-"
  -o "Dir::State::Lists=$APT_DIR/lists"
  -o "Dir::Cache=$APT_DIR/cache"
)
# As root, apt would try to drop to its _apt user, which cannot enter a cache under /root, and
# warn before downloading as root anyway; say so up front to keep the output clean.
if [[ $(id -u) -eq 0 ]]; then APT_OPTS+=(-o "APT::Sandbox::User=root"); fi
apt_ready=0

prepare_private_apt() {
  ((apt_ready)) && return 0
  [[ -f $KEYRING ]] ||
    die "the Debian archive keyring is missing: $KEYRING" \
        "install it with: apt-get install debian-archive-keyring"
  local mirror
  mirror=$(debian_mirror)
  [[ -n $mirror ]] ||
    die "no Debian mirror found in /etc/apt/sources.list or /etc/apt/sources.list.d/" \
        "set TOV_DEBIAN_MIRROR to the URI of a Debian archive and run again"
  mirror=${mirror%/}
  mkdir -p "$APT_DIR/lists/partial" "$APT_DIR/cache/archives/partial"
  local suite
  : >"$APT_DIR/sources.list.new"
  for suite in "${SOURCE_SUITES[@]}"; do
    printf 'deb-src [signed-by=%s] %s %s main\n' "$KEYRING" "$mirror" "$suite" \
      >>"$APT_DIR/sources.list.new"
  done
  mv "$APT_DIR/sources.list.new" "$APT_DIR/sources.list"
  note "fetching source package lists for ${SOURCE_SUITES[*]} from $mirror"
  apt-get "${APT_OPTS[@]}" -qq update ||
    die "apt-get update of the private source lists failed" \
        "check that $mirror is reachable and serves ${SOURCE_SUITES[*]}" \
        "or set TOV_IMGUI_DIR / TOV_SDL3_PREFIX to copies of your own"
  apt_ready=1
}

# Strips the epoch and Debian revision: 1:1.2.3+ds-1 -> 1.2.3+ds
upstream_version() {
  local v=${1#*:}
  printf '%s\n' "${v%-*}"
}

# Downloads source package SPEC (name, name=version or name/suite) into $CACHE/src and unpacks
# its .orig tarball there. The tarball is unpacked into a scratch folder first and moved into
# place whole, so an interrupted run never leaves a half-unpacked tree that later runs trust.
fetch_source() {
  local name=$1 wanted=$2 version=$3
  (cd "$CACHE/src" && apt-get "${APT_OPTS[@]}" -q source --download-only "$wanted") ||
    die "downloading the Debian source package '$wanted' failed" \
        "check the network, or set TOV_IMGUI_DIR / TOV_SDL3_PREFIX to copies of your own"
  local up tarball
  up=$(upstream_version "$version")
  tarball=$(ls "$CACHE/src/${name}_${up}.orig.tar."* 2>/dev/null | head -n 1 || true)
  [[ -n $tarball ]] || die "no ${name}_${up}.orig.tar.* in $CACHE/src after the download"
  local scratch
  scratch=$(mktemp -d "$CACHE/src/.unpack.XXXXXX")
  tar -xf "$tarball" -C "$scratch" || { rm -rf "$scratch"; die "could not unpack $tarball"; }
  local top
  top=$(find "$scratch" -mindepth 1 -maxdepth 1 -type d)
  if [[ -z $top || $(printf '%s\n' "$top" | wc -l) -ne 1 ]]; then
    rm -rf "$scratch"
    die "$tarball does not hold exactly one top-level folder"
  fi
  rm -rf "$CACHE/src/$(basename "$top")"
  mv "$top" "$CACHE/src/"
  rm -rf "$scratch"
  note "unpacked $(basename "$tarball") into $CACHE/src/$(basename "$top")"
}

# Prints the newest version of source package NAME in our private lists whose upstream version
# starts with PREFIX, optionally only from SUITE.
newest_source_version() {
  local name=$1 prefix=$2 suite=${3:-}
  # madison lines: "name | version | URI suite/component Sources"
  apt-cache "${APT_OPTS[@]}" madison "$name" 2>/dev/null |
    awk -F'|' -v suite="$suite" '
      $3 ~ /Sources[ \t]*$/ {
        gsub(/[ \t]/, "", $2); split($3, loc, " "); split(loc[2], sc, "/")
        if (suite == "" || sc[1] == suite) print $2
      }' |
    while read -r v; do
      if [[ $(upstream_version "$v") == "$prefix"* ]]; then printf '%s\n' "$v"; fi
    done |
    sort -V | tail -n 1
}

# --- Dear ImGui

imgui_version_num() {
  sed -n 's/^#define[[:space:]]\{1,\}IMGUI_VERSION_NUM[[:space:]]\{1,\}\([0-9]\{1,\}\).*/\1/p' \
    "$1/imgui.h" | head -n 1
}

if [[ -n ${TOV_IMGUI_DIR:-} ]]; then
  IMGUI_DIR=$(cd "$TOV_IMGUI_DIR" 2>/dev/null && pwd) ||
    die "TOV_IMGUI_DIR=$TOV_IMGUI_DIR is not a folder"
  [[ -f $IMGUI_DIR/imgui.h ]] || die "TOV_IMGUI_DIR=$TOV_IMGUI_DIR has no imgui.h"
else
  IMGUI_DIR=$(newest_dir_with "$CACHE/src" "imgui-$IMGUI_SERIES*" imgui.h)
  if [[ -z $IMGUI_DIR ]]; then
    prepare_private_apt
    v=$(newest_source_version imgui "$IMGUI_SERIES")
    [[ -n $v ]] ||
      die "no Dear ImGui $IMGUI_SERIES.x source package in ${SOURCE_SUITES[*]}" \
          "point TOV_IMGUI_DIR at a Dear ImGui $IMGUI_SERIES.x source folder of your own"
    fetch_source imgui "imgui=$v" "$v"
    IMGUI_DIR=$(newest_dir_with "$CACHE/src" "imgui-$IMGUI_SERIES*" imgui.h)
    [[ -n $IMGUI_DIR ]] || die "the imgui $v source package did not unpack to imgui-$IMGUI_SERIES*"
  fi
fi

for f in imgui.h imgui.cpp imgui_draw.cpp imgui_tables.cpp imgui_widgets.cpp imgui_demo.cpp; do
  [[ -f $IMGUI_DIR/$f ]] || die "$IMGUI_DIR lacks $f; it is not a complete Dear ImGui source folder"
done
imgui_num=$(imgui_version_num "$IMGUI_DIR")
if [[ -z $imgui_num ]] || ((imgui_num < IMGUI_NUM_MIN || imgui_num > IMGUI_NUM_MAX)); then
  if [[ -n ${TOV_IMGUI_DIR:-} ]]; then
    fix="point TOV_IMGUI_DIR at a Dear ImGui $IMGUI_SERIES.x source folder"
  else
    fix="remove $IMGUI_DIR to fetch a fitting one, or set TOV_IMGUI_DIR to a $IMGUI_SERIES.x tree"
  fi
  die "Dear ImGui in $IMGUI_DIR has IMGUI_VERSION_NUM '${imgui_num:-none}', expected $IMGUI_NUM_MIN..$IMGUI_NUM_MAX (the $IMGUI_SERIES series)" \
      "$fix"
fi
imgui_version=$(sed -n 's/^#define[[:space:]]\{1,\}IMGUI_VERSION[[:space:]]\{1,\}"\([^"]*\)".*/\1/p' \
  "$IMGUI_DIR/imgui.h" | head -n 1)

# --- SDL3

# SDL's build options: video with X11 and Wayland (both loaded at run time, so one library
# runs on either; libdecor draws the window frame where the compositor does not), offscreen
# (renders via EGL) and dummy drivers, GL/GLES/EGL and Vulkan windows; D-Bus and IBus so that
# input methods (IBus, Fcitx) reach the window; udev so game controllers are found as they are
# plugged in; no audio, camera, GPU API, sensors or HID game controllers.
# The joystick core and HIDAPI stay on: SDL 3.2's joystick code always refers to its virtual
# joystick driver, which CMake only builds with HIDAPI, so turning them off fails to link.
# Everything that would otherwise be picked up from whatever happens to be installed is set
# explicitly, so every machine gets the same library.
SDL3_OPTIONS=(
  -DCMAKE_BUILD_TYPE=RelWithDebInfo
  -DCMAKE_INSTALL_LIBDIR=lib
  -DSDL_SHARED=ON -DSDL_STATIC=OFF -DSDL_TEST_LIBRARY=OFF -DSDL_TESTS=OFF -DSDL_EXAMPLES=OFF
  -DSDL_INSTALL=ON -DSDL_INSTALL_DOCS=OFF -DSDL_VENDOR_INFO=
  -DSDL_DEPS_SHARED=ON
  -DSDL_VIDEO=ON -DSDL_RENDER=ON -DSDL_X11=ON -DSDL_X11_SHARED=ON -DSDL_OFFSCREEN=ON
  -DSDL_DUMMYVIDEO=ON -DSDL_OPENGL=ON -DSDL_OPENGLES=ON
  -DSDL_WAYLAND=ON -DSDL_WAYLAND_SHARED=ON -DSDL_WAYLAND_LIBDECOR=ON -DSDL_WAYLAND_LIBDECOR_SHARED=ON
  -DSDL_KMSDRM=OFF -DSDL_VULKAN=ON -DSDL_RENDER_VULKAN=OFF -DSDL_RPI=OFF
  -DSDL_ROCKCHIP=OFF -DSDL_VIVANTE=OFF
  -DSDL_AUDIO=OFF -DSDL_CAMERA=OFF -DSDL_GPU=OFF -DSDL_RENDER_GPU=OFF
  -DSDL_SENSOR=OFF -DSDL_HIDAPI_JOYSTICK=OFF -DSDL_HIDAPI_LIBUSB=OFF
  -DSDL_DBUS=ON -DSDL_IBUS=ON -DSDL_LIBUDEV=ON -DSDL_LIBURING=OFF -DSDL_PIPEWIRE=OFF
)

sdl3_version_of() {
  local h=$1/include/SDL3/SDL_version.h
  local a b c
  a=$(sed -n 's/^#define SDL_MAJOR_VERSION[[:space:]]*\([0-9]*\).*/\1/p' "$h")
  b=$(sed -n 's/^#define SDL_MINOR_VERSION[[:space:]]*\([0-9]*\).*/\1/p' "$h")
  c=$(sed -n 's/^#define SDL_MICRO_VERSION[[:space:]]*\([0-9]*\).*/\1/p' "$h")
  [[ -n $a && -n $b && -n $c ]] && printf '%s.%s.%s\n' "$a" "$b" "$c"
}

build_sdl3() {
  local src=$1 prefix=$2 stamp_text=$3
  local build=$CACHE/build/$(basename "$prefix")
  note "building SDL3 from $src into $prefix (about a minute on two cores)"
  local start=$SECONDS
  rm -rf "$build" "$prefix"
  cmake -S "$src" -B "$build" -G Ninja -Wno-dev -DCMAKE_INSTALL_PREFIX="$prefix" \
    "${SDL3_OPTIONS[@]}" >"$CACHE/build/sdl3-configure.log" 2>&1 ||
    die "configuring SDL3 failed; see $CACHE/build/sdl3-configure.log" \
        "a missing development package is the usual cause (see PACKAGES in $0)"
  # SDL drops video drivers quietly when their headers are missing; catch that here rather
  # than as a window that never opens.
  local config
  config=$(find "$build" -name SDL_build_config.h -path '*build_config*' | head -n 1)
  [[ -n $config ]] || die "SDL3's configuration header was not generated in $build"
  local want
  for want in SDL_VIDEO_DRIVER_X11 SDL_VIDEO_DRIVER_WAYLAND SDL_VIDEO_DRIVER_OFFSCREEN SDL_VIDEO_DRIVER_DUMMY \
              SDL_VIDEO_OPENGL_EGL SDL_VIDEO_OPENGL SDL_VIDEO_OPENGL_ES2 SDL_VIDEO_VULKAN \
              HAVE_IBUS_IBUS_H HAVE_FCITX HAVE_DBUS_DBUS_H HAVE_LIBUDEV_H; do
    grep -Eq "^#define $want( |$)" "$config" ||
      die "SDL3 was configured without $want; see $CACHE/build/sdl3-configure.log" \
          "install the X11, Wayland, EGL, GL, Vulkan, D-Bus, IBus and udev development packages (see PACKAGES in $0)"
  done
  cmake --build "$build" >"$CACHE/build/sdl3-build.log" 2>&1 ||
    die "building SDL3 failed; see $CACHE/build/sdl3-build.log"
  cmake --install "$build" >"$CACHE/build/sdl3-install.log" 2>&1 ||
    die "installing SDL3 into $prefix failed; see $CACHE/build/sdl3-install.log"
  rm -rf "$build"
  # The stamp is written last: a prefix without it is an unfinished build and gets redone.
  printf '%s\n' "$stamp_text" >"$prefix/.tovui-stamp"
  note "SDL3 built in $((SECONDS - start)) s"
}

if [[ -n ${TOV_SDL3_PREFIX:-} ]]; then
  SDL3_PREFIX=$(cd "$TOV_SDL3_PREFIX" 2>/dev/null && pwd) ||
    die "TOV_SDL3_PREFIX=$TOV_SDL3_PREFIX is not a folder"
  SDL3_CONFIG_DIR=$(find "$SDL3_PREFIX" -maxdepth 5 -name SDL3Config.cmake -printf '%h\n' 2>/dev/null |
    head -n 1)
  [[ -n $SDL3_CONFIG_DIR ]] ||
    die "TOV_SDL3_PREFIX=$TOV_SDL3_PREFIX holds no SDL3Config.cmake" \
        "point it at the install prefix of an SDL3 3.2 or newer"
  sdl3_version=$(sdl3_version_of "$SDL3_PREFIX" || echo unknown)
else
  SDL3_SRC=$(newest_dir_with "$CACHE/src" "SDL3-3.*" include/SDL3/SDL_version.h)
  if [[ -z $SDL3_SRC ]]; then
    prepare_private_apt
    v=$(newest_source_version libsdl3 3. "$SDL3_SUITE")
    [[ -n $v ]] ||
      die "no SDL3 source package (libsdl3) in $SDL3_SUITE" \
          "point TOV_SDL3_PREFIX at an installed SDL3 3.2 or newer"
    fetch_source libsdl3 "libsdl3=$v" "$v"
    SDL3_SRC=$(newest_dir_with "$CACHE/src" "SDL3-3.*" include/SDL3/SDL_version.h)
    [[ -n $SDL3_SRC ]] || die "the libsdl3 source package did not unpack to SDL3-3.*"
  fi
  sdl3_version=$(sdl3_version_of "$SDL3_SRC") ||
    die "cannot read the SDL version from $SDL3_SRC/include/SDL3/SDL_version.h"
  stamp_text="SDL3 $sdl3_version from $SDL3_SRC with ${SDL3_OPTIONS[*]}"
  # The prefix is named by the version and a digest of the options, so a change of options
  # builds a new library beside the old one instead of over it: clones that still use the
  # old options (another branch, a running test) keep theirs, and neither rebuilds the
  # other's again and again.
  options_key=$(printf '%s\n' "$stamp_text" | sha256sum | cut -c1-12)
  SDL3_PREFIX=$CACHE/sdl3-$sdl3_version-$options_key
  if [[ ! -f $SDL3_PREFIX/.tovui-stamp || $(<"$SDL3_PREFIX/.tovui-stamp") != "$stamp_text" ]]; then
    mkdir -p "$CACHE/build"
    build_sdl3 "$SDL3_SRC" "$SDL3_PREFIX" "$stamp_text"
  fi
  SDL3_CONFIG_DIR=$SDL3_PREFIX/lib/cmake/SDL3
  [[ -f $SDL3_CONFIG_DIR/SDL3Config.cmake ]] ||
    die "$SDL3_CONFIG_DIR/SDL3Config.cmake is missing" "delete $SDL3_PREFIX and run again"
fi

# --- 3. The CMake initial cache ----------------------------------------------------------------

deps_file=$CACHE/deps.cmake
cat >"$deps_file.new" <<EOF
# Written by scripts/setup-deps.sh: where tovui's third-party pieces are on this machine.
# Pass it to CMake with -C; the Makefile does.
set(TOV_IMGUI_DIR "$IMGUI_DIR" CACHE PATH "Dear ImGui source folder" FORCE)
set(TOV_SDL3_PREFIX "$SDL3_PREFIX" CACHE PATH "SDL3 install prefix" FORCE)
set(CMAKE_PREFIX_PATH "$SDL3_PREFIX" CACHE STRING "Prefixes searched by find_package" FORCE)
set(SDL3_DIR "$SDL3_CONFIG_DIR" CACHE PATH "SDL3 CMake package folder" FORCE)
set(TOV_PROGGY_TINY_TTF "$PROGGY_TTF" CACHE FILEPATH "ProggyTiny font file" FORCE)
EOF
# Rewrite only on change, so the Makefile's reconfigure check sees real changes only.
if cmp -s "$deps_file.new" "$deps_file"; then
  rm -f "$deps_file.new"
else
  mv "$deps_file.new" "$deps_file"
fi

note "ready: Dear ImGui ${imgui_version:-?} ($imgui_num), SDL3 $sdl3_version; CMake cache file $deps_file"
