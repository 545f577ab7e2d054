// The reader of argument files and of JDK_JAVA_OPTIONS: both splitters
// over any bytes, and the whole expansion of a vector with the environment
// variable and one argument file.
//
// Input: flags (1 byte: bit 0 JDK_JAVA_OPTIONS set), the variable's text
// (cut at a NUL), the argument file's bytes (a length of 2 bytes,
// little-endian, and that many bytes), then the vector's texts, each ended
// by a NUL. "@F" in the variable or the vector names the argument file.
#include <unistd.h>

#include <memory>

#include <sanitizer/lsan_interface.h>

#include "fuzz_support.h"
#include "launcher/launcher_private.h"
#include "unit/fake_os.h"

namespace {

std::string argumentFile;

std::vector<std::string> Texts(const ArgumentList& list)
{
    std::vector<std::string> texts;
    FUZZ_CHECK(list.entries == nullptr || (list.count >= 0 && list.count < list.capacity));
    for (int i = 0; i < list.count; i++) {
        FUZZ_CHECK(HeapBlock(list.entries[i]));
        FUZZ_CHECK(memchr(list.entries[i], '\0', __sanitizer_get_allocated_size(list.entries[i])));
        texts.push_back(list.entries[i]);
    }
    if (list.entries != nullptr) FUZZ_CHECK(list.entries[list.count] == nullptr);
    return texts;
}

void Release(ArgumentList* list)
{
    for (int i = 0; i < list->count; i++) free(list->entries[i]);
    free(list->entries);
    *list = ArgumentList{nullptr, 0, 0};
}

// The arguments written back as an argument file: each quoted, with the
// bytes that quotes do not keep escaped.
std::string AsArgumentFile(const std::vector<std::string>& arguments)
{
    std::string text;
    for (const std::string& argument : arguments) {
        text += '"';
        for (char c : argument) {
            switch (c) {
            case '\\': text += "\\\\"; break;
            case '"': text += "\\\""; break;
            case '\n': text += "\\n"; break;
            case '\r': text += "\\r"; break;
            default: text += c;
            }
        }
        text += "\"\n";
    }
    return text;
}

// The arguments written back as the variable: each character inside
// quotes of the kind that does not end there.
std::string AsVariable(const std::vector<std::string>& arguments)
{
    std::string text;
    for (const std::string& argument : arguments) {
        text += "\"\"";
        for (char c : argument) text += c == '"' ? "'\"'" : std::string("\"") + c + "\"";
        text += ' ';
    }
    return text;
}

std::vector<std::string> SplitFile(const std::string& text)
{
    GuardedBlock block(text, false);
    ArgumentList list = {nullptr, 0, 0};
    SplitArgumentFile(block.get(), block.size(), &list);
    std::vector<std::string> texts = Texts(list);
    Release(&list);
    return texts;
}

bool SplitVariable(const std::string& text, std::vector<std::string>* texts)
{
    GuardedBlock block(text, true);
    ArgumentList list = {nullptr, 0, 0};
    bool whole = SplitEnvironmentOptions(block.get(), &list);
    *texts = Texts(list);
    Release(&list);
    return whole;
}

std::string NameTheFile(const std::string& text)
{
    std::string named = text;
    for (size_t at = 0; (at = named.find("@F", at)) != std::string::npos;) {
        named.replace(at + 1, 1, argumentFile);
        at += argumentFile.size() + 1;
    }
    return named;
}

void RemoveArgumentFile()
{
    remove(argumentFile.c_str());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    DiscardProgramOutput();
    argumentFile = "/tmp/tether-fuzz-argfiles-" + std::to_string(getpid());
    atexit(RemoveArgumentFile);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    ResetFakeOs();
    ResetSharedState();
    InputReader input(data, size);
    uint32_t flags = input.Number(1);
    std::string variable = input.Text();
    std::string file = input.Bytes();
    std::vector<std::string> vector;
    while (!input.AtEnd()) vector.push_back(input.Text());

    // Each splitter reads back what it split, written in its own syntax.
    std::vector<std::string> arguments = SplitFile(file);
    FUZZ_CHECK(SplitFile(AsArgumentFile(arguments)) == arguments);
    std::vector<std::string> fromVariable;
    if (SplitVariable(variable, &fromVariable)) {
        std::vector<std::string> again;
        FUZZ_CHECK(SplitVariable(AsVariable(fromVariable), &again) && again == fromVariable);
    }

    // The whole expansion: a vector ended by a null entry, of the caller's
    // texts and texts of its own.
    FILE* written = fopen(argumentFile.c_str(), "wb");
    FUZZ_CHECK(written != nullptr);
    FUZZ_CHECK(fwrite(file.data(), 1, file.size(), written) == file.size() || file.empty());
    fclose(written);
    bool set = (flags & 1) != 0;
    if (set) {
        setenv("JDK_JAVA_OPTIONS", NameTheFile(variable).c_str(), 1);
    } else {
        unsetenv("JDK_JAVA_OPTIONS");
    }
    std::vector<std::unique_ptr<GuardedBlock>> texts;
    for (const std::string& text : vector) texts.emplace_back(new GuardedBlock(NameTheFile(text), true));
    int count = static_cast<int>(texts.size());
    GuardedBlock slots(sizeof(char*) * (count + 1));
    char** given = reinterpret_cast<char**>(slots.get());
    for (int i = 0; i < count; i++) given[i] = texts[i]->get();
    given[count] = nullptr;

    int argc = count;
    char** argv = given;
    // A refusal ends the run: what it had read is kept until then, by design.
    __lsan_disable();
    bool expanded = ExpandArgumentFiles(&argc, &argv);
    __lsan_enable();
    bool anyFile = false;
    for (int i = 0; i < count; i++) anyFile = anyFile || given[i][0] == '@';
    if (expanded) {
        FUZZ_CHECK(argc >= 0 && argv[argc] == nullptr);
        if (!anyFile && !set) FUZZ_CHECK(argv == given && argc == count);
        for (int i = 0; i < argc; i++) {
            FUZZ_CHECK(argv[i] != nullptr);
            bool caller = false;
            for (const auto& text : texts) caller = caller || Inside(argv[i], text->get(), text->size());
            if (caller) continue;
            // A text of its own, or the rest of one after "@@"; kept until
            // the process ends in the program, released here.
            FUZZ_CHECK(HeapBlock(argv[i]) || HeapBlock(argv[i] - 1));
            free(HeapBlock(argv[i]) ? argv[i] : argv[i] - 1);
        }
        if (argv != given) free(argv);
    }
    unsetenv("JDK_JAVA_OPTIONS");
    ResetFakeOs();
    ResetSharedState();
    return 0;
}
