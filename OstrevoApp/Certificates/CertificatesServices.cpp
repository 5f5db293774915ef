#include "Certificates/CertificatesServices.h"

#include "Certificates/CaTrustStore.h"
#include "Certificates/CustomCertificateStore.h"
#include "Certificates/SetupMenuCoordinator.h"
#include "Certificates/SslMitmRulesManager.h"
#include "Platform/AppSupport.h"
#include "Platform/MadeOnce.h"

#include <QDir>

CertificatesServices::CertificatesServices(Uses uses)
    : uses_(std::move(uses)), interception_(std::make_unique<SslMitmRulesManager>(uses_.settings)),
      setupMenu_(std::make_unique<SetupMenuCoordinator>(uses_.navigation, uses_.proxy, uses_.scheduler,
                                                        uses_.dialogs, uses_.settings)) {}

CertificatesServices::~CertificatesServices() = default;

CustomCertificateStore& CertificatesServices::customCertificates() {
    return Platform::madeOnce(customCertificates_, [this] {
        return std::make_unique<CustomCertificateStore>(
            QDir(Platform::applicationSupportDirectory()).filePath(QStringLiteral("CustomCertificates")),
            uses_.caTrust, ClientTrustBundle(uses_.clientTrustBundle));
    });
}
