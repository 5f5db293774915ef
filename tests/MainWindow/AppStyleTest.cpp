#include "Widgets/AppStyle.h"

#include <QApplication>
#include <QImage>
#include <QLineEdit>
#include <QScopeGuard>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyleFactory>

#include <gtest/gtest.h>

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

} // namespace
