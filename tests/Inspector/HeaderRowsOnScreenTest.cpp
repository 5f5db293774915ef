#include "InspectorViewFixture.h"

#include "Inspector/Views/DetailViewModeButton.h"
#include "Inspector/Views/RequestPane.h"
#include "Inspector/Views/ResponsePane.h"
#include "Inspector/Views/TrafficDetailViewInline.h"
#include "Widgets/HeadersKeyValueTableView.h"
#include "Widgets/WrappingText.h"

#include <QApplication>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>

#include <gtest/gtest.h>

namespace {

QStringList namesShown(QWidget* table) {
    QStringList names;
    for (QLabel* name : table->findChildren<QLabel*>(QStringLiteral("headerName"))) {
        names << name->text();
    }
    return names;
}

// An entry of 100,000 request and response headers opens in both panes' header tabs with only the rows on
// screen made; scrolled to the end, the last headers show, still as few rows, each a name beside its value.
TEST_F(ViewFixture, AHundredThousandHeadersOpenWithTheRowsOnScreenOnly) {
    constexpr int count = 100000;
    TrafficEntry entry = answeredEntry(QStringLiteral("many"));
    for (int i = 0; i < count; ++i) {
        const QString name = QStringLiteral("X-H-%1").arg(i, 6, 10, QLatin1Char('0'));
        entry.request.headers.insert(name, QStringLiteral("v%1").arg(i));
        entry.response->headers.insert(name, QStringLiteral("v%1").arg(i));
    }
    core.entries[QStringLiteral("many")] = entry;
    auto view = makeInspector(&entryReader);
    view->show();
    view->setEntry(entry);
    scheduler.drain();
    view->requestPane()->tabButton(RequestDetailTab::header)->click();
    view->responsePane()->tabButton(ResponseDetailTab::header)->click();
    scheduler.drain();
    QApplication::processEvents();

    struct Case {
        const char* pane;
        QWidget* content;
        QString first;
    };
    const Case cases[] = {
        {"request", view->requestPane()->content(), QStringLiteral("Host")},
        {"response", view->responsePane()->content(), QStringLiteral("Content-Type")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pane);
        ASSERT_TRUE(c.content);
        auto* table = qobject_cast<QScrollArea*>(c.content);
        if (!table) {
            table = c.content->findChild<QScrollArea*>();
        }
        ASSERT_TRUE(table);
        const QStringList top = namesShown(table);
        ASSERT_FALSE(top.isEmpty());
        EXPECT_LT(top.size(), 60) << "rows beyond the screen were made";
        EXPECT_EQ(top.first(), c.first);
        EXPECT_TRUE(top.contains(QStringLiteral("X-H-000001")));

        table->verticalScrollBar()->setValue(table->verticalScrollBar()->maximum());
        QApplication::processEvents();
        const QStringList end = namesShown(table);
        EXPECT_LT(end.size(), 60);
        EXPECT_TRUE(end.contains(QStringLiteral("X-H-099999"))) << end.join(' ').toStdString();
        EXPECT_FALSE(end.contains(c.first));
        for (QWidget* row : table->findChildren<QWidget*>(QStringLiteral("headerRow"))) {
            const auto* name = row->findChild<QLabel*>(QStringLiteral("headerName"));
            const auto* value = row->findChild<WrappingText*>(QStringLiteral("headerValue"));
            ASSERT_TRUE(name && value);
            if (name->text() == QLatin1String("X-H-099999")) {
                EXPECT_EQ(value->content(), QStringLiteral("v99999"));
                // The row lies on screen.
                const QRect onScreen(row->mapTo(table->viewport(), QPoint(0, 0)), row->size());
                EXPECT_TRUE(table->viewport()->rect().intersects(onScreen));
            }
        }
    }
}

} // namespace
