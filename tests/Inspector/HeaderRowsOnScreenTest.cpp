#include "InspectorViewFixture.h"

#include "Inspector/Views/DetailViewModeButton.h"
#include "Inspector/Views/EditableHeaderField.h"
#include "Inspector/Views/EditableRequestHeadersTableView.h"
#include "Inspector/Views/RequestPane.h"
#include "Inspector/Views/ResponsePane.h"
#include "Inspector/Views/TrafficDetailViewInline.h"
#include "Widgets/HeadersKeyValueTableView.h"
#include "Widgets/WrappingText.h"

#include <QApplication>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>
#include <QTest>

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

namespace {

// Rows are made as the table scrolls, so one above may be made after the rows below it: Tab still goes from a
// header's field to the next header's, down and (Shift+Tab) up, across the rows made at different times.
TEST_F(ViewFixture, TabGoesFromHeaderToHeaderWhicheverRowWasMadeFirst) {
    BindingOwner owner;
    owner.request.method = QStringLiteral("GET");
    for (int i = 0; i < 2000; ++i) {
        owner.request.headers.insert(QStringLiteral("X-H-%1").arg(i, 4, 10, QLatin1Char('0')),
                                     QString::number(i));
    }
    TrafficDetailBreakpointEditing editing = owner.editing(TrafficDetailBreakpointEditing::Stage::request);
    QWidget window;
    auto* table = new EditableRequestHeadersTableView(editing.request, QStringLiteral("h"), &window);
    window.resize(700, 500);
    table->resize(700, 500);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QScrollBar* bar = table->verticalScrollBar();
    bar->setValue(bar->maximum() / 2);
    QApplication::processEvents();
    const QList<QWidget*> rowsBefore = table->findChildren<QWidget*>(QStringLiteral("headerRow"));
    const QSet<QWidget*> madeFirst(rowsBefore.begin(), rowsBefore.end());
    // Half a screen up: the rows above are made now, after those below them.
    bar->setValue(bar->value() - table->viewport()->height() / 2);
    QApplication::processEvents();
    const auto nameOf = [](QWidget* field) {
        return field->parentWidget()->findChild<QLabel*>(QStringLiteral("headerName"))->text();
    };
    QString seam;
    for (QWidget* row : table->findChildren<QWidget*>(QStringLiteral("headerRow"))) {
        const QString name = row->findChild<QLabel*>(QStringLiteral("headerName"))->text();
        if (!madeFirst.contains(row) && (seam.isEmpty() || name > seam)) {
            seam = name;
        }
    }
    ASSERT_FALSE(seam.isEmpty()) << "no row was made by the scroll";
    const int index = seam.mid(4).toInt();
    EditableHeaderField* above = table->field(seam);
    ASSERT_TRUE(above);
    above->setFocus();
    QTest::keyClick(above, Qt::Key_Tab);
    QWidget* next = QApplication::focusWidget();
    ASSERT_TRUE(qobject_cast<EditableHeaderField*>(next));
    EXPECT_EQ(nameOf(next), QStringLiteral("X-H-%1").arg(index + 1, 4, 10, QLatin1Char('0')));
    QTest::keyClick(next, Qt::Key_Backtab);
    ASSERT_TRUE(QApplication::focusWidget());
    EXPECT_EQ(QApplication::focusWidget(), above);
}

} // namespace
