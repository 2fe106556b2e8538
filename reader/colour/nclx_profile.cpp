/*
 * Turns a pair of code points into a serialised ICC profile, or reports that none is needed. The
 * codes pick a row of chromaticities and a transfer kind; a Build carries them through lcms_run
 * into build_profile, which makes the tone curve, builds the RGB profile and saves it to memory.
 * Results come back through the same Build, since the callback returns nothing. The caller gets a
 * buffer only with NCLX_PROFILE; otherwise the outputs stay null and 0.
 */
#include "reader/colour/nclx_profile.h"

#include <lcms2.h>
#include <math.h>

#include "reader/colour/colour_memory.h"
#include "reader/colour/lcms_heap.h"

namespace {

// ISO/IEC 23091-2 ColourPrimaries: red, green, blue and white as CIE xy.
struct Primaries {
    int code;
    double rx, ry, gx, gy, bx, by, wx, wy;
};
constexpr double D65_X = 0.3127, D65_Y = 0.3290;
const Primaries primaries_table[] = {
    {1, 0.640, 0.330, 0.300, 0.600, 0.150, 0.060, D65_X, D65_Y},    // BT.709, sRGB
    {4, 0.670, 0.330, 0.210, 0.710, 0.140, 0.080, 0.310, 0.316},    // BT.470 M, illuminant C
    {5, 0.640, 0.330, 0.290, 0.600, 0.150, 0.060, D65_X, D65_Y},    // BT.470 B/G, BT.601 625
    {6, 0.630, 0.340, 0.310, 0.595, 0.155, 0.070, D65_X, D65_Y},    // BT.601 525
    {7, 0.630, 0.340, 0.310, 0.595, 0.155, 0.070, D65_X, D65_Y},    // SMPTE 240M
    {8, 0.681, 0.319, 0.243, 0.692, 0.145, 0.049, 0.310, 0.316},    // generic film
    {9, 0.708, 0.292, 0.170, 0.797, 0.131, 0.046, D65_X, D65_Y},    // BT.2020, BT.2100
    {11, 0.680, 0.320, 0.265, 0.690, 0.150, 0.060, 0.314, 0.351},   // DCI-P3
    {12, 0.680, 0.320, 0.265, 0.690, 0.150, 0.060, D65_X, D65_Y},   // Display P3
    {22, 0.630, 0.340, 0.295, 0.605, 0.155, 0.077, D65_X, D65_Y},   // EBU Tech 3213
};

enum Transfer { TRANSFER_SRGB, TRANSFER_GAMMA_22, TRANSFER_GAMMA_28, TRANSFER_LINEAR, TRANSFER_PQ, TRANSFER_HLG };

// BT.709's camera curve is shown as a display shows it: as sRGB's.
Transfer transfer_for(int code)
{
    // Codes without a case of their own, such as 1, 6, 13 or an unspecified 2, fall to sRGB's
    // curve.
    switch (code) {
    case 4: return TRANSFER_GAMMA_22;
    case 5: return TRANSFER_GAMMA_28;
    case 8: return TRANSFER_LINEAR;
    case 16: return TRANSFER_PQ;
    case 18: return TRANSFER_HLG;
    default: return TRANSFER_SRGB;
    }
}

// SMPTE ST 2084: the signal's light in cd/m2, cut at 203 (BT.2408's
// reference white) and scaled to 1.
float pq_light(float signal)
{
    const double m1 = 2610.0 / 16384, m2 = 2523.0 / 4096 * 128, c1 = 3424.0 / 4096, c2 = 2413.0 / 4096 * 32,
                 c3 = 2392.0 / 4096 * 32;
    const double p = pow(signal, 1 / m2);
    const double denominator = c2 - c3 * p;
    // Light is 0 while p is below c1, so fmax keeps a negative base out of pow. At signal 1, p is
    // 1 and 1 - c1 equals c2 - c3, giving 10000 cd/m2, which the next line cuts to 1. The
    // denominator stays positive for signals in 0..1.
    const double light = 10000 * pow(fmax(p - c1, 0) / denominator, 1 / m1);
    return static_cast<float>(fmin(light / 203, 1));
}

// BT.2100 HLG: the inverse of its camera curve, scaled so that the
// reference white (75 % signal) is 1, brighter light cut there.
double hlg_scene(double signal)
{
    const double a = 0.17883277, b = 1 - 4 * a, c = 0.5 - a * log(4 * a);
    // The two branches meet at signal 0.5, where light is 1/12. Signal 0.75 gives about 0.265, so
    // hlg_light maps 0.5 to 0.0833 / 0.265, about 0.31.
    return signal <= 0.5 ? signal * signal / 3 : (exp((signal - c) / a) + b) / 12;
}
float hlg_light(float signal)
{
    return static_cast<float>(fmin(hlg_scene(signal) / hlg_scene(0.75), 1));
}

// Input and output of build_profile, passed as its void pointer. The profile buffer belongs to
// this struct until nclx_profile_build hands it on or frees it.
struct Build {
    const Primaries* primaries;
    Transfer transfer;
    uint8_t* profile;
    size_t size;
    bool no_memory;
};

cmsToneCurve* curve_for(Transfer transfer)
{
    if (transfer == TRANSFER_PQ || transfer == TRANSFER_HLG) {
        constexpr int ENTRIES = 1024;
        float table[ENTRIES];
        for (int i = 0; i < ENTRIES; ++i) {
            // Dividing by 1023 rather than 1024 puts the last entry exactly at signal 1.
            const float signal = static_cast<float>(i) / (ENTRIES - 1);
            table[i] = transfer == TRANSFER_PQ ? pq_light(signal) : hlg_light(signal);
        }
        return cmsBuildTabulatedToneCurveFloat(nullptr, ENTRIES, table);
    }
    if (transfer == TRANSFER_SRGB) {
        // Little CMS's type 4 takes g, a, b, c, d: (a * x + b) ^ g from d upwards, c * x below it.
        const double srgb[5] = {2.4, 1 / 1.055, 0.055 / 1.055, 1 / 12.92, 0.04045};
        return cmsBuildParametricToneCurve(nullptr, 4, srgb);
    }
    const double gamma = transfer == TRANSFER_GAMMA_22 ? 2.2 : transfer == TRANSFER_GAMMA_28 ? 2.8 : 1.0;
    return cmsBuildGamma(nullptr, gamma);
}

void build_profile(void* argument)
{
    Build* build = static_cast<Build*>(argument);
    const Primaries& p = *build->primaries;
    const cmsCIExyY white = {p.wx, p.wy, 1};
    const cmsCIExyYTRIPLE colorants = {{p.rx, p.ry, 1}, {p.gx, p.gy, 1}, {p.bx, p.by, 1}};
    cmsToneCurve* curve = curve_for(build->transfer);
    cmsHPROFILE profile = nullptr;
    if (curve) {
        cmsToneCurve* curves[3] = {curve, curve, curve};
        profile = cmsCreateRGBProfile(&white, &colorants, curves);
        // The profile holds its own copies of the curve, so one curve serves three channels and is
        // freed once, before saving.
        cmsFreeToneCurve(curve);
    }
    cmsUInt32Number size = 0;
    // Saving to a null buffer only asks for the size; the second call writes into a buffer of that
    // size.
    if (profile && cmsSaveProfileToMem(profile, nullptr, &size) && size > 0) {
        build->profile = static_cast<uint8_t*>(colour_alloc(size));
        if (build->profile && cmsSaveProfileToMem(profile, build->profile, &size)) {
            build->size = size;
        } else {
            colour_free(build->profile);
            build->profile = nullptr;
        }
    }
    build->no_memory = !build->profile;
    if (profile)
        cmsCloseProfile(profile);
}

}  // namespace

NclxVerdict nclx_profile_build(int primaries, int transfer, uint8_t** profile, size_t* size)
{
    *profile = nullptr;
    *size = 0;
    // Unspecified primaries are taken to be sRGB's, as browsers take them.
    const Primaries* found = &primaries_table[0];
    for (const Primaries& p : primaries_table)
        if (p.code == primaries)
            found = &p;
    const Transfer curve = transfer_for(transfer);
    // Codes 1 and 13 end here, and so do 2 and 2, because unknown primaries have already become
    // the first row.
    if (found->code == 1 && curve == TRANSFER_SRGB)
        return NCLX_AS_SRGB;
    Build build = {found, curve, nullptr, 0, false};
    const LcmsRun run = lcms_run(build_profile, &build, nullptr, 0);
    if (run != LCMS_RAN || build.no_memory) {
        // The callback may have stored a buffer before the run failed, so it is released here
        // rather than in build_profile.
        colour_free(build.profile);
        return NCLX_NO_MEMORY;
    }
    *profile = build.profile;
    *size = build.size;
    return NCLX_PROFILE;
}
