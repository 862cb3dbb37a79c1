# Cross-builds for 64-bit Windows with Debian's mingw-w64 compilers.
#
# The -posix variants are used: their C++ library has std::thread and
# std::mutex (on top of winpthreads), which the -win32 variants of GCC 12
# lack. Programs are linked -static so that qel.exe is one file with no
# DLLs beside it. Libraries are looked up in the mingw-w64 sysroot and in
# build/windows-deps/prefix, where scripts/setup --windows builds the
# dependencies that Debian does not ship for mingw-w64; never on the host.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(QEL_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${QEL_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${QEL_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${QEL_MINGW_TRIPLE}-windres)

# The dependency prefix: given on the command line, else the project's own.
if(NOT QEL_WINDOWS_DEPS)
  get_filename_component(QEL_WINDOWS_DEPS
    "${CMAKE_CURRENT_LIST_DIR}/../build/windows-deps/prefix" ABSOLUTE)
endif()
set(QEL_WINDOWS_DEPS "${QEL_WINDOWS_DEPS}" CACHE PATH "Prefix of the cross-built dependencies")
# try_compile projects get the same prefix.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES QEL_WINDOWS_DEPS)

set(CMAKE_FIND_ROOT_PATH /usr/${QEL_MINGW_TRIPLE} "${QEL_WINDOWS_DEPS}")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# Programs built here run under Wine (ctest, test discovery).
if(NOT CMAKE_CROSSCOMPILING_EMULATOR)
  find_program(QEL_WINE NAMES wine wine64)
  if(QEL_WINE)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${QEL_WINE})
  endif()
endif()

# -O2, not CMake's -O3, for Release (as a cache entry: the platform's own
# flags are appended to any *_INIT value): at -O3 GCC 12 reports a false
# -Wrestrict in libstdc++'s string concatenation (GCC bug 105329), which
# -Werror turns into a failed build; -O2 also compiles faster.
set(CMAKE_C_FLAGS_RELEASE "-O2 -DNDEBUG" CACHE STRING "Flags of Release builds")
set(CMAKE_CXX_FLAGS_RELEASE "-O2 -DNDEBUG" CACHE STRING "Flags of Release builds")
