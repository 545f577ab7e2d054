// The start cache: its rules, and its choices against the fake system, one
// simulated start after another over the same files.
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "launcher/launcher_private.h"
#include "startcache/rules.h"
#include "startcache/startcache.h"
#include "unit/fake_os.h"

namespace {

// ---- Rules -----------------------------------------------------------------

TEST(StartCacheRules, FeatureReleaseOfAVersionText)
{
    struct Row {
        const char* version;
        int release;
    };
    // A leading "1." is the old numbering and is skipped, so 1.8.0_392 gives 8. A bare "1" has
    // nothing after it and stays 1, while "1." promises a second number that is not there and
    // gives 0. Text after the digits, such as "-ea" or "+9-LTS", is ignored, and text without a
    // leading number gives 0.
    const Row rows[] = {
        {"17.0.15", 17}, {"17.0.15+6-Debian-1deb12u1", 17}, {"25.0.3+9-LTS", 25}, {"1.8.0_392", 8},
        {"13", 13},      {"9-ea", 9},                       {"", 0},             {"abc", 0},
        {"1", 1},        {"1.", 0},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(JavaFeatureRelease(row.version), row.release) << "version '" << row.version << "'";
    }
}

TEST(StartCacheRules, MechanismFollowsTheRelease)
{
    struct Row {
        int release;
        StartCacheMechanism mechanism;
    };
    // The rows sit on both sides of each boundary: 12 gets nothing and 13 the dynamic archive, 23
    // still gets the dynamic archive and 24 the ahead-of-time cache. Release 0, which
    // JavaFeatureRelease gives for a text it can't read, must also end in no cache.
    const Row rows[] = {{0, cacheNone},  {8, cacheNone},  {12, cacheNone},
                        {13, cacheDynamicArchive}, {17, cacheDynamicArchive},
                        {23, cacheDynamicArchive}, {24, cacheAotCache}, {25, cacheAotCache}};
    for (const Row& row : rows) {
        EXPECT_EQ(MechanismForRelease(row.release), row.mechanism) << "release " << row.release;
    }
}

TEST(StartCacheRules, VersionFromTheReleaseFile)
{
    struct Row {
        const char* text;
        bool found;
        const char* version;
    };
    // The runtime version is preferred because it also tells builds of one version apart
    // (17.0.15+6). An empty value counts as absent, so the row with JAVA_RUNTIME_VERSION="" falls
    // through to "21". Quotes and a carriage return are dropped, and a last line without a newline
    // still counts. A name must match from the start of its line, or MY_JAVA_VERSION would pass
    // for JAVA_VERSION.
    const Row rows[] = {
        {"IMPLEMENTOR=\"Debian\"\nJAVA_RUNTIME_VERSION=\"17.0.15+6\"\nJAVA_VERSION=\"17.0.15\"\n",
         true, "17.0.15+6"},
        {"JAVA_VERSION=\"17.0.15\"\n", true, "17.0.15"},
        {"JAVA_VERSION=\"17.0.15\"\r\n", true, "17.0.15"},
        {"JAVA_VERSION=11.0.2", true, "11.0.2"},
        {"JAVA_RUNTIME_VERSION=\"\"\nJAVA_VERSION=\"21\"\n", true, "21"},
        {"MY_JAVA_VERSION=\"9\"\n", false, ""},
        {"", false, ""},
        {"JAVA_VERSION=\"0123456789012345678901234567890123456789\"\n", false, ""},
    };
    for (const Row& row : rows) {
        // The last row's version has 40 digits and does not fit in these 32 bytes: it must be
        // refused, since a version cut short could equal that of another runtime.
        char version[32] = "";
        EXPECT_EQ(ReleaseFileVersion(row.text, version, sizeof version), row.found)
            << "text '" << row.text << "'";
        // After a refusal the buffer's content is left open; callers may read it only when the
        // result was true.
        if (row.found) {
            EXPECT_STREQ(version, row.version) << "text '" << row.text << "'";
        }
    }
}

TEST(StartCacheRules, ClassDataOptionsAndKeyOptions)
{
    struct Row {
        const char* option;
        bool classData;
        bool key;
    };
    // Each class-data option is also a key option, but not the other way round. Heap size,
    // collector, modules, agents and the system class loader belong to the key because a cache
    // made with one choice need not suit another. The class path is no key option, as the record
    // lists its jars on lines of their own, and the stop port and logging options have no bearing
    // on the cache.
    const Row rows[] = {
        {"-Xshare:off", true, true},
        {"-Xshare:auto", true, true},
        {"-XX:SharedArchiveFile=a.jsa", true, true},
        {"-XX:ArchiveClassesAtExit=a.jsa", true, true},
        {"-XX:+AutoCreateSharedArchive", true, true},
        {"-XX:AOTCache=a.aot", true, true},
        {"-XX:AOTMode=record", true, true},
        {"-XX:AOTConfiguration=a.conf", true, true},
        {"-XX:AOTCacheOutput=a.aot", true, true},
        {"-XX:-UseSharedSpaces", true, true},
        {"-XX:DumpLoadedClassList=a.lst", true, true},
        {"-Xmx64m", false, true},
        {"-XX:+UseSerialGC", false, true},
        {"-XX:-UseCompressedOops", false, true},
        {"--add-modules=java.sql", false, true},
        {"-javaagent:a.jar", false, true},
        {"-Djdk.module.addmods=java.sql", false, true},
        {"-Djava.system.class.loader=a.Loader", false, true},
        {"-Dservice.stop.port=8375", false, false},
        {"-Djava.class.path=a.jar", false, false},
        {"-Xlog:cds", false, false},
        {"-verbose:class", false, false},
        {"exit", false, false},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(IsClassDataOption(row.option), row.classData) << "option " << row.option;
        EXPECT_EQ(IsKeyOption(row.option), row.key) << "option " << row.option;
    }
}

TEST(StartCacheRules, ClassPathSeparatorOfEachSystem)
{
    // A colon can't separate entries on Windows, where it follows the drive letter in each
    // absolute path.
    EXPECT_EQ(ClassPathSeparator(osWindows), ';');
    EXPECT_EQ(ClassPathSeparator(osPosix), ':');
}

TEST(StartCacheRules, ManifestClassPathEntriesAsPaths)
{
    struct Row {
        OsKind kind;
        const char* jar;
        const char* entry;
        const char* path;  // null: no local file
    };
    // A relative entry is resolved against the folder of the jar that names it, and ".." is kept
    // as written. A file: URL counts only with an absolute path and no host; other schemes give no
    // path. Percent escapes are decoded, so my%20lib.jar becomes "my lib.jar", but an incomplete
    // one such as "%2" stays as it is. On Windows the slash before a drive letter goes, and
    // forward slashes become backslashes, also those that came from the jar's own path.
    const Row rows[] = {
        {osPosix, "/app/lib/a.jar", "b.jar", "/app/lib/b.jar"},
        {osPosix, "/app/lib/a.jar", "../ext/b.jar", "/app/lib/../ext/b.jar"},
        {osPosix, "/app/lib/a.jar", "/usr/share/java/slf4j-api.jar", "/usr/share/java/slf4j-api.jar"},
        {osPosix, "/app/lib/a.jar", "file:/usr/b.jar", "/usr/b.jar"},
        {osPosix, "/app/lib/a.jar", "file:///usr/b.jar", "/usr/b.jar"},
        {osPosix, "/app/lib/a.jar", "file://host/usr/b.jar", nullptr},
        {osPosix, "/app/lib/a.jar", "file:b.jar", nullptr},
        {osPosix, "/app/lib/a.jar", "http://host/b.jar", nullptr},
        {osPosix, "/app/lib/a.jar", "my%20lib.jar", "/app/lib/my lib.jar"},
        {osPosix, "/app/lib/a.jar", "bad%2", "/app/lib/bad%2"},
        {osPosix, "a.jar", "b.jar", "b.jar"},
        {osWindows, "C:\\app\\lib\\a.jar", "b.jar", "C:\\app\\lib\\b.jar"},
        {osWindows, "C:\\app\\lib\\a.jar", "ext/b.jar", "C:\\app\\lib\\ext\\b.jar"},
        {osWindows, "C:\\app\\lib\\a.jar", "/D:/java/b.jar", "D:\\java\\b.jar"},
        {osWindows, "C:\\app\\lib\\a.jar", "file:/D:/java/b.jar", "D:\\java\\b.jar"},
        {osWindows, "C:/app/lib/a.jar", "b.jar", "C:\\app\\lib\\b.jar"},
        {osWindows, "C:\\app\\lib\\a.jar", "ftp://host/b.jar", nullptr},
    };
    for (const Row& row : rows) {
        char path[260] = "";
        bool found = ManifestEntryPath(row.jar, row.entry, row.kind, path, sizeof path);
        // Whether a path was found is checked apart from its text, so a row that wrongly yields a
        // path is reported even though there is nothing to compare it with.
        EXPECT_EQ(found, row.path != nullptr) << row.jar << " + " << row.entry;
        if (found && row.path != nullptr) {
            EXPECT_STREQ(path, row.path) << row.jar << " + " << row.entry;
        }
    }
    // "/app/lib/b.jar" needs 15 bytes with its terminator. With only 8 the function has to fail
    // rather than return the start of the path, which would name some other file.
    char small[8];
    EXPECT_FALSE(ManifestEntryPath("/app/lib/a.jar", "b.jar", osPosix, small, sizeof small));
}

TEST(StartCacheRules, ChecksumSeesEveryByteWhateverThePieces)
{
    std::string data;
    for (int i = 0; i < 100000; i++) data += static_cast<char>(i * 7);
    uint64_t whole = ChecksumBytes(kChecksumSeed, data.data(), data.size());
    uint64_t pieces = ChecksumBytes(kChecksumSeed, data.data(), 8192);
    // The result for the first piece is the seed for the next, which is how a file read in blocks
    // gets the same checksum as one held whole in memory.
    pieces = ChecksumBytes(pieces, data.data() + 8192, data.size() - 8192);
    EXPECT_EQ(whole, pieces);
    // One bit is flipped at the first byte, on both sides of an eight-byte boundary (7 and 8), in
    // the middle and at the very last byte, so a loop that skips the head or tail of its input is
    // caught.
    const size_t changes[] = {0, 7, 8, 50000, data.size() - 1};
    for (size_t at : changes) {
        std::string changed = data;
        changed[at] = static_cast<char>(changed[at] ^ 1);
        EXPECT_NE(ChecksumBytes(kChecksumSeed, changed.data(), changed.size()), whole)
            << "byte " << at << " changed";
    }
    // A missing last byte has to show, or a file that lost its end would pass.
    EXPECT_NE(ChecksumBytes(kChecksumSeed, data.data(), data.size() - 1), whole);
    // Zeros can leave a simple sum unchanged however many there are; 4096 of them must still
    // differ from 8, so the length has to count as well as the content.
    std::string zeros(4096, '\0');
    EXPECT_NE(ChecksumBytes(kChecksumSeed, zeros.data(), zeros.size()),
              ChecksumBytes(kChecksumSeed, zeros.data(), 8));
}

TEST(StartCacheRules, TrustedOnlyWhenOwnedAndWritableByNoOneElse)
{
    struct Row {
        bool owned;
        bool othersWrite;
        const char* reason;
    };
    // A null reason means that the file may be used. Where both conditions fail, as in the last
    // row, the owner is named: the check of the owner comes before the check of who may write.
    const Row rows[] = {
        {true, false, nullptr},
        {false, false, "belongs to another user"},
        {true, true, "may be written by others than its owner"},
        {false, true, "belongs to another user"},
    };
    for (const Row& row : rows) {
        OsFileStatus status = {};
        status.ownerTrusted = row.owned;
        status.othersMayWrite = row.othersWrite;
        const char* reason = DistrustReason(status);
        EXPECT_STREQ(reason, row.reason) << "owned " << row.owned << ", others write " << row.othersWrite;
    }
}

TEST(StartCacheRules, RoomGrowsWithTheClassPath)
{
    struct Row {
        StartCacheMechanism mechanism;
        uint64_t jarBytes;
        uint64_t room;
    };
    const uint64_t mb = 1 << 20;
    // The room is a fixed part plus four times the size of the jars. For the dynamic archive that
    // is 32 MB + 4 * 16 MB = 96 MB, for the ahead-of-time cache 64 MB + 4 * 4 MB = 80 MB.
    const Row rows[] = {
        {cacheDynamicArchive, 0, 32 * mb},
        {cacheDynamicArchive, 16 * mb, 96 * mb},
        {cacheAotCache, 0, 64 * mb},
        {cacheAotCache, 4 * mb, 80 * mb},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(RoomToRecord(row.mechanism, row.jarBytes), row.room) << row.jarBytes;
    }
    // The create step counts from the size of the recorded configuration: twice that and 16 MB
    // more, so 2 * 32 MB + 16 MB = 80 MB.
    EXPECT_EQ(RoomToCreate(32 * mb), 80 * mb);
}

TEST(StartCacheRules, RecordHeaderReadsBackAndRefusesOtherForms)
{
    OsFileStatus status = {};
    status.size = 20600000;
    // A negative time must survive the round trip: the field is signed, unlike the size beside it.
    status.modified = -5;
    status.volume = 2049;
    status.fileIndex = 1234567;
    char header[kRecordHeaderSize];
    FormatRecordHeader(status, 0x0123456789abcdefull, header);
    // The exact text is pinned because records written by earlier runs are read back by later
    // ones. The checksum is padded to 16 digits, so its leading zero is kept. A change to this
    // form needs a new number on the first line, which makes older records be refused.
    EXPECT_STREQ(header, "tether start cache 2\nsize 20600000\nmodified -5\nfile 2049 1234567\n"
                         "checksum 0123456789abcdef\n");
    std::string text = std::string(header) + "runtime /jre\n";
    CacheRecord record;
    ASSERT_TRUE(ParseRecordHeader(text.c_str(), &record));
    EXPECT_EQ(record.size, status.size);
    EXPECT_EQ(record.modified, status.modified);
    EXPECT_EQ(record.volume, status.volume);
    EXPECT_EQ(record.fileIndex, status.fileIndex);
    EXPECT_EQ(record.checksum, 0x0123456789abcdefull);
    // The length is the offset at which the header ends and the lines of the key begin; the caller
    // compares the key from there on.
    EXPECT_STREQ(text.c_str() + record.length, "runtime /jre\n");
    // In order: no text, the older form number, no file line, a file line with one number instead
    // of two, and a size that is no number. One missing or unreadable field refuses the whole
    // header, and the cache is then made again.
    const char* refused[] = {
        "",
        "tether start cache 1\nsize 5\nchecksum 0123456789abcdef\n",
        "tether start cache 2\nsize 5\nmodified 1\nchecksum 0123456789abcdef\n",
        "tether start cache 2\nsize 5\nmodified 1\nfile 1\nchecksum 0\n",
        "tether start cache 2\nsize x\nmodified 1\nfile 1 2\nchecksum 0\n",
    };
    for (const char* other : refused) EXPECT_FALSE(ParseRecordHeader(other, &record)) << other;
}

// ---- Starts against the fake system ----------------------------------------

const char kJar[] = "/app/lib/a.jar";
// The folder of the executable and the configured "../cache" are joined without resolving the
// "..". The fake system looks files up by their exact text, so the tests must spell these paths
// just as the start cache builds them.
const char kCache[] = "/app/bin/../cache";
const char kPrefix[] = "/app/bin/../cache/svc";

// What one simulated start did: the options that the start cache appended to the list, without
// those the test passed in, and what it printed to each stream.
struct Start {
    std::vector<std::string> added;
    std::string out;
    std::string err;
};

// One process's start: the state of a new process over the same files,
// with these options in the list, then the start cache's step.
Start RunStart(const std::vector<std::string>& options, const char* version = "17.0.15")
{
    // Only the process's own state is reset. The files, times and access rights in the fake system
    // stay, and that is how one start finds what the one before it left. Locks are dropped because
    // a process that has ended holds none.
    ResetSharedState();
    fakeOs.heldLocks.clear();
    consoleDebugMode = true;
    serviceConfig.serviceName = "svc";
    serviceConfig.startCache = fakeOs.kind == osWindows ? "..\\cache" : "../cache";
    snprintf(runtimeHome, sizeof runtimeHome, "%s", fakeOs.kind == osWindows ? "C:\\app\\jre" : "/app/jre");
    std::string release = fakeOs.kind == osWindows ? "C:\\app\\jre\\release" : "/app/jre/release";
    // A null version removes the release file, which a former start of the same test may have
    // written.
    if (version != nullptr) {
        fakeOs.files[release] = std::string("JAVA_VERSION=\"") + version + "\"\n";
    } else {
        fakeOs.files.erase(release);
    }
    // Static, so that the pointers passed to AddVmOption stay valid after this function returns,
    // until FinishStartCache has run in EndRun. The next RunStart replaces the texts, but only
    // after it has reset the list that was built from them.
    static std::vector<std::string> texts;
    texts = options;
    for (const std::string& text : texts) AddVmOption(text.c_str(), nullptr);
    // Entries from this index on were appended by PrepareStartCache; a test that expects no cache
    // checks that there are none.
    int before = vmOptionList.count;

    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    PrepareStartCache();
    Start start;
    start.out = testing::internal::GetCapturedStdout();
    start.err = testing::internal::GetCapturedStderr();
    for (int i = before; i < vmOptionList.count; i++) {
        start.added.push_back(vmOptionList.entries[i].optionString);
    }
    return start;
}

std::vector<std::string> PlainOptions(const char* extra = nullptr)
{
    // The class path is given twice on purpose. The last one counts, so the start cache has to
    // look at the jar and not at ".". The extra option goes between the two to keep the jar's
    // option last.
    std::vector<std::string> options = {"-Djava.class.path=.", "-Dservice.stop.port=8375"};
    if (extra != nullptr) options.push_back(extra);
    options.push_back(std::string("-Djava.class.path=") + kJar);
    return options;
}

// What an option names after its '='.
std::string ValueOf(const std::string& option)
{
    // For an option without "=", find returns npos, adding 1 wraps to 0, and the whole option
    // comes back.
    return option.substr(option.find('=') + 1);
}

// The end of the run: the runtime wrote content where it was told to, or
// nothing; then the virtual machine is gone.
void EndRun(const Start& start, const char* content)
{
    std::string output;
    // The output path is taken from the options of that very start, as a real runtime would take
    // it. A start that only uses a cache has neither option, so its output stays empty and nothing
    // is written, whatever the content.
    for (const std::string& option : start.added) {
        if (option.rfind("-XX:ArchiveClassesAtExit=", 0) == 0) output = ValueOf(option);
        if (option.rfind("-XX:AOTConfiguration=", 0) == 0) output = ValueOf(option);
    }
    if (content != nullptr && !output.empty()) fakeOs.files[output] = content;
    // Only standard output is swallowed here. A test that expects a warning at the end of the run
    // has to capture standard error around this call itself.
    testing::internal::CaptureStdout();
    FinishStartCache();
    testing::internal::GetCapturedStdout();
}

void SetUpApplication()
{
    // Empties the fake file system, so each row of a table starts without a cache. RunStart must
    // not do this, or no start would ever find the files of the one before.
    ResetFakeOs();
    ResetSharedState();
    fakeOs.kind = osPosix;
    fakeOs.executablePath = "/app/bin/tether";
    fakeOs.files[kJar] = "jar one";
    fakeOs.modified[kJar] = 100;
}

// The archive option of a start, by its name, or the empty text.
std::string Option(const Start& start, const char* name)
{
    for (const std::string& option : start.added) {
        if (option.rfind(name, 0) == 0) return ValueOf(option);
    }
    return std::string();
}

// Files of the cache folder, the lock file left out.
std::vector<std::string> CacheFiles()
{
    std::vector<std::string> names;
    for (const auto& file : fakeOs.files) {
        // The lock file stays in the folder after a run and says nothing about a cache, so leaving
        // it out lets a test expect an empty list.
        if (file.first.rfind(kCache, 0) == 0 && file.first != std::string(kPrefix) + ".lock") {
            names.push_back(file.first.substr(strlen(kCache) + 1));
        }
    }
    return names;
}

TEST(StartCache, AbsentKeyAddsNothingAndWritesNothing)
{
    SetUpApplication();
    ResetSharedState();
    // The files are compared as a whole, so that even a stray lock file or marker would show.
    // FinishStartCache is called too: it has to cope with a preparation that did nothing.
    auto before = fakeOs.files;
    AddClassPathOption(kJar);
    PrepareStartCache();
    FinishStartCache();
    EXPECT_EQ(vmOptionList.count, 1);
    EXPECT_EQ(fakeOs.files, before);
    EXPECT_TRUE(fakeOs.directories.empty());
}

TEST(StartCache, FirstStartMakesSecondStartUses)
{
    SetUpApplication();
    Start first = RunStart(PlainOptions());
    ASSERT_EQ(first.added.size(), 1u);
    // The runtime writes under a working name. The archive gets the name of its key only after the
    // run, so a run that breaks off leaves nothing that a later start could take for a finished
    // archive.
    EXPECT_EQ(first.added[0], std::string("-XX:ArchiveClassesAtExit=") + kPrefix + "-making.jsa");
    EXPECT_EQ(fakeOs.directories.count(kCache), 1u);
    EndRun(first, "archive bytes");
    // FinishStartCache has moved the file to its final name and closed what it had open, the lock
    // among it.
    EXPECT_EQ(fakeOs.files.count(std::string(kPrefix) + "-making.jsa"), 0u);
    EXPECT_EQ(fakeOs.openFiles, 0);

    Start second = RunStart(PlainOptions());
    std::string archive = Option(second, "-XX:SharedArchiveFile=");
    ASSERT_FALSE(archive.empty()) << second.out;
    EXPECT_EQ(fakeOs.files[archive], "archive bytes");
    EXPECT_EQ(second.added.size(), 1u);
    // The second run writes nothing because it only reads. That must not count as a failed
    // attempt: the third start still has to use the same archive.
    EndRun(second, nullptr);
    EXPECT_EQ(Option(RunStart(PlainOptions()), "-XX:SharedArchiveFile="), archive);
    // The order is that of the file names: "svc-..." sorts before "svc.index", since "-" comes
    // before "." in ASCII.
    std::vector<std::string> expected = {archive.substr(strlen(kCache) + 1),
                                         archive.substr(strlen(kCache) + 1) + ".rec", "svc.index"};
    EXPECT_EQ(CacheFiles(), expected);
    EXPECT_EQ(fakeOs.openFiles, 0);
}

// Each change to the cache file or to the key: the cache is not used and
// a new one is made.
TEST(StartCache, AChangedCacheOrKeyIsNeverUsed)
{
    struct Row {
        const char* change;
        // A plain function pointer, so the lambdas below can't capture; what they touch, fakeOs
        // and kJar, is at namespace scope.
        void (*apply)(const std::string& archive);
        const char* option;
        bool sameName;  // the key stays; only the file changed
    };
    const Row rows[] = {
        {"cache truncated",
         [](const std::string& archive) { fakeOs.files[archive].resize(5); }, nullptr, true},
        {"cache byte changed, same size",
         [](const std::string& archive) {
             // The size stays the same, so it is the later time that gives the change away.
             fakeOs.files[archive][3] ^= 1;
             fakeOs.modified[archive] += 1;
         },
         nullptr, true},
        {"cache replaced by a copy of the same size and time",
         [](const std::string& archive) { fakeOs.fileIndexes[archive] += 100; }, nullptr, true},
        {"record's time edited",
         [](const std::string& archive) {
             // Puts a 1 in front of the recorded time, which then no longer matches that of the
             // archive.
             std::string& record = fakeOs.files[archive + ".rec"];
             record.replace(record.find("modified "), 9, "modified 1");
         },
         nullptr, true},
        {"record of the old form",
         [](const std::string& archive) {
             // The first " 2" at the end of a line is the form number on the header's first line,
             // so this turns the record into one of form 1.
             std::string& record = fakeOs.files[archive + ".rec"];
             record.replace(record.find(" 2\n"), 3, " 1\n");
         },
         nullptr, true},
        {"cache emptied", [](const std::string& archive) { fakeOs.files[archive].clear(); },
         nullptr, true},
        {"record removed",
         [](const std::string& archive) { fakeOs.files.erase(archive + ".rec"); }, nullptr, true},
        {"record key edited",
         [](const std::string& archive) {
             // The key of the start itself does not change here, only its copy in the record. The
             // archive's name still leads to this record, and the comparison of the full text then
             // fails.
             std::string& record = fakeOs.files[archive + ".rec"];
             record.replace(record.find("17.0.15"), 7, "17.0.16");
         },
         nullptr, true},
        {"jar touched", [](const std::string&) { fakeOs.modified[kJar] = 101; }, nullptr, false},
        {"jar replaced, same size",
         [](const std::string&) {
             fakeOs.files[kJar] = "jar two";
             fakeOs.modified[kJar] = 102;
         },
         nullptr, false},
        {"jar grown", [](const std::string&) { fakeOs.files[kJar] = "jar one, longer"; }, nullptr,
         false},
        {"jar removed", [](const std::string&) { fakeOs.files.erase(kJar); }, nullptr, false},
        {"-Xmx added", [](const std::string&) {}, "-Xmx64m", false},
        {"collector chosen", [](const std::string&) {}, "-XX:+UseSerialGC", false},
    };
    // Each row goes through a whole cycle: make a cache, use it, change one thing, see it refused
    // and a new one begun, then use the new one. The use before the change matters, since without
    // it a cache that never worked would pass as one refused.
    for (const Row& row : rows) {
        SetUpApplication();
        EndRun(RunStart(PlainOptions()), "archive bytes");
        Start used = RunStart(PlainOptions());
        std::string archive = Option(used, "-XX:SharedArchiveFile=");
        ASSERT_FALSE(archive.empty()) << row.change;
        EndRun(used, nullptr);

        row.apply(archive);
        Start changed = RunStart(PlainOptions(row.option));
        // Both halves are needed: the old archive is not named, and the same start already records
        // its successor instead of leaving that to a later one.
        EXPECT_EQ(Option(changed, "-XX:SharedArchiveFile="), "") << row.change;
        EXPECT_EQ(Option(changed, "-XX:ArchiveClassesAtExit="), std::string(kPrefix) + "-making.jsa")
            << row.change;
        EndRun(changed, "new archive");
        Start again = RunStart(PlainOptions(row.option));
        std::string made = Option(again, "-XX:SharedArchiveFile=");
        EXPECT_EQ(fakeOs.files[made], "new archive") << row.change;
        // The archive's name comes from the key. A damaged file or record is replaced under the
        // old name, while a changed jar or option gives a new key and so another name.
        EXPECT_EQ(made == archive, row.sameName) << row.change;
    }
}

// The jars that the manifests added are in the record; a change to one of
// them makes the cache unusable as a change to the class path does.
TEST(StartCache, AReferencedJarThatChangesIsNoticed)
{
    SetUpApplication();
    const char kReferenced[] = "/usr/share/java/b.jar";
    fakeOs.files[kReferenced] = "jar b";
    fakeOs.modified[kReferenced] = 7;
    EndRun(RunStart(PlainOptions()), "archive");
    std::string archive = Option(RunStart(PlainOptions()), "-XX:SharedArchiveFile=");
    ASSERT_FALSE(archive.empty());
    // The line holds size, time and path; "jar b" has 5 bytes and the time was set to 7. It is
    // appended by hand, and the start that follows shows that a matching line keeps the cache in
    // use.
    fakeOs.files[archive + ".rec"] += std::string("reference 5 7 ") + kReferenced + "\n";
    EXPECT_EQ(Option(RunStart(PlainOptions()), "-XX:SharedArchiveFile="), archive);

    // The file still has its 5 bytes; only the time differs from the recorded 7.
    fakeOs.modified[kReferenced] = 8;
    Start changed = RunStart(PlainOptions());
    EXPECT_TRUE(Option(changed, "-XX:SharedArchiveFile=").empty());
    EXPECT_FALSE(Option(changed, "-XX:ArchiveClassesAtExit=").empty());
    // The outdated archive is deleted by the start that notices it, before the new one is ready.
    EXPECT_EQ(fakeOs.files.count(archive), 0u);

    // A record can also say that a referenced jar was absent. Here that file exists, so the record
    // no longer holds: a jar that appears later could bring in other classes, just like one that
    // changes.
    fakeOs.files[kReferenced + std::string("x")] = "";
    EndRun(changed, "archive");
    fakeOs.files[archive + ".rec"] += std::string("reference absent ") + kReferenced + "x\n";
    EXPECT_TRUE(Option(RunStart(PlainOptions()), "-XX:SharedArchiveFile=").empty());
}

TEST(StartCache, KeepsTheNewestTwoKeys)
{
    SetUpApplication();
    std::vector<std::string> archives;
    // Three heap sizes give three keys, one more than is kept. The loop starts each twice, once to
    // make its archive and once to learn the archive's name.
    const char* heaps[] = {"-Xmx32m", "-Xmx64m", "-Xmx128m"};
    for (const char* heap : heaps) {
        EndRun(RunStart(PlainOptions(heap)), heap);
        archives.push_back(Option(RunStart(PlainOptions(heap)), "-XX:SharedArchiveFile="));
        ASSERT_FALSE(archives.back().empty()) << heap;
    }
    // The oldest key loses its archive and its record together; a record left behind would
    // describe nothing.
    EXPECT_EQ(fakeOs.files.count(archives[0]), 0u);
    EXPECT_EQ(fakeOs.files.count(archives[0] + ".rec"), 0u);
    EXPECT_EQ(fakeOs.files.count(archives[1]), 1u);
    EXPECT_EQ(fakeOs.files.count(archives[2]), 1u);
    // Two archives, their two records and the index.
    EXPECT_EQ(CacheFiles().size(), 5u);
    // The second newest is still good.
    EXPECT_EQ(Option(RunStart(PlainOptions("-Xmx64m")), "-XX:SharedArchiveFile="), archives[1]);
}

TEST(StartCache, TheIndexNamesOnlyKeysOfTethersOwnMaking)
{
    SetUpApplication();
    fakeOs.files["/app/bin/../cache/svc-../../x/pwd.jsa"] = "not ours";
    fakeOs.files["/app/bin/../cache/svc-0123456789ABCDEF.jsa"] = "not ours";
    // None of the three lines is a key: one is a path that leads out of the folder, one has
    // capital letters, one is too short. Three new keys then push old entries out, which deletes
    // the files of the keys dropped. If the lines were believed, the files planted above would be
    // deleted too.
    fakeOs.files[std::string(kPrefix) + ".index"] = "../../x/pwd\n0123456789ABCDEF\nshort\n";
    EndRun(RunStart(PlainOptions("-Xmx32m")), "one");
    EndRun(RunStart(PlainOptions("-Xmx64m")), "two");
    EndRun(RunStart(PlainOptions("-Xmx128m")), "three");
    EXPECT_EQ(fakeOs.files.count("/app/bin/../cache/svc-../../x/pwd.jsa"), 1u);
    EXPECT_EQ(fakeOs.files.count("/app/bin/../cache/svc-0123456789ABCDEF.jsa"), 1u);
    std::string index = fakeOs.files[std::string(kPrefix) + ".index"];
    // Two keys of 16 digits, each with its newline: 2 * 17 = 34. The planted lines are gone from
    // the index, although their files stay.
    EXPECT_EQ(index.size(), 34u) << index;
}

TEST(StartCache, ClassPathDirectoryGetsNoCacheAndOneWarning)
{
    struct Row {
        const char* classPath;
        const char* directory;
    };
    // One directory anywhere in the class path rules out the cache for the whole of it. In the
    // last row the text ends with the separator; the empty entry after it stands for the current
    // directory, so the warning names ".".
    const Row rows[] = {
        {"/app/classes", "/app/classes"},
        {"/app/lib/a.jar:/app/classes", "/app/classes"},
        {".", "."},
        {"/app/lib/a.jar:", "."},
    };
    for (const Row& row : rows) {
        SetUpApplication();
        fakeOs.directories.insert("/app/classes");
        fakeOs.directories.insert(".");
        Start start = RunStart({"-Djava.class.path=" + std::string(row.classPath)});
        EXPECT_TRUE(start.added.empty()) << row.classPath;
        EXPECT_EQ(start.err,
                  std::string("Warning: start cache: none, since the class path names the directory ") +
                      row.directory + "; a cache holds classes from jar files only.\n")
            << row.classPath;
        EXPECT_TRUE(CacheFiles().empty()) << row.classPath;
    }
}

TEST(StartCache, TheParamsOwnClassDataOptionIsLeftAlone)
{
    const char* options[] = {"-Xshare:off", "-XX:SharedArchiveFile=/x.jsa", "-XX:AOTCache=/x.aot",
                             "-XX:AOTMode=off"};
    // The option from the params wins whether it turns sharing off or names an archive of its own.
    // The start cache steps back before it touches the disk, so not even the folder is made.
    for (const char* option : options) {
        SetUpApplication();
        Start start = RunStart(PlainOptions(option));
        EXPECT_TRUE(start.added.empty()) << option;
        EXPECT_EQ(start.err,
                  std::string("Start cache: not used, since the params choose class-data sharing (") +
                      option + ").\n");
        EXPECT_TRUE(fakeOs.directories.empty()) << option;
    }
}

TEST(StartCache, OldOrUnknownRuntimesGetNone)
{
    struct Row {
        const char* version;
        const char* line;
    };
    // These are plain lines on standard output and not warnings. In the last row RunStart has
    // removed the release file, and without a version no mechanism can be chosen.
    const Row rows[] = {
        {"11.0.2", "Start cache: none for Java 11.0.2: it needs Java 13 or later.\n"},
        {"1.8.0_392", "Start cache: none for Java 1.8.0_392: it needs Java 13 or later.\n"},
        {nullptr, "Start cache: none: /app/jre/release names no Java version.\n"},
    };
    for (const Row& row : rows) {
        SetUpApplication();
        Start start = RunStart(PlainOptions(), row.version);
        EXPECT_TRUE(start.added.empty()) << row.line;
        EXPECT_EQ(start.out, row.line);
        EXPECT_TRUE(CacheFiles().empty()) << row.line;
    }
}

TEST(StartCache, AnotherInstanceWritingLeavesThisOneReadingOnly)
{
    SetUpApplication();
    Start first = RunStart(PlainOptions());
    // A second process starts while the first still runs.
    fakeOs.heldLocks.insert(std::string(kPrefix) + ".lock");
    // RunStart can't be used for the second process, since it clears the held locks. Only the
    // state of the launcher and of the start cache is reset, and the settings they need are put
    // back by hand.
    ResetStartCacheState();
    ResetLauncherState();
    snprintf(runtimeHome, sizeof runtimeHome, "/app/jre");
    serviceConfig.startCache = "../cache";
    // The vector that PlainOptions returns lives only for the length of this loop, so each text is
    // copied to outlast it.
    for (const std::string& option : PlainOptions()) AddVmOption(strdup(option.c_str()), nullptr);
    testing::internal::CaptureStdout();
    PrepareStartCache();
    testing::internal::GetCapturedStdout();
    // The list has just the options given: without the lock this process may not record, as both
    // would write to the same working file. FinishStartCache must then leave the folder as it is,
    // too.
    EXPECT_EQ(vmOptionList.count, static_cast<int>(PlainOptions().size()));
    FinishStartCache();
    EXPECT_TRUE(CacheFiles().empty());
}

// A folder that root's -debug made, or the service before -update changed
// its account, keeps its owner: the warning says so when this account may
// not write in it.
TEST(StartCache, AFolderThisAccountMayNotWriteNamesTheCause)
{
    // Only code 13 gets the hint about the owner; with another code that advice could mislead. The
    // message shows the code in hexadecimal, 13 as 0xd and 30 as 0x1e.
    const struct {
        uint32_t code;
        const char* cause;
    } rows[] = {{13, " (the folder and its files keep the owner that made them: remove the "
                     "folder, or give it to this account)"},
                {30, ""}};
    for (const auto& row : rows) {
        SetUpApplication();
        fakeOs.messages[row.code] = "the reason";
        fakeOs.unopenable.insert(std::string(kPrefix) + ".lock");
        fakeOs.unopenableError = row.code;
        Start start = RunStart(PlainOptions());
        EXPECT_EQ(start.err, std::string("Warning: start cache: cannot lock ") + kPrefix +
                                 ".lock: the reason (0x" + (row.code == 13 ? "d" : "1e") + ")" +
                                 row.cause + "\n");
    }
}

TEST(StartCache, NothingWrittenMarksTheKeyAndLeftoversGo)
{
    SetUpApplication();
    // The leftover belongs to the other mechanism than the one this runtime uses (.aot, not .jsa),
    // and the start removes it all the same.
    fakeOs.files[std::string(kPrefix) + "-making.aot"] = "left by a crash";
    Start first = RunStart(PlainOptions());
    EXPECT_EQ(fakeOs.files.count(std::string(kPrefix) + "-making.aot"), 0u);
    EndRun(first, nullptr);
    Start second = RunStart(PlainOptions());
    // The run ended without an archive though there was room for one, so the key is marked as one
    // that makes nothing. Without the mark, each later start would pay for recording again.
    EXPECT_TRUE(second.added.empty());
    // Another key is tried again.
    EXPECT_FALSE(Option(RunStart(PlainOptions("-Xmx64m")), "-XX:ArchiveClassesAtExit=").empty());
}

TEST(StartCache, AheadOfTimeCacheRecordsThenCreatesInAProcessOfItsOwn)
{
    SetUpApplication();
    // The create step runs this program, so it must exist in the fake system; its content does not
    // matter.
    fakeOs.files["/app/jre/bin/java"] = "";
    Start first = RunStart(PlainOptions("-Xmx64m"), "25.0.3");
    std::vector<std::string> recording = {"-XX:AOTMode=record",
                                          std::string("-XX:AOTConfiguration=") + kPrefix +
                                              "-making.aotconf"};
    EXPECT_EQ(first.added, recording);
    EndRun(first, "configuration");
    // The first run leaves only a configuration. Creating the cache from it is left to the next
    // start, so that the end of the application is not held up.
    EXPECT_TRUE(fakeOs.processes.empty());

    Start second = RunStart(PlainOptions("-Xmx64m"), "25.0.3");
    ASSERT_EQ(fakeOs.processes.size(), 1u);
    const std::vector<std::string>& create = fakeOs.processes[0];
    std::string cache = Option(second, "-XX:AOTCache=");
    ASSERT_FALSE(cache.empty()) << second.out;
    // Cuts the four characters of ".aot" and puts the configuration's ending there: both files
    // carry the name of the same key.
    std::string configuration = cache.substr(0, cache.size() - 4) + ".aotconf";
    // The process gets the key options, here -Xmx64m, since the cache has to fit the runtime that
    // will use it. The stop port is left out, and of the two class paths only the last is passed.
    // It writes to the working name, and the file is renamed once the step has succeeded.
    std::vector<std::string> expected = {"/app/jre/bin/java",
                                         "-Xmx64m",
                                         "-XX:AOTMode=create",
                                         "-XX:AOTConfiguration=" + configuration,
                                         std::string("-XX:AOTCache=") + kPrefix + "-making.aot",
                                         "-cp",
                                         kJar};
    EXPECT_EQ(create, expected);
    EXPECT_EQ(fakeOs.files[cache], "created");
    // The configuration has served its purpose and is deleted; the third start must find the cache
    // itself and run no further process.
    EXPECT_EQ(fakeOs.files.count(configuration), 0u);
    EXPECT_EQ(second.added.size(), 1u);
    EndRun(second, nullptr);

    Start third = RunStart(PlainOptions("-Xmx64m"), "25.0.3");
    EXPECT_EQ(Option(third, "-XX:AOTCache="), cache);
    EXPECT_EQ(fakeOs.processes.size(), 1u);
}

TEST(StartCache, AFailedCreateStepMarksTheKey)
{
    struct Row {
        const char* failure;
        int exitCode;
        bool writes;
        bool java;
    };
    // A file counts only together with exit code 0, so the first row fails although something was
    // written. The second shows that exit code 0 without a file is no success either, and in the
    // third there is no program to run.
    const Row rows[] = {{"exit code 1", 1, true, true},
                        {"no file", 0, false, true},
                        {"no bin/java", 0, true, false}};
    for (const Row& row : rows) {
        SetUpApplication();
        if (row.java) fakeOs.files["/app/jre/bin/java"] = "";
        fakeOs.processExitCode = row.exitCode;
        fakeOs.createWrites = row.writes;
        EndRun(RunStart(PlainOptions(), "25.0.3"), "configuration");
        Start second = RunStart(PlainOptions(), "25.0.3");
        EXPECT_TRUE(second.added.empty()) << row.failure;
        Start third = RunStart(PlainOptions(), "25.0.3");
        EXPECT_TRUE(third.added.empty()) << row.failure;
        // The third start must not try again: one process at most over all starts, and none in the
        // row without bin/java.
        EXPECT_LE(fakeOs.processes.size(), 1u) << row.failure;
        EXPECT_EQ(fakeOs.files.count(std::string(kPrefix) + "-making.aot"), 0u) << row.failure;
    }
}

TEST(StartCache, WindowsPathsAndSeparators)
{
    SetUpApplication();
    fakeOs.kind = osWindows;
    fakeOs.executablePath = "C:\\app\\bin\\tether.exe";
    fakeOs.files["C:\\app\\lib\\a.jar"] = "jar";
    fakeOs.files["C:\\app\\lib\\b.jar"] = "jar";
    // Both paths have a colon after the drive letter, so splitting at ":" instead of ";" would
    // break them apart.
    Start first = RunStart({"-Djava.class.path=C:\\app\\lib\\a.jar;C:\\app\\lib\\b.jar"});
    EXPECT_EQ(Option(first, "-XX:ArchiveClassesAtExit="), "C:\\app\\bin\\..\\cache\\svc-making.jsa");
    EndRun(first, "archive");
    Start second = RunStart({"-Djava.class.path=C:\\app\\lib\\a.jar;C:\\app\\lib\\b.jar"});
    std::string archive = Option(second, "-XX:SharedArchiveFile=");
    EXPECT_EQ(archive.rfind("C:\\app\\bin\\..\\cache\\svc-", 0), 0u) << archive;
    // The second jar has a line of its own in the record, with its size of 3 bytes and the time 0,
    // as the test sets none. A split that missed it would leave changes to that jar unnoticed.
    EXPECT_EQ(fakeOs.files[archive + ".rec"].find("classpath C:\\app\\lib\\b.jar 3 0\n") !=
                  std::string::npos,
              true);
}

// The folder, the archive and the record are used only when they belong
// to this user (or the administrator) and no one else may write them.
TEST(StartCache, WhatOthersMayWriteIsNeverUsed)
{
    struct Row {
        const char* title;
        bool folder;      // the folder itself, else the archive or the record
        const char* file;  // ".jsa" or ".jsa.rec"
        bool foreign;     // owned by another user, else writable by others
        const char* reason;
    };
    const Row rows[] = {
        {"folder of another user", true, nullptr, true, "belongs to another user"},
        {"folder others may write", true, nullptr, false, "may be written by others than its owner"},
        {"archive of another user", false, ".jsa", true, "belongs to another user"},
        {"record others may write", false, ".jsa.rec", false, "may be written by others than its owner"},
    };
    for (const Row& row : rows) {
        SetUpApplication();
        EndRun(RunStart(PlainOptions()), "archive bytes");
        std::string archive = Option(RunStart(PlainOptions()), "-XX:SharedArchiveFile=");
        ASSERT_FALSE(archive.empty()) << row.title;
        std::string path = row.folder ? std::string(kCache) : archive.substr(0, archive.size() - 4) + row.file;
        // Each row breaks just one condition: either the path belongs to another user and no one
        // else may write it, or it belongs to this user and others may write it.
        fakeOs.access[path] = row.foreign ? FakeAccess{false, false, false} : FakeAccess{true, true, false};
        auto before = fakeOs.files;

        Start start = RunStart(PlainOptions());
        EXPECT_EQ(Option(start, "-XX:SharedArchiveFile="), "") << row.title;
        std::string line = "Warning: start cache: not used, since " + path + " " + row.reason;
        // A folder that fails the check is left exactly as it was, since whatever is put there
        // could be replaced by others. With a single file the folder itself is in order, so that
        // file is deleted and the same start begins a new archive.
        if (row.folder) {
            EXPECT_EQ(start.err, line + ".\n") << row.title;
            EXPECT_TRUE(start.added.empty()) << row.title;
            EXPECT_EQ(fakeOs.files, before) << row.title;
        } else {
            EXPECT_EQ(start.err, line + "; it is removed and made anew.\n") << row.title;
            EXPECT_EQ(fakeOs.files.count(path), 0u) << row.title;
            EXPECT_EQ(Option(start, "-XX:ArchiveClassesAtExit="), std::string(kPrefix) + "-making.jsa")
                << row.title;
        }
    }
}

// The whole archive is read once, when it has just been made; later starts
// look at its size, time and identity.
TEST(StartCache, OnlyTheStartThatMakesTheArchiveReadsIt)
{
    SetUpApplication();
    EndRun(RunStart(PlainOptions()), "archive bytes");
    std::string archive;
    // The archive's name is looked up among the files, not learnt from a second start, so that the
    // list of files read still shows the making start alone.
    for (const auto& file : fakeOs.files) {
        if (file.first.size() > 4 && file.first.compare(file.first.size() - 4, 4, ".jsa") == 0) {
            archive = file.first;
        }
    }
    ASSERT_FALSE(archive.empty());
    // The one full read, for the checksum, takes place while the file still has its working name.
    EXPECT_EQ(std::count(fakeOs.readFiles.begin(), fakeOs.readFiles.end(),
                         std::string(kPrefix) + "-making.jsa"), 1);
    fakeOs.readFiles.clear();
    EXPECT_EQ(Option(RunStart(PlainOptions()), "-XX:SharedArchiveFile="), archive);
    // Later starts compare the archive's size, time and identity with the record, so their cost
    // does not grow with the archive. The short record is read each time.
    EXPECT_EQ(std::count(fakeOs.readFiles.begin(), fakeOs.readFiles.end(), archive), 0);
    EXPECT_EQ(std::count(fakeOs.readFiles.begin(), fakeOs.readFiles.end(), archive + ".rec"), 1);

    // What the record does not see: bytes changed in place with the size,
    // the time and the file kept (only its owner or the administrator can).
    fakeOs.files[archive][0] ^= 1;
    EXPECT_EQ(Option(RunStart(PlainOptions()), "-XX:SharedArchiveFile="), archive);
}

TEST(StartCache, ANearlyFullDiskMakesNothingAndWarnsOnce)
{
    SetUpApplication();
    fakeOs.freeSpace = 20 << 20;
    Start first = RunStart(PlainOptions());
    EXPECT_TRUE(first.added.empty());
    // The need is 32 MB plus four times the 7 bytes of the jar, and the message rounds up to whole
    // megabytes: 33.
    EXPECT_EQ(first.err, std::string("Warning: start cache: none made, since ") + kCache +
                             " has 20 MB free and making the cache needs about 33 MB; later starts "
                             "try again once the folder changes.\n");
    EndRun(first, nullptr);
    EXPECT_EQ(CacheFiles(), std::vector<std::string>{"svc.full"});

    // 40 MB would be enough now, but the start does not look again. The marker svc.full holds as
    // long as the folder's time is unchanged, which spares later starts the check and the repeated
    // warning.
    fakeOs.freeSpace = 40 << 20;
    Start second = RunStart(PlainOptions());
    EXPECT_TRUE(second.added.empty());
    EXPECT_EQ(second.err, "");

    // The folder changes: tried again, and made now that there is room.
    fakeOs.modified[kCache] = 1234;
    Start third = RunStart(PlainOptions());
    EXPECT_EQ(Option(third, "-XX:ArchiveClassesAtExit="), std::string(kPrefix) + "-making.jsa");
    EXPECT_EQ(third.err, "");
    // The marker goes as soon as a new attempt begins.
    EXPECT_EQ(fakeOs.files.count(std::string(kPrefix) + ".full"), 0u);
}

// The room looked right, yet the runtime wrote nothing: with the room
// short now, the folder is marked full, not the key as one that makes
// nothing; also when the runtime ended the process itself.
TEST(StartCache, AWriteThatFailedForRoomMarksTheFolderFull)
{
    SetUpApplication();
    Start first = RunStart(PlainOptions());
    ASSERT_FALSE(Option(first, "-XX:ArchiveClassesAtExit=").empty());
    // The room shrinks after the start has approved it, as when something else fills the disk
    // during the run. Only FinishStartCache can notice that.
    fakeOs.freeSpace = 1 << 20;
    testing::internal::CaptureStderr();
    EndRun(first, nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              std::string("Warning: start cache: the runtime could not write its cache in ") + kCache +
                  " (1 MB free); later starts try again once the folder changes.\n");
    EXPECT_EQ(CacheFiles(), std::vector<std::string>{"svc.full"});
    // Plenty of room again, yet nothing is tried, since the folder's time has not moved.
    fakeOs.freeSpace = 1ull << 40;
    EXPECT_TRUE(RunStart(PlainOptions()).added.empty());
}

TEST(StartCache, TheCreateStepFindsRoomOrMarksTheFolderFull)
{
    SetUpApplication();
    fakeOs.files["/app/jre/bin/java"] = "";
    // The temporary string lives until the end of this statement, so the pointer is good for the
    // whole of EndRun. Its 30 MB become the size of the configuration.
    EndRun(RunStart(PlainOptions(), "25.0.3"), std::string(30 << 20, 'c').c_str());
    // The step needs twice the configuration and some more.
    fakeOs.freeSpace = 70 << 20;
    Start second = RunStart(PlainOptions(), "25.0.3");
    EXPECT_TRUE(second.added.empty());
    EXPECT_TRUE(fakeOs.processes.empty());
    // 2 * 30 MB + 16 MB = 76 MB, more than the 70 MB free, so the step is not even begun.
    EXPECT_NE(second.err.find("needs about 76 MB"), std::string::npos) << second.err;
    EXPECT_EQ(fakeOs.files.count(std::string(kPrefix) + ".full"), 1u);
    // A full disk says nothing about the key. A ".none" mark would keep this key from being tried
    // again even after room was made.
    for (const auto& file : fakeOs.files) {
        EXPECT_EQ(file.first.find(".none"), std::string::npos) << file.first;
    }
    // The configuration is kept: once the folder changes and there is
    // room, the step runs.
    Start third = RunStart(PlainOptions(), "25.0.3");
    // Nothing has changed since the second start, so the third is held back by the marker and does
    // not repeat the warning.
    EXPECT_TRUE(third.added.empty());
    EXPECT_EQ(third.err, "");
    fakeOs.freeSpace = 1ull << 40;
    fakeOs.modified[kCache] = 99;
    Start fourth = RunStart(PlainOptions(), "25.0.3");
    // The one process shows that the kept configuration was used: no new recording run was needed
    // between the warning and the finished cache.
    EXPECT_EQ(fakeOs.processes.size(), 1u);
    EXPECT_FALSE(Option(fourth, "-XX:AOTCache=").empty()) << fourth.out;
}

TEST(StartCache, TheCreateStepReadsTheLauncherOptionsVariableNoMore)
{
    SetUpApplication();
    fakeOs.files["/app/jre/bin/java"] = "";
    EndRun(RunStart(PlainOptions("-Xmx77m"), "25.0.3"), "configuration");
    RunStart(PlainOptions("-Xmx77m"), "25.0.3");
    ASSERT_EQ(fakeOs.processOmits.size(), 1u);
    // The java program reads JDK_JAVA_OPTIONS by itself and would add its options to those on the
    // command line. The variable is therefore withheld from the process, whose command line
    // already carries the key options, and -Xmx77m appears there once.
    EXPECT_EQ(fakeOs.processOmits[0], std::vector<std::string>{"JDK_JAVA_OPTIONS"});
    EXPECT_EQ(std::count(fakeOs.processes[0].begin(), fakeOs.processes[0].end(), "-Xmx77m"), 1);
}

}  // namespace
