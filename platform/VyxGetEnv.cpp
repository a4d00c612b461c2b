/*
 * Looks up an environment variable, answering null for a null name, which std::getenv must not
 * receive.
 */
#include "VyxGetEnv.h"

#include <cstdlib>

const char* VyxGetEnv(const char* name) { return name ? std::getenv(name) : nullptr; }
