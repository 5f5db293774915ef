#pragma once

#include "SystemProxy/GnomeSettings.h"

// The gsettings tool, one run per read and per key written: for a machine whose GIO does not see the schema.
class GsettingsTool : public GnomeSettings {
public:
    explicit GsettingsTool(QString path) : path_(std::move(path)) {}

    std::optional<QString> get(const QString& schema, const QString& key) override;
    bool set(const QList<Value>& values, QString* error) override;
    void putBack(const QList<Value>& values) override;

    // Whether the tool at path knows the schema and its key.
    static bool hasKey(const QString& path, const QString& schema, const QString& key);

private:
    QString path_;
};
