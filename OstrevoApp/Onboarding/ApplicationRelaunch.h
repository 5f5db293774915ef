#pragma once

#include <functional>

// How the running instance is replaced by a new one. The application installs the handler at start; until
// then a request does nothing, so nothing can end the process by accident.
namespace ApplicationRelaunch {

void setHandler(std::function<void()> handler);
void request();

} // namespace ApplicationRelaunch
