#pragma once

// Everything of libqxcom in one include.

#include "platform/com/bstr.h"
#include "platform/com/codec.h"
#include "platform/com/errorinfo.h"
#include "platform/com/guid.h"
#include "platform/com/hresult.h"
#include "platform/com/named_objects.h"
#include "platform/com/safecall.h"
#include "platform/com/thread_pump.h"
#include "platform/com/unknown.h"
#include "platform/com/variant.h"
