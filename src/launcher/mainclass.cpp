#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "launcher/launcher_private.h"

jstring ToJavaString(JNIEnv* env, const char* text)
{
    jsize length = static_cast<jsize>(strlen(text));
    jclass stringClass = env->FindClass("java/lang/String");
    if (stringClass == nullptr) return nullptr;
    jmethodID constructor = env->GetMethodID(stringClass, "<init>", "([B)V");
    if (constructor == nullptr) return nullptr;
    jbyteArray bytes = env->NewByteArray(length);
    if (bytes == nullptr) return nullptr;
    // The runtime's default encoding decodes the platform's bytes.
    env->SetByteArrayRegion(bytes, 0, length, reinterpret_cast<const jbyte*>(text));
    jstring result = nullptr;
    if (env->ExceptionOccurred() == nullptr) {
        result = static_cast<jstring>(env->NewObject(stringClass, constructor, bytes));
    }
    env->DeleteLocalRef(bytes);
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

jstring ReadJarAttribute(JNIEnv* env, const char* jarFile, const char* name)
{
    jclass jarClass = env->FindClass("java/util/jar/JarFile");
    if (jarClass == nullptr) return nullptr;
    jmethodID constructor = env->GetMethodID(jarClass, "<init>", "(Ljava/lang/String;)V");
    if (constructor == nullptr) return nullptr;
    jstring path = ToJavaString(env, jarFile);
    if (path == nullptr) return nullptr;
    jobject jar = env->NewObject(jarClass, constructor, path);
    if (jar == nullptr) return nullptr;

    jmethodID getManifest = env->GetMethodID(jarClass, "getManifest", "()Ljava/util/jar/Manifest;");
    if (getManifest == nullptr) return nullptr;
    jobject manifest = env->CallObjectMethod(jar, getManifest);
    if (manifest == nullptr) return nullptr;

    jclass manifestClass = env->GetObjectClass(manifest);
    if (manifestClass == nullptr) return nullptr;
    jmethodID getMainAttributes =
        env->GetMethodID(manifestClass, "getMainAttributes", "()Ljava/util/jar/Attributes;");
    if (getMainAttributes == nullptr) return nullptr;
    jobject attributes = env->CallObjectMethod(manifest, getMainAttributes);
    if (attributes == nullptr) return nullptr;

    jclass attributesClass = env->GetObjectClass(attributes);
    if (attributesClass == nullptr) return nullptr;
    jmethodID getValue =
        env->GetMethodID(attributesClass, "getValue", "(Ljava/lang/String;)Ljava/lang/String;");
    if (getValue == nullptr) return nullptr;
    jstring key = ToJavaString(env, name);
    if (key == nullptr) return nullptr;
    return static_cast<jstring>(env->CallObjectMethod(attributes, getValue, key));
}

jstring ReadJarMainClass(JNIEnv* env, const char* jarFile)
{
    return ReadJarAttribute(env, jarFile, "Main-Class");
}
