# Cross build for 64-bit Windows with Debian's MinGW-w64 (posix thread model, so std::thread and
# std::mutex work). The libraries built for Windows lie in TELVANE_WINDOWS_PREFIX (scripts/build-windows).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(TELVANE_MINGW_HOST x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${TELVANE_MINGW_HOST}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TELVANE_MINGW_HOST}-g++-posix)
set(CMAKE_RC_COMPILER ${TELVANE_MINGW_HOST}-windres)
set(CMAKE_AR ${TELVANE_MINGW_HOST}-ar CACHE FILEPATH "")
set(CMAKE_RANLIB ${TELVANE_MINGW_HOST}-ranlib CACHE FILEPATH "")

if(NOT TELVANE_WINDOWS_PREFIX AND DEFINED ENV{TELVANE_WINDOWS_PREFIX})
  set(TELVANE_WINDOWS_PREFIX $ENV{TELVANE_WINDOWS_PREFIX})
endif()
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES TELVANE_WINDOWS_PREFIX)

set(CMAKE_FIND_ROOT_PATH /usr/${TELVANE_MINGW_HOST} ${TELVANE_WINDOWS_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_FIND_LIBRARY_SUFFIXES .a)

# Only the prefix's pkg-config files, never the build machine's.
if(TELVANE_WINDOWS_PREFIX)
  set(ENV{PKG_CONFIG_LIBDIR} ${TELVANE_WINDOWS_PREFIX}/lib/pkgconfig:${TELVANE_WINDOWS_PREFIX}/share/pkgconfig)
  set(ENV{PKG_CONFIG_PATH} "")
endif()

# The C and C++ runtimes and winpthread linked in, so the programs need only the system's DLLs.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# ctest runs the test programs under Wine where it is installed (scripts/test-windows installs it).
find_program(TELVANE_WINE NAMES wine64 wine PATHS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH)
if(TELVANE_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${TELVANE_WINE})
endif()

# No debug tables in the Windows programs: they would make telcon.exe ten times its size, and no
# debugger reads them on an office PC (crash records name module offsets, which -g does not move;
# the tests keep their own -g1). Cache entries, as the platform file appends -g to the _INIT flags.
set(CMAKE_C_FLAGS_RELWITHDEBINFO "-O2 -DNDEBUG" CACHE STRING "")
set(CMAKE_CXX_FLAGS_RELWITHDEBINFO "-O2 -DNDEBUG" CACHE STRING "")
