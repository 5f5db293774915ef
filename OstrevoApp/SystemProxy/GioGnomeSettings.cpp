// Built on its own (GLib's headers name struct members "signals", a Qt keyword), with QT_NO_KEYWORDS.
#include "SystemProxy/GnomeSettings.h"

#include <QDebug>
#include <QHash>

#define G_SETTINGS_ENABLE_BACKEND
#include <gio/gio.h>
#include <gio/gsettingsbackend.h>

namespace {

void logLine(const QString& line) {
    qInfo().noquote() << line;
}

QString printed(GVariant* value) {
    // As gsettings prints it: with the type where the text alone does not give it (@as []).
    g_autofree gchar* text = g_variant_print(value, TRUE);
    return QString::fromUtf8(text);
}

// A schema and its child schemas (org.gnome.system.proxy and .http, .https, ...) opened together, so one
// apply writes a batch across all of them as a single change.
class SettingsTree {
public:
    SettingsTree(GSettingsSchema* root, bool delayed) {
        GSettings* settings = g_settings_new_full(root, nullptr, nullptr);
        if (delayed) {
            // Children made after this share the delayed backend: the root's apply writes theirs too.
            g_settings_delay(settings);
        }
        add(settings, g_settings_schema_ref(root));
        g_auto(GStrv) children = g_settings_schema_list_children(root);
        for (gchar** name = children; name && *name; ++name) {
            GSettings* child = g_settings_get_child(settings, *name);
            GSettingsSchema* schema = nullptr;
            g_object_get(child, "settings-schema", &schema, nullptr);
            add(child, schema);
        }
        root_ = settings;
    }
    ~SettingsTree() {
        for (const Node& node : std::as_const(nodes_)) {
            g_settings_schema_unref(node.schema);
            g_object_unref(node.settings);
        }
    }
    SettingsTree(const SettingsTree&) = delete;
    SettingsTree& operator=(const SettingsTree&) = delete;

    // The settings holding schema's key, with the key's description; null settings when there is none.
    std::pair<GSettings*, GSettingsSchemaKey*> find(const QString& schema, const QString& key) const {
        const auto it = nodes_.constFind(schema);
        const QByteArray name = key.toUtf8();
        if (it == nodes_.cend() || !g_settings_schema_has_key(it->schema, name.constData())) {
            return {nullptr, nullptr};
        }
        return {it->settings, g_settings_schema_get_key(it->schema, name.constData())};
    }

    // The value text as a value of the key's type, within its range; null when it is not one.
    static GVariant* parse(GSettingsSchemaKey* key, const QString& text) {
        const QByteArray bytes = text.toUtf8();
        GError* error = nullptr;
        GVariant* value = g_variant_parse(g_settings_schema_key_get_value_type(key), bytes.constData(),
                                          nullptr, nullptr, &error);
        if (!value) {
            logLine(QStringLiteral("[SystemProxy] Not a value of %1: %2")
                        .arg(QString::fromUtf8(g_settings_schema_key_get_name(key)),
                             QString::fromUtf8(error->message)));
            g_error_free(error);
            return nullptr;
        }
        g_variant_ref_sink(value);
        if (!g_settings_schema_key_range_check(key, value)) {
            g_variant_unref(value);
            return nullptr;
        }
        return value;
    }

    // Writes what was changed since the tree was opened, as one change, and waits until it is stored.
    void apply() {
        g_settings_apply(root_);
        g_settings_sync();
    }

private:
    struct Node {
        GSettings* settings;
        GSettingsSchema* schema;
    };
    void add(GSettings* settings, GSettingsSchema* schema) {
        nodes_.insert(QString::fromUtf8(g_settings_schema_get_id(schema)), Node{settings, schema});
    }

    GSettings* root_ = nullptr;
    QHash<QString, Node> nodes_;
};

class GioGnomeSettings final : public GnomeSettings {
public:
    explicit GioGnomeSettings(GSettingsSchema* root) : root_(root) {}
    ~GioGnomeSettings() override { g_settings_schema_unref(root_); }

    std::optional<QString> get(const QString& schema, const QString& key) override {
        // One schema opened, not the tree: a read needs no batch.
        g_autoptr(GSettingsSchema) found = g_settings_schema_source_lookup(
            g_settings_schema_source_get_default(), schema.toUtf8().constData(), TRUE);
        const QByteArray name = key.toUtf8();
        if (!found || !g_settings_schema_get_path(found) ||
            !g_settings_schema_has_key(found, name.constData())) {
            return std::nullopt;
        }
        g_autoptr(GSettings) settings = g_settings_new_full(found, nullptr, nullptr);
        g_autoptr(GVariant) value = g_settings_get_value(settings, name.constData());
        return printed(value);
    }

    bool set(const QList<Value>& values, QString* error) override {
        SettingsTree tree(root_, true);
        for (const Value& value : values) {
            const auto [settings, description] = tree.find(value.schema, value.key);
            GVariant* parsed = settings ? SettingsTree::parse(description, value.text) : nullptr;
            if (description) {
                g_settings_schema_key_unref(description);
            }
            const QByteArray key = value.key.toUtf8();
            const bool taken = parsed && g_settings_is_writable(settings, key.constData()) &&
                               g_settings_set_value(settings, key.constData(), parsed);
            if (parsed) {
                g_variant_unref(parsed);
            }
            if (!taken) {
                // Nothing of the batch is written: the delayed changes go with the tree.
                if (error) {
                    *error = QStringLiteral("The desktop did not take the proxy setting %1 %2")
                                 .arg(value.schema, value.key);
                }
                logLine(QStringLiteral("[SystemProxy] GSettings did not take %1 %2")
                            .arg(value.schema, value.key));
                return false;
            }
        }
        tree.apply();
        return true;
    }

    void putBack(const QList<Value>& values) override {
        SettingsTree tree(root_, true);
        for (const Value& value : values) {
            const auto [settings, description] = tree.find(value.schema, value.key);
            if (!settings) {
                continue;
            }
            g_autoptr(GVariant) wanted = SettingsTree::parse(description, value.text);
            g_settings_schema_key_unref(description);
            if (!wanted) {
                continue;
            }
            const QByteArray key = value.key.toUtf8();
            g_autoptr(GVariant) current = g_settings_get_value(settings, key.constData());
            if (g_variant_equal(current, wanted)) {
                continue;
            }
            // The default includes what the administrator set for everyone, as a reset gives it.
            g_autoptr(GVariant) fallback = g_settings_get_default_value(settings, key.constData());
            if (fallback && g_variant_equal(fallback, wanted)) {
                g_settings_reset(settings, key.constData());
            } else {
                g_settings_set_value(settings, key.constData(), wanted);
            }
        }
        tree.apply();
    }

private:
    GSettingsSchema* root_;
};

} // namespace

std::shared_ptr<GnomeSettings> makeGioGnomeSettings(const QString& rootSchema) {
    GSettingsSchemaSource* source = g_settings_schema_source_get_default();
    if (!source) {
        return nullptr;
    }
    GSettingsSchema* root = g_settings_schema_source_lookup(source, rootSchema.toUtf8().constData(), TRUE);
    if (!root) {
        return nullptr;
    }
    // Without dconf (or another store) GIO keeps values in this process only: no other program would see
    // them.
    g_autoptr(GSettingsBackend) backend = g_settings_backend_get_default();
    const char* kind = G_OBJECT_TYPE_NAME(backend);
    if (qstrcmp(kind, "GMemorySettingsBackend") == 0 || qstrcmp(kind, "GNullSettingsBackend") == 0) {
        logLine(QStringLiteral("[SystemProxy] GSettings keeps no values beyond this process here"));
        g_settings_schema_unref(root);
        return nullptr;
    }
    return std::make_shared<GioGnomeSettings>(root);
}
