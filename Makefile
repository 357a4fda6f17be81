# Build, run and test VELDO. `make run` starts the program, `make test` runs every test.
MAKEFLAGS += --no-print-directory
.PHONY: all build run test deps sanitize tsan bench fuzz clean

BUILD_PACKAGES := cmake g++ make pkg-config libncurses-dev
TEST_PACKAGES  := googletest libgtest-dev libvterm-dev libasound2
JOBS ?= $(shell nproc 2>/dev/null || echo 2)

all: build

# Installs what is missing when run as root (a fresh machine, CI); otherwise says how.
define need_packages
	@missing=""; for p in $(1); do \
	  dpkg-query -W -f='$${Status}' $$p 2>/dev/null | grep -q "install ok installed" || missing="$$missing $$p"; \
	done; \
	if [ -n "$$missing" ]; then \
	  if [ "$$(id -u)" = 0 ]; then \
	    echo "Installing:$$missing"; \
	    (apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq $$missing) || exit 1; \
	  else \
	    echo "VELDO needs these packages first:"; echo "  sudo apt-get install$$missing"; exit 1; \
	  fi; \
	fi
endef

# Each build and test is one CMake workflow preset (CMakePresets.json).
export CMAKE_BUILD_PARALLEL_LEVEL := $(JOBS)
export CTEST_PARALLEL_LEVEL := $(JOBS)
workflow = cmake --workflow --preset $(1) >/dev/null

deps:
	$(call need_packages,$(BUILD_PACKAGES))

build: deps
	@cmake --workflow --preset default | grep -v '^$$\|^Executing workflow\|^Configure preset\|^Build preset\|^--\|^Preset CMake' || true
	@test -x build/veldo

run: build
	@./build/veldo

test:
	$(call need_packages,$(BUILD_PACKAGES) $(TEST_PACKAGES))
	@cmake --workflow --preset test

sanitize:
	$(call need_packages,$(BUILD_PACKAGES) $(TEST_PACKAGES))
	@cmake --workflow --preset asan

tsan:
	$(call need_packages,$(BUILD_PACKAGES) $(TEST_PACKAGES))
	@cmake --workflow --preset tsan

bench:
	$(call need_packages,$(BUILD_PACKAGES) libbenchmark-dev libvterm-dev)
	@cmake --workflow --preset bench

fuzz:
	$(call need_packages,$(BUILD_PACKAGES) clang)
	@cmake --workflow --preset fuzz

clean:
	rm -rf build build-asan build-tsan build-bench build-ci build-fuzz
