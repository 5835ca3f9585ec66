// The Windows headers the dialog needs, in the order they must come.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
// windows.h first: these build on its types.
#include <commctrl.h>
#include <commdlg.h>
#include <shellapi.h>
