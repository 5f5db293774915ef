#pragma once

#include "Widgets/WrappingText.h"

// The request's URL above the tabs: it wraps after the slashes between path segments, breaks inside a
// segment only when that segment alone is wider than the line, and grows in height.
class RequestURLText : public WrappingText {
    Q_OBJECT

public:
    explicit RequestURLText(QWidget* parent = nullptr);

    void setURL(const QString& url) { setContent(url); }
    QString url() const { return content(); }

protected:
    QString laidOut(const QString& url) const override;
};
