#include "Session/ProxyStartFailure.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

// The window's words for each way a start fails; the engine's own text is never what the user reads for a
// listening failure.
TEST(ProxyStartFailure, SaysWhyInWords) {
    struct Case {
        const char* name;
        std::optional<QString> message;
        QString headline;
        QString explanationStart;
    };
    const QString inUse =
        QStringLiteral("Not capturing: port 9090 is in use by another program or by another user "
                       "on this computer. Quit the other program, or ask the other user to quit "
                       "Quenloft, then start capturing again.");
    const Case cases[] = {
        {"in use", QStringLiteral("Could not listen on port 9090: Address already in use"),
         "Port 9090 in use", inUse},
        {"in use, in the system's words",
         QStringLiteral("Could not listen on port 9090: ") +
             QString::fromLocal8Bit(std::strerror(EADDRINUSE)),
         "Port 9090 in use", inUse},
        {"another port", QStringLiteral("Could not listen on port 8888: Address already in use"),
         "Port 8888 in use", "Not capturing: port 8888 is in use"},
        {"not allowed", QStringLiteral("Could not listen on port 80: Permission denied"),
         "Port 80 not allowed", "Not capturing: this computer does not allow Quenloft to listen on port 80."},
        {"another reason", QStringLiteral("Could not listen on port 9090: Too many open files"),
         "Cannot listen on port 9090",
         "Not capturing: Quenloft could not listen on port 9090 (Too many open files)."},
        {"the app's own failure", QStringLiteral("Failed to start proxy server (return code: -2)"),
         "Not listening", "Failed to start proxy server (return code: -2)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto failure = ProxyStartFailure::fromErrorMessage(c.message);
        ASSERT_TRUE(failure);
        EXPECT_EQ(failure->headline, c.headline);
        EXPECT_TRUE(failure->explanation.startsWith(c.explanationStart))
            << failure->explanation.toStdString();
    }
    EXPECT_FALSE(ProxyStartFailure::fromErrorMessage(std::nullopt));
}
