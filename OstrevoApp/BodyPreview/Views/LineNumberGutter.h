#pragma once

#include <QWidget>

class JSONSyntaxHighlighter;

// The line-number column left of the text, drawn in the editor's viewport margin; numbers only the lines on
// screen and lets every click through to the text.
class LineNumberGutter : public QWidget {
    Q_OBJECT

public:
    explicit LineNumberGutter(JSONSyntaxHighlighter* editor);

    // The numbers painted at the last paint, top to bottom (for tests).
    QStringList lastPaintedNumbers() const { return painted_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    JSONSyntaxHighlighter* editor_;
    QStringList painted_;
};
