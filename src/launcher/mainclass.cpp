#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "launcher/launcher_private.h"

jstring platformEncoding;
bool platformEncodingAsked;

namespace {

jstring PlatformEncoding(JNIEnv* env)
{
    if (platformEncodingAsked) return platformEncoding;
    platformEncodingAsked = true;
    jclass systemClass = env->FindClass("java/lang/System");
    if (systemClass == nullptr) return nullptr;
    jmethodID getProperty = env->GetStaticMethodID(systemClass, "getProperty",
                                                   "(Ljava/lang/String;)Ljava/lang/String;");
    if (getProperty == nullptr) return nullptr;
    jstring key = env->NewStringUTF("sun.jnu.encoding");
    if (key == nullptr) return nullptr;
    jobject value = env->CallStaticObjectMethod(systemClass, getProperty, key);
    bool threw = env->ExceptionCheck();
    env->DeleteLocalRef(key);
    env->DeleteLocalRef(systemClass);
    if (threw || value == nullptr) return nullptr;
    // Kept for the whole run, past the local frame it was made in.
    platformEncoding = static_cast<jstring>(env->NewGlobalRef(value));
    env->DeleteLocalRef(value);
    return platformEncoding;
}

}  // namespace

jstring ToJavaString(JNIEnv* env, const char* text)
{
    jsize length = static_cast<jsize>(strlen(text));
    jstring encoding = PlatformEncoding(env);
    if (env->ExceptionOccurred() != nullptr) return nullptr;
    jclass stringClass = env->FindClass("java/lang/String");
    if (stringClass == nullptr) return nullptr;
    jmethodID constructor = encoding != nullptr
        ? env->GetMethodID(stringClass, "<init>", "([BLjava/lang/String;)V")
        : env->GetMethodID(stringClass, "<init>", "([B)V");
    if (constructor == nullptr) return nullptr;
    jbyteArray bytes = env->NewByteArray(length);
    if (bytes == nullptr) return nullptr;
    env->SetByteArrayRegion(bytes, 0, length, reinterpret_cast<const jbyte*>(text));
    jstring result = nullptr;
    if (env->ExceptionOccurred() == nullptr) {
        // Since Java 18 the default encoding is UTF-8 everywhere, not the
        // platform's that these bytes are in.
        jobject made = encoding != nullptr
            ? env->NewObject(stringClass, constructor, bytes, encoding)
            : env->NewObject(stringClass, constructor, bytes);
        result = env->ExceptionCheck() ? nullptr : static_cast<jstring>(made);
    }
    // One string per argument: nothing else of it may stay behind.
    env->DeleteLocalRef(bytes);
    env->DeleteLocalRef(stringClass);
    return result;
}

jobjectArray ToJavaStringArray(JNIEnv* env, char** texts, int count)
{
    jclass stringClass = env->FindClass("java/lang/String");
    if (stringClass == nullptr) return nullptr;
    jobjectArray array = env->NewObjectArray(count, stringClass, nullptr);
    if (array == nullptr) return nullptr;
    for (int i = 0; i < count; i++) {
        jstring text = ToJavaString(env, texts[i]);
        if (text == nullptr) return nullptr;
        env->SetObjectArrayElement(array, i, text);
        env->DeleteLocalRef(text);
    }
    return array;
}

jclass LoadMainClass(JNIEnv* env, const char* name)
{
    size_t length = strlen(name);
    char* slashed = static_cast<char*>(AllocOrDie(length + 1));
    int64_t start = traceEnabled ? ReadTimer() : 0;
    for (size_t i = 0; i <= length; i++) slashed[i] = name[i] == '.' ? '/' : name[i];
    jclass mainClass = env->FindClass(slashed);
    free(slashed);
    if (traceEnabled) {
        int64_t end = ReadTimer();
        printf("%ld micro seconds to load main class\n",
               static_cast<long>(static_cast<int32_t>(TimerToMicros(end - start))));
        printf("----_JAVA_LAUNCHER_DEBUG----\n");
    }
    return mainClass;
}

namespace {

// The jar opened as a java.util.jar.JarFile; null with an exception
// pending when it does not open.
jobject OpenJar(JNIEnv* env, jclass jarClass, const char* jarFile)
{
    jmethodID constructor = env->GetMethodID(jarClass, "<init>", "(Ljava/lang/String;)V");
    if (constructor == nullptr) return nullptr;
    jstring path = ToJavaString(env, jarFile);
    if (path == nullptr) return nullptr;
    return env->NewObject(jarClass, constructor, path);
}

jstring ReadOpenJarAttribute(JNIEnv* env, jclass jarClass, jobject jar, const char* name)
{
    jmethodID getManifest = env->GetMethodID(jarClass, "getManifest", "()Ljava/util/jar/Manifest;");
    if (getManifest == nullptr) return nullptr;
    jobject manifest = env->CallObjectMethod(jar, getManifest);
    if (env->ExceptionCheck() || manifest == nullptr) return nullptr;

    jclass manifestClass = env->GetObjectClass(manifest);
    if (manifestClass == nullptr) return nullptr;
    jmethodID getMainAttributes =
        env->GetMethodID(manifestClass, "getMainAttributes", "()Ljava/util/jar/Attributes;");
    if (getMainAttributes == nullptr) return nullptr;
    jobject attributes = env->CallObjectMethod(manifest, getMainAttributes);
    if (env->ExceptionCheck() || attributes == nullptr) return nullptr;

    jclass attributesClass = env->GetObjectClass(attributes);
    if (attributesClass == nullptr) return nullptr;
    jmethodID getValue =
        env->GetMethodID(attributesClass, "getValue", "(Ljava/lang/String;)Ljava/lang/String;");
    if (getValue == nullptr) return nullptr;
    jstring key = ToJavaString(env, name);
    if (key == nullptr) return nullptr;
    return static_cast<jstring>(env->CallObjectMethod(attributes, getValue, key));
}

// Closes the jar. An exception the reading left is pending again after it,
// the very same, for the caller to describe; one of the close itself is
// dropped, since a jar that does not close has still been read.
void CloseJar(JNIEnv* env, jclass jarClass, jobject jar)
{
    jthrowable pending = env->ExceptionOccurred();
    env->ExceptionClear();
    jmethodID close = env->GetMethodID(jarClass, "close", "()V");
    if (close != nullptr) env->CallVoidMethod(jar, close);
    env->ExceptionClear();
    if (pending != nullptr) env->Throw(pending);
}

// Room for the local references the reading makes: the classes, the path
// and key strings, the jar, its manifest and attributes, the saved exception.
const jint kReadingReferences = 16;

}  // namespace

jstring ReadJarAttribute(JNIEnv* env, const char* jarFile, const char* name)
{
    // This thread goes on to run main, which never returns to Java: a local
    // reference left here would keep the jar from being collected, and its
    // file open, for the whole run.
    if (env->PushLocalFrame(kReadingReferences) != 0) return nullptr;
    jclass jarClass = env->FindClass("java/util/jar/JarFile");
    jobject jar = jarClass != nullptr ? OpenJar(env, jarClass, jarFile) : nullptr;
    jstring value = nullptr;
    if (jar != nullptr) {
        value = ReadOpenJarAttribute(env, jarClass, jar, name);
        CloseJar(env, jarClass, jar);
    }
    return static_cast<jstring>(env->PopLocalFrame(value));
}

jstring ReadJarMainClass(JNIEnv* env, const char* jarFile)
{
    return ReadJarAttribute(env, jarFile, "Main-Class");
}

namespace {

// The module of that name in the boot layer, which the virtual machine
// resolved with it as its root; null after the message that it is not
// there, or with an exception pending.
jobject FindBootModule(JNIEnv* env, const char* module)
{
    jclass layerClass = env->FindClass("java/lang/ModuleLayer");
    if (layerClass == nullptr) return nullptr;
    jmethodID boot = env->GetStaticMethodID(layerClass, "boot", "()Ljava/lang/ModuleLayer;");
    if (boot == nullptr) return nullptr;
    jobject layer = env->CallStaticObjectMethod(layerClass, boot);
    if (env->ExceptionCheck() || layer == nullptr) return nullptr;
    jmethodID findModule =
        env->GetMethodID(layerClass, "findModule", "(Ljava/lang/String;)Ljava/util/Optional;");
    if (findModule == nullptr) return nullptr;
    jstring name = env->NewStringUTF(module);
    if (name == nullptr) return nullptr;
    jobject found = env->CallObjectMethod(layer, findModule, name);
    if (env->ExceptionCheck() || found == nullptr) return nullptr;
    jclass optionalClass = env->FindClass("java/util/Optional");
    if (optionalClass == nullptr) return nullptr;
    jmethodID orElse =
        env->GetMethodID(optionalClass, "orElse", "(Ljava/lang/Object;)Ljava/lang/Object;");
    if (orElse == nullptr) return nullptr;
    jobject moduleObject = env->CallObjectMethod(found, orElse, nullptr);
    if (env->ExceptionCheck()) return nullptr;
    if (moduleObject == nullptr) fprintf(stderr, "Error: Module %s not found\n", module);
    return moduleObject;
}

// The descriptor's main class, or null: with an exception pending, or
// after the message that the module names none.
jstring DescriptorMainClass(JNIEnv* env, jobject moduleObject, const char* module)
{
    jclass moduleClass = env->GetObjectClass(moduleObject);
    if (moduleClass == nullptr) return nullptr;
    jmethodID getDescriptor =
        env->GetMethodID(moduleClass, "getDescriptor", "()Ljava/lang/module/ModuleDescriptor;");
    if (getDescriptor == nullptr) return nullptr;
    jobject descriptor = env->CallObjectMethod(moduleObject, getDescriptor);
    if (env->ExceptionCheck() || descriptor == nullptr) return nullptr;
    jclass descriptorClass = env->GetObjectClass(descriptor);
    jmethodID mainClass = env->GetMethodID(descriptorClass, "mainClass", "()Ljava/util/Optional;");
    if (mainClass == nullptr) return nullptr;
    jobject optional = env->CallObjectMethod(descriptor, mainClass);
    if (env->ExceptionCheck() || optional == nullptr) return nullptr;
    jmethodID orElse = env->GetMethodID(env->GetObjectClass(optional), "orElse",
                                        "(Ljava/lang/Object;)Ljava/lang/Object;");
    if (orElse == nullptr) return nullptr;
    jobject name = env->CallObjectMethod(optional, orElse, nullptr);
    if (env->ExceptionCheck()) return nullptr;
    if (name == nullptr) {
        fprintf(stderr,
                "module %s does not have a ModuleMainClass attribute, use -m <module>/<main-class>\n",
                module);
    }
    return static_cast<jstring>(name);
}

}  // namespace

jclass LoadModuleMainClass(JNIEnv* env, const char* module, const char* className)
{
    jobject moduleObject = FindBootModule(env, module);
    if (moduleObject == nullptr) {
        if (env->ExceptionOccurred() != nullptr) env->ExceptionDescribe();
        return nullptr;
    }
    jstring name = className != nullptr ? ToJavaString(env, className)
                                        : DescriptorMainClass(env, moduleObject, module);
    if (name == nullptr) {
        if (env->ExceptionOccurred() != nullptr) env->ExceptionDescribe();
        return nullptr;
    }
    jclass classClass = env->FindClass("java/lang/Class");
    jmethodID forName = classClass == nullptr ? nullptr
        : env->GetStaticMethodID(classClass, "forName",
                                 "(Ljava/lang/Module;Ljava/lang/String;)Ljava/lang/Class;");
    jobject found = forName == nullptr ? nullptr
        : env->CallStaticObjectMethod(classClass, forName, moduleObject, name);
    if (env->ExceptionCheck()) {
        env->ExceptionDescribe();
        return nullptr;
    }
    if (found == nullptr) {
        const char* text = env->GetStringUTFChars(name, nullptr);
        fprintf(stderr, "Error: Could not find or load main class %s in module %s\n",
                text != nullptr ? text : "", module);
        if (text != nullptr) env->ReleaseStringUTFChars(name, text);
        return nullptr;
    }
    return static_cast<jclass>(found);
}

namespace {

struct MainForm {
    bool isStatic;
    bool takesArguments;
};

const char kArgumentsSignature[] = "([Ljava/lang/String;)V";

// Tried in this order; the first form the class has is its main.
const MainForm kMainForms[] = {
    {true, true},
    {false, true},
    {true, false},
    {false, false},
};

// Whether the pending exception says only that no such method exists; it
// is then cleared.
bool ClearNoSuchMethod(JNIEnv* env)
{
    jthrowable pending = env->ExceptionOccurred();
    if (pending == nullptr) return true;
    env->ExceptionClear();
    jclass noSuchMethod = env->FindClass("java/lang/NoSuchMethodError");
    bool isAbsence = noSuchMethod != nullptr && env->IsInstanceOf(pending, noSuchMethod);
    if (!isAbsence) {
        // Pending again, for the caller to describe.
        if (noSuchMethod == nullptr) env->ExceptionClear();
        env->Throw(pending);
    }
    return isAbsence;
}

// JNI finds a method whatever its access; the runtime runs no private
// main. With an exception pending the answer does not count.
bool IsPrivate(JNIEnv* env, jclass mainClass, jmethodID method, bool isStatic)
{
    const jint kPrivate = 0x0002;  // java.lang.reflect.Modifier.PRIVATE
    jobject reflected = env->ToReflectedMethod(mainClass, method, isStatic);
    if (reflected == nullptr) return false;
    jclass methodClass = env->GetObjectClass(reflected);
    jmethodID getModifiers = env->GetMethodID(methodClass, "getModifiers", "()I");
    jint modifiers = getModifiers != nullptr ? env->CallIntMethod(reflected, getModifiers) : 0;
    env->DeleteLocalRef(methodClass);
    env->DeleteLocalRef(reflected);
    return (modifiers & kPrivate) != 0;
}

}  // namespace

bool FindMainMethod(JNIEnv* env, jclass mainClass, MainMethod* main)
{
    *main = MainMethod{nullptr, true, true};
    for (const MainForm& form : kMainForms) {
        const char* signature = form.takesArguments ? kArgumentsSignature : "()V";
        jmethodID method = form.isStatic ? env->GetStaticMethodID(mainClass, "main", signature)
                                         : env->GetMethodID(mainClass, "main", signature);
        if (method == nullptr) {
            if (!ClearNoSuchMethod(env)) return false;
            continue;
        }
        bool isPrivate = IsPrivate(env, mainClass, method, form.isStatic);
        if (env->ExceptionCheck()) return false;
        if (!isPrivate) {
            *main = MainMethod{method, form.isStatic, form.takesArguments};
            return true;
        }
    }
    return true;
}

void CallMainMethod(JNIEnv* env, jclass mainClass, const MainMethod& main, jobjectArray arguments)
{
    if (main.isStatic) {
        if (main.takesArguments) env->CallStaticVoidMethod(mainClass, main.method, arguments);
        else env->CallStaticVoidMethod(mainClass, main.method);
        return;
    }
    jmethodID constructor = env->GetMethodID(mainClass, "<init>", "()V");
    if (constructor == nullptr) return;
    jobject instance = env->NewObject(mainClass, constructor);
    if (env->ExceptionCheck() || instance == nullptr) return;
    if (main.takesArguments) env->CallVoidMethod(instance, main.method, arguments);
    else env->CallVoidMethod(instance, main.method);
}
