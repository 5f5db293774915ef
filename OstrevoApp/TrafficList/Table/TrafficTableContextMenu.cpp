#include "TrafficList/Table/TrafficTableContextMenu.h"

#include "Breakpoints/BreakpointBridge.h"
#include "Certificates/SslMitmRulesManager.h"
#include "Traffic/CurlCommand.h"
#include "Session/ProxyManager.h"
#include "Sidebar/PinManager.h"
#include "Widgets/SymbolIcons.h"
#include "TrafficList/Model/TrafficListViewModel.h"
#include "TrafficList/Model/TrafficRowViewModel.h"

#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QMenu>
#include <QPalette>

TrafficTableContextMenu::TrafficTableContextMenu(TrafficListViewModel* viewModel, QObject* parent)
    : QObject(parent), viewModel_(viewModel) {}

std::optional<TrafficEntry> TrafficTableContextMenu::carriedEntry(const QAction* action) {
    if (!action || !action->data().canConvert<TrafficEntry>() ||
        action->data().metaType() != QMetaType::fromType<TrafficEntry>()) {
        return std::nullopt;
    }
    return action->data().value<TrafficEntry>();
}

QAction* TrafficTableContextMenu::addItem(QMenu& menu, const QString& title, Handler handler,
                                          const std::optional<TrafficEntry>& entry, const QString& symbol) {
    QAction* item = menu.addAction(title);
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
    if (!viewModel_ || viewModel_->displayedRowViewModels().isEmpty()) {
        return false;
    }
    const auto& rows = viewModel_->displayedRowViewModels();
    if (row < 0 || row >= rows.size()) {
        return false;
    }
    TrafficRowViewModel* rowModel = rows[row];
    const TrafficEntry entry = rowModel->entry();

    addItem(menu, QStringLiteral("Repeat"), &TrafficTableContextMenu::contextMenuRepeat, entry,
            QStringLiteral("arrow.clockwise"));
    addItem(menu, QStringLiteral("Copy URL"), &TrafficTableContextMenu::contextMenuCopyURL, entry,
            QStringLiteral("link"));
    addItem(menu, QStringLiteral("Copy cURL"), &TrafficTableContextMenu::contextMenuCopyCurl, entry,
            QStringLiteral("curlybraces.square"));
    menu.addSeparator();

    SslMitmRulesManager& ssl = SslMitmRulesManager::shared();
    if (!entry.host.trimmed().toLower().isEmpty()) {
        if (!ssl.isSslMitmEnabled(entry.host)) {
            addItem(menu, QStringLiteral("Enable SSL proxying for this host"),
                    &TrafficTableContextMenu::contextMenuEnableSslMitm, entry, QStringLiteral("lock.fill"));
        } else if (ssl.hasExactPattern(entry.host)) {
            addItem(menu, QStringLiteral("Stop SSL proxying for this host"),
                    &TrafficTableContextMenu::contextMenuDisableSslMitm, entry, QStringLiteral("lock.open"));
        } else {
            QAction* item = addItem(menu, QStringLiteral("Decrypting via pattern (edit in Settings)"),
                                    nullptr, std::nullopt);
            item->setEnabled(false);
        }
    }
    menu.addSeparator();

    if (!rowModel->isPinned()) {
        addItem(menu, QStringLiteral("Pin Domain"), &TrafficTableContextMenu::contextMenuPinDomain, entry);
    } else {
        for (const PinnedPattern& pattern : viewModel_->pinManager().patternsForDomain(entry)) {
            QAction* item = addItem(menu, QStringLiteral("Unpin ") + pattern.domain,
                                    &TrafficTableContextMenu::contextMenuUnpin, std::nullopt);
            item->setData(pattern.id);
        }
    }
    menu.addSeparator();

    if (viewModel_->breakpointBridge().ruleMatching(entry)) {
        addItem(menu, QStringLiteral("Remove Breakpoint"),
                &TrafficTableContextMenu::contextMenuRemoveBreakpoint, entry);
    } else {
        QMenu* submenu = menu.addMenu(QStringLiteral("Add Breakpoint"));
        const QStringList titles = {QStringLiteral("Request only"), QStringLiteral("Response only"),
                                    QStringLiteral("Request & response")};
        for (int tag = 0; tag < titles.size(); ++tag) {
            QAction* item = addItem(*submenu, titles[tag],
                                    &TrafficTableContextMenu::contextMenuAddBreakpointWithTag, entry);
            item->setProperty("tag", tag);
        }
    }
    menu.addSeparator();

    if (rowModel->hasMapping()) {
        addItem(menu, QStringLiteral("Remove Local Map"), &TrafficTableContextMenu::contextMenuUnmap, entry);
    }
    addItem(menu, rowModel->hasMapping() ? QStringLiteral("Edit Map Local") : QStringLiteral("Map to Local"),
            &TrafficTableContextMenu::contextMenuMapToLocal, entry);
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

TrafficEntry TrafficTableContextMenu::fullEntry(const TrafficEntry& carried) const {
    if (!viewModel_) {
        return carried;
    }
    return viewModel_->proxyManager().entryFromCore(carried.id).value_or(carried);
}

void TrafficTableContextMenu::contextMenuRepeat(QAction* item) {
    const auto entry = carriedEntry(item);
    if (!entry || !viewModel_) {
        return;
    }
    viewModel_->setRequestComposerEntry(fullEntry(*entry));
}

void TrafficTableContextMenu::copyToPasteboard(QAction* item, bool curl) {
    const auto carried = carriedEntry(item);
    if (!carried) {
        return;
    }
    const TrafficEntry entry = fullEntry(*carried);
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    clipboard->setText(curl ? curlCommand(entry.request, entry.host, entry.scheme)
                            : fullURL(entry.request, entry.host, entry.scheme));
}

void TrafficTableContextMenu::contextMenuCopyURL(QAction* item) {
    copyToPasteboard(item, false);
}

void TrafficTableContextMenu::contextMenuCopyCurl(QAction* item) {
    copyToPasteboard(item, true);
}

void TrafficTableContextMenu::contextMenuEnableSslMitm(QAction* item) {
    if (const auto entry = carriedEntry(item)) {
        SslMitmRulesManager::shared().enableSslForHost(entry->host);
    }
}

void TrafficTableContextMenu::contextMenuDisableSslMitm(QAction* item) {
    if (const auto entry = carriedEntry(item)) {
        SslMitmRulesManager::shared().disableSslForHost(entry->host);
    }
}

void TrafficTableContextMenu::contextMenuPinDomain(QAction* item) {
    const auto entry = carriedEntry(item);
    if (!entry || !viewModel_) {
        return;
    }
    TrafficRowViewModel* row = viewModel_->rowViewModel(*entry);
    viewModel_->pinManager().pin(entry->host, entry->host, std::nullopt);
    row->refreshPinnedState();
}

void TrafficTableContextMenu::contextMenuUnpin(QAction* item) {
    if (!item || !viewModel_ || item->data().metaType() != QMetaType::fromType<QString>()) {
        return;
    }
    const QString patternId = item->data().toString();
    std::optional<TrafficEntry> entry;
    if (auto* menu = qobject_cast<QMenu*>(item->parent())) {
        for (const QAction* other : menu->actions()) {
            if ((entry = carriedEntry(other))) {
                break;
            }
        }
    }
    if (!entry) {
        return;
    }
    TrafficRowViewModel* row = viewModel_->rowViewModel(*entry);
    viewModel_->pinManager().unpin(patternId);
    row->refreshPinnedState();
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
    viewModel_->rowViewModel(*entry)->addBreakpointRule(phase);
}

void TrafficTableContextMenu::contextMenuRemoveBreakpoint(QAction* item) {
    const auto entry = carriedEntry(item);
    if (!entry || !viewModel_) {
        return;
    }
    TrafficRowViewModel* row = viewModel_->rowViewModel(*entry);
    if (const auto rule = viewModel_->breakpointBridge().ruleMatching(row->entry())) {
        removeBreakpointRuleFromCore(rule->id);
    }
}

void TrafficTableContextMenu::contextMenuUnmap(QAction* item) {
    const auto entry = carriedEntry(item);
    if (!entry || !viewModel_) {
        return;
    }
    viewModel_->rowViewModel(*entry)->removeMapping();
}

void TrafficTableContextMenu::contextMenuMapToLocal(QAction* item) {
    if (const auto entry = carriedEntry(item); entry && viewModel_) {
        viewModel_->setMapToLocalEntry(entry);
    }
}

void TrafficTableContextMenu::contextMenuMapRemote(QAction* item) {
    if (const auto entry = carriedEntry(item); entry && viewModel_) {
        viewModel_->setMapRemoteEntry(entry);
    }
}

void TrafficTableContextMenu::contextMenuBlockRequest(QAction* item) {
    if (const auto entry = carriedEntry(item); entry && viewModel_) {
        viewModel_->setBlockRuleEntry(entry);
    }
}

void TrafficTableContextMenu::contextMenuRewriteRequest(QAction* item) {
    if (const auto entry = carriedEntry(item); entry && viewModel_) {
        viewModel_->setRewriteRuleEntry(entry);
    }
}
