// The transform to sRGB against Pillow's ImageCms (Little CMS too, same
// intent and flags) on real Adobe RGB, Display P3, ProPhoto, grey and CMYK
// profiles; its own tables against this machine's Little CMS on every
// 24-bit colour; profiles that must leave the numbers alone; truncated,
// corrupted and huge profiles; and every allocation failed in turn.
#include <gtest/gtest.h>

#include <lcms2.h>
#include <stdlib.h>

#include <fstream>
#include <random>
#include <sstream>
#include <string>

#include "reader/colour/colour_transform.h"
#include "reader/colour/colour_transform_state.h"
#include "reader/colour/icc_profile.h"
#include "reader/colour/matrix_shaper.h"
#include "tests/native/colour_files.h"
#include "tests/native/colour_heap.h"
#include "tests/support/cpu_features_hidden.h"

namespace {

struct Case {
    std::string name, kind;
    int intent = 0, flags = 0;
};

std::vector<Case> manifest()
{
    std::vector<Case> cases;
    std::ifstream in(fixture("colour.manifest"));
    Case c;
    // Reading stops at the end or at the first entry that does not parse, and a missing file gives
    // an empty list. The count of eight checked in the first test keeps that from passing as
    // success.
    while (in >> c.name >> c.kind >> c.intent >> c.flags)
        cases.push_back(c);
    return cases;
}

Case named(const std::string& name)
{
    for (const Case& c : manifest())
        if (c.name == name)
            return c;
    // Marks the test as failed but does not stop it: the caller goes on with a blank Case, so
    // further failures about files without a name follow from this one.
    ADD_FAILURE() << "no fixture " << name;
    return Case{};
}

// Pillow's pixels as a decoder lays them out: B, G, R, alpha (or Pillow's
// own R, G, B, alpha); grey repeated with an alpha of its own; C, M, Y, K
// (inverted on request).
Bytes source_rows(const Case& c, bool inverted = false, ColourOrder order = COLOUR_ORDER_BGR)
{
    // Grey files hold one byte a pixel, the others four. The result has four bytes a pixel for
    // every kind, and the order asked for changes only the rgb rows.
    const Bytes raw = file_bytes(fixture(c.name + ".in"));
    Bytes rows;
    if (c.kind == "rgb" && order == COLOUR_ORDER_RGB) {
        rows = raw;
    } else if (c.kind == "rgb") {
        // Swaps the first and third bytes and keeps alpha: R, G, B, A of 10, 20, 30, 40 becomes
        // 30, 20, 10, 40.
        for (size_t i = 0; i + 4 <= raw.size(); i += 4)
            rows.insert(rows.end(), {raw[i + 2], raw[i + 1], raw[i], raw[i + 3]});
    } else if (c.kind == "grey") {
        // The alpha made here steps by 37 and wraps (pixel 7 gets 259 - 256 = 3), so a transform
        // that drops the fourth byte or fills it with a constant is caught.
        for (size_t i = 0; i < raw.size(); ++i)
            rows.insert(rows.end(), {raw[i], raw[i], raw[i], static_cast<uint8_t>(i * 37)});
    } else {
        for (uint8_t v : raw)
            rows.push_back(inverted ? static_cast<uint8_t>(255 - v) : v);
    }
    return rows;
}

// The inverted flag matters for CMYK only. It must match the one given to source_rows, or the
// bytes and their declared meaning disagree.
ColourSource source_of(const Case& c, bool inverted = false)
{
    if (c.kind == "rgb")
        return COLOUR_SOURCE_RGB;
    if (c.kind == "grey")
        return COLOUR_SOURCE_GREY;
    return inverted ? COLOUR_SOURCE_CMYK_INVERTED : COLOUR_SOURCE_CMYK;
}

// What convert gives back. Unless the verdict is COLOUR_CONVERT, rows stays empty and path is only
// its default, so check the verdict before either.
struct Converted {
    ColourVerdict verdict = COLOUR_UNUSABLE;
    ColourPath path = COLOUR_PATH_LITTLE_CMS;
    Bytes rows;
};

Converted convert(const Bytes& profile, ColourSource source, const Bytes& rows, ColourOrder order = COLOUR_ORDER_BGR)
{
    Converted out;
    ColourTransform* t = nullptr;
    char why[160];
    out.verdict = colour_transform_create(profile.data(), profile.size(), source, order, &t, why, sizeof why);
    // Nothing is freed on this way out: a transform exists only with COLOUR_CONVERT, which
    // ProfilesThatLeaveTheNumbersAlone checks.
    if (out.verdict != COLOUR_CONVERT)
        return out;
    out.path = t->path;
    out.rows = rows;
    // Converts the copy in place. The length is in pixels, and every source kind has four bytes to
    // a pixel here, hence the division.
    colour_transform_row(t, out.rows.data(), out.rows.data(), static_cast<uint32_t>(rows.size() / 4));
    colour_transform_free(t);
    return out;
}

// Largest difference of B, G, R from Pillow's RGBA, which must be within
// a level; the fourth byte as the source's or opaque.
void expect_as_pillow(const Case& c, const Converted& got, const Bytes& source, bool opaque,
                      ColourOrder order = COLOUR_ORDER_BGR)
{
    const Bytes pillow = file_bytes(fixture(c.name + ".srgb"));
    // A fatal assertion leaves only this helper, not the test that called it; it is needed because
    // the loop below indexes both buffers by one size.
    ASSERT_EQ(got.rows.size(), pillow.size());
    int worst = 0;
    size_t fourth_wrong = 0, apart = 0;
    for (size_t i = 0; i + 4 <= pillow.size(); i += 4) {
        for (int k = 0; k < 3; ++k) {
            // Pillow's file is R, G, B, A whatever the order under test, so for BGR byte 0 is
            // compared with Pillow's byte 2, and byte 2 with byte 0.
            const int d = abs(got.rows[i + k] - pillow[i + (order == COLOUR_ORDER_BGR ? 2 - k : k)]);
            worst = std::max(worst, d);
            apart += d != 0;
        }
        // For CMYK the fourth byte came in as K, so it must come out as 255. The source is not
        // read in that case, which lets a caller pass it empty.
        fourth_wrong += got.rows[i + 3] != (opaque ? 255 : source[i + 3]);
    }
    printf("%-12s %s %zu channels, %zu a level from Pillow's, worst %d\n", c.name.c_str(),
           order == COLOUR_ORDER_BGR ? "BGR" : "RGB", pillow.size() / 4 * 3, apart, worst);
    EXPECT_LE(worst, 1) << c.name;
    EXPECT_EQ(fourth_wrong, 0u) << c.name;
}

TEST(ColourTransform, WithinALevelOfPillowsImageCmsForEveryProfileKind)
{
    const std::vector<Case> cases = manifest();
    ASSERT_EQ(cases.size(), 8u);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The intent Pillow was given is the one the transform picks.
        EXPECT_EQ(c.intent == 0, c.kind == "cmyk");
        const Bytes profile = file_bytes(fixture(c.name + ".icc"));
        colour_heap_reset();
        // Comparing pixels alone would not show a profile taking the wrong route, as Little CMS
        // would give close results too. So each kind is also held to the path meant for it.
        const ColourPath expected = c.kind == "rgb"    ? COLOUR_PATH_MATRIX_SHAPER
                                    : c.kind == "grey" ? COLOUR_PATH_GREY_TABLE
                                                       : COLOUR_PATH_LITTLE_CMS;
        // Grey and CMYK sources have the same bytes in both rounds; for them the order changes
        // only how the result is laid out.
        for (ColourOrder order : {COLOUR_ORDER_BGR, COLOUR_ORDER_RGB}) {
            const Bytes rows = source_rows(c, false, order);
            const Converted got = convert(profile, source_of(c), rows, order);
            ASSERT_EQ(got.verdict, COLOUR_CONVERT);
            EXPECT_EQ(got.path, expected);
            expect_as_pillow(c, got, rows, c.kind == "cmyk", order);
        }
        if (c.kind == "cmyk") {
            // Adobe's inverted CMYK gives the same colours.
            const Converted inverted = convert(profile, COLOUR_SOURCE_CMYK_INVERTED, source_rows(c, true));
            ASSERT_EQ(inverted.verdict, COLOUR_CONVERT);
            expect_as_pillow(c, inverted, {}, true);
        }
        EXPECT_EQ(colour_heap_counts().live, 0u);
    }
}

TEST(ColourTransform, RowInToRowOutEqualsInPlaceAtEveryWidth)
{
    // One profile for each of the three paths: matrix tables, grey table and Little CMS.
    for (const char* name : {"display_p3", "grey", "cmyk_v4"}) {
        SCOPED_TRACE(name);
        const Case c = named(name);
        const Bytes profile = file_bytes(fixture(c.name + ".icc"));
        const Bytes rows = source_rows(c);
        ColourTransform* t = nullptr;
        ASSERT_EQ(colour_transform_create(profile.data(), profile.size(), source_of(c), COLOUR_ORDER_BGR, &t), COLOUR_CONVERT);
        for (uint32_t width : {1u, 2u, 3u, 5u, 64u, 511u}) {
            // The input is a block of exactly the row's size, and the output starts as 0xCC, so a
            // pixel left unwritten differs from the row converted in place. The last check shows
            // that the input was not changed.
            const ExactCopy in(rows.data(), width * 4);
            Bytes out(width * 4, 0xCC), in_place(rows.begin(), rows.begin() + width * 4);
            colour_transform_row(t, in.data(), out.data(), width);
            colour_transform_row(t, in_place.data(), in_place.data(), width);
            EXPECT_EQ(out, in_place) << width;
            EXPECT_EQ(Bytes(in.data(), in.data() + in.size()), Bytes(rows.begin(), rows.begin() + width * 4));
        }
        colour_transform_free(t);
    }
}

// Every B, G, R combination with a varying fourth byte.
Bytes every_colour()
{
    // 16777216 colours of four bytes, 64 MiB in all. The low, middle and high bytes of the counter
    // become B, G and R.
    Bytes rows(4u << 24);
    for (uint32_t i = 0; i < (1u << 24); ++i) {
        rows[4 * i] = static_cast<uint8_t>(i);
        rows[4 * i + 1] = static_cast<uint8_t>(i >> 8);
        rows[4 * i + 2] = static_cast<uint8_t>(i >> 16);
        rows[4 * i + 3] = static_cast<uint8_t>(i * 13);
    }
    return rows;
}

TEST(ColourTransform, OwnTablesStayWithinALevelOfLittleCmsOnEveryColour)
{
    const Bytes colours = every_colour();
    const struct {
        const char* name;
        ColourOrder order;
    } runs[] = {{"adobe_v4", COLOUR_ORDER_BGR}, {"display_p3", COLOUR_ORDER_BGR}, {"prophoto", COLOUR_ORDER_BGR},
                {"prophoto", COLOUR_ORDER_RGB}};
    for (const auto& run : runs) {
        SCOPED_TRACE(std::string(run.name) + (run.order == COLOUR_ORDER_RGB ? " RGB" : " BGR"));
        const Case c = named(run.name);
        const Bytes profile = file_bytes(fixture(c.name + ".icc"));
        const Converted ours = convert(profile, COLOUR_SOURCE_RGB, colours, run.order);
        // Without this, a profile that fell back to Little CMS would be compared with Little CMS
        // itself and pass without testing the tables.
        ASSERT_EQ(ours.path, COLOUR_PATH_MATRIX_SHAPER);

        cmsHPROFILE source = cmsOpenProfileFromMem(profile.data(), static_cast<cmsUInt32Number>(profile.size()));
        cmsHPROFILE srgb = cmsCreate_sRGBProfile();
        const cmsUInt32Number format = run.order == COLOUR_ORDER_RGB ? TYPE_RGBA_8 : TYPE_BGRA_8;
        // Uses the intent and flags from the manifest, the same as Pillow was given, so a
        // difference comes from the tables and not from the settings.
        cmsHTRANSFORM library = cmsCreateTransform(source, format, srgb, format, c.intent, c.flags);
        ASSERT_NE(library, nullptr);
        // Only the first three bytes of a pixel are compared below; Little CMS does not carry
        // extra channels over unless a flag asks for it.
        Bytes theirs = colours;
        cmsDoTransform(library, colours.data(), theirs.data(), 1u << 24);
        cmsDeleteTransform(library);
        cmsCloseProfile(srgb);
        cmsCloseProfile(source);

        // 50331648 channels are compared, so the limit at the end comes to 1006632, just under two
        // in a hundred.
        size_t off_by_one = 0;
        int worst = 0;
        for (size_t i = 0; i < colours.size(); i += 4)
            for (int k = 0; k < 3; ++k) {
                const int d = abs(ours.rows[i + k] - theirs[i + k]);
                worst = std::max(worst, d);
                off_by_one += d == 1;
            }
        EXPECT_LE(worst, 1);
        // Most agree exactly; a level apart is rounding, not drift.
        EXPECT_LT(off_by_one, colours.size() / 4 * 3 / 50);
    }
}

TEST(ColourTransform, EveryRowPassGivesTheSameBytes)
{
    // Tables with negative, out-of-range and offset sums, so every clamp is met.
    MatrixShaperTables tables;
    // A first channel at 255 alone adds 1.2 * 1.6 = 1.92 to its own sum, far above one, while the
    // negative entries pull other sums below zero.
    double linear[3][256], matrix[3][3] = {{1.6, -0.5, 0.1}, {-0.3, 1.4, -0.2}, {0.1, -0.6, 1.7}};
    const double offset[3] = {0.001, -0.002, 0};
    double rounds_up[255];
    for (int v = 0; v < 256; ++v)
        for (int ch = 0; ch < 3; ++ch)
            linear[ch][v] = (v / 255.0) * (v / 255.0) * (1.2 - 0.1 * ch);
    // The 255 borders between 256 output levels: the linear value at which a level rounds up to
    // the next. They are squared because the curve here is a square; the first is (0.5 / 255)
    // squared.
    for (int level = 0; level < 255; ++level)
        rounds_up[level] = ((level + 0.5) / 255) * ((level + 0.5) / 255);
    ASSERT_TRUE(matrix_shaper_build(linear, matrix, offset, rounds_up, &tables));
    const Bytes colours = every_colour();
    const MatrixShaperRow simd_pass = matrix_shaper_pass();
    MatrixShaperRow plain_pass;
    {
        // Forces the plain choice only while this block lasts. The function pointer it yields
        // stays usable afterwards, so both passes can be run side by side.
        const ForcedPaths forced(CodePaths::plain);
        plain_pass = matrix_shaper_pass();
    }
    ASSERT_NE(simd_pass, plain_pass) << "this machine would test the plain pass twice";
    Bytes fast(colours.size()), plain(colours.size());
    simd_pass(tables, colours.data(), fast.data(), 1u << 24);
    plain_pass(tables, colours.data(), plain.data(), 1u << 24);
    EXPECT_EQ(fast, plain);
    // Checking the fast result is enough for both, since the two were just found equal.
    size_t fourth_wrong = 0;
    for (size_t i = 3; i < colours.size(); i += 4)
        fourth_wrong += fast[i] != colours[i];
    EXPECT_EQ(fourth_wrong, 0u);
    // Odd widths end in the plain pass.
    for (uint32_t width : {1u, 3u, 7u}) {
        // These short rows are converted in place, where the long run above wrote to a second
        // buffer.
        Bytes a(colours.begin(), colours.begin() + width * 4), b = a;
        simd_pass(tables, a.data(), a.data(), width);
        plain_pass(tables, b.data(), b.data(), width);
        EXPECT_EQ(a, b) << width;
    }
}

TEST(ColourTransform, TablesRefuseNumbersThatCouldOverflow)
{
    MatrixShaperTables tables;
    double linear[3][256] = {}, matrix[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, offset[3] = {};
    double rounds_up[255];
    for (int level = 0; level < 255; ++level)
        rounds_up[level] = (level + 0.5) / 255;
    for (int v = 0; v < 256; ++v)
        linear[0][v] = linear[1][v] = linear[2][v] = v / 255.0;
    // The untouched numbers must be accepted first. Each refusal below then comes from the one
    // value changed, which is put back before the next is tried.
    EXPECT_TRUE(matrix_shaper_build(linear, matrix, offset, rounds_up, &tables));
    matrix[1][2] = 17;
    EXPECT_FALSE(matrix_shaper_build(linear, matrix, offset, rounds_up, &tables));
    matrix[1][2] = 0;
    // NaN is false in every ordered comparison, so a check that only asks whether a value is too
    // large would let it through.
    linear[2][255] = NAN;
    EXPECT_FALSE(matrix_shaper_build(linear, matrix, offset, rounds_up, &tables));
    linear[2][255] = 1;
    // The borders must rise strictly. With 99 and 100 equal, no value would be left that rounds to
    // level 100.
    rounds_up[100] = rounds_up[99];
    EXPECT_FALSE(matrix_shaper_build(linear, matrix, offset, rounds_up, &tables));
}

// The profile padded to size bytes, its header saying so.
Bytes padded(Bytes profile, size_t size)
{
    // Bytes 0 to 3 of an ICC header hold the profile's size, high byte first: 6 MiB is 00 60 00
    // 00. They are kept true so that a refusal is due to the limit and not to a size that
    // disagrees. The new size must not be below the old one, or the profile is cut.
    profile.resize(size, 0);
    profile[0] = static_cast<uint8_t>(size >> 24);
    profile[1] = static_cast<uint8_t>(size >> 16);
    profile[2] = static_cast<uint8_t>(size >> 8);
    profile[3] = static_cast<uint8_t>(size);
    return profile;
}

TEST(ColourTransform, ProfilesThatLeaveTheNumbersAlone)
{
    const Bytes adobe = file_bytes(fixture("adobe_v2.icc"));
    const Bytes grey = file_bytes(fixture("grey.icc"));
    const Bytes cmyk = file_bytes(fixture("cmyk_v4.icc"));
    // The rows at the limit and one byte over it belong together: the same padding converts in one
    // and is refused in the other, so the padding itself is not the cause. Offset 12, changed for
    // two rows, is the header's device class.
    struct Verdict {
        const char* name;
        Bytes profile;
        ColourSource source;
        ColourVerdict expected;
    } cases[] = {
        {"colord's sRGB", file_bytes(installed_profile("colord/sRGB.icc")), COLOUR_SOURCE_RGB, COLOUR_AS_SRGB},
        {"argyll's sRGB", file_bytes(installed_profile("argyll/ref/sRGB.icm")), COLOUR_SOURCE_RGB, COLOUR_AS_SRGB},
        {"RGB profile on grey pixels", adobe, COLOUR_SOURCE_GREY, COLOUR_UNUSABLE},
        {"grey profile on RGB pixels", grey, COLOUR_SOURCE_RGB, COLOUR_UNUSABLE},
        {"CMYK profile on RGB pixels", cmyk, COLOUR_SOURCE_RGB, COLOUR_UNUSABLE},
        {"RGB profile on CMYK pixels", adobe, COLOUR_SOURCE_CMYK, COLOUR_UNUSABLE},
        {"device link", with_word(adobe, 12, "link"), COLOUR_SOURCE_RGB, COLOUR_UNUSABLE},
        {"abstract", with_word(adobe, 12, "abst"), COLOUR_SOURCE_RGB, COLOUR_UNUSABLE},
        {"Lab to Lab", file_bytes(installed_profile("argyll/ref/lab2lab.icm")), COLOUR_SOURCE_RGB, COLOUR_UNUSABLE},
        {"shorter than a header", Bytes(adobe.begin(), adobe.begin() + 127), COLOUR_SOURCE_RGB, COLOUR_UNUSABLE},
        {"6 MiB", padded(adobe, 6u << 20), COLOUR_SOURCE_RGB, COLOUR_UNUSABLE},
        {"one byte over the limit", padded(adobe, ICC_PROFILE_MAX_BYTES + 1), COLOUR_SOURCE_RGB, COLOUR_UNUSABLE},
        {"at the limit", padded(adobe, ICC_PROFILE_MAX_BYTES), COLOUR_SOURCE_RGB, COLOUR_CONVERT},
    };
    for (const Verdict& c : cases) {
        SCOPED_TRACE(c.name);
        // Reset for each row, so that the allocation count checked below belongs to this profile
        // alone.
        colour_heap_reset();
        ColourTransform* t = nullptr;
        EXPECT_EQ(colour_transform_create(c.profile.data(), c.profile.size(), c.source, COLOUR_ORDER_BGR, &t), c.expected);
        EXPECT_EQ(t != nullptr, c.expected == COLOUR_CONVERT);
        // Reached with a null t for every refused profile, so colour_transform_free has to accept
        // null.
        colour_transform_free(t);
        EXPECT_EQ(colour_heap_counts().live, 0u);
        // Nothing is asked of Little CMS for an sRGB or oversized profile.
        if (c.expected == COLOUR_AS_SRGB || c.profile.size() > ICC_PROFILE_MAX_BYTES) {
            EXPECT_EQ(colour_heap_counts().allocations, 0u);
        }
    }
    ColourTransform* t = nullptr;
    // A picture without a profile: a null pointer of length zero must give a verdict and not be
    // read.
    EXPECT_EQ(colour_transform_create(nullptr, 0, COLOUR_SOURCE_RGB, COLOUR_ORDER_BGR, &t), COLOUR_UNUSABLE);
}

// A made transform must convert without fault; nothing may stay allocated.
void expect_survives(const Bytes& profile, ColourSource source)
{
    colour_heap_reset();
    ColourTransform* t = nullptr;
    // A heap block of exactly the damaged length, so AddressSanitizer sees a read past the cut.
    // For length zero, data() is null.
    const ExactCopy copy(profile.data(), profile.size());
    const ColourVerdict verdict = colour_transform_create(copy.data(), copy.size(), source, COLOUR_ORDER_BGR, &t);
    // No allocation is made to fail here, so this verdict would mean that the damage itself was
    // reported as lack of memory. Converting and refusing are both accepted, as damage may fall in
    // bytes that do not matter.
    EXPECT_NE(verdict, COLOUR_NO_MEMORY);
    if (verdict == COLOUR_CONVERT) {
        Bytes row(4 * 300);
        for (size_t i = 0; i < row.size(); ++i)
            row[i] = static_cast<uint8_t>(i * 11);
        colour_transform_row(t, row.data(), row.data(), 300);
    }
    colour_transform_free(t);
    EXPECT_EQ(colour_heap_counts().live, 0u);
}

TEST(ColourTransform, TruncatedProfilesNeitherCrashNorLeak)
{
    for (const char* name : {"adobe_v4", "display_p3", "grey_v4", "cmyk_v4", "cmyk_swop"}) {
        SCOPED_TRACE(name);
        const Case c = named(name);
        const Bytes profile = file_bytes(fixture(c.name + ".icc"));
        // Larger profiles are cut in larger steps to bound the number of runs. The steps are odd,
        // so the cuts fall at every offset within a four-byte field.
        const size_t step = profile.size() > 20000 ? 4099 : profile.size() > 4000 ? 61 : 7;
        for (size_t n = 0; n < profile.size(); n += step)
            expect_survives(Bytes(profile.begin(), profile.begin() + n), source_of(c));
    }
}

TEST(ColourTransform, CorruptedProfilesNeitherCrashNorLeak)
{
    // A fixed seed, so a failing trial comes back with the same damage on the next run.
    std::mt19937 random(15);
    for (const char* name : {"adobe_v4", "display_p3", "grey", "cmyk_v4"}) {
        SCOPED_TRACE(name);
        const Case c = named(name);
        const Bytes profile = file_bytes(fixture(c.name + ".icc"));
        for (int trial = 0; trial < 150; ++trial) {
            Bytes damaged = profile;
            // One to eight changes a trial. The value XORed in is 1 to 255, never zero, so each
            // change alters its byte, though two may hit the same one.
            const int flips = 1 + trial % 8;
            for (int f = 0; f < flips; ++f)
                damaged[random() % damaged.size()] ^= static_cast<uint8_t>(1 + random() % 255);
            expect_survives(damaged, source_of(c));
        }
    }
}

TEST(ColourTransform, EveryFailedAllocationFailsTheTransformAndLeaksNothing)
{
    for (const char* name : {"display_p3", "grey_v4", "cmyk_v4"}) {
        SCOPED_TRACE(name);
        const Case c = named(name);
        const Bytes profile = file_bytes(fixture(c.name + ".icc"));
        // A first run without failures counts the allocations that one transform makes. The count
        // does not go down when blocks are freed, so it can be read after colour_transform_free.
        colour_heap_reset();
        ColourTransform* t = nullptr;
        ASSERT_EQ(colour_transform_create(profile.data(), profile.size(), source_of(c), COLOUR_ORDER_BGR, &t), COLOUR_CONVERT);
        colour_transform_free(t);
        const size_t allocations = colour_heap_counts().allocations;
        ASSERT_GT(allocations, 10u);
        for (size_t n = 1; n <= allocations; ++n) {
            // Only allocation n fails and later ones succeed again, so the code must remember the
            // failure and not depend on the next request failing too.
            colour_heap_reset(n);
            // Cleared so that the null check below speaks of this run.
            t = nullptr;
            ASSERT_EQ(colour_transform_create(profile.data(), profile.size(), source_of(c), COLOUR_ORDER_BGR, &t), COLOUR_NO_MEMORY)
                << n << " of " << allocations;
            EXPECT_EQ(t, nullptr);
            // A fatal check inside the loop: it stops at the first allocation whose failure leaves
            // a block behind, and prints which one.
            ASSERT_EQ(colour_heap_counts().live, 0u) << n;
        }
    }
}

}  // namespace
