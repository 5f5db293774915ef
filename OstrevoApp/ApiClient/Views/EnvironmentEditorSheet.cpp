#include "ApiClient/Views/EnvironmentEditorSheet.h"

#include "ApiClient/ImportExport/CollectionScope.h"
#include "ApiClient/Model/EnvironmentManager.h"
#include "ApiClient/Views/ApiClientStyle.h"
#include "ApiClient/Views/EnvGlobalsPanel.h"
#include "ApiClient/Views/EnvVariablesPanel.h"
#include "Widgets/ElidedLabel.h"
#include "Widgets/SymbolIcons.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTextBoundaryFinder>
#include <QTimer>

namespace {

QString trimSpacesAndTabs(const QString& text) {
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && (text[start] == u' ' || text[start] == u'\t'))
        ++start;
    while (end > start && (text[end - 1] == u' ' || text[end - 1] == u'\t'))
        --end;
    return text.mid(start, end - start);
}

// Positions of the user-perceived characters of text.
QList<qsizetype> graphemeStarts(const QString& text) {
    QList<qsizetype> starts;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    for (qsizetype p = finder.toNextBoundary(), last = 0; p != -1; p = finder.toNextBoundary()) {
        starts.append(last);
        last = p;
    }
    return starts;
}

} // namespace

QString EnvironmentEditorSheet::environmentSubtitle(const ApiEnvironment& environment) {
    QString base;
    for (const EnvVariable& v : environment.variables) {
        if (v.key == QLatin1String("base_url")) {
            base = v.value.trimmed();
            break;
        }
    }
    const qsizetype count = environment.variables.size();
    const QString countText =
        QStringLiteral("%1 variable%2").arg(count).arg(count == 1 ? QString() : QStringLiteral("s"));
    if (base.isEmpty())
        return countText;
    const QList<qsizetype> starts = graphemeStarts(base);
    if (starts.size() >= 37)
        base = base.left(starts[33]) + QString::fromUtf8("\u2026");
    return base + QString::fromUtf8(" \u00B7 ") + countText;
}

EnvironmentEditorSheet::EnvironmentEditorSheet(EnvironmentManager& environments, bool startCreating,
                                               const std::optional<QString>& collectionScopeKey,
                                               Platform::FileDialogs& dialogs, QWidget* parent)
    : QDialog(parent), environments_(environments), dialogs_(dialogs), scopeKey_(collectionScopeKey) {
    setWindowTitle(QStringLiteral("Environments"));
    setMinimumSize(720, 480);
    resize(860, 560);
    auto* root = new QHBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    root->addWidget(makeSidebar());
    auto* divider = new QFrame;
    divider->setFixedWidth(1);
    divider->setStyleSheet(
        QStringLiteral("background: %1;").arg(ApiClientStyle::css(ApiClientStyle::separatorColor())));
    root->addWidget(divider);

    auto* detailArea = new QWidget;
    detailHost_ = new QVBoxLayout(detailArea);
    detailHost_->setContentsMargins(0, 0, 0, 0);
    root->addWidget(detailArea, 1);

    buildCloseButton();

    connect(&environments_, &EnvironmentManager::environmentsChanged, this, [this] {
        rebuildSidebar();
        rebuildDetail();
    });
    connect(&environments_, &EnvironmentManager::activeEnvironmentIDChanged, this, [this] {
        rebuildSidebar();
        rebuildDetail();
    });
    rebuildSidebar();
    rebuildDetail();
    if (startCreating)
        startCreatingEnvironment();
}

// The environments' list under its title and New, with the row that names a new one.
QWidget* EnvironmentEditorSheet::makeSidebar() {
    auto* sidebar = new QWidget;
    sidebar->setObjectName(QStringLiteral("envSidebar"));
    sidebar->setFixedWidth(210);
    sidebar->setStyleSheet(QStringLiteral("#envSidebar { background: %1; }")
                               .arg(ApiClientStyle::css(palette().color(QPalette::Window).darker(104))));
    auto* side = new QVBoxLayout(sidebar);
    side->setContentsMargins(0, 0, 0, 0);
    side->setSpacing(0);
    side->addLayout(makeSidebarHeader());
    auto* line = new QFrame;
    line->setFixedHeight(1);
    line->setStyleSheet(
        QStringLiteral("background: %1;").arg(ApiClientStyle::css(ApiClientStyle::separatorColor())));
    side->addWidget(line);
    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->viewport()->setAutoFillBackground(false);
    listContent_ = new QWidget;
    auto* listColumn = new QVBoxLayout(listContent_);
    listColumn->setContentsMargins(6, 6, 6, 6);
    listColumn->setSpacing(2);
    list_ = new QVBoxLayout;
    list_->setSpacing(2);
    listColumn->addLayout(list_);

    buildCreationRow();
    listColumn->addWidget(creationRow_);
    listColumn->addStretch(1);
    scroll->setWidget(listContent_);
    side->addWidget(scroll, 1);
    return sidebar;
}

QHBoxLayout* EnvironmentEditorSheet::makeSidebarHeader() {
    auto* header = new QHBoxLayout;
    header->setContentsMargins(12, 10, 12, 10);
    header->setSpacing(8);
    auto* title = new QLabel(QStringLiteral("Environments"));
    title->setFont(ApiClientStyle::font(13, QFont::DemiBold));
    header->addWidget(title);
    header->addStretch(1);
    new_ = new QPushButton(QStringLiteral("New"));
    new_->setIcon(symbolIcon(QStringLiteral("plus"), ApiClientStyle::accent(), 11));
    new_->setFont(ApiClientStyle::font(12, QFont::DemiBold));
    new_->setToolTip(QStringLiteral("Create new environment"));
    new_->setAutoDefault(false);
    new_->setCursor(Qt::PointingHandCursor);
    connect(new_, &QPushButton::clicked, this, &EnvironmentEditorSheet::startCreatingEnvironment);
    header->addWidget(new_);
    return header;
}

void EnvironmentEditorSheet::buildCreationRow() {
    creationRow_ = new QFrame;
    creationRow_->setObjectName(QStringLiteral("creationRow"));
    creationRow_->setStyleSheet(
        QStringLiteral("#creationRow { background: %1; border: 1px solid %2; border-radius: 6px; }")
            .arg(ApiClientStyle::css(ApiClientStyle::accent(), 0.08),
                 ApiClientStyle::css(ApiClientStyle::accent(), 0.4)));
    auto* creation = new QHBoxLayout(creationRow_);
    creation->setContentsMargins(10, 8, 10, 8);
    creation->setSpacing(8);
    auto* stack = new QLabel;
    stack->setPixmap(symbolPixmap(QStringLiteral("square.stack.3d.up"), ApiClientStyle::blue(), 12, 2.0));
    creation->addWidget(stack);
    newName_ = new QLineEdit;
    newName_->setPlaceholderText(QStringLiteral("Environment name"));
    newName_->setFont(ApiClientStyle::font(12));
    newName_->setFrame(false);
    newName_->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; }"));
    newName_->installEventFilter(this);
    connect(newName_, &QLineEdit::returnPressed, this, &EnvironmentEditorSheet::createEnvironment);
    creation->addWidget(newName_, 1);
    creationRow_->hide();
}

void EnvironmentEditorSheet::buildCloseButton() {
    close_ = new QPushButton(this);
    close_->setFixedSize(22, 22);
    close_->setAutoDefault(false);
    close_->setCursor(Qt::PointingHandCursor);
    close_->setIcon(symbolIcon(QStringLiteral("xmark"), ApiClientStyle::secondaryColor(), 11));
    close_->setStyleSheet(QStringLiteral("QPushButton { border: none; border-radius: 11px; background: %1; }")
                              .arg(ApiClientStyle::css(ApiClientStyle::secondaryColor(), 0.12 / 0.55)));
    connect(close_, &QPushButton::clicked, this, &QDialog::reject);
}

QList<ApiEnvironment> EnvironmentEditorSheet::inScope() const {
    return environments_.environmentsInScope(scopeKey_);
}

QPushButton* EnvironmentEditorSheet::makeRow(const QColor& tint, const QString& symbol, const QString& title,
                                             bool selected, const QString& subtitle, bool active) {
    auto* row = new QPushButton;
    row->setAutoDefault(false);
    row->setCursor(Qt::PointingHandCursor);
    row->setMinimumHeight(42);
    row->setStyleSheet(
        QStringLiteral("QPushButton { border: none; border-radius: 7px; background: %1; text-align: left; }")
            .arg(selected ? ApiClientStyle::css(ApiClientStyle::accent(), 0.1)
                          : QStringLiteral("transparent")));
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(8, 6, 8, 6);
    h->setSpacing(8);
    auto* tile = new QLabel;
    tile->setFixedSize(26, 26);
    tile->setAlignment(Qt::AlignCenter);
    tile->setPixmap(symbolPixmap(symbol, tint, 12, 2.0));
    tile->setStyleSheet(
        QStringLiteral("background: %1; border-radius: 5px;").arg(ApiClientStyle::css(tint, 0.15)));
    h->addWidget(tile);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(1);
    auto* name = new ElidedLabel(title);
    name->setObjectName(QStringLiteral("rowTitle"));
    name->setFont(ApiClientStyle::font(12, selected ? QFont::DemiBold : QFont::Normal));
    texts->addWidget(name);
    // A 210-point sidebar cannot hold a long base URL beside the Active badge.
    auto* sub = new ElidedLabel(subtitle);
    sub->setObjectName(QStringLiteral("rowSubtitle"));
    sub->setFont(ApiClientStyle::font(10));
    sub->setStyleSheet(
        QStringLiteral("color: %1;").arg(ApiClientStyle::css(ApiClientStyle::tertiaryColor())));
    texts->addWidget(sub);
    h->addLayout(texts, 1);
    if (active) {
        const QColor green(52, 199, 89);
        auto* badge = new QLabel(QString::fromUtf8("\u25CF Active"));
        badge->setObjectName(QStringLiteral("activeBadge"));
        badge->setFont(ApiClientStyle::font(9, QFont::Medium));
        badge->setStyleSheet(QStringLiteral("color: %1;").arg(ApiClientStyle::css(green)));
        h->addWidget(badge);
    }
    for (QLabel* l : row->findChildren<QLabel*>())
        l->setAttribute(Qt::WA_TransparentForMouseEvents);
    return row;
}

void EnvironmentEditorSheet::rebuildSidebar() {
    for (const auto& [sel, row] : rows_) {
        list_->removeWidget(row);
        row->hide();
        row->deleteLater();
    }
    rows_.clear();
    for (QWidget* w : listContent_->findChildren<QWidget*>(QStringLiteral("envCaption"))) {
        list_->removeWidget(w);
        w->hide();
        w->deleteLater();
    }
    QPushButton* globals = makeRow(QColor(175, 82, 222), QStringLiteral("globe"), QStringLiteral("Globals"),
                                   !selection_, QStringLiteral("All environments"), false);
    connect(globals, &QPushButton::clicked, this, [this] { select(std::nullopt); });
    list_->addWidget(globals);
    rows_.append({std::nullopt, globals});
    const QList<ApiEnvironment> envs = inScope();
    if (!envs.isEmpty()) {
        auto* caption = new QWidget;
        caption->setObjectName(QStringLiteral("envCaption"));
        auto* captionRow = new QHBoxLayout(caption);
        captionRow->setContentsMargins(12, 10, 12, 2);
        captionRow->addWidget(ApiClientStyle::envSectionCaption(QStringLiteral("ENVIRONMENTS"), 9, 0.8));
        captionRow->addStretch(1);
        list_->addWidget(caption);
    }
    const std::optional<QUuid>& activeID = environments_.activeEnvironmentID();
    for (const ApiEnvironment& env : envs) {
        const QUuid id = env.id;
        QPushButton* row = makeRow(ApiClientStyle::blue(), QStringLiteral("square.stack.3d.up"), env.name,
                                   selection_ == Selection(id), environmentSubtitle(env), activeID == id);
        connect(row, &QPushButton::clicked, this, [this, id] { select(id); });
        list_->addWidget(row);
        rows_.append({id, row});
    }
}

void EnvironmentEditorSheet::rebuildDetail() {
    const QList<ApiEnvironment> envs = inScope();
    const ApiEnvironment* shown = nullptr;
    if (selection_) {
        for (const ApiEnvironment& env : envs) {
            if (env.id == *selection_) {
                shown = &env;
                break;
            }
        }
        if (!shown) {
            // The selected environment left the scope or was deleted.
            selection_ = std::nullopt;
            rebuildSidebar();
        }
    }
    const bool isActive = shown && environments_.activeEnvironmentID() == shown->id;
    if (shown && detailFor_ == shown->id && detail_) {
        static_cast<EnvVariablesPanel*>(detail_)->syncFromEnvironment(*shown, isActive);
        return;
    }
    if (!shown && !detailFor_ && detail_)
        return;
    if (detail_) {
        detailHost_->removeWidget(detail_);
        detail_->hide();
        detail_->deleteLater();
    }
    if (shown) {
        const QUuid id = shown->id;
        EnvVariablesPanel::Callbacks callbacks;
        callbacks.onUpdate = [this](const ApiEnvironment& env) { environments_.updateEnvironment(env); };
        callbacks.onSetActive = [this, id] { environments_.setActiveEnvironment(id); };
        callbacks.onDeactivate = [this] { environments_.setActiveEnvironment(std::nullopt); };
        callbacks.onDelete = [this, id] {
            environments_.deleteEnvironment(id);
            select(std::nullopt);
        };
        detail_ = new EnvVariablesPanel(*shown, isActive, callbacks, dialogs_);
        detailFor_ = id;
    } else {
        detail_ = new EnvGlobalsPanel(environments_);
        detailFor_ = std::nullopt;
    }
    detailHost_->addWidget(detail_);
    close_->raise();
}

void EnvironmentEditorSheet::select(const Selection& selection) {
    selection_ = selection;
    rebuildSidebar();
    rebuildDetail();
}

void EnvironmentEditorSheet::startCreatingEnvironment() {
    newName_->clear();
    creating_ = true;
    creationRow_->show();
    QTimer::singleShot(focusDelayMs, newName_, [this] { newName_->setFocus(); });
}

void EnvironmentEditorSheet::cancelCreatingEnvironment() {
    creating_ = false;
    creationRow_->hide();
    newName_->clear();
}

void EnvironmentEditorSheet::createEnvironment() {
    const QString name = trimSpacesAndTabs(newName_->text());
    cancelCreatingEnvironment();
    if (name.isEmpty())
        return;
    ApiEnvironment env;
    env.name = name;
    env.collectionScopeKey = CollectionScope::normalizedCollectionScopeKey(scopeKey_);
    QList<ApiEnvironment> list = environments_.environments();
    list.append(env);
    selection_ = env.id;
    environments_.setEnvironments(list);
    environments_.saveEnvironments();
    environments_.setActiveEnvironment(env.id);
    rebuildSidebar();
    rebuildDetail();
}

void EnvironmentEditorSheet::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    close_->move(width() - 14 - close_->width(), 14);
    close_->raise();
}

bool EnvironmentEditorSheet::eventFilter(QObject* watched, QEvent* event) {
    if (watched == newName_ && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
        cancelCreatingEnvironment();
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

QStringList EnvironmentEditorSheet::sidebarTexts() const {
    QStringList out;
    for (const auto& [sel, row] : rows_) {
        out.append(row->findChild<QLabel*>(QStringLiteral("rowTitle"))->text());
        out.append(row->findChild<QLabel*>(QStringLiteral("rowSubtitle"))->text());
        if (row->findChild<QLabel*>(QStringLiteral("activeBadge")))
            out.append(QStringLiteral("Active"));
    }
    return out;
}

QPushButton* EnvironmentEditorSheet::sidebarRow(const Selection& selection) const {
    for (const auto& [sel, row] : rows_) {
        if (sel == selection)
            return row;
    }
    return nullptr;
}

EnvVariablesPanel* EnvironmentEditorSheet::environmentPanel() const {
    return qobject_cast<EnvVariablesPanel*>(detail_);
}

EnvGlobalsPanel* EnvironmentEditorSheet::globalsPanel() const {
    return qobject_cast<EnvGlobalsPanel*>(detail_);
}
