# The two everyday commands: `make run` and `make test`. Everything else is CMake.
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=

.PHONY: all deps build build-asan build-fuzz build-tsan run test unit clean

all: build

deps:
	@scripts/deps.sh

build: deps
	cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVORNIK_WERROR=ON $(CMAKE_FLAGS)
	cmake --build build -j $(JOBS)

build-asan: deps
	cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVORNIK_WERROR=ON -DVORNIK_SANITIZE=ON $(CMAKE_FLAGS)
	cmake --build build-asan -j $(JOBS) --target unit_tests

build-fuzz: deps
	cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVORNIK_FUZZ=ON \
	  -DCMAKE_C_COMPILER=clang-19 -DCMAKE_CXX_COMPILER=clang++-19 $(CMAKE_FLAGS)
	cmake --build build-fuzz -j $(JOBS) --target fuzz_targets

# The application's tests under ThreadSanitizer; scripts/tsan.sh runs them.
build-tsan: deps
	cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVORNIK_WERROR=ON -DVORNIK_TSAN=ON $(CMAKE_FLAGS)
	cmake --build build-tsan -j $(JOBS) --target test_app_threads

run: build
	@scripts/run.sh

# The four builds run side by side: each ends on a few long test files, which the others'
# work fills in.
test: deps
	$(MAKE) --no-print-directory -j4 build build-asan build-fuzz build-tsan
	@scripts/test.sh

unit: build
	ctest --test-dir build -L unit -j $(JOBS) --output-on-failure

clean:
	rm -rf build build-asan build-fuzz build-tsan
