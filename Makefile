# Thin wrapper around CMake: `make` builds, `make test` builds and runs every test.
BUILD ?= build
# The whole suite again under AddressSanitizer and UndefinedBehaviorSanitizer:
# a debug build (-O0 compiles fastest; assertions on), without the benchmarks.
SANITIZE_BUILD ?= build-asan
JOBS ?= $(shell nproc)
# make install: where to (PREFIX), and a staging root for packages (DESTDIR).
PREFIX ?= /usr/local
FUZZ_SECONDS ?= 600
# Sanitizer findings fail the test that meets them. The only leaks let pass
# are ncurses' terminfo's own (tests/lsan.supp).
SANITIZER_ENV = ASAN_OPTIONS=detect_leaks=1:check_initialization_order=1:strict_init_order=1 \
	LSAN_OPTIONS=suppressions=$(CURDIR)/tests/lsan.supp:print_suppressions=0 \
	UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

.PHONY: all build test test-sanitized demo setup bench fuzz fuzz-long install clean

all: build

setup:
	@scripts/setup

$(BUILD)/CMakeCache.txt:
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo

build: $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS)

test: setup
	$(MAKE) build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)
	$(MAKE) test-sanitized
	$(MAKE) fuzz

$(SANITIZE_BUILD)/CMakeCache.txt:
	cmake -S . -B $(SANITIZE_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKORVAN_SANITIZE=ON \
	  -DKORVAN_BENCH=OFF

# The sanitizer build and its run of every test (part of `make test`).
test-sanitized: setup $(SANITIZE_BUILD)/CMakeCache.txt
	cmake --build $(SANITIZE_BUILD) -j $(JOBS)
	$(SANITIZER_ENV) ctest --test-dir $(SANITIZE_BUILD) --output-on-failure -j $(JOBS)

# The programs, and the client library with its headers, pkg-config file
# and CMake package (docs/client.md).
install: build
	DESTDIR="$(DESTDIR)" cmake --install $(BUILD) --prefix "$(PREFIX)"

# The suite on a demo set-up in build/demo.
demo: setup
	$(MAKE) build
	scripts/demo $(BUILD)

bench: setup build
	$(BUILD)/bin/index_bench

# Short libFuzzer run (part of `make test`); `make fuzz-long` runs FUZZ_SECONDS.
fuzz: setup
	scripts/fuzz 20

fuzz-long: setup
	scripts/fuzz $(FUZZ_SECONDS)

clean:
	rm -rf $(BUILD) $(SANITIZE_BUILD) build-fuzz
