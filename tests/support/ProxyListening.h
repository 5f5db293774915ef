#pragma once

#include "Session/ProxyManager.h"
#include "TestSupport.h"
#include "ostrevo_core.h"

#include <gtest/gtest.h>

// Starts the proxy unless it runs, and waits until it listens on its port. A proxy that does not start fails
// the assertion with the reason the app shows.
inline ::testing::AssertionResult proxyListening(ProxyManager& proxy) {
    if (!proxy.isRunning()) {
        proxy.startProxy();
    }
    if (!waitUntil([&] { return proxy.isRunning() && !proxy.isStarting(); }, 15000)) {
        return ::testing::AssertionFailure()
               << "the proxy did not start: " << proxy.errorMessageText().toStdString();
    }
    if (!waitUntil([] { return ostrevo_get_port() != 0; })) {
        return ::testing::AssertionFailure() << "the proxy runs on no port";
    }
    return ::testing::AssertionSuccess();
}
