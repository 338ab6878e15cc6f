# Two builds: build/ is the optimised program and tools; build-test/ is the same code with
# AddressSanitizer and UndefinedBehaviorSanitizer, used by the tests.
JOBS ?= 4
BUILD := build
TEST_BUILD := build-test
FUZZ_BUILD := build-fuzz
# make fuzz: each harness runs this many seconds (FUZZ_JOBS instances of it at once).
FUZZ_SECONDS ?= 600
FUZZ_JOBS ?= 1

PREFIX ?= /usr/local
DESTDIR ?=

.PHONY: all build solve test property bench bench-update bench-instructions fuzz format format-check clean install

all: build

build:
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release >/dev/null
	@cmake --build $(BUILD) -j $(JOBS)

# make install PREFIX=/usr/local DESTDIR=: PREFIX/bin/tavon and tavon-moves, their manual pages
# in PREFIX/share/man/man1, tavon_help.txt and tavon_env.example.txt in PREFIX/share/tavon.
install: build
	DESTDIR="$(DESTDIR)" cmake --install $(BUILD) --prefix "$(PREFIX)"

solve: build
	./$(BUILD)/tavon examples/sample.txt

# The optimised build comes first: a memory test runs it under an address-space limit.
test: build
	@cmake -S . -B $(TEST_BUILD) -DCMAKE_BUILD_TYPE=Debug -DTAVON_SANITIZE=ON -DTAVON_TESTS=ON \
		-DTAVON_RELEASE_TAVON=$(CURDIR)/$(BUILD)/tavon >/dev/null
	@cmake --build $(TEST_BUILD) -j $(JOBS)
	cd $(TEST_BUILD) && ctest --output-on-failure -j $(JOBS)

# make property: the random cross-check of the escape tables (every search with the tables gives
# the solutions of the search without them, at any table size and across a save and resume) over
# many more problems than make test tries, with larger trees, in an optimised build; and the long
# help mate whose hidden solution the check was made for.
PROPERTY_BUILD := build-property
PROPERTY_CASES ?= 500
PROPERTY_NODES ?= 60000
PROPERTY_SEED ?= 1

property:
	@cmake -S . -B $(PROPERTY_BUILD) -DCMAKE_BUILD_TYPE=Release -DTAVON_TESTS=ON >/dev/null
	@cmake --build $(PROPERTY_BUILD) -j $(JOBS) --target tavon_tests
	TAVON_PROPERTY_CASES=$(PROPERTY_CASES) TAVON_PROPERTY_NODES=$(PROPERTY_NODES) TAVON_PROPERTY_SEED=$(PROPERTY_SEED) \
		TAVON_PROPERTY_LONG=1 ./$(PROPERTY_BUILD)/tavon_tests --gtest_filter='EscapeSoundness.*'

# make bench prints counts and times; the counts (children per ply, positions searched, solutions,
# verdicts) must equal tools/bench_reference.txt, the times are not compared. make bench-update
# rewrites the reference from the counts of this build.
BENCH_REFERENCE := tools/bench_reference.txt
BENCH_COUNTS := $(BUILD)/bench_counts.txt

bench: build
	@rm -f $(BENCH_COUNTS)
	@BENCH_COUNTS=$(abspath $(BENCH_COUNTS)) tools/bench.sh $(BUILD)
	@BENCH_COUNTS=$(abspath $(BENCH_COUNTS)) tools/bench_help.sh $(BUILD)
	@BENCH_COUNTS=$(abspath $(BENCH_COUNTS)) tools/bench_best.sh $(BUILD)
	@tools/bench_echo.sh $(BUILD)
	@tools/bench_parallel.sh $(BUILD)
	@if diff -u $(BENCH_REFERENCE) $(BENCH_COUNTS); then \
		echo "bench: every count equals $(BENCH_REFERENCE)"; \
	else \
		echo "bench: counts differ from $(BENCH_REFERENCE) (make bench-update rewrites it)" >&2; \
		exit 1; \
	fi

bench-update: build
	@rm -f $(BENCH_COUNTS)
	@BENCH_COUNTS=$(abspath $(BENCH_COUNTS)) tools/bench.sh $(BUILD)
	@BENCH_COUNTS=$(abspath $(BENCH_COUNTS)) tools/bench_help.sh $(BUILD)
	@BENCH_COUNTS=$(abspath $(BENCH_COUNTS)) tools/bench_best.sh $(BUILD)
	@cp $(BENCH_COUNTS) $(BENCH_REFERENCE)
	@echo "bench: $(BENCH_REFERENCE) rewritten"

# Instructions per child made and per position searched, from callgrind runs of the bench
# problems (independent of machine load; some minutes). BENCH_ONLY="name ..." picks problems.
bench-instructions: build
	@tools/bench_instructions.sh $(BUILD) $(BENCH_ONLY)

# The reader and resume harnesses under AFL++ (installed from the distribution when missing).
fuzz:
	@JOBS=$(JOBS) FUZZ_JOBS=$(FUZZ_JOBS) tools/fuzz.sh $(FUZZ_BUILD) $(FUZZ_SECONDS)

FORMAT_FILES = $$(git ls-files 'src/*.cpp' 'src/*.h' 'tests/*.cpp' 'tests/*.h' 'tools/*.cpp' 'fuzz/*.cpp' 'fuzz/*.h')

format:
	clang-format -i $(FORMAT_FILES)

# Fails (and names the places) when a tracked source differs from .clang-format.
format-check:
	clang-format --dry-run -Werror $(FORMAT_FILES)

clean:
	rm -rf $(BUILD) $(TEST_BUILD) $(FUZZ_BUILD)
