// Control identifiers of the settings dialog, shared by its template and
// its dialog procedure. Plain defines: the resource compiler reads this too.
#pragma once

#define IDC_FRAME_FORMAT    100     // the frame-number pattern box
#define IDC_QUALITY_LABEL   101     // "JPEG Quality=N"
#define IDC_QUALITY_SLIDER  102     // JPEG quality, 0 to 100
