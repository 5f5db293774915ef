#pragma once

#include <QProxyStyle>

// The app's look laid over the platform style, in one place.
// Scroll bars: a rounded thumb darker than a faint track, no arrow buttons, the thumb's length the visible
// share of the content. The platform's own bar (a light thumb on a darker groove, as the default style draws
// it) reads upside down beside the app's thin overlay bars.
// Text fields: every framed line edit keeps its text fieldTextInset pixels inside its border (the platform
// style leaves ~3), and asks for that room in its size hint. Frameless ones sit in a frame of their own
// (search fields, table cells) and are left alone.
class AppStyle : public QProxyStyle {
    Q_OBJECT

public:
    using QProxyStyle::QProxyStyle;

    // From the field's outer edge to the start of its text, left and right.
    static constexpr int fieldTextInset = 8;

    // Makes this the application's style, over whichever style it has; once.
    static void install();

    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                            const QWidget* widget = nullptr) const override;
    QRect subControlRect(ComplexControl control, const QStyleOptionComplex* option, SubControl sub,
                         const QWidget* widget = nullptr) const override;
    SubControl hitTestComplexControl(ComplexControl control, const QStyleOptionComplex* option,
                                     const QPoint& point, const QWidget* widget = nullptr) const override;
    int pixelMetric(PixelMetric metric, const QStyleOption* option = nullptr,
                    const QWidget* widget = nullptr) const override;
    QRect subElementRect(SubElement element, const QStyleOption* option,
                         const QWidget* widget = nullptr) const override;
    QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                           const QWidget* widget = nullptr) const override;
    int styleHint(StyleHint hint, const QStyleOption* option = nullptr, const QWidget* widget = nullptr,
                  QStyleHintReturn* returnData = nullptr) const override;
};
