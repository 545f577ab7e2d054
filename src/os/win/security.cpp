#include "os/win/security.h"

// WIN32_LEAN_AND_MEAN leaves the hash functions out.
#include <wincrypt.h>

#include <aclapi.h>
#include <sddl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <initializer_list>

#include "os/os.h"
#include "os/win/wide.h"

namespace {

// The service's own SID, once the configuration has named the service.
// Written by the entry's thread before any other thread exists; read by
// every thread after.
BYTE serviceSid[SECURITY_MAX_SID_SIZE];
bool serviceSidKnown;

// The rights that change what an object holds or who may: write data (a
// folder: add a file), append (a folder: add a subfolder), delete a child,
// change the entries or the owner, and the generic forms.
const ACCESS_MASK kChangingRights = FILE_WRITE_DATA | FILE_APPEND_DATA | FILE_DELETE_CHILD |
                                    WRITE_DAC | WRITE_OWNER | GENERIC_WRITE | GENERIC_ALL;

// The token's user into sid.
bool ReadProcessUser(BYTE (&sid)[SECURITY_MAX_SID_SIZE])
{
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
    // The record and its SID, which is never longer than the system's maximum.
    union {
        TOKEN_USER user;
        BYTE bytes[sizeof(TOKEN_USER) + SECURITY_MAX_SID_SIZE];
    } buffer;
    DWORD size = 0;
    bool read = GetTokenInformation(token, TokenUser, &buffer, sizeof buffer, &size) &&
                CopySid(sizeof sid, sid, buffer.user.User.Sid);
    DWORD error = GetLastError();
    CloseHandle(token);
    SetLastError(error);
    return read;
}

// Whether the token holds the administrators' group enabled and as an
// owner it may give what it makes: an elevated administrator, LocalSystem.
bool MayOwnAsAdministrators()
{
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
    DWORD size = 0;
    GetTokenInformation(token, TokenGroups, nullptr, 0, &size);
    TOKEN_GROUPS* groups = size != 0 ? static_cast<TOKEN_GROUPS*>(malloc(size)) : nullptr;
    bool may = false;
    BYTE administrators[SECURITY_MAX_SID_SIZE];
    DWORD sidSize = sizeof administrators;
    if (groups != nullptr && GetTokenInformation(token, TokenGroups, groups, size, &size) &&
        CreateWellKnownSid(WinBuiltinAdministratorsSid, nullptr, administrators, &sidSize)) {
        const DWORD wanted = SE_GROUP_OWNER | SE_GROUP_ENABLED;
        for (DWORD i = 0; i < groups->GroupCount && !may; i++) {
            may = (groups->Groups[i].Attributes & wanted) == wanted &&
                  EqualSid(groups->Groups[i].Sid, administrators);
        }
    }
    free(groups);
    CloseHandle(token);
    return may;
}

// Appends "(A;<inherit>;FA;;;<sid>)" to text; false when it does not fit.
bool AppendEntry(char* text, size_t size, const char* inherit, PSID sid)
{
    char* sidText = nullptr;
    if (!ConvertSidToStringSidA(sid, &sidText)) return false;
    size_t used = strlen(text);
    int length = snprintf(text + used, size - used, "(A;%s;FA;;;%s)", inherit, sidText);
    LocalFree(sidText);
    if (length >= 0 && static_cast<size_t>(length) < size - used) return true;
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return false;
}

// Whether an entry for this SID stands for whoever made or owns the
// object: CREATOR OWNER and CREATOR GROUP become the maker's on what is
// made inside (who must have had the right to make it), OWNER RIGHTS the
// owner's, which is judged on its own.
bool StandsForMakerOrOwner(PSID sid)
{
    static const WELL_KNOWN_SID_TYPE kTypes[] = {WinCreatorOwnerSid, WinCreatorGroupSid,
                                                 WinCreatorOwnerRightsSid};
    for (WELL_KNOWN_SID_TYPE type : kTypes) {
        if (IsWellKnownSid(sid, type)) return true;
    }
    return false;
}

bool Trusted(const TrustedSids& trusted, PSID sid)
{
    for (DWORD i = 0; i < trusted.count; i++) {
        if (EqualSid(sid, const_cast<BYTE*>(trusted.sids[i]))) return true;
    }
    return false;
}

// Whether one allow entry lets someone untrusted change the object.
bool LetsOthersChange(const ACE_HEADER* header, const TrustedSids& trusted)
{
    bool plain = header->AceType == ACCESS_ALLOWED_ACE_TYPE ||
                 header->AceType == ACCESS_ALLOWED_CALLBACK_ACE_TYPE;
    // Both plain layouts hold the mask, then the SID.
    const ACCESS_ALLOWED_ACE* entry = reinterpret_cast<const ACCESS_ALLOWED_ACE*>(header);
    if ((entry->Mask & kChangingRights) == 0) return false;
    if (!plain) return true;
    PSID sid = const_cast<DWORD*>(&entry->SidStart);
    return !StandsForMakerOrOwner(sid) && !Trusted(trusted, sid);
}

bool IsAllowEntry(BYTE type)
{
    return type == ACCESS_ALLOWED_ACE_TYPE || type == ACCESS_ALLOWED_COMPOUND_ACE_TYPE ||
           type == ACCESS_ALLOWED_OBJECT_ACE_TYPE || type == ACCESS_ALLOWED_CALLBACK_ACE_TYPE ||
           type == ACCESS_ALLOWED_CALLBACK_OBJECT_ACE_TYPE;
}

}  // namespace

bool MakePrivateSecurity(PrivateObject object, SECURITY_ATTRIBUTES* attributes)
{
    BYTE user[SECURITY_MAX_SID_SIZE];
    if (!ReadProcessUser(user)) return false;
    // P: the list is protected from what the parent would pass on; OICI:
    // a folder's entries pass on to the files and folders made in it.
    const char* inherit = object == privateFolder ? "OICI" : "";
    char text[1024];
    snprintf(text, sizeof text, "%sD:P(A;%s;FA;;;SY)(A;%s;FA;;;BA)",
             MayOwnAsAdministrators() ? "O:BA" : "", inherit, inherit);
    // A virtual account's user is the service's own SID: one entry.
    bool service = serviceSidKnown && !EqualSid(serviceSid, user);
    if (!AppendEntry(text, sizeof text, inherit, user) ||
        (service && !AppendEntry(text, sizeof text, inherit, serviceSid))) {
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

bool GivePrivateSecurity(HANDLE file)
{
    SECURITY_ATTRIBUTES security;
    if (!MakePrivateSecurity(privateFile, &security)) return false;
    PSID owner = nullptr;
    BOOL defaulted = FALSE;
    BOOL present = FALSE;
    ACL* list = nullptr;
    DWORD result = ERROR_INVALID_SECURITY_DESCR;
    if (GetSecurityDescriptorOwner(security.lpSecurityDescriptor, &owner, &defaulted) &&
        GetSecurityDescriptorDacl(security.lpSecurityDescriptor, &present, &list, &defaulted)) {
        SECURITY_INFORMATION parts = DACL_SECURITY_INFORMATION |
                                     PROTECTED_DACL_SECURITY_INFORMATION |
                                     (owner != nullptr ? OWNER_SECURITY_INFORMATION : 0);
        result = SetSecurityInfo(file, SE_FILE_OBJECT, parts, owner, nullptr, list, nullptr);
    }
    FreePrivateSecurity(&security);
    SetLastError(result);
    return result == ERROR_SUCCESS;
}

bool ReadTrustedSids(TrustedSids* trusted)
{
    trusted->count = 0;
    for (WELL_KNOWN_SID_TYPE type : {WinLocalSystemSid, WinBuiltinAdministratorsSid}) {
        DWORD size = SECURITY_MAX_SID_SIZE;
        if (!CreateWellKnownSid(type, nullptr, trusted->sids[trusted->count], &size)) return false;
        trusted->count++;
    }
    if (!ReadProcessUser(trusted->sids[trusted->count])) return false;
    trusted->count++;
    if (serviceSidKnown) {
        CopySid(SECURITY_MAX_SID_SIZE, trusted->sids[trusted->count], serviceSid);
        trusted->count++;
    }
    return true;
}

void JudgeDescriptor(PSECURITY_DESCRIPTOR descriptor, const TrustedSids& trusted,
                     bool* ownerTrusted, bool* othersMayWrite)
{
    PSID owner = nullptr;
    BOOL defaulted = FALSE;
    *ownerTrusted = GetSecurityDescriptorOwner(descriptor, &owner, &defaulted) &&
                    owner != nullptr && Trusted(trusted, owner);
    BOOL present = FALSE;
    ACL* list = nullptr;
    ACL_SIZE_INFORMATION sizes = {};
    if (!GetSecurityDescriptorDacl(descriptor, &present, &list, &defaulted) || !present ||
        list == nullptr || !GetAclInformation(list, &sizes, sizeof sizes, AclSizeInformation)) {
        *othersMayWrite = true;
        return;
    }
    *othersMayWrite = false;
    for (DWORD index = 0; index < sizes.AceCount && !*othersMayWrite; index++) {
        ACE_HEADER* header = nullptr;
        if (!GetAce(list, index, reinterpret_cast<void**>(&header))) {
            *othersMayWrite = true;
        } else if (IsAllowEntry(header->AceType)) {
            *othersMayWrite = LetsOthersChange(header, trusted);
        }
    }
}

bool ServiceSid(const char* serviceName, BYTE (&sid)[SECURITY_MAX_SID_SIZE])
{
    wchar_t* name = WideFromText(serviceName);
    if (name == nullptr) return false;
    DWORD length = static_cast<DWORD>(wcslen(name));
    CharUpperBuffW(name, length);
    HCRYPTPROV provider = 0;
    HCRYPTHASH hash = 0;
    BYTE digest[20];
    DWORD digestSize = sizeof digest;
    bool hashed = CryptAcquireContextW(&provider, nullptr, nullptr, PROV_RSA_FULL,
                                       CRYPT_VERIFYCONTEXT) &&
                  CryptCreateHash(provider, CALG_SHA1, 0, 0, &hash) &&
                  CryptHashData(hash, reinterpret_cast<const BYTE*>(name), length * 2, 0) &&
                  CryptGetHashParam(hash, HP_HASHVAL, digest, &digestSize, 0) &&
                  digestSize == sizeof digest;
    DWORD error = GetLastError();
    if (hash != 0) CryptDestroyHash(hash);
    if (provider != 0) CryptReleaseContext(provider, 0);
    free(name);
    SetLastError(error);
    if (!hashed) return false;
    SID_IDENTIFIER_AUTHORITY authority = SECURITY_NT_AUTHORITY;
    if (!InitializeSid(sid, &authority, 6)) return false;
    *GetSidSubAuthority(sid, 0) = SECURITY_SERVICE_ID_BASE_RID;
    for (DWORD i = 0; i < 5; i++) {
        DWORD part;
        memcpy(&part, digest + 4 * i, sizeof part);  // little-endian, as x86 and ARM are
        *GetSidSubAuthority(sid, i + 1) = part;
    }
    return true;
}

void OsSetServiceName(const char* serviceName)
{
    serviceSidKnown = serviceName != nullptr && serviceName[0] != '\0' &&
                      ServiceSid(serviceName, serviceSid);
}
