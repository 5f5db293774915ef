#include "Certificates/LanHost.h"

#include "Platform/NetworkInterfaces.h"

QString chooseLanHost(const QString& preferredHost) {
    const QString trimmed = preferredHost.trimmed();
    if (!trimmed.isEmpty() && trimmed != QStringLiteral("127.0.0.1") &&
        trimmed != QStringLiteral("localhost")) {
        return trimmed;
    }
    if (auto address = Platform::primaryAddress()) {
        return *address;
    }
    return trimmed;
}
