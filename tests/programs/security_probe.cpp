// Builds the descriptors that tether gives the folders and files it makes
// on Windows and reads them back in memory, since Wine keeps none on a
// file. One line per fact, for a folder, then for a file:
//   <kind>: protected, <n> entries        (or "inherits")
//   <kind>: allow <mask> inherit <flags> <whose>
// the mask and flags in hex; whose: SYSTEM, Administrators, user (the
// process's own), or the SID's text.
#include <windows.h>

#include <sddl.h>
#include <stdio.h>

#include "os/win/security.h"

namespace {

bool SameAs(PSID sid, WELL_KNOWN_SID_TYPE type)
{
    BYTE known[SECURITY_MAX_SID_SIZE];
    DWORD size = sizeof known;
    return CreateWellKnownSid(type, nullptr, known, &size) && EqualSid(sid, known);
}

bool ProcessUser(PSID sid)
{
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
    union {
        TOKEN_USER user;
        BYTE bytes[sizeof(TOKEN_USER) + SECURITY_MAX_SID_SIZE];
    } buffer;
    DWORD size = 0;
    bool same = GetTokenInformation(token, TokenUser, &buffer, sizeof buffer, &size) &&
                EqualSid(sid, buffer.user.User.Sid);
    CloseHandle(token);
    return same;
}

void PrintWhose(PSID sid)
{
    if (SameAs(sid, WinLocalSystemSid)) {
        printf("SYSTEM\n");
    } else if (SameAs(sid, WinBuiltinAdministratorsSid)) {
        printf("Administrators\n");
    } else if (ProcessUser(sid)) {
        printf("user\n");
    } else {
        char* text = nullptr;
        printf("%s\n", ConvertSidToStringSidA(sid, &text) ? text : "(unreadable)");
        LocalFree(text);
    }
}

bool Show(const char* kind, PrivateObject object)
{
    SECURITY_ATTRIBUTES attributes;
    if (!MakePrivateSecurity(object, &attributes)) {
        printf("%s: not made (%lu)\n", kind, GetLastError());
        return false;
    }
    PSECURITY_DESCRIPTOR descriptor = attributes.lpSecurityDescriptor;
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    BOOL present = FALSE;
    BOOL defaulted = FALSE;
    ACL* list = nullptr;
    ACL_SIZE_INFORMATION sizes = {};
    bool read = GetSecurityDescriptorControl(descriptor, &control, &revision) &&
                GetSecurityDescriptorDacl(descriptor, &present, &list, &defaulted) && present &&
                list != nullptr &&
                GetAclInformation(list, &sizes, sizeof sizes, AclSizeInformation);
    if (!read) {
        printf("%s: no access list\n", kind);
        FreePrivateSecurity(&attributes);
        return false;
    }
    printf("%s: %s, %lu entries\n", kind, (control & SE_DACL_PROTECTED) ? "protected" : "inherits",
           sizes.AceCount);
    for (DWORD index = 0; index < sizes.AceCount; index++) {
        ACE_HEADER* header = nullptr;
        if (!GetAce(list, index, reinterpret_cast<void**>(&header))) continue;
        if (header->AceType != ACCESS_ALLOWED_ACE_TYPE) {
            printf("%s: entry of type %u\n", kind, header->AceType);
            continue;
        }
        ACCESS_ALLOWED_ACE* entry = reinterpret_cast<ACCESS_ALLOWED_ACE*>(header);
        printf("%s: allow 0x%lx inherit 0x%x ", kind, entry->Mask, header->AceFlags);
        PrintWhose(&entry->SidStart);
    }
    FreePrivateSecurity(&attributes);
    return true;
}

}  // namespace

int main()
{
    bool shown = Show("folder", privateFolder);
    shown = Show("file", privateFile) && shown;
    return shown ? 0 : 1;
}
