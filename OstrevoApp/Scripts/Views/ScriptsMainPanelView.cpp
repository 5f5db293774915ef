#include "Scripts/Views/ScriptsMainPanelView.h"

#include "Scripts/ScriptRulesManager.h"
#include "Scripts/Views/ScriptRuleEditView.h"
#include "Scripts/Views/ScriptRuleRow.h"
#include "Widgets/PillButton.h"
#include "Widgets/SymbolIcons.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {

QColor withAlpha(QColor color, qreal alpha) {
    color.setAlphaF(float(alpha));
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

PillButton* addScriptButton(QWidget* parent) {
    auto* button = new PillButton(QStringLiteral("Add Script"),
                                  PillButtonStyle::scripts(PillButtonStyle::Role::accent), parent);
    button->setSymbol(QStringLiteral("plus"));
    button->setToolTip(QStringLiteral("Create a new script rule"));
    return button;
}

} // namespace

ScriptsMainPanelView::ScriptsMainPanelView(ScriptRulesManager& manager, QWidget* parent)
    : QWidget(parent), manager_(manager) {
    setObjectName(QStringLiteral("scriptsPanel"));
    setAutoFillBackground(true);
    QPalette background = palette();
    background.setColor(QPalette::Window, background.color(QPalette::Base));
    setPalette(background);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* header = new QHBoxLayout();
    header->setContentsMargins(20, 14, 20, 12);
    header->setSpacing(10);
    auto* titles = new QVBoxLayout();
    titles->setSpacing(2);
    auto* title = styledLabel(QStringLiteral("Scripts"), this, 17, QFont::DemiBold, 1.0);
    title->setObjectName(QStringLiteral("scriptsTitle"));
    titles->addWidget(title);
    counts_ = styledLabel(QString(), this, 11, QFont::Normal, 0.55);
    counts_->setObjectName(QStringLiteral("scriptsCounts"));
    titles->addWidget(counts_);
    header->addLayout(titles);
    header->addStretch(1);
    toggleAll_ = new PillButton(QString(), PillButtonStyle::scripts(PillButtonStyle::Role::plain), this);
    toggleAll_->setObjectName(QStringLiteral("toggleAllButton"));
    connect(toggleAll_, &QPushButton::clicked, this, [this] { setAllEnabled(toggleAllEnables_); });
    header->addWidget(toggleAll_);
    auto* add = addScriptButton(this);
    add->setObjectName(QStringLiteral("addScriptButton"));
    connect(add, &QPushButton::clicked, this, &ScriptsMainPanelView::showAddRule);
    header->addWidget(add);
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
    emptyState_->setObjectName(QStringLiteral("scriptsEmptyState"));
    auto* emptyLayout = new QVBoxLayout(emptyState_);
    emptyLayout->setContentsMargins(40, 40, 40, 40);
    emptyLayout->setSpacing(14);
    emptyLayout->addStretch(1);
    auto* glyph = new QLabel(emptyState_);
    glyph->setPixmap(symbolPixmap(QStringLiteral("chevron.left.forwardslash.chevron.right"),
                                  withAlpha(palette().color(QPalette::WindowText), 0.3), 36,
                                  devicePixelRatioF()));
    emptyLayout->addWidget(glyph, 0, Qt::AlignHCenter);
    auto* emptyTexts = new QVBoxLayout();
    emptyTexts->setSpacing(4);
    auto* emptyTitle = styledLabel(QStringLiteral("No Scripts Yet"), emptyState_, 13, QFont::DemiBold, 1.0);
    emptyTitle->setObjectName(QStringLiteral("scriptsEmptyTitle"));
    emptyTitle->setAlignment(Qt::AlignHCenter);
    emptyTexts->addWidget(emptyTitle);
    auto* emptyMessage = styledLabel(
        QStringLiteral("Add a script to inspect or modify HTTP responses\nbefore they reach the client."),
        emptyState_, 11, QFont::Normal, 0.55);
    emptyMessage->setObjectName(QStringLiteral("scriptsEmptyMessage"));
    emptyMessage->setAlignment(Qt::AlignHCenter);
    emptyTexts->addWidget(emptyMessage);
    emptyLayout->addLayout(emptyTexts);
    auto* emptyAdd = addScriptButton(emptyState_);
    emptyAdd->setObjectName(QStringLiteral("emptyAddScriptButton"));
    connect(emptyAdd, &QPushButton::clicked, this, &ScriptsMainPanelView::showAddRule);
    emptyLayout->addWidget(emptyAdd, 0, Qt::AlignHCenter);
    emptyLayout->addStretch(1);
    body_->addWidget(emptyState_);

    scroll_ = new QScrollArea(body_);
    scroll_->setObjectName(QStringLiteral("scriptsList"));
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    listContent_ = new QWidget(scroll_);
    listLayout_ = new QVBoxLayout(listContent_);
    listLayout_->setContentsMargins(16, 12, 16, 12);
    listLayout_->setSpacing(6);
    listLayout_->addStretch(1);
    scroll_->setWidget(listContent_);
    body_->addWidget(scroll_);

    connect(&manager_, &ScriptRulesManager::rulesChanged, this, &ScriptsMainPanelView::rebuild);
    rebuild();
}

QString ScriptsMainPanelView::countText(qsizetype rules, qsizetype active) {
    return QString::number(rules) + (rules == 1 ? QStringLiteral(" rule, ") : QStringLiteral(" rules, ")) +
           QString::number(active) + QStringLiteral(" active");
}

ScriptRuleEditView* ScriptsMainPanelView::addSheet() const {
    return addSheet_;
}

ScriptRuleEditView* ScriptsMainPanelView::editSheet() const {
    return editSheet_;
}

bool ScriptsMainPanelView::isShowingEmptyState() const {
    return body_->currentWidget() == emptyState_;
}

void ScriptsMainPanelView::rebuild() {
    for (ScriptRuleRow* row : std::as_const(rows_)) {
        // A row may be the sender of the change being handled.
        row->hide();
        row->deleteLater();
    }
    rows_.clear();
    const QList<ScriptRule> rules = manager_.rules();
    qsizetype active = 0;
    for (qsizetype i = 0; i < rules.size(); ++i) {
        const ScriptRule& rule = rules.at(i);
        active += rule.isEnabled ? 1 : 0;
        auto* row = new ScriptRuleRow(rule, listContent_);
        row->setHovered(hoveredRuleId_ && *hoveredRuleId_ == rule.id);
        connect(row, &ScriptRuleRow::hoverChanged, this, [this](const QString& id, bool hovered) {
            if (hovered) {
                setHoveredRuleId(id);
            } else if (hoveredRuleId_ == id) {
                setHoveredRuleId(std::nullopt);
            }
        });
        connect(row, &ScriptRuleRow::enabledChanged, this, [this](const ScriptRule& changed, bool enabled) {
            ScriptRule copy = changed;
            copy.isEnabled = enabled;
            manager_.update(copy);
        });
        connect(row, &ScriptRuleRow::deleteRequested, this,
                [this](const ScriptRule& removed) { manager_.deleteRule(removed); });
        connect(row, &ScriptRuleRow::editRequested, this, &ScriptsMainPanelView::showEditRule);
        listLayout_->insertWidget(int(i), row);
        rows_.append(row);
    }
    const qsizetype n = rules.size();
    const bool allEnabled = active == n;
    counts_->setVisible(n > 0);
    counts_->setText(n > 0 ? countText(n, active) : QString());
    toggleAll_->setVisible(n > 0);
    toggleAll_->setText(allEnabled ? QStringLiteral("Disable All") : QStringLiteral("Enable All"));
    toggleAll_->updateGeometry();
    toggleAllEnables_ = !allEnabled;
    body_->setCurrentWidget(n == 0 ? emptyState_ : static_cast<QWidget*>(scroll_));
}

void ScriptsMainPanelView::setHoveredRuleId(const std::optional<QString>& id) {
    hoveredRuleId_ = id;
    for (ScriptRuleRow* row : std::as_const(rows_)) {
        row->setHovered(id && *id == row->rule().id);
    }
}

void ScriptsMainPanelView::setAllEnabled(bool enabled) {
    const qsizetype count = manager_.rules().size();
    for (qsizetype i = 0; i < count; ++i) {
        manager_.setEnabledAt(i, enabled);
    }
}

void ScriptsMainPanelView::showAddRule() {
    if (addSheet_) {
        return;
    }
    addSheet_ = new ScriptRuleEditView(std::nullopt, manager_, this);
    addSheet_->setAttribute(Qt::WA_DeleteOnClose);
    addSheet_->open();
}

void ScriptsMainPanelView::showEditRule(const ScriptRule& rule) {
    if (editSheet_) {
        editSheet_->close();
    }
    editingRule_ = rule;
    editSheet_ = new ScriptRuleEditView(rule, manager_, this);
    editSheet_->setAttribute(Qt::WA_DeleteOnClose);
    ScriptRuleEditView* sheet = editSheet_;
    connect(sheet, &QDialog::finished, this, [this, sheet] {
        if (editSheet_ == sheet || !editSheet_) {
            editingRule_.reset();
        }
    });
    sheet->open();
}
