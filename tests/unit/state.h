// Every subsystem's process-wide state back to its start-up values.
#pragma once

#include "base/base.h"
#include "config/config.h"
#include "launcher/launcher.h"
#include "launcher/startcache.h"
#include "service/service.h"

inline void ResetSharedState()
{
    ResetBaseState();
    ResetConfigState();
    ResetServiceState();
    ResetLauncherState();
    ResetStartCacheState();
}
