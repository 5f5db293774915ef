#include "Widgets/WrappingText.h"

#include "Widgets/OverlayScrollBar.h"

#include <QAbstractTextDocumentLayout>
#include <QMimeData>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>

#include <cmath>
#include <memory>

namespace {

QString withoutBreakMarks(QString text) {
    return text.remove(QChar(0x200B));
}

} // namespace

WrappingText::WrappingText(QWidget* parent) : QTextEdit(parent) {
    setReadOnly(true);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    new OverlayScrollBar(this);
    setLineWrapMode(QTextEdit::WidgetWidth);
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    setAcceptRichText(false);
    document()->setDocumentMargin(0);
    QPalette pal = palette();
    pal.setColor(QPalette::Base, Qt::transparent);
    setPalette(pal);
    viewport()->setAutoFillBackground(false);
    QSizePolicy policy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void WrappingText::setContent(const QString& text) {
    if (text == content_ && !document()->isEmpty()) {
        return;
    }
    content_ = text;
    setPlainText(laidOut(text));
    updateGeometry();
}

QStringList WrappingText::shownLines() const {
    QStringList lines;
    for (QTextBlock block = document()->begin(); block.isValid(); block = block.next()) {
        const QTextLayout* layout = block.layout();
        for (int i = 0; i < layout->lineCount(); ++i) {
            const QTextLine line = layout->lineAt(i);
            lines << withoutBreakMarks(block.text().mid(line.textStart(), line.textLength()));
        }
    }
    return lines;
}

int WrappingText::heightForWidth(int width) const {
    const QMargins margins = contentsMargins();
    std::unique_ptr<QTextDocument> copy(document()->clone());
    copy->setDefaultFont(font());
    copy->setTextWidth(std::max(1, width - margins.left() - margins.right()));
    return int(std::ceil(copy->size().height())) + margins.top() + margins.bottom();
}

QSize WrappingText::sizeHint() const {
    const QMargins margins = contentsMargins();
    int widest = 0;
    for (const QString& line : content_.split(QLatin1Char('\n'))) {
        widest = std::max(widest, fontMetrics().horizontalAdvance(line));
    }
    const int width = widest + margins.left() + margins.right() + 1;
    return {width, heightForWidth(width)};
}

QSize WrappingText::minimumSizeHint() const {
    const QMargins margins = contentsMargins();
    return {0, fontMetrics().lineSpacing() + margins.top() + margins.bottom()};
}

QMimeData* WrappingText::createMimeDataFromSelection() const {
    auto* data = new QMimeData;
    QString text = withoutBreakMarks(textCursor().selectedText());
    text.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    data->setText(text);
    return data;
}

int WrappingText::wholeLinesHeight(int room) const {
    // The bottom of the last laid-out line that ends within room; a first line taller than room is kept.
    document()->documentLayout()->documentSize(); // lays the text out at the current width
    int bottom = 0;
    for (QTextBlock block = document()->begin(); block.isValid(); block = block.next()) {
        const QTextLayout* layout = block.layout();
        const QPointF origin = layout->position();
        for (int i = 0; i < layout->lineCount(); ++i) {
            const int lineBottom = int(std::ceil(origin.y() + layout->lineAt(i).rect().bottom()));
            if (lineBottom > room) {
                return bottom > 0 ? bottom : room;
            }
            bottom = lineBottom;
        }
    }
    return room;
}

void WrappingText::resizeEvent(QResizeEvent* event) {
    QTextEdit::resizeEvent(event);
    // Squeezed below its text, it shows whole lines and scrolls to the rest: a line cut through its glyphs
    // reads as a fault.
    const QMargins margins = contentsMargins();
    const int room = height() - margins.top() - margins.bottom();
    const int shown = wholeLinesHeight(room);
    setViewportMargins(0, 0, 0, room - shown);
    // A new width can need another number of lines.
    if (height() != heightForWidth(width())) {
        updateGeometry();
    }
}
