#include <stdio.h>
#include <string.h>

#include "launcher/launcher_private.h"

namespace {

enum OptionAction {
    actionClassPath,
    actionJar,
    actionHelp,
    actionVersion,
    actionExtendedUsage,
    actionFullVersion,
    actionTranslate,
    actionProfile,
    actionPrefixX,
    actionUnsupported,
    actionPassUnchanged,
};

struct OptionRow {
    const char* text;
    bool prefix;
    OptionAction action;
    const char* translation;
};

// Tried in this order; the first row that matches acts.
const OptionRow kOptionRows[] = {
    {"-classpath", false, actionClassPath, nullptr},
    {"-cp", false, actionClassPath, nullptr},
    {"-jar", false, actionJar, nullptr},
    {"-help", false, actionHelp, nullptr},
    {"-h", false, actionHelp, nullptr},
    {"-?", false, actionHelp, nullptr},
    {"-version", false, actionVersion, nullptr},
    {"-X", false, actionExtendedUsage, nullptr},
    {"-fullversion", false, actionFullVersion, nullptr},
    {"-verbosegc", false, actionTranslate, "-verbose:gc"},
    {"-t", false, actionTranslate, "-Xt"},
    {"-tm", false, actionTranslate, "-Xtm"},
    {"-debug", false, actionTranslate, "-Xdebug"},
    {"-noclassgc", false, actionTranslate, "-Xnoclassgc"},
    {"-Xfuture", false, actionTranslate, "-Xverify:all"},
    {"-verify", false, actionTranslate, "-Xverify:all"},
    {"-verifyremote", false, actionTranslate, "-Xverify:remote"},
    {"-noverify", false, actionTranslate, "-Xverify:none"},
    {"-prof", true, actionProfile, nullptr},
    {"-ss", true, actionPrefixX, nullptr},
    {"-oss", true, actionPrefixX, nullptr},
    {"-ms", true, actionPrefixX, nullptr},
    {"-mx", true, actionPrefixX, nullptr},
    {"-checksource", false, actionUnsupported, nullptr},
    {"-cs", false, actionUnsupported, nullptr},
    {"-noasyncgc", false, actionUnsupported, nullptr},
};

const OptionRow kPassUnchanged = {"-", true, actionPassUnchanged, nullptr};

const OptionRow& FindOptionRow(const char* entry)
{
    for (const OptionRow& row : kOptionRows) {
        bool matches = row.prefix ? strncmp(entry, row.text, strlen(row.text)) == 0
                                  : strcmp(entry, row.text) == 0;
        if (matches) return row;
    }
    return kPassUnchanged;
}

// "-prof" alone, or "-prof" and one more character before the file name.
const char* ProfileOption(const char* entry)
{
    size_t size = strlen(entry) + 50;
    char* option = static_cast<char*>(AllocOrDie(size));
    if (strcmp(entry, "-prof") == 0) {
        snprintf(option, size, "-Xrunhprof:cpu=old,file=java.prof");
    } else {
        snprintf(option, size, "-Xrunhprof:cpu=old,file=%s", entry + 6);
    }
    return option;
}

const char* PrefixXOption(const char* entry)
{
    size_t size = strlen(entry) + 6;
    char* option = static_cast<char*>(AllocOrDie(size));
    snprintf(option, size, "-X%s", entry + 1);
    return option;
}

}  // namespace

bool ParseLauncherOptions(int argc, char** argv, LauncherOptions* options)
{
    *options = LauncherOptions{nullptr, nullptr, 0, nullptr, 1, false};
    bool jarMode = false;
    int remaining = argc;
    char** position = argv;

    while (*position != nullptr && (*position)[0] == '-') {
        const char* entry = *position;
        remaining--;
        position++;
        const OptionRow& row = FindOptionRow(entry);
        switch (row.action) {
        case actionClassPath:
            if (remaining < 1) {
                fprintf(stderr, "%s requires class path specification\n", entry);
                ShowUsage();
                return false;
            }
            AddClassPathOption(*position);
            position++;
            remaining--;
            break;
        case actionJar:
            jarMode = true;
            break;
        case actionHelp:
            ShowUsage();
            options->exitCode = 0;
            return false;
        case actionVersion:
            options->versionRequested = true;
            return true;
        case actionExtendedUsage:
            options->exitCode = ShowExtendedUsage();
            return false;
        case actionFullVersion:
            fprintf(stderr, "%s full version \"%s\"\n", programName, "1.2");
            options->exitCode = 0;
            return false;
        case actionTranslate:
            AddVmOption(row.translation, nullptr);
            break;
        case actionProfile:
            AddVmOption(ProfileOption(entry), nullptr);
            break;
        case actionPrefixX:
            AddVmOption(PrefixXOption(entry), nullptr);
            break;
        case actionUnsupported:
            fprintf(stderr, "Warning: %s option is no longer supported.\n", entry);
            break;
        case actionPassUnchanged:
            AddVmOption(entry, nullptr);
            break;
        }
    }

    if (remaining < 1) return true;
    if (jarMode) {
        options->jarFile = *position;
    } else {
        options->className = *position;
    }
    options->argc = remaining - 1;
    options->argv = position + 1;
    return true;
}
