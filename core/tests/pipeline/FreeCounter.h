// Counts free() calls on strings a test hands out as hook results. The test binary is linked with
// -Wl,--wrap=free, so every free() in it, the engine's included, passes through the counter.
#pragma once

namespace freecount {

struct Tracked {
    char* text = nullptr;
    int slot = -1;
};

// A malloc'd copy of text whose frees are counted.
Tracked tracked(const char* text);
// How many times free() was called on that copy.
int freed(const Tracked& t);

} // namespace freecount
