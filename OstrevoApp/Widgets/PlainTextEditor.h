#pragma once

#include <QColor>
#include <QPlainTextEdit>
#include <QString>
#include <functional>

// A monospaced plain editor over a text someone else owns. The document folds CR LF into one line break
// and reads U+00A0 back as a space, so the editor keeps the exact text itself and applies each edit to it
// as a splice: text outside the edited range is written back byte for byte. Typed typographic quotes are
// straightened.
class PlainTextEditor : public QPlainTextEdit {
    Q_OBJECT

public:
    explicit PlainTextEditor(QWidget* parent = nullptr);

    // The exact text, with every edit applied.
    const QString& text() const { return text_; }
    // Replaces the shown text when it differs from the exact text held (a change from outside).
    void setText(const QString& text);
    void setTextColor(const QColor& color);

    // Straight quotes for the typographic ones.
    static QString straightenedQuotes(QString text);

signals:
    // Every edit, with the new exact text.
    void textEdited(const QString& text);

private:
    void onContentsChanged();

    QString text_;
    // The document's text as it stood when text_ was last in step with it.
    QString shownText_;
    bool applyingOwnChange_ = false;
};
