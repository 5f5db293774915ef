#include "Widgets/AppStyle.h"
#include "TextContrast.h"
#include "ThemePalettes.h"
#include "Widgets/PillButton.h"
#include "Widgets/ReadableColor.h"
#include "Widgets/TypeScale.h"

#include <QApplication>
#include <QComboBox>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyleFactory>
#include <QTabBar>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace {

// Where the thumb is drawn on a vertical bar: the first and last rows darker than the bar's track.
std::pair<int, int> drawnThumb(QScrollBar* bar) {
    const QImage image = bar->grab().toImage();
    const int x = image.width() / 2;
    int first = -1;
    int last = -1;
    int trackLightness = 0;
    for (int y = 0; y < image.height(); ++y) {
        trackLightness = std::max(trackLightness, QColor(image.pixel(x, y)).lightness());
    }
    for (int y = 0; y < image.height(); ++y) {
        if (QColor(image.pixel(x, y)).lightness() < trackLightness - 30) {
            first = first < 0 ? y : first;
            last = y;
        }
    }
    return {first, last};
}

// A page at its top draws its thumb at the top, darker than the track, as long as the visible share of the
// content; at its end, at the bottom.
TEST(AppStyle, TheThumbIsDrawnWhereThePageIsAndAsLongAsItsShare) {
    const QString before = QApplication::style()->name();
    auto restore = qScopeGuard([&] { QApplication::setStyle(QStyleFactory::create(before)); });
    AppStyle::install();

    QScrollArea area;
    area.setFrameShape(QFrame::NoFrame);
    auto* content = new QWidget;
    content->setFixedSize(200, 1000);
    area.setWidget(content);
    area.resize(220, 400);
    area.show();
    QApplication::processEvents();
    QScrollBar* bar = area.verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0);
    const int expectedLength = bar->height() * bar->pageStep() / (bar->maximum() + bar->pageStep());

    const auto [topFirst, topLast] = drawnThumb(bar);
    EXPECT_LE(topFirst, 4) << "the page is at its top";
    EXPECT_NEAR(topLast - topFirst + 1, expectedLength, 6);

    bar->setValue(bar->maximum());
    QApplication::processEvents();
    const auto [endFirst, endLast] = drawnThumb(bar);
    EXPECT_GE(endLast, bar->height() - 5) << "the page is at its end";
    EXPECT_NEAR(endLast - endFirst + 1, expectedLength, 6);
}

// The columns holding the text's ink inside a field drawn black on white, its border left out.
std::pair<int, int> textInk(QLineEdit& field) {
    const QImage image = field.grab().toImage().scaled(field.size());
    int first = -1;
    int last = -1;
    for (int x = 3; x < image.width() - 3; ++x) {
        for (int y = 3; y < image.height() - 3; ++y) {
            if (QColor(image.pixel(x, y)).lightness() < 100) {
                first = first < 0 ? x : first;
                last = x;
                break;
            }
        }
    }
    return {first, field.width() - 1 - last};
}

// Every framed text field keeps its text the one inset clear of its border, on the left and, for text set
// to the right, on the right; a frameless field sits in a frame of its own and keeps the platform's place.
TEST(AppStyle, AFramedFieldKeepsItsTextClearOfItsBorder) {
    const QString before = QApplication::style()->name();
    auto restore = qScopeGuard([&] { QApplication::setStyle(QStyleFactory::create(before)); });
    struct Case {
        const char* name;
        bool framed;
        Qt::Alignment alignment;
    };
    const Case cases[] = {{"framed, text on the left", true, Qt::AlignLeft},
                          {"framed, text on the right", true, Qt::AlignRight},
                          {"frameless", false, Qt::AlignLeft}};
    const auto drawn = [](const Case& c) {
        QLineEdit field;
        QPalette palette = field.palette();
        palette.setColor(QPalette::Base, Qt::white);
        palette.setColor(QPalette::Text, Qt::black);
        field.setPalette(palette);
        field.setFrame(c.framed);
        field.setAlignment(c.alignment | Qt::AlignVCenter);
        field.setText(QStringLiteral("HIH"));
        field.resize(160, field.sizeHint().height());
        return textInk(field);
    };
    std::vector<std::pair<int, int>> platform;
    for (const Case& c : cases) {
        platform.push_back(drawn(c));
    }
    AppStyle::install();
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        const auto [left, right] = drawn(c);
        if (!c.framed) {
            EXPECT_EQ(left, platform[i].first) << c.name;
        } else if (c.alignment == Qt::AlignLeft) {
            EXPECT_GE(left, AppStyle::fieldTextInset - 1) << c.name;
        } else {
            EXPECT_GE(right, AppStyle::fieldTextInset - 1) << c.name;
        }
    }
}

bool near(const QColor& a, const QColor& b) {
    return std::abs(a.red() - b.red()) <= 4 && std::abs(a.green() - b.green()) <= 4 &&
           std::abs(a.blue() - b.blue()) <= 4;
}

QString described(const QColor& color) {
    return color.name();
}

// Buttons, combo boxes and tab bars are drawn as the app's pills in both themes: outside the rounded corner
// the window shows, inside the pill a faint tint of the text colour, or the accent for a checked segment and
// the current tab; their labels take the type scale's label size.
TEST(AppStyle, StockControlsAreTheAppsPillsInBothThemes) {
    const QString before = QApplication::style()->name();
    auto restore = qScopeGuard([&] { QApplication::setStyle(QStyleFactory::create(before)); });
    AppStyle::install();
    for (const bool dark : {false, true}) {
        const QPalette palette = dark ? darkThemePalette() : lightThemePalette();
        QWidget window;
        window.setPalette(palette);
        window.setAutoFillBackground(true);
        auto* row = new QHBoxLayout(&window);
        auto* plain = new QPushButton(QStringLiteral("Track"), &window);
        auto* segment = new QPushButton(QStringLiteral("Request only"), &window);
        segment->setCheckable(true);
        segment->setChecked(true);
        auto* combo = new QComboBox(&window);
        combo->addItem(QStringLiteral("Exact match"));
        auto* tabs = new QTabBar(&window);
        tabs->addTab(QStringLiteral("Request"));
        tabs->addTab(QStringLiteral("Response"));
        row->addWidget(plain);
        row->addWidget(segment);
        row->addWidget(combo);
        row->addWidget(tabs);
        window.show();
        QApplication::processEvents();
        const QImage picture = window.grab().toImage();
        const qreal ratio = picture.devicePixelRatio();
        const auto at = [&](QWidget* widget, QPoint point) {
            const QPoint inWindow = widget->mapTo(&window, point);
            return QColor(picture.pixel(int(inWindow.x() * ratio), int(inWindow.y() * ratio)));
        };
        const QColor windowColour = palette.color(QPalette::Window);
        QColor tint = palette.color(QPalette::WindowText);
        tint.setAlphaF(0.08f);
        const QColor faint = ReadableColor::over(tint, windowColour);
        const QColor accent = palette.color(QPalette::Highlight);
        const QRect firstTab = tabs->tabRect(0);
        const QRect secondTab = tabs->tabRect(1);
        struct Case {
            const char* name;
            QWidget* widget;
            QPoint corner; // just outside the rounded corner
            QPoint inside; // on the pill, clear of the label
            QColor fill;
        };
        const Case cases[] = {
            {"button", plain, {0, 0}, {4, plain->height() / 2}, faint},
            {"checked segment", segment, {0, 0}, {4, segment->height() / 2}, accent},
            {"combo box", combo, {0, 0}, {4, combo->height() / 2}, faint},
            {"current tab", tabs, firstTab.topLeft() + QPoint(1, 2),
             firstTab.topLeft() + QPoint(5, firstTab.height() / 2), accent},
            {"other tab", tabs, secondTab.topLeft() + QPoint(1, 2),
             secondTab.topLeft() + QPoint(5, secondTab.height() / 2), faint},
        };
        const std::string theme = dark ? "dark: " : "light: ";
        for (const Case& c : cases) {
            const QColor corner = at(c.widget, c.corner);
            const QColor inside = at(c.widget, c.inside);
            EXPECT_TRUE(near(corner, windowColour))
                << theme << c.name << " corner " << described(corner).toStdString() << ", window "
                << described(windowColour).toStdString();
            EXPECT_TRUE(near(inside, c.fill))
                << theme << c.name << " fill " << described(inside).toStdString() << ", expected "
                << described(c.fill).toStdString();
        }
        for (QWidget* control : {static_cast<QWidget*>(plain), static_cast<QWidget*>(segment),
                                 static_cast<QWidget*>(combo), static_cast<QWidget*>(tabs)}) {
            EXPECT_EQ(control->font().pointSizeF(), TypeScale::pointSize(TypeScale::Role::label))
                << theme << control->metaObject()->className();
        }
    }
}

// A disabled button reads as disabled in both themes, the dark one too, whose palette gives every group the
// enabled colours: its label is far fainter than the enabled one's, and a disabled accent button loses the
// accent. A label inside a disabled button (a guide's step) fades with it.
TEST(AppStyle, DisabledButtonsReadAsDisabledInBothThemes) {
    const QString before = QApplication::style()->name();
    const QPalette saved = QApplication::palette();
    auto restore = qScopeGuard([&] {
        QApplication::setPalette(saved);
        QApplication::setStyle(QStyleFactory::create(before));
    });
    AppStyle::install();
    for (const bool dark : {false, true}) {
        QApplication::setPalette(dark ? darkThemePalette() : lightThemePalette());
        QWidget window;
        window.setAutoFillBackground(true);
        auto* row = new QHBoxLayout(&window);
        struct Case {
            const char* name;
            std::function<QWidget*(QWidget*)> make;
            bool accent;
        };
        const Case cases[] = {
            {"stock button", [](QWidget* parent) { return new QPushButton(QStringLiteral("Enable"), parent); },
             false},
            {"default button",
             [](QWidget* parent) {
                 auto* button = new QPushButton(QStringLiteral("Enable"), parent);
                 button->setDefault(true);
                 return button;
             },
             true},
            {"label in a button",
             [](QWidget* parent) {
                 auto* button = new QPushButton(parent);
                 auto* inside = new QHBoxLayout(button);
                 inside->addWidget(new QLabel(QStringLiteral("Enable"), button));
                 return button;
             },
             false},
            {"accent pill",
             [](QWidget* parent) {
                 return new PillButton(QStringLiteral("Finish"), PillButtonStyle::Role::accent, parent);
             },
             true},
            {"plain pill",
             [](QWidget* parent) {
                 return new PillButton(QStringLiteral("Finish"), PillButtonStyle::Role::plain, parent);
             },
             false},
        };
        std::vector<std::pair<QWidget*, QWidget*>> made;
        for (const Case& c : cases) {
            QWidget* enabled = c.make(&window);
            QWidget* disabled = c.make(&window);
            disabled->setEnabled(false);
            row->addWidget(enabled);
            row->addWidget(disabled);
            made.emplace_back(enabled, disabled);
        }
        window.show();
        QApplication::processEvents();
        const QImage picture = window.grab().toImage();
        const std::string theme = dark ? "dark: " : "light: ";
        for (std::size_t i = 0; i < made.size(); ++i) {
            const Case& c = cases[i];
            const auto colours = [&](QWidget* widget) {
                return TextContrast::coloursIn(picture, QRect(widget->mapTo(&window, QPoint(0, 0)),
                                                              widget->size()));
            };
            const TextContrast::Colours on = colours(made[i].first);
            const TextContrast::Colours off = colours(made[i].second);
            const double enabledLabel = TextContrast::ratio(on.text, on.background);
            const double disabledLabel = TextContrast::ratio(off.text, off.background);
            const std::string readings = " disabled " + std::to_string(disabledLabel) + ", enabled " +
                                         std::to_string(enabledLabel);
            if (!c.accent) {
                EXPECT_LT(disabledLabel, enabledLabel * 0.6) << theme << c.name << readings;
            } else {
                EXPECT_LT(disabledLabel, enabledLabel) << theme << c.name << readings;
                EXPECT_TRUE(TextContrast::isColoured(on.background)) << theme << c.name;
                EXPECT_FALSE(TextContrast::isColoured(off.background))
                    << theme << c.name << " disabled fill " << described(off.background).toStdString();
            }
        }
    }
}

} // namespace
