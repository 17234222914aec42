# Top-level entry points: `make test` and `make demo` do all set-up on a
# fresh machine. build/ is the release tree (programs, demo, install,
# benchmarks); build-test/ the AddressSanitizer + UBSan tree of the tests;
# build-tsan/ the ThreadSanitizer tree of the threaded parts' tests;
# build-clang/ the whole tree and its tests built by clang.
BUILD       ?= build
TEST_BUILD  ?= build-test
TSAN_BUILD  ?= build-tsan
CLANG_BUILD ?= build-clang
# What the clang tree leaves to the sanitizer tree: the real mounts, the
# install, manual-page and style checks, which exercise no compiler of ours,
# and the fuzz targets, whose tree is built by clang already.
CLANG_SKIP  ?= ^fshost_e2e[.]|^install[.]|^man[.]|^fuzz[.]|^style[.]
JOBS        ?= $(shell n=$$(nproc); [ $$n -gt 8 ] && n=8; echo $$n)
PREFIX      ?= /usr/local
DESTDIR     ?=
CMAKE_FLAGS ?=
# The parts to build and install the dependencies of: any of server, client
# and editor (default: all three, and everything the tests need).
PARTS       ?=
part         = $(if $(PARTS),$(if $(filter $(1),$(PARTS)),ON,OFF),ON)
PART_FLAGS   = -DTAMSEL_SERVER=$(call part,server) \
	-DTAMSEL_CLIENT=$(call part,client) -DTAMSEL_EDITOR=$(call part,editor)
MAKEFLAGS   += --no-print-directory

.PHONY: all deps configure build test-configure test test-tsan test-clang demo \
	install uninstall package package-test fuzz bench bench-lan clean

all: build

deps:
	@scripts/install-deps $(PARTS)

configure: deps
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release -DTAMSEL_SANITIZE=OFF \
		-DTAMSEL_TESTS=OFF -DCMAKE_INSTALL_PREFIX=$(PREFIX) $(PART_FLAGS) \
		$(CMAKE_FLAGS) >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

test-configure:
	@scripts/install-deps
	@cmake -S . -B $(TEST_BUILD) -DCMAKE_BUILD_TYPE=Debug -DTAMSEL_SANITIZE=ON \
		-DTAMSEL_TESTS=ON -DTAMSEL_BENCH=OFF $(CMAKE_FLAGS) >/dev/null

test: test-configure
	@cmake --build $(TEST_BUILD) -j $(JOBS)
	@cd $(TEST_BUILD) && ctest --output-on-failure -j $(JOBS) --timeout 600
	@$(MAKE) test-tsan
	@$(MAKE) test-clang

# The add-on, the kernel host, the FUSE bridge and the server once more under
# ThreadSanitizer; a report fails the test it happens in.
test-tsan:
	@scripts/install-deps
	@cmake -S . -B $(TSAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DTAMSEL_TSAN=ON \
		-DTAMSEL_SANITIZE=OFF -DTAMSEL_TESTS=ON -DTAMSEL_BENCH=OFF \
		-DTAMSEL_EDITOR=OFF $(CMAKE_FLAGS) >/dev/null
	@cmake --build $(TSAN_BUILD) -j $(JOBS) --target tsan_tests
	@cd $(TSAN_BUILD) && TSAN_OPTIONS="halt_on_error=1 exitcode=66" \
		ctest --output-on-failure -j $(JOBS) --timeout 600 \
		-E '_NOT_BUILT|^man[.]|^install[.]'

# Everything once more with clang and its warnings as errors, without
# sanitizers; the tests that run no real programs run there too.
test-clang:
	@scripts/install-deps
	@cmake -S . -B $(CLANG_BUILD) -DCMAKE_BUILD_TYPE=Debug \
		-DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
		-DTAMSEL_SANITIZE=OFF -DTAMSEL_TESTS=ON -DTAMSEL_BENCH=OFF \
		$(CMAKE_FLAGS) >/dev/null
	@cmake --build $(CLANG_BUILD) -j $(JOBS)
	@cd $(CLANG_BUILD) && ctest --output-on-failure -j $(JOBS) --timeout 600 \
		-E '$(CLANG_SKIP)'

demo: build
	@scripts/demo $(BUILD)

install: build
	@DESTDIR=$(DESTDIR) cmake --install $(BUILD)

uninstall:
	@DESTDIR=$(DESTDIR) cmake --build $(BUILD) --target uninstall

# The three Debian packages, into dist/.
package:
	@scripts/install-deps
	@scripts/make-package

# Builds, inspects, installs and uses the packages, then removes them.
package-test: package
	@scripts/package-test

fuzz:
	@scripts/install-deps
	@scripts/fuzz

bench: build
	@scripts/bench $(BUILD)

# Only the mount benchmarks over a shaped 1 Gbit/s link between two private
# network namespaces.
bench-lan: build
	@scripts/bench-lan $(BUILD)

clean:
	rm -rf $(BUILD) $(TEST_BUILD) $(TSAN_BUILD) $(CLANG_BUILD) build-bench build-fuzz build-deb dist
