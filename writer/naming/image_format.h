// Chooses how a frame is encoded from the lower-cased extension of the
// output file name. Pure: compiled natively for tests as well.
#pragma once

enum class FrameEncoding {
    bmp,    // ".bmp" and every extension not listed below
    png,    // ".png"
    jpeg,   // ".jpg", ".jpeg": at the quality setting
    tiff,   // ".tif", ".tiff"
    gif,    // ".gif"
    webp,   // ".webp": lossy at the quality setting, lossless at 100
    count,
};

// lower_ext starts with the '.', or is empty; UTF-16, NUL-terminated.
FrameEncoding choose_frame_encoding(const char16_t* lower_ext);
