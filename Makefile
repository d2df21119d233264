# TX-DESK build entry points. `make` builds a release tree into build/,
# `make test` builds a sanitized tree into build/test (the benchmarks compiled
# too, not run) and runs CTest.

BUILD      := build
TEST_BUILD := build/test
JOBS       ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_FLAGS ?=
ifneq ($(CI),)
CMAKE_FLAGS += -DTXDESK_WERROR=ON
endif

# Debian packages: what building needs, what the tests add, what the benchmarks add.
BUILD_PACKAGES := cmake make g++ pkg-config gnucobol3 libcob4-dev libcrypt-dev
TEST_PACKAGES  := $(BUILD_PACKAGES) libgtest-dev libvterm-dev tmux liblmdb-dev libdb5.3-dev libsqlite3-dev
BENCH_PACKAGES := $(BUILD_PACKAGES) liblmdb-dev libdb5.3-dev libsqlite3-dev libvterm-dev vim

.PHONY: all run test bench fuzz clean format deps-build deps-test deps-bench

all: deps-build
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release $(CMAKE_FLAGS)
	cmake --build $(BUILD) -j $(JOBS)

run: all
	@$(BUILD)/bin/TXDESK

test: deps-test
	cmake -S . -B $(TEST_BUILD) -DCMAKE_BUILD_TYPE=Debug -DTXDESK_SANITIZE=ON -DTXDESK_TESTS=ON -DTXDESK_BENCH=ON $(CMAKE_FLAGS)
	cmake --build $(TEST_BUILD) -j $(JOBS)
	cd $(TEST_BUILD) && ctest --output-on-failure -j $(JOBS) --timeout 600

bench: deps-bench
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release -DTXDESK_BENCH=ON $(CMAKE_FLAGS)
	cmake --build $(BUILD) -j $(JOBS)
	cmake --build $(BUILD) --target run-benchmarks

fuzz: deps-build
	CXX=clang++ cmake -S . -B $(BUILD)/fuzz -DCMAKE_BUILD_TYPE=Debug -DTXDESK_FUZZ=ON
	cmake --build $(BUILD)/fuzz -j $(JOBS) --target fuzzers
	@echo "Fuzzers in $(BUILD)/fuzz/fuzz: run one with a corpus folder, e.g. $(BUILD)/fuzz/fuzz/key_decoder_fuzz -max_total_time=60"

format:
	git ls-files '*.cpp' '*.h' | xargs clang-format -i

clean:
	rm -rf $(BUILD)

deps-build:
	@sh scripts/ensure-packages.sh $(BUILD_PACKAGES)
deps-test:
	@sh scripts/ensure-packages.sh $(TEST_PACKAGES)
deps-bench:
	@sh scripts/ensure-packages.sh $(BENCH_PACKAGES)
