#include "Widgets/AppStyle.h"

#include "Widgets/PillButtonStyle.h"
#include "Widgets/ReadableColor.h"
#include "Widgets/TypeScale.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QStyleOptionButton>
#include <QStyleOptionComboBox>
#include <QStyleOptionFrame>
#include <QStyleOptionSlider>
#include <QStyleOptionTab>
#include <QTabBar>

#include <algorithm>

namespace {

constexpr int thumbInset = 2;
constexpr int minimumThumb = 24;

bool isVertical(const QStyleOptionSlider& bar) {
    return bar.orientation == Qt::Vertical;
}

// Where the thumb lies along the bar: its length is the visible share of the content.
QRect thumbRect(const QStyleOptionSlider& bar) {
    const QRect track = bar.rect;
    const int length = isVertical(bar) ? track.height() : track.width();
    const qint64 range = qint64(bar.maximum) - bar.minimum;
    if (range <= 0 || length <= 0) {
        return {};
    }
    const qint64 page = std::max(bar.pageStep, 1);
    const int thumb = std::clamp(int(length * page / (range + page)), std::min(minimumThumb, length), length);
    const int offset = QStyle::sliderPositionFromValue(bar.minimum, bar.maximum, bar.sliderPosition,
                                                       length - thumb, bar.upsideDown);
    return isVertical(bar) ? QRect(track.left(), track.top() + offset, track.width(), thumb)
                           : QRect(track.left() + offset, track.top(), thumb, track.height());
}

// QLineEdit draws its text this far inside the contents rectangle the style gives it.
constexpr int lineEditOwnMargin = 2;

bool isFramedLineEdit(const QStyleOption* option, const QWidget* widget) {
    const auto* frame = qstyleoption_cast<const QStyleOptionFrame*>(option);
    return frame && frame->lineWidth > 0 && qobject_cast<const QLineEdit*>(widget);
}

constexpr double secondaryContrast = 4.5;
constexpr qreal indicatorOutlineOpacity = 0.55;

bool readsOn(const QColor& text, const QColor& background) {
    return ReadableColor::contrast(ReadableColor::over(text, background), background) >= secondaryContrast;
}

constexpr qreal controlFill = 0.08;
constexpr qreal controlHoverFill = 0.11;
constexpr qreal controlPressedFill = 0.16;

QColor faded(QColor color, qreal alpha) {
    color.setAlphaF(float(color.alphaF() * alpha));
    return color;
}

// The controls the app draws itself: the stock classes, not subclasses that paint their own face.
bool isStockControl(const QWidget* widget) {
    const QMetaObject* meta = widget->metaObject();
    return meta == &QPushButton::staticMetaObject || meta == &QComboBox::staticMetaObject ||
           meta == &QTabBar::staticMetaObject;
}

// The pill every button, combo box and segment is drawn as: a faint tint of the text colour, or the accent.
// Switched off, it is the pill buttons' quiet grey at full strength under their switched-off label colour:
// faded to half, labels fell to 2 : 1.
void drawPill(QPainter* painter, const QStyleOption& option, bool accent) {
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const bool enabled = option.state & QStyle::State_Enabled;
    const QRectF shape = QRectF(option.rect).adjusted(0.5, 0.5, -0.5, -0.5);
    QColor fill;
    if (!enabled) {
        fill = PillButtonStyle::standard(PillButtonStyle::Role::plain).disabledFillColor(option.palette);
    } else if (accent) {
        fill = option.palette.color(QPalette::Highlight);
    } else {
        const bool pressed = option.state & (QStyle::State_Sunken | QStyle::State_On);
        const bool hovered = enabled && (option.state & QStyle::State_MouseOver);
        fill = faded(option.palette.color(QPalette::WindowText), pressed   ? controlPressedFill
                                                                 : hovered ? controlHoverFill
                                                                           : controlFill);
    }
    painter->setPen(Qt::NoPen);
    painter->setBrush(fill);
    painter->drawRoundedRect(shape, AppStyle::controlRadius, AppStyle::controlRadius);
    // The focus ring for focus reached by keys, as the app's pill buttons show it.
    if ((option.state & QStyle::State_HasFocus) && (option.state & QStyle::State_KeyboardFocusChange)) {
        painter->setPen(QPen(faded(option.palette.color(QPalette::Highlight), 0.55), 2));
        painter->setBrush(Qt::NoBrush);
        painter->drawRoundedRect(shape, AppStyle::controlRadius, AppStyle::controlRadius);
    }
    painter->restore();
}

QColor offLabelColor(const QPalette& palette) {
    return PillButtonStyle::standard(PillButtonStyle::Role::plain).disabledLabelColor(palette);
}

void drawChevron(QPainter* painter, const QRect& room, const QPalette& palette) {
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(QPen(faded(palette.color(QPalette::WindowText), 0.7), 1.5, Qt::SolidLine, Qt::RoundCap,
                         Qt::RoundJoin));
    const QPointF centre = QRectF(room).center();
    const qreal half = 3.5;
    const QPointF points[] = {centre + QPointF(-half, -half / 2), centre + QPointF(0, half / 2),
                              centre + QPointF(half, -half / 2)};
    painter->drawPolyline(points, 3);
    painter->restore();
}

// The faintest shade of colour, over background, that still reaches ratio against it.
QColor fadedTo(QColor colour, const QColor& background, double ratio) {
    for (int percent = 30; percent < 100; percent += 5) {
        colour.setAlphaF(percent / 100.0f);
        const QColor shown = ReadableColor::over(colour, background);
        if (ReadableColor::contrast(shown, background) >= ratio) {
            return shown;
        }
    }
    colour.setAlphaF(1.0f);
    return colour;
}

// A theme that gives its disabled texts the enabled colours (one that sets each colour for every group) would
// show a disabled button, field or label as an enabled one. Such disabled texts are faded to what disabled
// text needs, 3 : 1 on the window, and the disabled accent becomes a neutral grey, so a button that cannot
// be clicked neither shines in the accent nor reads at full strength. A theme's own disabled colours stay.
QPalette withDisabledColours(QPalette palette) {
    constexpr double disabledContrast = 3.0;
    const auto unset = [&](QPalette::ColorRole role) {
        return palette.color(QPalette::Disabled, role) == palette.color(QPalette::Active, role);
    };
    const QColor window = palette.color(QPalette::Active, QPalette::Window);
    for (const QPalette::ColorRole role : {QPalette::WindowText, QPalette::ButtonText, QPalette::Text}) {
        if (unset(role)) {
            palette.setColor(QPalette::Disabled, role,
                             fadedTo(palette.color(QPalette::Active, role), window, disabledContrast));
        }
    }
    if (unset(QPalette::Highlight)) {
        const QColor grey = ReadableColor::over(
            faded(palette.color(QPalette::Active, QPalette::WindowText), controlPressedFill), window);
        palette.setColor(QPalette::Disabled, QPalette::Highlight, grey);
        if (unset(QPalette::HighlightedText)) {
            palette.setColor(
                QPalette::Disabled, QPalette::HighlightedText,
                fadedTo(palette.color(QPalette::Active, QPalette::WindowText), grey, disabledContrast));
        }
    }
    return palette;
}

bool isAccentButton(const QStyleOptionButton& button) {
    return (button.state & QStyle::State_On) || (button.features & QStyleOptionButton::DefaultButton);
}

// Re-applies the legible palette each time the application's palette changes (a theme switch, a test's
// palette); the legible palette itself changes nothing, so this ends.
class LegiblePaletteKeeper : public QObject {
public:
    using QObject::QObject;

    static void apply() {
        const QPalette current = QApplication::palette();
        const QPalette legible = AppStyle::legible(current);
        if (legible != current) {
            QApplication::setPalette(legible);
        }
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == qApp && event->type() == QEvent::ApplicationPaletteChange) {
            apply();
        }
        return false;
    }
};

} // namespace

void AppStyle::install() {
    if (qobject_cast<AppStyle*>(QApplication::style())) {
        return;
    }
    QApplication::setStyle(new AppStyle(QApplication::style()->name()));
    qApp->installEventFilter(new LegiblePaletteKeeper(qApp));
    LegiblePaletteKeeper::apply();
}

QPalette AppStyle::legible(QPalette palette) {
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        const QColor window = palette.color(group, QPalette::Window);
        const QColor base = palette.color(group, QPalette::Base);
        const QColor placeholder = palette.color(group, QPalette::PlaceholderText);
        if (readsOn(placeholder, window) && readsOn(placeholder, base)) {
            continue;
        }
        // The faintest text colour that still reads on both.
        QColor faded = palette.color(group, QPalette::Text);
        for (int percent = 60; percent <= 100; percent += 5) {
            faded.setAlphaF(percent / 100.0f);
            if (readsOn(faded, window) && readsOn(faded, base)) {
                break;
            }
        }
        palette.setColor(group, QPalette::PlaceholderText, faded);
    }
    return withDisabledColours(palette);
}

void AppStyle::polish(QWidget* widget) {
    QProxyStyle::polish(widget);
    if (isStockControl(widget)) {
        widget->setAttribute(Qt::WA_Hover);
        if (!widget->testAttribute(Qt::WA_SetFont)) {
            widget->setFont(TypeScale::font(TypeScale::Role::label, widget->font()));
        }
    }
}

void AppStyle::drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                           const QWidget* widget) const {
    if (const auto* button = qstyleoption_cast<const QStyleOptionButton*>(option);
        button && !(button->features & QStyleOptionButton::Flat)) {
        if (element == CE_PushButtonBevel) {
            drawPill(painter, *button, isAccentButton(*button));
            return;
        }
        if (element == CE_PushButtonLabel) {
            QStyleOptionButton label = *button;
            const QColor text = !(button->state & State_Enabled) ? offLabelColor(button->palette)
                                : isAccentButton(*button) ? button->palette.color(QPalette::HighlightedText)
                                                          : button->palette.color(QPalette::WindowText);
            label.palette.setColor(QPalette::ButtonText, text);
            QProxyStyle::drawControl(element, &label, painter, widget);
            return;
        }
    }
    if (const auto* tab = qstyleoption_cast<const QStyleOptionTab*>(option)) {
        const bool current = tab->state & State_Selected;
        if (element == CE_TabBarTabShape) {
            QStyleOption segment = *tab;
            segment.rect = tab->rect.adjusted(1, 2, -1, -2);
            drawPill(painter, segment, current);
            return;
        }
        if (element == CE_TabBarTabLabel) {
            QStyleOptionTab label = *tab;
            label.palette.setColor(QPalette::WindowText,
                                   !(tab->state & State_Enabled) ? offLabelColor(tab->palette)
                                   : current ? tab->palette.color(QPalette::HighlightedText)
                                             : tab->palette.color(QPalette::WindowText));
            QProxyStyle::drawControl(element, &label, painter, widget);
            return;
        }
    }
    if (const auto* combo = qstyleoption_cast<const QStyleOptionComboBox*>(option);
        element == CE_ComboBoxLabel && combo && !(combo->state & State_Enabled)) {
        QStyleOptionComboBox label = *combo;
        for (const auto role : {QPalette::ButtonText, QPalette::Text, QPalette::WindowText}) {
            label.palette.setColor(QPalette::Disabled, role, offLabelColor(combo->palette));
        }
        QProxyStyle::drawControl(element, &label, painter, widget);
        return;
    }
    QProxyStyle::drawControl(element, option, painter, widget);
}

void AppStyle::drawComplexControl(ComplexControl control, const QStyleOptionComplex* option,
                                  QPainter* painter, const QWidget* widget) const {
    if (const auto* combo = qstyleoption_cast<const QStyleOptionComboBox*>(option);
        control == CC_ComboBox && combo && !combo->editable && combo->frame) {
        drawPill(painter, *combo, false);
        drawChevron(painter, subControlRect(CC_ComboBox, combo, SC_ComboBoxArrow, widget), combo->palette);
        return;
    }
    const auto* bar = qstyleoption_cast<const QStyleOptionSlider*>(option);
    if (control != CC_ScrollBar || !bar) {
        QProxyStyle::drawComplexControl(control, option, painter, widget);
        return;
    }
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    QColor track = bar->palette.color(QPalette::WindowText);
    track.setAlphaF(0.04f);
    painter->fillRect(bar->rect, track);
    const QRect thumb = thumbRect(*bar).adjusted(thumbInset, thumbInset, -thumbInset, -thumbInset);
    if (thumb.isValid()) {
        const bool active = bar->activeSubControls & SC_ScrollBarSlider;
        QColor colour = bar->palette.color(QPalette::WindowText);
        colour.setAlphaF(active && (bar->state & State_Sunken) ? 0.55f : active ? 0.45f : 0.32f);
        QPainterPath path;
        const qreal radius = std::min(thumb.width(), thumb.height()) / 2.0;
        path.addRoundedRect(QRectF(thumb), radius, radius);
        painter->fillPath(path, colour);
    }
    painter->restore();
}

void AppStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                             const QWidget* widget) const {
    // The pill draws its own focus ring; the tab bar's segments stand on no base line.
    if ((element == PE_FrameFocusRect &&
         (qobject_cast<const QPushButton*>(widget) || qobject_cast<const QTabBar*>(widget))) ||
        element == PE_FrameTabBarBase) {
        return;
    }
    QProxyStyle::drawPrimitive(element, option, painter, widget);
    if (element != PE_IndicatorCheckBox && element != PE_IndicatorRadioButton) {
        return;
    }
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    QColor outline = option->palette.color(QPalette::WindowText);
    outline.setAlphaF(outline.alphaF() * indicatorOutlineOpacity);
    painter->setPen(QPen(outline, 1));
    painter->setBrush(Qt::NoBrush);
    const QRectF box = QRectF(option->rect).adjusted(0.5, 0.5, -0.5, -0.5);
    if (element == PE_IndicatorRadioButton) {
        painter->drawEllipse(box);
    } else {
        painter->drawRoundedRect(box, 2, 2);
    }
    painter->restore();
}

QRect AppStyle::subControlRect(ComplexControl control, const QStyleOptionComplex* option, SubControl sub,
                               const QWidget* widget) const {
    const auto* bar = qstyleoption_cast<const QStyleOptionSlider*>(option);
    if (control != CC_ScrollBar || !bar) {
        return QProxyStyle::subControlRect(control, option, sub, widget);
    }
    const QRect thumb = thumbRect(*bar);
    const QRect track = bar->rect;
    switch (sub) {
    case SC_ScrollBarSlider:
        return thumb;
    case SC_ScrollBarGroove:
        return track;
    case SC_ScrollBarSubPage:
        return isVertical(*bar) ? QRect(track.topLeft(), QPoint(track.right(), thumb.top() - 1))
                                : QRect(track.topLeft(), QPoint(thumb.left() - 1, track.bottom()));
    case SC_ScrollBarAddPage:
        return isVertical(*bar) ? QRect(QPoint(track.left(), thumb.bottom() + 1), track.bottomRight())
                                : QRect(QPoint(thumb.right() + 1, track.top()), track.bottomRight());
    default:
        // No arrow buttons: the whole bar is track and thumb.
        return {};
    }
}

QStyle::SubControl AppStyle::hitTestComplexControl(ComplexControl control, const QStyleOptionComplex* option,
                                                   const QPoint& point, const QWidget* widget) const {
    const auto* bar = qstyleoption_cast<const QStyleOptionSlider*>(option);
    if (control != CC_ScrollBar || !bar) {
        return QProxyStyle::hitTestComplexControl(control, option, point, widget);
    }
    for (SubControl sub : {SC_ScrollBarSlider, SC_ScrollBarSubPage, SC_ScrollBarAddPage}) {
        if (subControlRect(control, option, sub, widget).contains(point)) {
            return sub;
        }
    }
    return SC_None;
}

int AppStyle::pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const {
    if (metric == PM_ScrollBarSliderMin) {
        return minimumThumb;
    }
    return QProxyStyle::pixelMetric(metric, option, widget);
}

QRect AppStyle::subElementRect(SubElement element, const QStyleOption* option, const QWidget* widget) const {
    QRect contents = QProxyStyle::subElementRect(element, option, widget);
    if (element != SE_LineEditContents || !isFramedLineEdit(option, widget)) {
        return contents;
    }
    const int edge = fieldTextInset - lineEditOwnMargin;
    contents.setLeft(std::max(contents.left(), option->rect.left() + edge));
    contents.setRight(std::min(contents.right(), option->rect.right() - edge));
    return contents;
}

QSize AppStyle::sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                                 const QWidget* widget) const {
    if (const auto* button = qstyleoption_cast<const QStyleOptionButton*>(option);
        type == CT_PushButton && button && !(button->features & QStyleOptionButton::Flat)) {
        // The label inset as the pill buttons have it; a short title still makes a button one can hit.
        const int fontHeight = button->fontMetrics.height();
        QSize pill(size.width() + 2 * controlInset, std::max(size.height(), fontHeight) + 12);
        if (!button->text.isEmpty()) {
            pill.setWidth(std::max(pill.width(), 64));
        }
        return pill;
    }
    QSize whole = QProxyStyle::sizeFromContents(type, option, size, widget);
    if (type != CT_LineEdit || !isFramedLineEdit(option, widget)) {
        return whole;
    }
    // As much wider as the contents rectangle was narrowed, so a field shows as much text as it did.
    const QRect base = QProxyStyle::subElementRect(SE_LineEditContents, option, widget);
    const QRect padded = subElementRect(SE_LineEditContents, option, widget);
    whole.rwidth() += base.width() - padded.width();
    return whole;
}

int AppStyle::styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                        QStyleHintReturn* returnData) const {
    if (hint == SH_ScrollBar_Transient) {
        return 0;
    }
    return QProxyStyle::styleHint(hint, option, widget, returnData);
}
