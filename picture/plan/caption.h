#pragma once

#include <string>
#include <vector>

#include "picture/plan/layout.h"

// What the caption says, before it is wrapped to the picture's width.
// Private to the picture's files.

// The caption's sentences for `layout`, before they are wrapped; needs every
// field but the caption's own and the picture's height set.
std::vector<std::string> CaptionSentences(const Layout& layout);
