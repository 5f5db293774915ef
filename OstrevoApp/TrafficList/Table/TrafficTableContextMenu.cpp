#include "TrafficList/Table/TrafficTableContextMenu.h"

#include "Breakpoints/BreakpointBridge.h"
#include "Certificates/SslMitmRulesManager.h"
#include "Sidebar/PinManager.h"
#include "Traffic/CurlCommand.h"
#include "Traffic/EntryReader.h"
#include "TrafficList/Model/TrafficListViewModel.h"
#include "TrafficList/Table/TrafficTableModel.h"
#include "Widgets/SymbolIcons.h"

#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QMenu>
#include <QPalette>

TrafficTableContextMenu::TrafficTableContextMenu(TrafficListViewModel* viewModel, TrafficTableModel* table,
                                                 QObject* parent)
    : QObject(parent), viewModel_(viewModel), table_(table) {}

std::optional<TrafficEntry> TrafficTableContextMenu::carriedEntry(const QAction* action) {
    if (!action || !action->data().canConvert<TrafficEntry>() ||
        action->data().metaType() != QMetaType::fromType<TrafficEntry>()) {
        return std::nullopt;
    }
    return action->data().value<TrafficEntry>();
}

QAction* TrafficTableContextMenu::addItem(QMenu& menu, const QString& title, Handler handler,
                                          const std::optional<TrafficEntry>& entry, const QString& symbol) {
    // Menus read a single "&" as a shortcut marker; titles show theirs as written.
    QAction* item = menu.addAction(QString(title).replace(QLatin1Char('&'), QStringLiteral("&&")));
    if (entry) {
        item->setData(QVariant::fromValue(*entry));
    }
    if (!symbol.isEmpty()) {
        item->setProperty("symbolName", symbol);
        item->setIcon(symbolIcon(symbol, menu.palette().color(QPalette::WindowText), 16));
    }
    if (handler) {
        connect(item, &QAction::triggered, this, [this, handler, item] { (this->*handler)(item); });
    }
    return item;
}

bool TrafficTableContextMenu::populate(QMenu& menu, int row) {
    menu.clear();
    const TrafficTableRow* record = viewModel_ && table_ ? table_->rowAt(row) : nullptr;
    if (!record) {
        return false;
    }
    const TrafficEntry entry(*table_->entryAt(row));
    const bool hasMapping = record->has(RowIndicator::mapLocalMapping);

    addItem(menu, QStringLiteral("Repeat"), &TrafficTableContextMenu::contextMenuRepeat, entry,
            QStringLiteral("arrow.clockwise"));
    addItem(menu, QStringLiteral("Copy URL"), &TrafficTableContextMenu::contextMenuCopyURL, entry,
            QStringLiteral("link"));
    addItem(menu, QStringLiteral("Copy cURL"), &TrafficTableContextMenu::contextMenuCopyCurl, entry,
            QStringLiteral("curlybraces.square"));
    menu.addSeparator();

    const SslMitmRulesManager& ssl = viewModel_->interception();
    if (!entry.host.trimmed().toLower().isEmpty()) {
        if (!ssl.isSslMitmEnabled(entry.host)) {
            addItem(menu, QStringLiteral("Enable SSL proxying for this host"),
                    &TrafficTableContextMenu::contextMenuEnableSslMitm, entry, QStringLiteral("lock.fill"));
        } else if (ssl.hasExactPattern(entry.host)) {
            addItem(menu, QStringLiteral("Stop SSL proxying for this host"),
                    &TrafficTableContextMenu::contextMenuDisableSslMitm, entry, QStringLiteral("lock.open"));
        } else {
            QAction* item = addItem(menu, QStringLiteral("Decrypting via pattern (edit in Settings)"),
                                    nullptr, std::nullopt, QStringLiteral("lock.shield"));
            item->setEnabled(false);
        }
    }
    menu.addSeparator();

    const QList<PinnedPattern> pins = viewModel_->pinManager().patternsForDomain(entry);
    if (pins.isEmpty()) {
        addItem(menu, QStringLiteral("Pin Domain"), &TrafficTableContextMenu::contextMenuPinDomain, entry,
                QStringLiteral("pin.fill"));
    } else {
        for (const PinnedPattern& pattern : pins) {
            QAction* item = addItem(menu, QStringLiteral("Unpin ") + pattern.domain,
                                    &TrafficTableContextMenu::contextMenuUnpin, std::nullopt,
                                    QStringLiteral("pin.slash"));
            item->setData(pattern.id);
        }
    }
    menu.addSeparator();

    if (record->has(RowIndicator::breakpointRule)) {
        addItem(menu, QStringLiteral("Remove Breakpoint"),
                &TrafficTableContextMenu::contextMenuRemoveBreakpoint, entry, QStringLiteral("stop.circle"));
    } else {
        QMenu* submenu = menu.addMenu(QStringLiteral("Add Breakpoint"));
        // Every item of the row menu shows a symbol; the submenu's choices show none.
        submenu->menuAction()->setProperty("symbolName", QStringLiteral("pause.circle.fill"));
        submenu->menuAction()->setIcon(
            symbolIcon(QStringLiteral("pause.circle.fill"), menu.palette().color(QPalette::WindowText), 16));
        const QStringList titles = {QStringLiteral("Request only"), QStringLiteral("Response only"),
                                    QStringLiteral("Request & response")};
        for (int tag = 0; tag < titles.size(); ++tag) {
            QAction* item = addItem(*submenu, titles[tag],
                                    &TrafficTableContextMenu::contextMenuAddBreakpointWithTag, entry);
            item->setProperty("tag", tag);
        }
    }
    menu.addSeparator();

    if (hasMapping) {
        addItem(menu, QStringLiteral("Remove Local Map"), &TrafficTableContextMenu::contextMenuUnmap, entry,
                QStringLiteral("trash"));
    }
    addItem(menu, hasMapping ? QStringLiteral("Edit Map Local") : QStringLiteral("Map to Local\u2026"),
            &TrafficTableContextMenu::contextMenuMapToLocal, entry,
            hasMapping ? QStringLiteral("doc.text") : QStringLiteral("doc.badge.plus"));
    addItem(menu, QStringLiteral("Map Remote\u2026"), &TrafficTableContextMenu::contextMenuMapRemote, entry,
            QStringLiteral("arrow.triangle.swap"));
    menu.addSeparator();

    addItem(menu, QStringLiteral("Block this Request\u2026"),
            &TrafficTableContextMenu::contextMenuBlockRequest, entry, QStringLiteral("slash.circle"));
    addItem(menu, QStringLiteral("Rewrite this Request\u2026"),
            &TrafficTableContextMenu::contextMenuRewriteRequest, entry,
            QStringLiteral("arrow.triangle.2.circlepath"));
    return true;
}

void TrafficTableContextMenu::withFullEntry(const TrafficEntry& carried,
                                            std::function<void(const TrafficEntry&)> then) {
    if (!viewModel_) {
        return;
    }
    viewModel_->entryReader().read(carried.id, this,
                                   [carried, then = std::move(then)](const std::optional<TrafficEntry>& full) {
                                       then(full ? *full : carried);
                                   });
}

void TrafficTableContextMenu::contextMenuRepeat(QAction* item) {
    const auto entry = carriedEntry(item);
    if (!entry || !viewModel_) {
        return;
    }
    withFullEntry(*entry, [this](const TrafficEntry& full) {
        if (viewModel_) {
            viewModel_->openEditor(EditorKind::requestComposer, full);
        }
    });
}

void TrafficTableContextMenu::copyToPasteboard(QAction* item, bool curl) {
    const auto carried = carriedEntry(item);
    if (!carried) {
        return;
    }
    withFullEntry(*carried, [curl](const TrafficEntry& entry) {
        QClipboard* clipboard = QGuiApplication::clipboard();
        clipboard->clear();
        clipboard->setText(curl ? curlCommand(entry.request, entry.host, entry.scheme)
                                : fullURL(entry.request, entry.host, entry.scheme));
    });
}

void TrafficTableContextMenu::contextMenuCopyURL(QAction* item) {
    copyToPasteboard(item, false);
}

void TrafficTableContextMenu::contextMenuCopyCurl(QAction* item) {
    copyToPasteboard(item, true);
}

void TrafficTableContextMenu::contextMenuEnableSslMitm(QAction* item) {
    if (const auto entry = carriedEntry(item); entry && viewModel_) {
        viewModel_->interception().enableSslForHost(entry->host);
    }
}

void TrafficTableContextMenu::contextMenuDisableSslMitm(QAction* item) {
    if (const auto entry = carriedEntry(item); entry && viewModel_) {
        viewModel_->interception().disableSslForHost(entry->host);
    }
}

void TrafficTableContextMenu::contextMenuPinDomain(QAction* item) {
    if (const auto entry = carriedEntry(item); entry && viewModel_) {
        viewModel_->pinManager().pin(entry->host, entry->host, std::nullopt);
    }
}

void TrafficTableContextMenu::contextMenuUnpin(QAction* item) {
    if (!item || !viewModel_ || item->data().metaType() != QMetaType::fromType<QString>()) {
        return;
    }
    viewModel_->pinManager().unpin(item->data().toString());
}

void TrafficTableContextMenu::contextMenuAddBreakpointWithTag(QAction* item) {
    const auto entry = carriedEntry(item);
    if (!entry || !viewModel_) {
        return;
    }
    const int tag = item->property("tag").toInt();
    const BreakpointPhase phase = tag == 0   ? BreakpointPhase::request
                                  : tag == 1 ? BreakpointPhase::response
                                             : BreakpointPhase::both;
    viewModel_->rowActions().addBreakpointRule(*entry, phase);
}

void TrafficTableContextMenu::contextMenuRemoveBreakpoint(QAction* item) {
    if (const auto entry = carriedEntry(item); entry && viewModel_) {
        viewModel_->rowActions().removeBreakpointRule(*entry);
    }
}

void TrafficTableContextMenu::contextMenuUnmap(QAction* item) {
    if (const auto entry = carriedEntry(item); entry && viewModel_) {
        viewModel_->rowActions().removeMapping(*entry);
    }
}

void TrafficTableContextMenu::contextMenuMapToLocal(QAction* item) {
    const auto entry = carriedEntry(item);
    if (!entry || !viewModel_) {
        return;
    }
    viewModel_->rowActions().withMapLocalEntry(*entry, this, [this](const TrafficEntry& found) {
        if (viewModel_) {
            viewModel_->openEditor(EditorKind::mapLocal, found);
        }
    });
}

void TrafficTableContextMenu::contextMenuMapRemote(QAction* item) {
    if (const auto entry = carriedEntry(item); entry && viewModel_) {
        viewModel_->openEditor(EditorKind::mapRemote, *entry);
    }
}

void TrafficTableContextMenu::contextMenuBlockRequest(QAction* item) {
    if (const auto entry = carriedEntry(item); entry && viewModel_) {
        viewModel_->openEditor(EditorKind::blockRule, *entry);
    }
}

void TrafficTableContextMenu::contextMenuRewriteRequest(QAction* item) {
    if (const auto entry = carriedEntry(item); entry && viewModel_) {
        viewModel_->openEditor(EditorKind::rewriteRule, *entry);
    }
}
