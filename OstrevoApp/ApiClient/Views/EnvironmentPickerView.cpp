#include "ApiClient/Views/EnvironmentPickerView.h"

#include "ApiClient/ImportExport/CollectionScope.h"
#include "ApiClient/Model/EnvironmentManager.h"
#include "ApiClient/Views/ApiClientStyle.h"
#include "Widgets/SheetBackdrop.h"
#include "Widgets/SymbolIcons.h"

#include <QHBoxLayout>

#include <QLabel>
#include <QMenu>
#include <QToolButton>
#include <algorithm>

EnvironmentPickerView::EnvironmentPickerView(EnvironmentManager& environments, Platform::FileDialogs& dialogs,
                                             QWidget* parent)
    : QWidget(parent), environments_(environments), dialogs_(dialogs) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    auto* globe = new QLabel;
    globe->setPixmap(symbolPixmap(QStringLiteral("globe"), ApiClientStyle::secondaryColor(), 10, 2.0));
    row->addWidget(globe);
    button_ = new QToolButton;
    button_->setPopupMode(QToolButton::InstantPopup);
    button_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    button_->setLayoutDirection(Qt::RightToLeft);
    button_->setIcon(symbolIcon(QStringLiteral("chevron.down"), ApiClientStyle::tertiaryColor(), 9));
    button_->setIconSize(QSize(9, 9));
    button_->setFont(ApiClientStyle::font(11, QFont::Medium));
    button_->setStyleSheet(QStringLiteral("QToolButton { color: %1; background: %2; border: 1px solid %3; "
                                          "border-radius: 6px; padding: 5px 8px; } "
                                          "QToolButton::menu-indicator { image: none; width: 0; }")
                               .arg(ApiClientStyle::css(ApiClientStyle::secondaryColor()),
                                    ApiClientStyle::css(ApiClientStyle::controlBackground()),
                                    ApiClientStyle::css(ApiClientStyle::separatorColor())));
    menu_ = new QMenu(button_);
    button_->setMenu(menu_);
    row->addWidget(button_);
    connect(&environments_, &EnvironmentManager::environmentsChanged, this, &EnvironmentPickerView::refresh);
    connect(&environments_, &EnvironmentManager::activeEnvironmentIDChanged, this,
            &EnvironmentPickerView::refresh);
    refresh();
}

void EnvironmentPickerView::setCollectionScopeKey(const std::optional<QString>& key) {
    if (key == scopeKey_)
        return;
    scopeKey_ = key;
    clearForeignActiveEnvironment();
    refresh();
}

void EnvironmentPickerView::clearForeignActiveEnvironment() {
    const std::optional<ApiEnvironment> active = environments_.activeEnvironment();
    if (!active)
        return;
    const std::optional<QString> mine = CollectionScope::normalizedCollectionScopeKey(scopeKey_);
    const std::optional<QString> theirs =
        CollectionScope::normalizedCollectionScopeKey(active->collectionScopeKey);
    if (mine == theirs)
        return;
    environments_.setActiveEnvironment(std::nullopt);
}

QString EnvironmentPickerView::labelText() const {
    const std::optional<QUuid>& activeID = environments_.activeEnvironmentID();
    for (const ApiEnvironment& env : environments_.environmentsInScope(scopeKey_)) {
        if (activeID && env.id == *activeID)
            return env.name;
    }
    return QStringLiteral("No Environment");
}

void EnvironmentPickerView::refresh() {
    button_->setText(labelText());
    menu_->clear();
    const QList<ApiEnvironment> inScope = environments_.environmentsInScope(scopeKey_);
    const std::optional<QUuid>& activeID = environments_.activeEnvironmentID();
    menu_->addAction(symbolIcon(QStringLiteral("plus.circle"), ApiClientStyle::secondaryColor(), 12),
                     QString::fromUtf8("Create Environment\u2026"), this,
                     [this] { openEditor(EditorLaunch::createEnvironment); });
    menu_->addSeparator();
    const bool anyActive = std::any_of(inScope.begin(), inScope.end(), [&](const ApiEnvironment& e) {
        return activeID && e.id == *activeID;
    });
    QAction* none = menu_->addAction(QStringLiteral("No Environment"), this,
                                     [this] { environments_.setActiveEnvironment(std::nullopt); });
    none->setCheckable(true);
    none->setChecked(!anyActive);
    if (!inScope.isEmpty()) {
        menu_->addSection(QStringLiteral("Active environment"));
        for (const ApiEnvironment& env : inScope) {
            const QUuid id = env.id;
            QAction* item =
                menu_->addAction(env.name, this, [this, id] { environments_.setActiveEnvironment(id); });
            item->setCheckable(true);
            item->setChecked(activeID && *activeID == id);
        }
    }
    menu_->addSeparator();
    menu_->addAction(symbolIcon(QStringLiteral("slider.horizontal.3"), ApiClientStyle::secondaryColor(), 12),
                     QString::fromUtf8("Manage Environments\u2026"), this,
                     [this] { openEditor(EditorLaunch::manage); });
}

void EnvironmentPickerView::openEditor(EditorLaunch launch) {
    if (editor_)
        editor_->deleteLater();
    editor_ = new EnvironmentEditorSheet(environments_, launch == EditorLaunch::createEnvironment, scopeKey_,
                                         dialogs_, this);
    editor_->setAttribute(Qt::WA_DeleteOnClose);
    SheetBackdrop::present(editor_);
}

void EnvironmentPickerView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    clearForeignActiveEnvironment();
}
