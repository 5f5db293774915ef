#pragma once

#include <functional>

class AppServices;

// Helpers the screenshot modes share.

// Runs the event loop until done() or ms have passed.
void waitFor(const std::function<bool()>& done, int ms);
// Runs the event loop for ms.
void settle(int ms);
// As a desktop without a proxy setting shows it: the pictures never change the machine's own settings.
void useStillDesktop(AppServices& services);
// A JSON body with every kind of value, for the previews.
extern const char* const kSampleJson;
