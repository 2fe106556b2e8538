// The orientation parser reads nothing outside the bytes it is given and
// answers only "none" or 1 to 8. The input is copied to a buffer of its
// exact size so AddressSanitizer sees every overread.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "reader/meta/exif_orientation.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    uint8_t* copy = static_cast<uint8_t*>(malloc(size ? size : 1));
    memcpy(copy, data, size);
    const int orientation = exif_orientation(size ? copy : nullptr, size);
    free(copy);
    if (orientation != EXIF_ORIENTATION_NONE && (orientation < 1 || orientation > 8))
        abort();
    return 0;
}
