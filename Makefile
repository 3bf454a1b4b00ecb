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

.PHONY: all build test test-sanitized demo demo-ixsh setup bench fuzz fuzz-long install deb clean

all: build

setup:
	@scripts/setup

# Output kept short: configuring goes to a log (shown when it fails), and
# ninja, when not on a terminal, prints only what the compiler says; the
# tests report through scripts/run-tests (a progress count, each failure
# with its output, skipped tests with their reasons, a summary). An
# existing build directory is reused: only what changed is built again.
CONFIGURE = @mkdir -p $(1) && cmake -S . -B $(1) -G Ninja $(2) > $(1)/configure.log 2>&1 || \
	{ cat $(1)/configure.log; rm -f $(1)/CMakeCache.txt; exit 1; }
COMPILE = @echo "build: $(1)"; cmake --build $(1) -j $(JOBS) $$([ -t 1 ] || echo -- --quiet)

$(BUILD)/CMakeCache.txt:
	$(call CONFIGURE,$(BUILD),-DCMAKE_BUILD_TYPE=RelWithDebInfo)

build: $(BUILD)/CMakeCache.txt
	$(call COMPILE,$(BUILD))

test: setup
	@$(MAKE) --no-print-directory build
	@scripts/run-tests $(BUILD) $(JOBS)
	@$(MAKE) --no-print-directory test-sanitized
	@$(MAKE) --no-print-directory fuzz

$(SANITIZE_BUILD)/CMakeCache.txt:
	$(call CONFIGURE,$(SANITIZE_BUILD),-DCMAKE_BUILD_TYPE=Debug -DKORVAN_SANITIZE=ON \
	  -DKORVAN_BENCH=OFF)

# The sanitizer build and its run of every test (part of `make test`).
test-sanitized: setup $(SANITIZE_BUILD)/CMakeCache.txt
	$(call COMPILE,$(SANITIZE_BUILD))
	@$(SANITIZER_ENV) scripts/run-tests $(SANITIZE_BUILD) $(JOBS)

# The programs (stripped; the build itself keeps its debug information),
# their manual pages, the defaults, the documents, and the client library
# with its headers, pkg-config file and CMake package (docs/client.md).
install: build
	DESTDIR="$(DESTDIR)" cmake --install $(BUILD) --prefix "$(PREFIX)" --strip

# The Debian package of what make install lays out, under $(BUILD)/
# (CPack; README).
deb: build
	@cd $(BUILD) && cpack -G DEB > cpack.log 2>&1 || { cat cpack.log; exit 1; }
	@ls $(BUILD)/korvan_*.deb

# The suite on a demo set-up in build/demo: kelm kv xstruc on the demo system.
demo: setup
	@$(MAKE) --no-print-directory build
	@scripts/demo $(BUILD)

# The request shell under kelm on a sample index file in build/demo-ixsh.
demo-ixsh: setup
	@$(MAKE) --no-print-directory build
	@scripts/demo-ixsh $(BUILD)

bench: setup build
	$(BUILD)/bin/index_bench
	$(BUILD)/bin/roundtrip_bench
	$(BUILD)/bin/mu_bench

# Short libFuzzer run (part of `make test`); `make fuzz-long` runs FUZZ_SECONDS.
fuzz: setup
	@scripts/fuzz 20

fuzz-long: setup
	scripts/fuzz $(FUZZ_SECONDS)

clean:
	rm -rf $(BUILD) $(SANITIZE_BUILD) build-fuzz
