# 32-bit Windows (Debian's g++-mingw-w64-i686-posix): runs on every 32-bit
# and 64-bit Windows from XP on.
set(CMAKE_SYSTEM_PROCESSOR x86)
set(QUORBEL_MINGW_TRIPLE i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
