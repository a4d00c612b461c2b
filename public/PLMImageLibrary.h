// Export macro of libplmimage and the library's marker function.
#ifndef PLM_IMAGE_LIBRARY_H
#define PLM_IMAGE_LIBRARY_H

#if defined(PLMIMAGE_BUILDING) && !defined(PLMIMAGE_STATIC)
#define PLM_API __attribute__((visibility("default")))
#else
#define PLM_API
#endif

#define PLMIMAGE_VERSION_MAJOR 1
#define PLMIMAGE_VERSION_MINOR 0
#define PLMIMAGE_VERSION_PATCH 0

// Hosts probe for this symbol to tell that the module is loaded: it returns 1
// and does nothing else.
extern "C" PLM_API int PLMImageLibraryIsLoaded(void);

#endif
