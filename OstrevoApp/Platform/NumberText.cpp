#include "Platform/NumberText.h"

#include <QLocale>

namespace Platform {

QString countText(qint64 count) {
    QLocale locale;
    if (locale.language() == QLocale::C) {
        locale = QLocale(QLocale::English, QLocale::UnitedStates);
    }
    return locale.toString(count);
}

} // namespace Platform
