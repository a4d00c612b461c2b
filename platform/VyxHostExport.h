// Export macro of the host layer (libvyxhost). Symbols are hidden by default;
// every host class and free function carries VYXHOST_API.
#ifndef VYX_HOST_EXPORT_H
#define VYX_HOST_EXPORT_H

#if defined(VYXHOST_BUILDING)
#define VYXHOST_API __attribute__((visibility("default")))
#else
#define VYXHOST_API
#endif

#endif
