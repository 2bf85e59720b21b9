// Skin records, the skin table, the framework fonts and the off-screen buffer.
#pragma once

#include "ui/framework/bufferdc.h"
#include "ui/framework/fonts.h"
#include "ui/framework/skintable.h"
#include "ui/framework/wbxbitmap.h"
