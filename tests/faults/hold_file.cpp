// Another program that holds a file for a moment, as a virus scanner or an
// indexer does: opens FILE for reading, sharing reading only (neither
// writing nor deleting, so the file can be neither replaced nor removed),
// sets the named event READY, keeps the file open MILLISECONDS and exits.
//     hold_file FILE MILLISECONDS READY
#include <windows.h>

#include <stdlib.h>

int main(int argc, char** argv)
{
    if (argc != 4)
        return 2;
    HANDLE file = CreateFileA(argv[1], GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return 1;
    HANDLE ready = OpenEventA(EVENT_MODIFY_STATE, FALSE, argv[3]);
    if (ready == nullptr)
        return 1;
    SetEvent(ready);
    Sleep(static_cast<DWORD>(atoi(argv[2])));
    CloseHandle(file);
    CloseHandle(ready);
    return 0;
}
