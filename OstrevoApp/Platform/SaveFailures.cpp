#include "Platform/SaveFailures.h"

#include "Platform/MainThread.h"
#include "Platform/SaveFailureAlerts.h"

#include <QFileInfo>
#include <QList>
#include <QLoggingCategory>
#include <QMutex>
#include <QSet>

Q_LOGGING_CATEGORY(lcSave, "com.ostrevo.Save")

namespace Platform {

namespace {

QMutex& sinkMutex() {
    static QMutex mutex;
    return mutex;
}

// The alerts living, oldest first; the last one shows.
QList<SaveFailureAlerts*>& installedAlerts() {
    static QList<SaveFailureAlerts*> alerts;
    return alerts;
}

// Files whose failure was told and that have not been saved since, by name.
QSet<QString>& toldFiles() {
    static QSet<QString> files;
    return files;
}

thread_local SaveFailures::Quiet* innermostQuiet = nullptr;

} // namespace

void SaveFailures::install(SaveFailureAlerts* alerts) {
    QMutexLocker lock(&sinkMutex());
    installedAlerts().append(alerts);
}

void SaveFailures::remove(SaveFailureAlerts* alerts) {
    QMutexLocker lock(&sinkMutex());
    installedAlerts().removeOne(alerts);
}

AlertOptions SaveFailures::alertFor(const QString& path, const QString& reason) {
    AlertOptions alert;
    alert.messageText = QStringLiteral("Could not save “%1”: %2").arg(QFileInfo(path).fileName(), reason);
    alert.informativeText = QStringLiteral("The file was left as it was (%1).").arg(path);
    alert.critical = true;
    return alert;
}

void SaveFailures::report(const QString& path, const QString& reason) {
    qCWarning(lcSave).noquote() << "[Save] Could not save" << path << "-" << reason;
    if (innermostQuiet) {
        innermostQuiet->failure_ = Quiet::Failure{path, reason};
        return;
    }
    {
        QMutexLocker lock(&sinkMutex());
        const QString name = QFileInfo(path).fileName();
        if (toldFiles().contains(name)) {
            return;
        }
        toldFiles().insert(name);
    }
    const AlertOptions alert = alertFor(path, reason);
    onMain([alert] {
        // Copied: showing the alert may run events in which its owner goes.
        Sink sink;
        {
            QMutexLocker lock(&sinkMutex());
            if (!installedAlerts().isEmpty()) {
                sink = installedAlerts().constLast()->sink();
            }
        }
        if (sink) {
            sink(alert);
        }
    });
}

void SaveFailures::saved(const QString& path) {
    QMutexLocker lock(&sinkMutex());
    toldFiles().remove(QFileInfo(path).fileName());
}

SaveFailures::Quiet::Quiet() : outer_(innermostQuiet) {
    innermostQuiet = this;
}

SaveFailures::Quiet::~Quiet() {
    innermostQuiet = outer_;
}

} // namespace Platform
