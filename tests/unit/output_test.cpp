// A service's logs and working directory through the fake system: the
// path rules of both systems, rotation between lines, and what the
// service does when a folder cannot be used.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/config.h"
#include "service/output.h"
#include "service/service.h"
#include "service/status.h"
#include "unit/fake_os.h"

namespace {

// Checks the path helpers, the log writer and the start of the service against a fake operating
// system, so no real file, folder or event log is touched. The writer's tests open a LogWriter,
// feed it bytes and then read the resulting files, events and uncaptured output from fakeOs. The
// service's tests fill in fakeOs and serviceConfig first, since PrepareServiceProcess reads them,
// and then either push bytes through the capture sink it installed or check that there is none.
// That state is global, so it is reset before each test, and a test that walks a table resets it
// again for each row that changes it.
class OutputTest : public testing::Test {
protected:
    void SetUp() override
    {
        // The resets come before the assignments below, so that they cannot undo them.
        ResetFakeOs();
        ResetSharedState();
        // The name opens the first text of each event, which is why the tests below expect "JApp
        // error: 28" and the like.
        serviceConfig.serviceName = "JApp";
        SetErrorLogSource(serviceConfig.serviceName);
        // The writers' own tests use POSIX paths; the service's use Windows ones.
        fakeOs.kind = osPosix;
    }
};

// The resolved text is compared exactly, so a row also fixes what is left as written: ".." is kept
// and not folded away.
struct PathCase {
    OsKind kind;
    const char* base;
    const char* path;
    const char* resolved;
};

// On Windows a path with a drive letter or a leading slash of either kind is taken as it stands,
// even the drive-relative "d:logs". On POSIX only a leading '/' does that, so "C:\logs" is an
// ordinary name below the base. A base that already ends in a separator gets no second one, "."
// gives the base itself, and an empty base gives the path alone.
const PathCase kPathCases[] = {
    {osWindows, "C:\\app", ".", "C:\\app"},
    {osWindows, "C:\\app", "logs", "C:\\app\\logs"},
    {osWindows, "C:\\app", "..\\logs", "C:\\app\\..\\logs"},
    {osWindows, "C:\\app", "D:\\logs", "D:\\logs"},
    {osWindows, "C:\\app", "d:logs", "d:logs"},
    {osWindows, "C:\\app", "\\\\server\\share", "\\\\server\\share"},
    {osWindows, "C:\\app", "\\logs", "\\logs"},
    {osWindows, "C:\\", "logs", "C:\\logs"},
    {osWindows, "C:\\app", "/logs", "/logs"},
    {osPosix, "/opt/app", "logs", "/opt/app/logs"},
    {osPosix, "/opt/app", "/var/log/app", "/var/log/app"},
    {osPosix, "/opt/app", "C:\\logs", "/opt/app/C:\\logs"},
    {osPosix, "/", "logs", "/logs"},
    {osPosix, "", "logs", "logs"},
};

TEST_F(OutputTest, ARelativePathIsTakenBelowTheBase)
{
    for (const PathCase& row : kPathCases) {
        SCOPED_TRACE(testing::Message() << row.base << " + " << row.path);
        char buffer[64];
        ASSERT_TRUE(ResolvePath(row.base, row.path, buffer, sizeof buffer, row.kind));
        EXPECT_STREQ(buffer, row.resolved);
    }
    // "/opt/app/logs" needs 13 characters and a NUL. A buffer of 8 must make the call fail, not
    // yield a cut path that names some other folder.
    char small[8];
    EXPECT_FALSE(ResolvePath("/opt/app", "logs", small, sizeof small, osPosix));
}

// Both expected texts come from the same executable path: the folder the logs go to by default,
// and the name they begin with.
struct NameCase {
    OsKind kind;
    const char* executable;
    const char* directory;
    const char* baseName;
};

// Only the last extension goes, so "b.c.exe" gives "b.c". A dot in a folder's name or at the start
// of the file's name begins no extension. A file directly in the root keeps the root's separator
// as its folder. Windows splits at both slashes, while on POSIX a backslash is part of a name.
const NameCase kNameCases[] = {
    {osWindows, "C:\\app dir\\bin\\svc.exe", "C:\\app dir\\bin", "svc"},
    {osWindows, "C:\\svc.exe", "C:\\", "svc"},
    {osWindows, "Z:\\a.b\\svc", "Z:\\a.b", "svc"},
    {osWindows, "C:\\a/b.c.exe", "C:\\a", "b.c"},
    {osPosix, "/opt/app/bin/tether", "/opt/app/bin", "tether"},
    {osPosix, "/opt/app/bin/.hidden", "/opt/app/bin", ".hidden"},
    {osPosix, "/tether.bin", "/", "tether"},
    {osPosix, "/a\\b/tether", "/a\\b", "tether"},
};

TEST_F(OutputTest, TheLogsAreNamedAfterTheExecutableInItsFolder)
{
    for (const NameCase& row : kNameCases) {
        SCOPED_TRACE(row.executable);
        char directory[64];
        char baseName[64];
        ASSERT_TRUE(DirectoryOfPath(row.executable, directory, sizeof directory, row.kind));
        EXPECT_STREQ(directory, row.directory);
        ASSERT_TRUE(ProgramBaseName(row.executable, baseName, sizeof baseName, row.kind));
        EXPECT_STREQ(baseName, row.baseName);
    }
    char path[64];
    // Index 0 is the log being written and has no number in its name; a rotated one has its index
    // between the stream and ".log", as in "svc.err.12.log".
    ASSERT_TRUE(LogFilePath("C:\\logs", "svc", kStandardOutput, 0, path, sizeof path, osWindows));
    EXPECT_STREQ(path, "C:\\logs\\svc.out.log");
    ASSERT_TRUE(LogFilePath("/var/log", "svc", kStandardError, 12, path, sizeof path, osPosix));
    EXPECT_STREQ(path, "/var/log/svc.err.12.log");
}

// The lines of all of a stream's files, oldest first, and their count.
std::vector<std::string> AllLines(const char* stream, uint32_t keep, int* files)
{
    std::string text;
    *files = 0;
    // The index is unsigned, so it is tested before it is lowered: with keep 3 the body sees 3, 2,
    // 1 and 0, and the loop ends before a wrapped value could be used. The highest index is the
    // oldest file, which puts the text in the order it was written.
    for (uint32_t index = keep + 1; index-- > 0;) {
        std::string path = index == 0 ? std::string("/l/svc.") + stream + ".log"
                                      : std::string("/l/svc.") + stream + "." +
                                            std::to_string(index) + ".log";
        // Looked up with find, since indexing the map would create the missing file and falsify
        // the count.
        auto found = fakeOs.files.find(path);
        if (found == fakeOs.files.end()) continue;
        (*files)++;
        // Every file starts at a line's start and ends with a line end.
        if (!found->second.empty()) {
            // Checked for each file because the texts are joined next: a line split across two
            // files would look whole again afterwards.
            EXPECT_EQ(found->second.back(), '\n') << path;
        }
        text += found->second;
    }
    std::vector<std::string> lines;
    size_t start = 0;
    // Only text that ends in a line end becomes a line; a remainder without one is left out.
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
        lines.push_back(text.substr(start, end - start));
    }
    return lines;
}

// One stream is written with each of these settings. The limit applies to a single file, and keep
// counts the rotated files beside the current one.
struct RotationCase {
    uint64_t maxBytes;
    uint32_t keep;
    size_t chunk;  // how the stream arrives: in pieces of this size
};

// Pieces of 1 and 7 bytes split lines over many writes, while one of 1000 bytes holds many lines
// and is ten times the limit, so a single write has to rotate several times. Keep 0 leaves no file
// but the current one.
const RotationCase kRotations[] = {
    {100, 3, 1}, {100, 3, 7}, {100, 3, 64}, {100, 3, 1000}, {1000, 50, 33}, {100, 0, 13},
};

TEST_F(OutputTest, RotationKeepsEveryLineOnceAndWholeInOrder)
{
    for (const RotationCase& row : kRotations) {
        SCOPED_TRACE(testing::Message() << "max " << row.maxBytes << " keep " << row.keep
                                        << " chunk " << row.chunk);
        // Without this the files of the row before would still be there, and AllLines would count
        // them too.
        SetUp();
        std::string stream;
        std::vector<std::string> expected;
        for (int n = 0; n < 200; n++) {
            expected.push_back("line " + std::to_string(n) + std::string(n % 37, '.'));
            stream += expected.back() + "\n";
        }
        LogSettings settings = {nullptr, row.maxBytes, row.keep};
        LogWriter writer;
        ASSERT_TRUE(OpenLogWriter(&writer, "/l", "svc", kStandardOutput, &settings));
        // The last piece may be shorter than the others, as substr stops at the stream's end.
        for (size_t at = 0; at < stream.size(); at += row.chunk) {
            std::string piece = stream.substr(at, row.chunk);
            WriteLog(&writer, piece.data(), piece.size());
        }
        int files = 0;
        std::vector<std::string> lines = AllLines("out", row.keep, &files);
        // Room for all (keep 50) or the oldest rotated away (the others).
        if (row.keep < 50) {
            // The stream is 5125 bytes long, far more than four files of about 100 bytes hold, so
            // each index from 0 to keep must be in use.
            EXPECT_EQ(files, static_cast<int>(row.keep) + 1);
        }
        // With keep files, the oldest lines are gone; the rest are all there.
        ASSERT_LE(lines.size(), expected.size());
        // Takes as many expected lines from the end as were found. Equality then means that only
        // the oldest are missing, with no gap, repeat or change of order among the rest. The
        // assertion above keeps the start of this range from falling before the first expected
        // line.
        std::vector<std::string> newest(expected.end() - static_cast<long>(lines.size()),
                                        expected.end());
        EXPECT_EQ(lines, newest);
        if (row.keep >= 50) {
            // At 1000 bytes a file the 5125 bytes need only a few of the 50 files, so nothing may
            // have been rotated away.
            EXPECT_EQ(lines, expected);
        }
        // Dropping the oldest file is normal rotation and is not reported.
        EXPECT_TRUE(fakeOs.events.empty());
    }
}

TEST_F(OutputTest, AFileFullInTheMiddleOfALineTakesTheRestOfThatLineFirst)
{
    LogSettings settings = {nullptr, 10, 2};
    LogWriter writer;
    ASSERT_TRUE(OpenLogWriter(&writer, "/l", "svc", kStandardOutput, &settings));
    // Already past the limit of 10, but the line has not ended, so the file must not be rotated
    // yet.
    WriteLog(&writer, "0123456789ab", 12);
    // The chunk is divided at its first line end: "cd" completes the old file at 15 bytes, and
    // "ef" begins the new one.
    WriteLog(&writer, "cd\nef\n", 6);
    // The new file holds 3 bytes and takes these 2 as well, so no second rotation follows.
    WriteLog(&writer, "g\n", 2);
    EXPECT_EQ(fakeOs.files["/l/svc.out.1.log"], "0123456789abcd\n");
    EXPECT_EQ(fakeOs.files["/l/svc.out.log"], "ef\ng\n");
}

TEST_F(OutputTest, ALogThatCannotBeOpenedIsOneErrorEvent)
{
    fakeOs.unopenable.insert("/l/svc.err.log");
    LogSettings settings = {nullptr, 10, 2};
    LogWriter writer;
    EXPECT_FALSE(OpenLogWriter(&writer, "/l", "svc", kStandardError, &settings));
    // A writer whose log did not open may still be written to: its bytes go to standard error.
    // Neither write adds an event to the one from opening.
    WriteLog(&writer, "lost\n", 5);
    WriteLog(&writer, "lost\n", 5);
    ASSERT_EQ(fakeOs.events.size(), 1u);
    EXPECT_EQ(fakeOs.events[0].second, "Opening the log /l/svc.err.log failed.");
    // A log that fails is no failure of the service, so the error kept for its status stays 0.
    EXPECT_EQ(lastServiceError, 0u);
    EXPECT_EQ(fakeOs.uncaptured, "lost\nlost\n");
}

TEST_F(OutputTest, WhatAFullDiskDoesNotTakeGoesToStandardErrorReportedOnceAndOnceWhenItTakesAgain)
{
    // With a size limit of 0 the lines that reach the disk stay in one file, so the test sees the
    // failures without any rotation.
    LogSettings settings = {nullptr, 0, 2};
    LogWriter writer;
    ASSERT_TRUE(OpenLogWriter(&writer, "/l", "svc", kStandardOutput, &settings));
    WriteLog(&writer, "one\n", 4);
    fakeOs.unwritable.insert("/l/svc.out.log");
    WriteLog(&writer, "two\n", 4);
    // A line that arrives in two parts during the failure passes through in the same parts, and
    // comes out whole as "three".
    WriteLog(&writer, "thr", 3);
    WriteLog(&writer, "ee\n", 3);
    fakeOs.unwritable.clear();
    WriteLog(&writer, "four\n", 5);
    WriteLog(&writer, "five\n", 5);
    fakeOs.unwritable.insert("/l/svc.out.log");
    WriteLog(&writer, "six\n", 4);
    EXPECT_EQ(fakeOs.files["/l/svc.out.log"], "one\nfour\nfive\n");
    EXPECT_EQ(fakeOs.uncaptured, "two\nthree\nsix\n");
    const char kFailed[] =
        "Writing the log /l/svc.out.log failed: its output goes to standard error until it can "
        "be written again.";
    // Events mark the changes of state, not the writes: three failed writes give one, the first
    // success after them gives one, and the next failure is reported afresh.
    ASSERT_EQ(fakeOs.events.size(), 3u);
    EXPECT_EQ(fakeOs.events[0].first, "JApp error: 28");
    EXPECT_EQ(fakeOs.events[0].second, kFailed);
    // Recovery has no system error to name, so its code is 0, not the 28 of the failure before it.
    EXPECT_EQ(fakeOs.events[1].first, "JApp error: 0");
    EXPECT_EQ(fakeOs.events[1].second, "Writing the log /l/svc.out.log works again.");
    EXPECT_EQ(fakeOs.events[2].second, kFailed);
}

TEST_F(OutputTest, ALogThatDoesNotOpenAfterARotationIsTriedAgainWithTheNextChunk)
{
    LogSettings settings = {nullptr, 4, 1};
    LogWriter writer;
    ASSERT_TRUE(OpenLogWriter(&writer, "/l", "svc", kStandardOutput, &settings));
    // This fills the file to its limit of 4, but the rotation waits for the next write. Were it
    // done at once, the new log would be open before it is made unopenable below.
    WriteLog(&writer, "one\n", 4);
    fakeOs.unopenable.insert("/l/svc.out.log");
    fakeOs.unopenableError = 5;
    // The full log is moved to index 1 first, and then the new one does not open. The chunk goes
    // to standard error, and the writer stays usable.
    WriteLog(&writer, "two\n", 4);
    fakeOs.unopenable.clear();
    // This write opens the log again and goes into it. The chunk that was lost to the log
    // meanwhile is not written afterwards.
    WriteLog(&writer, "thr\n", 4);
    EXPECT_EQ(fakeOs.files["/l/svc.out.1.log"], "one\n");
    EXPECT_EQ(fakeOs.files["/l/svc.out.log"], "thr\n");
    EXPECT_EQ(fakeOs.uncaptured, "two\n");
    ASSERT_EQ(fakeOs.events.size(), 2u);
    EXPECT_EQ(fakeOs.events[0].first, "JApp error: 5");
    EXPECT_EQ(fakeOs.events[1].second, "Writing the log /l/svc.out.log works again.");
}

TEST_F(OutputTest, AFolderThatOthersMayWriteIsNoLogFolderUnlessStickyAndOwnedSoundly)
{
    // A folder counts as shared when others may write it, unless it is both sticky and owned by a
    // trusted account. Sticky alone is not enough, because the folder's owner can still replace
    // the files in it.
    const struct {
        FakeAccess access;
        bool shared;
    } rows[] = {
        {{true, false, false}, false},
        {{false, false, false}, false},  // another's folder that only they write
        {{true, true, false}, true},
        {{false, true, false}, true},
        {{true, true, true}, false},   // /tmp
        {{false, true, true}, true},   // sticky, but another's
        {{true, false, true}, false},
    };
    for (const auto& row : rows) {
        OsFileStatus status = {true, 0, 0, row.access.ownerTrusted, row.access.othersMayWrite,
                               row.access.sticky, 0, 0};
        EXPECT_EQ(LogFolderShared(status, osPosix), row.shared)
            << row.access.ownerTrusted << row.access.othersMayWrite << row.access.sticky;
        // The same flags do not make a folder shared on Windows: the rule is one for POSIX
        // permissions.
        EXPECT_FALSE(LogFolderShared(status, osWindows))
            << row.access.ownerTrusted << row.access.othersMayWrite << row.access.sticky;
    }
}

TEST_F(OutputTest, ALogFolderThatOthersMayWriteLeavesTheOutputUncaptured)
{
    fakeOs.executablePath = "/opt/app/svc";
    serviceConfig.logDir = "/var/log/shared";
    fakeOs.directories.insert("/var/log/shared");
    // The owner is trusted here, but others may write and the folder is not sticky, so the refusal
    // rests on that alone.
    fakeOs.access["/var/log/shared"] = FakeAccess{true, true, false};
    PrepareServiceProcess();
    EXPECT_EQ(fakeOs.captureSink, nullptr);
    EXPECT_EQ(fakeOs.openFiles, 0);
    ASSERT_EQ(fakeOs.events.size(), 1u);
    // The code is 0 because a rule refused the folder; no system call failed.
    EXPECT_EQ(fakeOs.events[0].first, "JApp error: 0");
    EXPECT_EQ(fakeOs.events[0].second,
              "The log folder /var/log/shared may be written by other users: no log is written "
              "there, and the output goes to standard output and standard error instead.");
}

// A log that is not the service's own regular file (a FIFO, another
// user's file in a sticky folder) is refused as a shared folder is, for
// either stream: nothing captured, no log left open.
TEST_F(OutputTest, ALogThatIsNoFileOfTheServicesOwnLeavesTheOutputUncaptured)
{
    // Each stream's log is refused in turn while the other is usable. The capture covers both or
    // neither, so the usable one must not stay open.
    for (const char* log : {"/tmp/svc.out.log", "/tmp/svc.err.log"}) {
        SetUp();
        fakeOs.executablePath = "/opt/app/svc";
        serviceConfig.logDir = "/tmp";
        fakeOs.directories.insert("/tmp");
        // Sticky and with a trusted owner, so the folder itself passes and the refusal can only
        // come from the log file.
        fakeOs.access["/tmp"] = FakeAccess{true, true, true};
        fakeOs.foreignFiles.insert(log);
        PrepareServiceProcess();
        EXPECT_EQ(fakeOs.captureSink, nullptr) << log;
        EXPECT_EQ(fakeOs.openFiles, 0) << log;
        ASSERT_EQ(fakeOs.events.size(), 1u) << log;
        EXPECT_EQ(fakeOs.events[0].first, "JApp error: 0");
        EXPECT_EQ(fakeOs.events[0].second,
                  std::string("The log ") + log +
                      " is not a regular file of the service's account or root: no log is "
                      "written there, and the output goes to standard output and standard "
                      "error instead.");
    }
}

// A null folder means that the key is not set. Only the output log's path is given, as the error
// log's is derived from it in the test.
struct FolderCase {
    const char* logDir;
    const char* workDir;
    const char* outLog;
    const char* workingDirectory;
};

// Unset folders fall back to the executable's, relative ones are taken below it, and absolute ones
// are used as they are. The ".." stays in the working directory as text.
const FolderCase kFolders[] = {
    {nullptr, nullptr, "C:\\app\\svc.out.log", "C:\\app"},
    {"logs", "..", "C:\\app\\logs\\svc.out.log", "C:\\app\\.."},
    {"D:\\logs", "D:\\work", "D:\\logs\\svc.out.log", "D:\\work"},
};

TEST_F(OutputTest, AServiceLogsAndRunsInTheIniFilesFolderOrTheConfiguredOnes)
{
    for (const FolderCase& row : kFolders) {
        SCOPED_TRACE(row.outLog);
        SetUp();
        // Has to follow SetUp, which selects POSIX.
        fakeOs.kind = osWindows;
        fakeOs.executablePath = "C:\\app\\svc.exe";
        serviceConfig.logDir = row.logDir;
        serviceConfig.workDir = row.workDir;
        PrepareServiceProcess();
        EXPECT_EQ(fakeOs.workingDirectory, row.workingDirectory);
        // An assertion rather than an expectation, since the calls below go through this pointer
        // and would crash on null.
        ASSERT_NE(fakeOs.captureSink, nullptr);
        fakeOs.captureSink(kStandardOutput, "out\n", 4);
        fakeOs.captureSink(kStandardError, "err\n", 4);
        EXPECT_EQ(fakeOs.files[row.outLog], "out\n");
        std::string errLog = row.outLog;
        // Both marks are five characters long, so "svc.out.log" becomes "svc.err.log" in the same
        // folder.
        errLog.replace(errLog.find(".out."), 5, ".err.");
        EXPECT_EQ(fakeOs.files[errLog], "err\n");
        EXPECT_TRUE(fakeOs.events.empty());
    }
}

// A log the service's account may not write (made by the account it ran
// as before -update, or by root) says what to do about it.
TEST_F(OutputTest, ALogThisAccountMayNotWriteNamesTheCause)
{
    // Which codes mean a denied access depends on the system: 13 does on POSIX but not on Windows,
    // where it is 5. Only those get the long advice; another code, such as 2, keeps the short
    // message.
    const struct {
        OsKind kind;
        uint32_t code;
        bool denied;
    } rows[] = {{osPosix, 13, true}, {osPosix, 1, true}, {osPosix, 2, false},
                {osWindows, 5, true}, {osWindows, 13, false}};
    for (const auto& row : rows) {
        // Clears the events of the row before, so that each row can expect exactly one.
        ResetFakeOs();
        fakeOs.kind = row.kind;
        const std::string log = row.kind == osWindows ? "C:\\l\\svc.out.log" : "/l/svc.out.log";
        fakeOs.unopenable.insert(log);
        fakeOs.unopenableError = row.code;
        LogSettings settings = {nullptr, 10, 2};
        LogWriter writer;
        EXPECT_FALSE(OpenLogWriter(&writer, row.kind == osWindows ? "C:\\l" : "/l", "svc",
                                   kStandardOutput, &settings));
        ASSERT_EQ(fakeOs.events.size(), 1u);
        EXPECT_EQ(fakeOs.events[0].second,
                  "Opening the log " + log +
                      (row.denied ? " failed: this account may not write it. A log and its "
                                    "folder keep the owner that made them (the account the "
                                    "service ran as before -update changed it, or root): give "
                                    "them to this account, or remove the old logs."
                                  : " failed."))
            << row.kind << " " << row.code;
    }
}

TEST_F(OutputTest, AnUnwritableLogFolderLeavesTheOutputUncapturedAndTheServiceRunning)
{
    fakeOs.kind = osWindows;
    fakeOs.executablePath = "C:\\app\\svc.exe";
    // Only the output log is blocked. The error log could be opened, yet nothing is captured, as
    // the sink needs both.
    fakeOs.unopenable.insert("C:\\app\\svc.out.log");
    PrepareServiceProcess();
    EXPECT_EQ(fakeOs.captureSink, nullptr);
    ASSERT_EQ(fakeOs.events.size(), 1u);
    EXPECT_EQ(fakeOs.events[0].second, "Opening the log C:\\app\\svc.out.log failed.");
    EXPECT_EQ(lastServiceError, 0u);
}

TEST_F(OutputTest, APathThatDoesNotFitIsAnEventWithoutASystemError)
{
    fakeOs.kind = osWindows;
    fakeOs.executablePath = "C:\\app\\svc.exe";
    // Left over from an earlier call: no failure of this start.
    fakeOs.lastError = 5;
    // As many characters as the path buffer has bytes, so there is no room for the NUL even before
    // the base is put in front.
    std::string deep(kLogPathSize, 'd');
    // The configuration keeps only a pointer to the text, so the string must outlive the call
    // below.
    serviceConfig.logDir = deep.c_str();
    serviceConfig.workDir = deep.c_str();
    PrepareServiceProcess();
    EXPECT_EQ(fakeOs.captureSink, nullptr);
    // The two failures are independent: a working directory that cannot be entered does not end
    // the preparation, and the log folder is still tried after it.
    ASSERT_EQ(fakeOs.events.size(), 2u);
    // The 5 left in lastError must not appear here, as a path that is too long never reached the
    // system.
    EXPECT_EQ(fakeOs.events[0].first, "JApp error: 0");
    EXPECT_EQ(fakeOs.events[0].second, "Entering the working directory " + deep + " failed.");
    EXPECT_EQ(fakeOs.events[1].first, "JApp error: 0");
    EXPECT_EQ(fakeOs.events[1].second, "The log folder's path is too long.");
}

// The start's check refuses the key, once; until then the defaults
// capture what is written.
TEST_F(OutputTest, AnUnknownLogSizeLeavesTheRefusalToTheStartsCheck)
{
    fakeOs.kind = osWindows;
    fakeOs.executablePath = "C:\\app\\svc.exe";
    serviceConfig.logSize = "ten";
    PrepareServiceProcess();
    EXPECT_TRUE(fakeOs.events.empty());
    EXPECT_NE(fakeOs.captureSink, nullptr);
}

// The echo and the configuration's warnings went out before the capture
// began: the output log begins with the one, the error log with the other.
TEST_F(OutputTest, EachStartsLogsBeginWithTheEchoAndTheWarningsOnceTheCaptureHasBegun)
{
    // Runs once with the capture working and once with it failing, since what is repeated depends
    // on that.
    for (bool captured : {true, false}) {
        SCOPED_TRACE(captured);
        SetUp();
        fakeOs.kind = osWindows;
        fakeOs.executablePath = "C:\\app\\svc.exe";
        // The text draws both warnings: params is out of range, and there is no [service] key. The
        // [env] part comes last so that the end of the echo can be compared.
        fakeOs.files["C:\\app\\svc.ini"] = "[java]\nparams=-5\n[env]\nA=%B%\n";
        fakeOs.failCapture = !captured;
        char program[] = "C:\\app\\svc.exe";
        char* entry[] = {program, nullptr};
        int argc = 1;
        char** argv = entry;
        // The first pair of captures holds what is printed while the configuration is read, before
        // any log is open.
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        ReadServiceConfig(&argc, &argv);
        WarnIfIniMissing();
        std::string echo = testing::internal::GetCapturedStdout();
        std::string warnings = testing::internal::GetCapturedStderr();
        // The 12 characters are the whole [env] part. The reference %B% is echoed as written, not
        // replaced by a value.
        EXPECT_EQ(echo.substr(echo.size() - 12), "[env]\nA=%B%\n");
        EXPECT_EQ(warnings,
                  "Warning: params=-5 is outside 0 to 100; reading 0 params.\n"
                  "Warning: C:\\app\\svc.ini holds no [service] key; every [service] value is "
                  "its default.\n");
        // The second pair holds only what PrepareServiceProcess prints again for the logs.
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        PrepareServiceProcess();
        // If the capture failed, the output still goes where the echo and the warnings already
        // went, so repeating them would show them twice.
        EXPECT_EQ(testing::internal::GetCapturedStdout(), captured ? echo : "");
        EXPECT_EQ(testing::internal::GetCapturedStderr(), captured ? warnings : "");
    }
}

TEST_F(OutputTest, TheStoppedReportWaitsForTheLogs)
{
    fakeOs.kind = osWindows;
    fakeOs.executablePath = "C:\\app\\svc.exe";
    PrepareServiceProcess();
    statusHandle = reinterpret_cast<OsStatusHandle>(0x5);
    EXPECT_EQ(fakeOs.drains, 0);
    ReportServiceStatus(kServiceRunning, 0, 0);
    ReportServiceStopped(0, 0);
    // One entry for each report, holding the number of drains done by then. The running report
    // comes with none; the stopped one comes after a drain, so the last output is in the logs
    // before the system hears that the service has ended.
    EXPECT_EQ(fakeOs.drainsAtReport, (std::vector<int>{0, 1}));
}

TEST_F(OutputTest, ALinuxServiceCapturesOnlyWhenLogdirIsSet)
{
    // Windows captures with or without a log folder, while POSIX does so only when one is set,
    // whether relative or absolute.
    const struct {
        OsKind kind;
        const char* logDir;
        bool captures;
    } rows[] = {
        {osWindows, nullptr, true},
        {osWindows, "logs", true},
        {osPosix, nullptr, false},
        {osPosix, "logs", true},
        {osPosix, "/var/log/japp", true},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(CapturesOutput(row.kind, row.logDir), row.captures)
            << (row.kind == osWindows ? "windows " : "posix ") << (row.logDir ? row.logDir : "-");
    }
}

TEST_F(OutputTest, ALinuxServiceWithoutLogdirLeavesItsOutputToTheJournal)
{
    // The extension is there to show that the journal's name for the program, checked below, is
    // the base name without it.
    fakeOs.executablePath = "/opt/app/svc.sh";
    PrepareServiceProcess();
    EXPECT_EQ(fakeOs.workingDirectory, "/opt/app");
    EXPECT_EQ(fakeOs.captureSink, nullptr);
    EXPECT_TRUE(fakeOs.events.empty());
    // Its errors at their own priority, named by the program.
    EXPECT_EQ(fakeOs.journalIdentifier, "svc");

    SetUp();
    fakeOs.executablePath = "/opt/app/svc";
    // Failing to reach the journal costs one event with the system's code, and the start goes on.
    fakeOs.failJournal = 111;
    PrepareServiceProcess();
    ASSERT_EQ(fakeOs.events.size(), 1u);
    EXPECT_EQ(fakeOs.events[0].first, "JApp error: 111");
    EXPECT_EQ(fakeOs.events[0].second,
              "Sending standard error to the journal at priority err failed.");

    // With logdir the output is the logs'.
    SetUp();
    fakeOs.executablePath = "/opt/app/svc";
    serviceConfig.logDir = "logs";
    PrepareServiceProcess();
    // Empty means that the journal was never asked for: with log files in use, standard error is
    // not sent there as well.
    EXPECT_EQ(fakeOs.journalIdentifier, "");
}

TEST_F(OutputTest, ALinuxServiceWithLogdirLogsAndDrainsBeforeTheStoppedReport)
{
    fakeOs.executablePath = "/opt/app/svc";
    serviceConfig.logDir = "logs";
    PrepareServiceProcess();
    ASSERT_NE(fakeOs.captureSink, nullptr);
    fakeOs.captureSink(kStandardOutput, "out\n", 4);
    EXPECT_EQ(fakeOs.files["/opt/app/logs/svc.out.log"], "out\n");
    statusHandle = reinterpret_cast<OsStatusHandle>(0x5);
    ReportServiceStopped(0, 0);
    // A single report was made, and the drain came before it, as on Windows.
    EXPECT_EQ(fakeOs.drainsAtReport, (std::vector<int>{1}));
}

}  // namespace
