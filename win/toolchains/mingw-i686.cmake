# 32-bit Windows (the product build of Tarvelo_DLL.dll) with Debian's
# mingw-w64 cross compilers. The win32 thread model needs no pthread DLL, so
# the DLL imports Windows system libraries only.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(TARVELO_MINGW_TRIPLE i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)
