// The quality chosen in the dialog reaches the JPEG encoder: driven through
// the test-only build of the writer, whose save call is watched at its seam.
#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>

#include <algorithm>
#include <string>
#include <vector>

#include "dialog_driver.h"
#include "plugin_module.h"
#include "writer_probe.h"

namespace {

WriterPlatform real_platform;
std::vector<LONG> saved_qualities;

Gdiplus::GpStatus WINGDIPAPI record_save(Gdiplus::GpImage* image, const WCHAR* file,
                                         const CLSID* encoder,
                                         const Gdiplus::EncoderParameters* params)
{
    if (params != nullptr && params->Count == 1 &&
        params->Parameter[0].Guid == Gdiplus::EncoderQuality &&
        params->Parameter[0].NumberOfValues == 1)
        saved_qualities.push_back(*static_cast<const LONG*>(params->Parameter[0].Value));
    else
        saved_qualities.push_back(-1);
    return real_platform.GdipSaveImageToFile(image, file, encoder, params);
}

// Host callbacks for a two-frame export of a small grey picture: 4 x 3
// pixels, rows of 12 bytes.
std::vector<uint8_t> frame_pixels(12 * 3, 0x80);
int HOST_CALL never_abort() { return 0; }
int HOST_CALL ignore_progress(int, int) { return 0; }
int HOST_CALL ignore_done() { return 0; }
void* HOST_CALL grey_frame(int, uint32_t) { return frame_pixels.data(); }

TEST(ConfigDialogProbe, QualityMovedThenCancelReachesTheNextJpegExport)
{
    ASSERT_EQ(GetACP(), 932u);
    PluginModule module{PROBE_PATH};
    ASSERT_NE(module.handle(), nullptr) << PROBE_PATH;
    OUTPUT_PLUGIN_TABLE* table = module.output_table();
    ASSERT_NE(table, nullptr);
    auto get_probe = reinterpret_cast<GetWriterProbeFn>(
        reinterpret_cast<void*>(GetProcAddress(module.handle(), "GetWriterProbe")));
    ASSERT_NE(get_probe, nullptr);
    WriterProbe* probe = get_probe();
    ASSERT_EQ(*probe->quality, 75);

    DialogDriver driver{table, module.handle()};
    DialogRun run = driver.run({[&](HWND d) {
        HWND slider = GetDlgItem(d, 102);
        SendMessageA(slider, TBM_SETPOS, TRUE, 40);
        SendMessageA(d, WM_HSCROLL, MAKEWPARAM(TB_THUMBPOSITION, 40),
                     reinterpret_cast<LPARAM>(slider));
        click(d, IDCANCEL);
    }});
    ASSERT_TRUE(run.opened);
    ASSERT_FALSE(run.watchdog_fired);
    EXPECT_EQ(*probe->quality, 40);

    real_platform = *probe->platform;
    probe->platform->GdipSaveImageToFile = record_save;
    std::string output = std::string(TEST_OUTPUT_DIR) + "\\dialog-probe.jpg";
    std::replace(output.begin(), output.end(), '/', '\\');
    OUTPUT_INFO info = {};
    info.width = 4;
    info.height = 3;
    info.frame_count = 2;
    info.frame_bytes = static_cast<int32_t>(frame_pixels.size());
    info.output_file = output.c_str();
    info.is_abort = never_abort;
    info.show_progress = ignore_progress;
    info.frame_done = ignore_done;
    info.get_video = grey_frame;
    const int result = table->func_output(&info);
    *probe->platform = real_platform;

    EXPECT_EQ(result, 1);
    EXPECT_EQ(saved_qualities, (std::vector<LONG>{40, 40}));
}

}  // namespace
