// VyxGetEnv: the host's environment lookup.
#ifndef VYX_GET_ENV_H
#define VYX_GET_ENV_H

#include "VyxHostExport.h"

// The text of the environment variable, or null when it is not set. The
// pointer stays valid until the environment is next changed.
VYXHOST_API const char* VyxGetEnv(const char* name);

#endif
