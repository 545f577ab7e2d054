// The security descriptor of what tether makes on Windows: its folders
// (the start cache) and files (logs, the cache's files and lock), and the
// judgement of one found there. Full control for SYSTEM, the
// administrators, the process's own user and the service's own SID
// (NT SERVICE\<servicename>, which stays when -update changes the
// account), for nobody else, and nothing inherited from the folder above,
// which may let others in. Private to the Windows side.
#pragma once

#include <windows.h>

// A folder's entries pass on to what is made inside it (the runtime's own
// files in the cache folder), a file's have nothing to pass on.
enum PrivateObject { privateFolder, privateFile };

// Fills attributes with a new descriptor for that kind of object; false
// with the last error set. Release it with FreePrivateSecurity. The owner
// is the administrators' group where the process's token may make it so
// (an elevated administrator, LocalSystem), so that the service trusts
// what an administrator's -debug made; else the process's user.
bool MakePrivateSecurity(PrivateObject object, SECURITY_ATTRIBUTES* attributes);
void FreePrivateSecurity(SECURITY_ATTRIBUTES* attributes);
// Gives an open file (opened for WRITE_DAC and WRITE_OWNER) the owner and
// the protected list of a file tether makes: what another program wrote
// in tether's folder has its maker as owner. False with the last error.
bool GivePrivateSecurity(HANDLE file);

// The accounts trusted with what runs in the service: SYSTEM, the
// administrators, the process's user and the service's own SID when the
// service is named (OsSetServiceName).
struct TrustedSids {
    DWORD count;
    BYTE sids[4][SECURITY_MAX_SID_SIZE];
};
bool ReadTrustedSids(TrustedSids* trusted);

// Judges a descriptor: whether its owner is trusted, and whether an entry
// allows anyone else to change what it holds (write, append, add a file
// or a folder, delete a child, change the entries or the owner, the
// generic write or all). Entries for the creator and the owner stand for
// whoever made or owns the object, judged there; an entry whose layout is
// not the plain one counts as letting others in, and so does a missing
// list (everyone may do anything). Deny entries are not weighed.
void JudgeDescriptor(PSECURITY_DESCRIPTOR descriptor, const TrustedSids& trusted,
                     bool* ownerTrusted, bool* othersMayWrite);

// The SID Windows gives the service of this name: S-1-5-80- and the SHA-1
// of its name in capitals, as UTF-16LE, as five numbers. False with the
// last error set.
bool ServiceSid(const char* serviceName, BYTE (&sid)[SECURITY_MAX_SID_SIZE]);
