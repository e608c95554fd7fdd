/* Preloaded into the test processes of the sanitizer tree. The Vulkan loader
 * and SDL open libraries at run time (the Vulkan driver, X and D-Bus client
 * libraries) and close them again before the process ends. Once a library is
 * unloaded, LeakSanitizer no longer scans its data for pointers, so whatever
 * it still held reads as leaked, from frames it cannot name (so no
 * suppression can match them). Keeping every library mapped until exit
 * leaves those blocks reachable and their libraries named. */
#include <stddef.h>

int dlclose(void* handle) {
  (void)handle;
  return 0;
}
