# SPDX-License-Identifier: MIT
# Thin wrapper over the CMake presets. The two commands a newcomer needs:
#   make run    install what is missing, build, start the simulator
#   make test   install what is missing, build, run the whole suite
# and to put it on a machine:
#   make install [PREFIX=/usr/local]   the release build under PREFIX (DESTDIR works too)
#   make deb                           a Debian package in build/release/packages/
PRESET ?= debug
BUILD_PRESET ?= $(PRESET)
# make test runs the whole suite once per preset: plain, optimised as it ships
# (the release build that make run starts), then under Address and
# UndefinedBehavior sanitizers; with clang, the fuzz targets for a fixed
# number of inputs each (the fuzz preset builds and runs only those).
# TEST_PRESETS=debug for a quicker run.
TEST_PRESETS ?= debug release asan $(if $(shell command -v clang++),fuzz)
JOBS ?= $(shell nproc)
RUN_ARGS ?=
PREFIX ?= /usr/local

.PHONY: deps configure build run install deb test test-tsan bench format clean

deps:
	@scripts/install-deps.sh

configure: deps
	@cmake --preset $(PRESET) >/dev/null

build: configure
	@cmake --build --preset $(BUILD_PRESET) -j $(JOBS)

# The release tree also holds the tests and benchmarks; run builds only the two
# programs (skerryctl drives the station that skerrylamp-sim runs).
run:
	@$(MAKE) --no-print-directory build PRESET=release BUILD_PRESET=release-program
	build/release/app/skerrylamp-sim $(RUN_ARGS)

# The programs, their manual pages and completions, the desktop entry, the
# icon and the examples; tests and benchmarks are not installed.
install:
	@$(MAKE) --no-print-directory configure PRESET=release
	@cmake --build --preset release -j $(JOBS) --target skerrylamp-sim skerryctl docs
	cmake --install build/release --prefix $(PREFIX)

deb:
	@$(MAKE) --no-print-directory configure PRESET=release
	@cmake --build --preset release -j $(JOBS) --target skerrylamp-sim skerryctl docs
	cd build/release && cpack -G DEB -B packages

test:
	@set -e; for p in $(TEST_PRESETS); do \
	  $(MAKE) --no-print-directory build PRESET=$$p; \
	  ctest --preset $$p -j $(JOBS); \
	done

test-tsan:
	@$(MAKE) --no-print-directory test TEST_PRESETS=tsan

bench:
	@$(MAKE) --no-print-directory build PRESET=release
	@for b in build/release/bench/*_bench; do echo "== $$b"; $$b; done

format:
	@git ls-files '*.cpp' '*.h' | xargs clang-format -i

clean:
	rm -rf build
