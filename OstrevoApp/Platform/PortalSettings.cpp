#include "Platform/PortalSettings.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QObject>
#include <QString>
#include <QVariant>

namespace {

const QString service = QStringLiteral("org.freedesktop.portal.Desktop");
const QString path = QStringLiteral("/org/freedesktop/portal/desktop");
const QString interface = QStringLiteral("org.freedesktop.portal.Settings");
const QString appearance = QStringLiteral("org.freedesktop.appearance");
const QString colorScheme = QStringLiteral("color-scheme");

// Read answers a variant that may hold another variant (older portals wrap it twice).
QVariant unwrapped(QVariant value) {
    while (value.canConvert<QDBusVariant>() && value.userType() == qMetaTypeId<QDBusVariant>()) {
        value = value.value<QDBusVariant>().variant();
    }
    return value;
}

class Listener : public QObject {
    Q_OBJECT

public:
    Listener(std::function<void()> changed, QObject* parent)
        : QObject(parent), changed_(std::move(changed)) {}

public slots:
    void settingChanged(const QString& group, const QString& key, const QDBusVariant&) {
        if (group == appearance && key == colorScheme) {
            changed_();
        }
    }

private:
    std::function<void()> changed_;
};

} // namespace

namespace PortalSettings {

std::optional<uint> readColorScheme() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        return std::nullopt;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(service, path, interface, QStringLiteral("Read"));
    call << appearance << colorScheme;
    const QDBusMessage reply = bus.call(call, QDBus::Block, 1000);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        return std::nullopt;
    }
    bool ok = false;
    const uint value = unwrapped(reply.arguments().first()).toUInt(&ok);
    return ok ? std::optional<uint>(value) : std::nullopt;
}

void watchColorScheme(QObject* context, std::function<void()> changed) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        return;
    }
    auto* listener = new Listener(std::move(changed), context);
    bus.connect(service, path, interface, QStringLiteral("SettingChanged"), listener,
                SLOT(settingChanged(QString, QString, QDBusVariant)));
}

} // namespace PortalSettings

#include "PortalSettings.moc"
