// One of the reader's decoders (FUZZ_DECODER, named at build time) on any
// bytes, whether it recognises them or not: nothing read outside the input
// or written outside the pixels, nothing allocated left behind, and a
// decode that succeeds leaves every pixel written and opaque. The input is
// copied to a block of its exact size so AddressSanitizer sees every
// overread.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <memory>

#include "decoded_manifest.h"
#include "memory_target.h"
#include "reader/decode/image_decoders.h"
#include "tests/native/colour_heap.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::unique_ptr<uint8_t[]> file(new uint8_t[size ? size : 1]);
    memcpy(file.get(), data, size);
    {
        MemoryTarget target;
        target.max_pixels = 1u << 22;   // a fuzzer's memory, not a limit of the reader
        target.convert_colour = true;
        DecodeError error = {};
        if (FUZZ_DECODER.decode(file.get(), size, &target.base, &error) &&
            (target.pixels.size() != static_cast<size_t>(target.width) * target.height * 4 ||
             !all_opaque(target.pixels)))
            abort();
    }
    if (colour_heap_counts().live != 0)
        abort();
    return 0;
}
