# Two builds: the Windows modules and tools (cross, run under Wine) and the
# pure helpers compiled natively with sanitizers.
BUILD ?= build
BUILD_ABS := $(abspath $(BUILD))
WIN := $(BUILD_ABS)/win
NATIVE := $(BUILD_ABS)/native
JOBS ?= $(shell nproc)
XVFB := xvfb-run -a -s "-screen 0 1024x768x24"

.PHONY: all deps build native test test-native test-wine demo clean

all: build

deps:
	@scripts/install-deps.sh

build: deps
	@cmake -S . -B $(WIN) -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake \
	    -DDIST_DIR=$(BUILD_ABS)/dist >/dev/null
	@cmake --build $(WIN) -j $(JOBS)

native: deps
	@cmake -S tests/native -B $(NATIVE) >/dev/null
	@cmake --build $(NATIVE) -j $(JOBS)

test-native: native
	ctest --test-dir $(NATIVE) --output-on-failure -j $(JOBS)

test-wine: build
	$(XVFB) ctest --test-dir $(WIN) --output-on-failure -j $(JOBS)

test: test-native test-fuzz test-wine

demo: build
	@scripts/demo.sh $(BUILD_ABS)

# A fault test marks one file immutable while it runs; an interrupted run
# could leave it so.
clean:
	-chattr -R -i $(BUILD_ABS) 2>/dev/null
	rm -rf $(BUILD_ABS)

FUZZ := $(BUILD_ABS)/fuzz
FUZZ_SECONDS ?= 30

.PHONY: test-fuzz fuzz
test-fuzz: deps
	@cmake -S tests/fuzz -B $(FUZZ) -DCMAKE_CXX_COMPILER=clang++ -DFUZZ_SECONDS=$(FUZZ_SECONDS) >/dev/null
	@cmake --build $(FUZZ) -j $(JOBS)
	ctest --test-dir $(FUZZ) --output-on-failure -j $(JOBS)

# Longer runs; the corpus grows in the build folder.
fuzz:
	$(MAKE) test-fuzz FUZZ_SECONDS=600

BENCH_ARGS ?= --reps 5 --frames 8 --reps-4k 3 --frames-4k 3
BENCH_WORK := $(BUILD_ABS)/bench-work
BENCH_PHOTOS := $(BENCH_WORK)/photo_1920x1080.bmp $(BENCH_WORK)/photo_3840x2160.bmp
.PHONY: bench
# The Wine program first (it also leaves its synthetic frames for FFmpeg),
# then FFmpeg natively on the same frames against the writer's figures.
bench: build $(BENCH_PHOTOS) $(BENCH_WORK)/colour/photo_cmyk.jpg
	@command -v ffmpeg >/dev/null || DEBIAN_FRONTEND=noninteractive apt-get install -y ffmpeg >/dev/null
	@{ $(WIN)/wine-run.sh $(WIN)/bench/plugin_bench.exe Z:$(BUILD_ABS)/dist Z:$(BENCH_WORK) $(BENCH_ARGS) \
	    $(foreach p,$(BENCH_PHOTOS),--photo Z:$(p)); echo $$? > $(BENCH_WORK)/plugin_bench.rc; } \
	    | tee $(BENCH_WORK)/plugin_bench.txt
	@exit $$(cat $(BENCH_WORK)/plugin_bench.rc)
	@/usr/bin/python3 bench/ffmpeg_bench.py $(BENCH_WORK) $(BENCH_WORK)/plugin_bench.txt $(BENCH_ARGS)
	@$(WIN)/wine-run.sh $(WIN)/bench/colour_bench.exe Z:$(BUILD_ABS)/dist Z:$(BENCH_WORK)/colour | tee $(BENCH_WORK)/colour_bench.txt

$(BENCH_WORK)/colour/photo_cmyk.jpg: bench/colour_photos.py bench/photo_frame.py
	@mkdir -p $(BENCH_WORK)/colour
	cd bench && /usr/bin/python3 colour_photos.py $(BENCH_WORK)/colour

$(BENCH_WORK)/photo_%.bmp: bench/photo_frame.py
	@mkdir -p $(BENCH_WORK)
	/usr/bin/python3 bench/photo_frame.py $(word 1,$(subst x, ,$*)) $(word 2,$(subst x, ,$*)) $@

.PHONY: soak
soak: build
	$(WIN)/wine-run.sh $(WIN)/tests/soak/soak.exe Z:$(BUILD_ABS)/dist Z:$(BUILD_ABS)/soak-work --steps 10000

VERSION := $(shell cat VERSION)
.PHONY: dist
dist: build
	@/usr/bin/python3 scripts/make_dist.py $(BUILD_ABS)/dist $(BUILD_ABS)/dist/Vantrel-Kesmond-$(VERSION).zip
