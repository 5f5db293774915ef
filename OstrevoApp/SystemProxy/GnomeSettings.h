#pragma once

#include <QList>
#include <QString>

#include <memory>
#include <optional>

// GSettings keys as the GNOME family keeps them, each value in the text form gsettings prints ('text', 8080,
// @as []), so what is read can be written back as the very same value. Calls block; make them on a worker.
class GnomeSettings {
public:
    struct Value {
        QString schema;
        QString key;
        QString text;
    };

    virtual ~GnomeSettings() = default;

    // The key's value, or none when it cannot be read (no such schema or key).
    virtual std::optional<QString> get(const QString& schema, const QString& key) = 0;
    // Writes the values as one change. False, with why, when the desktop did not take them.
    virtual bool set(const QList<Value>& values, QString* error) = 0;
    // Each key back at its value: left alone when it holds it already, reset when its default is the value
    // (a key the user never set is not written), else set.
    virtual void putBack(const QList<Value>& values) = 0;
};

// In process through GIO, which every GNOME-family desktop has: none when the schema is not installed (or
// nothing keeps settings beyond this process), so the caller can fall back to the tool.
std::shared_ptr<GnomeSettings> makeGioGnomeSettings(const QString& rootSchema);
