// How the adapters mark the functions of the standard for export: C linkage,
// the platform's default calling convention, visible from the binary. All
// other symbols stay hidden (version script on Linux).
#ifndef TARVELO_FMI_EXPORT_H
#define TARVELO_FMI_EXPORT_H

#if defined(_WIN32)
#  define TARVELO_FMI_EXPORT extern "C" __declspec(dllexport)
#else
#  define TARVELO_FMI_EXPORT extern "C" __attribute__((visibility("default")))
#endif

#endif  // TARVELO_FMI_EXPORT_H
