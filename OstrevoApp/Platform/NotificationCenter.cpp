#include "Platform/NotificationCenter.h"

#include "Platform/MainThread.h"

namespace Platform {

NotificationCenter& NotificationCenter::defaultCenter() {
    static NotificationCenter* center = new NotificationCenter();
    return *center;
}

void NotificationCenter::post(const QString& name, const QVariant& object, const QVariantMap& userInfo) {
    Notification note{name, object, userInfo};
    onMain([this, note] { emit posted(note); });
}

QMetaObject::Connection NotificationCenter::observe(const QString& name, QObject* context,
                                                    std::function<void(const Notification&)> handler) {
    return connect(this, &NotificationCenter::posted, context,
                   [name, handler = std::move(handler)](const Notification& note) {
                       if (note.name == name) {
                           handler(note);
                       }
                   });
}

} // namespace Platform
