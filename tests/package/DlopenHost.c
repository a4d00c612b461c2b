/* A host module loader: opens the library named on the command line and calls
   its marker function, as an application that loads plmimage as a plug-in does. */
#include <dlfcn.h>
#include <stdio.h>

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  void* library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (library == NULL) {
    fprintf(stderr, "%s\n", dlerror());
    return 1;
  }
  int (*isLoaded)(void) = (int (*)(void))dlsym(library, "PLMImageLibraryIsLoaded");
  if (isLoaded == NULL || isLoaded() != 1) {
    fprintf(stderr, "PLMImageLibraryIsLoaded missing or not 1\n");
    return 1;
  }
  return 0;
}
