// The start cache's readers of outside input: a runtime's release file, a
// jar manifest's Class-Path entry, and the cache folder's record and index
// files as a later start finds them, on the fake system.
//
// Input: flags (1 byte: bit 0 Windows rules), then four texts cut at NUL
// bytes: the release file, a jar path, a Class-Path entry, and the class
// path; then two fields, each a length (2 bytes, little-endian) and its
// bytes: the record put over the cache's record, and the index.
#include "fuzz_support.h"
#include "launcher/launcher_private.h"
#include "startcache/rules.h"
#include "startcache/startcache.h"
#include "unit/fake_os.h"

namespace {

void CheckText(bool found, const GuardedBlock& block)
{
    if (found) FUZZ_CHECK(memchr(block.get(), '\0', block.size()) != nullptr);
}

// The options added after the first; the program keeps their texts until
// it ends, they are released here, with the list.
std::vector<std::string> TakeAddedOptions(int before)
{
    std::vector<std::string> added;
    for (int i = before; i < vmOptionList.count; i++) {
        const char* text = vmOptionList.entries[i].optionString;
        added.push_back(text);
        if (HeapBlock(text)) free(const_cast<char*>(text));
    }
    free(vmOptionList.entries);
    vmOptionList = VmOptionList();
    return added;
}

// One start over the fake files, as a new process; the options it added.
std::vector<std::string> Start(OsKind kind, const std::string& release, const std::string& classPath)
{
    ResetSharedState();
    fakeOs.heldLocks.clear();
    serviceConfig.serviceName = "svc";
    serviceConfig.startCache = "cache";
    snprintf(runtimeHome, sizeof runtimeHome, "%s", kind == osWindows ? "C:\\jre" : "/jre");
    fakeOs.files[kind == osWindows ? "C:\\jre\\release" : "/jre/release"] = release;
    static std::string option;
    option = "-Djava.class.path=" + classPath;
    AddVmOption(option.c_str(), nullptr);
    int before = vmOptionList.count;
    PrepareStartCache();
    return TakeAddedOptions(before);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    DiscardProgramOutput();
    InputReader input(data, size);
    OsKind kind = (input.Number(1) & 1) != 0 ? osWindows : osPosix;
    std::string release = input.Text();
    std::string jar = input.Text();
    std::string entry = input.Text();
    std::string classPath = input.Text();
    std::string record = input.Bytes();
    std::string index = input.Bytes();

    for (size_t bufferSize : {size_t(1), size_t(16), size_t(128)}) {
        GuardedBlock version(bufferSize);
        CheckText(ReleaseFileVersion(release.c_str(), version.get(), bufferSize), version);
        GuardedBlock path(bufferSize);
        CheckText(ManifestEntryPath(jar.c_str(), entry.c_str(), kind, path.get(), bufferSize), path);
    }
    GuardedBlock path(kPathSize);
    CheckText(ManifestEntryPath(jar.c_str(), entry.c_str(), kind, path.get(), kPathSize), path);
    JavaFeatureRelease(release.c_str());
    CacheRecord header;
    if (ParseRecordHeader(record.c_str(), &header)) FUZZ_CHECK(header.length <= strlen(record.c_str()));

    ResetFakeOs();
    fakeOs.kind = kind;
    fakeOs.executablePath = kind == osWindows ? "C:\\app\\bin\\svc.exe" : "/app/bin/svc";
    fakeOs.files[kind == osWindows ? "C:\\app\\lib\\a.jar" : "/app/lib/a.jar"] = "jar";

    // A start that makes a cache, the runtime writing where it was told.
    for (const std::string& option : Start(kind, release, classPath)) {
        size_t equals = option.find('=');
        if (option.rfind("-XX:ArchiveClassesAtExit=", 0) == 0 ||
            option.rfind("-XX:AOTConfiguration=", 0) == 0) {
            fakeOs.files[option.substr(equals + 1)] = "archive";
        }
    }
    FinishStartCache();

    // The record and the index as the next start finds them.
    for (auto& file : fakeOs.files) {
        const std::string& name = file.first;
        if (name.size() > 4 && name.compare(name.size() - 4, 4, ".rec") == 0) file.second = record;
        if (name.size() > 6 && name.compare(name.size() - 6, 6, ".index") == 0) file.second = index;
    }
    for (const std::string& option : Start(kind, release, classPath)) {
        FUZZ_CHECK(option.rfind("-XX:", 0) == 0);
    }
    FinishStartCache();
    FUZZ_CHECK(fakeOs.openFiles == 0);

    ResetFakeOs();
    ResetSharedState();
    return 0;
}
