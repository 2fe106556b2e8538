// The reader's decode-and-turn path over this machine's libjpeg-turbo,
// libspng, libwebp, giflib and libtiff (or, built with HEIF_ONLY, libheif): the decoder the bytes name (or the
// one FUZZ_DECODER names, built in), into pixels of the size
// it reports, turned as the first byte says (0..8; 9 and above keep the
// file's own orientation), its embedded colour profile converted to sRGB
// unless the byte's top bit says not to. Nothing may be read outside the
// input or written outside the pixels, nothing allocated may stay, and a
// decode that succeeds leaves every pixel written and opaque. The file part
// is copied to a block of its exact size so AddressSanitizer sees every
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
    if (size < 1)
        return 0;
    const size_t file_size = size - 1;
    std::unique_ptr<uint8_t[]> file(new uint8_t[file_size ? file_size : 1]);
    memcpy(file.get(), data + 1, file_size);
#ifdef FUZZ_DECODER
    // One decoder on any bytes, whether it recognises them or not.
    const ImageDecoder* decoder = &FUZZ_DECODER;
#else
    const ImageDecoder* decoder = image_decoder_for(file.get(), file_size);
    // HEIF files go to a target of their own (built with HEIF_ONLY),
    // which runs without leak detection.
#ifdef HEIF_ONLY
    if (decoder != &heif_decoder)
        return 0;
#else
    if (!decoder || decoder == &heif_decoder)
        return 0;
#endif
#endif
    {
        MemoryTarget target;
        target.max_pixels = 1u << 22;   // a fuzzer's memory, not a limit of the reader
        if ((data[0] & 0x7F) <= 8)
            target.orientation_override = data[0] & 0x7F;
        target.convert_colour = !(data[0] & 0x80);
        DecodeError error = {};
        if (decoder->decode(file.get(), file_size, &target.base, &error) &&
            (target.pixels.size() != static_cast<size_t>(target.width) * target.height * 4 ||
             !all_opaque(target.pixels)))
            abort();
    }
    // Profiles put together, Little CMS's blocks, the transform: all gone.
    if (colour_heap_counts().live != 0)
        abort();
    return 0;
}
