#include "Widgets/HeadersKeyValueTableView.h"
#include "Widgets/WrappingText.h"

#include <QApplication>
#include <QLabel>

#include <gtest/gtest.h>

namespace {

// A host and port is one token: a narrow pane gives it room beside the names instead of breaking it, and a
// wide one keeps the full name column.
TEST(HeaderColumns, AHostAndPortStaysOnOneLineInANarrowPane) {
    const HeadersKeyValueTableView::Pairs pairs = {{"Host", "127.0.0.1:8081"}, {"User-Agent", "Slack/1.0"}};
    struct Case {
        int width;
        int nameColumn;
    };
    for (const Case c : {Case{367, 0}, Case{460, 0}, Case{900, 200}}) {
        HeadersKeyValueTableView table(pairs);
        table.resize(c.width, 300);
        table.show();
        QApplication::processEvents();
        const QList<WrappingText*> values = table.findChildren<WrappingText*>(QStringLiteral("headerValue"));
        ASSERT_EQ(values.size(), 2);
        EXPECT_EQ(values[0]->shownLines(), QStringList{"127.0.0.1:8081"}) << "pane " << c.width;
        for (QLabel* name : table.findChildren<QLabel*>(QStringLiteral("headerName"))) {
            EXPECT_LE(name->fontMetrics().horizontalAdvance(name->text()), name->width())
                << name->text().toStdString() << " is cut in a pane of " << c.width;
            if (c.nameColumn) {
                EXPECT_EQ(name->width(), c.nameColumn);
            }
        }
    }
}

} // namespace
