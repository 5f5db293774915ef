#include "Traffic/CapturedEntries.h"

#include <gtest/gtest.h>

namespace {

// A captured row: its id and time, and its response's status when it has one.
TrafficRow capturedRow(const QString& id, quint64 timestamp, std::optional<quint16> status = std::nullopt) {
    TrafficEntry entry;
    entry.id = id;
    entry.host = QStringLiteral("api.example.com");
    entry.scheme = QStringLiteral("https");
    entry.request.method = QStringLiteral("GET");
    entry.request.url = QStringLiteral("https://api.example.com/v1/items");
    entry.request.path = QStringLiteral("/v1/items");
    entry.request.timestamp = timestamp;
    if (status) {
        HttpResponse response;
        response.statusCode = *status;
        response.timestamp = timestamp + 1;
        entry.response = response;
    }
    return TrafficRow(entry);
}

QStringList capturedIds(const TrafficEntryList& list) {
    QStringList ids;
    for (const TrafficRow& row : list) {
        ids << row.id;
    }
    return ids;
}

} // namespace

// Changes find the row of their id, whatever kind of id it is: the core's ("e" and a number counting up, kept
// by number), one far ahead of the others, or any other text (an import's).
TEST(CapturedEntriesTest, ChangesAndRemovalsFindTheRowOfTheirIdWhateverItsKind) {
    struct Case {
        const char* name;
        QString id;
    };
    const Case cases[] = {
        {"a core id", QStringLiteral("e2")},
        {"a core id far ahead of the others", QStringLiteral("e900000000")},
        {"an id with a leading zero", QStringLiteral("e02")},
        {"an id beyond any number", QStringLiteral("e123456789012345678901")},
        {"another kind of id", QStringLiteral("import-7")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const bool wholeReadFirst : {false, true}) {
            SCOPED_TRACE(wholeReadFirst ? "after a whole read" : "as pushes add them");
            const QList<TrafficRow> held{capturedRow(QStringLiteral("e1"), 10), capturedRow(c.id, 20),
                                         capturedRow(QStringLiteral("e3"), 20),
                                         capturedRow(QStringLiteral("e4"), 30)};
            CapturedEntries captured;
            if (wholeReadFirst) {
                captured.replace(TrafficEntryList(held));
            } else {
                ASSERT_TRUE(captured.upsert(held, false));
            }

            ASSERT_TRUE(captured.upsert({capturedRow(c.id, 20, 404)}, true));
            ASSERT_EQ(capturedIds(captured.list()), (QStringList{"e1", c.id, "e3", "e4"}));
            ASSERT_TRUE(captured.list().at(1).response.has_value());
            EXPECT_EQ(captured.list().at(1).response->statusCode, 404);
            EXPECT_FALSE(captured.list().at(2).response.has_value());

            ASSERT_TRUE(captured.remove({c.id}));
            EXPECT_EQ(capturedIds(captured.list()), (QStringList{"e1", "e3", "e4"}));
            EXPECT_FALSE(captured.upsert({capturedRow(c.id, 20, 500)}, true))
                << "a removed id is no longer known";
            ASSERT_TRUE(captured.upsert({capturedRow(QStringLiteral("e4"), 30, 201)}, true));
            EXPECT_EQ(captured.list().at(2).response->statusCode, 201);
        }
    }
}
