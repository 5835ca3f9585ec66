# Cross-building for 64-bit Windows with MinGW-w64; tests run under wine64.
set(MINGW_ARCH x86_64)
set(MINGW_TRIPLET x86_64-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-common.cmake)

# Through wine64 (/usr/bin/wine may pick the 32-bit loader once wine32 is installed), by a
# runner that starts a program again when wine failed to start it at all.
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../scripts/wine-test-run)
