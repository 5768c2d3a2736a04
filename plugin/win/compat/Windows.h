#pragma once
// Some SDK sources spell the header as on a case-insensitive file system.
#include <windows.h>
