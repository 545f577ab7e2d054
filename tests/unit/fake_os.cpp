#include "unit/fake_os.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include <algorithm>
#include <iterator>

#include "config/profile_file.h"
#include "config/profile_reader.h"
#include "service/status.h"

FakeOs fakeOs;

// Assigning a fresh object drops the settings and the records together. Service and library
// handles obtained before it point to entries that are gone afterwards.
void ResetFakeOs()
{
    fakeOs = FakeOs();
}

namespace {

// Stores the code for OsLastError and returns 0, which suits the different callers: it is a zero
// length as it stands, false as a bool and null when cast to a handle.
uint32_t Fail(uint32_t error)
{
    fakeOs.lastError = error;
    return 0;
}

// Arbitrary non-null values that are compared with null but not dereferenced.
OsStatusHandle const kStatusHandle = reinterpret_cast<OsStatusHandle>(0x5);
OsEventSource const kEventSource = reinterpret_cast<OsEventSource>(0x7);

// Kept beside fakeOs, not in it, so ResetFakeOs does not clear it. It holds the name from the last
// successful OsOpenEventSource.
std::string currentEventSource;

// An open key is a pointer to a heap string with its full path, and a null key stands for the
// root, whose path is empty.
std::string KeyPath(OsRegistryKey key)
{
    return key == nullptr ? std::string() : *reinterpret_cast<std::string*>(key);
}

}  // namespace

OsKind OsCurrentKind()
{
    return fakeOs.kind;
}

uint32_t OsLastError()
{
    return fakeOs.lastError;
}

bool OsAccessDenied(uint32_t code)
{
    return fakeOs.kind == osWindows ? code == 5 : code == 13 || code == 1;
}

// Returns a heap copy without the closing line breaks, so "Access is denied.\r\n" comes back as
// "Access is denied.". The caller hands it to OsFreeSystemMessage; null means the code has no
// message.
char* OsSystemMessage(uint32_t code)
{
    auto found = fakeOs.messages.find(code);
    if (found == fakeOs.messages.end()) return nullptr;
    std::string text = found->second;
    while (!text.empty() && (text.back() == '\r' || text.back() == '\n')) text.pop_back();
    return strdup(text.c_str());
}

void OsFreeSystemMessage(char* text)
{
    free(text);
}

uint32_t OsExecutablePath(char* buffer, uint32_t size)
{
    // A path as long as the buffer fails too, because its terminator would not fit. The buffer is
    // then an empty string and the error is the test's pathError.
    if (fakeOs.executablePath.empty() || fakeOs.executablePath.size() >= size) {
        buffer[0] = '\0';
        return Fail(fakeOs.pathError);
    }
    memcpy(buffer, fakeOs.executablePath.c_str(), fakeOs.executablePath.size() + 1);
    return static_cast<uint32_t>(fakeOs.executablePath.size());
}

// UTF-8, whose characters count as UTF-16 units (a four-byte one as two),
// as Windows under the manifest counts them and POSIX the same.
uint32_t OsTextCharacters(const char* text)
{
    uint32_t count = 0;
    for (const unsigned char* at = reinterpret_cast<const unsigned char*>(text); *at != 0; at++) {
        if ((*at & 0xc0) != 0x80) count++;
        if (*at >= 0xf0) count++;
    }
    return count;
}

uint32_t OsReadProfileString(const char* section, const char* key, const char* defaultText,
                             char* buffer, uint32_t size, const char* path)
{
    // A missing file is read as empty text, so the default comes back. The parsing is done by
    // ProfileReadString, not by a copy of its rules here, so the ini tests exercise that parser as
    // well.
    auto file = fakeOs.files.find(path);
    const std::string text = file == fakeOs.files.end() ? std::string() : file->second;
    return ProfileReadString(text.data(), text.size(), section, key, defaultText, buffer, size);
}

uint32_t OsReadProfileText(const char* section, const char* key, const char* defaultText,
                           char* buffer, uint32_t size, const char* path)
{
    // A section's names are listed, not read.
    if (key != nullptr) fakeOs.textReads.push_back(key);
    return OsReadProfileString(section, key, defaultText, buffer, size, path);
}

uint32_t OsReadProfileInt(const char* section, const char* key, uint32_t defaultValue,
                          const char* path)
{
    auto file = fakeOs.files.find(path);
    const std::string text = file == fakeOs.files.end() ? std::string() : file->second;
    return ProfileReadInt(text.data(), text.size(), section, key, defaultValue);
}

namespace {

std::map<std::string, std::string>::iterator FindVariable(const char* name)
{
    if (fakeOs.kind != osWindows) return fakeOs.environment.find(name);
    return std::find_if(fakeOs.environment.begin(), fakeOs.environment.end(),
                        [name](const std::pair<const std::string, std::string>& entry) {
                            return strcasecmp(entry.first.c_str(), name) == 0;
                        });
}

}  // namespace

const char* OsEnvironmentValue(const char* name)
{
    auto found = FindVariable(name);
    return found == fakeOs.environment.end() ? nullptr : found->second.c_str();
}

bool OsSetEnvironmentValue(const char* name, const char* value)
{
    if (name[0] == '\0' || strchr(name, '=') != nullptr || fakeOs.refusedVariable == name)
        return Fail(kFakeInvalidName) != 0;
    fakeOs.environmentChanges.push_back(std::string(name) + "=" + value);
    auto found = FindVariable(name);
    if (found != fakeOs.environment.end()) fakeOs.environment.erase(found);
    if (value[0] != '\0') fakeOs.environment[name] = value;
    return true;
}

// Fails at once and does not call the service main function.
bool OsStartServiceDispatcher(const char*, ServiceMainFunction)
{
    return Fail(1063) != 0;
}

OsStatusHandle OsRegisterServiceHandler(const char*, ServiceHandlerFunction handler)
{
    // What a control delivered at once, on the dispatcher's thread, would
    // find once it has the status lock.
    fakeOs.serviceHandler = handler;
    // Copies the lock depth and the status at this moment, so a test can check what was already in
    // place when the handler became reachable.
    fakeOs.lockDepthAtRegistration = fakeOs.lockDepth;
    fakeOs.statusAtRegistration = serviceStatus;
    return fakeOs.failRegistration ? nullptr : kStatusHandle;
}

// A null handle is refused before failStatus is looked at, and a refused report is not recorded.
bool OsSetServiceStatus(OsStatusHandle handle, const ServiceStatusRecord* status)
{
    if (handle == nullptr) return Fail(6) != 0;
    if (fakeOs.failStatus) return Fail(fakeOs.statusError) != 0;
    fakeOs.reports.push_back(*status);
    // Runs parallel to reports: entry i is the number of drains made before report i. A test can
    // thus see whether the output was drained before a given state was reported.
    fakeOs.drainsAtReport.push_back(fakeOs.drains);
    return true;
}

bool OsReportMainRunning(OsStatusHandle handle)
{
    if (handle == nullptr) return Fail(6) != 0;
    // Stores how many reports came first: 2 means the call was made after the second report and
    // before a third.
    fakeOs.mainRunningAfter.push_back(fakeOs.reports.size());
    return true;
}

void OsEnterStatusLock()
{
    // A plain counter, not a lock. Enter and leave must balance, so a depth other than 0 after a
    // call shows a missing leave.
    fakeOs.lockDepth++;
}

void OsLeaveStatusLock()
{
    fakeOs.lockDepth--;
}

OsEventSource OsOpenEventSource(const char* sourceName)
{
    if (fakeOs.failEventSource) return nullptr;
    currentEventSource = sourceName;
    return kEventSource;
}

void OsReportErrorEvent(OsEventSource, const char* first, const char* second)
{
    // The handle is ignored and the event is filed under the source opened last, so interleaved
    // sources would not be kept apart.
    fakeOs.events.push_back({currentEventSource, first, second});
}

void OsCloseEventSource(OsEventSource)
{
}

bool OsServiceManagerPresent()
{
    return fakeOs.serviceManager;
}

OsServiceHandle OsOpenServiceManager()
{
    // The handle is the address of the service table, non-null when the manager is present.
    // OsCreateService and OsOpenService ignore it and use fakeOs.services directly.
    return fakeOs.serviceManager ? reinterpret_cast<OsServiceHandle>(&fakeOs.services)
                                 : reinterpret_cast<OsServiceHandle>(Fail(5));
}

namespace {

// What the creation and a change give a service.
void TakeSettings(FakeService* service, const ServiceInstallSettings* settings)
{
    service->displayName = settings->displayName;
    service->executablePath = settings->executablePath;
    service->commandLine = settings->commandLine;
    service->startType = settings->startType;
    service->account = settings->account;
    service->userName = settings->userName != nullptr ? settings->userName : "";
    service->stopTimeoutSeconds = settings->stopTimeoutSeconds;
    service->workDir = settings->workDir;
    service->dependencies.clear();
    for (const char* const* name = settings->dependencies; name != nullptr && *name != nullptr;
         name++) {
        service->dependencies.push_back(*name);
    }
}

}  // namespace

OsServiceHandle OsCreateService(OsServiceHandle, const ServiceInstallSettings* settings)
{
    if (fakeOs.services.count(settings->serviceName) != 0) {
        return reinterpret_cast<OsServiceHandle>(Fail(1073));
    }
    FakeService& service = fakeOs.services[settings->serviceName];
    service.name = settings->serviceName;
    TakeSettings(&service, settings);
    return reinterpret_cast<OsServiceHandle>(&service);
}

bool OsChangeService(OsServiceHandle handle, const ServiceInstallSettings* settings)
{
    if (fakeOs.failChange != 0) return Fail(fakeOs.failChange) != 0;
    FakeService* service = reinterpret_cast<FakeService*>(handle);
    TakeSettings(service, settings);
    service->changes++;
    return true;
}

bool OsQueryServiceProgram(OsServiceHandle handle, char* buffer, uint32_t size)
{
    if (fakeOs.failQueryProgram != 0) return Fail(fakeOs.failQueryProgram) != 0;
    const std::string& path = reinterpret_cast<FakeService*>(handle)->executablePath;
    if (path.size() >= size) return Fail(122) != 0;
    memcpy(buffer, path.c_str(), path.size() + 1);
    return true;
}

bool OsLockServiceCommands(const char*, bool wait)
{
    fakeOs.commandLocks++;
    return wait || !fakeOs.commandsLocked;
}

ServiceErrorKind OsClassifyServiceError(uint32_t code)
{
    switch (code) {
    case 1060:
        return serviceMissing;
    case 1073:
        return serviceExists;
    case 1062:
        return serviceNotActive;
    default:
        return serviceErrorOther;
    }
}

bool OsSendErrorsToJournal(const char* identifier)
{
    if (fakeOs.failJournal != 0) return Fail(fakeOs.failJournal) != 0;
    fakeOs.journalIdentifier = identifier;
    return true;
}

bool OsConfigureService(OsServiceHandle handle, const ServiceInstallSettings* settings)
{
    if (fakeOs.failConfigure != 0) return Fail(fakeOs.failConfigure) != 0;
    FakeService* service = reinterpret_cast<FakeService*>(handle);
    service->description = settings->description != nullptr ? settings->description : "(none)";
    service->restartSeconds = settings->restartSeconds;
    // 0 leaves the timeout the service has.
    if (settings->shutdownTimeoutMillis != 0) {
        service->shutdownTimeoutMillis = settings->shutdownTimeoutMillis;
    }
    service->configured = true;
    return true;
}

OsServiceHandle OsOpenService(OsServiceHandle, const char* serviceName)
{
    auto found = fakeOs.services.find(serviceName);
    if (found == fakeOs.services.end()) return reinterpret_cast<OsServiceHandle>(Fail(1060));
    return reinterpret_cast<OsServiceHandle>(&found->second);
}

// Start and control requests fail with fixed codes, and the status query below reports a stopped
// service whichever handle it gets.
bool OsStartService(OsServiceHandle)
{
    return Fail(1056) != 0;
}

bool OsControlService(OsServiceHandle, uint32_t, ServiceStatusRecord* status)
{
    fakeOs.stopControls++;
    if (fakeOs.controlError != 0) return Fail(fakeOs.controlError) != 0;
    *status = ServiceStatusRecord();
    status->dwCurrentState = kServiceStopPending;
    return true;
}

bool OsQueryServiceStatus(OsServiceHandle, ServiceStatusRecord* status)
{
    *status = ServiceStatusRecord();
    status->dwCurrentState = kServiceStopped;
    const std::vector<uint32_t>& states = fakeOs.serviceStates;
    if (!states.empty()) {
        size_t index = fakeOs.statesAnswered < states.size() ? fakeOs.statesAnswered++
                                                             : states.size() - 1;
        status->dwCurrentState = states[index];
    }
    return true;
}

bool OsQueryServiceProcess(OsServiceHandle handle, ServiceStatusRecord* status, uint32_t* processId)
{
    *processId = 0;
    return OsQueryServiceStatus(handle, status);
}

bool OsDeleteService(OsServiceHandle handle)
{
    // The entry is destroyed here, so the handle must not be used for anything afterwards but
    // closing, which does nothing.
    fakeOs.services.erase(reinterpret_cast<FakeService*>(handle)->name);
    return true;
}

void OsCloseServiceHandle(OsServiceHandle)
{
}

bool OsAddEventSource(const char* sourceName, const char* messageFile)
{
    if (fakeOs.failEventSourceAdd != 0) return Fail(fakeOs.failEventSourceAdd) != 0;
    fakeOs.eventSources[sourceName] = messageFile;
    return true;
}

bool OsDeleteEventSource(const char* sourceName)
{
    // Removing a source that was not added fails with code 2.
    if (fakeOs.eventSources.erase(sourceName) == 0) return Fail(2) != 0;
    return true;
}

bool OsStartCapture(CaptureFunction sink)
{
    if (fakeOs.failCapture) return Fail(32) != 0;
    // The sink is stored, not called, so captured output appears when a test calls it.
    fakeOs.captureSink = sink;
    return true;
}

bool OsDrainCapture(uint32_t)
{
    fakeOs.drains++;
    return true;
}

void OsWriteUncaptured(const char* data, size_t size)
{
    fakeOs.uncaptured.append(data, size);
}

bool OsSetWorkingDirectory(const char* path)
{
    // The path is recorded and the test process keeps its real working directory.
    fakeOs.workingDirectory = path;
    return true;
}

void OsSleep(uint32_t milliseconds)
{
    // Adds up the time asked for without waiting, so retry loops finish at once and a test can
    // check their total.
    fakeOs.sleptMillis += milliseconds;
}

bool OsAddConsoleHandler(ConsoleHandlerFunction)
{
    return true;
}

void OsKeepConsoleHandlerFirst(OsLibrary)
{
    fakeOs.consoleHandlerKept++;
}

void OsPutConsoleHandlerFirst()
{
    fakeOs.consoleHandlerPutFirst++;
}

bool OsCatchStopSignals()
{
    return true;
}

bool OsDeliverStopSignals(StopSignalFunction)
{
    return true;
}

bool OsStartThread(ThreadFunction function, void* argument)
{
    // The thread is queued in fakeOs.threads and not started; its function runs if a test calls
    // it. OsRunThread differs by running its body at once.
    if (fakeOs.failThreads) return Fail(8) != 0;
    fakeOs.threads.push_back({function, argument});
    return true;
}

void OsWake()
{
    fakeOs.wakes++;
}

bool OsWaitForWake(uint32_t)
{
    // Reports at once that no wake came, whatever time was asked for.
    return false;
}

OsSocket OsOpenStreamSocket()
{
    // Goes up here and down in OsCloseSocket, so 0 at the end means that each opened socket was
    // closed.
    fakeOs.openSockets++;
    return reinterpret_cast<OsSocket>(0x9);
}

bool OsConnect(OsSocket, const uint8_t address[4], uint16_t port, uint32_t timeout)
{
    static const uint8_t kLoopback[4] = {127, 0, 0, 1};
    fakeOs.connectAttempts++;
    fakeOs.connectTimeout = timeout;
    if (memcmp(address, kLoopback, 4) != 0 || fakeOs.refuseConnect) return Fail(10061) != 0;
    if (fakeOs.refusedConnects > 0) {
        fakeOs.refusedConnects--;
        return Fail(10061) != 0;
    }
    fakeOs.connects.push_back(port);
    return true;
}

void OsCloseSocket(OsSocket)
{
    fakeOs.openSockets--;
}

bool OsProcessListensOn(uint16_t port)
{
    fakeOs.listenerChecks.push_back(port);
    if (fakeOs.listensAfterChecks > 0) {
        fakeOs.listensAfterChecks--;
        return false;
    }
    return fakeOs.listening;
}

bool OsPathExists(const char* path)
{
    // A path marked unreadable still exists; OsFileReadable is the function that refuses it.
    return fakeOs.files.count(path) != 0 || fakeOs.libraries.count(path) != 0 ||
           fakeOs.links.count(path) != 0 || fakeOs.unreadable.count(path) != 0 ||
           fakeOs.listings.count(path) != 0;
}

uint32_t OsReadFileStart(const char* path, uint8_t* buffer, uint32_t size)
{
    auto found = fakeOs.files.find(path);
    if (found == fakeOs.files.end()) return Fail(2);
    // Copies at most size bytes and adds no terminator. The returned length tells how many bytes
    // are valid.
    uint32_t length = static_cast<uint32_t>(std::min<size_t>(found->second.size(), size));
    memcpy(buffer, found->second.data(), length);
    return length;
}

bool OsResolvePath(const char* path, char* buffer, uint32_t size)
{
    std::string resolved = path;
    // Follows one link, not a chain, and the path it leads to must itself exist in fakeOs. A path
    // without a link resolves to itself.
    auto link = fakeOs.links.find(resolved);
    if (link != fakeOs.links.end()) resolved = link->second;
    if (!OsPathExists(resolved.c_str())) return Fail(2) != 0;
    if (resolved.size() >= size) return Fail(36) != 0;
    memcpy(buffer, resolved.c_str(), resolved.size() + 1);
    return true;
}

uint16_t OsProcessMachine()
{
    // Zero means that the test set no machine, and the value then follows the system kind.
    if (fakeOs.processMachine != 0) return fakeOs.processMachine;
    return fakeOs.kind == osWindows ? 0x8664 : 62;
}

bool OsLoadProfile(const char* path)
{
    const ProfileFile& file = CachedProfileFile(path);
    fakeOs.lastError = file.error;
    return file.whole;
}

bool OsListDirectory(const char* directory, DirectoryVisitor visit, void* context)
{
    auto found = fakeOs.listings.find(directory);
    if (found == fakeOs.listings.end()) {
        fakeOs.lastError = 2;
        return false;
    }
    // Visits names in the order the listing holds them, so a test controls the order in which the
    // code meets them.
    for (const std::string& name : found->second) visit(name.c_str(), context);
    return true;
}

bool OsRunThread(ThreadFunction body, void* context, size_t stackSize)
{
    if (fakeOs.refuseThread) {
        fakeOs.lastError = 11;
        return false;
    }
    fakeOs.threadStacks.push_back(stackSize);
    // Runs on the caller's own thread and stack before returning; the requested stack size is only
    // recorded.
    body(context);
    return true;
}

void OsSetLibraryDirectory(const char* directory)
{
    fakeOs.libraryDirectory = directory;
}

OsLibrary OsLoadLibrary(const char* path, char* reason, size_t reasonSize)
{
    auto found = fakeOs.libraries.find(path);
    if (found == fakeOs.libraries.end()) {
        snprintf(reason, reasonSize, "no such library");
        return nullptr;
    }
    // Remembered for OsLoadedLibraryPath, which reports this path whatever library name it is
    // asked about.
    fakeOs.loadedLibraryPath = path;
    return reinterpret_cast<OsLibrary>(&found->second);
}

void* OsLibrarySymbol(OsLibrary library, const char* name)
{
    // Any non-null address will do: the tests never call through it.
    const FakeLibrary* fake = reinterpret_cast<const FakeLibrary*>(library);
    if (strcmp(name, "JNI_CreateJavaVM") == 0 && fake->exportsCreate) return &fakeOs;
    if (strcmp(name, "JNI_GetDefaultJavaVMInitArgs") == 0 && fake->exportsDefaults) return &fakeOs;
    return nullptr;
}

bool OsLoadedLibraryPath(const char*, char* buffer, uint32_t size)
{
    // The buffer is left untouched on failure, and the terminator must fit as well.
    if (fakeOs.loadedLibraryPath.empty() || fakeOs.loadedLibraryPath.size() >= size) return false;
    memcpy(buffer, fakeOs.loadedLibraryPath.c_str(), fakeOs.loadedLibraryPath.size() + 1);
    return true;
}

bool OsOpenRegistryKey(OsRegistryKey parent, const char* subKey, OsRegistryKey* key)
{
    // Subkeys are joined with a backslash into one flat path: "A" opened below "K" is looked up as
    // "K\A".
    std::string path = parent == nullptr ? std::string(subKey) : KeyPath(parent) + "\\" + subKey;
    if (fakeOs.registry.count(path) == 0) return Fail(2) != 0;
    *key = reinterpret_cast<OsRegistryKey>(new std::string(path));
    // Goes up here and in OsOpenRegistryPath, and down in OsCloseRegistryKey, so a test can find a
    // key left open.
    fakeOs.openKeys++;
    return true;
}

bool OsQueryRegistryValue(OsRegistryKey key, const char* valueName, uint32_t* type, char* data,
                          uint32_t* size)
{
    auto& values = fakeOs.registry[KeyPath(key)];
    auto found = values.find(valueName);
    if (found == values.end()) return Fail(2) != 0;
    const FakeRegistryValue& value = found->second;
    uint32_t length = static_cast<uint32_t>(value.data.size());
    // With null data only the type and size are returned, so a caller can ask for the length
    // first. With a buffer that is too small, size receives the needed length and nothing is
    // copied.
    if (data != nullptr) {
        if (length > *size) {
            *size = length;
            return Fail(234) != 0;
        }
        memcpy(data, value.data.data(), length);
    }
    *type = value.type;
    *size = length;
    return true;
}

bool OsOpenRegistryPath(OsRegistryRoot root, OsRegistryView view, const char* path,
                        OsRegistryKey* key)
{
    bool own32 = OsProcessMachine() == 0x014c;
    // True when the requested view has the process's own width. A process that is not 32-bit here,
    // asking for osRegistry32, gets false and so the marked name below.
    bool ownView = (view == osRegistry32) == own32;
    std::string name = root == osLocalMachine ? "HKLM" : "HKCU";
    if (!ownView) name += view == osRegistry32 ? "(32)" : "(64)";
    // A machine key in the own view uses the bare path, the same names OsOpenRegistryKey uses with
    // a null parent. Others carry their root and view, as in "HKLM(32)\Software" or
    // "HKCU\Software".
    name = name == "HKLM" ? std::string(path) : name + "\\" + path;
    if (fakeOs.registry.count(name) == 0) return Fail(2) != 0;
    *key = reinterpret_cast<OsRegistryKey>(new std::string(name));
    fakeOs.openKeys++;
    return true;
}

bool OsRegistrySubKeyName(OsRegistryKey key, uint32_t index, char* name, uint32_t size)
{
    // The names one level below, in the map's (sorted) order.
    std::string prefix = KeyPath(key) + "\\";
    std::set<std::string> names;
    for (const auto& entry : fakeOs.registry) {
        // Tests for the prefix with its closing backslash, so "Key2" does not count as lying below
        // "Key".
        if (entry.first.compare(0, prefix.size(), prefix) != 0) continue;
        size_t end = entry.first.find('\\', prefix.size());
        // Takes the text up to the next backslash. Below "K", both "K\A" and "K\A\B" give "A",
        // which the set keeps once. If no backslash follows, the count is larger than the rest and
        // substr stops at the end.
        names.insert(entry.first.substr(prefix.size(), end - prefix.size()));
    }
    // Callers count the index up from 0 until this failure ends the list.
    if (index >= names.size()) return Fail(259) != 0;
    std::string found = *std::next(names.begin(), index);
    if (found.size() >= size) return Fail(234) != 0;
    memcpy(name, found.c_str(), found.size() + 1);
    return true;
}

void OsCloseRegistryKey(OsRegistryKey key)
{
    // Frees the path that the opening function allocated, so a key must be closed exactly once.
    delete reinterpret_cast<std::string*>(key);
    fakeOs.openKeys--;
}

bool OsMonotonicMicros(int64_t* micros)
{
    // Counted even when there is no timer. With value 100 and step 10, successive readings give
    // 100, 110 and 120, so measured times are exact.
    fakeOs.clockReadings++;
    if (!fakeOs.timerPresent) return false;
    *micros = fakeOs.timerValue;
    fakeOs.timerValue += fakeOs.timerStep;
    return true;
}

// ---- Start cache files -----------------------------------------------------

namespace {

// State behind an open OsFile. In a file made by OsCreateNewFile the bytes gather in written and
// reach fakeOs.files at closing, so a test sees an empty file until then.
struct FakeFile {
    std::string path;
    bool writing;
    size_t position;
    std::string written;
    // A log: each write lands in the file at once, as an append does.
    bool appending;
};

OsFile OpenFake(const std::string& path, bool writing, bool appending = false)
{
    fakeOs.openFiles++;
    // The heap object is owned by the handle and freed by OsCloseFile, which also lowers
    // openFiles.
    return reinterpret_cast<OsFile>(new FakeFile{path, writing, 0, std::string(), appending});
}

}  // namespace

bool OsQueryFileStatus(const char* path, OsFileStatus* status)
{
    auto access = fakeOs.access.find(path);
    FakeAccess rights = access != fakeOs.access.end() ? access->second : FakeAccess{true, false, false};
    bool directory = fakeOs.directories.count(path) != 0;
    auto file = fakeOs.files.find(path);
    if (!directory && file == fakeOs.files.end()) return Fail(2);
    status->isDirectory = directory;
    status->size = directory ? 0 : file->second.size();
    status->modified = fakeOs.modified.count(path) != 0 ? fakeOs.modified[path] : 0;
    status->ownerTrusted = rights.ownerTrusted;
    status->othersMayWrite = rights.othersMayWrite;
    status->sticky = rights.sticky;
    status->volume = 1;
    status->fileIndex = fakeOs.fileIndexes.count(path) != 0 ? fakeOs.fileIndexes[path] : 0;
    return true;
}

bool OsQueryFreeSpace(const char*, uint64_t* bytes)
{
    if (!fakeOs.freeSpaceKnown) return Fail(38);
    *bytes = fakeOs.freeSpace;
    return true;
}

bool OsMakeDirectory(const char* path)
{
    fakeOs.directories.insert(path);
    return true;
}

bool OsRemoveOthersWrite(const char* path)
{
    auto access = fakeOs.access.find(path);
    if (access != fakeOs.access.end()) access->second.othersMayWrite = false;
    return true;
}

bool OsRemoveFile(const char* path)
{
    if (fakeOs.files.erase(path) == 0) return Fail(2);
    fakeOs.modified.erase(path);
    fakeOs.fileIndexes.erase(path);
    return true;
}

bool OsRenameFile(const char* from, const char* to)
{
    auto file = fakeOs.files.find(from);
    if (file == fakeOs.files.end()) return Fail(2);
    fakeOs.files[to] = file->second;
    fakeOs.files.erase(from);
    // A file keeps its time and identity under its new name.
    fakeOs.modified.erase(to);
    fakeOs.fileIndexes.erase(to);
    if (fakeOs.modified.count(from) != 0) fakeOs.modified[to] = fakeOs.modified[from];
    if (fakeOs.fileIndexes.count(from) != 0) fakeOs.fileIndexes[to] = fakeOs.fileIndexes[from];
    fakeOs.modified.erase(from);
    fakeOs.fileIndexes.erase(from);
    return true;
}

OsFile OsOpenFileForReading(const char* path)
{
    if (fakeOs.unreadable.count(path) != 0) {
        Fail(fakeOs.unreadableError);
        return nullptr;
    }
    if (fakeOs.files.count(path) == 0) {
        Fail(2);
        return nullptr;
    }
    fakeOs.readFiles.push_back(path);
    return OpenFake(path, false);
}

OsFile OsCreateNewFile(const char* path)
{
    if (fakeOs.files.count(path) != 0) {
        Fail(80);
        return nullptr;
    }
    fakeOs.files[path] = std::string();
    fakeOs.fileIndexes[path] = fakeOs.nextFileIndex++;
    return OpenFake(path, true);
}

int64_t OsReadFile(OsFile handle, void* buffer, size_t size)
{
    FakeFile* file = reinterpret_cast<FakeFile*>(handle);
    const std::string& data = fakeOs.files[file->path];
    auto failure = fakeOs.readFailures.find(file->path);
    if (failure != fakeOs.readFailures.end() && file->position >= failure->second.first) {
        Fail(failure->second.second);
        return -1;
    }
    size_t count = data.size() > file->position ? data.size() - file->position : 0;
    if (count > size) count = size;
    memcpy(buffer, data.data() + file->position, count);
    file->position += count;
    return static_cast<int64_t>(count);
}

bool OsWriteFile(OsFile handle, const void* data, size_t size)
{
    FakeFile* file = reinterpret_cast<FakeFile*>(handle);
    if (fakeOs.unwritable.count(file->path) != 0) return Fail(fakeOs.unwritableError);
    std::string& target = file->appending ? fakeOs.files[file->path] : file->written;
    target.append(static_cast<const char*>(data), size);
    return true;
}

bool OsCloseFile(OsFile handle)
{
    FakeFile* file = reinterpret_cast<FakeFile*>(handle);
    // A log skips this step because its writes are already in place; storing its empty written
    // text would erase them.
    if (file->writing && !file->appending) fakeOs.files[file->path] = file->written;
    delete file;
    fakeOs.openFiles--;
    return true;
}

OsFile OsOpenAppendFile(const char* path, uint64_t* size, bool* foreign)
{
    *foreign = fakeOs.foreignFiles.count(path) != 0;
    if (*foreign) {
        Fail(1);
        return nullptr;
    }
    if (fakeOs.unopenable.count(path) != 0) {
        Fail(fakeOs.unopenableError);
        return nullptr;
    }
    *size = fakeOs.files[path].size();
    return OpenFake(path, true, true);
}

OsFile OsLockFile(const char* path, bool* held)
{
    *held = fakeOs.heldLocks.count(path) != 0;
    if (!*held && fakeOs.unopenable.count(path) != 0) {
        Fail(fakeOs.unopenableError);
        return nullptr;
    }
    if (*held) {
        Fail(11);
        return nullptr;
    }
    fakeOs.files[path];
    fakeOs.heldLocks.insert(path);
    // Held until the process ends: never closed, so not counted as open.
    return reinterpret_cast<OsFile>(0x9);
}

bool OsRunProcess(char** argv, const char* const* omit, int* exitCode)
{
    std::vector<std::string> omitted;
    for (const char* const* name = omit; *name != nullptr; name++) omitted.push_back(*name);
    fakeOs.processOmits.push_back(omitted);
    std::vector<std::string> arguments;
    for (char** at = argv; *at != nullptr; at++) {
        arguments.push_back(*at);
        const char prefix[] = "-XX:AOTCache=";
        if (fakeOs.createWrites && strncmp(*at, prefix, sizeof prefix - 1) == 0) {
            fakeOs.files[*at + sizeof prefix - 1] = "created";
        }
    }
    fakeOs.processes.push_back(arguments);
    *exitCode = fakeOs.processExitCode;
    return true;
}

void OsSetServiceName(const char*)
{
}
