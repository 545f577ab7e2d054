// A stand-in Java runtime for the Windows tests: a jvm.dll that records how
// it was created and models just enough of a virtual machine for the
// launcher and the service host. Test code only.
//
// Exports: JNI_CreateJavaVM and JNI_GetDefaultJavaVMInitArgs (the build's
// jvm-nodefault.dll lacks the second). The second answers a JNI 1.1 record
// quietly with the default thread stack size, 1 MB, and JNI_ERR, as a
// present-day runtime does; asked for anything else it says "standin:
// JNI_GetDefaultJavaVMInitArgs called".
//
// Text. Option strings are read in the platform encoding, whose name the
// property sun.jnu.encoding gives, as runtimes since JDK-8272352 derive it:
// from the process's code page (GetACP(), UTF-8 under the manifest), unless
// -Xstandin:oldjnu (from the user's locale, as older runtimes did) or
// -Xstandin:nojnu (no such property) is given.
//
// Output. Every line the stand-in writes starts with "standin: " and goes to
// standard output, flushed at once, and is appended to standin.log beside
// the DLL (a service's console output is lost); the exception descriptions
// go to standard error and to the log. One creation, in order:
//   standin: init version=0x00010002 nOptions=3 ignoreUnrecognized=JNI_FALSE
//   standin: console output code page 65001  (only when output is a console)
//   standin: option[0]=-Djava.class.path=.        (one line per option)
//   standin: option[1] bytes=63 61 66 c3 a9       (after an option with bytes
//                                                  past ASCII, in hex)
//   standin: created                  or  standin: not created (-6)
//   standin: main standin/PrintArgs begins (2 arguments)
//   standin: arg[0]=a                 (standin/PrintArgs only)
//   standin: main standin/PrintArgs returns
//                                     or  standin: main standin/Throws throws java.lang.RuntimeException
//   standin: detached                 or  standin: detach refused
//   standin: destroyed
// A fault of the caller (a JNI function that is not implemented, a deleted
// or unknown reference, a call with an exception pending, from another
// thread or after detaching, a wrong method kind) prints
// "standin: FATAL: <what>" on standard error and aborts the process.
//
// Creation options. Every option is accepted (ignoreUnrecognized does not
// matter) except these of the stand-in's own:
//   -Xstandin:refuse      creation fails with JNI_EINVAL (-6)
//   -Xstandin:fail        creation fails with JNI_ERR (-1)
//   -Xstandin:noinfo      no "java.vm.info" property
//   -Xstandin:nodetach    DetachCurrentThread fails with JNI_ERR
//   -Xstandin:noutfchars  GetStringUTFChars fails: null, OutOfMemoryError pending
//   -Xstandin:escapes     "\uXXXX" in a property's value is that UTF-16 unit
//   -Xstandin:utf8default String(byte[]) decodes UTF-8, as the default
//                         charset of a runtime from 18 on does
//   -Xstandin:oldjnu      the platform encoding is the user locale's ANSI
//                         code page, not the process's
//   -Xstandin:nojnu       no sun.jnu.encoding property
//   -Xstandin:failmanifest JarFile.getManifest() throws java.io.IOException
//   -Xstandin:failclose   JarFile.close() closes, then throws java.io.IOException
//   -Xstandin:hide=<name> FindClass does not find the class <name>
//                         (e.g. java/lang/System), as if it were missing
//   -Xstandin:abort       a fatal option: "standin: aborting", the abort
//                         hook, then the process ends with 1, as a runtime
//                         does for -Xmx1k
//   -Xstandin:slowcreate  creation takes 3 s more, its console handler (if
//                         any) already added: "standin: creating slowly"
// "exit" and "abort" take their extraInfo as the exit hook (jint code) and
// the abort hook. Without -Xrs the stand-in adds a console handler of its
// own during creation, as a runtime does: it says "standin: runtime console
// handler took event <n>" and ends as System.exit(130) would.
//   any other -Xstandin:  creation fails with JNI_EINVAL after the line
//                         "standin: unknown option <option>"
// -D<name>=<value> sets a system property (the last one wins). Defaults:
// java.version "1.2.2", java.vm.name "Standin VM", java.vm.info "standin
// mode"; -D options override them, so tests can make them very long.
//
// Classes (FindClass takes names with '/', as JNI does):
//   java/lang/String         <init>([B)V decodes the bytes as Latin-1 (UTF-8
//                            with -Xstandin:utf8default); <init>([BString)
//                            by that charset: UTF-8, Latin-1 for
//                            ISO-8859-1, or the code page N of CpN,
//                            windows-N or MS932
//   java/lang/NoSuchMethodError  what a method lookup that fails raises
//   java/lang/System         static getProperty(String) -> String or null
//   java/util/jar/JarFile    <init>(String) says "standin: JarFile <path>
//                            opened", close() "standin: JarFile <path>
//                            closed" (once); getManifest(), which a closed
//                            jar answers with IllegalStateException; see
//                            fake jars
//   java/util/jar/Manifest   getMainAttributes()
//   java/util/jar/Attributes getValue(String), names compared ignoring case
//   standin/PrintArgs        main prints "standin: arg[i]=<text>" per argument
//   standin/Throws           main throws java.lang.RuntimeException
//                            "standin.Throws.main failed on purpose"
//   standin/NoMain           no main: GetStaticMethodID raises NoSuchMethodError
//   standin/NoMainQuiet      no main: GetStaticMethodID gives null, nothing pending
//   standin/StaticNoArgs     static main() only
//   standin/InstanceMain     main(String[]) on an instance, <init>()V
//   standin/InstanceNoArgs   main() on an instance, <init>()V
//   standin/NoConstructor    main() on an instance, but no <init>()V
//   standin/PrivateMain      a private static main(String[]) and main() on
//                            an instance, <init>()V
//   java/lang/reflect/Method getModifiers(), of what ToReflectedMethod gives
//   standin/PrintEnv         main prints "standin: env <name>=<value>" per
//                            argument from the process's environment (read
//                            in UTF-16, past ASCII shown as \uXXXX), or
//                            "standin: env <name> not set"
//   standin/PrintCodes       main prints "standin: code[i]=<text>" per
//                            argument, characters past ASCII as \uXXXX
//   standin/StackSize        main prints "standin: stack reserve <bytes>",
//                            the stack its thread reserved
//   standin/StopListener     main calls WSAStartup, listens on 127.0.0.1 at the
//                            property service.stop.port, says "standin:
//                            listening on <port>", and on a connection says
//                            "standin: connection on <port>" and returns
//   standin/SlowStop         as StopListener, but after the connection says
//                            "standin: stopping in <n> ms", sleeps n ms
//                            (property standin.slow.millis, default 3000),
//                            then returns
//   standin/Deaf             never listens: calls WSAStartup and binds the stop
//                            port without listening (unless property
//                            standin.winsock is "off"), says "standin: not
//                            listening", then returns when the file named by
//                            property standin.deaf.file exists ("standin:
//                            <file> appeared") or after standin.deaf.millis
//                            ms, default 10000 ("standin: <n> ms passed")
//   standin/Chatter          says "standin: directory=<current directory>",
//                            writes standin.chatter.lines (default 1000)
//                            numbered lines "out <n> <padding>" (dots, as
//                            many as standin.chatter.width, default 64) through the
//                            standard output handle (as a runtime writes
//                            System.out) and "err <n>" through the C
//                            runtime's stderr, says "standin: chatter
//                            done", then waits as StopListener does
//   standin/Exits            main models System.exit(n), n the property
//                            standin.exit.code (default 0): "standin:
//                            System.exit(<n>)", then as Runtime.exit below
//   standin/Returns          main says "standin: main returns, leaving a
//                            thread that is no daemon" and returns; that
//                            thread runs until the runtime is ended, so
//                            DestroyJavaVM then waits ("standin: destroy
//                            waits for a thread that is no daemon")
//   standin/LoadLibrary      main loads each argument with LoadLibraryA, as
//                            a runtime loads its later libraries, and says
//                            "standin: loaded <arg> from <path>" or
//                            "standin: <arg> not loaded (<code>)"
//   standin/RunsOutOfMemory  main says "standin: filling the heap"; with
//                            -XX:+ExitOnOutOfMemoryError it says "Terminating
//                            due to java.lang.OutOfMemoryError: Java heap
//                            space" and ends the process with 3 at once, no
//                            hook called, as a runtime does; without, main
//                            throws java.lang.OutOfMemoryError
// Runtime.exit(n) says "standin: shutdown hooks run", calls the exit hook
// with n ("standin: exit hook returned") and ends the process with n. With
// the property standin.hook=hang a shutdown hook never returns: "standin:
// a shutdown hook hangs" after the first line, and nothing more.
// Runtime.halt(n) runs no hook: the exit hook, then the end with n.
// A thread attached with AttachCurrentThreadAsDaemon gets an environment of
// its own that knows only java/lang/Runtime's static getRuntime(), exit(I)V
// and halt(I)V ("standin: Runtime.exit(<n>) on an attached thread",
// "standin: Runtime.halt(<n>) on an attached thread"); any other call there
// is FATAL. Its DetachCurrentThread says "standin: daemon detached".
// Any other name: null, with java.lang.NoClassDefFoundError pending. A
// listener whose port is missing or taken throws (RuntimeException or
// java.net.BindException). Winsock is never cleaned up, as in a runtime.
//
// Fake jars are text files:
//   standin-jar                    first line: marks a jar (else ZipException)
//   META-INF/MANIFEST.MF           optional: without it there is no manifest
//   Main-Class: standin.PrintArgs  main attributes "Name: value", one per
//                                  line, up to the first empty line
// Lines may end in \n or \r\n. A file that does not open gives
// java.io.FileNotFoundException.
//
// Class-data options, as a runtime of release 17 or 25 takes them:
//   -XX:SharedArchiveFile=<f>, -XX:AOTCache=<f>
//                         at creation: "standin: mapped <f> (<n> bytes)"
//                         or "standin: warning: cannot map <f>"
//   -XX:ArchiveClassesAtExit=<f>, -XX:AOTConfiguration=<f> with
//   -XX:AOTMode=record    DestroyJavaVM writes 8192 bytes to <f> and says
//                         "standin: wrote <f>" before "standin: destroyed"
//
// ExceptionDescribe prints: Exception in thread "main" <class>: <message>
// Local references made inside a frame that PushLocalFrame began are
// deleted when PopLocalFrame ends it; global ones belong to no frame.
// DestroyJavaVM waits only after standin/Returns; before "standin: destroyed" it says
// "standin: warning: <n> UTF texts not released", "standin: warning: <n>
// JarFiles not closed" and "standin: warning: <n> local frames not popped"
// when that is so.
// Xusage.txt is an ordinary file that tests put beside the DLL.
#define _JNI_IMPLEMENTATION_
#include <winsock2.h>
#include <windows.h>

#include <jni.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

#include "jni_slots.inc"

// ---- Output ------------------------------------------------------------

HMODULE thisModule;

std::string FormatV(const char* format, va_list args)
{
    va_list copy;
    va_copy(copy, args);
    int length = vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    if (length < 0) return format;
    std::string text(static_cast<size_t>(length) + 1, '\0');
    vsnprintf(&text[0], text.size(), format, args);
    text.resize(static_cast<size_t>(length));
    return text;
}

void AppendToLog(const std::string& text)
{
    char path[MAX_PATH + 16];
    DWORD length = GetModuleFileNameA(thisModule, path, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return;
    char* last = strrchr(path, '\\');
    if (last == nullptr) return;
    strcpy(last + 1, "standin.log");
    FILE* log = fopen(path, "ab");
    if (log == nullptr) return;
    fwrite(text.data(), 1, text.size(), log);
    fclose(log);
}

// One line (the format ends with its \n) to the stream and the log.
__attribute__((format(printf, 2, 3))) void Say(FILE* stream, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    std::string text = FormatV(format, args);
    va_end(args);
    fwrite(text.data(), 1, text.size(), stream);
    fflush(stream);
    AppendToLog(text);
}

[[noreturn]] __attribute__((format(printf, 1, 2))) void Fatal(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    std::string text = "standin: FATAL: " + FormatV(format, args) + "\n";
    va_end(args);
    fflush(stdout);
    fwrite(text.data(), 1, text.size(), stderr);
    fflush(stderr);
    AppendToLog(text);
    abort();
}

// ---- Texts ---------------------------------------------------------------

std::u16string FromLatin1(const std::string& bytes)
{
    std::u16string text;
    for (unsigned char byte : bytes) text += static_cast<char16_t>(byte);
    return text;
}

// UTF-8 as a decoder that replaces what is malformed reads it: each byte
// of a malformed sequence is one U+FFFD.
std::u16string FromUtf8(const std::string& bytes)
{
    std::u16string text;
    size_t i = 0;
    while (i < bytes.size()) {
        unsigned char lead = static_cast<unsigned char>(bytes[i]);
        size_t length = lead < 0x80 ? 1 : lead >= 0xc2 && lead < 0xe0 ? 2 : lead >= 0xe0 && lead < 0xf0 ? 3
                        : lead >= 0xf0 && lead < 0xf5 ? 4 : 0;
        bool whole = length > 0 && i + length <= bytes.size();
        for (size_t k = 1; whole && k < length; k++) {
            whole = (static_cast<unsigned char>(bytes[i + k]) & 0xc0) == 0x80;
        }
        if (!whole) {
            text += u'\ufffd';
            i++;
            continue;
        }
        unsigned code = length == 1 ? lead : lead & (0xff >> (length + 1));
        for (size_t k = 1; k < length; k++) code = (code << 6) | (bytes[i + k] & 0x3f);
        if (code >= 0x10000) {
            text += static_cast<char16_t>(0xd800 + ((code - 0x10000) >> 10));
            text += static_cast<char16_t>(0xdc00 + ((code - 0x10000) & 0x3ff));
        } else {
            text += static_cast<char16_t>(code);
        }
        i += length;
    }
    return text;
}

// Bytes in a Windows code page, as the system decodes them.
std::u16string FromCodePage(UINT codePage, const std::string& bytes)
{
    if (bytes.empty()) return std::u16string();
    int count = MultiByteToWideChar(codePage, 0, bytes.data(), static_cast<int>(bytes.size()),
                                    nullptr, 0);
    std::u16string text(static_cast<size_t>(count), u'\0');
    MultiByteToWideChar(codePage, 0, bytes.data(), static_cast<int>(bytes.size()),
                        reinterpret_cast<wchar_t*>(&text[0]), count);
    return text;
}

// The process's code page, for a path or text said on the console.
std::string ToProcessText(const std::u16string& text)
{
    const wchar_t* units = reinterpret_cast<const wchar_t*>(text.c_str());
    int size = WideCharToMultiByte(CP_ACP, 0, units, -1, nullptr, 0, nullptr, nullptr);
    std::string bytes(static_cast<size_t>(size > 0 ? size : 1), '\0');
    if (size > 0) WideCharToMultiByte(CP_ACP, 0, units, -1, &bytes[0], size, nullptr, nullptr);
    bytes.resize(bytes.size() - 1);
    return bytes;
}

// The name a runtime gives a code page as its platform encoding; 0 for a
// name that is none.
std::string EncodingName(UINT codePage)
{
    if (codePage == CP_UTF8) return "UTF-8";
    if (codePage == 932) return "MS932";
    return "Cp" + std::to_string(codePage);
}

UINT CodePageOfEncoding(const std::string& name)
{
    if (name == "UTF-8") return CP_UTF8;
    if (name == "MS932") return 932;
    for (const char* prefix : {"Cp", "windows-"}) {
        size_t length = strlen(prefix);
        if (name.compare(0, length, prefix) == 0 && name.size() > length) {
            return static_cast<UINT>(strtoul(name.c_str() + length, nullptr, 10));
        }
    }
    return 0;
}

UINT UserLocaleCodePage()
{
    DWORD codePage = 0;
    GetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_IDEFAULTANSICODEPAGE | LOCALE_RETURN_NUMBER,
                   reinterpret_cast<LPSTR>(&codePage), sizeof codePage);
    return codePage != 0 ? codePage : GetACP();
}

std::string ToLatin1(const std::u16string& text)
{
    std::string bytes;
    for (char16_t unit : text) bytes += unit <= 0xff ? static_cast<char>(unit) : '?';
    return bytes;
}

// Modified UTF-8: NUL takes two bytes, each UTF-16 unit is encoded alone.
std::string ToModifiedUtf8(const char16_t* units, size_t count)
{
    std::string bytes;
    for (size_t i = 0; i < count; i++) {
        unsigned unit = units[i];
        if (unit != 0 && unit < 0x80) {
            bytes += static_cast<char>(unit);
        } else if (unit < 0x800) {
            bytes += static_cast<char>(0xc0 | (unit >> 6));
            bytes += static_cast<char>(0x80 | (unit & 0x3f));
        } else {
            bytes += static_cast<char>(0xe0 | (unit >> 12));
            bytes += static_cast<char>(0x80 | ((unit >> 6) & 0x3f));
            bytes += static_cast<char>(0x80 | (unit & 0x3f));
        }
    }
    return bytes;
}

std::u16string FromModifiedUtf8(const char* bytes)
{
    std::u16string text;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(bytes);
    while (*p != 0) {
        if (p[0] >= 0xe0 && p[1] >= 0x80 && p[2] >= 0x80) {
            text += static_cast<char16_t>(((p[0] & 0x0f) << 12) | ((p[1] & 0x3f) << 6) | (p[2] & 0x3f));
            p += 3;
        } else if (p[0] >= 0xc0 && p[1] >= 0x80) {
            text += static_cast<char16_t>(((p[0] & 0x1f) << 6) | (p[1] & 0x3f));
            p += 2;
        } else {
            text += static_cast<char16_t>(*p++);
        }
    }
    return text;
}

// ---- Objects and references ----------------------------------------------

enum ObjectKind {
    kindClass,
    kindString,
    kindByteArray,
    kindObjectArray,
    kindJarFile,
    kindManifest,
    kindAttributes,
    kindThrowable,
    kindInstance,
    kindReflectedMethod,
};

struct MethodInfo;

typedef std::vector<std::pair<std::string, std::string>> AttributeList;

struct Object {
    ObjectKind kind;
    // The object's class; for a class object, the class that it is.
    std::string className;
    std::u16string text;               // String; Throwable: its message
    std::vector<jbyte> bytes;          // byte[]
    std::vector<Object*> elements;     // Object[]; className is the element class
    bool hasManifest = false;          // JarFile
    std::string path;                  // JarFile: as it was opened
    bool closed = false;               // JarFile
    AttributeList attributes;          // JarFile, Manifest, Attributes
    const MethodInfo* method = nullptr;  // a reflected method
};

const char* const kKindNames[] = {"class",    "String",   "byte[]",     "Object[]",
                                  "JarFile",  "Manifest", "Attributes", "Throwable",
                                  "instance", "Method"};

// A local reference: deleting it marks it, and a deleted one is never
// accepted again.
struct Ref {
    Object* target;
    bool deleted;
};

std::set<const Ref*> issuedRefs;
// The local references of each frame pushed and not yet popped, the
// innermost last; those made outside every frame live as long as the
// virtual machine.
std::vector<std::vector<Ref*>> localFrames;

jobject NewGlobal(Object* object)
{
    if (object == nullptr) return nullptr;
    Ref* ref = new Ref{object, false};
    issuedRefs.insert(ref);
    return reinterpret_cast<jobject>(ref);
}

jobject NewRef(Object* object)
{
    jobject ref = NewGlobal(object);
    if (ref != nullptr && !localFrames.empty()) localFrames.back().push_back(reinterpret_cast<Ref*>(ref));
    return ref;
}

// The object of a reference, or null for a null reference.
Object* Deref(const char* function, jobject handle)
{
    if (handle == nullptr) return nullptr;
    const Ref* ref = reinterpret_cast<const Ref*>(handle);
    if (issuedRefs.count(ref) == 0) Fatal("%s given %p, which is no reference", function, handle);
    if (ref->deleted) Fatal("%s given a deleted reference", function);
    return ref->target;
}

Object* DerefKind(const char* function, jobject handle, ObjectKind kind)
{
    Object* object = Deref(function, handle);
    if (object == nullptr) Fatal("%s given a null %s", function, kKindNames[kind]);
    if (object->kind != kind) {
        Fatal("%s given a %s where a %s belongs", function, kKindNames[object->kind],
              kKindNames[kind]);
    }
    return object;
}

Object* NewString(const std::u16string& text)
{
    Object* string = new Object{};
    string->kind = kindString;
    string->className = "java/lang/String";
    string->text = text;
    return string;
}

// ---- The virtual machine's state -------------------------------------------

bool vmCreated;
bool threadAttached;
DWORD vmThread;
typedef void(JNICALL* ExitHook)(jint code);
typedef void(JNICALL* AbortHook)();
ExitHook exitHook;
AbortHook abortHook;
bool reduceSignals;
bool abortAsked;

bool slowCreate;
// Set by standin/Returns' main: DestroyJavaVM waits for that thread.
bool nonDaemonRuns;

bool HookHangs();

// What a runtime's System.exit, Runtime.exit and halt end with; halt runs
// no shutdown hook.
[[noreturn]] void EndLikeRuntimeExit(jint code, bool runHooks = true)
{
    if (runHooks) Say(stdout, "standin: shutdown hooks run\n");
    if (runHooks && HookHangs()) {
        Say(stdout, "standin: a shutdown hook hangs\n");
        for (;;) Sleep(INFINITE);
    }
    if (exitHook != nullptr) {
        exitHook(code);
        Say(stdout, "standin: exit hook returned\n");
    }
    fflush(nullptr);
    ExitProcess(static_cast<UINT>(code));
}

BOOL WINAPI RuntimeConsoleHandler(DWORD event)
{
    Say(stdout, "standin: runtime console handler took event %lu\n", event);
    EndLikeRuntimeExit(130);
}
Object* pendingException;
std::map<std::string, std::string> properties;

bool HookHangs()
{
    auto hook = properties.find("standin.hook");
    return hook != properties.end() && hook->second == "hang";
}
bool noVmInfo;
bool exitOnOutOfMemory;
bool refuseDetach;
bool failUtfChars;
bool utf8Default;
bool escapedProperties;
// The code page the option strings are read in.
UINT optionCodePage;
std::set<std::string> hiddenClasses;
std::set<const char*> outstandingUtfTexts;
bool failManifest;
bool failClose;
int openJarFiles;

void Throw(const char* className, const std::string& message)
{
    Object* exception = new Object{};
    exception->kind = kindThrowable;
    exception->className = className;
    exception->text = FromLatin1(message);
    pendingException = exception;
}

// Every function of the JNIEnv table checks its caller first.
void Enter(const char* function, bool allowedWithPending = false)
{
    if (!vmCreated) Fatal("%s called while no virtual machine exists", function);
    if (GetCurrentThreadId() != vmThread) {
        Fatal("%s called on thread %lu; the virtual machine's thread is %lu", function,
              GetCurrentThreadId(), vmThread);
    }
    if (!threadAttached) Fatal("%s called after the thread was detached", function);
    if (pendingException != nullptr && !allowedWithPending) {
        Fatal("%s called with %s pending", function, pendingException->className.c_str());
    }
}

bool PropertyValue(const std::string& name, std::string* value)
{
    if (name == "java.vm.info" && noVmInfo) return false;
    auto found = properties.find(name);
    if (found == properties.end()) return false;
    *value = found->second;
    return true;
}

// A whole-number property; false (with an exception pending) when malformed.
bool NumberProperty(const char* name, long fallback, long* value)
{
    std::string text;
    if (!PropertyValue(name, &text)) {
        *value = fallback;
        return true;
    }
    char* end = nullptr;
    *value = strtol(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0') {
        Throw("java.lang.NumberFormatException", "For input string: \"" + text + "\"");
        return false;
    }
    return true;
}

// ---- Classes and methods -------------------------------------------------

typedef Object* (*MethodBody)(Object* self, Object* const* args);

struct MethodInfo {
    const char* className;
    const char* name;
    const char* signature;
    bool isStatic;
    MethodBody body;
    bool isPrivate = false;
};

// Parameters of a signature; only reference parameters are supported.
size_t ParameterCount(const MethodInfo& method)
{
    const char* p = method.signature + 1;
    size_t count = 0;
    while (*p != ')') {
        const char* start = p;
        while (*p == '[') p++;
        if (*p == 'L') {
            p = strchr(p, ';');
            if (p == nullptr) Fatal("bad signature %s", method.signature);
        } else if (p == start) {
            Fatal("signature %s has a primitive parameter", method.signature);
        }
        p++;
        count++;
    }
    return count;
}

bool ReturnsVoid(const MethodInfo& method)
{
    return strcmp(strchr(method.signature, ')'), ")V") == 0;
}

Object* StringFromBytes(Object*, Object* const* args)
{
    if (args[0] == nullptr) {
        Throw("java.lang.NullPointerException", "bytes");
        return nullptr;
    }
    if (args[0]->kind != kindByteArray) Fatal("String(byte[]) given a %s", kKindNames[args[0]->kind]);
    std::string bytes(args[0]->bytes.begin(), args[0]->bytes.end());
    return NewString(utf8Default ? FromUtf8(bytes) : FromLatin1(bytes));
}

Object* StringFromBytesInCharset(Object*, Object* const* args)
{
    if (args[0] == nullptr || args[1] == nullptr) {
        Throw("java.lang.NullPointerException", "bytes or charset");
        return nullptr;
    }
    std::string bytes(args[0]->bytes.begin(), args[0]->bytes.end());
    std::string charset = ToLatin1(args[1]->text);
    if (charset == "UTF-8") return NewString(FromUtf8(bytes));
    if (charset == "ISO-8859-1") return NewString(FromLatin1(bytes));
    if (UINT codePage = CodePageOfEncoding(charset)) return NewString(FromCodePage(codePage, bytes));
    Throw("java.io.UnsupportedEncodingException", charset);
    return nullptr;
}

Object* GetProperty(Object*, Object* const* args)
{
    if (args[0] == nullptr) {
        Throw("java.lang.NullPointerException", "key can't be null");
        return nullptr;
    }
    std::string value;
    if (!PropertyValue(ToLatin1(args[0]->text), &value)) return nullptr;
    if (!escapedProperties) return NewString(FromCodePage(optionCodePage, value));
    std::u16string text;
    for (size_t i = 0; i < value.size(); i++) {
        if (value.compare(i, 2, "\\u") == 0 && i + 6 <= value.size()) {
            text += static_cast<char16_t>(strtoul(value.substr(i + 2, 4).c_str(), nullptr, 16));
            i += 5;
        } else {
            text += static_cast<char16_t>(static_cast<unsigned char>(value[i]));
        }
    }
    return NewString(text);
}

// Reads a fake jar: its first line marks it, the manifest is optional.
Object* OpenJarFile(Object*, Object* const* args)
{
    if (args[0] == nullptr) {
        Throw("java.lang.NullPointerException", "name");
        return nullptr;
    }
    std::string path = ToProcessText(args[0]->text);
    FILE* file = _wfopen(reinterpret_cast<const wchar_t*>(args[0]->text.c_str()), L"rb");
    if (file == nullptr) {
        Throw("java.io.FileNotFoundException", path + " (cannot be opened)");
        return nullptr;
    }
    std::string content;
    char block[512];
    size_t read;
    while ((read = fread(block, 1, sizeof block, file)) > 0) content.append(block, read);
    fclose(file);

    std::vector<std::string> lines;
    size_t start = 0;
    while (start < content.size()) {
        size_t end = content.find('\n', start);
        if (end == std::string::npos) end = content.size();
        std::string line = content.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
        start = end + 1;
    }
    if (lines.empty() || lines[0] != "standin-jar") {
        Throw("java.util.zip.ZipException", content.empty() ? "zip file is empty"
                                                            : "zip END header not found");
        return nullptr;
    }
    Object* jar = new Object{};
    jar->kind = kindJarFile;
    jar->className = "java/util/jar/JarFile";
    jar->path = path;
    size_t i = 1;
    while (i < lines.size() && lines[i] != "META-INF/MANIFEST.MF") i++;
    if (i < lines.size()) {
        jar->hasManifest = true;
        for (i++; i < lines.size() && !lines[i].empty(); i++) {
            size_t colon = lines[i].find(": ");
            if (colon == std::string::npos) continue;
            jar->attributes.emplace_back(lines[i].substr(0, colon), lines[i].substr(colon + 2));
        }
    }
    openJarFiles++;
    Say(stdout, "standin: JarFile %s opened\n", path.c_str());
    return jar;
}

Object* CloseJarFile(Object* self, Object* const*)
{
    if (!self->closed) {
        self->closed = true;
        openJarFiles--;
        Say(stdout, "standin: JarFile %s closed\n", self->path.c_str());
    }
    if (failClose) Throw("java.io.IOException", "close refused by -Xstandin:failclose");
    return nullptr;
}

Object* GetManifest(Object* self, Object* const*)
{
    if (self->closed) {
        Throw("java.lang.IllegalStateException", "zip file closed");
        return nullptr;
    }
    if (failManifest) {
        Throw("java.io.IOException", "manifest refused by -Xstandin:failmanifest");
        return nullptr;
    }
    if (!self->hasManifest) return nullptr;
    Object* manifest = new Object{};
    manifest->kind = kindManifest;
    manifest->className = "java/util/jar/Manifest";
    manifest->attributes = self->attributes;
    return manifest;
}

Object* GetMainAttributes(Object* self, Object* const*)
{
    Object* attributes = new Object{};
    attributes->kind = kindAttributes;
    attributes->className = "java/util/jar/Attributes";
    attributes->attributes = self->attributes;
    return attributes;
}

Object* GetAttributeValue(Object* self, Object* const* args)
{
    if (args[0] == nullptr) {
        Throw("java.lang.NullPointerException", "name");
        return nullptr;
    }
    std::string name = ToLatin1(args[0]->text);
    for (const auto& attribute : self->attributes) {
        if (_stricmp(attribute.first.c_str(), name.c_str()) == 0) {
            return NewString(FromLatin1(attribute.second));
        }
    }
    return nullptr;
}

// main's String[]; null (with NullPointerException) when there is none.
Object* MainArguments(Object* const* args)
{
    if (args[0] == nullptr) Throw("java.lang.NullPointerException", "main given null arguments");
    return args[0];
}

Object* PrintArgsMain(Object*, Object* const* args)
{
    Object* arguments = MainArguments(args);
    if (arguments == nullptr) return nullptr;
    for (size_t i = 0; i < arguments->elements.size(); i++) {
        Object* argument = arguments->elements[i];
        if (argument == nullptr) {
            Say(stdout, "standin: arg[%u] is null\n", static_cast<unsigned>(i));
        } else {
            Say(stdout, "standin: arg[%u]=%s\n", static_cast<unsigned>(i),
                ToLatin1(argument->text).c_str());
        }
    }
    return nullptr;
}

// Text past ASCII as \uXXXX, the rest as it is.
std::string Escaped(const std::u16string& text)
{
    std::string shown;
    for (char16_t unit : text) {
        char code[8];
        snprintf(code, sizeof code, "\\u%04X", static_cast<unsigned>(unit));
        shown += unit < 0x80 ? std::string(1, static_cast<char>(unit)) : std::string(code);
    }
    return shown;
}

// The process's own block, as a runtime's System.getenv reads it: in
// UTF-16, by the argument's own units.
Object* PrintEnvMain(Object*, Object* const* args)
{
    Object* arguments = MainArguments(args);
    if (arguments == nullptr) return nullptr;
    for (Object* argument : arguments->elements) {
        std::string name = Escaped(argument->text);
        std::vector<wchar_t> value(32768);
        DWORD length = GetEnvironmentVariableW(reinterpret_cast<LPCWSTR>(argument->text.c_str()),
                                               value.data(), static_cast<DWORD>(value.size()));
        if (length == 0 || length >= value.size()) {
            Say(stdout, "standin: env %s not set\n", name.c_str());
        } else {
            std::u16string text(value.begin(), value.begin() + length);
            Say(stdout, "standin: env %s=%s\n", name.c_str(), Escaped(text).c_str());
        }
    }
    return nullptr;
}

Object* PrintCodesMain(Object*, Object* const* args)
{
    Object* arguments = MainArguments(args);
    if (arguments == nullptr) return nullptr;
    for (size_t i = 0; i < arguments->elements.size(); i++) {
        Say(stdout, "standin: code[%u]=%s\n", static_cast<unsigned>(i),
            Escaped(arguments->elements[i]->text).c_str());
    }
    return nullptr;
}

Object* SaysItRuns(Object* self, Object* const*)
{
    Say(stdout, "standin: %s main runs%s\n", self != nullptr ? "instance" : "static",
        self != nullptr ? " on a new instance" : "");
    return nullptr;
}

Object* NewInstance(Object*, Object* const*)
{
    return nullptr;
}

// The stack the calling thread reserved: every region of the one
// allocation that holds a local variable.
Object* StackSizeMain(Object*, Object* const*)
{
    char local = 0;
    MEMORY_BASIC_INFORMATION region = {};
    VirtualQuery(&local, &region, sizeof region);
    const char* base = static_cast<const char*>(region.AllocationBase);
    const char* next = base;
    size_t reserve = 0;
    for (;;) {
        MEMORY_BASIC_INFORMATION part = {};
        if (VirtualQuery(next, &part, sizeof part) == 0 || part.AllocationBase != base) break;
        reserve += part.RegionSize;
        next += part.RegionSize;
    }
    Say(stdout, "standin: stack reserve %lu\n", static_cast<unsigned long>(reserve));
    return nullptr;
}

Object* ThrowsMain(Object*, Object* const*)
{
    Throw("java.lang.RuntimeException", "standin.Throws.main failed on purpose");
    return nullptr;
}

bool StartWinsock()
{
    WSADATA data;
    int result = WSAStartup(MAKEWORD(2, 2), &data);
    if (result != 0) Throw("java.net.SocketException", "WSAStartup failed: " + std::to_string(result));
    return result == 0;
}

// Listens on the stop port and waits for one connection; false with an
// exception pending when that cannot be done.
bool AwaitStopConnection()
{
    std::string portText;
    if (!PropertyValue("service.stop.port", &portText)) {
        Throw("java.lang.RuntimeException", "no service.stop.port property");
        return false;
    }
    long port = atol(portText.c_str());
    if (!StartWinsock()) return false;
    SOCKET listener = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (listener == INVALID_SOCKET) {
        Throw("java.net.SocketException", "socket: " + std::to_string(WSAGetLastError()));
        return false;
    }
    sockaddr_in address;
    memset(&address, 0, sizeof address);
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<u_short>(port));
    if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(listener, 1) != 0) {
        Throw("java.net.BindException", "cannot listen on " + portText + ": " +
                                            std::to_string(WSAGetLastError()));
        closesocket(listener);
        return false;
    }
    Say(stdout, "standin: listening on %ld\n", port);
    SOCKET connection = accept(listener, nullptr, nullptr);
    if (connection == INVALID_SOCKET) {
        Throw("java.net.SocketException", "accept: " + std::to_string(WSAGetLastError()));
        closesocket(listener);
        return false;
    }
    Say(stdout, "standin: connection on %ld\n", port);
    closesocket(connection);
    closesocket(listener);
    return true;
}

Object* StopListenerMain(Object*, Object* const* args)
{
    if (MainArguments(args) != nullptr) AwaitStopConnection();
    return nullptr;
}

Object* SlowStopMain(Object*, Object* const* args)
{
    long millis;
    if (MainArguments(args) == nullptr || !NumberProperty("standin.slow.millis", 3000, &millis) ||
        !AwaitStopConnection()) {
        return nullptr;
    }
    Say(stdout, "standin: stopping in %ld ms\n", millis);
    Sleep(static_cast<DWORD>(millis));
    return nullptr;
}

Object* DeafMain(Object*, Object* const* args)
{
    long millis;
    if (MainArguments(args) == nullptr || !NumberProperty("standin.deaf.millis", 10000, &millis)) {
        return nullptr;
    }
    std::string winsock;
    bool winsockOn = !(PropertyValue("standin.winsock", &winsock) && winsock == "off");
    if (winsockOn && !StartWinsock()) return nullptr;
    // The stop port is held, bound but not listening: connects to it are
    // refused, and no other process on the machine can take it meanwhile.
    std::string portText;
    if (winsockOn && PropertyValue("service.stop.port", &portText)) {
        SOCKET holder = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        sockaddr_in address = {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(static_cast<u_short>(atol(portText.c_str())));
        bind(holder, reinterpret_cast<sockaddr*>(&address), sizeof address);
    }
    std::string file;
    bool awaitFile = PropertyValue("standin.deaf.file", &file);
    Say(stdout, "standin: not listening\n");
    DWORD start = GetTickCount();
    for (;;) {
        if (awaitFile && GetFileAttributesA(file.c_str()) != INVALID_FILE_ATTRIBUTES) {
            Say(stdout, "standin: %s appeared\n", file.c_str());
            return nullptr;
        }
        if (static_cast<long>(GetTickCount() - start) >= millis) {
            Say(stdout, "standin: %ld ms passed\n", millis);
            return nullptr;
        }
        Sleep(20);
    }
}

Object* ReturnsMain(Object*, Object* const* args)
{
    if (MainArguments(args) == nullptr) return nullptr;
    nonDaemonRuns = true;
    Say(stdout, "standin: main returns, leaving a thread that is no daemon\n");
    return nullptr;
}

Object* ChatterMain(Object*, Object* const* args)
{
    long lines;
    long width;
    if (MainArguments(args) == nullptr || !NumberProperty("standin.chatter.lines", 1000, &lines) ||
        !NumberProperty("standin.chatter.width", 64, &width)) {
        return nullptr;
    }
    std::string padding(static_cast<size_t>(width), '.');
    // Room for a long path in UTF-8, as under the manifest.
    char directory[8192];
    if (GetCurrentDirectoryA(sizeof directory, directory) >= sizeof directory) directory[0] = '\0';
    Say(stdout, "standin: directory=%s\n", directory);
    HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    for (long line = 0; line < lines; line++) {
        std::string text = "out " + std::to_string(line) + " " + padding + "\r\n";
        DWORD written;
        WriteFile(out, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
        fprintf(stderr, "err %ld\n", line);
    }
    Say(stdout, "standin: chatter done\n");
    AwaitStopConnection();
    return nullptr;
}

Object* ExitsMain(Object*, Object* const* args)
{
    long code;
    if (MainArguments(args) == nullptr || !NumberProperty("standin.exit.code", 0, &code)) {
        return nullptr;
    }
    Say(stdout, "standin: System.exit(%ld)\n", code);
    EndLikeRuntimeExit(static_cast<jint>(code));
}

// The heap is full at once. A runtime told to exit on it ends the process
// there and then, past its exit hook and the C runtime's own ends.
Object* RunsOutOfMemoryMain(Object*, Object* const* args)
{
    if (MainArguments(args) == nullptr) return nullptr;
    Say(stdout, "standin: filling the heap\n");
    if (exitOnOutOfMemory) {
        Say(stdout, "Terminating due to java.lang.OutOfMemoryError: Java heap space\n");
        fflush(nullptr);
        ExitProcess(3);
    }
    Throw("java.lang.OutOfMemoryError", "Java heap space");
    return nullptr;
}

Object* LoadLibraryMain(Object*, Object* const* args)
{
    Object* arguments = MainArguments(args);
    if (arguments == nullptr) return nullptr;
    for (Object* element : arguments->elements) {
        if (element == nullptr) continue;
        std::string name = ToLatin1(element->text);
        HMODULE library = LoadLibraryA(name.c_str());
        if (library == nullptr) {
            Say(stdout, "standin: %s not loaded (%lu)\n", name.c_str(), GetLastError());
            continue;
        }
        char path[MAX_PATH];
        DWORD length = GetModuleFileNameA(library, path, sizeof path);
        Say(stdout, "standin: loaded %s from %s\n", name.c_str(), length != 0 ? path : "?");
    }
    return nullptr;
}

const char kMainSignature[] = "([Ljava/lang/String;)V";
const char kStringResult[] = "(Ljava/lang/String;)Ljava/lang/String;";

const MethodInfo kMethods[] = {
    {"java/lang/String", "<init>", "([B)V", false, StringFromBytes},
    {"java/lang/String", "<init>", "([BLjava/lang/String;)V", false, StringFromBytesInCharset},
    {"standin/PrintCodes", "main", kMainSignature, true, PrintCodesMain},
    {"standin/StackSize", "main", kMainSignature, true, StackSizeMain},
    {"standin/StaticNoArgs", "main", "()V", true, SaysItRuns},
    {"standin/InstanceMain", "main", kMainSignature, false, SaysItRuns},
    {"standin/InstanceMain", "<init>", "()V", false, NewInstance},
    {"standin/InstanceNoArgs", "main", "()V", false, SaysItRuns},
    {"standin/InstanceNoArgs", "<init>", "()V", false, NewInstance},
    {"standin/NoConstructor", "main", "()V", false, SaysItRuns},
    {"standin/PrivateMain", "main", kMainSignature, true, SaysItRuns, true},
    {"standin/PrivateMain", "main", "()V", false, SaysItRuns},
    {"standin/PrivateMain", "<init>", "()V", false, NewInstance},
    {"java/lang/reflect/Method", "getModifiers", "()I", false, nullptr},
    {"java/lang/System", "getProperty", kStringResult, true, GetProperty},
    {"java/util/jar/JarFile", "<init>", "(Ljava/lang/String;)V", false, OpenJarFile},
    {"java/util/jar/JarFile", "getManifest", "()Ljava/util/jar/Manifest;", false, GetManifest},
    {"java/util/jar/JarFile", "close", "()V", false, CloseJarFile},
    {"java/util/jar/Manifest", "getMainAttributes", "()Ljava/util/jar/Attributes;", false,
     GetMainAttributes},
    {"java/util/jar/Attributes", "getValue", kStringResult, false, GetAttributeValue},
    {"standin/PrintArgs", "main", kMainSignature, true, PrintArgsMain},
    {"standin/PrintEnv", "main", kMainSignature, true, PrintEnvMain},
    {"standin/RunsOutOfMemory", "main", kMainSignature, true, RunsOutOfMemoryMain},
    {"standin/LoadLibrary", "main", kMainSignature, true, LoadLibraryMain},
    {"standin/Throws", "main", kMainSignature, true, ThrowsMain},
    {"standin/StopListener", "main", kMainSignature, true, StopListenerMain},
    {"standin/SlowStop", "main", kMainSignature, true, SlowStopMain},
    {"standin/Deaf", "main", kMainSignature, true, DeafMain},
    {"standin/Returns", "main", kMainSignature, true, ReturnsMain},
    {"standin/Chatter", "main", kMainSignature, true, ChatterMain},
    {"standin/Exits", "main", kMainSignature, true, ExitsMain},
};

const char* const kClassNames[] = {
    "java/lang/String",     "java/lang/System",   "java/util/jar/JarFile",
    "java/util/jar/Manifest", "java/util/jar/Attributes", "standin/PrintArgs",
    "standin/Throws",       "standin/NoMain",     "standin/NoMainQuiet",
    "standin/StopListener", "standin/SlowStop",   "standin/Deaf",    "standin/Returns",
    "standin/Chatter",
    "standin/Exits",
    "java/lang/NoSuchMethodError", "standin/PrintCodes", "standin/StackSize",
    "standin/StaticNoArgs", "standin/InstanceMain", "standin/InstanceNoArgs",
    "standin/NoConstructor", "standin/PrivateMain", "standin/PrintEnv",
    "standin/RunsOutOfMemory", "standin/LoadLibrary",
};

// One object per class, made on first use.
std::map<std::string, Object*> classObjects;

Object* ClassObject(const std::string& name)
{
    Object*& object = classObjects[name];
    if (object == nullptr) {
        object = new Object{};
        object->kind = kindClass;
        object->className = name;
    }
    return object;
}

bool ClassExists(const char* name)
{
    if (hiddenClasses.count(name) != 0) return false;
    for (const char* known : kClassNames) {
        if (strcmp(known, name) == 0) return true;
    }
    return false;
}

const MethodInfo* FindMethod(const std::string& className, const char* name, const char* signature,
                             bool isStatic)
{
    for (const MethodInfo& method : kMethods) {
        if (className == method.className && strcmp(name, method.name) == 0 &&
            strcmp(signature, method.signature) == 0 && method.isStatic == isStatic) {
            return &method;
        }
    }
    return nullptr;
}

// ---- Calls -----------------------------------------------------------------

enum CallKind { callInstance, callStatic, callConstructor };

// The arguments of a call, from a va_list or a jvalue array.
struct Arguments {
    va_list* list;
    const jvalue* array;

    jobject Next(size_t index) { return list != nullptr ? va_arg(*list, jobject) : array[index].l; }
};

jobject Invoke(const char* function, CallKind kind, bool wantVoid, jobject target,
               jmethodID methodId, Arguments arguments)
{
    Enter(function);
    if (methodId == nullptr) Fatal("%s given a null method ID", function);
    const MethodInfo& method = *reinterpret_cast<const MethodInfo*>(methodId);
    bool isConstructor = strcmp(method.name, "<init>") == 0;
    if (method.isStatic != (kind == callStatic) || isConstructor != (kind == callConstructor)) {
        Fatal("%s given the method %s.%s%s, which is of another kind", function, method.className,
              method.name, method.signature);
    }
    if (!isConstructor && ReturnsVoid(method) != wantVoid) {
        Fatal("%s given %s.%s%s, whose result is of another type", function, method.className,
              method.name, method.signature);
    }
    Object* object = Deref(function, target);
    if (object == nullptr) Fatal("%s given a null object or class", function);
    bool targetIsClass = kind != callInstance;
    if ((object->kind == kindClass) != targetIsClass || object->className != method.className) {
        Fatal("%s calls %s.%s on a %s of %s", function, method.className, method.name,
              kKindNames[object->kind], object->className.c_str());
    }

    std::vector<Object*> values;
    size_t count = ParameterCount(method);
    for (size_t i = 0; i < count; i++) values.push_back(Deref(function, arguments.Next(i)));
    Object* self = kind == callInstance ? object : nullptr;

    bool isMain = strcmp(method.name, "main") == 0;
    if (isMain) {
        Object* array = count > 0 ? values[0] : nullptr;
        if (count == 0) {
            Say(stdout, "standin: main %s begins (no parameter)\n", method.className);
        } else if (array != nullptr) {
            Say(stdout, "standin: main %s begins (%u arguments)\n", method.className,
                static_cast<unsigned>(array->elements.size()));
        } else {
            Say(stdout, "standin: main %s begins (null arguments)\n", method.className);
        }
    }
    Object* result = method.body(self, values.data());
    // A constructor of a class of the stand-in's own makes a plain instance.
    if (isConstructor && result == nullptr && pendingException == nullptr &&
        strncmp(method.className, "standin/", 8) == 0) {
        result = new Object{};
        result->kind = kindInstance;
        result->className = method.className;
    }
    if (isMain) {
        if (pendingException != nullptr) {
            Say(stdout, "standin: main %s throws %s\n", method.className,
                pendingException->className.c_str());
        } else {
            Say(stdout, "standin: main %s returns\n", method.className);
        }
    }
    return NewRef(result);
}

Arguments FromList(va_list* list)
{
    return Arguments{list, nullptr};
}

Arguments FromArray(const jvalue* array)
{
    return Arguments{nullptr, array};
}

// ---- The JNIEnv functions ------------------------------------------------

jint JNICALL GetVersion(JNIEnv*)
{
    Enter("GetVersion");
    return JNI_VERSION_1_2;
}

jclass JNICALL FindClass(JNIEnv*, const char* name)
{
    Enter("FindClass");
    if (name == nullptr) Fatal("FindClass given a null name");
    if (!ClassExists(name)) {
        Throw("java.lang.NoClassDefFoundError", name);
        return nullptr;
    }
    return static_cast<jclass>(NewRef(ClassObject(name)));
}

jmethodID LookUpMethod(const char* function, jclass clazz, const char* name, const char* signature,
                       bool isStatic)
{
    Enter(function);
    Object* type = DerefKind(function, clazz, kindClass);
    if (name == nullptr || signature == nullptr) Fatal("%s given a null name or signature", function);
    const MethodInfo* method = FindMethod(type->className, name, signature, isStatic);
    if (method != nullptr) return reinterpret_cast<jmethodID>(const_cast<MethodInfo*>(method));
    if (!(isStatic && type->className == "standin/NoMainQuiet")) {
        Throw("java.lang.NoSuchMethodError", name);
    }
    return nullptr;
}

jmethodID JNICALL GetMethodID(JNIEnv*, jclass clazz, const char* name, const char* signature)
{
    return LookUpMethod("GetMethodID", clazz, name, signature, false);
}

jmethodID JNICALL GetStaticMethodID(JNIEnv*, jclass clazz, const char* name, const char* signature)
{
    return LookUpMethod("GetStaticMethodID", clazz, name, signature, true);
}

jbyteArray JNICALL NewByteArray(JNIEnv*, jsize length)
{
    Enter("NewByteArray");
    if (length < 0) {
        Throw("java.lang.NegativeArraySizeException", std::to_string(length));
        return nullptr;
    }
    Object* array = new Object{};
    array->kind = kindByteArray;
    array->className = "[B";
    array->bytes.resize(static_cast<size_t>(length));
    return static_cast<jbyteArray>(NewRef(array));
}

void JNICALL SetByteArrayRegion(JNIEnv*, jbyteArray handle, jsize start, jsize length,
                                const jbyte* buffer)
{
    Enter("SetByteArrayRegion");
    Object* array = DerefKind("SetByteArrayRegion", handle, kindByteArray);
    jsize size = static_cast<jsize>(array->bytes.size());
    if (start < 0 || length < 0 || start > size || length > size - start) {
        Throw("java.lang.ArrayIndexOutOfBoundsException",
              "region " + std::to_string(start) + "+" + std::to_string(length));
        return;
    }
    if (length > 0) memcpy(&array->bytes[static_cast<size_t>(start)], buffer, static_cast<size_t>(length));
}

jobject JNICALL NewObjectV(JNIEnv*, jclass clazz, jmethodID method, va_list args)
{
    va_list copy;
    va_copy(copy, args);
    jobject result = Invoke("NewObjectV", callConstructor, true, clazz, method, FromList(&copy));
    va_end(copy);
    return result;
}

jobject JNICALL NewObject(JNIEnv* env, jclass clazz, jmethodID method, ...)
{
    va_list args;
    va_start(args, method);
    jobject result = NewObjectV(env, clazz, method, args);
    va_end(args);
    return result;
}

jobject JNICALL NewObjectA(JNIEnv*, jclass clazz, jmethodID method, const jvalue* args)
{
    return Invoke("NewObjectA", callConstructor, true, clazz, method, FromArray(args));
}

jobject JNICALL CallObjectMethodV(JNIEnv*, jobject object, jmethodID method, va_list args)
{
    va_list copy;
    va_copy(copy, args);
    jobject result = Invoke("CallObjectMethodV", callInstance, false, object, method, FromList(&copy));
    va_end(copy);
    return result;
}

jobject JNICALL CallObjectMethod(JNIEnv* env, jobject object, jmethodID method, ...)
{
    va_list args;
    va_start(args, method);
    jobject result = CallObjectMethodV(env, object, method, args);
    va_end(args);
    return result;
}

jobject JNICALL CallObjectMethodA(JNIEnv*, jobject object, jmethodID method, const jvalue* args)
{
    return Invoke("CallObjectMethodA", callInstance, false, object, method, FromArray(args));
}

jobject JNICALL CallStaticObjectMethodV(JNIEnv*, jclass clazz, jmethodID method, va_list args)
{
    va_list copy;
    va_copy(copy, args);
    jobject result =
        Invoke("CallStaticObjectMethodV", callStatic, false, clazz, method, FromList(&copy));
    va_end(copy);
    return result;
}

jobject JNICALL CallStaticObjectMethod(JNIEnv* env, jclass clazz, jmethodID method, ...)
{
    va_list args;
    va_start(args, method);
    jobject result = CallStaticObjectMethodV(env, clazz, method, args);
    va_end(args);
    return result;
}

jobject JNICALL CallStaticObjectMethodA(JNIEnv*, jclass clazz, jmethodID method, const jvalue* args)
{
    return Invoke("CallStaticObjectMethodA", callStatic, false, clazz, method, FromArray(args));
}

void JNICALL CallStaticVoidMethodV(JNIEnv*, jclass clazz, jmethodID method, va_list args)
{
    va_list copy;
    va_copy(copy, args);
    Invoke("CallStaticVoidMethodV", callStatic, true, clazz, method, FromList(&copy));
    va_end(copy);
}

void JNICALL CallStaticVoidMethod(JNIEnv* env, jclass clazz, jmethodID method, ...)
{
    va_list args;
    va_start(args, method);
    CallStaticVoidMethodV(env, clazz, method, args);
    va_end(args);
}

void JNICALL CallStaticVoidMethodA(JNIEnv*, jclass clazz, jmethodID method, const jvalue* args)
{
    Invoke("CallStaticVoidMethodA", callStatic, true, clazz, method, FromArray(args));
}

void JNICALL CallVoidMethodV(JNIEnv*, jobject object, jmethodID method, va_list args)
{
    va_list copy;
    va_copy(copy, args);
    Invoke("CallVoidMethodV", callInstance, true, object, method, FromList(&copy));
    va_end(copy);
}

void JNICALL CallVoidMethod(JNIEnv* env, jobject object, jmethodID method, ...)
{
    va_list args;
    va_start(args, method);
    CallVoidMethodV(env, object, method, args);
    va_end(args);
}

void JNICALL CallVoidMethodA(JNIEnv*, jobject object, jmethodID method, const jvalue* args)
{
    Invoke("CallVoidMethodA", callInstance, true, object, method, FromArray(args));
}

jint JNICALL ThrowObject(JNIEnv*, jthrowable throwable)
{
    Enter("Throw");
    Object* exception = DerefKind("Throw", throwable, kindThrowable);
    pendingException = exception;
    return JNI_OK;
}

// Exceptions name their class with dots, FindClass with slashes.
jboolean JNICALL IsInstanceOf(JNIEnv*, jobject object, jclass clazz)
{
    Enter("IsInstanceOf");
    Object* type = DerefKind("IsInstanceOf", clazz, kindClass);
    Object* value = Deref("IsInstanceOf", object);
    if (value == nullptr) return JNI_TRUE;
    std::string name = value->className;
    for (char& c : name) c = c == '.' ? '/' : c;
    return name == type->className ? JNI_TRUE : JNI_FALSE;
}

jobject JNICALL NewGlobalRef(JNIEnv*, jobject handle)
{
    Enter("NewGlobalRef");
    return NewGlobal(Deref("NewGlobalRef", handle));
}

jint JNICALL PushLocalFrame(JNIEnv*, jint capacity)
{
    Enter("PushLocalFrame", true);
    if (capacity < 0) Fatal("PushLocalFrame given the capacity %ld", static_cast<long>(capacity));
    localFrames.emplace_back();
    return JNI_OK;
}

// Deletes the frame's references; the result comes back as a new one in
// the frame around it.
jobject JNICALL PopLocalFrame(JNIEnv*, jobject result)
{
    Enter("PopLocalFrame", true);
    if (localFrames.empty()) Fatal("PopLocalFrame called with no frame pushed");
    Object* kept = Deref("PopLocalFrame", result);
    for (Ref* ref : localFrames.back()) ref->deleted = true;
    localFrames.pop_back();
    return NewRef(kept);
}

jthrowable JNICALL ExceptionOccurred(JNIEnv*)
{
    Enter("ExceptionOccurred", true);
    return static_cast<jthrowable>(NewRef(pendingException));
}

jboolean JNICALL ExceptionCheck(JNIEnv*)
{
    Enter("ExceptionCheck", true);
    return pendingException != nullptr ? JNI_TRUE : JNI_FALSE;
}

void JNICALL ExceptionDescribe(JNIEnv*)
{
    Enter("ExceptionDescribe", true);
    if (pendingException == nullptr) return;
    Object* exception = pendingException;
    pendingException = nullptr;
    Say(stderr, "Exception in thread \"main\" %s: %s\n", exception->className.c_str(),
        ToLatin1(exception->text).c_str());
}

void JNICALL ExceptionClear(JNIEnv*)
{
    Enter("ExceptionClear", true);
    pendingException = nullptr;
}

jobjectArray JNICALL NewObjectArray(JNIEnv*, jsize length, jclass elementClass, jobject initial)
{
    Enter("NewObjectArray");
    Object* type = DerefKind("NewObjectArray", elementClass, kindClass);
    Object* value = Deref("NewObjectArray", initial);
    if (length < 0) {
        Throw("java.lang.NegativeArraySizeException", std::to_string(length));
        return nullptr;
    }
    Object* array = new Object{};
    array->kind = kindObjectArray;
    array->className = type->className;
    array->elements.assign(static_cast<size_t>(length), value);
    return static_cast<jobjectArray>(NewRef(array));
}

void JNICALL SetObjectArrayElement(JNIEnv*, jobjectArray handle, jsize index, jobject value)
{
    Enter("SetObjectArrayElement");
    Object* array = DerefKind("SetObjectArrayElement", handle, kindObjectArray);
    Object* element = Deref("SetObjectArrayElement", value);
    if (index < 0 || static_cast<size_t>(index) >= array->elements.size()) {
        Throw("java.lang.ArrayIndexOutOfBoundsException", std::to_string(index));
        return;
    }
    if (element != nullptr && element->className != array->className) {
        Throw("java.lang.ArrayStoreException", element->className);
        return;
    }
    array->elements[static_cast<size_t>(index)] = element;
}

void JNICALL DeleteLocalRef(JNIEnv*, jobject handle)
{
    Enter("DeleteLocalRef", true);
    if (handle == nullptr) return;
    Deref("DeleteLocalRef", handle);
    reinterpret_cast<Ref*>(handle)->deleted = true;
}

jobject JNICALL ToReflectedMethod(JNIEnv*, jclass clazz, jmethodID methodId, jboolean isStatic)
{
    Enter("ToReflectedMethod");
    DerefKind("ToReflectedMethod", clazz, kindClass);
    if (methodId == nullptr) Fatal("ToReflectedMethod given a null method ID");
    const MethodInfo* method = reinterpret_cast<const MethodInfo*>(methodId);
    if (method->isStatic != (isStatic != JNI_FALSE)) {
        Fatal("ToReflectedMethod told the wrong kind of %s.%s%s", method->className, method->name,
              method->signature);
    }
    Object* reflected = new Object{};
    reflected->kind = kindReflectedMethod;
    reflected->className = "java/lang/reflect/Method";
    reflected->method = method;
    return NewRef(reflected);
}

// Only Method.getModifiers() answers an int: public or private.
jint JNICALL CallIntMethodV(JNIEnv*, jobject object, jmethodID methodId, va_list)
{
    Enter("CallIntMethodV");
    Object* reflected = DerefKind("CallIntMethodV", object, kindReflectedMethod);
    const MethodInfo* method = reinterpret_cast<const MethodInfo*>(methodId);
    if (method == nullptr || strcmp(method->name, "getModifiers") != 0) {
        Fatal("CallIntMethodV is modelled for getModifiers only");
    }
    const jint kPublic = 0x0001, kPrivate = 0x0002;
    return reflected->method->isPrivate ? kPrivate : kPublic;
}

jclass JNICALL GetObjectClass(JNIEnv*, jobject handle)
{
    Enter("GetObjectClass");
    Object* object = Deref("GetObjectClass", handle);
    if (object == nullptr) Fatal("GetObjectClass given a null object");
    if (object->kind == kindClass) Fatal("GetObjectClass of a class is not modelled");
    return static_cast<jclass>(NewRef(ClassObject(object->className)));
}

Object* DerefString(const char* function, jstring handle)
{
    return DerefKind(function, handle, kindString);
}

const char* JNICALL GetStringUTFChars(JNIEnv*, jstring handle, jboolean* isCopy)
{
    Enter("GetStringUTFChars");
    Object* string = DerefString("GetStringUTFChars", handle);
    if (failUtfChars) {
        Throw("java.lang.OutOfMemoryError", "GetStringUTFChars refused by -Xstandin:noutfchars");
        return nullptr;
    }
    std::string bytes = ToModifiedUtf8(string->text.data(), string->text.size());
    char* text = new char[bytes.size() + 1];
    memcpy(text, bytes.c_str(), bytes.size() + 1);
    outstandingUtfTexts.insert(text);
    if (isCopy != nullptr) *isCopy = JNI_TRUE;
    return text;
}

void JNICALL ReleaseStringUTFChars(JNIEnv*, jstring handle, const char* text)
{
    Enter("ReleaseStringUTFChars", true);
    DerefString("ReleaseStringUTFChars", handle);
    if (outstandingUtfTexts.erase(text) == 0) {
        Fatal("ReleaseStringUTFChars given a text that GetStringUTFChars did not give");
    }
    delete[] text;
}

jstring JNICALL NewStringUTF(JNIEnv*, const char* text)
{
    Enter("NewStringUTF");
    if (text == nullptr) return nullptr;
    return static_cast<jstring>(NewRef(NewString(FromModifiedUtf8(text))));
}

jsize JNICALL GetStringLength(JNIEnv*, jstring handle)
{
    Enter("GetStringLength");
    return static_cast<jsize>(DerefString("GetStringLength", handle)->text.size());
}

jsize JNICALL GetStringUTFLength(JNIEnv*, jstring handle)
{
    Enter("GetStringUTFLength");
    const std::u16string& text = DerefString("GetStringUTFLength", handle)->text;
    return static_cast<jsize>(ToModifiedUtf8(text.data(), text.size()).size());
}

bool InString(const std::u16string& text, jsize start, jsize length)
{
    jsize size = static_cast<jsize>(text.size());
    if (start >= 0 && length >= 0 && start <= size && length <= size - start) return true;
    Throw("java.lang.StringIndexOutOfBoundsException",
          "region " + std::to_string(start) + "+" + std::to_string(length));
    return false;
}

void JNICALL GetStringRegion(JNIEnv*, jstring handle, jsize start, jsize length, jchar* buffer)
{
    Enter("GetStringRegion");
    const std::u16string& text = DerefString("GetStringRegion", handle)->text;
    if (!InString(text, start, length)) return;
    for (jsize i = 0; i < length; i++) buffer[i] = text[static_cast<size_t>(start + i)];
}

// Writes the region as modified UTF-8 and, as runtimes do, a NUL after it.
void JNICALL GetStringUTFRegion(JNIEnv*, jstring handle, jsize start, jsize length, char* buffer)
{
    Enter("GetStringUTFRegion");
    const std::u16string& text = DerefString("GetStringUTFRegion", handle)->text;
    if (!InString(text, start, length)) return;
    std::string bytes = ToModifiedUtf8(text.data() + start, static_cast<size_t>(length));
    memcpy(buffer, bytes.c_str(), bytes.size() + 1);
}

// ---- A daemon thread's environment ------------------------------------------

// Fixed handles: nothing of the main thread's state is touched here.
jclass const kRuntimeClass = reinterpret_cast<jclass>(0x1001);
jobject const kRuntimeObject = reinterpret_cast<jobject>(0x1002);
jmethodID const kGetRuntime = reinterpret_cast<jmethodID>(0x1003);
jmethodID const kRuntimeExit = reinterpret_cast<jmethodID>(0x1004);
jmethodID const kRuntimeHalt = reinterpret_cast<jmethodID>(0x1005);

jclass JNICALL DaemonFindClass(JNIEnv*, const char* name)
{
    if (strcmp(name, "java/lang/Runtime") != 0) Fatal("daemon FindClass(%s) is not modelled", name);
    return kRuntimeClass;
}

jmethodID JNICALL DaemonGetStaticMethodID(JNIEnv*, jclass clazz, const char* name,
                                          const char* signature)
{
    if (clazz != kRuntimeClass || strcmp(name, "getRuntime") != 0 ||
        strcmp(signature, "()Ljava/lang/Runtime;") != 0) {
        Fatal("daemon GetStaticMethodID(%s%s) is not modelled", name, signature);
    }
    return kGetRuntime;
}

jmethodID JNICALL DaemonGetMethodID(JNIEnv*, jclass clazz, const char* name, const char* signature)
{
    bool known = strcmp(name, "exit") == 0 || strcmp(name, "halt") == 0;
    if (clazz != kRuntimeClass || !known || strcmp(signature, "(I)V") != 0) {
        Fatal("daemon GetMethodID(%s%s) is not modelled", name, signature);
    }
    return strcmp(name, "halt") == 0 ? kRuntimeHalt : kRuntimeExit;
}

jobject JNICALL DaemonCallStaticObjectMethodV(JNIEnv*, jclass clazz, jmethodID method, va_list)
{
    if (clazz != kRuntimeClass || method != kGetRuntime) Fatal("daemon static call not modelled");
    return kRuntimeObject;
}

jobject JNICALL DaemonCallStaticObjectMethod(JNIEnv* env, jclass clazz, jmethodID method, ...)
{
    va_list args;
    va_start(args, method);
    jobject result = DaemonCallStaticObjectMethodV(env, clazz, method, args);
    va_end(args);
    return result;
}

void JNICALL DaemonCallVoidMethodV(JNIEnv*, jobject object, jmethodID method, va_list args)
{
    bool halt = method == kRuntimeHalt;
    if (object != kRuntimeObject || (method != kRuntimeExit && !halt)) {
        Fatal("daemon call not modelled");
    }
    jint code = va_arg(args, jint);
    Say(stdout, "standin: Runtime.%s(%ld) on an attached thread\n", halt ? "halt" : "exit",
        static_cast<long>(code));
    EndLikeRuntimeExit(code, !halt);
}

void JNICALL DaemonCallVoidMethod(JNIEnv* env, jobject object, jmethodID method, ...)
{
    va_list args;
    va_start(args, method);
    DaemonCallVoidMethodV(env, object, method, args);
}

jthrowable JNICALL DaemonExceptionOccurred(JNIEnv*)
{
    return nullptr;
}

jboolean JNICALL DaemonExceptionCheck(JNIEnv*)
{
    return JNI_FALSE;
}

JNINativeInterface_ daemonTable;
JNIEnv_ daemonEnvInstance;

// ---- The JavaVM functions --------------------------------------------------

jint JNICALL AttachCurrentThreadAsDaemon(JavaVM*, void** env, void*)
{
    if (!vmCreated) Fatal("AttachCurrentThreadAsDaemon called while no virtual machine exists");
    if (GetCurrentThreadId() == vmThread) Fatal("AttachCurrentThreadAsDaemon on the main thread");
    Say(stdout, "standin: daemon attached\n");
    *env = &daemonEnvInstance;
    return JNI_OK;
}

jint JNICALL DetachCurrentThread(JavaVM*)
{
    if (!vmCreated) Fatal("DetachCurrentThread called while no virtual machine exists");
    if (GetCurrentThreadId() != vmThread) {
        Say(stdout, "standin: daemon detached\n");
        return JNI_OK;
    }
    if (GetCurrentThreadId() != vmThread || !threadAttached) {
        Fatal("DetachCurrentThread called on a thread that is not attached");
    }
    if (refuseDetach) {
        Say(stdout, "standin: detach refused\n");
        return JNI_ERR;
    }
    threadAttached = false;
    Say(stdout, "standin: detached\n");
    return JNI_OK;
}

// What a run given a class-data option writes when it ends.
std::string archiveAtExit;

void WriteArchiveAtExit()
{
    if (archiveAtExit.empty()) return;
    FILE* file = fopen(archiveAtExit.c_str(), "wb");
    if (file == nullptr) {
        Say(stdout, "standin: warning: cannot write %s\n", archiveAtExit.c_str());
        return;
    }
    std::string content(8192, 'a');
    fwrite(content.data(), 1, content.size(), file);
    fclose(file);
    Say(stdout, "standin: wrote %s\n", archiveAtExit.c_str());
}

void MapArchive(const char* path)
{
    FILE* file = fopen(path, "rb");
    if (file == nullptr) {
        Say(stdout, "standin: warning: cannot map %s\n", path);
        return;
    }
    fseek(file, 0, SEEK_END);
    long size = ftell(file);
    fclose(file);
    Say(stdout, "standin: mapped %s (%ld bytes)\n", path, size);
}

jint JNICALL DestroyJavaVM(JavaVM*)
{
    if (!vmCreated) Fatal("DestroyJavaVM called while no virtual machine exists");
    // A runtime waits for the application's threads that are no daemons;
    // only Runtime.exit or halt on another thread ends this one.
    if (nonDaemonRuns) {
        Say(stdout, "standin: destroy waits for a thread that is no daemon\n");
        for (;;) Sleep(INFINITE);
    }
    WriteArchiveAtExit();
    if (!outstandingUtfTexts.empty()) {
        Say(stdout, "standin: warning: %u UTF texts not released\n",
            static_cast<unsigned>(outstandingUtfTexts.size()));
    }
    if (openJarFiles != 0) Say(stdout, "standin: warning: %d JarFiles not closed\n", openJarFiles);
    if (!localFrames.empty()) {
        Say(stdout, "standin: warning: %u local frames not popped\n",
            static_cast<unsigned>(localFrames.size()));
    }
    vmCreated = false;
    threadAttached = false;
    pendingException = nullptr;
    Say(stdout, "standin: destroyed\n");
    return JNI_OK;
}

// ---- The tables --------------------------------------------------------------

template <size_t slot>
void JNICALL UnimplementedNative()
{
    Fatal("JNI function %s is not implemented", kNativeSlotNames[slot]);
}

template <size_t slot>
void JNICALL UnimplementedInvoke()
{
    Fatal("JavaVM function %s is not implemented", kInvokeSlotNames[slot]);
}

const size_t kNativeSlots = sizeof kNativeSlotNames / sizeof kNativeSlotNames[0];
const size_t kInvokeSlots = sizeof kInvokeSlotNames / sizeof kInvokeSlotNames[0];
static_assert(sizeof(JNINativeInterface_) == kNativeSlots * sizeof(void*),
              "the slot names do not match JNINativeInterface_");
static_assert(sizeof(JNIInvokeInterface_) == kInvokeSlots * sizeof(void*),
              "the slot names do not match JNIInvokeInterface_");

template <size_t... slots>
void FillUnimplemented(JNINativeInterface_* table, std::index_sequence<slots...>)
{
    void* entries[] = {reinterpret_cast<void*>(&UnimplementedNative<slots>)...};
    memcpy(table, entries, sizeof entries);
}

template <size_t... slots>
void FillUnimplemented(JNIInvokeInterface_* table, std::index_sequence<slots...>)
{
    void* entries[] = {reinterpret_cast<void*>(&UnimplementedInvoke<slots>)...};
    memcpy(table, entries, sizeof entries);
}

JNINativeInterface_ nativeTable;
JNIInvokeInterface_ invokeTable;
JNIEnv_ envInstance;
JavaVM_ vmInstance;

void FillTables()
{
    FillUnimplemented(&nativeTable, std::make_index_sequence<kNativeSlots>());
    nativeTable.GetVersion = GetVersion;
    nativeTable.FindClass = FindClass;
    nativeTable.GetMethodID = GetMethodID;
    nativeTable.GetStaticMethodID = GetStaticMethodID;
    nativeTable.NewByteArray = NewByteArray;
    nativeTable.SetByteArrayRegion = SetByteArrayRegion;
    nativeTable.NewObject = NewObject;
    nativeTable.NewObjectV = NewObjectV;
    nativeTable.NewObjectA = NewObjectA;
    nativeTable.CallObjectMethod = CallObjectMethod;
    nativeTable.CallObjectMethodV = CallObjectMethodV;
    nativeTable.CallObjectMethodA = CallObjectMethodA;
    nativeTable.CallStaticObjectMethod = CallStaticObjectMethod;
    nativeTable.CallStaticObjectMethodV = CallStaticObjectMethodV;
    nativeTable.CallStaticObjectMethodA = CallStaticObjectMethodA;
    nativeTable.CallStaticVoidMethod = CallStaticVoidMethod;
    nativeTable.CallStaticVoidMethodV = CallStaticVoidMethodV;
    nativeTable.CallStaticVoidMethodA = CallStaticVoidMethodA;
    nativeTable.CallVoidMethod = CallVoidMethod;
    nativeTable.CallVoidMethodV = CallVoidMethodV;
    nativeTable.CallVoidMethodA = CallVoidMethodA;
    nativeTable.Throw = ThrowObject;
    nativeTable.IsInstanceOf = IsInstanceOf;
    nativeTable.NewGlobalRef = NewGlobalRef;
    nativeTable.PushLocalFrame = PushLocalFrame;
    nativeTable.PopLocalFrame = PopLocalFrame;
    nativeTable.ExceptionOccurred = ExceptionOccurred;
    nativeTable.ExceptionCheck = ExceptionCheck;
    nativeTable.ExceptionDescribe = ExceptionDescribe;
    nativeTable.ExceptionClear = ExceptionClear;
    nativeTable.NewObjectArray = NewObjectArray;
    nativeTable.SetObjectArrayElement = SetObjectArrayElement;
    nativeTable.DeleteLocalRef = DeleteLocalRef;
    nativeTable.GetObjectClass = GetObjectClass;
    nativeTable.ToReflectedMethod = ToReflectedMethod;
    nativeTable.CallIntMethodV = CallIntMethodV;
    nativeTable.GetStringUTFChars = GetStringUTFChars;
    nativeTable.ReleaseStringUTFChars = ReleaseStringUTFChars;
    nativeTable.NewStringUTF = NewStringUTF;
    nativeTable.GetStringLength = GetStringLength;
    nativeTable.GetStringUTFLength = GetStringUTFLength;
    nativeTable.GetStringRegion = GetStringRegion;
    nativeTable.GetStringUTFRegion = GetStringUTFRegion;

    FillUnimplemented(&invokeTable, std::make_index_sequence<kInvokeSlots>());
    invokeTable.DestroyJavaVM = DestroyJavaVM;
    invokeTable.DetachCurrentThread = DetachCurrentThread;
    invokeTable.AttachCurrentThreadAsDaemon = AttachCurrentThreadAsDaemon;

    FillUnimplemented(&daemonTable, std::make_index_sequence<kNativeSlots>());
    daemonTable.FindClass = DaemonFindClass;
    daemonTable.GetStaticMethodID = DaemonGetStaticMethodID;
    daemonTable.GetMethodID = DaemonGetMethodID;
    daemonTable.CallStaticObjectMethod = DaemonCallStaticObjectMethod;
    daemonTable.CallStaticObjectMethodV = DaemonCallStaticObjectMethodV;
    daemonTable.CallVoidMethod = DaemonCallVoidMethod;
    daemonTable.CallVoidMethodV = DaemonCallVoidMethodV;
    daemonTable.ExceptionOccurred = DaemonExceptionOccurred;
    daemonTable.ExceptionCheck = DaemonExceptionCheck;
    daemonEnvInstance.functions = &daemonTable;

    envInstance.functions = &nativeTable;
    vmInstance.functions = &invokeTable;
}

// ---- Creation ------------------------------------------------------------------

void ResetState()
{
    pendingException = nullptr;
    properties.clear();
    properties["java.version"] = "1.2.2";
    properties["java.vm.name"] = "Standin VM";
    properties["java.vm.info"] = "standin mode";
    noVmInfo = false;
    exitOnOutOfMemory = false;
    exitHook = nullptr;
    abortHook = nullptr;
    reduceSignals = false;
    abortAsked = false;
    slowCreate = false;
    nonDaemonRuns = false;
    refuseDetach = false;
    failUtfChars = false;
    utf8Default = false;
    escapedProperties = false;
    optionCodePage = GetACP();
    properties["sun.jnu.encoding"] = EncodingName(optionCodePage);
    hiddenClasses.clear();
    archiveAtExit.clear();
    failManifest = false;
    failClose = false;
    openJarFiles = 0;
    localFrames.clear();
}

void ApplyClassDataOption(const char* option)
{
    static const char* const kMapped[] = {"-XX:SharedArchiveFile=", "-XX:AOTCache="};
    static const char* const kWritten[] = {"-XX:ArchiveClassesAtExit=", "-XX:AOTConfiguration="};
    for (const char* prefix : kMapped) {
        if (strncmp(option, prefix, strlen(prefix)) == 0) MapArchive(option + strlen(prefix));
    }
    for (const char* prefix : kWritten) {
        if (strncmp(option, prefix, strlen(prefix)) == 0) archiveAtExit = option + strlen(prefix);
    }
}

// Applies one option; 0, or the creation's failure code.
jint ApplyOption(const JavaVMOption& record)
{
    static const char kOwn[] = "-Xstandin:";
    const char* option = record.optionString;
    if (strcmp(option, "exit") == 0) {
        exitHook = reinterpret_cast<ExitHook>(record.extraInfo);
        return JNI_OK;
    }
    if (strcmp(option, "abort") == 0) {
        abortHook = reinterpret_cast<AbortHook>(record.extraInfo);
        return JNI_OK;
    }
    if (strcmp(option, "-Xrs") == 0) reduceSignals = true;
    if (strncmp(option, "-D", 2) == 0) {
        const char* equals = strchr(option, '=');
        std::string name = equals != nullptr ? std::string(option + 2, equals) : option + 2;
        properties[name] = equals != nullptr ? equals + 1 : "";
        return JNI_OK;
    }
    if (strcmp(option, "-XX:+ExitOnOutOfMemoryError") == 0) exitOnOutOfMemory = true;
    if (strncmp(option, "-XX:", 4) == 0) ApplyClassDataOption(option);
    if (strncmp(option, kOwn, sizeof kOwn - 1) != 0) return JNI_OK;
    const char* own = option + sizeof kOwn - 1;
    if (strcmp(own, "refuse") == 0) return JNI_EINVAL;
    if (strcmp(own, "fail") == 0) return JNI_ERR;
    if (strcmp(own, "noinfo") == 0) {
        noVmInfo = true;
    } else if (strcmp(own, "nodetach") == 0) {
        refuseDetach = true;
    } else if (strcmp(own, "noutfchars") == 0) {
        failUtfChars = true;
    } else if (strcmp(own, "utf8default") == 0) {
        utf8Default = true;
    } else if (strcmp(own, "escapes") == 0) {
        escapedProperties = true;
    } else if (strcmp(own, "oldjnu") == 0) {
        optionCodePage = UserLocaleCodePage();
        properties["sun.jnu.encoding"] = EncodingName(optionCodePage);
    } else if (strcmp(own, "nojnu") == 0) {
        properties.erase("sun.jnu.encoding");
    } else if (strcmp(own, "failmanifest") == 0) {
        failManifest = true;
    } else if (strcmp(own, "failclose") == 0) {
        failClose = true;
    } else if (strncmp(own, "hide=", 5) == 0) {
        hiddenClasses.insert(own + 5);
    } else if (strcmp(own, "abort") == 0) {
        abortAsked = true;
    } else if (strcmp(own, "slowcreate") == 0) {
        slowCreate = true;
    } else {
        Say(stdout, "standin: unknown option %s\n", option);
        return JNI_EINVAL;
    }
    return JNI_OK;
}

// The option's bytes in hex, when one of them is past ASCII: what the
// caller handed over, whatever a console would make of it.
void SayBytes(jint index, const char* option)
{
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(option);
    bool plain = true;
    for (const unsigned char* at = bytes; *at != 0; at++) plain = plain && *at < 0x80;
    if (plain) return;
    std::string hex;
    for (const unsigned char* at = bytes; *at != 0; at++) {
        char pair[4];
        snprintf(pair, sizeof pair, "%s%02x", hex.empty() ? "" : " ", *at);
        hex += pair;
    }
    Say(stdout, "standin: option[%ld] bytes=%s\n", static_cast<long>(index), hex.c_str());
}

}  // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID)
{
    if (reason == DLL_PROCESS_ATTACH) thisModule = instance;
    return TRUE;
}

extern "C" JNIEXPORT jint JNICALL JNI_CreateJavaVM(JavaVM** vm, void** env, void* argsPointer)
{
    const JavaVMInitArgs* args = static_cast<const JavaVMInitArgs*>(argsPointer);
    if (vm == nullptr || env == nullptr || args == nullptr) Fatal("JNI_CreateJavaVM given null");
    Say(stdout, "standin: init version=0x%08lx nOptions=%ld ignoreUnrecognized=%s\n",
        static_cast<unsigned long>(args->version), static_cast<long>(args->nOptions),
        args->ignoreUnrecognized ? "JNI_TRUE" : "JNI_FALSE");
    if (args->nOptions > 0 && args->options == nullptr) Fatal("JNI_CreateJavaVM given no options array");
    // What a runtime's System.out would take its encoding from.
    DWORD consoleMode;
    if (GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &consoleMode)) {
        Say(stdout, "standin: console output code page %u\n", GetConsoleOutputCP());
    }
    for (jint i = 0; i < args->nOptions; i++) {
        const char* option = args->options[i].optionString;
        if (option == nullptr) Fatal("option %ld is null", static_cast<long>(i));
        Say(stdout, "standin: option[%ld]=%s\n", static_cast<long>(i), option);
        SayBytes(i, option);
    }

    jint result = JNI_OK;
    if (vmCreated) {
        result = JNI_EEXIST;
    } else if (args->version != JNI_VERSION_1_2 && args->version != JNI_VERSION_1_4 &&
               args->version != JNI_VERSION_1_6 && args->version != JNI_VERSION_1_8) {
        result = JNI_EVERSION;
    } else {
        ResetState();
        for (jint i = 0; i < args->nOptions && result == JNI_OK; i++) {
            result = ApplyOption(args->options[i]);
        }
    }
    // A fatal option ends the process from inside creation.
    if (result == JNI_OK && abortAsked) {
        Say(stdout, "standin: aborting\n");
        if (abortHook != nullptr) abortHook();
        fflush(nullptr);
        ExitProcess(1);
    }
    if (result != JNI_OK) {
        Say(stdout, "standin: not created (%ld)\n", static_cast<long>(result));
        return result;
    }

    FillTables();
    if (!reduceSignals) SetConsoleCtrlHandler(RuntimeConsoleHandler, TRUE);
    if (slowCreate) {
        Say(stdout, "standin: creating slowly\n");
        Sleep(3000);
    }
    vmCreated = true;
    threadAttached = true;
    vmThread = GetCurrentThreadId();
    *vm = &vmInstance;
    *env = &envInstance;
    Say(stdout, "standin: created\n");
    return JNI_OK;
}

#ifndef STANDIN_WITHOUT_DEFAULT_ARGS
// The leading fields of the JNI 1.1 initialisation record.
struct Jni11InitArgs {
    jint version;
    char** properties;
    jint checkSource;
    jint nativeStackSize;
    jint javaStackSize;
};

extern "C" JNIEXPORT jint JNICALL JNI_GetDefaultJavaVMInitArgs(void* args)
{
    JavaVMInitArgs* initArgs = static_cast<JavaVMInitArgs*>(args);
    if (initArgs != nullptr && initArgs->version == JNI_VERSION_1_1) {
        static_cast<Jni11InitArgs*>(args)->javaStackSize = 1 << 20;
        return JNI_ERR;
    }
    Say(stdout, "standin: JNI_GetDefaultJavaVMInitArgs called\n");
    if (initArgs == nullptr) return JNI_ERR;
    return initArgs->version == JNI_VERSION_1_1 ? JNI_ERR : JNI_OK;
}
#endif
