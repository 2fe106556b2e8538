// Files that are not the writer's survive its exports, through the shipped
// module under Wine: a user's files named like the writer's temporary files
// (the first name it would try among them), the files of an export whose
// name starts with '~' (which the temporary files of the next export once
// replaced), frame names of 259 bytes, and a frame another program holds
// open for a moment while the export replaces it. Every export succeeds;
// its frames are left for fault_files.py to decode, and no temporary file.
#include <gtest/gtest.h>

#include <windows.h>

#include <stdio.h>

#include <string>
#include <vector>

#include "export_host.h"
#include "fault_log.h"
#include "plugin_module.h"

namespace {

class WriterKeptFiles : public ShippedWriterTest {};

void write_file_bytes(const std::string& path, const std::string& bytes)
{
    HANDLE f = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
    ASSERT_NE(f, INVALID_HANDLE_VALUE) << path;
    DWORD written = 0;
    WriteFile(f, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    CloseHandle(f);
}

std::string text_of(const std::string& path)
{
    const std::vector<uint8_t> bytes = file_bytes(path);
    return std::string(bytes.begin(), bytes.end());
}

// The temporary file name an export of this process tries at attempt n.
std::string temporary_leaf(unsigned n, DWORD process_id = GetCurrentProcessId())
{
    char leaf[40];
    snprintf(leaf, sizeof leaf, "~Vantrel-%08lX-%u.tmp", static_cast<unsigned long>(process_id), n);
    return leaf;
}

TEST_F(WriterKeptFiles, UsersFilesNamedLikeTemporaryFilesSurvive)
{
    const std::string root = fresh_dir(faults_dir("kept-names"));
    CaseList cases(root);
    const std::string folder = root + "\\clip.png";
    make_dirs(folder);
    // The first names this export tries, one of them a folder, one
    // read-only; another process's; the name the writer once used.
    const std::vector<std::string> users = {temporary_leaf(0), temporary_leaf(2), temporary_leaf(0, 0x1234),
                                            "~lip_0000.png", "~lip_0001.png"};
    for (const std::string& name : users)
        write_file_bytes(folder + "\\" + name, "the user's own " + name);
    ASSERT_TRUE(SetFileAttributesA((folder + "\\" + temporary_leaf(2)).c_str(), FILE_ATTRIBUTE_READONLY));
    ASSERT_TRUE(CreateDirectoryA((folder + "\\" + temporary_leaf(1)).c_str(), nullptr));

    for (int round = 0; round < 2; ++round) {   // the second over the first's frames
        ASSERT_EQ(run(folder + "\\clip.png", 3), 1);
        EXPECT_EQ(host.done, 3);
        std::vector<std::string> want = users;
        for (const std::string& frame : sequence_names("clip", ".png", 3))
            want.push_back(frame);
        std::sort(want.begin(), want.end());
        EXPECT_EQ(files_in(folder), want) << "round " << round;
        for (const std::string& name : users)
            EXPECT_EQ(text_of(folder + "\\" + name), "the user's own " + name);
        const DWORD attributes = GetFileAttributesA((folder + "\\" + temporary_leaf(1)).c_str());
        EXPECT_TRUE(attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY));
    }
    // Only the frames stay for the decoder.
    SetFileAttributesA((folder + "\\" + temporary_leaf(2)).c_str(), FILE_ATTRIBUTE_NORMAL);
    for (const std::string& name : users)
        DeleteFileA((folder + "\\" + name).c_str());
    RemoveDirectoryA((folder + "\\" + temporary_leaf(1)).c_str());
    cases.add("clip.png", ".png", host.width, host.height, 3);
    cases.write();
}

// The export that once lost files: "~lip.png", then "clip.png", whose
// temporary names were the first export's frame names.
TEST_F(WriterKeptFiles, AnExportNamedWithATildeKeepsItsFramesThroughTheNext)
{
    const std::string root = fresh_dir(faults_dir("kept-tilde"));
    CaseList cases(root);
    const std::string folder = root + "\\both.png";
    make_dirs(folder);
    ASSERT_EQ(run(folder + "\\~lip.png", 3), 1);
    std::vector<std::vector<uint8_t>> first;
    for (const std::string& name : sequence_names("~lip", ".png", 3))
        first.push_back(file_bytes(folder + "\\" + name));
    ASSERT_EQ(run(folder + "\\clip.png", 3, 9), 1);     // another picture under the other names
    ASSERT_EQ(files_in(folder).size(), 6u);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(file_bytes(folder + "\\" + sequence_names("~lip", ".png", 3)[i]), first[i]);
    for (const std::string& name : sequence_names("~lip", ".png", 3))
        DeleteFileA((folder + "\\" + name).c_str());
    cases.add("both.png", ".png", 9, host.height, 3);
    cases.write();
}

// A frame name of 259 bytes, the most the path buffer holds: in a short
// folder with a long file name, and in a folder so long that the temporary
// file's name would not fit 260 characters beside it (the writer then names
// it by its full path in the "\\?\" form; Wine takes the plain long name
// too, so the probe's seam test checks which one it uses).
TEST_F(WriterKeptFiles, FrameNamesOf259BytesAreWritten)
{
    const std::string root = fresh_dir(faults_dir("kept-long"));
    CaseList cases(root);
    const std::string short_folder = root + "\\s";
    make_dirs(short_folder);
    const size_t base_length = 259 - short_folder.size() - 1 - strlen("_0000.png");
    ASSERT_LE(base_length, 240u) << "a file name component holds 255 bytes";
    const std::string long_base(base_length, 'b');

    std::string long_folder;
    std::string relative;
    ASSERT_TRUE(make_folder_of_length(root, 259 - 1 - strlen("clip_0000.png"), &long_folder, &relative));

    ASSERT_EQ(run(short_folder + "\\" + long_base + ".png", 2), 1);
    const std::string long_frame = short_folder + "\\" + long_base + "_0001.png";
    EXPECT_EQ(long_frame.size(), 259u);
    EXPECT_EQ(files_in(short_folder), sequence_names(long_base, ".png", 2));
    // Renamed for the decoder, which looks for clip_NNNN.
    for (int i = 0; i < 2; ++i)
        ASSERT_TRUE(MoveFileA((short_folder + "\\" + sequence_names(long_base, ".png", 2)[i]).c_str(),
                              (short_folder + "\\" + sequence_names("clip", ".png", 2)[i]).c_str()));
    cases.add("s", ".png", host.width, host.height, 2);

    ASSERT_EQ(run(long_folder + "\\clip.png", 2), 1);
    EXPECT_EQ((long_folder + "\\clip_0001.png").size(), 259u);
    EXPECT_EQ(files_in(long_folder), sequence_names("clip", ".png", 2));
    cases.add(relative, ".png", host.width, host.height, 2);
    cases.write();
}

// Another program opens a frame of an earlier export, sharing neither
// writing nor deleting, and closes it 200 ms later, as a scanner does: the
// export that replaces it waits and succeeds.
TEST_F(WriterKeptFiles, FrameHeldOpenByAnotherProgramForAMomentIsReplaced)
{
    const std::string root = fresh_dir(faults_dir("kept-held"));
    CaseList cases(root);
    const std::string folder = root + "\\held.bmp";
    make_dirs(folder);
    ASSERT_EQ(run(folder + "\\clip.bmp", 3), 1);
    const std::string held = folder + "\\clip_0000.bmp";
    const std::vector<uint8_t> before = file_bytes(held);

    const std::string ready_name = "Vantrel-held-" + std::to_string(GetCurrentProcessId());
    HANDLE ready = CreateEventA(nullptr, TRUE, FALSE, ready_name.c_str());
    ASSERT_NE(ready, nullptr);
    std::string command = std::string("\"") + HOLD_FILE_EXE + "\" \"" + held + "\" 200 " + ready_name;
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION holder = {};
    ASSERT_TRUE(CreateProcessA(nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                               &holder)) << command;
    ASSERT_EQ(WaitForSingleObject(ready, 10000), WAIT_OBJECT_0) << "the holder did not open the frame";

    // The hold is on: a move over the frame is refused now.
    const std::string scratch = root + "\\scratch.bin";
    write_file_bytes(scratch, "scratch");
    const BOOL moved = MoveFileExA(scratch.c_str(), held.c_str(), MOVEFILE_REPLACE_EXISTING);
    const DWORD refusal = GetLastError();
    ASSERT_FALSE(moved) << "the frame is not held";
    EXPECT_TRUE(refusal == ERROR_SHARING_VIOLATION || refusal == ERROR_ACCESS_DENIED) << refusal;
    DeleteFileA(scratch.c_str());

    const DWORD start = GetTickCount();
    const int result = run(folder + "\\clip.bmp", 3, 51);     // a picture other than the held one
    const DWORD took_ms = GetTickCount() - start;
    DWORD holder_exit = 1;
    WaitForSingleObject(holder.hProcess, 10000);
    GetExitCodeProcess(holder.hProcess, &holder_exit);
    CloseHandle(holder.hProcess);
    CloseHandle(holder.hThread);
    CloseHandle(ready);

    EXPECT_EQ(result, 1);
    EXPECT_EQ(holder_exit, 0u);
    EXPECT_NE(file_bytes(held), before) << "the held frame was not replaced";
    EXPECT_EQ(files_in(folder), sequence_names("clip", ".bmp", 3));
    printf("a move over the held frame was refused with error %lu; the export waited %lu ms\n",
           static_cast<unsigned long>(refusal), static_cast<unsigned long>(took_ms));
    cases.add("held.bmp", ".bmp", host.width, host.height, 3);
    cases.write();
}

}  // namespace
