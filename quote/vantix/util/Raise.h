// Raising a library exception with the operation's source path (such as
// "io\\DefaultQuoteCache"), the line of the check and an optional
// printf-style message: VANTIX_RAISE(Class, source) or
// VANTIX_RAISE(Class, source, "format", arguments...).
#pragma once

#include "quote/pub/VKNException.h"

#define VANTIX_RAISE(Class, source, ...) throw Class(source, __LINE__ __VA_OPT__(, ) __VA_ARGS__)
