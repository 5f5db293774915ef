#include "Inspector/Views/RequestURLText.h"

#include "Widgets/OverlayScrollBar.h"

#include <QFontDatabase>
#include <QMimeData>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>

#include <memory>

namespace {

// A zero-width space marks where a line may end: after each slash, but not inside "//".
constexpr QChar breakMark(0x200B);

QString withBreaks(const QString& url) {
    QString marked;
    marked.reserve(url.size() + url.count(QLatin1Char('/')));
    for (qsizetype i = 0; i < url.size(); ++i) {
        marked.append(url[i]);
        if (url[i] == QLatin1Char('/') && i + 1 < url.size() && url[i + 1] != QLatin1Char('/')) {
            marked.append(breakMark);
        }
    }
    return marked;
}

QString withoutBreaks(QString text) {
    return text.remove(breakMark);
}

} // namespace

RequestURLText::RequestURLText(QWidget* parent) : QTextEdit(parent) {
    setReadOnly(true);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // When the pane cannot give the URL all its lines, it scrolls instead of cutting the last ones off.
    new OverlayScrollBar(this);
    setLineWrapMode(QTextEdit::WidgetWidth);
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    setAcceptRichText(false);
    setContextMenuPolicy(Qt::DefaultContextMenu);
    document()->setDocumentMargin(0);
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPointSize(12);
    setFont(mono);
    QPalette pal = palette();
    pal.setColor(QPalette::Text, pal.color(QPalette::PlaceholderText));
    pal.setColor(QPalette::Base, Qt::transparent);
    setPalette(pal);
    viewport()->setAutoFillBackground(false);
    QSizePolicy policy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void RequestURLText::setURL(const QString& url) {
    if (url == url_ && !document()->isEmpty()) {
        return;
    }
    url_ = url;
    setPlainText(withBreaks(url));
    updateGeometry();
}

QStringList RequestURLText::shownLines() const {
    QStringList lines;
    for (QTextBlock block = document()->begin(); block.isValid(); block = block.next()) {
        const QTextLayout* layout = block.layout();
        for (int i = 0; i < layout->lineCount(); ++i) {
            const QTextLine line = layout->lineAt(i);
            lines << withoutBreaks(block.text().mid(line.textStart(), line.textLength()));
        }
    }
    return lines;
}

int RequestURLText::heightForWidth(int width) const {
    const QMargins margins = contentsMargins();
    std::unique_ptr<QTextDocument> copy(document()->clone());
    copy->setDefaultFont(font());
    copy->setTextWidth(std::max(1, width - margins.left() - margins.right()));
    return int(std::ceil(copy->size().height())) + margins.top() + margins.bottom();
}

QSize RequestURLText::sizeHint() const {
    const QMargins margins = contentsMargins();
    const int width = fontMetrics().horizontalAdvance(url_) + margins.left() + margins.right() + 1;
    return {width, heightForWidth(width)};
}

QSize RequestURLText::minimumSizeHint() const {
    const QMargins margins = contentsMargins();
    return {0, fontMetrics().lineSpacing() + margins.top() + margins.bottom()};
}

QMimeData* RequestURLText::createMimeDataFromSelection() const {
    auto* data = new QMimeData;
    data->setText(withoutBreaks(textCursor().selectedText()));
    return data;
}

void RequestURLText::resizeEvent(QResizeEvent* event) {
    QTextEdit::resizeEvent(event);
    // A new width can need another number of lines.
    if (height() != heightForWidth(width())) {
        updateGeometry();
    }
}
