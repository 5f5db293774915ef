// The traffic table's scroll bar at the length of a long capture: it repaints when what it shows moves, and
// a row arriving below the screen, which moves nothing, paints nothing.
#include "TrafficList/Table/SteadyScrollBar.h"

#include <QCoreApplication>
#include <QPaintEvent>
#include <QTest>

#include <functional>

#include <gtest/gtest.h>

namespace {

// Whether the widget was painted since the last clear.
class Paints : public QObject {
public:
    explicit Paints(QWidget* widget) { widget->installEventFilter(this); }
    bool eventFilter(QObject*, QEvent* event) override {
        painted = painted || event->type() == QEvent::Paint;
        return false;
    }
    bool painted = false;
};

void flush() {
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

} // namespace

TEST(SteadyScrollBar, RepaintsWhenItsHandleOrEndsMoveOnly) {
    constexpr int row = 36;
    constexpr int screen = 20 * row;
    constexpr int longList = 1000000 * row;
    SteadyScrollBar bar(Qt::Vertical);
    bar.resize(14, 400);
    bar.setPageStep(screen);
    bar.setRange(0, longList - screen);
    bar.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&bar));
    flush();
    Paints paints(&bar);
    struct Case {
        const char* what;
        std::function<void(QScrollBar&)> change;
        bool repaints;
    };
    const Case cases[] = {
        {"a row arrives below the screen", [](QScrollBar& b) { b.setMaximum(b.maximum() + row); }, false},
        {"scrolled half way", [](QScrollBar& b) { b.setValue(b.maximum() / 2); }, true},
        {"scrolled by one row", [](QScrollBar& b) { b.setValue(b.value() + row); }, false},
        {"scrolled to the end", [](QScrollBar& b) { b.setValue(b.maximum()); }, true},
        {"a row arrives while the end is shown", [](QScrollBar& b) { b.setMaximum(b.maximum() + row); },
         true},
        {"back to the top", [](QScrollBar& b) { b.setValue(0); }, true},
        {"a short list: a row shortens the handle", [](QScrollBar& b) { b.setMaximum(3 * row); }, true},
        {"and another", [](QScrollBar& b) { b.setMaximum(b.maximum() + row); }, true},
        {"a taller screen of a long list",
         [](QScrollBar& b) {
             b.setMaximum(longList);
             flush();
             b.setPageStep(b.maximum() / 2);
         },
         true},
    };
    for (const Case& c : cases) {
        paints.painted = false;
        c.change(bar);
        flush();
        EXPECT_EQ(paints.painted, c.repaints) << c.what;
    }
}
