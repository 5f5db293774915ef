#pragma once

#include <QDateTime>
#include <QString>

// One saved copy of a HAR file in the session library; `id` also names the copy's file.
struct SavedHarSession {
    QString id; // upper-case UUID text
    QString displayName;
    QDateTime createdAt;
    qint64 entryCount = 0;
    QString contentSha256; // 64 lower-case hex digits

    bool operator==(const SavedHarSession& other) const = default;
};
