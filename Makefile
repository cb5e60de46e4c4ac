# Kestrel: `make run` and `make test` do all the set-up on a fresh Debian 12 machine.
BUILD    ?= build
ASAN     ?= build-asan
JOBS     ?= $(shell nproc)
CMAKE    := cmake -G Ninja
TOUR_OUT ?= out/tour
# The tour's time service answers this time and its servers listen on these ports, so that
# its dumps are the same on every run.
TOUR_TIME       ?= 2024-06-01/12:00:00
TOUR_HTTPS_PORT ?= 47443
TOUR_HTTP_PORT  ?= 47080
# The app talks to the local services (build/kestrel-services) on 127.0.0.1.
WITH_SERVICES   := KESTREL_BUILD=$(abspath $(BUILD)) scripts/with-local-services

.PHONY: all deps configure build run tour flash-report test bench asan format format-check clean

all: build

deps:
	@scripts/install-deps

$(BUILD)/build.ninja: | deps
	$(CMAKE) -S . -B $(BUILD)

configure: deps $(BUILD)/build.ninja

build: configure
	cmake --build $(BUILD) -j $(JOBS)

# A window where a display exists; a headless tour where none does. Both against the local
# services.
run: build
	@if [ -n "$$DISPLAY$$WAYLAND_DISPLAY" ] && $(BUILD)/kestrel --can-open-window 2>/dev/null; then \
	  $(WITH_SERVICES) -- $(BUILD)/kestrel; \
	else \
	  $(MAKE) --no-print-directory tour; \
	fi

tour: build
	@mkdir -p $(TOUR_OUT) && rm -f $(TOUR_OUT)/prefs.json  # every tour starts as a first run
	$(WITH_SERVICES) --time $(TOUR_TIME) --https-port $(TOUR_HTTPS_PORT) \
	  --http-port $(TOUR_HTTP_PORT) -- \
	  $(BUILD)/kestrel --headless --script scripts/tour.kes --prefs $(TOUR_OUT)/prefs.json \
	  --dump $(TOUR_OUT)/dump.json --log $(TOUR_OUT)/kestrel.log
	@echo "tour written to $(TOUR_OUT)/"

# Every FX at speeds 1, 5 and 10: the flashes in each run's worst second.
flash-report: build
	$(BUILD)/kestrel --flash-report

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

bench: build
	$(BUILD)/kestrel_bench --benchmark_min_time=0.2
	bash bench/idle-cpu

asan: deps
	$(CMAKE) -S . -B $(ASAN) -DKESTREL_SANITIZE=ON -DKESTREL_BENCH=OFF -DCMAKE_BUILD_TYPE=Debug
	cmake --build $(ASAN) -j $(JOBS)
	cd $(ASAN) && ctest --output-on-failure -j $(JOBS)

# The same build with clang 14 (warnings are errors there too), in its own folder.
CLANG_BUILD ?= build-clang
.PHONY: clang
clang: deps
	$(CMAKE) -S . -B $(CLANG_BUILD) -DCMAKE_CXX_COMPILER=clang++-14
	cmake --build $(CLANG_BUILD) -j $(JOBS)

# The libFuzzer targets (fuzz/), built with clang 14 in their own folder and each run for
# FUZZ_SECONDS; FUZZ_TARGETS="script image" runs only those, FUZZ_KEEP_GOING=1 goes on
# after a crash and counts them. Not part of `make test`.
FUZZ_BUILD   ?= build-fuzz
FUZZ_SECONDS ?= 60
FUZZ_JOBS    ?= 2
FUZZ_TARGETS ?=
FUZZ_KEEP_GOING ?= 0
.PHONY: fuzz
fuzz: configure
	$(CMAKE) -S . -B $(FUZZ_BUILD) -DCMAKE_CXX_COMPILER=clang++-14 -DKESTREL_FUZZ=ON \
	  -DKESTREL_BENCH=OFF
	cmake --build $(FUZZ_BUILD) -j $(JOBS) --target kestrel_fuzzers
	cmake --build $(BUILD) -j $(JOBS) --target kestrel_sounds kestrel_services_files
	KEEP_GOING=$(FUZZ_KEEP_GOING) \
	  fuzz/run-fuzzers $(FUZZ_BUILD) $(BUILD) $(FUZZ_SECONDS) $(FUZZ_JOBS) $(FUZZ_TARGETS)

format: deps
	clang-format -i $$(git ls-files '*.cpp' '*.h')

# Fails when a file is not as `make format` would leave it.
format-check: deps
	clang-format --dry-run -Werror $$(git ls-files '*.cpp' '*.h')

clean:
	rm -rf $(BUILD) $(ASAN) out
	rm -rf $(CLANG_BUILD) $(FUZZ_BUILD)
