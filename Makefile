# Two builds: build/ is the optimised program and tools; build-test/ is the same code with
# AddressSanitizer and UndefinedBehaviorSanitizer, used by the tests.
JOBS ?= 4
BUILD := build
TEST_BUILD := build-test

.PHONY: all build solve test bench format clean

all: build

build:
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release >/dev/null
	@cmake --build $(BUILD) -j $(JOBS)

solve: build
	./$(BUILD)/tavon examples/sample.txt

test:
	@cmake -S . -B $(TEST_BUILD) -DCMAKE_BUILD_TYPE=Debug -DTAVON_SANITIZE=ON -DTAVON_TESTS=ON >/dev/null
	@cmake --build $(TEST_BUILD) -j $(JOBS)
	cd $(TEST_BUILD) && ctest --output-on-failure -j $(JOBS)

bench: build
	@tools/bench.sh $(BUILD)
	@tools/bench_help.sh $(BUILD)
	@tools/bench_echo.sh $(BUILD)

format:
	clang-format -i $$(git ls-files 'src/*.cpp' 'src/*.h' 'tests/*.cpp' 'tools/*.cpp')

clean:
	rm -rf $(BUILD) $(TEST_BUILD)
