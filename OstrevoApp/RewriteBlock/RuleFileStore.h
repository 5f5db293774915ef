#pragma once

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>

// The file and core side of a rule store: one JSON file read once, written whole, and the same document
// handed to a core setter. Main thread only.
class RuleFileStore {
public:
    using Push = std::function<void(const char* json)>;

    RuleFileStore(QString path, Push push);

    const QString& path() const { return path_; }

    // The file's bytes when it could be read. Call once, then report whether they decoded: a file that
    // exists but could not be read or decoded is set aside before the next write replaces it.
    std::optional<QByteArray> read();
    void markUnreadable() { setAsideBeforeWrite_ = true; }

    // Writes the document atomically, readable by the owner only, then pushes it to the core whether or not
    // the write worked. True when the file was written.
    bool save(const QByteArray& document);
    void push(const QByteArray& document) const;

private:
    bool write(const QByteArray& document);

    QString path_;
    Push push_;
    bool setAsideBeforeWrite_ = false;
};
