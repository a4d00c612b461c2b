/*
 * Defines the marker with C linkage, so its name stays unmangled.
 */
#include "PLMImageLibrary.h"

extern "C" int PLMImageLibraryIsLoaded(void) { return 1; }
