#include "writer/encode/png_export.h"

#include <string.h>

namespace {

// The own deflate is kept while its file is at most this much larger
// where its SIMD kernels run; with the plain ones, which take about
// libdeflate's time, only while it is no larger.
constexpr uint64_t OWN_KEPT_PERCENT = 102;
constexpr uint64_t OWN_KEPT_PLAIN_PERCENT = 100;
// An estimate this many times larger or smaller than at the probe is a cut.
constexpr double CUT_RATIO = 1.25;

PngSignature signature_of(const DeflateSample& sample)
{
    PngSignature s;
    s.bytes = deflate_sample_bytes(sample);
    s.run_permille = sample.sampled_bytes ? static_cast<uint32_t>(sample.run_bytes * 1000 / sample.sampled_bytes) : 0;
    s.repeat_permille =
        sample.literal_pixels ? static_cast<uint32_t>(sample.repeated_pixels * 1000 / sample.literal_pixels) : 0;
    return s;
}

uint32_t apart(uint32_t a, uint32_t b)
{
    return a > b ? a - b : b - a;
}

bool content_changed(const PngSignature& now, const PngSignature& then)
{
    const double low = then.bytes / CUT_RATIO, high = then.bytes * CUT_RATIO;
    return now.bytes < low || now.bytes > high || apart(now.run_permille, then.run_permille) > PNG_CUT_PERMILLE ||
           apart(now.repeat_permille, then.repeat_permille) > PNG_CUT_PERMILLE;
}

void release_library(PngExport* e)
{
    png_compressor_free(e->compressor);
    e->memory.release(e->scanlines);
    e->memory.release(e->file);
    e->compressor = nullptr;
    e->scanlines = nullptr;
    e->file = nullptr;
}

// libdeflate's buffers, unless already held; false (none held) when they
// do not fit.
bool hold_library(PngExport* e)
{
    if (e->compressor)
        return true;
    e->file_capacity = png_file_bound(e->geometry);
    const size_t scanlines = png_scanlines_size(e->geometry);
    if (e->file_capacity == 0 || scanlines == 0)
        return false;
    e->scanlines = static_cast<uint8_t*>(e->memory.alloc(scanlines));
    e->file = e->scanlines ? static_cast<uint8_t*>(e->memory.alloc(e->file_capacity)) : nullptr;
    e->compressor = e->file ? png_compressor_create() : nullptr;
    if (e->compressor)
        return true;
    release_library(e);
    return false;
}

size_t library_file(PngExport* e, const uint8_t* rows)
{
    deflate_scanlines(rows, e->geometry, e->scanlines);
    return png_library_file(e->compressor, e->geometry, e->scanlines, e->file, e->file_capacity);
}

// The frame as libdeflate's whole file.
bool library_frame(PngExport* e, const uint8_t* rows, const uint8_t** file, size_t* size, Status* status)
{
    *size = library_file(e, rows);
    *file = e->file;
    if (*size == 0)
        status_set(status, REASON_LIBRARY, "libdeflate: the frame did not fit its bound");
    return *size != 0;
}

}  // namespace

PngExport* png_export_open(const FrameGeometry& geometry, PngMemory memory, Status* status)
{
    const size_t stream = deflate_stream_buffer_size(geometry);
    if (stream == 0 || png_scanlines_size(geometry) == 0) {
        status_set(status, REASON_TOO_LARGE, "PNG: the frame's rows");
        return nullptr;
    }
    PngExport* e = static_cast<PngExport*>(memory.alloc(sizeof(PngExport)));
    if (!e) {
        status_set(status, REASON_NO_MEMORY, "PNG: the export");
        return nullptr;
    }
    memset(e, 0, sizeof *e);
    e->geometry = geometry;
    e->memory = memory;
    e->stream_buffer = static_cast<uint8_t*>(memory.alloc(stream));
    if (!e->stream_buffer) {
        status_set(status, REASON_NO_MEMORY, "PNG: the deflate's buffer");
        memory.release(e);
        return nullptr;
    }
    return e;
}

void png_export_close(PngExport* e)
{
    if (!e)
        return;
    release_library(e);
    e->memory.release(e->stream_buffer);
    e->memory.release(e);
}

bool png_export_frame(PngExport* e, const uint8_t* rows, const uint8_t** file, size_t* size, Status* status)
{
    *file = nullptr;
    *size = 0;
    // The stream buffer's first bytes take the sampled scanlines.
    deflate_sample(rows, e->geometry, e->stream_buffer, &e->sample);
    const PngSignature now = signature_of(e->sample);
    const bool probe = !e->probed_once || e->frames_since_probe + 1 >= PNG_PROBE_EVERY ||
                       content_changed(now, e->at_probe);
    e->report = PngFrameReport{};
    if (!probe) {
        ++e->frames_since_probe;
        e->report.way = e->way;
        e->report.streamed = e->way == PngWay::own;
        if (e->way == PngWay::own)
            return true;
        return library_frame(e, rows, file, size, status);
    }
    e->probed_once = true;
    e->frames_since_probe = 0;
    e->at_probe = now;
    if (!hold_library(e)) {
        e->way = PngWay::own;
        e->report.way = PngWay::own;
        e->report.streamed = true;
        return true;
    }
    // Both ways measured on the same strips of rows; libdeflate's file
    // and buffers are free for its strips' scanlines and stream.
    const RowStrips strips = png_probe_strips(e->geometry);
    const size_t strip_scanlines = deflate_strip_scanlines(rows, e->geometry, strips, e->scanlines);
    const size_t library_bytes =
        png_library_bytes(e->compressor, e->scanlines, strip_scanlines, e->file, e->file_capacity);
    const uint64_t own_bytes =
        deflate_strips_bytes(rows, e->geometry, e->sample, e->stream_buffer, strips);
    if (library_bytes == 0 || own_bytes == 0) {
        status_set(status, REASON_LIBRARY, "%s: the probe's strips did not fit their bound",
                   library_bytes == 0 ? "libdeflate" : "own deflate");
        return false;
    }
    e->report.probed = true;
    e->report.own_bytes = static_cast<size_t>(own_bytes);
    e->report.library_bytes = library_bytes;
    const uint64_t kept = deflate_kernels_simd() ? OWN_KEPT_PERCENT : OWN_KEPT_PLAIN_PERCENT;
    e->way = own_bytes * 100 <= static_cast<uint64_t>(library_bytes) * kept ? PngWay::own : PngWay::library;
    e->report.way = e->way;
    // The probe frame goes the way chosen; where that is the own deflate,
    // libdeflate's buffers go as its stream starts.
    if (e->way == PngWay::own) {
        e->report.streamed = true;
        return true;
    }
    return library_frame(e, rows, file, size, status);
}

RowStrips png_probe_strips(const FrameGeometry& geometry)
{
    const size_t height = static_cast<size_t>(geometry.height);
    if (height < PNG_PROBE_STRIP_AT + PNG_PROBE_STRIP_ROWS)
        return {0, height, height};
    return {PNG_PROBE_STRIP_AT, PNG_PROBE_STRIP_ROWS, PNG_PROBE_STRIP_PERIOD};
}

bool png_export_stream(PngExport* e, const uint8_t* rows, PngWriter writer)
{
    if (e->compressor)
        release_library(e);
    return png_stream_own(rows, e->geometry, e->sample, e->stream_buffer, writer) != 0;
}
