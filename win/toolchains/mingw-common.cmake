# Shared by the mingw-w64 toolchain files, which set TARVELO_MINGW_TRIPLE.
# The "-win32" compiler variants are preferred: they use native Windows
# threads, so nothing links against winpthread.
foreach(tool gcc g++)
  string(TOUPPER ${tool} upper)
  find_program(TARVELO_MINGW_${upper}
    NAMES ${TARVELO_MINGW_TRIPLE}-${tool}-win32 ${TARVELO_MINGW_TRIPLE}-${tool}
    REQUIRED)
endforeach()
set(CMAKE_C_COMPILER ${TARVELO_MINGW_GCC})
set(CMAKE_CXX_COMPILER ${TARVELO_MINGW_G++})
find_program(CMAKE_RC_COMPILER NAMES ${TARVELO_MINGW_TRIPLE}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${TARVELO_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
