// The quality chosen in the dialog reaches the JPEG encoder: driven through
// the test-only build of the writer, whose quality setting the test can also
// set directly. The quantisation tables for each quality are checked by
// Pillow elsewhere; here the file must be the one that quality gives.
#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>

#include <algorithm>
#include <string>
#include <vector>

#include "dialog_driver.h"
#include "file_bytes.h"
#include "plugin_module.h"
#include "writer_probe.h"

namespace {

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

    // The export right after the dialog, and two with the setting made
    // directly: the first must be the 40 one, byte for byte.
    std::vector<std::vector<uint8_t>> files;
    for (int32_t quality : {-1, 75, 40}) {
        if (quality >= 0)
            *probe->quality = quality;
        std::string output = std::string(TEST_OUTPUT_DIR) + "\\dialog-probe-" + std::to_string(files.size()) + ".jpg";
        std::replace(output.begin(), output.end(), '/', '\\');
        OUTPUT_INFO info = {};
        info.width = 4;
        info.height = 3;
        info.frame_count = 1;
        info.frame_bytes = static_cast<int32_t>(frame_pixels.size());
        info.output_file = output.c_str();
        info.is_abort = never_abort;
        info.show_progress = ignore_progress;
        info.frame_done = ignore_done;
        info.get_video = grey_frame;
        ASSERT_EQ(table->func_output(&info), 1);
        const std::string written = output.substr(0, output.size() - 4) + "_0000.jpg";
        files.push_back(file_bytes(written));
        ASSERT_GT(files.back().size(), 2u) << written;
    }
    EXPECT_EQ(files[0], files[2]);
    EXPECT_NE(files[0], files[1]);
}

}  // namespace
