#include "Inspector/Views/RequestURLText.h"

#include "Widgets/MonospaceFont.h"

#include <algorithm>

RequestURLText::RequestURLText(QWidget* parent) : WrappingText(parent) {
    QFont mono = monospaceFont();
    mono.setPointSize(12);
    setFont(mono);
    QPalette pal = palette();
    pal.setColor(QPalette::Text, pal.color(QPalette::PlaceholderText));
    setPalette(pal);
}

QString RequestURLText::laidOut(const QString& url) const {
    // A zero-width space marks where a line may end: after each slash of the path (not inside "//"), and
    // anywhere in the host and the query, which have no readable place to break, so a long one fills the line
    // it starts on instead of leaving the scheme or a path segment alone on a line.
    const qsizetype schemeEnd = url.indexOf(QStringLiteral("://"));
    const qsizetype hostStart = schemeEnd < 0 ? -1 : schemeEnd + 3;
    qsizetype hostEnd = hostStart < 0 ? -1 : url.size();
    for (qsizetype i = std::max<qsizetype>(hostStart, 0); hostStart >= 0 && i < url.size(); ++i) {
        if (url[i] == QLatin1Char('/') || url[i] == QLatin1Char('?') || url[i] == QLatin1Char('#')) {
            hostEnd = i;
            break;
        }
    }
    const qsizetype queryStart = url.indexOf(QLatin1Char('?'), std::max<qsizetype>(hostEnd, 0));
    QString marked;
    marked.reserve(url.size() * 2);
    for (qsizetype i = 0; i < url.size(); ++i) {
        marked.append(url[i]);
        if (i + 1 == url.size()) {
            break;
        }
        const bool inHost = i >= hostStart && i < hostEnd;
        const bool inQuery = queryStart >= 0 && i >= queryStart;
        const bool afterSlash = url[i] == QLatin1Char('/') && url[i + 1] != QLatin1Char('/');
        if (inHost || inQuery || afterSlash) {
            marked.append(QChar(0x200B));
        }
    }
    return marked;
}
