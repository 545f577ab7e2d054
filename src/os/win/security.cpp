#include "os/win/security.h"

#include <sddl.h>
#include <stdio.h>

namespace {

// The process's user as a SID string (S-1-5-18 for LocalSystem, the
// virtual account's own for NT SERVICE\<name>); release it with LocalFree.
char* ProcessUserSid()
{
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return nullptr;
    // The record and its SID, which is never longer than the system's maximum.
    union {
        TOKEN_USER user;
        BYTE bytes[sizeof(TOKEN_USER) + SECURITY_MAX_SID_SIZE];
    } buffer;
    DWORD size = 0;
    char* text = nullptr;
    bool read = GetTokenInformation(token, TokenUser, &buffer, sizeof buffer, &size) &&
                ConvertSidToStringSidA(buffer.user.User.Sid, &text);
    DWORD error = GetLastError();
    CloseHandle(token);
    SetLastError(error);
    return read ? text : nullptr;
}

}  // namespace

bool MakePrivateSecurity(PrivateObject object, SECURITY_ATTRIBUTES* attributes)
{
    char* user = ProcessUserSid();
    if (user == nullptr) return false;
    // P: the list is protected from what the parent would pass on; OICI:
    // a folder's entries pass on to the files and folders made in it.
    const char* inherit = object == privateFolder ? "OICI" : "";
    char text[256];
    int length = snprintf(text, sizeof text, "D:P(A;%s;FA;;;SY)(A;%s;FA;;;BA)(A;%s;FA;;;%s)",
                          inherit, inherit, inherit, user);
    LocalFree(user);
    if (length < 0 || static_cast<size_t>(length) >= sizeof text) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return false;
    }
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorA(text, SDDL_REVISION_1, &descriptor,
                                                              nullptr)) {
        return false;
    }
    attributes->nLength = sizeof *attributes;
    attributes->lpSecurityDescriptor = descriptor;
    attributes->bInheritHandle = FALSE;
    return true;
}

void FreePrivateSecurity(SECURITY_ATTRIBUTES* attributes)
{
    DWORD error = GetLastError();
    LocalFree(attributes->lpSecurityDescriptor);
    attributes->lpSecurityDescriptor = nullptr;
    SetLastError(error);
}
