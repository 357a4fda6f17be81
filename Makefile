# Build, run and test VELDO. `make run` starts the program, `make test` runs every test.
MAKEFLAGS += --no-print-directory
.PHONY: all build run test deps sanitize tsan bench clean

BUILD_PACKAGES := cmake g++ make pkg-config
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

deps:
	$(call need_packages,$(BUILD_PACKAGES))

build: deps
	@cmake --preset default -DVELDO_TESTS=OFF >/dev/null
	@cmake --build build -j $(JOBS) --target veldo

run: build
	@./build/veldo

test:
	$(call need_packages,$(BUILD_PACKAGES) $(TEST_PACKAGES))
	@cmake --preset default -DVELDO_TESTS=ON >/dev/null
	@cmake --build build -j $(JOBS)
	@cd build && ctest --output-on-failure -j $(JOBS)

sanitize:
	$(call need_packages,$(BUILD_PACKAGES) $(TEST_PACKAGES))
	@cmake --preset asan >/dev/null
	@cmake --build build-asan -j $(JOBS)
	@cd build-asan && ctest --output-on-failure -j $(JOBS)

tsan:
	$(call need_packages,$(BUILD_PACKAGES) $(TEST_PACKAGES))
	@cmake --preset tsan >/dev/null
	@cmake --build build-tsan -j $(JOBS)
	@cd build-tsan && ctest --output-on-failure -j $(JOBS)

bench:
	$(call need_packages,$(BUILD_PACKAGES) libbenchmark-dev)
	@cmake --preset bench >/dev/null
	@cmake --build build-bench -j $(JOBS)

clean:
	rm -rf build build-asan build-tsan build-bench build-ci
