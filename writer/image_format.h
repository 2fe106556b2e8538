// Chooses how a frame is encoded from the lower-cased extension of the
// output file name. Pure: compiled natively for tests as well.
#pragma once

enum class FrameEncoding {
    bmp,            // ".bmp" and every extension not listed below
    png,            // ".png"
    jpeg_quality,   // ".jpg", ".jpeg": the JPEG encoder with the quality setting
    jpeg_default,   // ".tif", ".tiff": JPEG data at the encoder's defaults
};

// lower_ext starts with the '.', or is empty; UTF-16, NUL-terminated.
FrameEncoding choose_frame_encoding(const char16_t* lower_ext);
