#include "Inspector/Views/LineNumberTextContent.h"

#include "Widgets/MonospaceFont.h"

#include <QPainter>
#include <QTextBlock>

class LineNumberTextGutter : public QWidget {
public:
    explicit LineNumberTextGutter(LineNumberTextContent* owner) : QWidget(owner), owner_(owner) {}
    QSize sizeHint() const override { return {owner_->gutterWidth(), 0}; }

protected:
    void paintEvent(QPaintEvent* event) override { owner_->paintGutter(event); }

private:
    LineNumberTextContent* owner_;
};

LineNumberTextContent::LineNumberTextContent(const QString& text, QWidget* parent)
    : QPlainTextEdit(parent), gutter_(new LineNumberTextGutter(this)) {
    setObjectName(QStringLiteral("LineNumberTextContent"));
    QFont font = monospaceFont();
    font.setPointSize(12);
    setFont(font);
    setReadOnly(true);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    setFrameShape(QFrame::NoFrame);
    setPlainText(text);
    placeGutter();
    // Text added later (chunks of a large body) can need more digits.
    connect(this, &QPlainTextEdit::blockCountChanged, this, &LineNumberTextContent::placeGutter);
    connect(this, &QPlainTextEdit::updateRequest, this, [this](const QRect& rect, int dy) {
        if (dy) {
            gutter_->scroll(0, dy);
        } else {
            gutter_->update(0, rect.y(), gutter_->width(), rect.height());
        }
    });
}

qsizetype LineNumberTextContent::lineCount() const {
    return document()->blockCount();
}

int LineNumberTextContent::gutterWidth() const {
    const int digits = int(QString::number(std::max(1, document()->blockCount())).size());
    return fontMetrics().horizontalAdvance(QLatin1Char('9')) * digits;
}

void LineNumberTextContent::resizeEvent(QResizeEvent* event) {
    QPlainTextEdit::resizeEvent(event);
    placeGutter();
}

void LineNumberTextContent::placeGutter() {
    const int left = 16 + gutterWidth() + 12;
    if (viewportMargins() != QMargins(left, 16, 16, 16)) {
        setViewportMargins(left, 16, 16, 16);
    }
    const QRect area = contentsRect();
    gutter_->setGeometry(QRect(area.left() + 16, area.top() + 16, gutterWidth(), area.height() - 16));
}

void LineNumberTextContent::paintGutter(QPaintEvent* event) {
    QPainter painter(gutter_);
    painter.setFont(font());
    painter.setPen(palette().color(QPalette::PlaceholderText));
    QTextBlock block = firstVisibleBlock();
    int top = qRound(blockBoundingGeometry(block).translated(contentOffset()).top());
    const int lineHeight = fontMetrics().height();
    while (block.isValid() && top <= event->rect().bottom()) {
        const int bottom = top + qRound(blockBoundingRect(block).height());
        if (block.isVisible() && bottom >= event->rect().top()) {
            painter.drawText(0, top, gutter_->width(), lineHeight, Qt::AlignRight | Qt::AlignTop,
                             QString::number(block.blockNumber() + 1));
        }
        block = block.next();
        top = bottom;
    }
}
