#include "reader/colour/colour_transform.h"
#include "reader/colour/colour_transform_state.h"

#include <lcms2.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <utility>

#include "reader/colour/colour_memory.h"
#include "reader/colour/icc_profile.h"
#include "reader/colour/lcms_heap.h"
#include "reader/colour/matrix_shaper.h"
#include "reader/colour/srgb_profile.h"

namespace {

// Device profiles of the pixels' own colour space only: a device link,
// abstract or named-colour profile, or an RGB profile on grey pixels, says
// nothing about what the numbers mean.
bool profile_fits(const uint8_t* profile, ColourSource source)
{
    const uint32_t profile_class = read_be32(profile + 12);
    if (profile_class != icc_signature("scnr") && profile_class != icc_signature("mntr") &&
        profile_class != icc_signature("prtr") && profile_class != icc_signature("spac"))
        return false;
    const uint32_t space = read_be32(profile + 16);
    switch (source) {
    case COLOUR_SOURCE_RGB: return space == icc_signature("RGB ");
    case COLOUR_SOURCE_GREY: return space == icc_signature("GRAY");
    case COLOUR_SOURCE_CMYK:
    case COLOUR_SOURCE_CMYK_INVERTED: return space == icc_signature("CMYK");
    case COLOUR_SOURCE_LAB: return space == icc_signature("Lab ");
    }
    return false;
}

cmsUInt32Number input_format(ColourSource source, ColourOrder order)
{
    switch (source) {
    case COLOUR_SOURCE_RGB: return order == COLOUR_ORDER_RGB ? TYPE_RGBA_8 : TYPE_BGRA_8;
    case COLOUR_SOURCE_GREY: return COLORSPACE_SH(PT_GRAY) | CHANNELS_SH(1) | BYTES_SH(1) | EXTRA_SH(3);
    case COLOUR_SOURCE_CMYK: return TYPE_CMYK_8;
    case COLOUR_SOURCE_CMYK_INVERTED: return TYPE_CMYK_8_REV;
    case COLOUR_SOURCE_LAB: return COLORSPACE_SH(PT_Lab) | CHANNELS_SH(3) | BYTES_SH(1) | EXTRA_SH(1);
    }
    return 0;
}

// The 256 grey levels through Little CMS's own transform: the table gives
// exactly its result.
void fill_grey_table(cmsHTRANSFORM transform, uint8_t grey[256][4])
{
    uint8_t levels[256][4] = {};
    for (int v = 0; v < 256; ++v)
        levels[v][0] = static_cast<uint8_t>(v);
    cmsDoTransform(transform, levels, grey, 256);
}

bool read_curves_and_colorants(cmsHPROFILE profile, cmsToneCurve* curves[3], double colorants[3][3])
{
    static const cmsTagSignature curve_tags[3] = {cmsSigRedTRCTag, cmsSigGreenTRCTag, cmsSigBlueTRCTag};
    static const cmsTagSignature colorant_tags[3] = {cmsSigRedColorantTag, cmsSigGreenColorantTag,
                                                     cmsSigBlueColorantTag};
    for (int c = 0; c < 3; ++c) {
        curves[c] = static_cast<cmsToneCurve*>(cmsReadTag(profile, curve_tags[c]));
        const cmsCIEXYZ* xyz = static_cast<const cmsCIEXYZ*>(cmsReadTag(profile, colorant_tags[c]));
        if (!curves[c] || !xyz)
            return false;
        // Column c of the matrix from the channels' linear light to XYZ.
        colorants[0][c] = xyz->X;
        colorants[1][c] = xyz->Y;
        colorants[2][c] = xyz->Z;
    }
    return true;
}

bool invert(const double m[3][3], double out[3][3])
{
    const double det = m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
                       m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
                       m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
    if (!(fabs(det) > 1e-9))
        return false;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            // The cofactor of (j, i), cyclic indices giving its sign.
            const int r0 = (j + 1) % 3, r1 = (j + 2) % 3, c0 = (i + 1) % 3, c1 = (i + 2) % 3;
            out[i][j] = (m[r0][c0] * m[r1][c1] - m[r0][c1] * m[r1][c0]) / det;
        }
    return true;
}

// The source's matrix profile to sRGB's in linear light, relative
// colorimetric with black point compensation: XYZ is scaled about the
// white (D50) so that the source's black lands on sRGB's, as Little CMS
// compensates, then sRGB's inverse matrix applies.
bool linear_conversion(const double from[3][3], const double to[3][3], const cmsCIEXYZ& black_in,
                       const cmsCIEXYZ& black_out, double matrix[3][3], double offset[3])
{
    double to_inverse[3][3];
    if (!invert(to, to_inverse))
        return false;
    const cmsCIEXYZ* white = cmsD50_XYZ();
    const double w[3] = {white->X, white->Y, white->Z};
    const double bi[3] = {black_in.X, black_in.Y, black_in.Z}, bo[3] = {black_out.X, black_out.Y, black_out.Z};
    double scale[3] = {1, 1, 1}, shift[3] = {0, 0, 0};
    for (int k = 0; k < 3; ++k) {
        if (bi[k] == bo[k])
            continue;
        const double t = bi[k] - w[k];
        if (!(fabs(t) > 1e-9))
            return false;
        scale[k] = (bo[k] - w[k]) / t;
        shift[k] = -w[k] * (bo[k] - bi[k]) / t;
    }
    for (int k = 0; k < 3; ++k) {
        offset[k] = 0;
        for (int c = 0; c < 3; ++c) {
            matrix[k][c] = 0;
            for (int j = 0; j < 3; ++j)
                matrix[k][c] += to_inverse[k][j] * scale[j] * from[j][c];
        }
        for (int j = 0; j < 3; ++j)
            offset[k] += to_inverse[k][j] * shift[j];
    }
    return true;
}

// Little CMS uses a profile's matrix and curves only when it has no table
// for the intent (nor the perceptual one it falls back to).
bool has_tables(cmsHPROFILE profile)
{
    return cmsIsTag(profile, cmsSigAToB0Tag) || cmsIsTag(profile, cmsSigAToB1Tag) ||
           cmsIsTag(profile, cmsSigDToB0Tag) || cmsIsTag(profile, cmsSigDToB1Tag);
}

// The matrix path's tables from the profiles' own curves and colorants.
bool build_tables(cmsHPROFILE source, cmsHPROFILE srgb, ColourOrder order, MatrixShaperTables* tables)
{
    cmsToneCurve* curves[3];
    cmsToneCurve* srgb_curves[3];
    double from[3][3], to[3][3];
    if (!read_curves_and_colorants(source, curves, from) || !read_curves_and_colorants(srgb, srgb_curves, to))
        return false;
    cmsCIEXYZ black_in = {0, 0, 0}, black_out = {0, 0, 0};
    cmsDetectBlackPoint(&black_in, source, INTENT_RELATIVE_COLORIMETRIC, 0);
    cmsDetectDestinationBlackPoint(&black_out, srgb, INTENT_RELATIVE_COLORIMETRIC, 0);
    double matrix[3][3], offset[3];
    if (!linear_conversion(from, to, black_in, black_out, matrix, offset))
        return false;

    double linear[3][256];
    for (int c = 0; c < 3; ++c)
        for (int v = 0; v < 256; ++v)
            linear[c][v] = cmsEvalToneCurveFloat(curves[c], static_cast<cmsFloat32Number>(v / 255.0));
    // sRGB's three curves are one; the levels round up halfway between.
    double rounds_up[255];
    for (int level = 0; level < 255; ++level)
        rounds_up[level] = cmsEvalToneCurveFloat(srgb_curves[0], static_cast<cmsFloat32Number>((level + 0.5) / 255));
    // The tables read and write B, G, R: red first in memory swaps the
    // roles of the first and third channel, in and out.
    if (order == COLOUR_ORDER_RGB) {
        for (int v = 0; v < 256; ++v)
            std::swap(linear[0][v], linear[2][v]);
        for (int k = 0; k < 3; ++k)
            std::swap(matrix[k][0], matrix[k][2]);
        std::swap(matrix[0], matrix[2]);
        std::swap(offset[0], offset[2]);
    }
    return matrix_shaper_build(linear, matrix, offset, rounds_up, tables);
}

// One creation: the profile and pixels in, the verdict and the filled
// transform out. Runs under lcms_run, which may cut it short.
struct Creation {
    const uint8_t* profile;
    size_t size;
    ColourSource source;
    ColourOrder order;
    ColourTransform* made;
    ColourVerdict verdict;
};

// Fills made with the path for the profiles: our tables, a grey table, or
// Little CMS's transform. False when Little CMS makes no transform.
bool make_path(cmsHPROFILE source, cmsHPROFILE srgb, ColourSource kind, ColourOrder order, ColourTransform* made)
{
    // An RGB matrix profile goes through tables of our own, built from the
    // library's own reading of its curves, colorants and black point: the
    // same conversion as Little CMS's, without its cost per pixel.
    if (kind == COLOUR_SOURCE_RGB && !has_tables(source) && cmsIsMatrixShaper(source) &&
        build_tables(source, srgb, order, &made->tables)) {
        made->path = COLOUR_PATH_MATRIX_SHAPER;
        made->matrix_row = matrix_shaper_pass();
        return true;
    }
    const bool perceptual = cmsIsCLUT(source, INTENT_PERCEPTUAL, LCMS_USED_AS_INPUT);
    const cmsUInt32Number intent = perceptual ? INTENT_PERCEPTUAL : INTENT_RELATIVE_COLORIMETRIC;
    const cmsUInt32Number flags = perceptual ? 0 : cmsFLAGS_BLACKPOINTCOMPENSATION;
    const cmsUInt32Number out_format = order == COLOUR_ORDER_RGB ? TYPE_RGBA_8 : TYPE_BGRA_8;
    cmsHTRANSFORM transform =
        cmsCreateTransform(source, input_format(kind, order), srgb, out_format, intent, flags);
    if (!transform)
        return false;
    if (kind == COLOUR_SOURCE_GREY) {
        made->path = COLOUR_PATH_GREY_TABLE;
        fill_grey_table(transform, made->grey);
        cmsDeleteTransform(transform);
        return true;
    }
    // The transform keeps what it needs of the profiles.
    made->path = COLOUR_PATH_LITTLE_CMS;
    made->transform = transform;
    return true;
}

void create(void* argument)
{
    Creation& c = *static_cast<Creation*>(argument);
    c.verdict = COLOUR_UNUSABLE;
    cmsHPROFILE source = c.profile ? cmsOpenProfileFromMem(c.profile, static_cast<cmsUInt32Number>(c.size))
                                   : cmsCreateLab4Profile(nullptr);
    if (!source)
        return;
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    if (srgb) {
        if (make_path(source, srgb, c.source, c.order, c.made))
            c.verdict = COLOUR_CONVERT;
        cmsCloseProfile(srgb);
    }
    cmsCloseProfile(source);
}

}  // namespace

ColourVerdict colour_transform_create(const uint8_t* profile, size_t size, ColourSource source, ColourOrder order,
                                      ColourTransform** out, char* why, size_t why_size)
{
    *out = nullptr;
    if (why && why_size)
        why[0] = 0;
    const auto refuse = [&](const char* reason) {
        if (why && why_size)
            snprintf(why, why_size, "%s", reason);
        return COLOUR_UNUSABLE;
    };
    // Lab numbers mean the same with or without a profile.
    if (source == COLOUR_SOURCE_LAB && (!profile || size < ICC_HEADER_BYTES || size > ICC_PROFILE_MAX_BYTES ||
                                        !profile_fits(profile, source))) {
        profile = nullptr;
        size = 0;
    } else if (!profile || size < ICC_HEADER_BYTES || size > ICC_PROFILE_MAX_BYTES) {
        return refuse("no profile of a usable size");
    } else if (!profile_fits(profile, source)) {
        return refuse("not a device profile of the pixels' colour space");
    }
    if (source == COLOUR_SOURCE_RGB && icc_profile_is_srgb(profile, size))
        return COLOUR_AS_SRGB;

    Creation creation = {profile, size, source, order, nullptr, COLOUR_UNUSABLE};
    creation.made = static_cast<ColourTransform*>(colour_alloc(sizeof(ColourTransform)));
    if (!creation.made)
        return COLOUR_NO_MEMORY;
    memset(creation.made, 0, sizeof *creation.made);
    creation.made->opaque = source == COLOUR_SOURCE_CMYK || source == COLOUR_SOURCE_CMYK_INVERTED;
    const LcmsRun run = lcms_run(create, &creation, why, why_size);
    if (run != LCMS_RAN || creation.verdict != COLOUR_CONVERT) {
        colour_free(creation.made);
        if (run == LCMS_NO_MEMORY)
            return COLOUR_NO_MEMORY;
        if (why && why_size && !why[0])
            snprintf(why, why_size, "Little CMS cannot make the transform");
        return COLOUR_UNUSABLE;
    }
    *out = creation.made;
    return COLOUR_CONVERT;
}

void colour_transform_row(ColourTransform* t, const uint8_t* in, uint8_t* out, uint32_t width)
{
    switch (t->path) {
    case COLOUR_PATH_MATRIX_SHAPER:
        t->matrix_row(t->tables, in, out, width);
        return;
    case COLOUR_PATH_GREY_TABLE:
        for (uint32_t x = 0; x < width; ++x, in += 4, out += 4) {
            const uint8_t* level = t->grey[in[0]];
            const uint8_t fourth = in[3];
            out[0] = level[0];
            out[1] = level[1];
            out[2] = level[2];
            out[3] = fourth;
        }
        return;
    case COLOUR_PATH_LITTLE_CMS:
        // Little CMS writes only the colour; the fourth byte is ours.
        cmsDoTransform(t->transform, in, out, width);
        if (t->opaque)
            for (uint32_t x = 0; x < width; ++x)
                out[4 * x + 3] = 255;
        else if (in != out)
            for (uint32_t x = 0; x < width; ++x)
                out[4 * x + 3] = in[4 * x + 3];
        return;
    }
}

void colour_transform_free(ColourTransform* transform)
{
    if (!transform)
        return;
    if (transform->transform)
        cmsDeleteTransform(transform->transform);
    colour_free(transform);
}
