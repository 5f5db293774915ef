#include "TrafficFiles/Views/SessionMainPanelView.h"

#include "Platform/FileDialogs.h"
#include "TrafficFiles/HarSessionLibrary.h"
#include "TrafficFiles/Views/SessionRow.h"
#include "Widgets/PillButton.h"
#include "Widgets/SymbolIcons.h"

#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {

const QColor systemTeal(48, 176, 199);

QColor withAlpha(QColor color, qreal alpha) {
    color.setAlphaF(float(color.alphaF() * alpha));
    return color;
}

QLabel* styledLabel(const QString& text, QWidget* parent, qreal points, QFont::Weight weight, qreal alpha) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    QFont f = label->font();
    f.setPointSizeF(points);
    f.setWeight(weight);
    label->setFont(f);
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, withAlpha(p.color(QPalette::WindowText), alpha));
    label->setPalette(p);
    return label;
}

QString counted(qint64 count, const QString& noun) {
    return QString::number(count) + QLatin1Char(' ') + noun + (count == 1 ? QString() : QStringLiteral("s"));
}

// The copies glyph on a pale teal circle.
class EmptyStateGlyph : public QWidget {
public:
    explicit EmptyStateGlyph(QWidget* parent) : QWidget(parent) { setFixedSize(72, 72); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(withAlpha(systemTeal, 0.1));
        p.drawEllipse(rect());
        p.drawPixmap(
            21, 21,
            symbolPixmap(QStringLiteral("doc.on.doc"), withAlpha(systemTeal, 0.85), 30, devicePixelRatioF()));
    }
};

} // namespace

SessionMainPanelView::SessionMainPanelView(HarSessionLibrary& library, QWidget* parent)
    : QWidget(parent), library_(library) {
    setObjectName(QStringLiteral("sessionsPanel"));
    setAutoFillBackground(true);
    QPalette background = palette();
    background.setColor(QPalette::Window, background.color(QPalette::Base));
    setPalette(background);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* header = new QHBoxLayout();
    header->setContentsMargins(20, 16, 20, 12);
    header->setSpacing(14);
    auto* titles = new QVBoxLayout();
    titles->setSpacing(4);
    auto* title = styledLabel(QStringLiteral("Session"), this, 17, QFont::DemiBold, 1.0);
    title->setObjectName(QStringLiteral("sessionsTitle"));
    titles->addWidget(title);
    subtitle_ = styledLabel(QString(), this, 10, QFont::Normal, 0.55);
    subtitle_->setObjectName(QStringLiteral("sessionsSubtitle"));
    subtitle_->setMaximumWidth(520);
    titles->addWidget(subtitle_);
    header->addLayout(titles);
    header->addStretch(1);
    add_ = new PillButton(QStringLiteral("Add HAR"), PillButtonStyle::sessions(PillButtonStyle::Role::accent),
                          this);
    add_->setSymbol(QStringLiteral("plus"));
    add_->setObjectName(QStringLiteral("addHarButton"));
    add_->setToolTip(QStringLiteral(
        "Copy a HAR into this list without changing current traffic. Tap a row to load it into traffic."));
    connect(add_, &QPushButton::clicked, this, &SessionMainPanelView::presentAddHarPanel);
    header->addWidget(add_, 0, Qt::AlignTop);
    layout->addLayout(header);

    auto* divider = new QWidget(this);
    divider->setFixedHeight(1);
    divider->setAutoFillBackground(true);
    QPalette dividerPalette = divider->palette();
    dividerPalette.setColor(QPalette::Window, withAlpha(dividerPalette.color(QPalette::WindowText), 0.12));
    divider->setPalette(dividerPalette);
    layout->addWidget(divider);

    body_ = new QStackedWidget(this);
    layout->addWidget(body_, 1);

    emptyState_ = new QWidget(body_);
    emptyState_->setObjectName(QStringLiteral("sessionsEmptyState"));
    auto* emptyLayout = new QVBoxLayout(emptyState_);
    emptyLayout->setContentsMargins(40, 40, 40, 40);
    emptyLayout->setSpacing(16);
    emptyLayout->addStretch(1);
    emptyLayout->addWidget(new EmptyStateGlyph(emptyState_), 0, Qt::AlignHCenter);
    auto* emptyTexts = new QVBoxLayout();
    emptyTexts->setSpacing(6);
    auto* emptyTitle =
        styledLabel(QStringLiteral("No saved sessions"), emptyState_, 13, QFont::DemiBold, 1.0);
    emptyTitle->setObjectName(QStringLiteral("sessionsEmptyTitle"));
    emptyTitle->setAlignment(Qt::AlignHCenter);
    emptyTexts->addWidget(emptyTitle, 0, Qt::AlignHCenter);
    auto* emptyMessage =
        styledLabel(QStringLiteral("Import a HAR from Traffic Files, or add one with the button above.\n"
                                   "Tap a row here to load it into traffic and focus the HAR Import group."),
                    emptyState_, 10, QFont::Normal, 0.55);
    emptyMessage->setObjectName(QStringLiteral("sessionsEmptyMessage"));
    emptyMessage->setAlignment(Qt::AlignHCenter);
    emptyMessage->setWordWrap(true);
    // A wrapped label placed by alignment would get its unwrapped height: give it both.
    emptyMessage->setFixedWidth(360);
    emptyMessage->setFixedHeight(emptyMessage->heightForWidth(360));
    emptyTexts->addWidget(emptyMessage, 0, Qt::AlignHCenter);
    emptyLayout->addLayout(emptyTexts);
    emptyAdd_ = new PillButton(QStringLiteral("Add HAR from disk"),
                               PillButtonStyle::sessions(PillButtonStyle::Role::accent), emptyState_);
    emptyAdd_->setSymbol(QStringLiteral("folder.badge.plus"));
    emptyAdd_->setObjectName(QStringLiteral("emptyAddHarButton"));
    connect(emptyAdd_, &QPushButton::clicked, this, &SessionMainPanelView::presentAddHarPanel);
    emptyLayout->addWidget(emptyAdd_, 0, Qt::AlignHCenter);
    emptyLayout->addStretch(1);
    body_->addWidget(emptyState_);

    scroll_ = new QScrollArea(body_);
    scroll_->setObjectName(QStringLiteral("sessionsList"));
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    listContent_ = new QWidget(scroll_);
    listLayout_ = new QVBoxLayout(listContent_);
    listLayout_->setContentsMargins(16, 12, 16, 12);
    listLayout_->setSpacing(8);
    listLayout_->addStretch(1);
    scroll_->setWidget(listContent_);
    body_->addWidget(scroll_);

    connect(&library_, &HarSessionLibrary::sessionsChanged, this, &SessionMainPanelView::rebuild);
    rebuild();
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
    return subtitle_->text();
}

bool SessionMainPanelView::isShowingEmptyState() const {
    return body_->currentWidget() == emptyState_;
}

void SessionMainPanelView::rebuild() {
    for (SessionRow* row : std::as_const(rows_)) {
        // A row may be the sender of the change being handled.
        row->hide();
        row->deleteLater();
    }
    rows_.clear();
    const QList<SavedHarSession>& sessions = library_.sessions();
    for (qsizetype i = 0; i < sessions.size(); ++i) {
        auto* row = new SessionRow(sessions.at(i), listContent_);
        row->setHovered(hoveredSessionId_ && *hoveredSessionId_ == sessions.at(i).id);
        connect(row, &SessionRow::hoverChanged, this, [this](const QString& id, bool hovered) {
            if (hovered) {
                setHoveredSessionId(id);
            } else if (hoveredSessionId_ == id) {
                setHoveredSessionId(std::nullopt);
            }
        });
        connect(row, &SessionRow::loadRequested, this, &SessionMainPanelView::loadSession);
        connect(row, &SessionRow::removeRequested, this, &SessionMainPanelView::confirmRemove);
        listLayout_->insertWidget(int(i), row);
        rows_.append(row);
    }
    subtitle_->setText(subtitleText(sessions));
    body_->setCurrentWidget(sessions.isEmpty() ? emptyState_ : static_cast<QWidget*>(scroll_));
}

void SessionMainPanelView::setHoveredSessionId(const std::optional<QString>& id) {
    hoveredSessionId_ = id;
    for (SessionRow* row : std::as_const(rows_)) {
        row->setHovered(id && *id == row->session().id);
    }
}

void SessionMainPanelView::presentAddHarPanel() {
    Platform::OpenPanelOptions options;
    options.title = QStringLiteral("Add HAR to sessions");
    options.allowedFileTypes = {QStringLiteral("har"), QStringLiteral("json")};
    options.allowsMultipleSelection = false;
    options.canChooseDirectories = false;
    options.canChooseFiles = true;
    QPointer<HarSessionLibrary> library(&library_);
    Platform::FileDialogs::current().runOpenPanel(options, [library](const QStringList& paths) {
        if (library && !paths.isEmpty()) {
            library->addSessionFromFile(paths.first());
        }
    });
}

void SessionMainPanelView::loadSession(const SavedHarSession& session) {
    QFile file(library_.sessionFileURL(session.id));
    if (!file.open(QIODevice::ReadOnly)) {
        return; // a copy deleted by hand: the row stays, nothing is said
    }
    library_.loadIntoTraffic(file.readAll());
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
    Platform::FileDialogs::current().runAlert(alert, [self](int answer) {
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
