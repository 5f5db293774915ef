#pragma once

#include <QTextEdit>

// Read-only selectable text that wraps at word boundaries and breaks inside a word only when that word alone
// is wider than the line, so no glyph is ever cut. Its height follows its width; squeezed below that, it
// shows the whole lines that fit and scrolls under a thin bar over its text. Copying gives the text exactly as it is.
class WrappingText : public QTextEdit {
    Q_OBJECT

public:
    explicit WrappingText(QWidget* parent = nullptr);

    void setContent(const QString& text);
    QString content() const { return content_; }
    // The lines as laid out at the current width.
    QStringList shownLines() const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    // The text as laid out: subclasses may add zero-width spaces where a line may also end.
    virtual QString laidOut(const QString& text) const { return text; }
    QMimeData* createMimeDataFromSelection() const override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // The height of the whole lines that fit in room, from the top of the text.
    int wholeLinesHeight(int room) const;

    QString content_;
};
