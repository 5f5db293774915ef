#pragma once

#include <QObject>
#include <QString>

// Requests from menus and launch steps for sheets that the settings window presents when it is shown.
class SetupMenuCoordinator : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool pendingPresentSystemProxy READ pendingPresentSystemProxy WRITE
                   setPendingPresentSystemProxy NOTIFY pendingPresentSystemProxyChanged)
    Q_PROPERTY(
        QString pendingCommand READ pendingCommand WRITE setPendingCommand NOTIFY pendingCommandChanged)

public:
    static SetupMenuCoordinator& shared();

    bool pendingPresentSystemProxy() const { return pendingPresentSystemProxy_; }
    void setPendingPresentSystemProxy(bool pending);
    const QString& pendingCommand() const { return pendingCommand_; }
    void setPendingCommand(const QString& command);

signals:
    void pendingPresentSystemProxyChanged(bool pending);
    void pendingCommandChanged(const QString& command);

private:
    bool pendingPresentSystemProxy_ = false;
    QString pendingCommand_;
};
