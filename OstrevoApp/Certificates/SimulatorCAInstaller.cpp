#include "Certificates/SimulatorCAInstaller.h"

#include "Certificates/CaTrustProbes.h"
#include "Certificates/InformationalAlert.h"
#include "Platform/ProcessRunner.h"
#include "Platform/RuleFile.h"
#include "Platform/SaveFailures.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

#include <functional>

namespace {

const QString xcrun = QStringLiteral("/usr/bin/xcrun");

ProcessResult simctl(const QStringList& arguments, int timeLimitMs = SimulatorTools::toolTimeLimitMs) {
    return runProcess(xcrun, QStringList{QStringLiteral("simctl")} + arguments, timeLimitMs);
}

// Visits the devices of a simctl JSON listing until visit answers true; runtimes in key order, devices in
// list order. Anything malformed finds nothing.
void forEachDevice(const ProcessResult& result, bool iosOnly, const std::function<bool(const QJsonObject&)>& visit) {
    if (result.status != 0) {
        return;
    }
    const QJsonDocument document = QJsonDocument::fromJson(result.standardOutput.toUtf8());
    if (!document.isObject()) {
        return;
    }
    const QJsonValue devices = document.object().value(QStringLiteral("devices"));
    if (!devices.isObject()) {
        return;
    }
    const QJsonObject runtimes = devices.toObject();
    for (auto it = runtimes.begin(); it != runtimes.end(); ++it) {
        if (iosOnly && !it.key().contains(QStringLiteral("iOS"))) {
            continue;
        }
        if (!it.value().isArray()) {
            continue;
        }
        for (const QJsonValue& device : it.value().toArray()) {
            if (device.isObject() && visit(device.toObject())) {
                return;
            }
        }
    }
}

// Whether the device reported a finished boot; a failed boot is not itself an error.
bool bootAndWait(const QString& udid) {
    simctl({QStringLiteral("boot"), udid});
    return simctl({QStringLiteral("bootstatus"), udid, QStringLiteral("-b")}, SimulatorTools::bootStatusTimeLimitMs).status == 0;
}

} // namespace

namespace SimulatorTools {

bool isValidUDID(const QString& udid) {
    static const QRegularExpression pattern(QStringLiteral("^[0-9A-Fa-f-]{36}$"));
    return pattern.match(udid).hasMatch();
}

} // namespace SimulatorTools

std::optional<ChosenSimulator> firstBootedIOSSimulator() {
    std::optional<ChosenSimulator> found;
    forEachDevice(simctl({QStringLiteral("list"), QStringLiteral("devices"), QStringLiteral("booted"),
                          QStringLiteral("-j")}),
                  true, [&found](const QJsonObject& device) {
                      const QJsonValue udid = device.value(QStringLiteral("udid"));
                      if (device.value(QStringLiteral("state")).toString() != QStringLiteral("Booted") ||
                          !udid.isString()) {
                          return false;
                      }
                      const QJsonValue name = device.value(QStringLiteral("name"));
                      found = ChosenSimulator{udid.toString(), name.isString()
                                                                   ? name.toString()
                                                                   : QStringLiteral("Booted iOS Simulator")};
                      return true;
                  });
    return found;
}

std::optional<QString> currentSimulatorUDIDFromDefaults() {
    const ProcessResult result = runProcess(
        QStringLiteral("/usr/bin/defaults"),
        {QStringLiteral("read"), QStringLiteral("com.apple.iphonesimulator"), QStringLiteral("CurrentDeviceUDID")},
        SimulatorTools::toolTimeLimitMs);
    const QString udid = result.standardOutput.trimmed();
    if (result.status != 0 || udid.size() != 36) {
        return std::nullopt;
    }
    return udid;
}

std::optional<QString> firstAvailableIOSSimulatorUDID() {
    std::optional<QString> found;
    forEachDevice(simctl({QStringLiteral("list"), QStringLiteral("devices"), QStringLiteral("available"),
                          QStringLiteral("-j")}),
                  true, [&found](const QJsonObject& device) {
                      const QJsonValue available = device.value(QStringLiteral("isAvailable"));
                      if (available.isBool() && !available.toBool()) {
                          return false;
                      }
                      const QJsonValue udid = device.value(QStringLiteral("udid"));
                      if (!udid.isString()) {
                          return false;
                      }
                      found = udid.toString();
                      return true;
                  });
    return found;
}

std::optional<QString> simulatorNameForUDID(const QString& udid) {
    std::optional<QString> found;
    forEachDevice(simctl({QStringLiteral("list"), QStringLiteral("devices"), QStringLiteral("-j")}), false,
                  [&found, &udid](const QJsonObject& device) {
                      const QJsonValue value = device.value(QStringLiteral("udid"));
                      if (!value.isString() || value.toString() != udid) {
                          return false;
                      }
                      const QJsonValue name = device.value(QStringLiteral("name"));
                      found = name.isString() ? name.toString() : QStringLiteral("iOS Simulator");
                      return true;
                  });
    return found;
}

std::optional<ChosenSimulator> chooseSimulatorForInstall() {
    if (auto booted = firstBootedIOSSimulator()) {
        return booted;
    }
    std::optional<QString> udid = currentSimulatorUDIDFromDefaults();
    // A preference anyone can write must not reach the tools unless it looks like a UDID.
    if (udid && !SimulatorTools::isValidUDID(*udid)) {
        udid.reset();
    }
    if (!udid) {
        udid = firstAvailableIOSSimulatorUDID();
    }
    if (!udid || !SimulatorTools::isValidUDID(*udid)) {
        return std::nullopt;
    }
    runProcess(QStringLiteral("/usr/bin/open"),
               {QStringLiteral("-a"), QStringLiteral("Simulator"), QStringLiteral("--args"),
                QStringLiteral("-CurrentDeviceUDID"), *udid},
               SimulatorTools::toolTimeLimitMs);
    if (!bootAndWait(*udid)) {
        QThread::msleep(800);
        bootAndWait(*udid);
    }
    const auto booted = firstBootedIOSSimulator();
    if (booted && booted->udid == *udid) {
        return booted;
    }
    if (auto name = simulatorNameForUDID(*udid)) {
        return ChosenSimulator{*udid, *name};
    }
    return std::nullopt;
}

SimulatorInstallResult installCAInSimulator(const QByteArray& der, CaTrustEvents& events) {
    using Kind = SimulatorInstallResult::Kind;
    // One attempt at a time: two would boot the same device and race on its trust store.
    static QMutex attempts;
    QMutexLocker lock(&attempts);

    const auto simulator = chooseSimulatorForInstall();
    if (!simulator || !SimulatorTools::isValidUDID(simulator->udid)) {
        return {Kind::failed, QStringLiteral("Could not start an iOS simulator automatically.")};
    }
    if (simulatorHasCA(simulator->udid, der)) {
        markSimulatorCATrusted(simulator->udid, events);
        return {Kind::alreadyTrusted, simulator->name};
    }
    // A private folder: nobody else can swap the file between writing and the tool reading it.
    QTemporaryDir folder;
    if (!folder.isValid()) {
        return {Kind::failed, QStringLiteral("Could not write temporary DER file: ") + folder.errorString()};
    }
    QFile::setPermissions(folder.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    const QString path = QDir(folder.path()).filePath(QStringLiteral("quenloft-ca-") + simulator->udid +
                                                      QStringLiteral(".der"));
    {
        const Platform::SaveFailures::Quiet toldByTheResult;
        QString writeError;
        if (!Platform::RuleFile::writeFile(path, der, &writeError, true)) {
            return {Kind::failed, QStringLiteral("Could not write temporary DER file: ") + writeError};
        }
    }
    const ProcessResult result =
        simctl({QStringLiteral("keychain"), simulator->udid, QStringLiteral("add-root-cert"), path});
    QFile::remove(path);
    if (result.status == 0) {
        markSimulatorCATrusted(simulator->udid, events);
        return {Kind::installed, simulator->name};
    }
    const QString error = result.standardError.trimmed();
    return {Kind::failed, error.isEmpty() ? QStringLiteral("xcrun simctl returned exit code %1.").arg(result.status)
                                          : error};
}

void showSimulatorInstallResult(Platform::FileDialogs& dialogs, const SimulatorInstallResult& result) {
    switch (result.kind) {
    case SimulatorInstallResult::Kind::alreadyTrusted:
        showInformationalAlert(dialogs, QStringLiteral("Certificate Already Trusted"),
                               QStringLiteral("Quenloft CA is already installed in ") + result.text +
                                   QStringLiteral(". No changes were made."));
        break;
    case SimulatorInstallResult::Kind::installed:
        showInformationalAlert(dialogs, QStringLiteral("Certificate Installed"),
                               QStringLiteral("You are all set to go. Installed successfully in ") +
                                   result.text + QStringLiteral("."));
        break;
    case SimulatorInstallResult::Kind::failed:
        showInformationalAlert(dialogs, QStringLiteral("Simulator Install Failed"), result.text);
        break;
    }
}
