#pragma once

#include <QList>
#include <QString>

#include <optional>
#include <utility>

// The user's kioslaverc, read and edited in this process: a proxy value may hold a password, so it never
// goes on a tool's command line. Lines the edit does not touch stay byte for byte; a change is written whole
// through the checked atomic write, owner-only. Values are kept in KConfig's escaped form on disk.
class KioslavercFile {
public:
    struct Read {
        bool readable = false;
        std::optional<QString> value; // none: the key is not there
    };
    // A key set to the value, or deleted with none.
    using Changes = QList<std::pair<QString, std::optional<QString>>>;

    explicit KioslavercFile(QString path);
    virtual ~KioslavercFile() = default;

    const QString& path() const { return path_; }

    // A missing file reads as one without the key; an unreadable one as not readable.
    virtual Read value(const QString& group, const QString& key);
    // Every change in one write; the reason when the file was left as it was.
    virtual std::optional<QString> write(const QString& group, const Changes& changes);

private:
    QString path_;
};
