#pragma once

#include "MainWindowTestSupport.h"

#include "TrafficList/Table/TrafficListTableView.h"
#include "TrafficList/Table/TrafficTableModel.h"

#include <QAbstractItemModel>
#include <QObject>
#include <QStringList>

#include <memory>
#include <optional>

// Every structural or redraw notification the table receives, in order, as text.
class ModelEvents : public QObject {
public:
    explicit ModelEvents(QAbstractItemModel* model) {
        connect(model, &QAbstractItemModel::rowsInserted, this,
                [this](const QModelIndex&, int first, int last) {
                    log << QStringLiteral("insert %1-%2").arg(first).arg(last);
                });
        connect(model, &QAbstractItemModel::rowsRemoved, this,
                [this](const QModelIndex&, int first, int last) {
                    log << QStringLiteral("remove %1-%2").arg(first).arg(last);
                });
        connect(model, &QAbstractItemModel::dataChanged, this,
                [this](const QModelIndex& a, const QModelIndex& b) {
                    log << QStringLiteral("reload %1-%2").arg(a.row()).arg(b.row());
                });
        connect(model, &QAbstractItemModel::modelReset, this, [this] { log << QStringLiteral("reset"); });
        connect(model, &QAbstractItemModel::layoutChanged, this, [this] { log << QStringLiteral("layout"); });
    }
    QStringList log;
};

inline QStringList shownIds(const TrafficTableModel& model) {
    QStringList ids;
    for (int row = 0; row < model.rowCount(); ++row) {
        ids << model.data(model.index(row, 0), TrafficTableModel::EntryIdRole).toString();
    }
    return ids;
}

inline QStringList shownCodes(const TrafficTableModel& model) {
    const int code = trafficColumnIndex(TrafficColumn::code);
    QStringList codes;
    for (int row = 0; row < model.rowCount(); ++row) {
        codes << model.data(model.index(row, code)).toString();
    }
    return codes;
}

// A table view over a view model of the store, about four rows under its viewport, and the notices its model
// sends.
class TrafficTableFixture : public MainWindowFixture {
protected:
    void build(const QList<TrafficEntry>& initial) {
        setStoreEntries(initial);
        viewModel = std::make_unique<TrafficListViewModel>(trafficListServices());
        table = std::make_unique<TrafficListTableView>(viewModel.get());
        table->resize(1000, 36 * 4 + 26); // about four rows under the viewport
        settle();
        ASSERT_TRUE(waitUntil([&] { return model().rowCount() == initial.size(); }));
        settle();
        events = std::make_unique<ModelEvents>(&model());
    }

    void TearDown() override {
        events.reset();
        table.reset();
        viewModel.reset();
        MainWindowFixture::TearDown();
    }

    TrafficTableModel& model() { return *table->trafficModel(); }

    // Applies a new store list and waits until the table shows exactly those ids.
    void show(const QList<TrafficEntry>& entries, const QStringList& expectedIds) {
        setStoreEntries(entries);
        ASSERT_TRUE(waitUntil([&] { return shownIds(model()) == expectedIds; }))
            << shownIds(model()).join(',').toStdString();
        settle();
    }

    std::unique_ptr<TrafficListViewModel> viewModel;
    std::unique_ptr<TrafficListTableView> table;
    std::unique_ptr<ModelEvents> events;
};

inline TrafficEntry entry(const QString& id, quint64 ts, std::optional<quint16> status = 200) {
    return makeTrafficEntry(id, ts, status);
}
