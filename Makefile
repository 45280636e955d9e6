# The two set-up commands of the README, plus a few conveniences.
JOBS ?= $(shell nproc)
export XDG_RUNTIME_DIR ?= /tmp/tuvane-runtime-$(shell id -u)
FUZZ_SECONDS ?= 600

.PHONY: run test test-sanitize bench deps build build-sanitize fuzz clean

deps:
	@bash scripts/deps.sh

build: deps
	cmake --preset default
	cmake --build --preset default -j $(JOBS)

build-sanitize: deps
	cmake --preset sanitize
	cmake --build --preset sanitize -j $(JOBS)

run: build
	@mkdir -p -m 0700 $(XDG_RUNTIME_DIR)
	cd build/bin && ./tuvane

test: build
	@mkdir -p -m 0700 $(XDG_RUNTIME_DIR)
	QT_QPA_PLATFORM=offscreen SDL_AUDIODRIVER=dummy ctest --preset default

test-sanitize: build-sanitize
	@mkdir -p -m 0700 $(XDG_RUNTIME_DIR)
	QT_QPA_PLATFORM=offscreen SDL_AUDIODRIVER=dummy \
	  LSAN_OPTIONS=suppressions=$(CURDIR)/tests/smoke/lsan.supp:print_suppressions=0 ctest --preset sanitize

bench: build
	./build/bench/raster_bench
	cd build && ./bench/field_bench
	cd build && ./bench/effects_bench
	cd build && ./bench/message_wait_bench
	cd build && ./bench/status_bench
	bash bench/idle_cpu.sh build/bin/tuvane 20

# The fuzz targets of the data readers, of the event interpreter and of battles (clang, ASan +
# UBSan), FUZZ_SECONDS each, seeded from the compiled sample game; fails on any crash or sanitizer
# report. Not part of `test`.
fuzz: deps
	cmake --preset default
	cmake --build --preset default -j $(JOBS) --target content
	bash fuzz/build.sh build/fuzz
	cmake --preset fuzz
	cmake --build --preset fuzz -j $(JOBS) --target event_fuzz
	install -m 755 build-fuzz/bin/event_fuzz build/fuzz/event_fuzz
	FUZZ_SECONDS=$(FUZZ_SECONDS) bash fuzz/run.sh build/fuzz build/bin

clean:
	rm -rf build build-debug build-sanitize build-fuzz
