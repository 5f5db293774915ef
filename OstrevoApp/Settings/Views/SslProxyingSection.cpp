#include "Settings/Views/SslProxyingSection.h"

#include "Certificates/SslMitmRulesManager.h"
#include "Widgets/MonospaceFont.h"
#include "Widgets/TypeScale.h"
#include "Widgets/PillButton.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSet>
#include <QVBoxLayout>

SslProxyingSection::SslProxyingSection(SslMitmRulesManager& rules, QWidget* parent)
    : QWidget(parent), rules_(rules) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);

    auto* modeRow = new QHBoxLayout;
    modeRow->addWidget(TypeScale::label(TypeScale::Role::label, QStringLiteral("Mode"), this), 0, Qt::AlignTop);
    auto* choices = new QVBoxLayout;
    includeOnly_ = new QRadioButton(QStringLiteral("Decrypt only these hosts (recommended)"), this);
    allExcept_ = new QRadioButton(QStringLiteral("Decrypt all except these hosts"), this);
    auto* group = new QButtonGroup(this);
    group->addButton(includeOnly_);
    group->addButton(allExcept_);
    choices->addWidget(includeOnly_);
    choices->addWidget(allExcept_);
    modeRow->addLayout(choices, 1);
    layout->addLayout(modeRow);

    explanation_ = new QLabel(this);
    explanation_->setObjectName(QStringLiteral("sslModeExplanation"));
    explanation_->setWordWrap(true);
    TypeScale::apply(explanation_, TypeScale::Role::caption);
    QPalette secondary = explanation_->palette();
    secondary.setColor(QPalette::WindowText, secondary.color(QPalette::PlaceholderText));
    explanation_->setPalette(secondary);
    layout->addWidget(explanation_);

    list_ = new QListWidget(this);
    list_->setObjectName(QStringLiteral("sslPatternList"));
    list_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    list_->setFont(TypeScale::font(TypeScale::Role::body, monospaceFont()));
    list_->setMinimumHeight(100);
    list_->setMaximumHeight(240);
    list_->setFixedHeight(160);
    list_->installEventFilter(this);
    layout->addWidget(list_);

    auto* addRow = new QHBoxLayout;
    field_ = new QLineEdit(this);
    field_->setPlaceholderText(QStringLiteral("Pattern (*.example.com, *example.org)"));
    add_ = new PillButton(QStringLiteral("Add"), PillButtonStyle::Role::accent, this);
    add_->setAutoDefault(false);
    addRow->addWidget(field_, 1);
    addRow->addWidget(add_);
    layout->addLayout(addRow);

    error_ = new QLabel(this);
    error_->setObjectName(QStringLiteral("sslRulesError"));
    error_->setWordWrap(true);
    error_->setStyleSheet(QStringLiteral("color: #d70015;"));
    layout->addWidget(error_);

    connect(includeOnly_, &QRadioButton::toggled, this, [this](bool on) {
        if (on) {
            rules_.setMode(SslMitmRulesManager::Mode::includeOnly);
        }
    });
    connect(allExcept_, &QRadioButton::toggled, this, [this](bool on) {
        if (on) {
            rules_.setMode(SslMitmRulesManager::Mode::allExceptPatterns);
        }
    });
    connect(&rules_, &SslMitmRulesManager::modeChanged, this, [this] {
        showMode();
        // A push can read the rules back and set the mode again; that is not a new change of the user's.
        if (appeared_ && !pushing_) {
            pushing_ = true;
            rules_.persistToDisk();
            pushing_ = false;
        }
    });
    connect(&rules_, &SslMitmRulesManager::patternsChanged, this, &SslProxyingSection::showPatterns);
    connect(&rules_, &SslMitmRulesManager::pushErrorChanged, this, &SslProxyingSection::showError);
    connect(field_, &QLineEdit::textChanged, this,
            [this](const QString& text) { add_->setEnabled(!text.trimmed().isEmpty()); });
    connect(add_, &QPushButton::clicked, this, [this] {
        rules_.addPattern(field_->text());
        field_->clear();
    });
    // Return only ends the edit; nothing is added.
    connect(field_, &QLineEdit::returnPressed, field_, [] {});
    add_->setEnabled(false);
    showMode();
    showPatterns();
    showError();
}

void SslProxyingSection::deleteSelectedRows() {
    QSet<int> positions;
    for (const QModelIndex& index : list_->selectionModel()->selectedRows()) {
        positions.insert(index.row());
    }
    if (!positions.isEmpty()) {
        rules_.removePatterns(positions);
    }
}

bool SslProxyingSection::eventFilter(QObject* watched, QEvent* event) {
    if (watched == list_ && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Delete || key == Qt::Key_Backspace) {
            deleteSelectedRows();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void SslProxyingSection::showMode() {
    const bool includeOnly = rules_.mode() == SslMitmRulesManager::Mode::includeOnly;
    QRadioButton* selected = includeOnly ? includeOnly_ : allExcept_;
    if (!selected->isChecked()) {
        const QSignalBlocker blockInclude(includeOnly_);
        const QSignalBlocker blockAll(allExcept_);
        selected->setChecked(true);
    }
    explanation_->setText(QString::fromUtf8(includeOnly ? includeOnlyExplanation : allExceptExplanation));
}

void SslProxyingSection::showPatterns() {
    const QStringList& patterns = rules_.patterns();
    QStringList shown;
    for (int row = 0; row < list_->count(); ++row) {
        shown.append(list_->item(row)->text());
    }
    if (shown != patterns) {
        list_->clear();
        list_->addItems(patterns);
    }
}

void SslProxyingSection::showError() {
    error_->setText(rules_.pushError());
    error_->setVisible(!rules_.pushError().isEmpty());
}
