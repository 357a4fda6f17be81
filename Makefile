# Build, run and test VELDO. `make run` starts the program, `make test` runs every test;
# `make install`, `make uninstall` and `make package` install it as a packaged program.
MAKEFLAGS += --no-print-directory
.PHONY: all build run test deps release install uninstall package check-tools style sanitize tsan clang bench fuzz clean

# A word with "|" names alternatives, any one of which will do: Debian 13 renamed
# libasound2 to libasound2t64, and pkg-config became pkgconf.
BUILD_PACKAGES   := cmake g++ make pkgconf|pkg-config libncurses-dev
TEST_PACKAGES    := googletest libgtest-dev libvterm-dev libasound2t64|libasound2 \
                    pulseaudio pulseaudio-utils libasound2-plugins \
                    pipewire pipewire-pulse wireplumber dbus-daemon|dbus
PACKAGE_PACKAGES := dpkg-dev file
CHECK_PACKAGES   := lintian devscripts mandoc man-db desktop-file-utils libxml2-utils
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
PREFIX ?= /usr/local
DESTDIR ?=

all: build

# Installs what is missing when run as root (a fresh machine, CI); otherwise says how. Of
# alternatives, the first that apt knows is installed. Without dpkg-query (not Debian) it
# steps aside, and CMake's own messages say what is missing. $(2): more apt-get options.
define need_packages
	@command -v dpkg-query >/dev/null || exit 0; \
	installed() { dpkg-query -W -f='$${Status}' "$$1" 2>/dev/null | grep -q "install ok installed"; }; \
	pick() { for p in $$(echo "$$1" | tr '|' ' '); do \
	    apt-cache show --no-all-versions "$$p" >/dev/null 2>&1 && { echo "$$p"; return; }; \
	  done; echo "$${1##*|}"; }; \
	wants='$(1)'; missing=""; for want in $$wants; do \
	  have=""; for p in $$(echo "$$want" | tr '|' ' '); do installed "$$p" && have=1; done; \
	  [ -n "$$have" ] || missing="$$missing $$want"; \
	done; \
	if [ -n "$$missing" ]; then \
	  if [ "$$(id -u)" = 0 ]; then \
	    apt-get update -qq || exit 1; \
	    names=""; for want in $$missing; do names="$$names $$(pick "$$want")"; done; \
	    echo "Installing:$$names"; \
	    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq $(2) $$names || exit 1; \
	  else \
	    names=""; for want in $$missing; do names="$$names $$(pick "$$want")"; done; \
	    echo "VELDO needs these packages first:"; echo "  sudo apt-get install$$names"; exit 1; \
	  fi; \
	fi
endef

# Each build and test is one CMake workflow preset (CMakePresets.json).
export CMAKE_BUILD_PARALLEL_LEVEL := $(JOBS)
export CTEST_PARALLEL_LEVEL := $(JOBS)
workflow = cmake --workflow --preset $(1) >/dev/null

deps:
	$(call need_packages,$(BUILD_PACKAGES))

# Compile progress only where the build fails; a warning shows either way.
build: deps
	@out=$$(cmake --workflow --preset default 2>&1) || { echo "$$out"; exit 1; }; \
	echo "$$out" | grep -v '^$$\|^Executing workflow\|^Configure preset\|^Build preset\|^--\|^Preset CMake\|^\[ *[0-9]*%\]\|^  [A-Z_]*="' || true
	@test -x build/veldo

run: build
	@./build/veldo

# ctest's own lines run far past 80 columns; tests/quiet_ctest.awk keeps the failures.
test:
	$(call need_packages,$(BUILD_PACKAGES) $(TEST_PACKAGES))
	@tty=0; [ -t 1 ] && tty=1; \
	{ cmake --workflow --preset test 2>&1; echo "veldo-test-status $$?"; } | awk -v tty=$$tty -f tests/quiet_ctest.awk

# The hardened Release build that is installed and packaged, in build-release/. Configured
# once, so that `sudo make install` after `make release` only installs.
release: deps
	@test -f build-release/CMakeCache.txt || cmake --preset release >/dev/null
	@out=$$(cmake --build --preset release 2>&1) || { echo "$$out"; exit 1; }; \
	echo "$$out" | grep -v '^\[\|^-- \|^Consolidate' || true
	@test -x build-release/veldo

install: release
	@DESTDIR="$(DESTDIR)" cmake --install build-release --prefix "$(PREFIX)" --strip

# Removes what `make install` with the same PREFIX and DESTDIR puts there, found by
# installing into an empty directory first. Directories are left, as other programs may
# share them.
uninstall: release
	@stage=$$(mktemp -d) && trap 'rm -rf "$$stage"' EXIT && \
	DESTDIR="$$stage" cmake --install build-release --prefix "$(PREFIX)" >/dev/null && \
	(cd "$$stage" && find . ! -type d) | while read -r f; do \
	  f="$(DESTDIR)$${f#.}"; \
	  if [ -e "$$f" ] || [ -L "$$f" ]; then echo "-- Removing: $$f"; rm -f "$$f" || exit 1; fi; \
	done

package:
	$(call need_packages,$(BUILD_PACKAGES) $(PACKAGE_PACKAGES))
	@log=$$(mktemp) && trap 'rm -f "$$log"' EXIT && \
	if cmake --workflow --preset package >"$$log" 2>&1; then grep '^CPack: - package' "$$log"; \
	else cat "$$log"; exit 1; fi

# The tools that check the package, the manual page and the desktop entry (.ci/run);
# devscripts alone, for hardening-check, would recommend hundreds of megabytes.
check-tools:
	$(call need_packages,$(PACKAGE_PACKAGES) $(CHECK_PACKAGES),--no-install-recommends)

# The code against .clang-format; `clang-format -i FILE` puts a file right.
style:
	$(call need_packages,clang-format,--no-install-recommends)
	@git ls-files '*.cpp' '*.hpp' | xargs clang-format --dry-run --Werror

sanitize:
	$(call need_packages,$(BUILD_PACKAGES) $(TEST_PACKAGES))
	@cmake --workflow --preset asan

tsan:
	$(call need_packages,$(BUILD_PACKAGES) $(TEST_PACKAGES))
	@cmake --workflow --preset tsan

# Every target built by clang with warnings as errors, in build-clang/.
clang:
	$(call need_packages,$(BUILD_PACKAGES) $(TEST_PACKAGES) clang)
	@out=$$(cmake --workflow --preset clang 2>&1) || { echo "$$out"; exit 1; }

bench:
	$(call need_packages,$(BUILD_PACKAGES) libbenchmark-dev libvterm-dev)
	@cmake --workflow --preset bench

fuzz:
	$(call need_packages,$(BUILD_PACKAGES) clang)
	@cmake --workflow --preset fuzz

clean:
	rm -rf build build-asan build-tsan build-bench build-ci build-clang build-fuzz build-release

# The browser edition: make web, make serve, make web-test.
include web/web.mk
