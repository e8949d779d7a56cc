# tovui build entry points.
#
#   make test       set up dependencies, configure (when needed), build, run all tests
#   make sanitize   the same tests under ASan+UBSan (build-asan) and under TSan (build-tsan)
#   make build      set up and build only
#   make bench      build and run the benchmarks; one table of every row at the end
#   make bench-check  the same, failing when a measured figure misses its goal
#   make fuzz       build the fuzz targets with clang (build-fuzz) and run each for a while
#   make demo       build the demo host (and only what it needs) and start it
#   make docs       the API reference of the public headers (Doxygen) in build/docs/html
#   make install    build and install the SDK into PREFIX (/usr/local); see docs/host-guide.md
#   make soak       the demo host under Xvfb with random input for SOAK_SECONDS (600)
#   make clean      remove the build folders (the dependency cache stays)
#
# Variables: BUILD_TYPE (RelWithDebInfo), PREFIX, CTEST_ARGS, BENCH_ARGS, BENCH_CPUS, DEMO_ARGS, TOV_CACHE_DIR,
#            FUZZ_SECONDS (60, per target), FUZZ_CC/FUZZ_CXX (clang-16),
#            SOAK_SECONDS (600), SOAK_SEED, SOAK_BUILD (build; build-asan soaks the ASan build).

SHELL := /bin/bash

export TOV_CACHE_DIR ?= $(if $(XDG_CACHE_HOME),$(XDG_CACHE_HOME),$(HOME)/.cache)/tovui
DEPS := $(TOV_CACHE_DIR)/deps.cmake

CMAKE ?= cmake
CTEST ?= ctest
BUILD_TYPE ?= RelWithDebInfo

NPROC := $(shell nproc 2>/dev/null || echo 2)
CTEST_JOBS := $(shell n=$(NPROC); [ "$$n" -gt 4 ] && n=4; echo $$n)
# --no-tests=error: a tree whose tests vanished must not look green.
# Every test runs once: a test that passes only on a second run is a failing test. Waits
# in the tests are bounded by time (E2E_TIME_SCALE stretches them for the sanitizers), so a
# busy machine makes them slower, not red.
CTEST_FLAGS := --output-on-failure --no-tests=error -j $(CTEST_JOBS) $(CTEST_ARGS)
# One short line per finished test, "12/800 Passed 0.01 sec NAME": CTest's "Start" lines go,
# and so do the dots it pads every name with to the longest one. A failed test's output and
# the summary pass unchanged. CTEST_FILTER=cat shows CTest's own output.
CTEST_FILTER ?= sed -u -E -e '/^ +Start +[0-9]+: /d' \
  -e 's@^( *[0-9]+/[0-9]+| *) +Test +\#[0-9]+: (.+) [.]{3,} *(.*[^ ]) +([0-9.]+ sec)$$@\1 \3 \4  \2@'

# Any sanitizer report fails the test that triggered it. The end-to-end waits are stretched
# (E2E_TIME_SCALE) because the demo starts and draws several times slower under ASan.
ASAN_ENV := E2E_TIME_SCALE=3 ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
            UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
TSAN_ENV := TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1
# End-to-end runs (Xvfb, Mesa's software renderer, real windows) and tests labelled slow take
# far too long under TSan and exercise little of our own threading; the ASan run keeps them.
TSAN_EXCLUDE := e2e|slow
# ThreadSanitizer needs its fixed memory layout; kernels with high mmap randomisation break it,
# so its tests run with address randomisation off (inherited by every child process).
TSAN_WRAP := $(shell setarch "$$(uname -m)" -R true >/dev/null 2>&1 && echo 'setarch $$(uname -m) -R')

.PHONY: all setup build test sanitize sanitize-asan sanitize-tsan \
        build-plain build-asan-tree build-tsan-tree bench bench-check fuzz demo docs install soak clean help FORCE

all: build

help:
	@sed -n '3,/^$$/p' Makefile | sed '/^$$/d; s/^# \{0,1\}//'

# The set-up script runs every time; it is quick and offline once its cache is filled, and it
# rewrites deps.cmake only when something changed, which is what triggers a reconfigure.
$(DEPS): FORCE
	@scripts/setup-deps.sh

setup: $(DEPS)

# configure DIR SANITIZER: (re)run CMake when the build folder is new or deps.cmake changed.
# Every folder is named by its parent's CMakeLists.txt, so the build's own check (which re-runs
# CMake when a file it read changed) sees every change to the build files.
define configure_rule
$(1)/.tov-configured: $(DEPS) $(if $(wildcard $(1)/build.ninja),,FORCE)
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
	@echo "$(CTEST) --test-dir build $(CTEST_FLAGS)"
	@set -o pipefail; $(CTEST) --test-dir build $(CTEST_FLAGS) | $(CTEST_FILTER)

sanitize-asan: build-asan-tree
	@echo "$(CTEST) --test-dir build-asan $(CTEST_FLAGS)"
	@set -o pipefail; env $(ASAN_ENV) $(CTEST) --test-dir build-asan $(CTEST_FLAGS) | $(CTEST_FILTER)

sanitize-tsan: build-tsan-tree
	@echo "$(CTEST) --test-dir build-tsan $(CTEST_FLAGS) -LE '$(TSAN_EXCLUDE)'"
	@set -o pipefail; env $(TSAN_ENV) $(TSAN_WRAP) $(CTEST) --test-dir build-tsan $(CTEST_FLAGS) -LE '$(TSAN_EXCLUDE)' | $(CTEST_FILTER)

# Both runs always happen, so one report shows the results of each; a failure of either fails.
sanitize:
	@status=0; \
	$(MAKE) --no-print-directory sanitize-asan || status=1; \
	$(MAKE) --no-print-directory sanitize-tsan || status=1; \
	exit $$status

# Every benchmark, then one table of all their rows (bench/run.sh). bench-check runs the same
# rounds and fails when a measured figure misses its goal: judge it on a quiet machine
# (BENCH_CPUS=2-5 pins the benchmarks to those cores). CI runs `make bench` for a moment of
# each (a smoke run), which judges nothing.
BENCH_CPUS ?=
export BENCH_CPUS
bench: build-plain
	@bench/run.sh build -- $(BENCH_ARGS)

bench-check: build-plain
	@bench/run.sh --check build -- $(BENCH_ARGS)

# Fuzzing: every fuzz target built with clang and libFuzzer under ASan+UBSan into build-fuzz,
# then run for FUZZ_SECONDS each. New inputs they find go to build-fuzz/corpus/NAME; the seeds
# committed in fuzz/corpus/NAME are only read. A crash stops the run with the input saved as
# build-fuzz/crash-*. libstdc++ 12 hides std::expected from clang, which reports an older
# __cpp_concepts than the header asks for; clang 16 implements what it needs. Sized
# deallocation (which the module uses) is off in clang unless asked for.
FUZZ_SECONDS ?= 60
FUZZ_CC ?= clang-16
FUZZ_CXX ?= clang++-16
FUZZ_FLAGS := -fsanitize=fuzzer-no-link -fsized-deallocation -Wno-builtin-macro-redefined -U__cpp_concepts -D__cpp_concepts=202002L

build-fuzz/.tov-configured: $(if $(wildcard build-fuzz/build.ninja),,FORCE)
	@scripts/setup-deps.sh --fuzz
	$(CMAKE) -S . -B build-fuzz -G Ninja -C $(DEPS) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTOV_SANITIZE=address \
	  -DTOV_FUZZ=ON -DCMAKE_C_COMPILER=$(FUZZ_CC) -DCMAKE_CXX_COMPILER=$(FUZZ_CXX) \
	  -DCMAKE_C_FLAGS="$(FUZZ_FLAGS)" -DCMAKE_CXX_FLAGS="$(FUZZ_FLAGS)"
	@touch $@

fuzz: build-fuzz/.tov-configured
	$(CMAKE) --build build-fuzz --target fuzzers
	@set -e; cd build-fuzz; \
	for target in fuzz/fuzz_*; do \
	  [ -x "$$target" ] || continue; \
	  name=$${target#fuzz/fuzz_}; mkdir -p "corpus/$$name"; \
	  echo "== $$target for $(FUZZ_SECONDS) s"; \
	  env ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	    "$$target" -max_total_time=$(FUZZ_SECONDS) -rss_limit_mb=2048 -malloc_limit_mb=128 -print_final_stats=1 \
	    $$([ -f "../fuzz/$$name.dict" ] && echo "-dict=../fuzz/$$name.dict") \
	    "corpus/$$name" "../fuzz/corpus/$$name"; \
	done

# Only what the demo runs is built (tovhost, the module, the base library and the driver), not
# the tests and benchmarks, so a first `make demo` opens the window in a fraction of the time.
demo: build/.tov-configured
	$(CMAKE) --build build --target tovhost
	@if [ -x build/src/host/tovhost ]; then \
	  exec build/src/host/tovhost $(DEMO_ARGS); \
	else \
	  echo "the demo host is not built yet (build/src/host/tovhost does not exist)"; \
	fi

# The SDK: libraries, the module (lib/tovui/), headers, CMake package and pkg-config files.
# scripts/check-sdk.sh proves an install works (CI runs it; so does the test labelled install).
PREFIX ?= /usr/local
# The API reference: Doxygen over include/tov (docs/Doxyfile). A public declaration without a
# doc comment is a warning, and any warning fails the target.
docs:
	@command -v doxygen >/dev/null || { echo "make docs needs doxygen (Debian package doxygen; scripts/setup-deps.sh installs it)"; exit 1; }
	@rm -rf build/docs/html && mkdir -p build/docs
	TOV_DOCS_OUT=build/docs doxygen docs/Doxyfile
	@echo "the API reference is in build/docs/html/index.html"

install: build-plain
	$(CMAKE) --install build --prefix "$(PREFIX)"

# Soak: the demo host under Xvfb with random real input (scripts/soak/soak.sh says what it
# does and what passes). SOAK_BUILD=build-asan soaks the sanitizer build.
SOAK_BUILD ?= build
soak: $(if $(filter build-asan,$(SOAK_BUILD)),build-asan-tree,build-plain)
	SOAK_BUILD=$(SOAK_BUILD) scripts/soak/soak.sh

clean:
	rm -rf build build-asan build-tsan build-fuzz

FORCE:
