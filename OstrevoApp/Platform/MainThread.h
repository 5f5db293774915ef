#pragma once

#include <functional>

namespace Platform {

bool isMainThread();

// Runs fn at once when called on the main thread, else queues it to the main thread.
void onMain(std::function<void()> fn);

// Always queues fn to the main thread, even from the main thread itself.
void postMain(std::function<void()> fn);

// Queues fn to the main thread after delayMs milliseconds.
void postMainAfter(int delayMs, std::function<void()> fn);

} // namespace Platform
