// Loads the test-only writer module and puts a recording layer over every
// slot of its platform call table: calls are counted, live sections,
// images, heap blocks and GDI+ sessions are tracked, any slot can fail at its Nth call,
// and each save's file name, encoder and parameters are kept.
#pragma once

#include <windows.h>
#include <gdiplus.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "plugin_module.h"
#include "writer_probe.h"

enum class Slot {
    CreateDIBSection, DeleteObject, GdiplusStartup, GdiplusShutdown,
    GdipCreateBitmapFromHBITMAP, GdipDisposeImage, GdipGetImageEncodersSize,
    GdipGetImageEncoders, GdipSaveImageToFile, DeleteFileW, HeapAlloc, HeapFree, count
};

struct SaveCall {
    std::wstring file;
    CLSID encoder;
    bool has_params;
    UINT param_count;
    GUID param_guid;
    ULONG param_values;
    ULONG param_type;
    LONG param_value;
};

struct SeamRecorder {
    WriterPlatform real;
    int calls[static_cast<int>(Slot::count)] = {};
    int fail_at[static_cast<int>(Slot::count)] = {};    // 1-based; 0 never
    int live_sections = 0;
    int live_images = 0;
    int live_sessions = 0;
    int live_blocks = 0;
    // Saves succeed without touching the disk: for runs of many frames.
    bool saves_write = true;
    // A failing save first writes the file, as a disk that fills up would.
    bool failed_save_writes = false;
    // Replaces the MIME type "image/jpeg" in every encoder list handed out.
    const WCHAR* jpeg_mime = nullptr;
    std::vector<SaveCall> saves;
    BITMAPINFO last_header = {};    // as the last section request gave it
    UINT last_usage = 0xFFFFFFFF;

    // Counts the call; true when this one is to fail.
    bool fails(Slot slot)
    {
        const int i = static_cast<int>(slot);
        return ++calls[i] == fail_at[i];
    }
    int count(Slot slot) const { return calls[static_cast<int>(slot)]; }
    void fail(Slot slot, int nth) { fail_at[static_cast<int>(slot)] = nth; }
};

inline SeamRecorder seam;

namespace seam_layer {

using namespace Gdiplus;

inline HBITMAP WINAPI create_dib_section(HDC dc, const BITMAPINFO* info, UINT usage, void** bits,
                                         HANDLE section, DWORD offset)
{
    seam.last_header = *info;
    seam.last_usage = usage;
    if (seam.fails(Slot::CreateDIBSection))
        return nullptr;
    HBITMAP made = seam.real.CreateDIBSection(dc, info, usage, bits, section, offset);
    if (made != nullptr)
        ++seam.live_sections;
    return made;
}

inline BOOL WINAPI delete_object(HGDIOBJ object)
{
    if (seam.fails(Slot::DeleteObject))
        return FALSE;
    const BOOL deleted = seam.real.DeleteObject(object);
    if (deleted)
        --seam.live_sections;
    return deleted;
}

inline GpStatus WINGDIPAPI startup(ULONG_PTR* token, const GdiplusStartupInput* input,
                                   GdiplusStartupOutput* output)
{
    if (seam.fails(Slot::GdiplusStartup))
        return GenericError;
    // The plug-in must never ask GDI+ for its background thread.
    EXPECT_TRUE(input->SuppressBackgroundThread);
    const GpStatus status = seam.real.GdiplusStartup(token, input, output);
    if (status == Ok)
        ++seam.live_sessions;
    return status;
}

inline VOID WINGDIPAPI shutdown(ULONG_PTR token)
{
    ++seam.calls[static_cast<int>(Slot::GdiplusShutdown)];
    seam.real.GdiplusShutdown(token);
    --seam.live_sessions;
}

inline GpStatus WINGDIPAPI bitmap_from_hbitmap(HBITMAP bitmap, HPALETTE palette, GpBitmap** image)
{
    if (seam.fails(Slot::GdipCreateBitmapFromHBITMAP))
        return OutOfMemory;
    const GpStatus status = seam.real.GdipCreateBitmapFromHBITMAP(bitmap, palette, image);
    if (status == Ok)
        ++seam.live_images;
    return status;
}

inline GpStatus WINGDIPAPI dispose_image(GpImage* image)
{
    if (seam.fails(Slot::GdipDisposeImage))
        return InvalidParameter;
    const GpStatus status = seam.real.GdipDisposeImage(image);
    if (status == Ok)
        --seam.live_images;
    return status;
}

inline GpStatus WINGDIPAPI encoders_size(UINT* count, UINT* bytes)
{
    if (seam.fails(Slot::GdipGetImageEncodersSize))
        return GenericError;
    return seam.real.GdipGetImageEncodersSize(count, bytes);
}

inline GpStatus WINGDIPAPI encoders(UINT count, UINT bytes, ImageCodecInfo* list)
{
    if (seam.fails(Slot::GdipGetImageEncoders))
        return GenericError;
    const GpStatus status = seam.real.GdipGetImageEncoders(count, bytes, list);
    if (status == Ok && seam.jpeg_mime != nullptr)
        for (UINT i = 0; i < count; ++i)
            if (list[i].MimeType != nullptr && wcscmp(list[i].MimeType, L"image/jpeg") == 0)
                list[i].MimeType = const_cast<WCHAR*>(seam.jpeg_mime);
    return status;
}

inline GpStatus WINGDIPAPI save(GpImage* image, const WCHAR* file, const CLSID* encoder,
                                const EncoderParameters* params)
{
    SaveCall call = {};
    call.file = file;
    call.encoder = *encoder;
    call.has_params = params != nullptr;
    if (params != nullptr) {
        call.param_count = params->Count;
        if (params->Count >= 1) {
            call.param_guid = params->Parameter[0].Guid;
            call.param_values = params->Parameter[0].NumberOfValues;
            call.param_type = params->Parameter[0].Type;
            if (params->Parameter[0].Value != nullptr)
                call.param_value = *static_cast<const LONG*>(params->Parameter[0].Value);
        }
    }
    seam.saves.push_back(call);
    if (seam.fails(Slot::GdipSaveImageToFile)) {
        if (seam.failed_save_writes)
            seam.real.GdipSaveImageToFile(image, file, encoder, params);
        return Win32Error;
    }
    if (!seam.saves_write)
        return Ok;
    return seam.real.GdipSaveImageToFile(image, file, encoder, params);
}

inline BOOL WINAPI delete_file(LPCWSTR file)
{
    if (seam.fails(Slot::DeleteFileW))
        return FALSE;
    return seam.real.DeleteFileW(file);
}

inline LPVOID WINAPI heap_alloc(HANDLE heap, DWORD flags, SIZE_T bytes)
{
    if (seam.fails(Slot::HeapAlloc))
        return nullptr;
    LPVOID block = seam.real.HeapAlloc(heap, flags, bytes);
    if (block != nullptr)
        ++seam.live_blocks;
    return block;
}

inline BOOL WINAPI heap_free(HANDLE heap, DWORD flags, LPVOID block)
{
    if (seam.fails(Slot::HeapFree))
        return FALSE;
    const BOOL freed = seam.real.HeapFree(heap, flags, block);
    if (freed)
        --seam.live_blocks;
    return freed;
}

}  // namespace seam_layer

// A fixture over the probe module with the recording layer in place. Every
// test ends with nothing live: no section, no image, no heap block, no GDI+
// session.
class ProbeTest : public ::testing::Test {
protected:
    PluginModule module{PROBE_PATH};
    OUTPUT_PLUGIN_TABLE* table = nullptr;
    WriterProbe* probe = nullptr;

    void SetUp() override
    {
        ASSERT_NE(module.handle(), nullptr) << PROBE_PATH;
        table = module.output_table();
        auto get = reinterpret_cast<GetWriterProbeFn>(
            reinterpret_cast<void*>(GetProcAddress(module.handle(), "GetWriterProbe")));
        ASSERT_NE(get, nullptr);
        probe = get();
        seam = SeamRecorder();
        seam.real = *probe->platform;
        *probe->platform = WriterPlatform{
            seam_layer::create_dib_section, seam_layer::delete_object,
            seam_layer::startup, seam_layer::shutdown,
            seam_layer::bitmap_from_hbitmap, seam_layer::dispose_image,
            seam_layer::encoders_size, seam_layer::encoders,
            seam_layer::save, seam_layer::delete_file,
            seam_layer::heap_alloc, seam_layer::heap_free,
        };
    }

    void TearDown() override
    {
        if (probe == nullptr)
            return;
        *probe->platform = seam.real;
        EXPECT_EQ(seam.live_sections, 0);
        EXPECT_EQ(seam.live_images, 0);
        EXPECT_EQ(seam.live_sessions, 0);
        EXPECT_EQ(seam.live_blocks, 0);
    }

    // The CLSID of the installed encoder with this MIME type.
    static CLSID encoder_for(const WCHAR* mime)
    {
        CLSID found = {};
        Gdiplus::GdiplusStartupInput input;
        input.SuppressBackgroundThread = TRUE;
        Gdiplus::GdiplusStartupOutput output;
        ULONG_PTR token = 0;
        if (seam.real.GdiplusStartup(&token, &input, &output) != Gdiplus::Ok)
            return found;
        UINT count = 0, bytes = 0;
        if (seam.real.GdipGetImageEncodersSize(&count, &bytes) == Gdiplus::Ok && bytes != 0) {
            std::vector<uint8_t> buffer(bytes);
            auto* list = reinterpret_cast<Gdiplus::ImageCodecInfo*>(buffer.data());
            if (seam.real.GdipGetImageEncoders(count, bytes, list) == Gdiplus::Ok)
                for (UINT i = 0; i < count; ++i)
                    if (wcscmp(list[i].MimeType, mime) == 0)
                        found = list[i].Clsid;
        }
        seam.real.GdiplusShutdown(token);
        return found;
    }
};
