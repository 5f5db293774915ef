#include "SystemProxy/ProxyHelperScript.h"

#include "Platform/AppSupport.h"
#include "Platform/RuleFile.h"
#include "Platform/SaveFailures.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

void logLine(const QString& line) {
    qInfo().noquote() << line;
}

const char* const helperScriptLines =
    "#!/bin/bash\n"
    "# Quenloft Helper Script\n"
    "# This script is used to configure system proxy settings\n"
    "# macOS caches authorization for this script, reducing password prompts\n"
    "# Fixed path ensures consistent authorization caching\n"
    "\n"
    "INTERFACE=\"$1\"\n"
    "HOST=\"$2\"\n"
    "PORT=\"$3\"\n"
    "ACTION=\"$4\"\n"
    "\n"
    "if [ \"$ACTION\" = \"enable\" ]; then\n"
    "    networksetup -setwebproxy \"$INTERFACE\" \"$HOST\" \"$PORT\"\n"
    "    networksetup -setsecurewebproxy \"$INTERFACE\" \"$HOST\" \"$PORT\"\n"
    "elif [ \"$ACTION\" = \"disable\" ]; then\n"
    "    networksetup -setwebproxystate \"$INTERFACE\" off\n"
    "    networksetup -setsecurewebproxystate \"$INTERFACE\" off\n"
    "fi";

} // namespace

const char* ProxyHelperScript::text() {
    return helperScriptLines;
}

std::optional<QString> ProxyHelperScript::path() {
    const QString base = Platform::applicationSupportDirectory();
    if (base.isEmpty()) {
        return std::nullopt;
    }
    return QDir(base).filePath(QStringLiteral("proxy-helper.sh"));
}

void ProxyHelperScript::create() {
    const auto path = ProxyHelperScript::path();
    if (!path) {
        logLine(QStringLiteral("[SystemProxy] ⚠️ Could not determine helper script path"));
        return;
    }
    const QString folder = QFileInfo(*path).absolutePath();
    if (!QDir().mkpath(folder)) {
        logLine(QStringLiteral("[SystemProxy] ⚠️ Failed to create script directory: could not create ") +
                folder);
        return;
    }
    if (QFileInfo::exists(*path)) {
        logLine(QStringLiteral("[SystemProxy] ✅ Helper script already exists at: ") + *path);
        return;
    }
    QString error;
    bool ok = Platform::RuleFile::writeFile(*path, helperScriptLines, &error);
    ok = ok && QFile::setPermissions(*path, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                QFileDevice::ExeOwner | QFileDevice::ReadGroup |
                                                QFileDevice::ExeGroup | QFileDevice::ReadOther |
                                                QFileDevice::ExeOther);
    if (!ok) {
        logLine(QStringLiteral("[SystemProxy] ⚠️ Failed to create helper script: ") + error);
        return;
    }
    logLine(QStringLiteral("[SystemProxy] ✅ Helper script created at: ") + *path);
}
