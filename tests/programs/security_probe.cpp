// The descriptors tether gives what it makes on Windows, and its judgement
// of descriptors found, in memory, since Wine keeps none on a file.
//   security_probe <name>        the service named <name>; for a folder,
//                                then for a file, one line per fact:
//     <kind>: owner <whose>
//     <kind>: protected, <n> entries        (or "inherits")
//     <kind>: allow <mask> inherit <flags> <whose>
//   the mask and flags in hex; whose: SYSTEM, Administrators, user (the
//   process's own), service (the named service's), or the SID's text
//   security_probe sid <name>... the SID of each service name
//   security_probe judge <name> <descriptor>...  the service named, each
//                                descriptor in SDDL with {user} and
//                                {service} standing for those SIDs:
//     owner trusted|untrusted, others write|only trusted write
#include <windows.h>

#include <sddl.h>
#include <stdio.h>
#include <string.h>

#include <string>

#include "os/os.h"
#include "os/win/security.h"

namespace {

BYTE processUser[SECURITY_MAX_SID_SIZE];
BYTE service[SECURITY_MAX_SID_SIZE];

bool SameAs(PSID sid, WELL_KNOWN_SID_TYPE type)
{
    BYTE known[SECURITY_MAX_SID_SIZE];
    DWORD size = sizeof known;
    return CreateWellKnownSid(type, nullptr, known, &size) && EqualSid(sid, known);
}

bool ReadProcessUser()
{
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
    union {
        TOKEN_USER user;
        BYTE bytes[sizeof(TOKEN_USER) + SECURITY_MAX_SID_SIZE];
    } buffer;
    DWORD size = 0;
    bool read = GetTokenInformation(token, TokenUser, &buffer, sizeof buffer, &size) &&
                CopySid(sizeof processUser, processUser, buffer.user.User.Sid);
    CloseHandle(token);
    return read;
}

std::string SidText(PSID sid)
{
    char* text = nullptr;
    std::string copy = ConvertSidToStringSidA(sid, &text) ? text : "(unreadable)";
    LocalFree(text);
    return copy;
}

std::string Whose(PSID sid)
{
    if (SameAs(sid, WinLocalSystemSid)) return "SYSTEM";
    if (SameAs(sid, WinBuiltinAdministratorsSid)) return "Administrators";
    if (EqualSid(sid, processUser)) return "user";
    if (EqualSid(sid, service)) return "service";
    return SidText(sid);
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
    PSID owner = nullptr;
    ACL_SIZE_INFORMATION sizes = {};
    bool read = GetSecurityDescriptorControl(descriptor, &control, &revision) &&
                GetSecurityDescriptorOwner(descriptor, &owner, &defaulted) &&
                GetSecurityDescriptorDacl(descriptor, &present, &list, &defaulted) && present &&
                list != nullptr &&
                GetAclInformation(list, &sizes, sizeof sizes, AclSizeInformation);
    if (!read) {
        printf("%s: no access list\n", kind);
        FreePrivateSecurity(&attributes);
        return false;
    }
    printf("%s: owner %s\n", kind, owner != nullptr ? Whose(owner).c_str() : "(none)");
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
        printf("%s: allow 0x%lx inherit 0x%x %s\n", kind, entry->Mask, header->AceFlags,
               Whose(&entry->SidStart).c_str());
    }
    FreePrivateSecurity(&attributes);
    return true;
}

void Replace(std::string* text, const std::string& from, const std::string& to)
{
    for (size_t at = text->find(from); at != std::string::npos; at = text->find(from, at)) {
        text->replace(at, from.size(), to);
        at += to.size();
    }
}

bool Judge(const char* written)
{
    std::string text = written;
    Replace(&text, "{user}", SidText(processUser));
    Replace(&text, "{service}", SidText(service));
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorA(text.c_str(), SDDL_REVISION_1,
                                                              &descriptor, nullptr)) {
        printf("unreadable %s (%lu)\n", text.c_str(), GetLastError());
        return false;
    }
    TrustedSids trusted;
    if (!ReadTrustedSids(&trusted)) {
        printf("no trusted accounts (%lu)\n", GetLastError());
        return false;
    }
    bool ownerTrusted = false;
    bool othersMayWrite = false;
    JudgeDescriptor(descriptor, trusted, &ownerTrusted, &othersMayWrite);
    LocalFree(descriptor);
    printf("owner %s, %s\n", ownerTrusted ? "trusted" : "untrusted",
           othersMayWrite ? "others write" : "only trusted write");
    return true;
}

bool NameService(const char* name)
{
    OsSetServiceName(name);
    return ServiceSid(name, service);
}

}  // namespace

int main(int argc, char** argv)
{
    if (!ReadProcessUser() || argc < 2) return 2;
    bool done = true;
    if (strcmp(argv[1], "sid") == 0) {
        for (int i = 2; i < argc; i++) {
            BYTE sid[SECURITY_MAX_SID_SIZE];
            done = ServiceSid(argv[i], sid) && done;
            printf("%s\n", done ? SidText(sid).c_str() : "(not made)");
        }
    } else if (strcmp(argv[1], "judge") == 0 && argc >= 3) {
        if (!NameService(argv[2])) return 2;
        for (int i = 3; i < argc; i++) done = Judge(argv[i]) && done;
    } else {
        if (!NameService(argv[1])) return 2;
        done = Show("folder", privateFolder);
        done = Show("file", privateFile) && done;
    }
    return done ? 0 : 1;
}
