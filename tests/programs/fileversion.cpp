// Prints a file's version resource as GetFileVersionInfo reads it, one
// "name=value" line each: the fixed numbers, then the U.S. English strings.
// Exit status 1, with the reason on standard error, when there is none.
// "fileversion --manifest FILE" prints its application manifest instead.
#include <windows.h>

#include <stdio.h>
#include <string.h>

namespace {

// The output follows this order. A name that the file's string table lacks prints no line and does
// not change the exit status.
const char* const kStringNames[] = {
    "CompanyName", "FileDescription", "FileVersion",  "InternalName",
    "LegalCopyright", "OriginalFilename", "ProductName", "ProductVersion",
};

// Each DWORD packs two 16-bit parts, the more significant one in its high word: high 0x00010002
// with low 0x00030004 prints 1.2.3.4.
void PrintNumbers(const char* name, DWORD high, DWORD low)
{
    printf("%s=%u.%u.%u.%u\n", name, static_cast<unsigned>(HIWORD(high)),
           static_cast<unsigned>(LOWORD(high)), static_cast<unsigned>(HIWORD(low)),
           static_cast<unsigned>(LOWORD(low)));
}

// The manifest resource (RT_MANIFEST, id 1) as it is stored.
int PrintManifest(const char* path)
{
    // Mapped as data only, so no code of the file runs and one built for another processor can be
    // read too.
    HMODULE file = LoadLibraryExA(path, nullptr, LOAD_LIBRARY_AS_DATAFILE);
    if (file == nullptr) {
        fprintf(stderr, "LoadLibraryEx failed: %lu\n", GetLastError());
        return 1;
    }
    HRSRC found = FindResourceA(file, MAKEINTRESOURCEA(1), MAKEINTRESOURCEA(24));
    // LoadResource is skipped when nothing was found, so the error printed below is still the one
    // FindResourceA set.
    HGLOBAL loaded = found != nullptr ? LoadResource(file, found) : nullptr;
    if (loaded == nullptr) {
        fprintf(stderr, "no manifest: %lu\n", GetLastError());
        return 1;
    }
    fwrite(LockResource(loaded), 1, SizeofResource(file, found), stdout);
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    // Needs exactly two arguments: "--manifest" alone falls through and is taken as the name of a
    // file.
    if (argc == 3 && strcmp(argv[1], "--manifest") == 0) return PrintManifest(argv[2]);
    if (argc != 2) {
        fprintf(stderr, "usage: fileversion [--manifest] FILE\n");
        return 2;
    }
    DWORD ignored = 0;
    DWORD size = GetFileVersionInfoSizeA(argv[1], &ignored);
    if (size == 0) {
        fprintf(stderr, "GetFileVersionInfoSize failed: %lu\n", GetLastError());
        return 1;
    }
    static char data[65536];
    if (size > sizeof data || !GetFileVersionInfoA(argv[1], 0, size, data)) {
        fprintf(stderr, "GetFileVersionInfo failed: %lu\n", GetLastError());
        return 1;
    }
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    // The root block "\" holds the fixed numbers. The query returns a pointer into data, so
    // nothing is freed and data must outlive fixed.
    if (!VerQueryValueA(data, "\\", reinterpret_cast<void**>(&fixed), &length) ||
        length < sizeof *fixed) {
        fprintf(stderr, "no fixed version information\n");
        return 1;
    }
    PrintNumbers("FILEVERSION", fixed->dwFileVersionMS, fixed->dwFileVersionLS);
    PrintNumbers("PRODUCTVERSION", fixed->dwProductVersionMS, fixed->dwProductVersionLS);
    printf("FILETYPE=%lu\n", fixed->dwFileType);
    for (const char* name : kStringNames) {
        char query[96];
        // 0409 is U.S. English and 04B0 is 1200, the Unicode code page; strings stored under
        // another pair are not found. The longest query, for OriginalFilename, takes 41
        // characters.
        snprintf(query, sizeof query, "\\StringFileInfo\\040904B0\\%s", name);
        char* value = nullptr;
        if (VerQueryValueA(data, query, reinterpret_cast<void**>(&value), &length) && value) {
            printf("%s=%s\n", name, value);
        }
    }
    return 0;
}
