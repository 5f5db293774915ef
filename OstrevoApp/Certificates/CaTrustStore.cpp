#include "Certificates/CaTrustStore.h"

#include "Certificates/KeychainTrustStore.h"

#include <QMutex>

namespace {

QMutex storeMutex;

std::shared_ptr<CaTrustStore>& installedStore() {
    static std::shared_ptr<CaTrustStore> store = std::make_shared<KeychainTrustStore>();
    return store;
}

} // namespace

std::shared_ptr<CaTrustStore> sharedCaTrustStore() {
    QMutexLocker lock(&storeMutex);
    return installedStore();
}

void setCaTrustStore(std::shared_ptr<CaTrustStore> store) {
    QMutexLocker lock(&storeMutex);
    installedStore() = store ? std::move(store) : std::make_shared<KeychainTrustStore>();
}
