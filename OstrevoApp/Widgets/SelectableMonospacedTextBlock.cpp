#include "Widgets/MonospaceFont.h"
#include "Widgets/SelectableMonospacedTextBlock.h"

#include <QPlainTextEdit>

namespace {

QPlainTextEdit* textBlock(const QString& text, QWidget* parent, bool primary) {
    auto* view = new QPlainTextEdit(parent);
    view->setReadOnly(true);
    view->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    view->setFrameShape(QFrame::NoFrame);
    view->setUndoRedoEnabled(false);
    QFont font = monospaceFont();
    font.setPointSizeF(13);
    view->setFont(font);
    if (!primary) {
        QPalette pal = view->palette();
        QColor secondary = pal.color(QPalette::Text);
        secondary.setAlphaF(0.6f);
        pal.setColor(QPalette::Text, secondary);
        view->setPalette(pal);
    }
    view->setPlainText(text);
    view->document()->setDocumentMargin(16);
    return view;
}

} // namespace

QPlainTextEdit* selectableMonospacedTextBlock(const QString& text, QWidget* parent) {
    return textBlock(text, parent, false);
}

QPlainTextEdit* selectableMonospacedPrimaryTextBlock(const QString& text, QWidget* parent) {
    return textBlock(text, parent, true);
}
