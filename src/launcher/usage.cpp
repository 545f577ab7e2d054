/*
 * Prints the launcher's informational texts: the runtime's version on standard error, and the
 * usage and extended usage on standard output. The version needs a running virtual machine, since
 * its three values are system properties read through JNI and copied into fixed buffers. The other
 * two need none; the extended usage is a text file looked for beside the loaded runtime library.
 */
#include <stdio.h>
#include <string.h>

#include "launcher/launcher_private.h"

namespace {

// Bytes of a UTF-16 unit in modified UTF-8, where NUL takes two bytes.
size_t ModifiedUtf8Bytes(jchar unit)
{
    // The two-byte form of NUL keeps a zero byte out of the copied text. A surrogate is counted as
    // 3 bytes, so a pair takes 6.
    if (unit != 0 && unit < 0x80) return 1;
    return unit < 0x800 ? 2 : 3;
}

bool IsHighSurrogate(jchar unit)
{
    return unit >= 0xd800 && unit <= 0xdbff;
}

bool IsLowSurrogate(jchar unit)
{
    return unit >= 0xdc00 && unit <= 0xdfff;
}

// Copies the value as modified UTF-8. One too long for its buffer is cut
// after the last whole character that fits, and ends with a NUL all the same.
void CopyPropertyValue(JNIEnv* env, jstring value, char* buffer, size_t size)
{
    jsize length = env->GetStringLength(value);
    size_t bytes = static_cast<size_t>(env->GetStringUTFLength(value));
    // The byte count leaves out the NUL, so a value of exactly size bytes is too long as well.
    if (bytes >= size) {
        // A unit takes at least one byte, so 256 units are enough to fill the largest buffer
        // passed here, which is 256 bytes.
        jchar units[256];
        jsize probed = length < static_cast<jsize>(sizeof units / sizeof units[0])
                           ? length
                           : static_cast<jsize>(sizeof units / sizeof units[0]);
        env->GetStringRegion(value, 0, probed, units);
        bytes = 0;
        length = 0;
        // The strict comparison keeps a byte for the NUL: 200 ASCII characters for a 128-byte
        // buffer stop at 127.
        while (length < probed && bytes + ModifiedUtf8Bytes(units[length]) < size) {
            bytes += ModifiedUtf8Bytes(units[length]);
            length++;
        }
        // Half a surrogate pair is no character: the pair goes whole or not.
        if (length > 0 && length < probed && IsHighSurrogate(units[length - 1]) &&
            IsLowSurrogate(units[length])) {
            length--;
            // After the step back, this index names the high half, whose 3 bytes were already
            // counted.
            bytes -= ModifiedUtf8Bytes(units[length]);
        }
    }
    // The region is measured in UTF-16 units, but the terminator's place in bytes, so both counts
    // must describe the same cut.
    env->GetStringUTFRegion(value, 0, length, buffer);
    buffer[bytes] = '\0';
}

}  // namespace

void ShowRuntimeVersion(JNIEnv* env)
{
    // A failure returns before anything is printed, so both lines appear or neither. A Java
    // exception raised on the way stays pending for the caller.
    jclass systemClass = env->FindClass("java/lang/System");
    if (systemClass == nullptr) return;
    jmethodID getProperty = env->GetStaticMethodID(systemClass, "getProperty",
                                                   "(Ljava/lang/String;)Ljava/lang/String;");
    if (getProperty == nullptr) return;

    const char* const names[3] = {"java.version", "java.vm.name", "java.vm.info"};
    jstring keys[3];
    for (int i = 0; i < 3; i++) {
        keys[i] = env->NewStringUTF(names[i]);
        if (keys[i] == nullptr) return;
    }
    jstring values[3];
    for (int i = 0; i < 3; i++) {
        values[i] =
            static_cast<jstring>(env->CallStaticObjectMethod(systemClass, getProperty, keys[i]));
        if (env->ExceptionCheck() || values[i] == nullptr) return;
    }

    char version[128];
    char name[256];
    char info[256];
    CopyPropertyValue(env, values[0], version, sizeof version);
    CopyPropertyValue(env, values[1], name, sizeof name);
    CopyPropertyValue(env, values[2], info, sizeof info);
    fprintf(stderr, "java version \"%s\"\n", version);
    fprintf(stderr, "%s (%s)\n", name, info);
}

void ShowUsage()
{
    printf("Usage: %s [-options] class [args...]\n"
           "           (to execute a class)\n"
           "   or  %s -jar [-options] jarfile [args...]\n"
           "           (to execute a jar file)\n"
           "\n"
           "where options include:\n"
           "    -cp -classpath <directories and zip/jar files separated by %c>\n"
           "              set search path for application classes and resources\n"
           "    -D<name>=<value>\n"
           "              set a system property\n"
           "    -verbose[:class|gc|jni]\n"
           "              enable verbose output\n"
           "    -version  print product version\n"
           "    -? -help  print this help message\n"
           "    -X        print help on non-standard options\n",
           programName, programName, OsCurrentKind() == osWindows ? ';' : ':');
}

bool ExtendedUsagePath(char* buffer, size_t size)
{
    const RuntimeLayout& layout = *RuntimeLayoutFor(OsCurrentKind());
    if (!OsLoadedLibraryPath(layout.libraryFileName, buffer, static_cast<uint32_t>(size))) {
        // The steps below need a string even when the library is not loaded; the result is then
        // just the separator and the file name.
        buffer[0] = '\0';
    }
    char* last = strrchr(buffer, layout.separator);
    // The file name is cut off with its separator, which the format puts back:
    // "/jre/lib/server/libjvm.so" gives "/jre/lib/server/Xusage.txt".
    if (last != nullptr) *last = '\0';
    size_t length = strlen(buffer);
    int added = snprintf(buffer + length, size - length, "%cXusage.txt", layout.separator);
    return added >= 0 && static_cast<size_t>(added) < size - length;
}

int ShowExtendedUsage()
{
    char path[kPathSize];
    // The path is filled in even when the call gives false, so the message below can print it.
    FILE* file = ExtendedUsagePath(path, sizeof path) ? fopen(path, "r") : nullptr;
    if (file == nullptr) {
        fprintf(stderr, "Can't open %s\n", path);
        return 1;
    }
    char block[128];
    size_t read;
    while ((read = fread(block, 1, sizeof block, file)) > 0) fwrite(block, 1, read, stdout);
    fclose(file);
    return 0;
}
