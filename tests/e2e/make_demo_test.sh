#!/usr/bin/env bash
# `make demo` builds what the demo runs and nothing else: the build command it runs names
# targets, and building those from nothing compiles and links no test, benchmark or fuzz
# target (a first `make demo` once built all of them before the window appeared).
#
#   make_demo_test.sh SOURCE_DIR BUILD_DIR
set -u
source_dir=${1:?the source folder}
build_dir=${2:?a Ninja build folder of this tree}
fail() { echo "FAIL: $*" >&2; exit 1; }
command -v make >/dev/null && command -v ninja >/dev/null || { echo "SKIP: make or ninja missing"; exit 77; }
[[ -f $build_dir/build.ninja ]] || { echo "SKIP: $build_dir is no Ninja build"; exit 77; }

# What the demo target would run (make -n runs nothing).
build_line=$(make -n -C "$source_dir" demo 2>/dev/null | grep -E -- '--build build( |$)' | head -n 1)
[[ -n $build_line ]] || fail "make demo runs no cmake --build"
[[ $build_line == *--target* ]] || fail "make demo builds every target: $build_line"
read -r -a words <<<"${build_line#*--target}"
targets=()
for word in "${words[@]}"; do [[ $word == -* ]] && break; targets+=("$word"); done
((${#targets[@]} > 0)) || fail "no target named in: $build_line"

commands=$(ninja -C "$build_dir" -t commands "${targets[@]}") || fail "ninja does not know ${targets[*]}"
grep -q 'tovhost' <<<"$commands" || fail "building ${targets[*]} does not make tovhost"
grep -q 'libtovui' <<<"$commands" || fail "building ${targets[*]} does not make the module"
extra=$(grep -E -o '(^| )-o (tests|bench|fuzz)/[^ ]+' <<<"$commands" | head -n 5)
[[ -z $extra ]] || fail "make demo also builds tests or benchmarks: $extra"
total=$(ninja -C "$build_dir" -t commands all | wc -l)
echo "PASS: make demo builds ${targets[*]} ($(wc -l <<<"$commands") of $total build steps)"
