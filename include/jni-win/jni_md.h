/* Machine-dependent JNI types for Windows (32- and 64-bit), for the JDK's jni.h.
   Windows runtimes call their exported entry points with the stdcall
   convention; on x86-64 the compiler treats it as the one native convention. */
#ifndef TETHER_JNI_MD_H
#define TETHER_JNI_MD_H

#define JNIEXPORT __declspec(dllexport)
#define JNIIMPORT __declspec(dllimport)
#define JNICALL __stdcall

/* long is 32 bits wide on both Windows targets. */
typedef long jint;
typedef long long jlong;
typedef signed char jbyte;

#endif
