# Cross-building for 32-bit Windows with MinGW-w64. Build only: no 32-bit program can run on
# the build hosts, so there is no emulator to run the tests with.
set(MINGW_ARCH i686)
set(MINGW_TRIPLET i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-common.cmake)
