# The cross build of a native Windows console program with mingw-w64, shared
# by the toolchain files of both processors; each sets QUORBEL_MINGW_TRIPLE
# and CMAKE_SYSTEM_PROCESSOR first. The program is linked statically so that
# quorbel.exe runs alone, without the compiler's run-time DLLs.
set(CMAKE_SYSTEM_NAME Windows)

# The posix thread model gives std::thread and std::mutex; the win32 one of
# this compiler generation lacks them.
find_program(CMAKE_CXX_COMPILER NAMES ${QUORBEL_MINGW_TRIPLE}-g++-posix ${QUORBEL_MINGW_TRIPLE}-g++
             REQUIRED)
find_program(CMAKE_C_COMPILER NAMES ${QUORBEL_MINGW_TRIPLE}-gcc-posix ${QUORBEL_MINGW_TRIPLE}-gcc
             REQUIRED)
find_program(CMAKE_RC_COMPILER NAMES ${QUORBEL_MINGW_TRIPLE}-windres)
find_program(CMAKE_OBJDUMP NAMES ${QUORBEL_MINGW_TRIPLE}-objdump)

set(CMAKE_FIND_ROOT_PATH /usr/${QUORBEL_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
