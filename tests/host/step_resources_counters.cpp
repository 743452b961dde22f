// The counting replacements behind step_resources_counters.h. They must
// never allocate or open anything themselves, and never call back into
// themselves.
#undef _FORTIFY_SOURCE  // its inline open() wrappers would clash with ours
#include "step_resources_counters.h"

#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

// Gate for both counters. Calls made outside a StartCounting and StopCounting window, such as the
// test framework's own allocations, add nothing.
std::atomic<bool> counting{false};
// The increments use relaxed order: each one only has to be atomic. The window's start and end use
// the default sequentially consistent stores.
std::atomic<uint64_t> allocations{0};
std::atomic<uint64_t> fileOpens{0};

// The call is counted whether or not the allocation it precedes succeeds.
void CountAllocation() {
  if (counting.load(std::memory_order_relaxed)) {
    allocations.fetch_add(1, std::memory_order_relaxed);
  }
}

void CountFileOpen() {
  if (counting.load(std::memory_order_relaxed)) {
    fileOpens.fetch_add(1, std::memory_order_relaxed);
  }
}

// The real function behind a wrapper, looked up once. dlsym may allocate,
// which is harmless: the allocation functions do not go through here.
template <typename F>
F Real(const char *name) {
  return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

}  // namespace

// Process-wide allocation functions. A sanitizer runtime brings its own, and
// then the library's imports are redirected instead (see below).
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#  define TARVELO_SANITIZER_ALLOCATOR 1
#elif defined(__has_feature)
#  if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || \
      __has_feature(memory_sanitizer)
// A sanitizer runtime is detected here. In that case malloc is not defined below, and allocation
// is counted only through the library's redirected import slots.
#    define TARVELO_SANITIZER_ALLOCATOR 1
#  endif
#endif

#if !defined(TARVELO_SANITIZER_ALLOCATOR)
// Without a sanitizer, these definitions replace malloc, calloc, realloc and aligned_alloc for the
// whole process. They forward to glibc's internal entry points rather than to malloc itself, so
// they never call back into themselves.
#  define TARVELO_REPLACES_MALLOC 1
extern "C" {
// NOLINTBEGIN(readability-identifier-naming): glibc's own allocator entry points.
void *__libc_malloc(size_t size);
void *__libc_calloc(size_t count, size_t size);
void *__libc_realloc(void *pointer, size_t size);
void *__libc_memalign(size_t alignment, size_t size);
// NOLINTEND(readability-identifier-naming)

void *malloc(size_t size) {
  CountAllocation();
  return __libc_malloc(size);
}
void *calloc(size_t count, size_t size) {
  CountAllocation();
  return __libc_calloc(count, size);
}
void *realloc(void *pointer, size_t size) {
  // Every realloc call counts as one allocation, whatever it grows, shrinks or frees.
  CountAllocation();
  return __libc_realloc(pointer, size);
}
void *aligned_alloc(size_t alignment, size_t size) {
  CountAllocation();
  // The forward goes to memalign, which takes its arguments in the same order as aligned_alloc.
  return __libc_memalign(alignment, size);
}
}  // extern "C"
#endif

namespace {

// Wrappers the loaded library's imports are pointed at.
#if !defined(TARVELO_REPLACES_MALLOC)
void *CountedMalloc(size_t size) {
  CountAllocation();
  // In the sanitizer build no malloc is defined in this file, so std::malloc reaches the
  // sanitizer's allocator. These wrappers are reached only through redirected slots, which keeps
  // them from recursing.
  return std::malloc(size);
}
void *CountedCalloc(size_t count, size_t size) {
  CountAllocation();
  return std::calloc(count, size);
}
void *CountedRealloc(void *pointer, size_t size) {
  CountAllocation();
  return std::realloc(pointer, size);
}
// operator new reaches the C library's malloc inside the C++ runtime, where
// only a replaced malloc sees it.
void *CountedNew(size_t size) {
  // One count per call: with no replaced malloc in this build, the malloc inside operator new goes
  // uncounted.
  CountAllocation();
  return ::operator new(size);
}
void *CountedNewNothrow(size_t size, const std::nothrow_t &tag) noexcept {
  CountAllocation();
  return ::operator new(size, tag);
}
void *CountedNewAligned(size_t size, std::align_val_t alignment) {
  CountAllocation();
  return ::operator new(size, alignment);
}
void *CountedNewAlignedNothrow(size_t size, std::align_val_t alignment,
                               const std::nothrow_t &tag) noexcept {
  CountAllocation();
  return ::operator new(size, alignment, tag);
}
#endif
// Both builds need these three: the replaced set above does not cover posix_memalign, memalign or
// valloc.
int CountedPosixMemalign(void **out, size_t alignment, size_t size) {
  CountAllocation();
  return posix_memalign(out, alignment, size);
}
void *CountedMemalign(size_t alignment, size_t size) {
  CountAllocation();
  return memalign(alignment, size);
}
void *CountedValloc(size_t size) {
  CountAllocation();
  return valloc(size);
}
std::FILE *CountedFopen(const char *path, const char *mode) {
  // A failed open is counted too, since the count comes before the forward.
  CountFileOpen();
  return std::fopen(path, mode);
}
std::FILE *CountedFreopen(const char *path, const char *mode, std::FILE *stream) {
  CountFileOpen();
  return std::freopen(path, mode, stream);
}
std::FILE *CountedTmpfile() {
  CountFileOpen();
  return std::tmpfile();
}
// The mode argument exists only when the flags create a file.
mode_t ModeArgument(int flags, va_list arguments) {
  // O_TMPFILE includes other flag bits, so it must be matched in full. A variadic mode_t arrives
  // promoted to int. Example: open(path, O_RDONLY) reads no extra argument and forwards 0.
  return ((flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE)
             ? static_cast<mode_t>(va_arg(arguments, int))
             : 0;
}
int CountedOpen(const char *path, int flags, ...) {
  CountFileOpen();
  va_list arguments;
  va_start(arguments, flags);
  const mode_t mode = ModeArgument(flags, arguments);
  va_end(arguments);
  return open(path, flags, mode);
}
int CountedOpenat(int directory, const char *path, int flags, ...) {
  CountFileOpen();
  va_list arguments;
  va_start(arguments, flags);
  const mode_t mode = ModeArgument(flags, arguments);
  va_end(arguments);
  return openat(directory, path, flags, mode);
}
int CountedCreat(const char *path, mode_t mode) {
  CountFileOpen();
  return creat(path, mode);
}
void *CountedDlopen(const char *path, int flags) {
  // Loading a library is counted as a file open.
  CountFileOpen();
  return dlopen(path, flags);
}

// An imported symbol name and the wrapper its slot is set to.
struct Replacement {
  const char *name;
  void *wrapper;
};

// Several names share one wrapper where their arguments match. aligned_alloc goes to
// CountedMemalign, which takes alignment and size in the same order.
const Replacement kReplacements[] = {
#if !defined(TARVELO_REPLACES_MALLOC)
    {"malloc", reinterpret_cast<void *>(&CountedMalloc)},
    {"calloc", reinterpret_cast<void *>(&CountedCalloc)},
    {"realloc", reinterpret_cast<void *>(&CountedRealloc)},
    {"aligned_alloc", reinterpret_cast<void *>(&CountedMemalign)},
    {"_Znwm", reinterpret_cast<void *>(&CountedNew)},
    {"_Znam", reinterpret_cast<void *>(&CountedNew)},
    {"_ZnwmRKSt9nothrow_t", reinterpret_cast<void *>(&CountedNewNothrow)},
    {"_ZnamRKSt9nothrow_t", reinterpret_cast<void *>(&CountedNewNothrow)},
    {"_ZnwmSt11align_val_t", reinterpret_cast<void *>(&CountedNewAligned)},
    {"_ZnamSt11align_val_t", reinterpret_cast<void *>(&CountedNewAligned)},
    {"_ZnwmSt11align_val_tRKSt9nothrow_t", reinterpret_cast<void *>(&CountedNewAlignedNothrow)},
    {"_ZnamSt11align_val_tRKSt9nothrow_t", reinterpret_cast<void *>(&CountedNewAlignedNothrow)},
#endif
    {"posix_memalign", reinterpret_cast<void *>(&CountedPosixMemalign)},
    {"memalign", reinterpret_cast<void *>(&CountedMemalign)},
    {"valloc", reinterpret_cast<void *>(&CountedValloc)},
    {"fopen", reinterpret_cast<void *>(&CountedFopen)},
    {"fopen64", reinterpret_cast<void *>(&CountedFopen)},
    {"freopen", reinterpret_cast<void *>(&CountedFreopen)},
    {"freopen64", reinterpret_cast<void *>(&CountedFreopen)},
    {"tmpfile", reinterpret_cast<void *>(&CountedTmpfile)},
    {"tmpfile64", reinterpret_cast<void *>(&CountedTmpfile)},
    {"open", reinterpret_cast<void *>(&CountedOpen)},
    {"open64", reinterpret_cast<void *>(&CountedOpen)},
    {"openat", reinterpret_cast<void *>(&CountedOpenat)},
    {"openat64", reinterpret_cast<void *>(&CountedOpenat)},
    {"creat", reinterpret_cast<void *>(&CountedCreat)},
    {"creat64", reinterpret_cast<void *>(&CountedCreat)},
    {"dlopen", reinterpret_cast<void *>(&CountedDlopen)},
};

// Exact name match by linear search. A name not in the table gives nullptr, and its import slot is
// left as the loader set it.
void *WrapperFor(const char *name) {
  for (const Replacement &r : kReplacements) {
    if (std::strcmp(r.name, name) == 0) return r.wrapper;
  }
  return nullptr;
}

}  // namespace

namespace tarvelo::testing {

void StartCounting() {
  // The counters are cleared before counting turns on, so nothing from an earlier window carries
  // over.
  allocations.store(0);
  fileOpens.store(0);
  counting.store(true);
}

ResourceCounts StopCounting() {
  // Counting stops first, then the totals are read.
  counting.store(false);
  return ResourceCounts{allocations.load(), fileOpens.load()};
}

// The library's dynamic section gives its symbols, names and both relocation tables. Each
// relocation that names a symbol in the table has its slot overwritten with the wrapper. Call it
// after the library is loaded and before the calls to be counted. An empty string means success;
// otherwise the string gives the reason.
std::string WatchLibraryImports(void *handle) {
#if defined(__x86_64__) || defined(__aarch64__)
  link_map *map = nullptr;
  if (handle == nullptr || dlinfo(handle, RTLD_DI_LINKMAP, &map) != 0 || map == nullptr) {
    return "no link map for the library";
  }
  // The loader has already relocated most address entries of the dynamic
  // section in place; an entry below the load address is still relative.
  const auto address = [map](ElfW(Addr) value) {
    // Example: a load address of 0x7f0000000000 and an entry of 0x3e00 give 0x7f0000003e00, while
    // an entry already above the load address is used as it stands.
    return value < map->l_addr ? value + map->l_addr : value;
  };
  const ElfW(Sym) *symbols = nullptr;
  const char *names = nullptr;
  // Relocations outside the jump table, such as a function's address loaded as data, are patched
  // too.
  const ElfW(Rela) * tables[2] = {nullptr, nullptr};  // PLT, then other relocations
  size_t sizes[2] = {0, 0};
  for (const ElfW(Dyn) *d = map->l_ld; d->d_tag != DT_NULL; ++d) {
    switch (d->d_tag) {
      case DT_SYMTAB: symbols = reinterpret_cast<const ElfW(Sym) *>(address(d->d_un.d_ptr)); break;
      case DT_STRTAB: names = reinterpret_cast<const char *>(address(d->d_un.d_ptr)); break;
      case DT_JMPREL:
        tables[0] = reinterpret_cast<const ElfW(Rela) *>(address(d->d_un.d_ptr));
        break;
      case DT_PLTRELSZ: sizes[0] = d->d_un.d_val; break;
      case DT_RELA: tables[1] = reinterpret_cast<const ElfW(Rela) *>(address(d->d_un.d_ptr)); break;
      case DT_RELASZ: sizes[1] = d->d_un.d_val; break;
      default: break;
    }
  }
  if (symbols == nullptr || names == nullptr) return "no symbol table in the library";
  const long page = sysconf(_SC_PAGESIZE);
  for (int t = 0; t < 2; ++t) {
    if (tables[t] == nullptr) continue;
    // Entry counts come from byte sizes: with 24-byte 64-bit Rela entries, a DT_PLTRELSZ of 48
    // gives 2 entries.
    for (size_t k = 0; k < sizes[t] / sizeof(ElfW(Rela)); ++k) {
      const ElfW(Rela) &r = tables[t][k];
      const size_t symbol = ELF64_R_SYM(r.r_info);
      // Index 0 means the relocation names no symbol, so there is no import to redirect.
      if (symbol == 0) continue;
      void *wrapper = WrapperFor(names + symbols[symbol].st_name);
      if (wrapper == nullptr) continue;
      auto *slot = reinterpret_cast<void **>(map->l_addr + r.r_offset);
      // Read-only after relocation when the library was linked with RELRO.
      auto *first = reinterpret_cast<char *>(reinterpret_cast<uintptr_t>(slot) &
                                             ~static_cast<uintptr_t>(page - 1));
      if (mprotect(first, static_cast<size_t>(page), PROT_READ | PROT_WRITE) != 0) {
        return "cannot make the library's import table writable";
      }
      *slot = wrapper;
    }
  }
  // Success is the empty string.
  return "";
#else
  (void)handle;
  // On other architectures nothing is patched, and the reason is returned instead.
  return "import redirection is written for 64-bit ELF only";
#endif
}

}  // namespace tarvelo::testing
