#pragma once

#include <functional>

// Helpers the screenshot modes share.

// Runs the event loop until done() or ms have passed.
void waitFor(const std::function<bool()>& done, int ms);
// Runs the event loop for ms.
void settle(int ms);
// A JSON body with every kind of value, for the previews.
extern const char* const kSampleJson;
