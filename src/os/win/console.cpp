#include <windows.h>

#include <atomic>
#include <stdlib.h>
#include <string.h>

#include "os/os.h"

namespace {

// Set once by OsShowTextInConsole on the entry's thread; read at exit.
UINT consoleCodePageBefore;

void RestoreConsoleCodePage()
{
    SetConsoleOutputCP(consoleCodePageBefore);
}

// Set once by OsAddConsoleHandler on the entry's thread.
ConsoleHandlerFunction consoleHandler;
// The handler the runtime added, kept behind ours: written by the
// runtime's creating thread, read by the system's console-event threads.
std::atomic<PHANDLER_ROUTINE> runtimeHandler{nullptr};
// Set by the launcher's thread before the runtime is created.
bool runtimeCallsTaken;

BOOL WINAPI ConsoleHandlerEntry(DWORD event)
{
    if (consoleHandler(event)) return TRUE;
    PHANDLER_ROUTINE next = runtimeHandler;
    return next != nullptr ? next(event) : FALSE;
}

// What the runtime's SetConsoleCtrlHandler calls reach: its handler is
// kept for the events ours leaves; the null handler (Ctrl-C ignored or
// not) is the system's to set.
BOOL WINAPI KeepRuntimeHandler(PHANDLER_ROUTINE handler, BOOL add)
{
    if (handler == nullptr) return SetConsoleCtrlHandler(nullptr, add);
    if (add) {
        runtimeHandler = handler;
    } else {
        PHANDLER_ROUTINE expected = handler;
        runtimeHandler.compare_exchange_strong(expected, nullptr);
    }
    return TRUE;
}

// Points each of the module's imports of that name, whatever library it
// comes from, at the replacement; false when it imports none by name.
bool RedirectImport(HMODULE module, const char* name, void* replacement)
{
    BYTE* base = reinterpret_cast<BYTE*>(module);
    const IMAGE_DOS_HEADER* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    if (dos->e_magic != IMAGE_DOS_SIGNATURE) return false;
    const IMAGE_NT_HEADERS* headers = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    if (headers->Signature != IMAGE_NT_SIGNATURE) return false;
    const IMAGE_DATA_DIRECTORY& imports =
        headers->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    if (imports.VirtualAddress == 0) return false;
    bool redirected = false;
    const IMAGE_IMPORT_DESCRIPTOR* library =
        reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + imports.VirtualAddress);
    for (; library->Name != 0; library++) {
        // Without the table of names the slots cannot be told apart.
        if (library->OriginalFirstThunk == 0) continue;
        const IMAGE_THUNK_DATA* names =
            reinterpret_cast<const IMAGE_THUNK_DATA*>(base + library->OriginalFirstThunk);
        IMAGE_THUNK_DATA* slots = reinterpret_cast<IMAGE_THUNK_DATA*>(base + library->FirstThunk);
        for (; names->u1.AddressOfData != 0; names++, slots++) {
            if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) continue;
            const IMAGE_IMPORT_BY_NAME* import =
                reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
            if (strcmp(reinterpret_cast<const char*>(import->Name), name) != 0) continue;
            DWORD protection;
            if (!VirtualProtect(&slots->u1.Function, sizeof slots->u1.Function, PAGE_READWRITE,
                                &protection)) {
                continue;
            }
            slots->u1.Function = reinterpret_cast<ULONG_PTR>(replacement);
            VirtualProtect(&slots->u1.Function, sizeof slots->u1.Function, protection, &protection);
            redirected = true;
        }
    }
    return redirected;
}

}  // namespace

bool OsAddConsoleHandler(ConsoleHandlerFunction handler)
{
    consoleHandler = handler;
    return SetConsoleCtrlHandler(ConsoleHandlerEntry, TRUE) != FALSE;
}

// The system calls the handlers last added first, and a runtime started
// without -Xrs adds its own while it is being created: a Ctrl-C then would
// be the runtime's (which ends the process) before tether's could keep it.
// Its calls are made tether's before the creation, as the POSIX build
// does with sigaction.
void OsKeepConsoleHandlerFirst(OsLibrary library)
{
    if (consoleHandler == nullptr || library == nullptr) return;
    runtimeCallsTaken = RedirectImport(reinterpret_cast<HMODULE>(library), "SetConsoleCtrlHandler",
                                       reinterpret_cast<void*>(KeepRuntimeHandler));
}

// For a runtime whose calls could not be taken: adding ours once more puts
// it in front (taking it out first loses Ctrl-C under Wine).
void OsPutConsoleHandlerFirst()
{
    if (consoleHandler == nullptr || runtimeCallsTaken) return;
    SetConsoleCtrlHandler(ConsoleHandlerEntry, TRUE);
}

// A console shows bytes in its own output code page, by default the OEM
// one: UTF-8 text would read as another script's characters there.
void OsShowTextInConsole()
{
    DWORD mode;
    if (!GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode) &&
        !GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode)) {
        return;
    }
    UINT before = GetConsoleOutputCP();
    if (before == 0 || before == GetACP() || !SetConsoleOutputCP(GetACP())) return;
    // The console outlives the process: the shell that started it gets its
    // code page back.
    consoleCodePageBefore = before;
    atexit(RestoreConsoleCodePage);
}

// Windows has no stop signals: console events and service controls stand
// in for them.
bool OsCatchStopSignals()
{
    return true;
}

bool OsDeliverStopSignals(StopSignalFunction)
{
    SetLastError(ERROR_NOT_SUPPORTED);
    return false;
}
