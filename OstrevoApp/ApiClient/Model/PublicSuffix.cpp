#include "ApiClient/Model/PublicSuffix.h"

#include <QHostAddress>

#include <libpsl.h>

namespace PublicSuffix {

namespace {
const psl_ctx_t* context() {
    // The system list when installed, else the one built into the library.
    static const psl_ctx_t* ctx = [] {
        const psl_ctx_t* latest = psl_latest(nullptr);
        return latest ? latest : psl_builtin();
    }();
    return ctx;
}
} // namespace

bool isIpLiteral(const QString& host) {
    QString h = host;
    if (h.startsWith(u'[') && h.endsWith(u']'))
        h = h.mid(1, h.size() - 2);
    QHostAddress address;
    return address.setAddress(h);
}

bool isPublicSuffix(const QString& lowerHost) {
    if (lowerHost.isEmpty() || isIpLiteral(lowerHost) || !context())
        return false;
    return psl_is_public_suffix(context(), lowerHost.toUtf8().constData()) != 0;
}

QString registrableDomain(const QString& lowerHost) {
    if (lowerHost == QStringLiteral("localhost") || isIpLiteral(lowerHost) || !context())
        return lowerHost;
    const QByteArray utf8 = lowerHost.toUtf8();
    const char* domain = psl_registrable_domain(context(), utf8.constData());
    return domain ? QString::fromUtf8(domain) : lowerHost;
}

} // namespace PublicSuffix
