#pragma once

#include <QTextEdit>

// The request's URL above the tabs: it wraps after the slashes between path segments, breaks inside a
// segment only when that segment alone is wider than the line, and grows in height. It can be selected,
// and copying gives the URL exactly as it is.
class RequestURLText : public QTextEdit {
    Q_OBJECT

public:
    explicit RequestURLText(QWidget* parent = nullptr);

    void setURL(const QString& url);
    QString url() const { return url_; }
    // The lines as laid out at the current width.
    QStringList shownLines() const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    QMimeData* createMimeDataFromSelection() const override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QString url_;
};
