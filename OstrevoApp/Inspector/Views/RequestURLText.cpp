#include "Inspector/Views/RequestURLText.h"

#include "Widgets/MonospaceFont.h"

RequestURLText::RequestURLText(QWidget* parent) : WrappingText(parent) {
    QFont mono = monospaceFont();
    mono.setPointSize(12);
    setFont(mono);
    QPalette pal = palette();
    pal.setColor(QPalette::Text, pal.color(QPalette::PlaceholderText));
    setPalette(pal);
}

QString RequestURLText::laidOut(const QString& url) const {
    // A zero-width space after each slash (not inside "//") lets a line end there.
    QString marked;
    marked.reserve(url.size() + url.count(QLatin1Char('/')));
    for (qsizetype i = 0; i < url.size(); ++i) {
        marked.append(url[i]);
        if (url[i] == QLatin1Char('/') && i + 1 < url.size() && url[i + 1] != QLatin1Char('/')) {
            marked.append(QChar(0x200B));
        }
    }
    return marked;
}
