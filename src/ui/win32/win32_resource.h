// Resource numbers for the .rc file, which the resource compiler reads with the C
// preprocessor only. C++ code names them through res/resource.h instead; the library
// checks that both agree (resource_numbers.cpp), so a number changed in one place and
// not the other does not build.
#pragma once

#define IDS_ABOUTBOX 101
#define IDD_MYUSBHIDTESTAPP_DIALOG 102
#define IDR_MAINFRAME 143

#define IDC_VID 1001
#define IDC_PID 1002
#define IDC_PVN 1021
#define IDC_OPEN 1022
#define IDC_EXIT 1023
#define IDC_PROGRESS 1024
#define IDC_UPDATE 1025
#define IDC_LOG 1030

#define IDM_ABOUTBOX 0x0010
