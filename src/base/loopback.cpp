#include <string.h>

#include "base/base.h"

bool ReachesLoopback(const uint8_t* address, size_t length)
{
    static const uint8_t kLoopback[4] = {127, 0, 0, 1};
    static const uint8_t kAny[4] = {0, 0, 0, 0};
    static const uint8_t kMappedPrefix[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
    static const uint8_t kAny6[16] = {};
    if (length == 4) return memcmp(address, kLoopback, 4) == 0 || memcmp(address, kAny, 4) == 0;
    // Also keeps the 16-byte compares below within the address; ::1 passes here but matches
    // neither form.
    if (length != 16) return false;
    if (memcmp(address, kAny6, 16) == 0) return true;
    // An IPv6 socket open to IPv4 takes 127.0.0.1 at its mapped forms.
    return memcmp(address, kMappedPrefix, 12) == 0 && ReachesLoopback(address + 12, 4);
}
