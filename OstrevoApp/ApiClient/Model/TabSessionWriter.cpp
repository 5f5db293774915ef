#include "ApiClient/Model/TabSessionWriter.h"

#include "Platform/UserDefaults.h"

#include <QDir>
#include <QFile>
#include <QSettings>

namespace {
// The settings file behind the user defaults; the tab session in it may hold tokens, so it is owner-only.
QString userDefaultsFile() {
    const QByteArray dataDir = qgetenv("OSTREVO_DATA_DIR");
    if (!dataDir.isEmpty())
        return QDir(QString::fromLocal8Bit(dataDir)).filePath(QStringLiteral("UserDefaults.ini"));
    return QSettings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Ostrevo"),
                     QStringLiteral("Ostrevo"))
        .fileName();
}
} // namespace

TabSessionWriter::TabSessionWriter(QString key, Platform::UserDefaults& settings)
    : key_(std::move(key)), settings_(settings), queue_("com.ostrevo.apiClient.tabSessionWriter") {}

void TabSessionWriter::write(QByteArray data) {
    const quint64 sequence = nextSequence_.fetch_add(1);
    queue_.async([this, sequence, data = std::move(data)] {
        if (sequence <= lastWritten_)
            return;
        lastWritten_ = sequence;
        auto& defaults = settings_;
        defaults.setValue(key_, data);
        defaults.sync();
        QFile::setPermissions(userDefaultsFile(), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    });
}

void TabSessionWriter::drain() {
    queue_.drain();
}
