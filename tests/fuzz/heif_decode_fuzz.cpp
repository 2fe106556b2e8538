// The HEIF decoder over this machine's libheif: the decode into pixels of
// the size it reports, turned as the first byte says (0..8; 9 and above
// keep the picture as libheif gives it), its colour converted to sRGB
// unless the byte's top bit says not to. Nothing may be read outside the
// input or written outside the pixels, the colour code's blocks must all
// be freed, and a decode that succeeds leaves every pixel written and
// opaque. The file part is copied to a block of its exact size so
// AddressSanitizer sees every overread.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <memory>

#include "decoded_manifest.h"
#include "memory_target.h"
#include "reader/decode/heif_decoder.h"
#include "tests/native/colour_heap.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const size_t file_size = size - 1;
    std::unique_ptr<uint8_t[]> file(new uint8_t[file_size ? file_size : 1]);
    memcpy(file.get(), data + 1, file_size);
    if (!heif_recognises(file.get(), file_size))
        return 0;
    {
        MemoryTarget target;
        target.max_pixels = 1u << 22;   // a fuzzer's memory, not a limit of the reader
        if ((data[0] & 0x7F) <= 8)
            target.orientation_override = data[0] & 0x7F;
        target.convert_colour = !(data[0] & 0x80);
        DecodeError error = {};
        if (heif_decode(file.get(), file_size, &target.base, &error) &&
            (target.pixels.size() != static_cast<size_t>(target.width) * target.height * 4 ||
             !all_opaque(target.pixels)))
            abort();
    }
    if (colour_heap_counts().live != 0)
        abort();
    return 0;
}
