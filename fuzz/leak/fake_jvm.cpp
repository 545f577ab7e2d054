// A stand-in libjvm.so for the leak check: just enough of the invocation
// and native interfaces for one launch of a class or of a jar's main class,
// so that a whole run of tether ends cleanly under LeakSanitizer without a
// real runtime's own allocations in the way. It allocates nothing that
// outlives a call.
//
// Every line it writes starts with "fakejvm: " and goes to standard output:
//   fakejvm: option[<i>]=<text>     one per creation option
//   fakejvm: main <class> (<n> arguments)
//   fakejvm: <n> jars open, <n> local frames pushed
//   fakejvm: destroyed
// The second last counts the JarFiles made and not closed, and the local
// frames pushed and not popped, at the end.
// The option -Xfakejvm:refuse makes the creation fail with JNI_EINVAL; the
// class probe/Missing is not found (null, as if an exception were pending),
// nor the class loader that tether's shutdown slot needs, so that none is
// added; no system property is set.
// A JNI function it does not model prints "fakejvm: FATAL: unexpected JNI
// call" on standard error and aborts.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <jni.h>

namespace {

// Distinct addresses for the objects the launcher holds; their kind is
// their index.
enum ObjectKind {
    stringClass, mainClass, jarClass, manifestClass, attributesClass, systemClass,
    byteArray, argumentArray, text, jar, manifest, attributes, mainClassName,
    methodClass, reflectedMethod, kindCount
};
char objects[kindCount];
char methods[8];
jmethodID const closeMethod = reinterpret_cast<jmethodID>(&methods[2]);
int openJars;
int pushedFrames;

jobject Object(ObjectKind kind)
{
    return reinterpret_cast<jobject>(&objects[kind]);
}

ObjectKind KindOf(const void* object)
{
    return static_cast<ObjectKind>(static_cast<const char*>(object) - objects);
}

char lastClassName[256];
int argumentCount;

void Unexpected()
{
    fprintf(stderr, "fakejvm: FATAL: unexpected JNI call\n");
    abort();
}

jclass JNICALL FindClass(JNIEnv*, const char* name)
{
    if (strcmp(name, "java/lang/String") == 0) return static_cast<jclass>(Object(stringClass));
    if (strcmp(name, "java/util/jar/JarFile") == 0) return static_cast<jclass>(Object(jarClass));
    if (strcmp(name, "java/lang/System") == 0) return static_cast<jclass>(Object(systemClass));
    if (strcmp(name, "probe/Missing") == 0) return nullptr;
    if (strcmp(name, "java/security/SecureClassLoader") == 0) return nullptr;
    snprintf(lastClassName, sizeof lastClassName, "%s", name);
    return static_cast<jclass>(Object(mainClass));
}

jmethodID JNICALL GetMethodID(JNIEnv*, jclass type, const char* name, const char*)
{
    if (KindOf(type) == jarClass && strcmp(name, "close") == 0) return closeMethod;
    return reinterpret_cast<jmethodID>(&methods[0]);
}

jmethodID JNICALL GetStaticMethodID(JNIEnv*, jclass, const char*, const char*)
{
    return reinterpret_cast<jmethodID>(&methods[1]);
}

jclass JNICALL GetObjectClass(JNIEnv*, jobject object)
{
    if (KindOf(object) == manifest) return static_cast<jclass>(Object(manifestClass));
    if (KindOf(object) == reflectedMethod) return static_cast<jclass>(Object(methodClass));
    return static_cast<jclass>(Object(attributesClass));
}

jthrowable JNICALL ExceptionOccurred(JNIEnv*)
{
    return nullptr;
}

jboolean JNICALL ExceptionCheck(JNIEnv*)
{
    return JNI_FALSE;
}

jobject JNICALL ToReflectedMethod(JNIEnv*, jclass, jmethodID, jboolean)
{
    return Object(reflectedMethod);
}

// Method.getModifiers(): every main is public.
jint JNICALL CallIntMethodV(JNIEnv*, jobject, jmethodID, va_list)
{
    return 0x0001;
}

void JNICALL ExceptionDescribe(JNIEnv*)
{
}

void JNICALL ExceptionClear(JNIEnv*)
{
}

jint JNICALL PushLocalFrame(JNIEnv*, jint)
{
    pushedFrames++;
    return JNI_OK;
}

jobject JNICALL PopLocalFrame(JNIEnv*, jobject result)
{
    if (pushedFrames == 0) Unexpected();
    pushedFrames--;
    return result;
}

// JarFile.close() only.
void JNICALL CallVoidMethodV(JNIEnv*, jobject object, jmethodID method, va_list)
{
    if (KindOf(object) != jar || method != closeMethod) Unexpected();
    openJars--;
}

void JNICALL DeleteLocalRef(JNIEnv*, jobject)
{
}

jbyteArray JNICALL NewByteArray(JNIEnv*, jsize)
{
    return static_cast<jbyteArray>(Object(byteArray));
}

void JNICALL SetByteArrayRegion(JNIEnv*, jbyteArray, jsize, jsize, const jbyte*)
{
}

jobject JNICALL NewObjectV(JNIEnv*, jclass type, jmethodID, va_list)
{
    if (KindOf(type) != jarClass) return Object(text);
    openJars++;
    return Object(jar);
}

jobject JNICALL CallObjectMethodV(JNIEnv*, jobject object, jmethodID, va_list)
{
    switch (KindOf(object)) {
    case jar: return Object(manifest);
    case manifest: return Object(attributes);
    default: return Object(mainClassName);
    }
}

const char* JNICALL GetStringUTFChars(JNIEnv*, jstring, jboolean* isCopy)
{
    if (isCopy != nullptr) *isCopy = JNI_FALSE;
    return "probe.Main";
}

void JNICALL ReleaseStringUTFChars(JNIEnv*, jstring, const char*)
{
}

jobjectArray JNICALL NewObjectArray(JNIEnv*, jsize length, jclass, jobject)
{
    argumentCount = length;
    return static_cast<jobjectArray>(Object(argumentArray));
}

void JNICALL SetObjectArrayElement(JNIEnv*, jobjectArray, jsize, jobject)
{
}

jstring JNICALL NewStringUTF(JNIEnv*, const char*)
{
    return static_cast<jstring>(Object(text));
}

// No system property is set: the runtime names no platform encoding.
jobject JNICALL CallStaticObjectMethodV(JNIEnv*, jclass, jmethodID, va_list)
{
    return nullptr;
}

void JNICALL CallStaticVoidMethodV(JNIEnv*, jclass, jmethodID, va_list)
{
    printf("fakejvm: main %s (%d arguments)\n", lastClassName, argumentCount);
}

jint JNICALL DetachCurrentThread(JavaVM*)
{
    return JNI_OK;
}

jint JNICALL DestroyJavaVM(JavaVM*)
{
    printf("fakejvm: %d jars open, %d local frames pushed\n", openJars, pushedFrames);
    printf("fakejvm: destroyed\n");
    return JNI_OK;
}

// Every slot traps until it is given a function of its own.
template <typename Table>
void TrapAll(Table* table)
{
    void (*trap)() = Unexpected;
    void** slots = reinterpret_cast<void**>(table);
    for (size_t i = 0; i < sizeof(Table) / sizeof(void*); i++) {
        slots[i] = reinterpret_cast<void*>(trap);
    }
}

JNINativeInterface_ nativeTable;
JNIInvokeInterface_ invokeTable;
JNIEnv_ environment;
JavaVM_ machine;

}  // namespace

extern "C" JNIEXPORT jint JNICALL JNI_CreateJavaVM(JavaVM** vm, void** env, void* arguments)
{
    const JavaVMInitArgs* init = static_cast<const JavaVMInitArgs*>(arguments);
    for (jint i = 0; i < init->nOptions; i++) {
        printf("fakejvm: option[%d]=%s\n", static_cast<int>(i), init->options[i].optionString);
    }
    for (jint i = 0; i < init->nOptions; i++) {
        if (strcmp(init->options[i].optionString, "-Xfakejvm:refuse") == 0) return JNI_EINVAL;
    }

    TrapAll(&nativeTable);
    nativeTable.FindClass = FindClass;
    nativeTable.GetMethodID = GetMethodID;
    nativeTable.GetStaticMethodID = GetStaticMethodID;
    nativeTable.GetObjectClass = GetObjectClass;
    nativeTable.ExceptionOccurred = ExceptionOccurred;
    nativeTable.ExceptionCheck = ExceptionCheck;
    nativeTable.ToReflectedMethod = ToReflectedMethod;
    nativeTable.CallIntMethodV = CallIntMethodV;
    nativeTable.ExceptionDescribe = ExceptionDescribe;
    nativeTable.ExceptionClear = ExceptionClear;
    nativeTable.PushLocalFrame = PushLocalFrame;
    nativeTable.PopLocalFrame = PopLocalFrame;
    nativeTable.CallVoidMethodV = CallVoidMethodV;
    nativeTable.DeleteLocalRef = DeleteLocalRef;
    nativeTable.NewByteArray = NewByteArray;
    nativeTable.SetByteArrayRegion = SetByteArrayRegion;
    nativeTable.NewObjectV = NewObjectV;
    nativeTable.CallObjectMethodV = CallObjectMethodV;
    nativeTable.GetStringUTFChars = GetStringUTFChars;
    nativeTable.ReleaseStringUTFChars = ReleaseStringUTFChars;
    nativeTable.NewObjectArray = NewObjectArray;
    nativeTable.SetObjectArrayElement = SetObjectArrayElement;
    nativeTable.CallStaticVoidMethodV = CallStaticVoidMethodV;
    nativeTable.NewStringUTF = NewStringUTF;
    nativeTable.CallStaticObjectMethodV = CallStaticObjectMethodV;
    TrapAll(&invokeTable);
    invokeTable.DetachCurrentThread = DetachCurrentThread;
    invokeTable.DestroyJavaVM = DestroyJavaVM;

    environment.functions = &nativeTable;
    machine.functions = &invokeTable;
    *vm = &machine;
    *env = &environment;
    return JNI_OK;
}

// Asked for JNI 1.1 defaults (the thread stack size), it answers none.
extern "C" JNIEXPORT jint JNICALL JNI_GetDefaultJavaVMInitArgs(void* arguments)
{
    if (static_cast<JavaVMInitArgs*>(arguments)->version != 0x00010001) Unexpected();
    return JNI_ERR;
}
