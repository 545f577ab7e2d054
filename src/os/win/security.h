// The security descriptor of what tether makes on Windows: its folders
// (the start cache) and files (logs, the cache's files and lock). Full
// control for SYSTEM, the administrators and the process's own user (the
// service's account), for nobody else, and nothing inherited from the
// folder above, which may let others in. Private to the Windows side.
#pragma once

#include <windows.h>

// A folder's entries pass on to what is made inside it (the runtime's own
// files in the cache folder), a file's have nothing to pass on.
enum PrivateObject { privateFolder, privateFile };

// Fills attributes with a new descriptor for that kind of object; false
// with the last error set. Release it with FreePrivateSecurity.
bool MakePrivateSecurity(PrivateObject object, SECURITY_ATTRIBUTES* attributes);
void FreePrivateSecurity(SECURITY_ATTRIBUTES* attributes);
