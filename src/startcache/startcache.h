// The start cache: a class-data archive (Java 13 to 23) or an ahead-of-time
// cache (Java 24 on) that tether makes, keys and verifies for the
// application, in the folder that [java] startcache names. The launcher
// calls these three steps; everything runs on the launcher's thread, apart
// from the finishing step, which may also run at process exit on the thread
// that ends the process.
#pragma once

#include <jni.h>

// Right before the virtual machine is created: adds the cache's options to
// the option list, or nothing. Never fails a start.
void PrepareStartCache();
// Once the virtual machine exists, before main: in the run that makes a
// cache, notes the jars that the class path's manifests add (Class-Path),
// so that a change to them is noticed too. Leaves no exception pending.
void NoteStartCacheManifests(JNIEnv* env);
// Once the virtual machine is gone: completes the cache that the run made.
// Runs at most once; also registered to run at process exit.
void FinishStartCache();

// Back to the state at process start, for tests.
void ResetStartCacheState();
