// The Windows headers the backend and the platform code need, in the order they must come. MinGW's
// HID headers declare C functions without extern "C" of their own.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
// windows.h first: these two build on its types.
#include <dbt.h>
#include <setupapi.h>

extern "C" {
#include <hidsdi.h>
}
