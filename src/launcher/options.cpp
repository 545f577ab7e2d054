/*
 * Turns the launcher's command line into virtual machine options and a choice of what to run. A
 * table ties option texts to actions, and ParseLauncherOptions walks the entries from the left,
 * handing what the virtual machine should see to AddVmOption or AddClassPathOption and the rest to
 * LauncherOptions. The walk stops at the first entry without a dash, at a module option, or at one
 * that answers the run by itself. FindVmKindOption makes a separate walk over the same entries and
 * uses the same table, so that both agree on which entries are values and where the options end.
 */
#include <stdio.h>
#include <string.h>

#include "launcher/launcher_private.h"

namespace {

// The actions named Joined find their value in the same entry, after the '='. Those for the class
// path, long values and the module take the next entry instead, and OptionTakesValue must list
// each of these, or FindVmKindOption would read a value as an option.
enum OptionAction {
    actionClassPath,
    actionClassPathJoined,
    actionLongValue,
    actionModule,
    actionModuleJoined,
    actionLauncherOnly,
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

// What translation holds depends on the action: the replacement text for actionTranslate, the end
// of the "requires" message for options with a value, and null where neither is needed.
struct OptionRow {
    const char* text;
    // True compares only the start of the entry, so "-ms" also matches "-ms16m"; false needs the
    // whole entry to be equal.
    bool prefix;
    OptionAction action;
    // Or, for an option with a value, what it requires: java's own words
    // ("-cp requires class path specification"), which scripts match.
    const char* translation;
};

// Tried in this order; the first row that matches acts.
const OptionRow kOptionRows[] = {
    {"-classpath", false, actionClassPath, "class path specification"},
    {"-cp", false, actionClassPath, "class path specification"},
    // Present-day long options: a value of their own or the next entry.
    {"--class-path", false, actionClassPath, "class path specification"},
    {"--class-path=", true, actionClassPathJoined, nullptr},
    {"--module-path", false, actionLongValue, "module path specification"},
    {"-p", false, actionLongValue, "module path specification"},
    {"--upgrade-module-path", false, actionLongValue, "module path specification"},
    {"--add-modules", false, actionLongValue, "modules to be specified"},
    {"--limit-modules", false, actionLongValue, "modules to be specified"},
    {"--add-reads", false, actionLongValue, "modules to be specified"},
    {"--add-exports", false, actionLongValue, "modules to be specified"},
    {"--add-opens", false, actionLongValue, "modules to be specified"},
    {"--patch-module", false, actionLongValue, "modules to be specified"},
    {"--enable-native-access", false, actionLongValue, "modules to be specified"},
    {"--module", false, actionModule, "module name"},
    {"-m", false, actionModule, "module name"},
    {"--module=", true, actionModuleJoined, "module name"},
    // Read before the parser runs; the virtual machine never sees them.
    {"-server", false, actionLauncherOnly, nullptr},
    {"-client", false, actionLauncherOnly, nullptr},
    {"--disable-@files", false, actionLauncherOnly, nullptr},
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

// Stands outside the table as the fallback, and its text is not compared with anything. It is
// returned even for an entry that has no dash.
const OptionRow kPassUnchanged = {"-", true, actionPassUnchanged, nullptr};

// Gives a row for whatever text it gets, so callers need no null check. Since "-X" must match
// whole, "-Xmx64m" falls through to the fallback and reaches the virtual machine as it is; so does
// "--add-opens=" with its value, which is already in the joined form.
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
    // The fixed text before the file name has 24 characters and "java.prof" has 9, so 50 more than
    // the entry's length holds either form with its terminating zero.
    size_t size = strlen(entry) + 50;
    char* option = static_cast<char*>(AllocOrDie(size));
    if (strcmp(entry, "-prof") == 0) {
        snprintf(option, size, "-Xrunhprof:cpu=old,file=java.prof");
    } else {
        // Skips "-prof" and the one character after it: "-prof:out.txt" becomes
        // "-Xrunhprof:cpu=old,file=out.txt". The entry has at least six characters here, because
        // the bare form was handled above.
        snprintf(option, size, "-Xrunhprof:cpu=old,file=%s", entry + 6);
    }
    return option;
}

// Puts an X after the dash: "-mx64m" becomes "-Xmx64m". The text is allocated here and is not
// freed in this function; it passes to the caller.
const char* PrefixXOption(const char* entry)
{
    size_t size = strlen(entry) + 6;
    char* option = static_cast<char*>(AllocOrDie(size));
    snprintf(option, size, "-X%s", entry + 1);
    return option;
}

// "--add-opens" and its value as the virtual machine takes them.
const char* JoinedOption(const char* name, const char* value)
{
    // The two extra bytes are for the '=' and the terminating zero: "--add-opens" with a value of
    // 5 characters needs 11 + 5 + 2 = 18.
    size_t size = strlen(name) + strlen(value) + 2;
    char* option = static_cast<char*>(AllocOrDie(size));
    snprintf(option, size, "%s=%s", name, value);
    return option;
}

// "--module" names the module, and the class after a '/' when it is given;
// the virtual machine resolves that module as its root. The options end:
// every later entry is the application's.
bool SetMainModule(LauncherOptions* options, char* value, int remaining, char** position)
{
    // The first slash divides the value: "app/demo.Main" gives the module "app" and the class
    // "demo.Main". Without a slash className stays null, which makes LoadModuleMainClass ask the
    // module's descriptor for the class.
    char* slash = strchr(value, '/');
    if (slash != nullptr) {
        // The module name stands alone; the class name keeps its own text.
        size_t length = static_cast<size_t>(slash - value);
        // A copy, because cutting the value at the slash would change the caller's argument text.
        // The class name needs none: it runs to the end of the value and points into it.
        char* module = static_cast<char*>(AllocOrDie(length + 1));
        memcpy(module, value, length);
        module[length] = '\0';
        options->mainModule = module;
        options->className = slash + 1;
    } else {
        options->mainModule = value;
    }
    AddVmOption(JoinedOption("-Djdk.module.main", options->mainModule), nullptr);
    // The module value has already been taken off the count, so both fields start at the first
    // entry after it.
    options->argc = remaining;
    options->argv = position;
    return true;
}

// "-classpath" and the others whose value is the next entry: the value, or
// null after the message and the usage text when no counted entry is left.
char* TakeValue(const char* entry, const OptionRow& row, int* remaining, char*** position)
{
    // The count decides, not the look of the entry: a value that begins with a dash is accepted as
    // it stands.
    if (*remaining < 1) {
        fprintf(stderr, "%s requires %s\n", entry, row.translation);
        ShowUsage();
        return nullptr;
    }
    // The cursor and the count belong to the parser and move together here, so that its loop goes
    // on after the value.
    char* value = **position;
    (*position)++;
    (*remaining)--;
    return value;
}

}  // namespace

// True only when the value is the following entry. Joined forms such as "--class-path=lib" give
// false, since skipping an entry after them would lose a real option.
bool OptionTakesValue(const char* entry)
{
    OptionAction action = FindOptionRow(entry).action;
    return action == actionClassPath || action == actionLongValue || action == actionModule;
}

bool OptionEndsOptions(const char* entry)
{
    OptionAction action = FindOptionRow(entry).action;
    return action == actionModule || action == actionModuleJoined;
}

// Null when neither option is given. The last one wins: "-client -server" gives "server".
const char* FindVmKindOption(int argc, char** argv)
{
    const char* kind = nullptr;
    for (int i = 0; i < argc && argv[i][0] == '-'; i++) {
        if (strcmp(argv[i], "-server") == 0) kind = "server";
        if (strcmp(argv[i], "-client") == 0) kind = "client";
        // Nothing after these belongs to the launcher: in "-m app -client" the last entry is the
        // application's argument and must not choose the virtual machine.
        if (OptionEndsOptions(argv[i]) || strcmp(argv[i], "-version") == 0) break;
        // Steps over the value, so that in "-cp -server" the second entry counts as a class path.
        if (OptionTakesValue(argv[i])) i++;
    }
    return kind;
}

// True means that the launch goes on; false means that it ends with options->exitCode, which is 1
// unless a case sets another. The array must end with a null pointer, since the loop looks for it,
// and must outlive the options, whose names and argv point into it.
bool ParseLauncherOptions(int argc, char** argv, LauncherOptions* options)
{
    *options = LauncherOptions{nullptr, nullptr, nullptr, 0, nullptr, 1, false};
    // "-jar" takes no value of its own. It only changes what the first entry without a dash means,
    // so "-jar -Xmx64m app.jar" still passes the memory option on.
    bool jarMode = false;
    int remaining = argc;
    char** position = argv;

    while (*position != nullptr && (*position)[0] == '-') {
        const char* entry = *position;
        remaining--;
        position++;
        const OptionRow& row = FindOptionRow(entry);
        char* value = nullptr;
        switch (row.action) {
        case actionClassPath:
            value = TakeValue(entry, row, &remaining, &position);
            if (value == nullptr) return false;
            AddClassPathOption(ExpandClassPathWildcards(value));
            break;
        case actionClassPathJoined:
            AddClassPathOption(ExpandClassPathWildcards(entry + strlen(row.text)));
            break;
        // Both forms leave as one entry: "-p mods" becomes "--module-path=mods". The second
        // character tells the short name apart, as the other names with this action have a dash
        // there.
        case actionLongValue:
            value = TakeValue(entry, row, &remaining, &position);
            if (value == nullptr) return false;
            // "-p" is the short name of "--module-path".
            AddVmOption(JoinedOption(entry[1] == 'p' ? "--module-path" : entry, value), nullptr);
            break;
        case actionModule:
            value = TakeValue(entry, row, &remaining, &position);
            if (value == nullptr) return false;
            return SetMainModule(options, value, remaining, position);
        case actionModuleJoined:
            // "--module=" with nothing after it is refused just like "--module" without a next
            // entry.
            if (entry[strlen(row.text)] == '\0') {
                fprintf(stderr, "%s requires %s\n", entry, row.translation);
                ShowUsage();
                return false;
            }
            return SetMainModule(options, const_cast<char*>(entry + strlen(row.text)), remaining,
                                 position);
        case actionLauncherOnly:
            break;
        case actionJar:
            jarMode = true;
            break;
        case actionHelp:
            ShowUsage();
            options->exitCode = 0;
            return false;
        // Returns at once: later entries stay unread and no class or jar is set, but options
        // already added remain in force.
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
        // The option is dropped after the warning, and the parsing goes on.
        case actionUnsupported:
            fprintf(stderr, "Warning: %s option is no longer supported.\n", entry);
            break;
        case actionPassUnchanged:
            AddVmOption(entry, nullptr);
            break;
        }
    }

    // Options alone are no error here. The class and the jar are both null then, which the caller
    // has to check for.
    if (remaining < 1) return true;
    if (jarMode) {
        options->jarFile = *position;
    } else {
        options->className = *position;
    }
    // The entry just used is left out of the application's arguments: for "-cp lib Main a b"
    // remaining is 3 at "Main", so argc becomes 2 and argv starts at "a".
    options->argc = remaining - 1;
    options->argv = position + 1;
    return true;
}
