# Top-level entry points: `make test` and `make demo` do all set-up on a fresh machine.
BUILD    ?= build
TSAN_BUILD ?= build-tsan
JOBS     ?= $(shell nproc)
CMAKE_FLAGS ?=

.PHONY: all deps configure build test test-tsan demo fuzz bench clean

all: build

deps:
	@scripts/install-deps

configure: deps
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Debug $(CMAKE_FLAGS) >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS) --timeout 600
	@$(MAKE) --no-print-directory test-tsan

# The threaded parts once more under ThreadSanitizer, in a tree of their own;
# a report fails the test it happens in.
test-tsan: deps
	@cmake -S . -B $(TSAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DTAMSEL_TSAN=ON -DTAMSEL_BENCH=OFF >/dev/null
	@cmake --build $(TSAN_BUILD) -j $(JOBS) --target tsan_tests
	cd $(TSAN_BUILD) && TSAN_OPTIONS="halt_on_error=1 exitcode=66" \
		ctest --output-on-failure -j $(JOBS) --timeout 600 -E '_NOT_BUILT'

demo: build
	@scripts/demo $(BUILD)

fuzz: deps
	@scripts/fuzz

bench: deps
	@cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DTAMSEL_SANITIZE=OFF -DTAMSEL_TESTS=OFF >/dev/null
	@cmake --build build-bench -j $(JOBS)
	@scripts/bench build-bench

clean:
	rm -rf $(BUILD) $(TSAN_BUILD) build-bench build-fuzz
