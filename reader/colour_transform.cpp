#include "colour_transform.h"

#include <lcms2.h>
#include <lcms2_plugin.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "colour_memory.h"
#include "icc_profile.h"
#include "matrix_shaper.h"
#include "srgb_profile.h"

struct ColourTransform {
    ColourPath path;
    bool opaque;                // CMYK: the fourth byte becomes 255
    cmsContext context;         // Little CMS's path only
    cmsHTRANSFORM transform;
    uint8_t grey[256][4];       // the grey path: B, G, R per level
    MatrixShaperTables tables;  // the matrix path
    MatrixShaperRow matrix_row;
};

namespace {

// What one profile may make Little CMS hold: its largest tables grow to
// twice their stored size (8-bit tables are kept at 16 bits), so a profile
// of ICC_PROFILE_MAX_BYTES needs a fraction of this. A profile that asks
// more (a table whose declared size its bytes do not hold) is refused
// before the allocation, not after a read of missing bytes.
constexpr size_t LCMS_BLOCK_MAX = 32u << 20;
constexpr size_t LCMS_LIVE_MAX = 64u << 20;

// The heap as one context of Little CMS uses it.
struct Heap {
    size_t live;
    bool failed;    // colour_alloc gave null: the machine's memory, not the profile
    char* why;
    size_t why_size;
};

// Each block carries its size in front, for realloc and the live count; 8
// bytes keep the block's own alignment.
constexpr size_t BLOCK_PREFIX = 8;

Heap* heap_of(cmsContext context)
{
    // Null only while cmsCreateContext allocates the context itself.
    return static_cast<Heap*>(cmsGetContextUserData(context));
}

void note(Heap* heap, const char* text)
{
    if (heap && heap->why && heap->why_size && !heap->why[0])
        snprintf(heap->why, heap->why_size, "%s", text);
}

void* lcms_malloc(cmsContext context, cmsUInt32Number size)
{
    Heap* heap = heap_of(context);
    if (size > LCMS_BLOCK_MAX || (heap && heap->live + size > LCMS_LIVE_MAX)) {
        note(heap, "the profile asks for more memory than a profile may");
        return nullptr;
    }
    uint8_t* block = static_cast<uint8_t*>(colour_alloc(size + BLOCK_PREFIX));
    if (!block) {
        if (heap)
            heap->failed = true;
        return nullptr;
    }
    memcpy(block, &size, sizeof size);
    if (heap)
        heap->live += size;
    return block + BLOCK_PREFIX;
}

void lcms_free(cmsContext context, void* pointer)
{
    if (!pointer)
        return;
    uint8_t* block = static_cast<uint8_t*>(pointer) - BLOCK_PREFIX;
    Heap* heap = heap_of(context);
    if (heap) {
        cmsUInt32Number size = 0;
        memcpy(&size, block, sizeof size);
        heap->live -= size <= heap->live ? size : heap->live;
    }
    colour_free(block);
}

void* lcms_realloc(cmsContext context, void* pointer, cmsUInt32Number size)
{
    void* grown = lcms_malloc(context, size);
    if (!grown || !pointer)
        return grown;
    cmsUInt32Number old = 0;
    memcpy(&old, static_cast<uint8_t*>(pointer) - BLOCK_PREFIX, sizeof old);
    memcpy(grown, pointer, old < size ? old : size);
    lcms_free(context, pointer);
    return grown;
}

void lcms_error(cmsContext context, cmsUInt32Number, const char* text)
{
    note(heap_of(context), text);
}

cmsPluginMemHandler memory_plugin()
{
    cmsPluginMemHandler plugin = {};
    plugin.base.Magic = cmsPluginMagicNumber;
    plugin.base.ExpectedVersion = LCMS_VERSION;
    plugin.base.Type = cmsPluginMemHandlerSig;
    plugin.MallocPtr = lcms_malloc;
    plugin.FreePtr = lcms_free;
    plugin.ReallocPtr = lcms_realloc;
    return plugin;
}

uint32_t header_word(const uint8_t* profile, size_t at)
{
    return read_be32(profile + at);
}

constexpr uint32_t sig(char a, char b, char c, char d)
{
    return static_cast<uint32_t>(a) << 24 | static_cast<uint32_t>(b) << 16 | static_cast<uint32_t>(c) << 8 |
           static_cast<uint32_t>(d);
}

// Device profiles of the pixels' own colour space only: a device link,
// abstract or named-colour profile, or an RGB profile on grey pixels, says
// nothing about what the numbers mean.
bool profile_fits(const uint8_t* profile, ColourSource source)
{
    const uint32_t profile_class = header_word(profile, 12);
    if (profile_class != sig('s', 'c', 'n', 'r') && profile_class != sig('m', 'n', 't', 'r') &&
        profile_class != sig('p', 'r', 't', 'r') && profile_class != sig('s', 'p', 'a', 'c'))
        return false;
    const uint32_t space = header_word(profile, 16);
    switch (source) {
    case COLOUR_SOURCE_RGB: return space == sig('R', 'G', 'B', ' ');
    case COLOUR_SOURCE_GREY: return space == sig('G', 'R', 'A', 'Y');
    case COLOUR_SOURCE_CMYK:
    case COLOUR_SOURCE_CMYK_INVERTED: return space == sig('C', 'M', 'Y', 'K');
    }
    return false;
}

cmsUInt32Number input_format(ColourSource source)
{
    switch (source) {
    case COLOUR_SOURCE_RGB: return TYPE_BGRA_8;
    case COLOUR_SOURCE_GREY: return COLORSPACE_SH(PT_GRAY) | CHANNELS_SH(1) | BYTES_SH(1) | EXTRA_SH(3);
    case COLOUR_SOURCE_CMYK: return TYPE_CMYK_8;
    case COLOUR_SOURCE_CMYK_INVERTED: return TYPE_CMYK_8_REV;
    }
    return 0;
}

// Everything of one creation, released in one place.
struct Session {
    Heap heap = {};
    cmsContext context = nullptr;
    cmsHPROFILE source = nullptr;
    cmsHPROFILE srgb = nullptr;
    cmsHTRANSFORM transform = nullptr;

    ~Session()
    {
        if (transform)
            cmsDeleteTransform(transform);
        if (srgb)
            cmsCloseProfile(srgb);
        if (source)
            cmsCloseProfile(source);
        if (context)
            cmsDeleteContext(context);
    }
};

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

// The tables are used only when they agree within a level with Little CMS's
// exact (unoptimised) result on a grid of colours, a grey ramp and
// scattered colours: a profile whose curves or matrix mean something other
// to the library than to these steps converts through the library instead.
bool tables_agree(cmsHTRANSFORM transform, const MatrixShaperTables& tables)
{
    constexpr int GRID = 6, SCATTERED = 512;
    constexpr int COUNT = GRID * GRID * GRID + 256 + SCATTERED;
    uint8_t probe[COUNT][4], by_library[COUNT][4], by_tables[COUNT][4];
    int n = 0;
    for (int r = 0; r < GRID; ++r)
        for (int g = 0; g < GRID; ++g)
            for (int b = 0; b < GRID; ++b, ++n) {
                probe[n][0] = static_cast<uint8_t>(b * 51);
                probe[n][1] = static_cast<uint8_t>(g * 51);
                probe[n][2] = static_cast<uint8_t>(r * 51);
                probe[n][3] = 255;
            }
    for (int v = 0; v < 256; ++v, ++n)
        probe[n][0] = probe[n][1] = probe[n][2] = static_cast<uint8_t>(v), probe[n][3] = 255;
    uint32_t seed = 0x9E3779B9u;
    for (int i = 0; i < SCATTERED; ++i, ++n) {
        seed = seed * 1664525u + 1013904223u;
        memcpy(probe[n], &seed, 4);
    }
    cmsDoTransform(transform, probe, by_library, COUNT);
    matrix_shaper_pass()(tables, probe[0], by_tables[0], COUNT);
    for (int i = 0; i < COUNT; ++i)
        for (int k = 0; k < 3; ++k)
            if (abs(by_library[i][k] - by_tables[i][k]) > 1)
                return false;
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
bool build_tables(Session& s, MatrixShaperTables* tables)
{
    cmsToneCurve* curves[3];
    cmsToneCurve* srgb_curves[3];
    double from[3][3], to[3][3];
    if (!read_curves_and_colorants(s.source, curves, from) || !read_curves_and_colorants(s.srgb, srgb_curves, to))
        return false;
    cmsCIEXYZ black_in = {0, 0, 0}, black_out = {0, 0, 0};
    cmsDetectBlackPoint(&black_in, s.source, INTENT_RELATIVE_COLORIMETRIC, 0);
    cmsDetectDestinationBlackPoint(&black_out, s.srgb, INTENT_RELATIVE_COLORIMETRIC, 0);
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
    return matrix_shaper_build(linear, matrix, offset, rounds_up, tables);
}

ColourVerdict refuse(Session& s, ColourVerdict verdict, const char* why)
{
    note(&s.heap, why);
    return s.heap.failed ? COLOUR_NO_MEMORY : verdict;
}

}  // namespace

ColourVerdict colour_transform_create(const uint8_t* profile, size_t size, ColourSource source,
                                      ColourTransform** out, char* why, size_t why_size)
{
    *out = nullptr;
    if (why && why_size)
        why[0] = 0;
    Session s;
    s.heap.why = why;
    s.heap.why_size = why_size;
    if (!profile || size < ICC_HEADER_BYTES || size > ICC_PROFILE_MAX_BYTES)
        return refuse(s, COLOUR_UNUSABLE, "no profile of a usable size");
    if (!profile_fits(profile, source))
        return refuse(s, COLOUR_UNUSABLE, "the profile is not a device profile of the pixels' colour space");
    if (source == COLOUR_SOURCE_RGB && icc_profile_is_srgb(profile, size))
        return COLOUR_AS_SRGB;

    cmsPluginMemHandler plugin = memory_plugin();
    s.context = cmsCreateContext(&plugin, &s.heap);
    if (!s.context)
        return COLOUR_NO_MEMORY;
    cmsSetLogErrorHandlerTHR(s.context, lcms_error);
    s.source = cmsOpenProfileFromMemTHR(s.context, profile, static_cast<cmsUInt32Number>(size));
    if (!s.source)
        return refuse(s, COLOUR_UNUSABLE, "Little CMS cannot read the profile");
    s.srgb = cmsCreate_sRGBProfileTHR(s.context);
    if (!s.srgb)
        return refuse(s, COLOUR_NO_MEMORY, "no sRGB profile");

    const bool perceptual = cmsIsCLUT(s.source, INTENT_PERCEPTUAL, LCMS_USED_AS_INPUT);
    const cmsUInt32Number intent = perceptual ? INTENT_PERCEPTUAL : INTENT_RELATIVE_COLORIMETRIC;
    const cmsUInt32Number flags = perceptual ? 0 : cmsFLAGS_BLACKPOINTCOMPENSATION;
    const cmsUInt32Number format = input_format(source);

    ColourTransform* made = static_cast<ColourTransform*>(colour_alloc(sizeof(ColourTransform)));
    if (!made)
        return COLOUR_NO_MEMORY;
    memset(made, 0, sizeof *made);
    made->opaque = source == COLOUR_SOURCE_CMYK || source == COLOUR_SOURCE_CMYK_INVERTED;
    // An RGB matrix profile goes through the tables, checked against an
    // unoptimised transform, which is quick to make: the optimised one takes
    // longer to make than the tables take to convert a 12-megapixel photo.
    if (source == COLOUR_SOURCE_RGB && !has_tables(s.source) && cmsIsMatrixShaper(s.source)) {
        s.transform = cmsCreateTransformTHR(s.context, s.source, format, s.srgb, TYPE_BGRA_8, intent,
                                            flags | cmsFLAGS_NOOPTIMIZE | cmsFLAGS_NOCACHE);
        if (s.transform && build_tables(s, &made->tables) && tables_agree(s.transform, made->tables)) {
            made->path = COLOUR_PATH_MATRIX_SHAPER;
            made->matrix_row = matrix_shaper_pass();
            *out = made;
            return COLOUR_CONVERT;
        }
        if (s.transform)
            cmsDeleteTransform(s.transform);
        s.transform = nullptr;
    }
    if (!s.heap.failed)
        s.transform = cmsCreateTransformTHR(s.context, s.source, format, s.srgb, TYPE_BGRA_8, intent, flags);
    if (!s.transform) {
        colour_free(made);
        return refuse(s, COLOUR_UNUSABLE, "Little CMS cannot make the transform");
    }
    if (source == COLOUR_SOURCE_GREY) {
        made->path = COLOUR_PATH_GREY_TABLE;
        fill_grey_table(s.transform, made->grey);
    } else {
        // The transform keeps what it needs of the profiles; the context
        // stays with it.
        made->path = COLOUR_PATH_LITTLE_CMS;
        made->transform = s.transform;
        made->context = s.context;
        s.transform = nullptr;
        s.context = nullptr;
        cmsCloseProfile(s.srgb);
        cmsCloseProfile(s.source);
        s.srgb = s.source = nullptr;
    }
    *out = made;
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

ColourPath colour_transform_path(const ColourTransform* transform)
{
    return transform->path;
}

void colour_transform_free(ColourTransform* transform)
{
    if (!transform)
        return;
    if (transform->transform)
        cmsDeleteTransform(transform->transform);
    if (transform->context)
        cmsDeleteContext(transform->context);
    colour_free(transform);
}
