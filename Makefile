# make run   installs what is missing, builds, and starts Quillmark
# make test  installs what is missing, builds, and runs the test suites
# make build / make bench as their names say
BUILD_DIR ?= build
JOBS ?= $(shell nproc)
# Rounds of the benchmarks: each round runs every benchmark of a program once,
# in a shuffled order; ratios are medians over the rounds.
BENCH_ROUNDS ?= 9
CMAKE_FLAGS ?= -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo

.PHONY: all deps configure build run test bench clean

all: build

deps:
	@bash scripts/install-deps.sh

# Configure once; later runs leave the existing build tree to CMake's own checks.
$(BUILD_DIR)/build.ninja: | deps
	cmake -S . -B $(BUILD_DIR) $(CMAKE_FLAGS)

configure: deps $(BUILD_DIR)/build.ninja

build: configure
	cmake --build $(BUILD_DIR) -j $(JOBS)

run: build
	./$(BUILD_DIR)/bin/quillmark

test: build
	cd $(BUILD_DIR) && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j $(JOBS)

bench: configure
	cmake --build $(BUILD_DIR) -j $(JOBS) --target benchmarks
	@for b in $(BUILD_DIR)/bin/bench_*; do [ -x "$$b" ] && QT_QPA_PLATFORM=offscreen "$$b" --rounds=$(BENCH_ROUNDS) || exit 1; done

clean:
	rm -rf $(BUILD_DIR)
