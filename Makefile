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

# Whatever the outcome, no Wine server of the build's prefix outlives the run
# (test discovery starts one before the tests' own).
test-wine: build
	@rc=0; $(XVFB) ctest --test-dir $(WIN) --output-on-failure -j $(JOBS) || rc=$$?; \
	    scripts/wine-stop.sh $(WIN)/wineprefix || rc=1; exit $$rc

test: test-native test-fuzz test-wine

demo: build
	@scripts/demo.sh $(BUILD_ABS)

# A fault test marks one file immutable and mounts a small file system
# while it runs; an interrupted run could leave them so.
clean:
	-chattr -R -i $(BUILD_ABS) 2>/dev/null
	-awk '{print $$2}' /proc/self/mounts | grep '^$(BUILD_ABS)/' | sort -r | xargs -r umount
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
PNG_BENCH_ARGS ?= --reps 11
BENCH_WORK := $(BUILD_ABS)/bench-work
BENCH_PHOTOS := $(BENCH_WORK)/photo_1920x1080.bmp $(BENCH_WORK)/photo_3840x2160.bmp
# A real photo (a bird, from a Debian wallpaper package fetched at run time)
# at both sizes, for the formats whose size and quality depend on content.
BENCH_REAL_PACKAGE := lomiri-wallpapers-20.04
BENCH_REAL_PHOTO := usr/share/backgrounds/Kleiber_by_Lukas_Baubkus.jpg
BENCH_REAL := $(BENCH_WORK)/real_1920x1080.bmp $(BENCH_WORK)/real_3840x2160.bmp
# REF_WRITER=path/to/Vantrel.auo of an earlier build adds it as "today"
# beside the writer for TIFF, GIF and WebP.
# The PNG writer's frame kinds (bench/png_frames.py), at 1080p.
BENCH_PNG_KINDS := cartoon screen letterbox screen-video cartoon-grain subtitled screen-video-60 \
    screen-video-80 small-picture picture-20 grey-photo noise-change black
BENCH_PNG_FRAMES := $(foreach k,$(BENCH_PNG_KINDS),$(BENCH_WORK)/png-frames/$(k)_1920x1080.bmp)
# The reader's pictures (bench/reader_pictures.py) and its repetitions;
# OLD_READER=path/to/Kesmond.aui adds the reader of before as "today".
READER_BENCH_ARGS ?= --reps 7 --reps-large 3
READER_WORK := $(BENCH_WORK)/reader
READER_PICTURES := $(foreach kind,.jpg _prog.jpg .png _rgba.png .webp _lossless.webp, \
    $(READER_WORK)/photo_1920x1080$(kind)) $(foreach kind,_orient6.jpg .gif .tif _lzw.tif _deflate.tif .bmp, \
    $(READER_WORK)/photo_1920x1080$(kind)) $(foreach kind,.jpg _prog.jpg .png _rgba.png .webp _lossless.webp, \
    $(READER_WORK)/photo_6000x4000$(kind))
.PHONY: bench
# The Wine programs first (the writer's also leaves its synthetic frames for
# FFmpeg), then FFmpeg natively on the same frames and JPEGs.
bench: build $(BENCH_PHOTOS) $(BENCH_REAL) $(BENCH_PNG_FRAMES) $(READER_WORK)/made $(BENCH_WORK)/colour/photo_cmyk.jpg
	@command -v ffmpeg >/dev/null || DEBIAN_FRONTEND=noninteractive apt-get install -y ffmpeg >/dev/null
	@{ $(WIN)/wine-run.sh $(WIN)/bench/plugin_bench.exe Z:$(BUILD_ABS)/dist Z:$(BENCH_WORK) $(BENCH_ARGS) \
	    $(foreach p,$(BENCH_PHOTOS) $(BENCH_REAL),--photo Z:$(p)) $(if $(REF_WRITER),--ref Z:$(abspath $(REF_WRITER))); \
	    echo $$? > $(BENCH_WORK)/plugin_bench.rc; } \
	    | tee $(BENCH_WORK)/plugin_bench.txt
	@exit $$(cat $(BENCH_WORK)/plugin_bench.rc)
	@{ $(WIN)/wine-run.sh $(WIN)/bench/png_bench.exe $(PNG_BENCH_ARGS) \
	    $(foreach f,$(BENCH_PHOTOS) $(BENCH_PNG_FRAMES),Z:$(f)); echo $$? > $(BENCH_WORK)/png_bench.rc; } \
	    | tee $(BENCH_WORK)/png_bench.txt
	@exit $$(cat $(BENCH_WORK)/png_bench.rc)
	@{ $(WIN)/wine-run.sh $(WIN)/bench/reader_bench.exe Z:$(BUILD_ABS)/dist Z:$(READER_WORK) $(READER_BENCH_ARGS) \
	    $(if $(OLD_READER),--old-reader Z:$(abspath $(OLD_READER))) $(foreach p,$(READER_PICTURES),Z:$(p)); \
	    echo $$? > $(BENCH_WORK)/reader_bench.rc; } | tee $(BENCH_WORK)/reader_bench.txt
	@exit $$(cat $(BENCH_WORK)/reader_bench.rc)
	@/usr/bin/python3 bench/ffmpeg_bench.py $(BENCH_WORK) $(BENCH_WORK)/plugin_bench.txt $(BENCH_ARGS) \
	    --reader $(BENCH_WORK)/reader_bench.txt $(READER_WORK)
	@$(WIN)/wine-run.sh $(WIN)/bench/colour_bench.exe Z:$(BUILD_ABS)/dist Z:$(BENCH_WORK)/colour | tee $(BENCH_WORK)/colour_bench.txt
	@$(MAKE) --no-print-directory bench-png-corpus

# The PNG writer on real content fetched now (bench/png_corpus.py), against
# the writer at 5f4f41d (built once by bench/reference_writer.sh, or
# REF_WRITER=path/to/Vantrel.auo) and libdeflate forced.
PNG_CORPUS := $(BENCH_WORK)/png-corpus
PNG_CORPUS_ARGS ?= --reps 3
.PHONY: bench-png-corpus
bench-png-corpus: build
	@command -v ffmpeg >/dev/null || DEBIAN_FRONTEND=noninteractive apt-get install -y ffmpeg >/dev/null
	@/usr/bin/python3 bench/png_corpus.py $(PNG_CORPUS)
	@ref=$${REF_WRITER:-$$(bench/reference_writer.sh $(BENCH_WORK)/reference $(WIN)/codecs/cache)}; \
	    $(WIN)/wine-run.sh $(WIN)/bench/png_corpus_bench.exe Z:$(BUILD_ABS)/dist Z:$$ref Z:$(PNG_CORPUS) \
	    $(PNG_CORPUS)/manifest.txt $(PNG_CORPUS_ARGS) | tee $(BENCH_WORK)/png_corpus_bench.txt

$(READER_WORK)/made: bench/reader_pictures.py $(BENCH_WORK)/photo_1920x1080.bmp $(BENCH_WORK)/photo_6000x4000.bmp
	/usr/bin/python3 bench/reader_pictures.py $(BENCH_WORK)/photo_1920x1080.bmp $(READER_WORK) --gdiplus-formats --sideways
	/usr/bin/python3 bench/reader_pictures.py $(BENCH_WORK)/photo_6000x4000.bmp $(READER_WORK)
	@touch $@

$(BENCH_WORK)/colour/photo_cmyk.jpg: bench/colour_photos.py bench/photo_frame.py
	@mkdir -p $(BENCH_WORK)/colour
	cd bench && /usr/bin/python3 colour_photos.py $(BENCH_WORK)/colour

$(BENCH_REAL) &: bench/real_frames.py
	@mkdir -p $(BENCH_WORK)/real
	cd $(BENCH_WORK)/real && apt-get download -qq $$([ "$$(id -u)" = 0 ] && echo -o APT::Sandbox::User=root) \
	    $(BENCH_REAL_PACKAGE) && dpkg-deb -x $(BENCH_REAL_PACKAGE)_*.deb .
	/usr/bin/python3 bench/real_frames.py $(BENCH_WORK)/real/$(BENCH_REAL_PHOTO) $(BENCH_WORK)

$(BENCH_WORK)/photo_%.bmp: bench/photo_frame.py
	@mkdir -p $(BENCH_WORK)
	/usr/bin/python3 bench/photo_frame.py $(word 1,$(subst x, ,$*)) $(word 2,$(subst x, ,$*)) $@

$(BENCH_WORK)/png-frames/%_1920x1080.bmp: bench/png_frames.py bench/photo_frame.py
	@mkdir -p $(dir $@)
	/usr/bin/python3 bench/png_frames.py $* 1920 1080 $@

# HEIC and AVIF: the reader against the bare libheif decode in the same
# process and against Debian's native heif-convert on one processor, and
# one open's peak memory (through the test-only module's call table).
HEIF_WORK := $(BENCH_WORK)/heif
HEIF_PICTURES := $(foreach kind,_grid.heic .heic .avif _10bit.avif,$(HEIF_WORK)/photo_4096x3072$(kind))
HEIF_BENCH_REPS ?= 5
.PHONY: bench-heif
bench-heif: build $(HEIF_WORK)/made
	@$(WIN)/wine-run.sh $(WIN)/bench/heif_bench.exe Z:$(BUILD_ABS)/dist --reps $(HEIF_BENCH_REPS) \
	    $(foreach p,$(HEIF_PICTURES),Z:$(p)) | tee $(HEIF_WORK)/heif_bench.txt
	@$(WIN)/wine-run.sh $(WIN)/bench/heif_bench.exe Z:$(WIN)/tests/reader/Kesmond_probe.aui --peak \
	    $(foreach p,$(HEIF_PICTURES),Z:$(p)) | tee -a $(HEIF_WORK)/heif_bench.txt
	@/usr/bin/python3 bench/heif_native.py $(HEIF_BENCH_REPS) $(HEIF_PICTURES) | tee -a $(HEIF_WORK)/heif_bench.txt

$(HEIF_WORK)/made: bench/heif_pictures.py tests/reader/heif_grid.py
	/usr/bin/python3 bench/heif_pictures.py $(HEIF_WORK)
	@touch $@

# The reader over Debian source packages' test images, against Pillow.
.PHONY: corpus
corpus: build
	$(XVFB) /usr/bin/python3 bench/reader_corpus.py $(BUILD_ABS)/corpus $(WIN)/wine-run.sh $(BUILD_ABS)/dist/plughost.exe \
	    Z:$(BUILD_ABS)/dist/Kesmond.aui --jobs $(JOBS)

.PHONY: soak
soak: build
	$(WIN)/wine-run.sh $(WIN)/tests/soak/soak.exe Z:$(BUILD_ABS)/dist Z:$(BUILD_ABS)/soak-work --steps 10000

VERSION := $(shell cat VERSION)
.PHONY: dist
# The zip and, beside it, the source archive (the repository at HEAD and the
# linked libraries' Debian source packages).
dist: build
	@/usr/bin/python3 scripts/make_dist.py $(BUILD_ABS)/dist $(WIN) $(BUILD_ABS)/dist/Vantrel-Kesmond-$(VERSION).zip

# The repository's THIRD-PARTY-NOTICES.txt, made again from this build (after
# a library in codecs/versions is added, updated or linked anew).
.PHONY: notices
notices: build
	@cp $(WIN)/THIRD-PARTY-NOTICES.txt THIRD-PARTY-NOTICES.txt
	@echo "THIRD-PARTY-NOTICES.txt made again from the build"
