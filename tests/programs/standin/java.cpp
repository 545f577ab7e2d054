// A stand-in for a runtime's bin\java.exe, for the start cache's create
// step under Wine. Test code only. It prints each argument as the C
// runtime parsed it from the command line, "standin-java: arg[<i>]=<text>",
// so that a test sees the quoting survive, and writes 4096 bytes to the
// file that -XX:AOTCache= names ("standin-java: wrote <file>"). Exit code 0.
#include <stdio.h>
#include <string.h>

int main(int argc, char** argv)
{
    static const char kCache[] = "-XX:AOTCache=";
    for (int i = 0; i < argc; i++) printf("standin-java: arg[%d]=%s\n", i, argv[i]);
    for (int i = 1; i < argc; i++) {
        if (strncmp(argv[i], kCache, sizeof kCache - 1) != 0) continue;
        const char* path = argv[i] + sizeof kCache - 1;
        FILE* file = fopen(path, "wb");
        if (file == nullptr) {
            printf("standin-java: cannot write %s\n", path);
            return 1;
        }
        static char bytes[4096];
        memset(bytes, 'c', sizeof bytes);
        fwrite(bytes, 1, sizeof bytes, file);
        fclose(file);
        printf("standin-java: wrote %s\n", path);
    }
    fflush(stdout);
    return 0;
}
