// The option parser and the option list over any vector of texts, as the
// launcher hands it over: counted entries and a null entry after them.
//
// Input: the texts, each ended by a NUL. The first is also the class path
// that the environment's CLASSPATH would give.
#include <memory>

#include "fuzz_support.h"
#include "launcher/launcher_private.h"
#include "unit/fake_os.h"

namespace {

bool IsEntry(const char* text, char* const* vector, int count)
{
    for (int i = 0; i < count; i++) {
        if (vector[i] == text) return true;
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    DiscardProgramOutput();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    ResetFakeOs();
    ResetSharedState();
    fakeOs.kind = osPosix;
    programName = "tether";

    InputReader input(data, size);
    std::vector<std::unique_ptr<GuardedBlock>> texts;
    while (!input.AtEnd()) texts.emplace_back(new GuardedBlock(input.Text(), true));
    int count = static_cast<int>(texts.size());

    // Exactly count + 1 slots: a read past the null entry is caught.
    GuardedBlock slots(sizeof(char*) * (count + 1));
    char** vector = reinterpret_cast<char**>(slots.get());
    for (int i = 0; i < count; i++) vector[i] = texts[i]->get();
    vector[count] = nullptr;

    AddClassPathOption(count > 0 ? vector[0] : ".");

    LauncherOptions options;
    bool goOn = ParseLauncherOptions(count, vector, &options);
    int argc = options.argc;
    char** argv = options.argv;
    char* jarFile = options.jarFile;
    char* className = options.className;

    FUZZ_CHECK(options.exitCode == 0 || options.exitCode == 1);
    if (argv == nullptr) {
        FUZZ_CHECK(argc == 0);
    } else {
        // What is left: entries after the class name or jar file, up to
        // the null entry.
        FUZZ_CHECK(goOn);
        FUZZ_CHECK(argv > vector && argv <= vector + count);
        FUZZ_CHECK(argc >= 0 && argv + argc == vector + count);
        FUZZ_CHECK(argv[argc] == nullptr);
    }
    const char* module = options.mainModule;
    if (module != nullptr) {
        // "--module": the options end at its entry (or the one after it);
        // the class, if any, is the text after the module's '/'.
        FUZZ_CHECK(goOn && jarFile == nullptr && argv != nullptr);
        const char* named = argv[-1];
        FUZZ_CHECK(IsEntry(named, vector, count));
        size_t length = strlen(module);
        auto names = [&](const char* text) {
            return strncmp(text, module, length) == 0 &&
                   (className == nullptr ? text[length] == '\0'
                                         : text[length] == '/' && className == text + length + 1);
        };
        // The "--module=" entry, or the value after "-m", which may begin
        // with "--module=" too.
        FUZZ_CHECK(names(named) || (strncmp(named, "--module=", 9) == 0 && names(named + 9)));
        // Only a module name cut from its class is a copy of its own.
        if (className != nullptr) free(const_cast<char*>(module));
    } else if (jarFile == nullptr && className == nullptr) {
        FUZZ_CHECK(argv == nullptr);
    } else {
        FUZZ_CHECK(goOn);
        FUZZ_CHECK((jarFile == nullptr) != (className == nullptr));
        const char* found = jarFile != nullptr ? jarFile : className;
        FUZZ_CHECK(IsEntry(found, vector, count));
        FUZZ_CHECK(argv[-1] == found);
    }

    // Every option is a vector entry, a text built on the heap that ends
    // inside its block, or one of the program's constant texts.
    const VmOptionList& list = vmOptionList;
    FUZZ_CHECK(list.count >= 1 && list.count <= list.capacity);
    for (int i = 0; i < list.count; i++) {
        const char* text = list.entries[i].optionString;
        FUZZ_CHECK(text != nullptr);
        FUZZ_CHECK(list.entries[i].extraInfo == nullptr);
        if (IsEntry(text, vector, count)) continue;
        if (HeapBlock(text)) {
            FUZZ_CHECK(memchr(text, '\0', __sanitizer_get_allocated_size(text)) != nullptr);
            // The program keeps these until it ends; released here.
            free(const_cast<char*>(text));
        } else {
            FUZZ_CHECK(text[0] == '-');
        }
    }
    free(list.entries);
    vmOptionList = VmOptionList();
    // Nothing of this run may outlive it: libFuzzer's leak check counts.
    ResetFakeOs();
    ResetSharedState();
    return 0;
}
