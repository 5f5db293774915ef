#pragma once

#include "Traffic/TrafficEntry.h"

#include <QObject>
#include <QPointer>

#include <optional>

#include <functional>

class QAction;
class QMenu;
class TrafficListViewModel;
class TrafficTableModel;

// The menu of a traffic row, rebuilt from the current state every time it opens: repeat, copy URL or cURL,
// HTTPS interception for the host, pin or unpin the domain, breakpoints, Map Local, and the rule editors
// prefilled from the exchange. Items carry a copy of the exchange taken when the menu was built (an Unpin
// item carries its pattern id), so an action works on the exchange as it was when the menu opened.
class TrafficTableContextMenu : public QObject {
    Q_OBJECT

public:
    TrafficTableContextMenu(TrafficListViewModel* viewModel, TrafficTableModel* table,
                            QObject* parent = nullptr);

    // Empties the menu and fills it for the displayed row; false (menu left empty) when there is no such row.
    bool populate(QMenu& menu, int row);

    // The exchange an item carries, if any.
    static std::optional<TrafficEntry> carriedEntry(const QAction* action);

    // Actions, each given the chosen item.
    void contextMenuRepeat(QAction* item);
    void contextMenuCopyURL(QAction* item);
    void contextMenuCopyCurl(QAction* item);
    void contextMenuEnableSslMitm(QAction* item);
    void contextMenuDisableSslMitm(QAction* item);
    void contextMenuPinDomain(QAction* item);
    void contextMenuUnpin(QAction* item);
    void contextMenuAddBreakpointWithTag(QAction* item);
    void contextMenuRemoveBreakpoint(QAction* item);
    void contextMenuUnmap(QAction* item);
    void contextMenuMapToLocal(QAction* item);
    void contextMenuMapRemote(QAction* item);
    void contextMenuBlockRequest(QAction* item);
    void contextMenuRewriteRequest(QAction* item);

private:
    using Handler = void (TrafficTableContextMenu::*)(QAction*);
    QAction* addItem(QMenu& menu, const QString& title, Handler handler,
                     const std::optional<TrafficEntry>& entry, const QString& symbol = {});
    // Reads the core's full copy of the exchange on a worker thread and hands it (else the carried copy) to
    // then on the main thread, unless this menu is gone by then.
    void withFullEntry(const TrafficEntry& carried, std::function<void(const TrafficEntry&)> then);
    void copyToPasteboard(QAction* item, bool curl);

    QPointer<TrafficListViewModel> viewModel_;
    QPointer<TrafficTableModel> table_;
};
