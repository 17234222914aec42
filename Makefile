# Top-level entry points: `make test` and `make demo` do all set-up on a fresh machine.
BUILD    ?= build
JOBS     ?= $(shell nproc)
CMAKE_FLAGS ?=

.PHONY: all deps configure build test demo fuzz bench bench-build bench-lan clean

all: build

deps:
	@scripts/install-deps

configure: deps
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Debug $(CMAKE_FLAGS) >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS) --timeout 600

demo: build
	@scripts/demo $(BUILD)

fuzz: deps
	@scripts/fuzz

bench-build: deps
	@cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DTAMSEL_SANITIZE=OFF -DTAMSEL_TESTS=OFF >/dev/null
	@cmake --build build-bench -j $(JOBS)

bench: bench-build
	@scripts/bench build-bench

# Only the mount benchmarks over a shaped 1 Gbit/s link between two private
# network namespaces.
bench-lan: bench-build
	@scripts/bench-lan build-bench

clean:
	rm -rf $(BUILD) build-bench build-fuzz
