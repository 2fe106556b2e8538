// Every fallible platform call of the writer failed in turn, through the
// test-only build: the set-up calls once each, the per-frame calls at the
// first, a middle and the last frame of one export. Each export must end
// with 0, hold nothing (sections, images, heap blocks, GDI+ sessions, GDI
// objects), give no frame-done notice for the failed frame and leave on
// disk exactly the earlier frames, which fault_files.py then decodes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "export_host.h"
#include "fault_log.h"
#include "seam_recorder.h"

namespace {

constexpr int FRAMES = 5;
constexpr int SET_UP = -1;  // fails before the first frame

struct FaultCase {
    Slot slot;
    int frame;      // the frame whose call fails, or SET_UP
    const char* ext;
};

const char* slot_name(Slot slot)
{
    switch (slot) {
    case Slot::CreateDIBSection: return "section";
    case Slot::GdiplusStartup: return "startup";
    case Slot::GdipCreateBitmapFromHBITMAP: return "image";
    case Slot::GdipGetImageEncodersSize: return "encoders-size";
    case Slot::GdipGetImageEncoders: return "encoders";
    case Slot::GdipSaveImageToFile: return "save";
    case Slot::HeapAlloc: return "heap";
    default: return "other";
    }
}

class WriterSeamFaults : public ProbeTest {
protected:
    ExportHost host;

    // One export of FRAMES frames into a folder of its own.
    int run(const std::string& folder, const std::string& ext)
    {
        host = ExportHost();
        host.width = 50;    // wide and tall enough for the frame counter band
        host.height = 26;
        host.frames = FRAMES;
        make_dirs(folder);
        const std::string output = folder + "\\clip" + ext;
        OUTPUT_INFO oi = host.info(output.c_str());
        return table->func_output(&oi);
    }

    // The callbacks of frames before k in full, then frame k up to its fetch.
    static std::vector<std::string> stopped_at(int k)
    {
        std::vector<std::string> log = full_run_log(k, FRAMES);
        log.insert(log.end(), {"A", "P" + std::to_string(k) + "/" + std::to_string(FRAMES),
                               "F" + std::to_string(k) + ":0"});
        return log;
    }
};

TEST_F(WriterSeamFaults, EachCallFailingAtFirstMiddleAndLastFrameEndsCleanly)
{
    const std::string root = faults_dir("seam");
    remove_tree(root);
    make_dirs(root);
    CaseList cases(root);

    // A clean export first: the baseline the cases must match, and GDI+'s
    // first-use caches settled before anything is counted.
    ASSERT_EQ(run(root + "\\clean", ".png"), 1);
    EXPECT_EQ(host.done, FRAMES);
    cases.add("clean", ".png", host.width, host.height, FRAMES);

    std::vector<FaultCase> table_of_cases;
    for (Slot slot : {Slot::GdiplusStartup, Slot::GdipGetImageEncodersSize,
                      Slot::GdipGetImageEncoders, Slot::HeapAlloc})
        for (const char* ext : {".png", ".jpg"})    // encoder by format, by MIME type
            table_of_cases.push_back({slot, SET_UP, ext});
    for (Slot slot : {Slot::CreateDIBSection, Slot::GdipCreateBitmapFromHBITMAP,
                      Slot::GdipSaveImageToFile})
        for (int frame : {0, FRAMES / 2, FRAMES - 1})
            for (const char* ext : {".png", ".bmp"})
                table_of_cases.push_back({slot, frame, ext});

    for (const FaultCase& c : table_of_cases) {
        const std::string name = std::string(slot_name(c.slot)) + "-" +
            (c.frame == SET_UP ? std::string("setup") : "frame" + std::to_string(c.frame)) + c.ext;
        SCOPED_TRACE(name);
        const std::string folder = root + "\\" + name;
        const int failed_frame = c.frame == SET_UP ? 0 : c.frame;

        for (int& calls : seam.calls)
            calls = 0;
        seam.fail(c.slot, c.frame == SET_UP ? 1 : c.frame + 1);   // one call per frame
        // A failing save first leaves a whole file, as a disk that fills up
        // after the encoder has written would.
        seam.failed_save_writes = true;
        const int gdi_before = live_gdi_objects();

        EXPECT_EQ(run(folder, c.ext), 0);

        seam.fail(c.slot, 0);
        EXPECT_EQ(live_gdi_objects(), gdi_before);
        EXPECT_EQ(seam.live_sections, 0);
        EXPECT_EQ(seam.live_images, 0);
        EXPECT_EQ(seam.live_blocks, 0);
        EXPECT_EQ(seam.count(Slot::GdiplusStartup), 1);
        EXPECT_EQ(seam.count(Slot::GdiplusShutdown), c.slot == Slot::GdiplusStartup ? 0 : 1);
        EXPECT_EQ(seam.live_sessions, 0);
        if (c.frame == SET_UP)
            EXPECT_TRUE(host.log.empty()) << "no callback before the set-up is done";
        else
            EXPECT_EQ(host.log, stopped_at(c.frame));
        EXPECT_EQ(host.done, failed_frame);
        EXPECT_EQ(files_in(folder), sequence_names("clip", c.ext, failed_frame));
        cases.add(name, c.ext, host.width, host.height, failed_frame);
    }
    cases.write();
}

}  // namespace
