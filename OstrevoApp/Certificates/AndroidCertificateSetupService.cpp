#include "Certificates/AndroidCertificateSetupService.h"

#include "Certificates/CaTrustProbes.h"

void AndroidCertificateSetupService::announceDownload() const {
    signalAndroidDERExported(events());
}
