// The profile finders of JPEG, PNG, WebP and BMP: on files Pillow (BMP:
// ImageMagick) wrote with a profile (the exact bytes back), on hand-made containers for each way a
// file can be wrong, and cut at every length (AddressSanitizer watches
// each call on an exactly sized copy). JPEG's rules are checked against
// libjpeg-turbo's own jpeg_read_icc_profile on the same files.
#include <gtest/gtest.h>

#include <setjmp.h>
#include <stdio.h>
#include <string.h>

#include <jpeglib.h>
#include <zlib.h>

#include "reader/meta/bmp_icc.h"
#include "reader/colour/colour_memory.h"
#include "reader/meta/jpeg_icc.h"
#include "reader/meta/png_icc.h"
#include "reader/meta/webp_icc.h"
#include "tests/native/colour_files.h"
#include "tests/native/colour_heap.h"
#include "tests/native/png_chunks.h"

namespace {

// Base names of the fixtures: each has an .icc file with the expected bytes beside the image files
// that carry it. The BMP test lists its own names, without the grey ones.
const char* const EMBEDDED[] = {"adobe_v4", "adobe_v2", "display_p3", "prophoto", "grey", "grey_v4"};

// What a finder said: what it saw and, for a refusal, why.
struct Search {
    // Both fields count in a comparison, so a file refused for the wrong reason fails its test
    // too.
    ProfileSearch found;
    Reason reason;
    bool operator==(const Search& other) const { return found == other.found && reason == other.reason; }
};

// Lets GoogleTest print a Search in words when a check fails. It has to stay in the namespace of
// Search to be found, and names is indexed by the enum, so its order must follow ProfileSearch.
std::ostream& operator<<(std::ostream& out, const Search& s)
{
    const char* const names[] = {"absent", "found", "sRGB", "refused"};
    return out << names[s.found] << " (" << status_text(s.reason) << ")";
}

Search searched(ProfileSearch found, const Status& status)
{
    // The reason counts only for a refusal. For other results it is set to REASON_OK, so whatever
    // a finder left in status cannot upset a comparison.
    return {found, found == PROFILE_REFUSED ? status.reason : REASON_OK};
}

const Search ABSENT = {PROFILE_ABSENT, REASON_OK};
const Search FOUND = {PROFILE_FOUND, REASON_OK};
const Search SRGB = {PROFILE_SRGB, REASON_OK};
const Search MALFORMED = {PROFILE_REFUSED, REASON_MALFORMED};
const Search TOO_LARGE = {PROFILE_REFUSED, REASON_TOO_LARGE};
const Search NO_MEMORY = {PROFILE_REFUSED, REASON_NO_MEMORY};

// A small profile-like payload: its first word is its size, as in a profile.
Bytes fake_profile(size_t size, uint8_t seed)
{
    Bytes p(size);
    // The bytes step by 7 and repeat after 256, so pieces joined in the wrong order do not match.
    // size must be at least 4 for the size word.
    for (size_t i = 0; i < size; ++i)
        p[i] = static_cast<uint8_t>(seed + i * 7);
    // Big-endian: 3000 is 0x0BB8 and gives 00 00 0B B8. Some tests rely on this word differing
    // from the real length.
    p[0] = static_cast<uint8_t>(size >> 24);
    p[1] = static_cast<uint8_t>(size >> 16);
    p[2] = static_cast<uint8_t>(size >> 8);
    p[3] = static_cast<uint8_t>(size);
    return p;
}

// ---- JPEG ----

struct LibjpegFail {
    // Must stay the first member: libjpeg hands back a pointer to base, and libjpeg_exit casts it
    // to the whole struct.
    jpeg_error_mgr base;
    jmp_buf escape;
};

// libjpeg does not expect error_exit to return, and the default one ends the process. This one
// jumps back to the setjmp in libjpeg_profile instead.
void libjpeg_exit(j_common_ptr cinfo)
{
    longjmp(reinterpret_cast<LibjpegFail*>(cinfo->err)->escape, 1);
}

// Damaged files are expected here, so libjpeg's messages are dropped.
void libjpeg_quiet(j_common_ptr) {}

// An 8x8 grey JPEG from libjpeg, with no APP2 segment.
Bytes tiny_jpeg()
{
    jpeg_compress_struct c;
    jpeg_error_mgr err;
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    // With a null buffer libjpeg allocates one itself, which the caller has to free.
    jpeg_mem_dest(&c, &out, &size);
    c.image_width = 8;
    c.image_height = 8;
    c.input_components = 1;
    c.in_color_space = JCS_GRAYSCALE;
    jpeg_set_defaults(&c);
    jpeg_start_compress(&c, TRUE);
    uint8_t row[8] = {0, 32, 64, 96, 128, 160, 192, 255};
    for (int y = 0; y < 8; ++y) {
        JSAMPROW r = row;
        jpeg_write_scanlines(&c, &r, 1);
    }
    jpeg_finish_compress(&c);
    // out and size are final only after jpeg_finish_compress, and the bytes are copied before the
    // buffer is freed.
    Bytes jpeg(out, out + size);
    jpeg_destroy_compress(&c);
    free(out);
    return jpeg;
}

Bytes segment(uint8_t marker, const Bytes& payload)
{
    // The length is big-endian and counts its own two bytes but not the marker: a 3-byte payload
    // gives 00 05. A payload can be 65,533 bytes at most.
    Bytes s = {0xFF, marker, static_cast<uint8_t>((payload.size() + 2) >> 8),
               static_cast<uint8_t>(payload.size() + 2)};
    s.insert(s.end(), payload.begin(), payload.end());
    return s;
}

Bytes icc_segment(int number, int count, const Bytes& piece)
{
    // The 12 signature bytes, zero included, and the two numbers make a 14-byte head before the
    // piece. Pieces are numbered from 1, and each number is cut to one byte, which lets the tests
    // write impossible ones.
    Bytes payload = {'I', 'C', 'C', '_', 'P', 'R', 'O', 'F', 'I', 'L', 'E', 0,
                     static_cast<uint8_t>(number), static_cast<uint8_t>(count)};
    payload.insert(payload.end(), piece.begin(), piece.end());
    return segment(0xE2, payload);
}

Bytes slice(const Bytes& p, size_t from, size_t to)
{
    // from is included and to is not, so slices that share a border join without gap or overlap.
    return Bytes(p.begin() + from, p.begin() + to);
}

// The JPEG with segments put right after its SOI (or, with after_scan, just
// before its EOI).
Bytes jpeg_with(const std::vector<Bytes>& segments, bool after_scan = false)
{
    Bytes jpeg = tiny_jpeg();
    // SOI and EOI are two bytes each, so offset 2 is just behind the first and size - 2 just
    // before the last.
    const size_t at = after_scan ? jpeg.size() - 2 : 2;
    Bytes all;
    for (const Bytes& s : segments)
        all.insert(all.end(), s.begin(), s.end());
    jpeg.insert(jpeg.begin() + at, all.begin(), all.end());
    return jpeg;
}

// libjpeg-turbo's answer: true with the profile, or false.
bool libjpeg_profile(const Bytes& jpeg, Bytes* profile)
{
    jpeg_decompress_struct d;
    LibjpegFail fail;
    d.err = jpeg_std_error(&fail.base);
    fail.base.error_exit = libjpeg_exit;
    fail.base.output_message = libjpeg_quiet;
    JOCTET* data = nullptr;
    unsigned int size = 0;
    // Any libjpeg error from here on lands in this branch and counts as no profile, after the
    // decoder's memory is released.
    if (setjmp(fail.escape)) {
        jpeg_destroy_decompress(&d);
        return false;
    }
    jpeg_create_decompress(&d);
    jpeg_mem_src(&d, jpeg.data(), jpeg.size());
    // Must come before jpeg_read_header: libjpeg drops APP2 segments unless told to keep them, and
    // jpeg_read_icc_profile reads only the kept ones. 0xFFFF keeps them at full length.
    jpeg_save_markers(&d, JPEG_APP0 + 2, 0xFFFF);
    jpeg_read_header(&d, TRUE);
    const bool found = jpeg_read_icc_profile(&d, &data, &size);
    if (found)
        profile->assign(data, data + size);
    // The profile comes from malloc and belongs to the caller. Without one data is still null,
    // which free accepts.
    free(data);
    jpeg_destroy_decompress(&d);
    return found;
}

Search our_profile(const Bytes& jpeg, Bytes* profile)
{
    // jpeg_icc_gather is not given the file again, so the copy has to outlive both calls.
    const ExactCopy copy(jpeg.data(), jpeg.size());
    JpegIccPieces pieces;
    Status status = {};
    const ProfileSearch found = jpeg_icc_pieces(copy.data(), copy.size(), &pieces, &status);
    // Two steps: the first call checks the set and gives the total size, the second joins the
    // pieces into a buffer of that size. profile is left alone unless one was found.
    if (found == PROFILE_FOUND) {
        profile->assign(pieces.total, 0);
        EXPECT_TRUE(jpeg_icc_gather(pieces, profile->data(), profile->size()));
    }
    return searched(found, status);
}

TEST(JpegIcc, PillowsFilesGiveBackTheirProfileEvenSplitOverSegments)
{
    std::vector<std::string> names(std::begin(EMBEDDED), std::end(EMBEDDED));
    names.push_back("cmyk_swop");   // 187,484 bytes: three segments
    names.push_back("cmyk_v4");
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        const Bytes jpeg = file_bytes(fixture(name + ".jpg"));
        // Stops on an empty fixture, so that it is not taken for a fault of the finder.
        ASSERT_FALSE(jpeg.empty());
        Bytes ours;
        ASSERT_EQ(our_profile(jpeg, &ours), FOUND);
        EXPECT_EQ(ours, file_bytes(fixture(name + ".icc")));
    }
}

TEST(JpegIcc, AgreesWithLibjpegOnEveryArrangementOfSegments)
{
    const Bytes p = fake_profile(3000, 1);
    // Three equal thirds of the profile. The cases arrange, drop, double or misnumber them, and a
    // complete set must give back p whatever its order in the file.
    const Bytes a = slice(p, 0, 1000), b = slice(p, 1000, 2000), c = slice(p, 2000, 3000);
    const Bytes exif = segment(0xE1, {'E', 'x', 'i', 'f', 0, 0, 'M', 'M', 0, 42});
    // Also an APP2 segment, but with another signature: the marker alone does not make a piece.
    const Bytes mpf = segment(0xE2, {'M', 'P', 'F', 0, 1, 2, 3});
    struct Case {
        const char* name;
        std::vector<Bytes> segments;
        Search expected;
    } cases[] = {
        {"whole in one segment", {icc_segment(1, 1, p)}, FOUND},
        {"three in order", {icc_segment(1, 3, a), icc_segment(2, 3, b), icc_segment(3, 3, c)}, FOUND},
        {"three out of order", {icc_segment(3, 3, c), icc_segment(1, 3, a), icc_segment(2, 3, b)}, FOUND},
        {"among other segments", {exif, icc_segment(2, 2, slice(p, 1500, 3000)), mpf, icc_segment(1, 2, slice(p, 0, 1500))},
         FOUND},
        {"one missing", {icc_segment(1, 3, a), icc_segment(3, 3, c)}, MALFORMED},
        {"one doubled", {icc_segment(1, 2, a), icc_segment(1, 2, a), icc_segment(2, 2, b)}, MALFORMED},
        {"counts differ", {icc_segment(1, 2, a), icc_segment(2, 3, b)}, MALFORMED},
        {"number zero", {icc_segment(0, 1, p)}, MALFORMED},
        {"number past the count", {icc_segment(1, 2, a), icc_segment(3, 2, b)}, MALFORMED},
        {"count zero", {icc_segment(0, 0, p)}, MALFORMED},
        {"only empty pieces", {icc_segment(1, 2, {}), icc_segment(2, 2, {})}, MALFORMED},
        {"no profile", {exif, mpf}, ABSENT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes jpeg = jpeg_with(c.segments);
        Bytes ours, theirs;
        EXPECT_EQ(our_profile(jpeg, &ours), c.expected);
        // libjpeg answers only yes or no, so its false stands for both ABSENT and MALFORMED.
        EXPECT_EQ(libjpeg_profile(jpeg, &theirs), c.expected == FOUND);
        if (c.expected == FOUND) {
            EXPECT_EQ(ours, p);
            EXPECT_EQ(theirs, p);
        }
    }
}

// Where the finder is stricter than libjpeg, on purpose.
TEST(JpegIcc, RefusesWhatLibjpegWouldPassOver)
{
    const Bytes p = fake_profile(2000, 2);
    // A segment that names itself a piece but is too short to number it:
    // libjpeg skips it and takes the rest; here the set is not consistent.
    Bytes stub = segment(0xE2, {'I', 'C', 'C', '_', 'P', 'R', 'O', 'F', 'I', 'L', 'E', 0, 1});
    // The stub holds the signature and one byte more, 13 where a piece head needs 14. The segment
    // after it is a complete set on its own, which is why libjpeg still succeeds.
    const Bytes with_stub = jpeg_with({stub, icc_segment(1, 1, p)});
    Bytes ours, theirs;
    EXPECT_EQ(our_profile(with_stub, &ours), MALFORMED);
    EXPECT_TRUE(libjpeg_profile(with_stub, &theirs));

    // 65 full segments hold 4,258,735 bytes, over the profile limit.
    const Bytes full = fake_profile(65519, 3);
    std::vector<Bytes> many;
    for (int i = 1; i <= 65; ++i)
        many.push_back(icc_segment(i, 65, full));
    // Each segment is as long as the format allows: 65,519 + 14 + 2 = 65,535. The numbering is in
    // order, so only the total can be the ground for refusing.
    const Bytes huge = jpeg_with(many);
    EXPECT_EQ(our_profile(huge, &ours), TOO_LARGE);
    EXPECT_TRUE(libjpeg_profile(huge, &theirs));
    EXPECT_EQ(theirs.size(), 65u * 65519);
}

TEST(JpegIcc, SegmentsAfterTheScanAndStrayBytesBetweenSegments)
{
    const Bytes p = fake_profile(500, 4);
    Bytes ours;
    // The search ends at the image data: a valid piece behind the scan counts as absent, not as
    // damage.
    EXPECT_EQ(our_profile(jpeg_with({icc_segment(1, 1, p)}, true), &ours), ABSENT);

    // Bytes that are no marker are skipped up to the next 0xFF, as libjpeg does.
    Bytes stray = icc_segment(1, 2, slice(p, 0, 250));
    // Two stray bytes, then an 0xFF that is only fill and a second one that starts the marker.
    stray.insert(stray.end(), {0x12, 0x34, 0xFF, 0xFF});
    const Bytes second = icc_segment(2, 2, slice(p, 250, 500));
    // The segment's own 0xFF is left out, since the last stray byte takes its place.
    stray.insert(stray.end(), second.begin() + 1, second.end());
    const Bytes jpeg = jpeg_with({stray});
    Bytes theirs;
    EXPECT_EQ(our_profile(jpeg, &ours), FOUND);
    EXPECT_EQ(ours, p);
    EXPECT_TRUE(libjpeg_profile(jpeg, &theirs));
    EXPECT_EQ(theirs, p);
}

TEST(JpegIcc, GatherNeedsRoomForTheWholeProfile)
{
    const Bytes p = fake_profile(300, 5);
    // The second piece comes first in the file; together they hold 200 + 100 = 300 bytes.
    const Bytes jpeg = jpeg_with({icc_segment(2, 2, slice(p, 100, 300)), icc_segment(1, 2, slice(p, 0, 100))});
    JpegIccPieces pieces;
    // The status pointer may be null when the caller does not want a reason.
    ASSERT_EQ(jpeg_icc_pieces(jpeg.data(), jpeg.size(), &pieces, nullptr), PROFILE_FOUND);
    // One byte short of the total. The call must refuse before it writes anything, which the fill
    // value shows.
    Bytes out(299, 0xAA);
    EXPECT_FALSE(jpeg_icc_gather(pieces, out.data(), out.size()));
    EXPECT_EQ(out, Bytes(299, 0xAA));
}

TEST(JpegIcc, EveryCutOfASplitProfileReadsInsideTheFile)
{
    const Bytes p = fake_profile(3000, 6);
    const Bytes jpeg = jpeg_with({icc_segment(1, 2, slice(p, 0, 1500)), icc_segment(2, 2, slice(p, 1500, 3000))});
    for (size_t n = 0; n <= jpeg.size(); ++n) {
        const ExactCopy cut(jpeg.data(), n);
        JpegIccPieces pieces;
        // The bound is 2 for SOI, 4 + 14 of marker, length and piece head for each segment, and
        // the 3000 profile bytes: 3038. From there on the rest of the JPEG is not needed.
        const ProfileSearch found = jpeg_icc_pieces(cut.data(), cut.size(), &pieces, nullptr);
        // Whole only once the second segment is in.
        ASSERT_EQ(found == PROFILE_FOUND, n >= 2 + 2 * (4 + 14) + 3000) << n;
    }
}

// ---- PNG ----

Bytes iccp_data(const Bytes& compressed, const char* name = "ICC profile", uint8_t method = 0)
{
    // Layout of the chunk: name, a zero byte that ends it, the compression method, then the zlib
    // stream. The parameters let a case spoil one part at a time.
    Bytes d(name, name + strlen(name));
    d.push_back(0);
    d.push_back(method);
    d.insert(d.end(), compressed.begin(), compressed.end());
    return d;
}

Search png_profile(const Bytes& png, Bytes* profile)
{
    const ExactCopy copy(png.data(), png.size());
    PngIcc found;
    Status status = {};
    ProfileSearch result = png_icc_find(copy.data(), copy.size(), &found, &status);
    // ABSENT, SRGB and refusals are settled by the chunks alone, and nothing is inflated for them.
    if (result != PROFILE_FOUND)
        return searched(result, status);
    uint8_t* bytes = nullptr;
    size_t size = 0;
    // Finding the chunk does not prove its stream good, so the result is replaced by that of the
    // inflating step, which can still refuse.
    result = png_icc_inflate(found, &bytes, &size, &status);
    if (result == PROFILE_FOUND)
        profile->assign(bytes, bytes + size);
    // Runs after a refusal too, hence the null start value of bytes. The caller owns the buffer,
    // and the live counts in the tests below depend on its release.
    colour_free(bytes);
    return searched(result, status);
}

TEST(PngIcc, PillowsFilesGiveBackTheirProfile)
{
    for (const char* name : EMBEDDED) {
        SCOPED_TRACE(name);
        // Starts the counts afresh for each file, so that a block left over is blamed on the right
        // one.
        colour_heap_reset();
        Bytes ours;
        ASSERT_EQ(png_profile(file_bytes(fixture(std::string(name) + ".png")), &ours), FOUND);
        EXPECT_EQ(ours, file_bytes(fixture(std::string(name) + ".icc")));
        EXPECT_EQ(colour_heap_counts().live, 0u);
    }
}

TEST(PngIcc, ChunksAndTheirDamage)
{
    const Bytes p = fake_profile(1000, 7);
    const Bytes idat = chunk("IDAT", deflated({0, 0}));
    const Bytes iccp = chunk("iCCP", iccp_data(deflated(p)));
    const Bytes srgb = chunk("sRGB", {0});
    // The size word still says 1000 while the stream inflates to 1064 bytes; the result must be
    // the first 1000.
    Bytes with_tail = p;
    with_tail.insert(with_tail.end(), 64, 0xEE);
    // An intact sRGB chunk beats iCCP in either order, so the finder cannot stop at the first iCCP
    // but has to look on to the image data. A bad CRC means different things: a damaged sRGB is
    // passed over, a damaged iCCP is refused.
    struct Case {
        const char* name;
        std::vector<Bytes> chunks;
        Search expected;
    } cases[] = {
        {"iCCP", {iccp, idat}, FOUND},
        {"sRGB", {srgb, idat}, SRGB},
        {"sRGB after iCCP wins", {iccp, srgb, idat}, SRGB},
        {"sRGB before iCCP wins", {srgb, iccp, idat}, SRGB},
        {"sRGB with a bad CRC is not", {chunk("sRGB", {0}, false), idat}, ABSENT},
        {"iCCP after the image data", {idat, iccp}, ABSENT},
        {"nothing", {idat}, ABSENT},
        {"bad CRC", {chunk("iCCP", iccp_data(deflated(p)), false), idat}, MALFORMED},
        {"empty name", {chunk("iCCP", iccp_data(deflated(p), "")), idat}, MALFORMED},
        {"name without its end", {chunk("iCCP", Bytes(90, 'a')), idat}, MALFORMED},
        {"unknown compression", {chunk("iCCP", iccp_data(deflated(p), "x", 1)), idat}, MALFORMED},
        {"a second iCCP is ignored", {iccp, chunk("iCCP", iccp_data(deflated(fake_profile(700, 9)))), idat},
         FOUND},
        {"data past the declared size is not read", {chunk("iCCP", iccp_data(deflated(with_tail))), idat},
         FOUND},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        colour_heap_reset();
        Bytes ours;
        EXPECT_EQ(png_profile(png_with(c.chunks), &ours), c.expected);
        if (c.expected == FOUND) {
            EXPECT_EQ(ours, p);
        }
        // Checked for the refused cases as well: an early way out must not leave memory behind.
        EXPECT_EQ(colour_heap_counts().live, 0u);
    }
}

TEST(PngIcc, StreamsThatBreakOrEndEarlyAreUnusable)
{
    const Bytes p = fake_profile(1000, 8);
    Bytes broken = deflated(p);
    // One byte in the middle is changed before the chunk is built, so the chunk's CRC fits and the
    // fault shows only on inflating.
    broken[broken.size() / 2] ^= 0x5A;
    const Bytes whole = deflated(p);
    const Bytes cut = slice(whole, 0, whole.size() / 2);
    for (const Bytes& stream : {broken, cut}) {
        colour_heap_reset();
        Bytes ours;
        EXPECT_EQ(png_profile(png_with({chunk("iCCP", iccp_data(stream))}), &ours), MALFORMED);
        EXPECT_EQ(colour_heap_counts().live, 0u);
    }
}

TEST(PngIcc, ADeclaredSizeOutOfBoundsIsNeitherAllocatedNorInflated)
{
    // Declares 64 MiB and inflates far: a bomb is not inflated; and one
    // that declares less than a header.
    Bytes bomb(8u << 20, 0);
    // The size word becomes 0x04000000, 64 MiB, while the stream holds 8 MiB of zeros that
    // compress to little. The other case declares 100 bytes, less than the 128 of a profile
    // header.
    bomb[0] = 0x04;
    const struct {
        Bytes stream;
        Search expected;
    } cases[] = {{deflated(bomb), TOO_LARGE}, {deflated(fake_profile(100, 9)), MALFORMED}};
    for (const auto& c : cases) {
        colour_heap_reset();
        Bytes ours;
        EXPECT_EQ(png_profile(png_with({chunk("iCCP", iccp_data(c.stream))}), &ours), c.expected);
        EXPECT_EQ(colour_heap_counts().live, 0u);
        // zlib's state and window only.
        EXPECT_LE(colour_heap_counts().allocations, 2u);
    }
}

TEST(PngIcc, EveryFailedAllocationIsOutOfMemoryAndLeaksNothing)
{
    const Bytes png = file_bytes(fixture("display_p3.png"));
    colour_heap_reset();
    Bytes ours;
    ASSERT_EQ(png_profile(png, &ours), FOUND);
    // A clean run counts the allocations; the loop then repeats the work and makes each of them
    // fail in turn. This holds as long as the same file leads to the same allocations.
    const size_t allocations = colour_heap_counts().allocations;
    // With fewer than two the loop would hardly test anything.
    ASSERT_GE(allocations, 2u);
    for (size_t n = 1; n <= allocations; ++n) {
        colour_heap_reset(n);
        EXPECT_EQ(png_profile(png, &ours), NO_MEMORY) << n;
        EXPECT_EQ(colour_heap_counts().live, 0u) << n;
    }
}

TEST(PngIcc, EveryCutReadsInsideTheFile)
{
    const Bytes png = png_with({chunk("iCCP", iccp_data(deflated(fake_profile(600, 10)))), chunk("IDAT", {1})});
    for (size_t n = 0; n <= png.size(); ++n) {
        const ExactCopy cut(png.data(), n);
        PngIcc found;
        const ProfileSearch result = png_icc_find(cut.data(), cut.size(), &found, nullptr);
        // The last 13 bytes are the IDAT chunk: length 4, type 4, one data byte, CRC 4. The
        // profile counts as found as soon as the iCCP chunk is in with its CRC, even if nothing
        // follows.
        ASSERT_EQ(result == PROFILE_FOUND, n >= png.size() - 13) << n;
    }
}

// ---- WebP ----

void put32le(Bytes& out, uint32_t v)
{
    out.insert(out.end(), {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
                           static_cast<uint8_t>(v >> 24)});
}

Bytes riff_chunk(const char* name, const Bytes& data, bool pad = true)
{
    Bytes c(name, name + 4);
    // The size field leaves out the padding byte: 501 data bytes are stored as 501 but take up
    // 502.
    put32le(c, static_cast<uint32_t>(data.size()));
    c.insert(c.end(), data.begin(), data.end());
    if (pad && (data.size() & 1))
        c.push_back(0);
    return c;
}

Bytes vp8x(uint8_t flags)
{
    // Only the flags matter to these tests; 0x20 is the one that announces a profile. With its
    // 8-byte head the chunk is 18 bytes long, which the offsets further down count on.
    Bytes d(10, 0);
    d[0] = flags;
    return riff_chunk("VP8X", d);
}

Bytes webp_with(const std::vector<Bytes>& chunks)
{
    Bytes body = {'W', 'E', 'B', 'P'};
    for (const Bytes& c : chunks)
        body.insert(body.end(), c.begin(), c.end());
    Bytes file = {'R', 'I', 'F', 'F'};
    // The RIFF size covers the WEBP tag and the chunks, but not the eight bytes up to and
    // including itself.
    put32le(file, static_cast<uint32_t>(body.size()));
    file.insert(file.end(), body.begin(), body.end());
    return file;
}

// The finders that point into the file (WebP's, BMP's), on an exact copy.
Search in_file_profile(ProfileSearch (*find)(const uint8_t*, size_t, const uint8_t**, size_t*, Status*),
                       const Bytes& file, Bytes* profile)
{
    const ExactCopy copy(file.data(), file.size());
    const uint8_t* data = nullptr;
    size_t size = 0;
    Status status = {};
    const ProfileSearch found = find(copy.data(), copy.size(), &data, &size, &status);
    // data points into copy, which goes away on return, so the bytes are taken out here.
    if (found == PROFILE_FOUND)
        profile->assign(data, data + size);
    return searched(found, status);
}

Search webp_profile(const Bytes& webp, Bytes* profile)
{
    return in_file_profile(webp_icc_find, webp, profile);
}

TEST(WebpIcc, PillowsFilesGiveBackTheirProfile)
{
    for (const char* name : EMBEDDED) {
        SCOPED_TRACE(name);
        Bytes ours;
        ASSERT_EQ(webp_profile(file_bytes(fixture(std::string(name) + ".webp")), &ours), FOUND);
        EXPECT_EQ(ours, file_bytes(fixture(std::string(name) + ".icc")));
    }
}

TEST(WebpIcc, ChunksAndTheirDamage)
{
    const Bytes p = fake_profile(501, 11);   // odd: padded
    const Bytes image = riff_chunk("VP8L", {0x2F, 0, 0, 0, 0});
    // The VP8X flag decides how a lack is read. Without it an ICCP chunk is ignored and the file
    // has no profile; with it a chunk that is missing, or comes only after the image data, is
    // damage.
    struct Case {
        const char* name;
        std::vector<Bytes> chunks;
        Search expected;
    } cases[] = {
        {"flag and chunk", {vp8x(0x20), riff_chunk("ICCP", p), image}, FOUND},
        {"behind another chunk", {vp8x(0x20), riff_chunk("XYZW", {1, 2, 3}), riff_chunk("ICCP", p), image},
         FOUND},
        {"chunk without the flag", {vp8x(0x00), riff_chunk("ICCP", p), image}, ABSENT},
        {"simple file", {image}, ABSENT},
        {"flag without the chunk", {vp8x(0x20), image}, MALFORMED},
        {"chunk after the image data", {vp8x(0x20), image, riff_chunk("ICCP", p)}, MALFORMED},
        {"shorter than a header", {vp8x(0x20), riff_chunk("ICCP", slice(p, 0, 100)), image}, MALFORMED},
        {"last chunk without its padding", {vp8x(0x20), riff_chunk("ICCP", p, false)}, FOUND},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes ours;
        EXPECT_EQ(webp_profile(webp_with(c.chunks), &ours), c.expected);
        if (c.expected == FOUND) {
            EXPECT_EQ(ours, p);
        }
    }
}

TEST(WebpIcc, ARiffSizeOrChunkSizeBeyondTheFileAndEveryCut)
{
    const Bytes p = fake_profile(400, 12);
    Bytes lying = webp_with({vp8x(0x20), riff_chunk("ICCP", p)});
    // A RIFF size that is too large does no harm as long as the chunks lie inside the file.
    lying[4] = lying[5] = lying[6] = lying[7] = 0xFF;   // RIFF size past the end
    Bytes ours;
    EXPECT_EQ(webp_profile(lying, &ours), FOUND);
    Bytes long_chunk = webp_with({vp8x(0x20), riff_chunk("ICCP", p)});
    // 12 bytes of RIFF head, 18 of VP8X and 4 of chunk name lead to the size field; one more is
    // its second byte. 400 is 0x0190 and becomes 0xFF90 = 65,424, far past the end.
    long_chunk[12 + 18 + 5] = 0xFF;   // the ICCP chunk's size, second byte
    EXPECT_EQ(webp_profile(long_chunk, &ours), MALFORMED);

    const Bytes file = webp_with({vp8x(0x20), riff_chunk("ICCP", p), riff_chunk("VP8L", {0x2F, 0, 0, 0, 0})});
    for (size_t n = 0; n <= file.size(); ++n) {
        const ExactCopy cut(file.data(), n);
        const uint8_t* data = nullptr;
        size_t size = 0;
        const ProfileSearch found = webp_icc_find(cut.data(), cut.size(), &data, &size, nullptr);
        // RIFF head, VP8X, the ICCP chunk's own head and its data: 438 bytes. The image chunk
        // behind them may be cut or gone.
        ASSERT_EQ(found == PROFILE_FOUND, n >= 12 + 18 + 8 + 400) << n;
    }
}

// ---- BMP ----

void put32le_at(Bytes& b, size_t at, uint32_t v)
{
    // BMP fields are little-endian, lowest byte first.
    for (int i = 0; i < 4; ++i)
        b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// A 2x1 24-bit BMP with a header of header_size bytes, colour space type
// cs_type and, for a V5 header, the profile after the pixels.
Bytes bmp_with(uint32_t header_size, uint32_t cs_type, const Bytes& profile)
{
    // 14 bytes of file header, the info header, and one pixel row: two pixels take 6 bytes, padded
    // to 8.
    Bytes b(14 + header_size + 8, 0);
    b[0] = 'B';
    b[1] = 'M';
    put32le_at(b, 10, 14 + header_size);
    put32le_at(b, 14, header_size);
    put32le_at(b, 18, 2);
    put32le_at(b, 22, 1);
    b[26] = 1;
    b[28] = 24;
    if (header_size >= 124) {
        put32le_at(b, 14 + 56, cs_type);
        // The profile's offset counts from the start of the info header, not of the file: 124 + 8
        // = 132, which is byte 146 of the file.
        put32le_at(b, 14 + 112, header_size + 8);
        put32le_at(b, 14 + 116, static_cast<uint32_t>(profile.size()));
        b.insert(b.end(), profile.begin(), profile.end());
    }
    // Comes last because the file size has to include the profile.
    put32le_at(b, 2, static_cast<uint32_t>(b.size()));
    return b;
}

Search bmp_profile(const Bytes& bmp, Bytes* profile)
{
    return in_file_profile(bmp_icc_find, bmp, profile);
}

TEST(BmpIcc, ImageMagicksFilesGiveBackTheirProfile)
{
    for (const char* name : {"adobe_v4", "adobe_v2", "display_p3", "prophoto"}) {
        SCOPED_TRACE(name);
        Bytes ours;
        ASSERT_EQ(bmp_profile(file_bytes(fixture(std::string(name) + ".bmp")), &ours), FOUND);
        EXPECT_EQ(ours, file_bytes(fixture(std::string(name) + ".icc")));
    }
}

TEST(BmpIcc, ColourSpaceTypesAndDamage)
{
    const Bytes p = fake_profile(300, 13);
    const uint32_t embedded = 0x4D424544, linked = 0x4C494E4B, srgb = 0x73524742, windows = 0x57696E20;
    Bytes beyond = bmp_with(124, embedded, p);
    // Everything else in this file is valid, so the refusal can come only from the size check.
    put32le_at(beyond, 14 + 116, 301);   // one byte more than the file holds
    // Only the embedded type leads to a profile in the file. A linked one is absent even though
    // bytes follow the pixels, and the sRGB and Windows types are answered as sRGB without any
    // bytes.
    struct Case {
        const char* name;
        Bytes bmp;
        Search expected;
    } cases[] = {
        {"embedded", bmp_with(124, embedded, p), FOUND},
        {"sRGB", bmp_with(124, srgb, {}), SRGB},
        {"Windows' colour space", bmp_with(124, windows, {}), SRGB},
        {"linked by file name", bmp_with(124, linked, p), ABSENT},
        {"calibrated endpoints", bmp_with(124, 0, {}), ABSENT},
        {"V4 header", bmp_with(108, srgb, {}), ABSENT},
        {"plain header", bmp_with(40, 0, {}), ABSENT},
        {"profile past the end", beyond, MALFORMED},
        {"shorter than a header", bmp_with(124, embedded, slice(p, 0, 127)), MALFORMED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes ours;
        EXPECT_EQ(bmp_profile(c.bmp, &ours), c.expected);
        if (c.expected == FOUND) {
            EXPECT_EQ(ours, p);
        }
    }
    const Bytes file = bmp_with(124, embedded, p);
    for (size_t n = 0; n <= file.size(); ++n) {
        const ExactCopy cut(file.data(), n);
        const uint8_t* data = nullptr;
        size_t size = 0;
        // The profile is the last thing in this file, so a single missing byte already cuts it;
        // the other formats' tests have a range of lengths that work.
        ASSERT_EQ(bmp_icc_find(cut.data(), cut.size(), &data, &size, nullptr) == PROFILE_FOUND, n == file.size()) << n;
    }
}

}  // namespace
