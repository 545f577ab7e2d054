// The profile reader over any file bytes, section and key names, default
// text and buffer size.
//
// Input: buffer size (2 bytes, little-endian), flags (1 byte: 1 the text
// is a null pointer when empty, 2 null section, 4 null key, 8 null default),
// then section, key and default text, each ended by a NUL, then the file.
#include "config/profile_reader.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    InputReader input(data, size);
    uint32_t bufferSize = input.Number(2);
    uint32_t flags = input.Number(1);
    std::string section = input.Text();
    std::string key = input.Text();
    std::string defaultText = input.Text();
    std::string file = input.Rest();

    // The file's bytes end where the file ends: no NUL after them.
    GuardedBlock text(file, false);
    const char* bytes = file.empty() && (flags & 1) != 0 ? nullptr : text.get();
    GuardedBlock sectionText(section, true);
    GuardedBlock keyText(key, true);
    GuardedBlock defaultBlock(defaultText, true);
    const char* sectionName = (flags & 2) != 0 ? nullptr : sectionText.get();
    const char* keyName = (flags & 4) != 0 ? nullptr : keyText.get();
    const char* defaultValue = (flags & 8) != 0 ? nullptr : defaultBlock.get();

    GuardedBlock buffer(bufferSize);
    uint32_t copied = ProfileReadString(bytes, file.size(), sectionName, keyName, defaultValue,
                                        buffer.get(), bufferSize);
    if (bufferSize > 0) {
        FUZZ_CHECK(copied < bufferSize);
        FUZZ_CHECK(buffer.get()[copied] == '\0');
    } else {
        FUZZ_CHECK(copied == 0);
    }

    // The same lookup as a number: only that it stays inside what it reads.
    uint32_t value = ProfileReadInt(bytes, file.size(), sectionName, keyName, 7);
    (void)value;
    return 0;
}
