#include "SystemProxy/HelperToolManager.h"

#include "Platform/MainThread.h"
#include "Platform/UserDefaults.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>
#include <algorithm>
#include <charconv>
#include <condition_variable>
#include <mutex>
#include <sys/stat.h>

namespace {

void logLine(const QString& line) {
    qInfo().noquote() << line;
}

QByteArray probeRequest(bool privileged) {
    QJsonObject object;
    object.insert(QLatin1String("operation"), QStringLiteral("probe"));
    object.insert(QLatin1String("privileged"), privileged);
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}
} // namespace

HelperToolManager::HelperToolManager(Platform::UserDefaults& settings)
    : settings_(settings),
      transport_(std::make_shared<LocalSocketTransport>(LocalSocketTransport::defaultSocketPath())),
      pause_([](int ms) { QThread::msleep(static_cast<unsigned long>(ms)); }),
      clock_([] { return static_cast<double>(QDateTime::currentMSecsSinceEpoch()) / 1000.0; }) {
    Platform::postMainWeak(this, [this] { refreshInstalledState(); });
}

HelperRegistrar& HelperToolManager::registrar() {
    return const_cast<HelperRegistrar&>(std::as_const(*this).registrar());
}

const HelperRegistrar& HelperToolManager::registrar() const {
    std::lock_guard lock(registrarMutex_);
    if (!registrar_) {
        registrar_ = std::make_shared<LocalHelperRegistrar>(QCoreApplication::applicationDirPath(),
                                                            LocalSocketTransport::defaultSocketPath());
    }
    return *registrar_;
}

int HelperToolManager::registrationStatus() {
    return registrar().status();
}

QString HelperToolManager::statusName(int status) {
    switch (status) {
    case HelperRegistrar::notRegistered:
        return QStringLiteral("notRegistered");
    case HelperRegistrar::enabled:
        return QStringLiteral("enabled");
    case HelperRegistrar::requiresApproval:
        return QStringLiteral("requiresApproval");
    case HelperRegistrar::notFound:
        return QStringLiteral("notFound");
    default:
        return QString::number(status);
    }
}

void HelperToolManager::refreshInstalledState() {
    installed_ = registrationStatus() == HelperRegistrar::enabled;
}

bool HelperToolManager::isPlistEmbedded(const QString& name) const {
    const QDir bundle(registrar().bundlePath());
    return QFileInfo::exists(bundle.filePath(QStringLiteral("Contents/Library/LaunchDaemons/") + name)) ||
           QFileInfo::exists(bundle.filePath(QStringLiteral("Library/LaunchDaemons/") + name));
}

QString HelperToolManager::executableStamp(qint64 size, double modifiedSeconds) {
    char digits[64];
    const auto result =
        std::to_chars(digits, digits + sizeof digits, modifiedSeconds, std::chars_format::fixed);
    QString time = QString::fromLatin1(digits, static_cast<int>(result.ptr - digits));
    if (!time.contains(QLatin1Char('.'))) {
        time += QStringLiteral(".0");
    }
    return QString::number(size) + QLatin1Char('_') + time;
}

QString HelperToolManager::helperExecutableStamp() const {
    struct stat info {};
    if (::stat(QFile::encodeName(registrar().helperExecutablePath()).constData(), &info) != 0) {
        return QStringLiteral("noexe");
    }
    const double modified =
        static_cast<double>(info.st_mtim.tv_sec) + static_cast<double>(info.st_mtim.tv_nsec) / 1e9;
    return executableStamp(static_cast<qint64>(info.st_size), modified);
}

QString HelperToolManager::registrationFingerprint() const {
    const QString bundle = registrar().bundlePath();
    const QString resolved = QFileInfo(bundle).canonicalFilePath();
    return (resolved.isEmpty() ? bundle : resolved) + QLatin1Char('|') +
           registrar().bundleVersion().value_or(QStringLiteral("0")) + QLatin1Char('|') +
           helperExecutableStamp();
}

void HelperToolManager::saveRegistrationFingerprint() {
    settings_.setValue(QLatin1String(fingerprintKey), registrationFingerprint());
}

void HelperToolManager::unregisterWithTimeout(double seconds) {
    // The completion may never come, or come after the limit: it then finds nobody waiting.
    struct Race {
        std::mutex mutex;
        bool done = false;
        std::optional<QString> error;
    };
    auto race = std::make_shared<Race>();
    registrar().unregisterService([race](std::optional<QString> error) {
        std::lock_guard lock(race->mutex);
        if (!race->done) {
            race->done = true;
            race->error = std::move(error);
        }
    });
    const double deadline = clock_() + seconds;
    for (;;) {
        {
            std::lock_guard lock(race->mutex);
            if (race->done) {
                break;
            }
            if (clock_() >= deadline) {
                race->done = true;
                logLine(QStringLiteral("[HelperToolManager] Unregister timed out after ") +
                        QString::number(static_cast<qint64>(seconds)) +
                        QStringLiteral("s — continuing (helper may still refresh on next launch)."));
                return;
            }
        }
        pause_(50);
    }
    if (race->error) {
        logLine(QStringLiteral("[HelperToolManager] Unregister before refresh (continuing): ") +
                *race->error);
    } else {
        logLine(QStringLiteral("[HelperToolManager] Unregistered ") +
                QLatin1String(helperDaemonPlistFileName) +
                QStringLiteral(" before re-registering current build."));
    }
}

void HelperToolManager::refreshRegistrationIfNeeded() {
    if (!isPlistEmbedded(QLatin1String(helperDaemonPlistFileName))) {
        return;
    }
    const QString current = registrationFingerprint();
    Platform::UserDefaults& defaults = settings_;
    const QVariant saved = defaults.value(QLatin1String(fingerprintKey));
    const int status = registrationStatus();
    if (saved.typeId() == QMetaType::QString) {
        if (saved.toString() == current) {
            return;
        }
        logLine(QStringLiteral("[HelperToolManager] Helper registration fingerprint changed — refreshing "
                               "SMAppService (old helper would not match this build)."));
    } else {
        if (status != HelperRegistrar::enabled) {
            return;
        }
        logLine(QStringLiteral("[HelperToolManager] SMAppService enabled but no saved fingerprint — "
                               "rebinding to this app (avoids a stale helper from an older install path)."));
    }
    unregisterWithTimeout(25);
    pause_(600);
    if (const auto error = registrar().registerService()) {
        logLine(QStringLiteral("[HelperToolManager] Re-register after refresh failed: ") +
                error->description + QStringLiteral(" — will retry on next launch."));
        return;
    }
    saveRegistrationFingerprint();
    logLine(QStringLiteral("[HelperToolManager] Registered SMAppService helper for current build "
                           "(fingerprint saved). You may need to confirm Login Items once if macOS asks."));
    if (registrationStatus() == HelperRegistrar::requiresApproval) {
        openSystemSettingsLoginItems();
    }
}

void HelperToolManager::install() {
    refreshRegistrationIfNeeded();
    switch (registrationStatus()) {
    case HelperRegistrar::enabled:
        saveRegistrationFingerprint();
        break;
    case HelperRegistrar::requiresApproval:
        openSystemSettingsLoginItems();
        saveRegistrationFingerprint();
        break;
    default:
        if (const auto error = registrar().registerService()) {
            if (error->code == 1) {
                openSystemSettingsLoginItems();
            } else {
                logLine(QStringLiteral("Failed to register helper: ") + error->description);
            }
        } else {
            saveRegistrationFingerprint();
            if (registrationStatus() == HelperRegistrar::requiresApproval) {
                openSystemSettingsLoginItems();
            }
        }
        break;
    }
    refreshInstalledState();
}

void HelperToolManager::openLoginItemsThrottled(double minimumSeconds) {
    Platform::UserDefaults& defaults = settings_;
    const double now = clock_();
    const double last = defaults.value(QLatin1String(lastOpenedLoginItemsKey), 0.0).toDouble();
    if (now - last < minimumSeconds) {
        return;
    }
    defaults.setValue(QLatin1String(lastOpenedLoginItemsKey), now);
    openSystemSettingsLoginItems();
    logLine(QStringLiteral("[HelperToolManager] Opened System Settings → Login Items — turn **Quenloft** ON "
                           "under App Background Activity so the privileged helper can run."));
}

void HelperToolManager::waitUntilHelperRunnable(int seconds) {
    reachable_ = false;
    const QString plist = QLatin1String(helperDaemonPlistFileName);
    const QDir bundle(registrar().bundlePath());
    if (!isPlistEmbedded(plist)) {
        logLine(QStringLiteral("[HelperToolManager] Embedded LaunchDaemon plist missing at ") +
                bundle.filePath(QStringLiteral("Contents/Library/LaunchDaemons/") + plist) +
                QStringLiteral(" (expected Xcode Copy Files → Contents/Library/LaunchDaemons)"));
        refreshInstalledState();
        return;
    }
    const QString executable = registrar().helperExecutablePath();
    if (!QFileInfo::exists(executable)) {
        logLine(QStringLiteral("[HelperToolManager] HelperTool executable missing at ") + executable);
    }
    const double deadline = clock_() + seconds;
    int polls = 0;
    while (clock_() < deadline) {
        ++polls;
        refreshInstalledState();
        const int status = registrationStatus();
        if (status == HelperRegistrar::notRegistered) {
            logLine(
                QStringLiteral("[HelperToolManager] SMAppService.notRegistered — waiting after register…"));
        } else if (status == HelperRegistrar::enabled) {
            pause_(800);
            const HelperReply reply = executeXPC(probeRequest, 2, 900);
            if (!isRetryableXPCFailure(reply)) {
                reachable_ = true;
                saveRegistrationFingerprint();
                refreshInstalledState();
                return;
            }
        } else if (status == HelperRegistrar::requiresApproval) {
            openLoginItemsThrottled(45);
            refreshInstalledState();
            return;
        } else if (status == HelperRegistrar::notFound) {
            logLine(
                QStringLiteral("[HelperToolManager] SMAppService.notFound — check embedded plist and code "
                               "signature."));
        }
        pause_(1000);
    }
    const int status = registrationStatus();
    logLine(QStringLiteral("[HelperToolManager] waitUntilHelperRunnable finished without XPC after ") +
            QString::number(polls) + QStringLiteral(" polls (") + QString::number(seconds) +
            QStringLiteral(".0s). bundle=") + registrar().bundlePath() + QStringLiteral(" SMAppService=") +
            statusName(status));
    if (status == HelperRegistrar::requiresApproval) {
        openLoginItemsThrottled(45);
    }
    refreshInstalledState();
}

HelperReply HelperToolManager::executeXPC(const std::function<QByteArray(bool)>& request, int attempts,
                                          int delayMs) {
    QMutexLocker serial(&commandMutex_);
    HelperReply reply;
    for (int attempt = 1; attempt <= std::max(1, attempts); ++attempt) {
        reply = transport_->send(request(false));
        if (isRetryableXPCFailure(reply)) {
            reply = transport_->send(request(true));
        }
        if (!isRetryableXPCFailure(reply) || attempt >= attempts) {
            return reply;
        }
        pause_(delayMs);
        refreshInstalledState();
    }
    return reply;
}

QString HelperToolManager::replyText(const HelperReply& reply) {
    if (reply.kind != HelperReply::Kind::answered) {
        return reply.text;
    }
    return reply.accepted ? reply.text : QStringLiteral("XPC: Helper refused the request: ") + reply.text;
}

QString HelperToolManager::executeEnableProxy(const QStringList& services, int attempts, int delayMs) {
    const HelperReply reply = executeXPC(
        [&](bool privileged) {
            QJsonObject object;
            object.insert(QLatin1String("operation"), QStringLiteral("enableProxy"));
            object.insert(QLatin1String("services"), QJsonArray::fromStringList(services));
            object.insert(QLatin1String("privileged"), privileged);
            return QJsonDocument(object).toJson(QJsonDocument::Compact);
        },
        attempts, delayMs);
    return replyText(reply);
}

void HelperToolManager::openSystemSettingsLoginItems() {
    registrar().openLoginItems();
}
