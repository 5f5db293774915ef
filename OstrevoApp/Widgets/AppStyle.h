#pragma once

#include <QProxyStyle>

// The app's look laid over the platform style, in one place.
// Scroll bars: a rounded thumb darker than a faint track, no arrow buttons, the thumb's length the visible
// share of the content. The platform's own bar (a light thumb on a darker groove, as the default style draws
// it) reads upside down beside the app's thin overlay bars.
// Text fields: every framed line edit keeps its text fieldTextInset pixels inside its border (the platform
// style leaves ~3), and asks for that room in its size hint. Frameless ones sit in a frame of their own
// (search fields, table cells) and are left alone.
// Check boxes and radio buttons: an outline in the text colour, faded to 3 : 1 against the window, so the box
// shows on a dark window as on a light one (the platform style outlines it in a shade of the window).
// Placeholder colour: the app draws its secondary texts (captions, header values, column titles) and the
// fields' placeholders in the palette's placeholder colour. A dark desktop theme that sets none leaves the
// light theme's near-black one on dark grey, and the light theme's own reads below 4.5 : 1; the application's
// palette takes, whenever it changes, the text colour faded only as far as 4.5 : 1 on the window and on a
// field allows. A theme whose disabled texts keep the enabled colours gets them faded to 3 : 1 and a grey for
// its disabled accent, so a disabled button reads as one in every theme.
// Buttons, combo boxes and tab bars: one family with the app's pill buttons. A push button is a rounded pill
// in a faint tint of the text colour, filled with the accent when it is checked (a segment) or the default
// button; a combo box is the same pill with a chevron; a tab bar is a row of such segments, the current one
// in the accent. Their labels take the type scale's label font unless the widget was given a font of its own.
class AppStyle : public QProxyStyle {
    Q_OBJECT

public:
    using QProxyStyle::QProxyStyle;

    // From the field's outer edge to the start of its text, left and right.
    static constexpr int fieldTextInset = 8;

    // Makes this the application's style, over whichever style it has, and keeps the application's palette
    // legible; once.
    static void install();

    // The palette with a placeholder colour that reads as body text on its window and base colours, and
    // disabled colours that read as disabled where the theme gave its disabled texts the enabled ones.
    static QPalette legible(QPalette palette);

    // The pill's corner radius and the label's inset from its ends, as the app's own buttons have.
    static constexpr qreal controlRadius = 7;
    static constexpr int controlInset = 12;

    using QProxyStyle::polish;
    void polish(QWidget* widget) override;
    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget = nullptr) const override;
    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget = nullptr) const override;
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
