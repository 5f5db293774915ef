#pragma once

#include <QObject>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <functional>

namespace Platform {

struct Notification {
    QString name;
    QVariant object;
    QVariantMap userInfo;
};

// Process-wide named notifications, delivered on the main thread in the order posted.
class NotificationCenter : public QObject {
    Q_OBJECT
public:
    static NotificationCenter& defaultCenter();

    // Delivers at once when called on the main thread, else queues the delivery to it.
    void post(const QString& name, const QVariant& object = {}, const QVariantMap& userInfo = {});

    // Calls handler for every notification of that name while context lives.
    QMetaObject::Connection observe(const QString& name, QObject* context,
                                    std::function<void(const Notification&)> handler);

signals:
    void posted(const Platform::Notification& notification);

private:
    NotificationCenter() = default;
};

} // namespace Platform

Q_DECLARE_METATYPE(Platform::Notification)
