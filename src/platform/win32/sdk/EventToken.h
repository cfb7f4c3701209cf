// WebView2.h asks for "EventToken.h"; MinGW-w64 ships the same header in lower case.
#pragma once
#include <eventtoken.h>
