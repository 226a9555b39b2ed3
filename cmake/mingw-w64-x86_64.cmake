# Cross build for 64-bit Windows with mingw-w64's posix-threads compilers
# (Debian: g++-mingw-w64-x86-64-posix), the runtime linked in statically so
# that conftaly.exe and talydate.exe run on their own, and wine to run what
# the build runs (ctest, try_run):
#
#   cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(mingwtriplet x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${mingwtriplet}-gcc-posix)
set(CMAKE_CXX_COMPILER ${mingwtriplet}-g++-posix)
set(CMAKE_RC_COMPILER ${mingwtriplet}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${mingwtriplet})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# No DLLs of the compiler's beside the programs: libgcc, libstdc++ and
# winpthread go into each executable.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# Debian keeps the 64-bit loader out of PATH; /usr/bin/wine picks it too.
find_program(CONFTALY_WINE NAMES wine64 wine PATHS /usr/lib/wine /usr/lib64/wine)
if(CONFTALY_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${CONFTALY_WINE})
endif()
