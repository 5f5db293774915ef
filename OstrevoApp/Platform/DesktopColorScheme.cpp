#include "Platform/DesktopColorScheme.h"

#include "Platform/Scheduler.h"

#include <QColor>
#include <QList>
#include <QStringList>

#include <memory>

DesktopColorScheme::DesktopColorScheme(Sources sources, Platform::Scheduler& scheduler, QObject* parent)
    : QObject(parent), sources_(std::move(sources)), scheduler_(scheduler) {}

DesktopColorScheme::Scheme DesktopColorScheme::fromPortal(uint value) {
    return value == 1 ? Scheme::dark : value == 2 ? Scheme::light : Scheme::noPreference;
}

DesktopColorScheme::Scheme DesktopColorScheme::fromGnome(const QString& printed) {
    QString value = printed.trimmed();
    if (value.size() >= 2 && value.startsWith(QLatin1Char('\'')) && value.endsWith(QLatin1Char('\''))) {
        value = value.mid(1, value.size() - 2);
    }
    if (value == QLatin1String("prefer-dark")) {
        return Scheme::dark;
    }
    return value == QLatin1String("prefer-light") ? Scheme::light : Scheme::noPreference;
}

DesktopColorScheme::Scheme DesktopColorScheme::fromKdeGlobals(const QByteArray& text) {
    // The window background the scheme paints says it; the scheme's name only where no colours are written.
    QString group;
    std::optional<QColor> window;
    QString schemeName;
    for (const QByteArray& raw : text.split('\n')) {
        const QString line = QString::fromUtf8(raw).trimmed();
        if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']'))) {
            group = line.mid(1, line.size() - 2);
            continue;
        }
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        if (equals <= 0) {
            continue;
        }
        const QString key = line.left(equals).trimmed();
        const QString value = line.mid(equals + 1).trimmed();
        if (group == QLatin1String("Colors:Window") && key == QLatin1String("BackgroundNormal")) {
            const QStringList parts = value.split(QLatin1Char(','));
            if (parts.size() >= 3) {
                window = QColor(parts[0].trimmed().toInt(), parts[1].trimmed().toInt(),
                                parts[2].trimmed().toInt());
            }
        } else if (group == QLatin1String("General") && key == QLatin1String("ColorScheme")) {
            schemeName = value;
        }
    }
    if (window && window->isValid()) {
        return window->lightnessF() < 0.5 ? Scheme::dark : Scheme::light;
    }
    if (!schemeName.isEmpty()) {
        return schemeName.contains(QLatin1String("Dark"), Qt::CaseInsensitive) ? Scheme::dark : Scheme::light;
    }
    return Scheme::noPreference;
}

DesktopColorScheme::Scheme DesktopColorScheme::read(const Sources& sources) {
    if (sources.portal) {
        if (const std::optional<uint> value = sources.portal();
            value && fromPortal(*value) != Scheme::noPreference) {
            return fromPortal(*value);
        }
    }
    if (sources.gnome) {
        if (const std::optional<QString> value = sources.gnome();
            value && fromGnome(*value) != Scheme::noPreference) {
            return fromGnome(*value);
        }
    }
    if (sources.kdeGlobals) {
        if (const std::optional<QByteArray> text = sources.kdeGlobals()) {
            return fromKdeGlobals(*text);
        }
    }
    return Scheme::noPreference;
}

void DesktopColorScheme::refresh() {
    auto result = std::make_shared<Scheme>(Scheme::noPreference);
    scheduler_.background(
        this, [sources = sources_, result] { *result = read(sources); },
        [this, result] {
            if (*result != scheme_) {
                scheme_ = *result;
                emit schemeChanged(scheme_);
            }
        });
}
