#include "Widgets/AppScrollBarStyle.h"

#include <QApplication>
#include <QImage>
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
TEST(AppScrollBarStyle, TheThumbIsDrawnWhereThePageIsAndAsLongAsItsShare) {
    const QString before = QApplication::style()->name();
    auto restore = qScopeGuard([&] { QApplication::setStyle(QStyleFactory::create(before)); });
    AppScrollBarStyle::install();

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

} // namespace
