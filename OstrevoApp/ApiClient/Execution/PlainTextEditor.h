#pragma once

#include <QColor>
#include <QPlainTextEdit>

// Editing view for text that must stay machine-readable (bodies, scripts): monospaced, no automatic
// substitutions, and typographic quotes that arrive by paste or typing are straightened at once.
class PlainTextEditor : public QPlainTextEdit {
    Q_OBJECT

public:
    explicit PlainTextEditor(QWidget* parent = nullptr);

    // The caller's value; the view's text is replaced only when it differs, so caret and undo survive.
    void setText(const QString& text);
    QString text() const { return toPlainText(); }
    void setTextColor(const QColor& color);
    QColor textColor() const { return textColor_; }

    // U+201C/U+201D to '"', U+2018/U+2019 to '\''; nothing else.
    static QString straightenQuotes(const QString& text);

signals:
    // After every change of the view's text, with the quotes already straightened.
    void textEdited(const QString& text);

private:
    void handleContentsChange();

    QColor textColor_;
    bool straightening_ = false;
};
