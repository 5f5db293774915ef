#include "SystemProxy/SystemProxyService.h"

#include "SystemProxy/MacSystemProxyService.h"

#include <QMutex>

namespace {

QMutex serviceMutex;

std::shared_ptr<SystemProxyService>& installedService() {
    static std::shared_ptr<SystemProxyService> service = std::make_shared<MacSystemProxyService>();
    return service;
}

} // namespace

std::shared_ptr<SystemProxyService> sharedSystemProxyService() {
    QMutexLocker lock(&serviceMutex);
    return installedService();
}

SystemProxyService& systemProxyService() {
    return *sharedSystemProxyService();
}

void setSystemProxyService(std::shared_ptr<SystemProxyService> service) {
    QMutexLocker lock(&serviceMutex);
    installedService() = service ? std::move(service) : std::make_shared<MacSystemProxyService>();
}
