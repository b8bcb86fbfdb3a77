/* Preloaded into the 32-bit wine processes that the wine test runs under qemu-i386 (user-mode
 * emulation, for kernels that execute no 32-bit code).
 *
 * Wine reserves its address space with MAP_FIXED_NOREPLACE: a kernel maps the range exactly where
 * asked or fails with EEXIST when something is already there. qemu 7.2 does not know the flag and
 * takes the address as a hint only, so a taken range comes back mapped somewhere else; wine then
 * unmaps it and retries a little further on, page after page: a fresh prefix is not even created
 * after two minutes, against about 20 s with this library. Here a NOREPLACE mapping that missed
 * its address is undone and fails with EEXIST, as the kernel's would.
 *
 * The library also takes itself out of LD_PRELOAD once loaded: wine starts wineserver, a 64-bit
 * program that would only complain about a 32-bit library, and every 32-bit child is started
 * through the wrapper that preloads this library again.
 *
 * Build: i686-linux-gnu-gcc -shared -fPIC -O2 -o noreplace_mmap.so noreplace_mmap.c
 */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <stdint.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <sys/types.h>

#ifndef MAP_FIXED_NOREPLACE
#define MAP_FIXED_NOREPLACE 0x100000
#endif

typedef void *(*mmap_fn)(void *, size_t, int, int, int, off_t);
typedef void *(*mmap64_fn)(void *, size_t, int, int, int, off64_t);

static mmap_fn real_mmap;
static mmap64_fn real_mmap64;

__attribute__((constructor)) static void init(void) {
  real_mmap = (mmap_fn)dlsym(RTLD_NEXT, "mmap");
  real_mmap64 = (mmap64_fn)dlsym(RTLD_NEXT, "mmap64");
  unsetenv("LD_PRELOAD");
}

/* The kernel's answer for a NOREPLACE mapping that did not land where it was asked. */
static void *missed(void *got, void *wanted, int flags, size_t length) {
  if ((flags & MAP_FIXED_NOREPLACE) && wanted != NULL && got != MAP_FAILED && got != wanted) {
    munmap(got, length);
    errno = EEXIST;
    return MAP_FAILED;
  }
  return got;
}

void *mmap(void *addr, size_t length, int prot, int flags, int fd, off_t offset) {
  return missed(real_mmap(addr, length, prot, flags, fd, offset), addr, flags, length);
}

void *mmap64(void *addr, size_t length, int prot, int flags, int fd, off64_t offset) {
  return missed(real_mmap64(addr, length, prot, flags, fd, offset), addr, flags, length);
}
