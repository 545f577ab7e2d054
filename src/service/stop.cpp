#include <stdio.h>
#include <string.h>

#include "service/service.h"

void RequestStop()
{
    static const uint8_t kLoopback[4] = {127, 0, 0, 1};
    OsSocket socket = OsOpenStreamSocket();

    uint16_t port = static_cast<uint16_t>(serviceConfig.stopPort & 0xffff);
    const uint8_t portBytes[2] = {static_cast<uint8_t>(port >> 8), static_cast<uint8_t>(port)};
    // The trace shows the destination's fields as they lie in memory, in
    // network order, read back in the machine's own order.
    uint32_t addressField;
    uint16_t portField;
    memcpy(&addressField, kLoopback, sizeof addressField);
    memcpy(&portField, portBytes, sizeof portField);
    printf("%lx %lx %hx \n", static_cast<unsigned long>(serviceConfig.stopPort),
           static_cast<unsigned long>(addressField), portField);

    if (!OsConnect(socket, kLoopback, port)) {
        uint32_t error = OsLastError();
        fprintf(stderr, "connect failed: %u\n", error);
        OsCloseSocket(socket);
        return;
    }
    // The connection alone is the request; keeping it open would only leak
    // one socket per stop request.
    OsCloseSocket(socket);
}
