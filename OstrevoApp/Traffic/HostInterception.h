#pragma once

#include <QObject>
#include <QString>

// Whether the proxy decrypts a host's HTTPS, and the one way to ask for it. Views that show an exchange ask
// this instead of reaching the interception rules, so they do not depend on the area that keeps them.
class HostInterception : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    virtual bool isIntercepted(const QString& host) const = 0;
    virtual void interceptHost(const QString& host) = 0;

signals:
    // The answer may have changed for any host.
    void interceptionChanged();
};
