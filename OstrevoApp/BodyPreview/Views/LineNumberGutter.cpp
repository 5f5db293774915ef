#include "BodyPreview/Views/LineNumberGutter.h"

#include "BodyPreview/Views/JSONSyntaxHighlighter.h"
#include "Widgets/MonospaceFont.h"

#include <QPainter>
#include <QTextBlock>

LineNumberGutter::LineNumberGutter(JSONSyntaxHighlighter* editor) : QWidget(editor), editor_(editor) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void LineNumberGutter::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setClipRect(rect());
    painter.fillRect(rect(), palette().color(QPalette::AlternateBase));
    painted_.clear();
    QFont font = monospaceFont();
    font.setPointSizeF(11);
    painter.setFont(font);
    QColor secondary = palette().color(QPalette::Text);
    secondary.setAlphaF(0.55f);
    painter.setPen(secondary);
    const QFontMetricsF metrics(font);
    const qreal right = width() - 6;
    const auto drawNumber = [&](const QString& label, qreal top, qreal height) {
        const qreal w = metrics.horizontalAdvance(label);
        const qreal y = top + std::max<qreal>((height - metrics.height()) / 2, 0) + metrics.ascent();
        painter.drawText(QPointF(right - w, y), label);
        painted_.append(label);
    };
    if (editor_->document()->isEmpty()) {
        drawNumber(QStringLiteral("1"), editor_->contentOffset().y() + 4, metrics.lineSpacing());
        return;
    }
    QTextBlock block = editor_->firstVisibleBlock();
    qreal top = editor_->blockBoundingGeometry(block).translated(editor_->contentOffset()).top();
    const qreal bottom = height();
    while (block.isValid() && top <= bottom) {
        const qreal h = editor_->blockBoundingRect(block).height();
        const int number = editor_->lineNumberOfBlock(block);
        if (number > 0 && block.isVisible()) {
            const qreal lineHeight = block.layout() && block.layout()->lineCount() > 0
                                         ? block.layout()->lineAt(0).height()
                                         : QFontMetricsF(editor_->font()).lineSpacing();
            drawNumber(QString::number(number), top, lineHeight);
        }
        top += h;
        block = block.next();
    }
}
