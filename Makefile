# tovui build entry points.
#
#   make test       set up dependencies, configure (when needed), build, run all tests
#   make sanitize   the same tests under ASan+UBSan (build-asan) and under TSan (build-tsan)
#   make build      set up and build only
#   make bench      build and run the benchmarks
#   make demo       build and start the demo host
#   make clean      remove the build folders (the dependency cache stays)
#
# Variables: BUILD_TYPE (RelWithDebInfo), CTEST_ARGS, BENCH_ARGS, DEMO_ARGS, TOV_CACHE_DIR.

SHELL := /bin/bash

export TOV_CACHE_DIR ?= $(if $(XDG_CACHE_HOME),$(XDG_CACHE_HOME),$(HOME)/.cache)/tovui
DEPS := $(TOV_CACHE_DIR)/deps.cmake

CMAKE ?= cmake
CTEST ?= ctest
BUILD_TYPE ?= RelWithDebInfo

NPROC := $(shell nproc 2>/dev/null || echo 2)
CTEST_JOBS := $(shell n=$(NPROC); [ "$$n" -gt 4 ] && n=4; echo $$n)
# --no-tests=error: a tree whose tests vanished must not look green.
CTEST_FLAGS := --output-on-failure --no-tests=error -j $(CTEST_JOBS) $(CTEST_ARGS)

# Any sanitizer report fails the test that triggered it.
ASAN_ENV := ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
            UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
TSAN_ENV := TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1
# End-to-end runs (Xvfb, Mesa's software renderer, real windows) and tests labelled slow take
# far too long under TSan and exercise little of our own threading; the ASan run keeps them.
TSAN_EXCLUDE := e2e|slow
# ThreadSanitizer needs its fixed memory layout; kernels with high mmap randomisation break it,
# so its tests run with address randomisation off (inherited by every child process).
TSAN_WRAP := $(shell setarch "$$(uname -m)" -R true >/dev/null 2>&1 && echo 'setarch $$(uname -m) -R')

.PHONY: all setup build test sanitize sanitize-asan sanitize-tsan \
        build-plain build-asan-tree build-tsan-tree bench demo clean help FORCE

all: build

help:
	@sed -n '3,11p' Makefile | sed 's/^# \{0,1\}//'

# The set-up script runs every time; it is quick and offline once its cache is filled, and it
# rewrites deps.cmake only when something changed, which is what triggers a reconfigure.
$(DEPS): FORCE
	@scripts/setup-deps.sh

setup: $(DEPS)

# Every CMakeLists.txt of the tree: one that is new (a folder added since the last configure)
# or changed makes the next build reconfigure. The build itself notices changes to files CMake
# already knows, but not a folder that a parent adds only when it exists.
CMAKE_LISTS := $(shell find . \( -path ./.git -o -path './build*' -o -path ./out -o -path ./.cache \) -prune \
                 -o -name CMakeLists.txt -print 2>/dev/null)

# configure DIR SANITIZER: (re)run CMake when the build folder is new, deps.cmake changed or a
# CMakeLists.txt is newer than the last configure.
define configure_rule
$(1)/.tov-configured: $(DEPS) $(CMAKE_LISTS) $(if $(wildcard $(1)/build.ninja),,FORCE)
	$(CMAKE) -S . -B $(1) -G Ninja -C $(DEPS) -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) -DTOV_SANITIZE=$(2)
	@touch $$@
endef
$(eval $(call configure_rule,build,))
$(eval $(call configure_rule,build-asan,address))
$(eval $(call configure_rule,build-tsan,thread))

build-plain: build/.tov-configured
	$(CMAKE) --build build

build-asan-tree: build-asan/.tov-configured
	$(CMAKE) --build build-asan

build-tsan-tree: build-tsan/.tov-configured
	$(CMAKE) --build build-tsan

build: build-plain

test: build-plain
	$(CTEST) --test-dir build $(CTEST_FLAGS)

sanitize-asan: build-asan-tree
	env $(ASAN_ENV) $(CTEST) --test-dir build-asan $(CTEST_FLAGS)

sanitize-tsan: build-tsan-tree
	env $(TSAN_ENV) $(TSAN_WRAP) $(CTEST) --test-dir build-tsan $(CTEST_FLAGS) -LE '$(TSAN_EXCLUDE)'

# Both runs always happen, so one report shows the results of each; a failure of either fails.
sanitize:
	@status=0; \
	$(MAKE) --no-print-directory sanitize-asan || status=1; \
	$(MAKE) --no-print-directory sanitize-tsan || status=1; \
	exit $$status

bench: build-plain
	@found=0; \
	if [ -d build/bench ]; then \
	  while IFS= read -r exe; do \
	    found=1; echo "== $$exe"; "$$exe" $(BENCH_ARGS) || exit 1; \
	  done < <(find build/bench -type f -perm -u+x ! -name '*.so*' ! -path '*/CMakeFiles/*' | sort); \
	fi; \
	if [ $$found -eq 0 ]; then echo "no benchmarks are built yet (nothing in build/bench)"; fi

demo: build-plain
	@if [ -x build/src/host/tovhost ]; then \
	  exec build/src/host/tovhost $(DEMO_ARGS); \
	else \
	  echo "the demo host is not built yet (build/src/host/tovhost does not exist)"; \
	fi

clean:
	rm -rf build build-asan build-tsan

FORCE:
