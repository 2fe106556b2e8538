// A decoder's target for tests run natively: the handle's pixels in plain
// heap memory, sized when the decoder knows the picture, with an optional
// cap on their number (a fuzzer must not ask for gigabytes) and an optional
// orientation that overrides the file's own, and the colour conversion of
// the picture's profile when asked for.
#pragma once

#include <stdint.h>

#include <vector>

#include "reader/decode/image_decoders.h"
#include "reader/colour/picture_colour.h"

struct MemoryTarget {
    PixelTarget base = {prepare};
    RowSink sink = {};
    std::vector<uint8_t> pixels;
    uint32_t width = 0, height = 0;     // upright
    PictureInfo info = {};              // what the decoder reported
    int prepared = 0;
    uint64_t max_pixels = 1ull << 26;
    int orientation_override = -1;
    bool convert_colour = false;
    ColourTransform* colour = nullptr;

    MemoryTarget() = default;
    MemoryTarget(const MemoryTarget&) = delete;
    MemoryTarget& operator=(const MemoryTarget&) = delete;
    ~MemoryTarget()
    {
        row_sink_release(&sink);
        colour_transform_free(colour);
    }

    static RowSink* prepare(PixelTarget* base, const PictureInfo& info, Status* status)
    {
        MemoryTarget* t = reinterpret_cast<MemoryTarget*>(base);
        ++t->prepared;
        t->info = info;
        const int orientation = t->orientation_override >= 0 ? t->orientation_override : info.orientation;
        if (info.width == 0 || info.height == 0 || static_cast<uint64_t>(info.width) * info.height > t->max_pixels)
            return nullptr;
        upright_size(orientation, info.width, info.height, &t->width, &t->height);
        t->pixels.assign(static_cast<size_t>(t->width) * t->height * 4, 0xCD);
        static const uint8_t white[4] = {255, 255, 255, 255};
        if (!row_sink_init(&t->sink, t->pixels.data(), t->pixels.size(), info.width, info.height, orientation, white))
            return nullptr;
        if (t->convert_colour && !picture_colour_attach(&t->sink, info.colour, &t->colour, status))
            return nullptr;
        return &t->sink;
    }
};
