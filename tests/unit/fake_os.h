// A stand-in for the operating system, linked in place of src/os/win or
// src/os/posix so that the shared code can be driven and watched in tests.
// Every test starts with ResetFakeOs() and ResetSharedState().
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

#include "os/os.h"
#include "unit/state.h"

struct FakeEvent {
    std::string source;
    std::string first;
    std::string second;
};

struct FakeRegistryValue {
    uint32_t type;
    std::string data;  // the stored bytes, a terminating zero included if any
};

struct FakeLibrary {
    bool exportsCreate;
    bool exportsDefaults;
};

// A service as the fake manager registered it, its texts copied.
struct FakeService {
    std::string name;
    std::string displayName;
    std::string executablePath;
    std::string commandLine;
    std::string description;  // "(none)" when null
    ServiceStartType startType;
    ServiceAccount account;
    std::string userName;  // "" when null
    uint32_t restartSeconds;
    std::vector<std::string> dependencies;
    uint32_t stopTimeoutSeconds;
    uint32_t shutdownTimeoutMillis;
    std::string workDir;
    bool configured;
    int changes;  // OsChangeService calls
};

// Who besides its owner could change a file or folder.
struct FakeAccess {
    bool ownerTrusted;
    bool othersMayWrite;
    bool sticky;
};

struct FakeThread {
    ThreadFunction function;
    void* argument;
};

struct FakeOs {
    OsKind kind = osWindows;
    uint32_t lastError = 0;

    // The executable's path; empty makes the query fail with pathError.
    std::string executablePath;
    uint32_t pathError = 2;

    // Files by path: INI texts and anything OsPathExists should find.
    std::map<std::string, std::string> files;
    // Paths that exist but do not read (a directory, no permission), and
    // the error they give; files whose reads fail past so many bytes, with
    // that error (a failing disk).
    std::set<std::string> unreadable;
    std::map<std::string, std::pair<size_t, uint32_t>> readFailures;
    // The keys read as text for the runtime, in order.
    std::vector<std::string> textReads;
    uint32_t unreadableError = 13;

    // The process's environment, and each change made to it in order
    // ("NAME=value"; "NAME=" removes). Windows matches names in any case.
    std::map<std::string, std::string> environment;
    std::vector<std::string> environmentChanges;
    std::string refusedVariable;  // a name the system refuses, kFakeInvalidName

    // Directory listings by path, in the system's order.
    std::map<std::string, std::vector<std::string>> listings;

    // Threads run: the stack size each was asked for; a refusal to inject.
    std::vector<size_t> threadStacks;
    bool refuseThread = false;

    // System message texts by error code, as the system gives them (with
    // their line end, which the seam takes off).
    std::map<uint32_t, std::string> messages;

    // Status reports as submitted, and a failure to inject.
    std::vector<ServiceStatusRecord> reports;
    bool failStatus = false;
    // For each report that main runs: how many status reports came before.
    std::vector<size_t> mainRunningAfter;
    // The control handler as registered, the status lock's depth and the
    // status record at that moment; a registration that fails.
    ServiceHandlerFunction serviceHandler = nullptr;
    int lockDepthAtRegistration = 0;
    ServiceStatusRecord statusAtRegistration = {};
    bool failRegistration = false;
    uint32_t statusError = 6;
    int lockDepth = 0;

    // Events as written; an event source that cannot be opened.
    std::vector<FakeEvent> events;
    bool failEventSource = false;

    // Registry: key path -> value name -> value. Keys below
    // HKEY_LOCAL_MACHINE in the process's own view are named by their path
    // alone; the others start with "HKCU\\" or, in the other view,
    // "HKLM(32)\\", "HKCU(32)\\" (or "(64)" for a 32-bit process).
    std::map<std::string, std::map<std::string, FakeRegistryValue>> registry;
    int openKeys = 0;

    // The machine type the process loads libraries of; 0 for this system's
    // usual one (x64 on Windows, x86-64 on POSIX).
    uint16_t processMachine = 0;
    // Links: path -> what it resolves to.
    std::map<std::string, std::string> links;

    // Libraries that load, by path, and the directory last set for them.
    std::map<std::string, FakeLibrary> libraries;
    std::string libraryDirectory;
    std::string loadedLibraryPath;

    // The clock: absent, or its next reading in microseconds.
    bool timerPresent = true;
    int64_t timerValue = 0;
    int64_t timerStep = 0;  // added after each reading
    int clockReadings = 0;

    // Logs: paths that cannot be opened for appending (and lock files that
    // cannot be opened), with this error, and the working directory last set.
    std::set<std::string> unopenable;
    uint32_t unopenableError = 2;
    // Logs that are no regular file of the running user's (POSIX).
    std::set<std::string> foreignFiles;
    // Paths whose writes fail with this error (a full disk: 28), as long
    // as they are listed.
    std::set<std::string> unwritable;
    uint32_t unwritableError = 28;
    std::string workingDirectory;
    // The capture's sink once started, and a refusal to inject.
    CaptureFunction captureSink = nullptr;
    bool failCapture = false;
    int drains = 0;
    // What went to the standard error the process started with.
    std::string uncaptured;
    std::vector<int> drainsAtReport;  // drains made before each report

    // The service manager: present or not, the services registered, event
    // sources by name with their message file, failures to inject.
    bool serviceManager = false;
    std::map<std::string, FakeService> services;
    std::map<std::string, std::string> eventSources;
    uint32_t failConfigure = 0;  // the error OsConfigureService fails with
    uint32_t failEventSourceAdd = 0;
    uint32_t failChange = 0;  // the error OsChangeService fails with
    uint32_t failQueryProgram = 0;  // the error OsQueryServiceProgram fails with
    // The states that status queries answer, one each, the last one again
    // and again (none: stopped); the error the stop control is refused
    // with (0: it is accepted), and how many were sent.
    std::vector<uint32_t> serviceStates;
    size_t statesAnswered = 0;
    uint32_t controlError = 1062;
    int stopControls = 0;
    // Another command holds the service's command lock; locks asked for.
    bool commandsLocked = false;
    int commandLocks = 0;
    // The identifier standard error was sent to the journal under, and a
    // failure to inject.
    std::string journalIdentifier;
    uint32_t failJournal = 0;

    // Stop requests: the ports connected to, and a refusal to inject.
    std::vector<uint16_t> connects;
    bool refuseConnect = false;
    int refusedConnects = 0;  // refuse this many, then accept
    int connectAttempts = 0;
    int openSockets = 0;
    uint32_t connectTimeout = 0;  // of the last connect
    // Whether a listener of the process is on the port, the ports asked
    // about, and how many checks answer no before listening holds.
    bool listening = true;
    std::vector<uint16_t> listenerChecks;
    int listensAfterChecks = 0;

    // Start cache: directories that exist, modification times by path
    // (directories' too; 0 when not set), lock files another process
    // holds, open files.
    std::set<std::string> directories;
    // Owner and mode by path; unset: the owner trusted, nobody else writes.
    std::map<std::string, FakeAccess> access;
    std::map<std::string, int64_t> modified;
    std::set<std::string> heldLocks;
    int openFiles = 0;
    // Files opened for reading, in order; the identity of each file (0
    // when not set), a new one for each file created; the bytes free for
    // the cache folder (unknown: the system cannot tell).
    std::vector<std::string> readFiles;
    std::map<std::string, uint64_t> fileIndexes;
    uint64_t nextFileIndex = 1;
    uint64_t freeSpace = ~0ull;
    bool freeSpaceKnown = true;
    // Processes run, each its argv; each writes "created" into the file
    // that its -XX:AOTCache= names (unless createWrites is off) and exits
    // with processExitCode.
    std::vector<std::vector<std::string>> processes;
    // The environment variables each process was started without.
    std::vector<std::vector<std::string>> processOmits;
    bool createWrites = true;
    int processExitCode = 0;
    uint32_t sleptMillis = 0;

    // Threads started, not run: a test runs them when it wants to.
    std::vector<FakeThread> threads;
    bool failThreads = false;
    int wakes = 0;
    int consoleHandlerPutFirst = 0;
    int consoleHandlerKept = 0;
};

extern FakeOs fakeOs;

// The error a name the environment cannot hold gives.
const uint32_t kFakeInvalidName = 87;

void ResetFakeOs();
