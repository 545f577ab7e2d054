// Every subsystem's process-wide state back to its start-up values.
#pragma once

#include "base/base.h"
#include "config/config.h"
#include "launcher/launcher.h"
#include "service/service.h"
#include "startcache/startcache.h"

inline void ResetSharedState()
{
    ResetBaseState();
    ResetConfigState();
    ResetServiceState();
    ResetLauncherState();
    ResetStartCacheState();
}
