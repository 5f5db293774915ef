#pragma once

#include <QPlainTextEdit>

// Read-only monospaced text with its line numbers in one painted gutter: only the visible numbers are
// drawn, so a text of millions of lines opens without one widget per line.
class LineNumberTextContent : public QPlainTextEdit {
    Q_OBJECT

public:
    explicit LineNumberTextContent(const QString& text, QWidget* parent = nullptr);

    int gutterWidth() const;
    // The numbers as shown for the text's lines: 1...n, n = line feeds + 1.
    qsizetype lineCount() const;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    friend class LineNumberTextGutter;
    void paintGutter(QPaintEvent* event);
    void placeGutter();

    QWidget* gutter_;
};
