// Which profiles count as sRGB: the real ones installed by the machine's
// packages, and variants made with this machine's Little CMS that differ
// from sRGB in one thing only (description, primaries, curve, class,
// colour space, version). Cuts at every length read inside the profile.
#include <gtest/gtest.h>

#include <lcms2.h>
#include <stdlib.h>

#include <string>

#include "reader/colour/colour_transform.h"
#include "reader/colour/srgb_profile.h"
#include "tests/native/colour_files.h"

namespace {

// Takes the profile over: it is closed here, so a caller's handle is dead afterwards and a second
// variant needs a newly created profile.
Bytes saved(cmsHPROFILE profile)
{
    // Little CMS is asked twice: with no buffer it only reports the size needed, and the second
    // call fills a buffer of that size.
    cmsUInt32Number size = 0;
    EXPECT_TRUE(cmsSaveProfileToMem(profile, nullptr, &size));
    Bytes bytes(size);
    EXPECT_TRUE(cmsSaveProfileToMem(profile, bytes.data(), &size));
    cmsCloseProfile(profile);
    return bytes;
}

// Sets the description tag to a single US English text. The profile stays open and still belongs
// to the caller.
void describe(cmsHPROFILE profile, const char* text)
{
    // Writing the tag stores a duplicate of the text, so this one must be freed here.
    cmsMLU* mlu = cmsMLUalloc(nullptr, 1);
    cmsMLUsetASCII(mlu, "en", "US", text);
    cmsWriteTag(profile, cmsSigProfileDescriptionTag, mlu);
    cmsMLUfree(mlu);
}

// Each entry is x, y, Y. The two sets differ in green alone, so a case that swaps them moves only
// that corner of the gamut.
const cmsCIExyYTRIPLE SRGB_PRIMARIES = {{0.64, 0.33, 1}, {0.30, 0.60, 1}, {0.15, 0.06, 1}};
const cmsCIExyYTRIPLE ADOBE_PRIMARIES = {{0.64, 0.33, 1}, {0.21, 0.71, 1}, {0.15, 0.06, 1}};

enum CurveKind { SRGB_CURVE, GAMMA_22 };

// An RGB display profile of the given primaries (D65 white) and curve,
// its green colorant (as the profile stores it, adapted to D50) moved by
// green_x in X.
Bytes rgb_profile(const cmsCIExyYTRIPLE& primaries, CurveKind kind, const char* text, double version,
                  double green_x = 0)
{
    cmsCIExyY d65;
    cmsWhitePointFromTemp(&d65, 6504);
    // Parameters g, a, b, c, d of Little CMS's curve type 4: (a*x + b)^g from d upwards, c*x below
    // it. An input of 1 gives (1/1.055 + 0.055/1.055)^2.4 = 1, and 0.04045 gives about 0.0031 by
    // either branch.
    const cmsFloat64Number srgb_params[5] = {2.4, 1 / 1.055, 0.055 / 1.055, 1 / 12.92, 0.04045};
    cmsToneCurve* curve = kind == SRGB_CURVE ? cmsBuildParametricToneCurve(nullptr, 4, srgb_params)
                                             : cmsBuildGamma(nullptr, 2.2);
    // Red, green and blue share one curve. The profile keeps its own copy, so a single free after
    // creation is enough.
    cmsToneCurve* curves[3] = {curve, curve, curve};
    cmsHPROFILE profile = cmsCreateRGBProfile(&d65, &primaries, curves);
    cmsFreeToneCurve(curve);
    describe(profile, text);
    cmsSetProfileVersion(profile, version);
    if (green_x != 0) {
        // The pointer read belongs to the profile, so the value is copied, changed and written
        // back as a new tag. The shift applies to the adapted XYZ colorant, not to the x, y
        // primaries above.
        cmsCIEXYZ green = *static_cast<const cmsCIEXYZ*>(cmsReadTag(profile, cmsSigGreenColorantTag));
        green.X += green_x;
        cmsWriteTag(profile, cmsSigGreenColorantTag, &green);
    }
    return saved(profile);
}

bool is_srgb(const Bytes& profile)
{
    const ExactCopy copy(profile.data(), profile.size());
    return icc_profile_is_srgb(copy.data(), copy.size());
}

TEST(SrgbProfile, TheInstalledSrgbProfilesAndNoOther)
{
    struct Case {
        const char* file;
        bool srgb;
    } cases[] = {
        {"colord/sRGB.icc", true},                 // "sRGB", v4
        {"sRGB.icc", true},                        // icc-profiles-free, v2
        {"ghostscript/srgb.icc", true},            // "Artifex Software sRGB ICC Profile"
        {"ghostscript/default_rgb.icc", true},
        {"argyll/ref/sRGB.icm", true},             // a description of its own: by the numbers
        {"colord/Rec709.icc", false},              // sRGB's primaries, another curve
        {"colord/AdobeRGB1998.icc", false},
        {"compatibleWithAdobeRGB1998.icc", false},
        {"argyll/ref/DisplayP3.icm", false},
        {"colord/ProPhotoRGB.icc", false},
        {"ghostscript/esrgb.icc", false},
        {"ghostscript/sgray.icc", false},          // "sGray": not RGB
        {"ghostscript/default_cmyk.icc", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const Bytes profile = file_bytes(installed_profile(c.file));
        // Stops at an empty read, which would otherwise agree with the false rows without testing
        // a profile.
        ASSERT_FALSE(profile.empty());
        EXPECT_EQ(is_srgb(profile), c.srgb);
    }
}

TEST(SrgbProfile, DescriptionHeaderAndNumbersEachCount)
{
    cmsHPROFILE builtin = cmsCreate_sRGBProfile();   // "sRGB built-in"
    const Bytes builtin_v4 = saved(builtin);
    // Created anew because saved() closed the first one. Only the version differs between the two.
    builtin = cmsCreate_sRGBProfile();
    cmsSetProfileVersion(builtin, 2.1);
    const Bytes builtin_v2 = saved(builtin);
    cmsToneCurve* gamma = cmsBuildGamma(nullptr, 2.2);
    cmsHPROFILE grey = cmsCreateGrayProfile(cmsD50_xyY(), gamma);
    cmsFreeToneCurve(gamma);
    // Here the name is the only thing that speaks for sRGB; the colour space has to rule the
    // profile out.
    describe(grey, "sRGB");
    const Bytes grey_named_srgb = saved(grey);
    // The rows pin how name and numbers combine. A known name still needs sRGB's primaries but not
    // its curve: gamma 2.2 passes, Adobe's green does not. An unknown name needs both, with
    // green's X allowed to be 0.001 off but not 0.015. The with_word rows alter one ICC header
    // field of an accepted profile, by byte offset: 12 is the class, 20 the connection space, 36
    // the signature, which should read "acsp".
    struct Case {
        const char* name;
        Bytes profile;
        bool srgb;
    } cases[] = {
        {"Little CMS's own, v4", builtin_v4, true},
        {"Little CMS's own, v2", builtin_v2, true},
        {"HP's name, v2", rgb_profile(SRGB_PRIMARIES, SRGB_CURVE, "sRGB IEC61966-2.1", 2.1), true},
        {"name in another case, trailing space", rgb_profile(SRGB_PRIMARIES, SRGB_CURVE, "SRGB2014 ", 4.3), true},
        {"unknown name, sRGB's numbers, v2", rgb_profile(SRGB_PRIMARIES, SRGB_CURVE, "Camera RGB", 2.1), true},
        {"unknown name, sRGB's numbers, v4", rgb_profile(SRGB_PRIMARIES, SRGB_CURVE, "Camera RGB", 4.3), true},
        {"unknown name, gamma 2.2", rgb_profile(SRGB_PRIMARIES, GAMMA_22, "Camera RGB", 2.1), false},
        // Green 0.015 away: close to sRGB's, and yet converting it moves
        // saturated colours by many levels.
        {"unknown name, sRGB's curve, green 0.015 off",
         rgb_profile(SRGB_PRIMARIES, SRGB_CURVE, "Camera RGB", 2.1, 0.015), false},
        {"the same, v4", rgb_profile(SRGB_PRIMARIES, SRGB_CURVE, "Camera RGB", 4.3, 0.015), false},
        {"green 0.001 off, within a profile's rounding", rgb_profile(SRGB_PRIMARIES, SRGB_CURVE, "Camera RGB", 2.1, 0.001),
         true},
        {"sRGB's name and primaries, gamma 2.2", rgb_profile(SRGB_PRIMARIES, GAMMA_22, "sRGB", 2.1), true},
        {"sRGB's name, Adobe's primaries", rgb_profile(ADOBE_PRIMARIES, SRGB_CURVE, "sRGB IEC61966-2.1", 2.1),
         false},
        {"a name that only starts like one", rgb_profile(ADOBE_PRIMARIES, SRGB_CURVE, "sRGB wide", 2.1), false},
        {"grey named sRGB", grey_named_srgb, false},
        {"device link class", with_word(builtin_v4, 12, "link"), false},
        {"abstract class", with_word(builtin_v4, 12, "abst"), false},
        {"output class", with_word(builtin_v4, 12, "prtr"), false},
        {"no profile signature", with_word(builtin_v4, 36, "acsq"), false},
        {"Lab connection space", with_word(builtin_v4, 20, "Lab "), true},
        {"another connection space", with_word(builtin_v4, 20, "RGB "), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(is_srgb(c.profile), c.srgb);
    }
}

TEST(SrgbProfile, PrimariesALittleOffSrgbsAreConverted)
{
    // Taken for sRGB, such a picture would skip a conversion that moves its
    // saturated colours by many levels.
    const Bytes near = rgb_profile(SRGB_PRIMARIES, SRGB_CURVE, "Camera RGB", 2.1, 0.015);
    // Starts null, so the check below shows that the call itself supplied a transform.
    ColourTransform* transform = nullptr;
    ASSERT_TRUE(colour_transform_create(near.data(), near.size(), COLOUR_SOURCE_RGB, COLOUR_ORDER_BGR, &transform));
    ASSERT_NE(transform, nullptr);
    uint8_t green[4] = {0, 255, 0, 255};  // B, G, R, A
    // Converted in place: source and destination are the same pixel.
    colour_transform_row(transform, green, green, 1);
    colour_transform_free(transform);
    // Sums how far the three channels moved; alpha is left out. A result of 20, 250, 3 would count
    // 20 + 5 + 3 = 28.
    EXPECT_GT(abs(green[0] - 0) + abs(green[1] - 255) + abs(green[2] - 0), 10) << "sRGB's green, converted";
}

TEST(SrgbProfile, EveryCutReadsInsideTheProfileAndOnlyWholeOnesCount)
{
    cmsHPROFILE v2 = cmsCreate_sRGBProfile();
    cmsSetProfileVersion(v2, 2.1);
    for (const Bytes& profile : {saved(cmsCreate_sRGBProfile()), saved(v2), file_bytes(installed_profile("sRGB.icc"))}) {
        // The bound is inclusive, so the last round passes the whole profile, the one length that
        // must be accepted. An empty installed file would fail there at once, with n and the size
        // both 0.
        for (size_t n = 0; n <= profile.size(); ++n) {
            const ExactCopy cut(profile.data(), n);
            const bool srgb = icc_profile_is_srgb(cut.data(), cut.size());
            if (n == profile.size()) {
                EXPECT_TRUE(srgb);
            } else if (n < 132) {
                // An ICC header is 128 bytes and the tag count takes four more, so a shorter cut
                // cannot name a single tag. Longer cuts are run for their reads, with no verdict
                // asserted.
                EXPECT_FALSE(srgb) << n;
            }
        }
    }
    // No data at all is a plain no, even with a null pointer.
    EXPECT_FALSE(icc_profile_is_srgb(nullptr, 0));
}

}  // namespace
