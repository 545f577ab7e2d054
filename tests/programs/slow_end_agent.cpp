// A runtime agent whose VM-death event says "vm death" and then waits
// three seconds: the runtime's own end, which comes after its shutdown
// hooks, then lasts long enough for a test to send a stop into it.
#include <jvmti.h>
#include <stdio.h>
#include <unistd.h>

namespace {

void JNICALL OnVmDeath(jvmtiEnv*, JNIEnv*)
{
    printf("vm death\n");
    fflush(stdout);
    sleep(3);
}

}  // namespace

extern "C" JNIEXPORT jint JNICALL Agent_OnLoad(JavaVM* vm, char*, void*)
{
    jvmtiEnv* jvmti = nullptr;
    if (vm->GetEnv(reinterpret_cast<void**>(&jvmti), JVMTI_VERSION_1_0) != JNI_OK) return JNI_ERR;
    jvmtiEventCallbacks callbacks = {};
    callbacks.VMDeath = OnVmDeath;
    if (jvmti->SetEventCallbacks(&callbacks, sizeof callbacks) != JVMTI_ERROR_NONE) return JNI_ERR;
    jvmtiError enabled = jvmti->SetEventNotificationMode(JVMTI_ENABLE, JVMTI_EVENT_VM_DEATH, nullptr);
    return enabled == JVMTI_ERROR_NONE ? JNI_OK : JNI_ERR;
}
