// Counts what a library could leave running or waiting in the process: its
// threads, and its kernel handles (events, mutexes, semaphores, timers are
// all handles). Only differences between two counts mean anything.
#pragma once

#include <windows.h>
#include <tlhelp32.h>

#include <stdint.h>

struct ProcessObjects {
    int threads;   // -1: the snapshot failed
    int handles;   // -1: the count failed
};

inline ProcessObjects process_objects()
{
    ProcessObjects counted = {-1, -1};
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot != INVALID_HANDLE_VALUE) {
        const DWORD self = GetCurrentProcessId();
        THREADENTRY32 entry = {};
        entry.dwSize = sizeof entry;
        counted.threads = 0;
        for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry))
            if (entry.th32OwnerProcessID == self)
                ++counted.threads;
        CloseHandle(snapshot);
    }
    // Wine answers GetProcessHandleCount with 0: count the handle values
    // that still name an object instead (kernel handles are multiples of 4).
    counted.handles = 0;
    for (uintptr_t value = 4; value < 0x10000; value += 4) {
        DWORD flags = 0;
        if (GetHandleInformation(reinterpret_cast<HANDLE>(value), &flags))
            ++counted.handles;
    }
    return counted;
}
