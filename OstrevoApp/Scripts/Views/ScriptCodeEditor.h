#pragma once

#include <QPlainTextEdit>
#include <QString>

// The script editor's code view: plain text, monospaced 12 points, wrapped at the width, with its undo
// history. Tab inserts four spaces in place of the selection; Return is a plain line break. It holds the
// exact text (the document folds CR LF and shows U+2029 as a line break), so what it reports is what was
// given plus the user's edits.
class ScriptCodeEditor : public QPlainTextEdit {
    Q_OBJECT

public:
    explicit ScriptCodeEditor(QWidget* parent = nullptr);

    const QString& text() const { return text_; }
    // A change from outside: shown when it differs from the text held, with the selection kept (clamped to
    // the new text). Equal text changes nothing, so typing never moves the caret.
    void setText(const QString& text);

signals:
    // After every edit, with the whole exact text.
    void textEdited(const QString& text);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void insertFromMimeData(const QMimeData* source) override;

private:
    void onContentsChanged();

    QString text_;
    QString shownText_; // the document's text when text_ was last in step with it
    bool applyingOwnChange_ = false;
};
