#include "InspectorTestSupport.h"

#include "Widgets/HeadersKeyValueTableView.h"
#include "Widgets/WrappingText.h"

#include <QApplication>

#include <gtest/gtest.h>

namespace {

// A header value wider than its column wraps, breaking a word only when it alone is too wide: every
// character shows and every line fits.
TEST(HeaderTable, LongValuesWrapWithEveryCharacterShown) {
    const HeadersKeyValueTableView::Pairs pairs = {
        {"Host", "graphql.example.com"},
        {"Authorization", "Bearer eyJ" + QString(60, QLatin1Char('A'))},
        {"Accept", "text/html, application/xhtml+xml, application/xml;q=0.9"},
    };
    HeadersKeyValueTableView table(pairs);
    table.resize(400, 600);
    table.show();
    QApplication::processEvents();
    const QList<WrappingText*> values = table.findChildren<WrappingText*>(QStringLiteral("headerValue"));
    ASSERT_EQ(values.size(), pairs.size());
    for (qsizetype i = 0; i < values.size(); ++i) {
        WrappingText* value = values[i];
        const QStringList lines = value->shownLines();
        EXPECT_EQ(lines.join(QString()), pairs[i].second);
        for (const QString& line : lines) {
            EXPECT_LE(value->fontMetrics().horizontalAdvance(line), value->viewport()->width())
                << line.toStdString();
        }
        EXPECT_GE(value->height(), int(lines.size()) * value->fontMetrics().lineSpacing() - 1)
            << "the row grows with its lines";
    }
    EXPECT_GT(values[1]->shownLines().size(), 1);
}

} // namespace
