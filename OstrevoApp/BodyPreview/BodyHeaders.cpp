#include "BodyPreview/BodyHeaders.h"

#include <QStringList>

namespace BodyPreview {

std::optional<QString> headerValue(const QMap<QString, QString>& headers, const QString& name) {
    const QString lower = name.toLower();
    if (auto it = headers.constFind(lower); it != headers.constEnd()) {
        return it.value();
    }
    QStringList words = lower.split(QLatin1Char('-'));
    for (QString& w : words) {
        if (!w.isEmpty()) {
            w[0] = w[0].toUpper();
        }
    }
    if (auto it = headers.constFind(words.join(QLatin1Char('-'))); it != headers.constEnd()) {
        return it.value();
    }
    for (auto it = headers.constBegin(); it != headers.constEnd(); ++it) {
        if (it.key().compare(name, Qt::CaseInsensitive) == 0) {
            return it.value();
        }
    }
    return std::nullopt;
}

} // namespace BodyPreview
