#include "TrafficFiles/Views/SessionMainPanelView.h"

#include "Platform/FileDialogs.h"
#include "Platform/NumberText.h"
#include "Platform/PlatformTexts.h"
#include "TrafficFiles/HarSessionLibrary.h"
#include "TrafficFiles/TrafficFilesMenu.h"
#include "TrafficFiles/Views/SessionRow.h"
#include "Widgets/PillButton.h"

#include <QLabel>
#include <QPointer>
#include <QScrollArea>

namespace {

QString counted(qint64 count, const QString& noun) {
    return Platform::countText(count) + QLatin1Char(' ') + noun +
           (count == 1 ? QString() : QStringLiteral("s"));
}

RailPanelFrame::Looks looks() {
    RailPanelFrame::Looks looks;
    looks.header.title = QStringLiteral("Session");
    looks.header.showsToggleAll = false;
    looks.header.addText = QStringLiteral("Import HAR\u2026");
    looks.header.addToolTip = Platform::platformText(QStringLiteral(
        "Copy a HAR into this list without changing current traffic. Tap a row to load it into traffic."));
    looks.header.margins = QMargins(20, 16, 20, 12);
    looks.header.spacing = 14;
    looks.header.textSpacing = 4;
    looks.header.alignTop = true;
    looks.empty.symbol = QStringLiteral("doc.on.doc");
    looks.empty.title = QStringLiteral("No saved sessions");
    looks.empty.message = Platform::platformText(
        QStringLiteral("Import a HAR from Traffic Files, or add one with the button above.\n"
                       "Tap a row here to load it into traffic and focus the HAR Import "
                       "group."));
    looks.empty.messageWidth = 360;
    looks.empty.addText = QStringLiteral("Import HAR\u2026");
    looks.empty.addSymbol = QStringLiteral("folder.badge.plus");
    looks.rowSpacing = 8;
    return looks;
}

} // namespace

SessionMainPanelView::SessionMainPanelView(HarSessionLibrary& library, Platform::FileDialogs& dialogs,
                                           QWidget* parent)
    : RailPanelFrame(looks(), parent), library_(library), dialogs_(dialogs) {
    setObjectName(QStringLiteral("sessionsPanel"));
    header()->titleLabel()->setObjectName(QStringLiteral("sessionsTitle"));
    header()->countsLabel()->setObjectName(QStringLiteral("sessionsSubtitle"));
    header()->countsLabel()->setMaximumWidth(520);
    header()->addButton()->setObjectName(QStringLiteral("addHarButton"));
    emptyState()->setObjectName(QStringLiteral("sessionsEmptyState"));
    emptyState()->titleLabel()->setObjectName(QStringLiteral("sessionsEmptyTitle"));
    emptyState()->messageLabel()->setObjectName(QStringLiteral("sessionsEmptyMessage"));
    emptyState()->addButton()->setObjectName(QStringLiteral("emptyAddHarButton"));
    rowScrollArea()->setObjectName(QStringLiteral("sessionsList"));
    connect(this, &RailPanelFrame::addRequested, this, &SessionMainPanelView::presentAddHarPanel);
    connect(&library_, &HarSessionLibrary::sessionsChanged, this, &SessionMainPanelView::rebuild);
    rebuild();
}

PillButton* SessionMainPanelView::addButton() const {
    return header()->addButton();
}

PillButton* SessionMainPanelView::emptyAddButton() const {
    return emptyState()->addButton();
}

QList<SessionRow*> SessionMainPanelView::rows() const {
    QList<SessionRow*> out;
    for (QWidget* row : builtRows()) {
        out << static_cast<SessionRow*>(row);
    }
    return out;
}

QString SessionMainPanelView::subtitleText(const QList<SavedHarSession>& sessions) {
    if (sessions.isEmpty()) {
        return QStringLiteral("Store shared HARs and reload them into traffic when you need them.");
    }
    qint64 requests = 0;
    for (const SavedHarSession& session : sessions) {
        requests += session.entryCount;
    }
    return counted(sessions.size(), QStringLiteral("saved session")) + QStringLiteral(" \u00B7 ") +
           counted(requests, QStringLiteral("request")) + QStringLiteral(" stored");
}

QString SessionMainPanelView::subtitle() const {
    return header()->countsLabel()->text();
}

SessionRow* SessionMainPanelView::makeRow(qsizetype index) {
    const SavedHarSession& session = library_.sessions().at(index);
    auto* row = new SessionRow(session, rowParent());
    row->setHovered(hoveredSessionId_ && *hoveredSessionId_ == session.id);
    connect(row, &SessionRow::hoverChanged, this, [this](const QString& id, bool hovered) {
        if (hovered) {
            setHoveredSessionId(id);
        } else if (hoveredSessionId_ == id) {
            setHoveredSessionId(std::nullopt);
        }
    });
    connect(row, &SessionRow::loadRequested, this, &SessionMainPanelView::loadSession);
    connect(row, &SessionRow::removeRequested, this, &SessionMainPanelView::confirmRemove);
    return row;
}

void SessionMainPanelView::rebuild() {
    const QList<SavedHarSession>& sessions = library_.sessions();
    setLazyRows(sessions.size(), sessions.size(),
                [this](qsizetype index) -> QWidget* { return makeRow(index); });
    header()->setSummary(subtitleText(sessions));
}

void SessionMainPanelView::setHoveredSessionId(const std::optional<QString>& id) {
    hoveredSessionId_ = id;
    for (SessionRow* row : rows()) {
        row->setHovered(id && *id == row->session().id);
    }
}

void SessionMainPanelView::presentAddHarPanel() {
    // Said before a file is asked for, as the Traffic Files menu's import does.
    if (library_.runningTransfer() != TrafficFilesService::Transfer::none) {
        TrafficFilesMenu::presentTransferRefusal(dialogs_, library_.runningTransfer());
        return;
    }
    Platform::OpenPanelOptions options;
    options.title = QStringLiteral("Add HAR to sessions");
    options.allowedFileTypes = {QStringLiteral("har"), QStringLiteral("json")};
    options.allowsMultipleSelection = false;
    options.canChooseDirectories = false;
    options.canChooseFiles = true;
    QPointer<SessionMainPanelView> self(this);
    dialogs_.runOpenPanel(options, [self](const QStringList& paths) {
        if (self && !paths.isEmpty() && !self->library_.addSessionFileInBackground(paths.first())) {
            TrafficFilesMenu::presentTransferRefusal(self->dialogs_, self->library_.runningTransfer());
        }
    });
}

void SessionMainPanelView::loadSession(const SavedHarSession& session) {
    // A copy deleted by hand loads nothing: the row stays, nothing is said.
    if (!library_.loadSession(session)) {
        TrafficFilesMenu::presentTransferRefusal(dialogs_, library_.runningTransfer());
    }
}

void SessionMainPanelView::confirmRemove(const SavedHarSession& session) {
    removeConfirm_ = session;
    Platform::AlertOptions alert;
    alert.messageText = QStringLiteral("Remove this session?");
    alert.informativeText = QStringLiteral(
        "The saved copy under Application Support will be deleted. This does not affect live capture.");
    alert.buttons = {QStringLiteral("Remove"), QStringLiteral("Cancel")};
    alert.critical = true;
    QPointer<SessionMainPanelView> self(this);
    dialogs_.runAlert(alert, [self](int answer) {
        if (!self) {
            return;
        }
        if (answer == 0) {
            self->removeConfirmed();
        }
        self->removeConfirm_.reset();
    });
}

void SessionMainPanelView::removeConfirmed() {
    if (removeConfirm_) {
        const SavedHarSession session = *removeConfirm_;
        removeConfirm_.reset();
        library_.removeSession(session);
    }
}
