#include "TrafficListTestSupport.h"

#include "TrafficList/Table/TrafficTableModel.h"

#include <mutex>
#include <set>

// A finished exchange must not stay "Pending": whatever order the core's pushes and the re-reads of pending
// exchanges arrive in, after the last of them the table shows the newest state of every row.

namespace {

// "a- b+" is a push listing a still pending and b answered with 200, a before b in request time.
QList<TrafficEntry> parseList(const QString& ids) {
    QList<TrafficEntry> entries;
    for (const QString& item : ids.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        const QString id = item.chopped(1);
        const quint64 timestamp = 1000 + quint64(id.at(0).unicode());
        entries << makeEntry(id, timestamp,
                             item.endsWith(QLatin1Char('+')) ? std::optional<quint16>(200) : std::nullopt);
    }
    return entries;
}

struct Step {
    enum Kind { push, answerReads } kind;
    // push: the listed exchanges, as the core sends them (not necessarily in order);
    // answerReads: the ids the core answers with a response when the list re-reads them.
    const char* ids;
    // What the status column shows afterwards, top to bottom; null to not wait (the next step follows at
    // once, as pushes do in a burst).
    const char* shows;
};

struct Case {
    const char* name;
    QList<Step> steps;
};

class PendingRowTest : public TrafficListFixture {
protected:
    void SetUp() override {
        TrafficListFixture::SetUp();
        FakeCore::instance().setHandler("ostrevo_get_entry", [this](const FakeCore::Args& args) {
            const QString id = QString::fromStdString(args.at(0).value());
            std::lock_guard lock(mutex_);
            const bool done = answered_.count(id) > 0;
            return std::optional<std::string>(makeEntry(id, 1000 + quint64(id.at(0).unicode()),
                                                        done ? std::optional<quint16>(200) : std::nullopt)
                                                  .toJson()
                                                  .dump());
        });
    }

    void answer(const QString& ids) {
        std::lock_guard lock(mutex_);
        for (const QString& id : ids.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
            answered_.insert(id);
        }
    }

    static QString statusTexts(const TrafficTableModel& table) {
        QStringList texts;
        for (int row = 0; row < table.rowCount(); ++row) {
            texts << table.data(table.index(row, trafficColumnIndex(TrafficColumn::statusText))).toString();
        }
        return texts.join(QLatin1Char(' '));
    }

    std::mutex mutex_;
    std::set<QString> answered_;
};

// Every push is a fresh text, as the core sends it; identical texts are dropped before decoding.
QByteArray payload(const QList<TrafficEntry>& entries) {
    return QByteArray::fromStdString(entriesJson(entries));
}

} // namespace

TEST_F(PendingRowTest, TheTableShowsTheNewestStateAfterEveryOrderOfPushesAndReads) {
    using S = Step;
    const Case cases[] = {
        {"in order",
         {{S::push, "a-", "Pending"},
          {S::push, "a+", "Completed"},
          {S::push, "a+ b+ c+", "Completed Completed Completed"}}},
        {"the response arrives in the push that appends the rest of the burst",
         {{S::push, "a-", "Pending"}, {S::push, "a+ b+ c+", "Completed Completed Completed"}}},
        {"the same push twice",
         {{S::push, "a-", "Pending"},
          {S::push, "a+ b+ c+", nullptr},
          {S::push, "a+ b+ c+", "Completed Completed Completed"}}},
        {"a burst of pushes, the last one listing the exchanges out of order",
         {{S::push, "a-", nullptr},
          {S::push, "a- b-", nullptr},
          {S::push, "c+ a+ b+", "Completed Completed Completed"}}},
        {"a pending exchange in the middle completes while a later one arrives",
         {{S::push, "a+ b- c+", "Completed Pending Completed"},
          {S::push, "a+ b+ c+ d+", "Completed Completed Completed Completed"}}},
        // The last push of a case adds a row, so the awaited state is only reached once every push landed.
        {"an older push arrives after a newer one, then the trailing push",
         {{S::push, "a+ b+", "Completed Completed"},
          {S::push, "a- b-", nullptr},
          {S::push, "a+ b+ c+", "Completed Completed Completed"}}},
        {"a burst going back and forth, then the trailing push",
         {{S::push, "a-", nullptr},
          {S::push, "a+", nullptr},
          {S::push, "a-", nullptr},
          {S::push, "a+ b+", "Completed Completed"}}},
        {"the re-read answers before the push that carries the response",
         {{S::answerReads, "a", nullptr},
          {S::push, "a-", "Completed"},
          {S::push, "a- b+ c+", "Completed Completed Completed"}}},
        {"the re-read answers after the push that appends the rest",
         {{S::push, "a-", "Pending"},
          {S::answerReads, "a", nullptr},
          {S::push, "a- b+ c+", "Completed Completed Completed"}}},
    };

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from an empty list and a core that answers no re-read.
        {
            std::lock_guard lock(mutex_);
            answered_.clear();
        }
        setStoreEntries({});
        proxy().resetCallbackPayload();
        TrafficListViewModel& vm = makeModel();
        TrafficTableModel table(&vm);
        ASSERT_TRUE(waitUntil([&] { return table.rowCount() == 0; }));

        for (const Step& step : c.steps) {
            SCOPED_TRACE(step.ids);
            if (step.kind == Step::answerReads) {
                answer(QString::fromLatin1(step.ids));
            } else {
                proxy().handleTrafficPayload(
                    payload(parseList(QString::fromLatin1(step.ids))));
            }
            if (step.shows) {
                const QString expected = QString::fromLatin1(step.shows);
                EXPECT_TRUE(waitUntil([&] { return statusTexts(table) == expected; }))
                    << "shows: " << statusTexts(table).toStdString();
            }
        }
    }
}
