#include "RewriteBlock/RuleFileStore.h"

#include <QDateTime>
#include <QFile>
#include <QSaveFile>

namespace {
// Rewrite rules often carry credentials in their headers.
constexpr QFileDevice::Permissions ownerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
} // namespace

RuleFileStore::RuleFileStore(QString path, Push push) : path_(std::move(path)), push_(std::move(push)) {}

std::optional<QByteArray> RuleFileStore::read() {
    QFile file(path_);
    if (!file.exists()) {
        return std::nullopt;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        markUnreadable();
        return std::nullopt;
    }
    return file.readAll();
}

bool RuleFileStore::write(const QByteArray& document) {
    if (setAsideBeforeWrite_ && QFile::exists(path_)) {
        // The user keeps what we could not read instead of losing it to the current list.
        const QString aside =
            path_ + QStringLiteral(".corrupt-") + QString::number(QDateTime::currentSecsSinceEpoch());
        QFile::remove(aside);
        if (!QFile::rename(path_, aside)) {
            return false;
        }
    }
    setAsideBeforeWrite_ = false;
    QSaveFile file(path_);
    if (!file.open(QIODevice::WriteOnly)) {
        return false;
    }
    file.setPermissions(ownerOnly);
    if (file.write(document) != document.size() || !file.commit()) {
        return false;
    }
    QFile::setPermissions(path_, ownerOnly);
    return true;
}

bool RuleFileStore::save(const QByteArray& document) {
    const bool written = write(document);
    push(document);
    return written;
}

void RuleFileStore::push(const QByteArray& document) const {
    // The text lives until the call returns; the core copies what it keeps.
    const QByteArray text = document;
    push_(text.constData());
}
