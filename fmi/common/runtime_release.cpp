// The C++ runtime is linked into each FMU binary (importers load it into
// processes with any runtime or none). Loading the binary allocates the
// runtime's emergency pool for exceptions (about 71 KiB), which nothing
// would release: every load and unload of the binary would lose it. It is
// released when the binary is unloaded.
#include <cstddef>  // defines __GLIBCXX__ with libstdc++

#if defined(TARVELO_FMU_STATIC_CXX_RUNTIME) && defined(__GLIBCXX__)

// The runtime's own release function (libstdc++, the one valgrind calls at
// exit); no header declares it.
namespace __gnu_cxx {  // NOLINT(readability-identifier-naming)
void __freeres();      // NOLINT(bugprone-reserved-identifier,readability-identifier-naming)
}  // namespace __gnu_cxx

namespace {

[[gnu::destructor]] void ReleaseRuntimePool() { __gnu_cxx::__freeres(); }

}  // namespace

#endif
