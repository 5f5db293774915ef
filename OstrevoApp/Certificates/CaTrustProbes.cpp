#include "Certificates/CaTrustProbes.h"

#include "BodyPreview/PemCertificates.h"
#include "Certificates/CaTrustEvents.h"
#include "Platform/FileDialogs.h"
#include "Platform/MainThread.h"
#include "Platform/PlatformTexts.h"
#include "Platform/ProcessRunner.h"
#include "Platform/RuleFile.h"
#include "Platform/SaveFailures.h"
#include "Platform/UserDefaults.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QMutex>
#include <QPointer>
#include <QSet>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <limits>

namespace CaTrust {

QString fingerprint(const QByteArray& der) {
    return QString::fromLatin1(QCryptographicHash::hash(der, QCryptographicHash::Sha256).toHex());
}

bool pemOutputContainsCertificate(const QString& pemOutput, const QByteArray& caDer) {
    const QByteArray wanted = QCryptographicHash::hash(caDer, QCryptographicHash::Sha256);
    for (const QByteArray& der : splitPemCertificates(pemOutput)) {
        if (QCryptographicHash::hash(der, QCryptographicHash::Sha256) == wanted) {
            return true;
        }
    }
    return false;
}

} // namespace CaTrust

namespace {

QStringList storedTextList(const QVariant& value) {
    // The settings file gives a one-element list back as plain text.
    if (value.typeId() == QMetaType::QString) {
        return {value.toString()};
    }
    if (value.typeId() == QMetaType::QStringList) {
        return value.toStringList();
    }
    if (value.typeId() == QMetaType::QVariantList) {
        QStringList out;
        for (const QVariant& item : value.toList()) {
            if (item.typeId() != QMetaType::QString) {
                return {};
            }
            out.append(item.toString());
        }
        return out;
    }
    return {};
}

// Recorded even when nobody is left to hear of it.
void signalDevice(Platform::UserDefaults& defaults, const char* flagKey, const char* timeKey,
                  const char* kind, CaTrustEvents* events) {
    defaults.setValue(QString::fromLatin1(flagKey), true);
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    defaults.setValue(QString::fromLatin1(timeKey), quint64(std::max<qint64>(now, 0)));
    if (events) {
        emit events->deviceTookCA(QString::fromLatin1(kind));
    }
}

std::optional<quint64> readSignalTime(const Platform::UserDefaults& defaults, const char* key) {
    const QString name = QString::fromLatin1(key);
    const QVariant value = defaults.value(name);
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::Short:
        if (value.toLongLong() >= 0) {
            return quint64(value.toLongLong());
        }
        break;
    case QMetaType::UInt:
    case QMetaType::ULong:
    case QMetaType::ULongLong:
    case QMetaType::UShort:
        return value.toULongLong();
    case QMetaType::Double: {
        const double d = value.toDouble();
        if (d >= 0 && d < 18446744073709551616.0 && d == std::floor(d)) {
            return quint64(d);
        }
        // Like any integer reading: the fraction is cut off.
        if (d >= 1 && d < 9223372036854775807.0) {
            return quint64(d);
        }
        return std::nullopt;
    }
    default:
        break;
    }
    const qint64 number = defaults.integer(name);
    if (number < 1) {
        return std::nullopt;
    }
    return quint64(number);
}

} // namespace

void markSimulatorCATrusted(const QString& udid, CaTrustEvents& events) {
    const QString trimmed = udid.trimmed();
    if (trimmed.isEmpty()) {
        return;
    }
    {
        // Read, add and write as one step: installs on several simulators may finish at once.
        static QMutex mutex;
        QMutexLocker lock(&mutex);
        auto& defaults = events.settings();
        const QString key = QString::fromLatin1(CaTrust::trustedSimulatorsKey);
        QSet<QString> set;
        for (const QString& stored : storedTextList(defaults.value(key))) {
            set.insert(stored);
        }
        set.insert(trimmed);
        QStringList sorted(set.cbegin(), set.cend());
        std::sort(sorted.begin(), sorted.end());
        defaults.setValue(key, sorted);
    }
    emit events.simulatorTrustsCA(trimmed);
}

bool simulatorHasCA(const QString& udid, const QByteArray& caDer) {
    const QString trimmed = udid.trimmed();
    if (trimmed.size() < 8) {
        return false;
    }
    const ProcessResult result =
        runProcess(QStringLiteral("/usr/bin/xcrun"),
                   {QStringLiteral("simctl"), QStringLiteral("spawn"), trimmed, QStringLiteral("security"),
                    QStringLiteral("find-certificate"), QStringLiteral("-c"),
                    QString::fromLatin1(CaTrust::caCommonName), QStringLiteral("-a"), QStringLiteral("-p")},
                   CaTrust::simulatorProbeTimeLimitMs);
    if (result.status != 0 || result.standardOutput.trimmed().isEmpty()) {
        return false;
    }
    return CaTrust::pemOutputContainsCertificate(result.standardOutput, caDer);
}

void signalIOSProfileFetched(CaTrustEvents& events) {
    signalDevice(events.settings(), CaTrust::iosProfileFetchedKey, CaTrust::iosProfileFetchedAtMsKey,
                 "iosProfile", &events);
}

void signalAndroidDERExported(CaTrustEvents& events) {
    signalDevice(events.settings(), CaTrust::androidDERExportedKey, CaTrust::androidDERExportedAtMsKey,
                 "androidDER", &events);
}

std::optional<quint64> iosProfileFetchedAtMs(const Platform::UserDefaults& settings) {
    return readSignalTime(settings, CaTrust::iosProfileFetchedAtMsKey);
}

std::optional<quint64> androidDERExportedAtMs(const Platform::UserDefaults& settings) {
    return readSignalTime(settings, CaTrust::androidDERExportedAtMsKey);
}

void exportAndroidCA(Platform::FileDialogs& dialogs, const QString& pem, CaTrustEvents& events) {
    const std::optional<QByteArray> der = extractFirstPemCertificate(pem);
    if (!der) {
        Platform::AlertOptions alert;
        alert.messageText = QStringLiteral("Could Not Convert Certificate");
        alert.informativeText = QStringLiteral(
            "The CA text is not a valid PEM certificate (expected BEGIN CERTIFICATE / END CERTIFICATE).");
        alert.critical = true;
        dialogs.showAlert(alert);
        return;
    }
    Platform::SavePanelOptions options;
    options.title =
        QStringLiteral("Save DER certificate for Android: Settings \u2192 Security \u2192 Install CA "
                       "certificate");
    options.proposedFileName = QStringLiteral("quenloft-ca.crt");
    options.allowedFileTypes = {QStringLiteral("crt"), QStringLiteral("cer")};
    options.canCreateDirectories = true;
    const QByteArray bytes = *der;
    QPointer<CaTrustEvents> announce(&events);
    Platform::UserDefaults* store = &events.settings();
    dialogs.runSavePanel(options, [bytes, announce, store, panels = &dialogs](std::optional<QString> path) {
        if (!path || path->isEmpty()) {
            return;
        }
        QString error;
        const Platform::SaveFailures::Quiet toldByTheAlertBelow;
        Platform::RuleFile::writeFile(*path, bytes, &error); // error stays empty when written
        const QString savedPath = *path;
        // After the panel has gone.
        Platform::postMain([error, savedPath, announce, store, panels] {
            Platform::AlertOptions alert;
            if (!error.isEmpty()) {
                alert.messageText = QStringLiteral("Save Failed");
                alert.informativeText = error;
                alert.critical = true;
                panels->showAlert(alert);
                return;
            }
            signalDevice(*store, CaTrust::androidDERExportedKey, CaTrust::androidDERExportedAtMsKey,
                         "androidDER", announce.data());
            alert.messageText = QStringLiteral("Android CA Exported");
            alert.informativeText =
                QStringLiteral("Saved DER file:\n") + savedPath +
                Platform::platformText(QStringLiteral(
                    "\n\nOn your phone: transfer this file, then Settings \u2192 Security \u2192 Install "
                    "CA certificate (wording varies by Android version). Wi\u2011Fi proxy must point "
                    "at this Mac."));
            panels->showAlert(alert);
        });
    });
}
