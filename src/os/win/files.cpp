// Files and the separate process of the start cache.
#include <windows.h>

#include <aclapi.h>
#include <stdlib.h>
#include <string.h>

#include "os/os.h"
#include "os/win/security.h"

namespace {

// ERROR_STOPPED_ON_SYMLINK, which the toolchain's headers lack: "The create
// operation stopped after reaching a symbolic link."
const DWORD kStoppedOnLink = 681;

// CreateFile reports failure as INVALID_HANDLE_VALUE, not null. Mapping it here gives the open
// functions below a single sign of failure, null.
OsFile ToHandle(HANDLE handle)
{
    return handle == INVALID_HANDLE_VALUE ? nullptr : reinterpret_cast<OsFile>(handle);
}

HANDLE ToFileHandle(OsFile file)
{
    return reinterpret_cast<HANDLE>(file);
}

// A reparse point (a symbolic link, a junction) planted at the name would
// have the service create or write whatever it points to: the name itself
// is opened, and refused when it is one.
// A file it makes gets a descriptor of its own (os/win/security.h).
HANDLE OpenUnfollowed(const char* path, DWORD access, DWORD share, DWORD disposition)
{
    SECURITY_ATTRIBUTES security;
    if (!MakePrivateSecurity(privateFile, &security)) return INVALID_HANDLE_VALUE;
    HANDLE file = CreateFileA(path, access, share, &security, disposition,
                              FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    FreePrivateSecurity(&security);
    if (file == INVALID_HANDLE_VALUE) return file;
    BY_HANDLE_FILE_INFORMATION information;
    if (!GetFileInformationByHandle(file, &information)) {
        DWORD error = GetLastError();
        CloseHandle(file);
        SetLastError(error);
        return INVALID_HANDLE_VALUE;
    }
    if ((information.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) return file;
    CloseHandle(file);
    SetLastError(kStoppedOnLink);
    return INVALID_HANDLE_VALUE;
}

// Appends one argument as the C runtime's parser reads it back: quoted
// when it holds a blank or a quote (or is empty), a quote escaped, and the
// backslashes before a quote, or before the closing quote, doubled.
char* AppendArgument(char* out, const char* argument)
{
    // An empty argument left unquoted would vanish from the command line and shift the ones after
    // it.
    bool quote = argument[0] == '\0' || strpbrk(argument, " \t\"") != nullptr;
    if (!quote) {
        size_t length = strlen(argument);
        memcpy(out, argument, length);
        return out + length;
    }
    *out++ = '"';
    // The length of the run of backslashes just before the current character. Those have already
    // been written once, so only the extra ones are added later.
    size_t backslashes = 0;
    for (const char* at = argument; *at != '\0'; at++) {
        if (*at == '\\') {
            backslashes++;
        } else if (*at == '"') {
            // For a\"b one backslash is already out; two more and the quote give a\\\"b, which
            // reads back as one backslash and a plain quote.
            for (size_t i = 0; i < backslashes + 1; i++) *out++ = '\\';
            backslashes = 0;
        } else {
            backslashes = 0;
        }
        *out++ = *at;
    }
    for (size_t i = 0; i < backslashes; i++) *out++ = '\\';
    *out++ = '"';
    return out;
}

// A copy of this process's environment block without the variables that
// omit names, compared without regard to case as Windows does; null when
// memory runs out.
char* EnvironmentWithout(const char* const* omit)
{
    char* block = GetEnvironmentStringsA();
    if (block == nullptr) return nullptr;
    size_t size = 1;
    for (const char* entry = block; *entry != '\0'; entry += strlen(entry) + 1) {
        size += strlen(entry) + 1;
    }
    char* copy = static_cast<char*>(malloc(size + 1));
    if (copy != nullptr) {
        char* out = copy;
        for (const char* entry = block; *entry != '\0'; entry += strlen(entry) + 1) {
            bool omitted = false;
            for (const char* const* name = omit; *name != nullptr && !omitted; name++) {
                size_t length = strlen(*name);
                omitted = _strnicmp(entry, *name, length) == 0 && entry[length] == '=';
            }
            if (omitted) continue;
            memcpy(out, entry, strlen(entry) + 1);
            out += strlen(entry) + 1;
        }
        *out = '\0';
        // An empty block still needs its second terminating zero.
        if (out == copy) out[1] = '\0';
    }
    FreeEnvironmentStringsA(block);
    return copy;
}

// Opens path for its status: backup semantics open a directory too, and
// with attributes (and the descriptor, when asked) as the only access a
// file the runtime holds open answers.
HANDLE OpenForStatus(const char* path, DWORD access, DWORD flags)
{
    return CreateFileA(path, FILE_READ_ATTRIBUTES | access,
                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                       OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | flags, nullptr);
}

// The trust fields from the file's owner and access list; left distrusted
// when they cannot be read.
void JudgeFile(HANDLE file, OsFileStatus* status)
{
    TrustedSids trusted;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!ReadTrustedSids(&trusted) ||
        GetSecurityInfo(file, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                        nullptr, nullptr, nullptr, nullptr, &descriptor) != ERROR_SUCCESS) {
        return;
    }
    JudgeDescriptor(descriptor, trusted, &status->ownerTrusted, &status->othersMayWrite);
    LocalFree(descriptor);
}

}  // namespace

bool OsQueryFileStatus(const char* path, OsFileStatus* status)
{
    // The name itself, a link not followed, is what is judged: a link
    // planted there is its maker's, whatever it points to.
    bool judged = true;
    HANDLE file = OpenForStatus(path, READ_CONTROL, FILE_FLAG_OPEN_REPARSE_POINT);
    if (file == INVALID_HANDLE_VALUE && GetLastError() == ERROR_ACCESS_DENIED) {
        judged = false;
        file = OpenForStatus(path, 0, FILE_FLAG_OPEN_REPARSE_POINT);
    }
    if (file == INVALID_HANDLE_VALUE) return false;
    status->ownerTrusted = false;
    status->othersMayWrite = true;
    if (judged) JudgeFile(file, status);
    BY_HANDLE_FILE_INFORMATION info;
    bool read = GetFileInformationByHandle(file, &info) != 0;
    if (read && (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        // The rest is what the link leads to, as for any reader.
        CloseHandle(file);
        file = OpenForStatus(path, 0, 0);
        if (file == INVALID_HANDLE_VALUE) return false;
        read = GetFileInformationByHandle(file, &info) != 0;
    }
    DWORD error = GetLastError();
    CloseHandle(file);
    if (!read) {
        SetLastError(error);
        return false;
    }
    status->isDirectory = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    status->size = (static_cast<uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    status->modified = static_cast<int64_t>(
        (static_cast<uint64_t>(info.ftLastWriteTime.dwHighDateTime) << 32) |
        info.ftLastWriteTime.dwLowDateTime);
    status->sticky = false;
    status->volume = info.dwVolumeSerialNumber;
    status->fileIndex = (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    return true;
}

bool OsQueryFreeSpace(const char* directory, uint64_t* bytes)
{
    ULARGE_INTEGER available;
    if (!GetDiskFreeSpaceExA(directory, &available, nullptr, nullptr)) return false;
    *bytes = available.QuadPart;
    return true;
}

bool OsMakeDirectory(const char* path)
{
    SECURITY_ATTRIBUTES security;
    if (!MakePrivateSecurity(privateFolder, &security)) return false;
    BOOL made = CreateDirectoryA(path, &security);
    FreePrivateSecurity(&security);
    if (made) return true;
    DWORD error = GetLastError();
    DWORD attributes = GetFileAttributesA(path);
    if (error != ERROR_ALREADY_EXISTS || attributes == INVALID_FILE_ATTRIBUTES ||
        (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        SetLastError(error);
        return false;
    }
    // A junction or link in the folder's place leads where its maker chose.
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        SetLastError(kStoppedOnLink);
        return false;
    }
    return true;
}

bool OsRemoveOthersWrite(const char* path)
{
    HANDLE file = CreateFileA(path, READ_CONTROL | WRITE_DAC | WRITE_OWNER,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    bool given = GivePrivateSecurity(file);
    DWORD error = GetLastError();
    CloseHandle(file);
    SetLastError(error);
    return given;
}

bool OsRemoveFile(const char* path)
{
    if (DeleteFileA(path)) return true;
    // The runtime makes its archives read-only, which DeleteFile refuses.
    DWORD error = GetLastError();
    // Clears all the settable attributes, not just read-only, then tries once more. If that second
    // delete fails, the file stays without them and the last error is the second call's.
    if (error == ERROR_ACCESS_DENIED && SetFileAttributesA(path, FILE_ATTRIBUTE_NORMAL)) {
        return DeleteFileA(path) != 0;
    }
    SetLastError(error);
    return false;
}

bool OsRenameFile(const char* from, const char* to)
{
    // An existing target is replaced. A move to another volume fails, because copying is not
    // allowed for in the flags.
    return MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING) != 0;
}

OsFile OsOpenFileForReading(const char* path)
{
    // Others may go on writing it (an editor holding the INI file open).
    return ToHandle(CreateFileA(path, GENERIC_READ,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
}

OsFile OsCreateNewFile(const char* path)
{
    return ToHandle(OpenUnfollowed(path, GENERIC_WRITE, 0, CREATE_NEW));
}

int64_t OsReadFile(OsFile file, void* buffer, size_t size)
{
    DWORD count = 0;
    // ReadFile takes a 32-bit count, and a plain cast would turn a size of 4 GB into 0. One call
    // therefore reads at most 1 GB, and may return less than asked; 0 means the end of the file,
    // -1 a failure.
    DWORD want = size > 0x40000000 ? 0x40000000 : static_cast<DWORD>(size);
    if (!ReadFile(ToFileHandle(file), buffer, want, &count, nullptr)) return -1;
    return count;
}

bool OsWriteFile(OsFile file, const void* data, size_t size)
{
    const char* rest = static_cast<const char*>(data);
    while (size > 0) {
        DWORD want = size > 0x40000000 ? 0x40000000 : static_cast<DWORD>(size);
        DWORD count = 0;
        // A write that succeeds with no progress would loop forever, so it counts as a failure.
        // Data written before a failure stays in the file.
        if (!WriteFile(ToFileHandle(file), rest, want, &count, nullptr) || count == 0) return false;
        rest += count;
        size -= count;
    }
    return true;
}

bool OsCloseFile(OsFile file)
{
    return CloseHandle(ToFileHandle(file)) != 0;
}

OsFile OsLockFile(const char* path, bool* held)
{
    // Opened without sharing: no other process can open it while it is held.
    HANDLE file = OpenUnfollowed(path, GENERIC_READ | GENERIC_WRITE, 0, OPEN_ALWAYS);
    *held = file == INVALID_HANDLE_VALUE && GetLastError() == ERROR_SHARING_VIOLATION;
    return ToHandle(file);
}

bool OsRunProcess(char** argv, const char* const* omit, int* exitCode)
{
    size_t size = 1;
    for (char** at = argv; *at != nullptr; at++) size += 2 * strlen(*at) + 3;
    char* commandLine = static_cast<char*>(malloc(size));
    if (commandLine == nullptr) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return false;
    }
    char* out = commandLine;
    for (char** at = argv; *at != nullptr; at++) {
        if (at != argv) *out++ = ' ';
        out = AppendArgument(out, *at);
    }
    *out = '\0';

    char* environment = EnvironmentWithout(omit);
    if (environment == nullptr) {
        free(commandLine);
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return false;
    }

    STARTUPINFOA startup;
    ZeroMemory(&startup, sizeof startup);
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process;
    BOOL started = CreateProcessA(argv[0], commandLine, nullptr, nullptr, FALSE, 0, environment,
                                  nullptr, &startup, &process);
    DWORD error = GetLastError();
    free(commandLine);
    free(environment);
    if (!started) {
        SetLastError(error);
        return false;
    }
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 1;
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    *exitCode = static_cast<int>(code);
    return true;
}

OsFile OsOpenAppendFile(const char* path, uint64_t* size, bool* foreign)
{
    // The folder's descriptor decides who may put a file there.
    *foreign = false;
    // Others may read the log, and rename or remove it, while it is written.
    HANDLE file = OpenUnfollowed(path, FILE_APPEND_DATA,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, OPEN_ALWAYS);
    if (file == INVALID_HANDLE_VALUE) return nullptr;
    LARGE_INTEGER length = {};
    *size = GetFileSizeEx(file, &length) ? static_cast<uint64_t>(length.QuadPart) : 0;
    return ToHandle(file);
}

// The directory belongs to the whole process, so relative paths in every thread change with it.
bool OsSetWorkingDirectory(const char* path)
{
    return SetCurrentDirectoryA(path) != FALSE;
}
