# Thin wrapper around CMake: `make` builds, `make test` builds and runs every test.
BUILD ?= build
JOBS ?= $(shell nproc)
FUZZ_SECONDS ?= 600

.PHONY: all build test demo setup bench fuzz fuzz-long clean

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
	$(MAKE) fuzz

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
	rm -rf $(BUILD) build-fuzz
