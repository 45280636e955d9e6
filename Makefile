# The two set-up commands of the README, plus a few conveniences.
JOBS ?= $(shell nproc)
export XDG_RUNTIME_DIR ?= /tmp/tuvane-runtime-$(shell id -u)

.PHONY: run test test-sanitize bench deps build build-sanitize clean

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
	QT_QPA_PLATFORM=offscreen SDL_AUDIODRIVER=dummy ctest --preset sanitize

bench: build
	./build/bench/raster_bench
	cd build && ./bench/field_bench

clean:
	rm -rf build build-debug build-sanitize
