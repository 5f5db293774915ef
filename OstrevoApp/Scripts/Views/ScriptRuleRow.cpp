#include "Scripts/Views/ScriptRuleRow.h"

#include "Widgets/CrossFade.h"
#include "Widgets/ElidedLabel.h"
#include "Widgets/FadingButton.h"
#include "Widgets/MiddleElidedLabel.h"
#include "Widgets/MonospaceFont.h"
#include "Widgets/RuleBadges.h"
#include "Widgets/SymbolIcons.h"
#include "Widgets/ToggleSwitch.h"

#include <QContextMenuEvent>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QToolButton>
#include <QVariantAnimation>

#include <algorithm>

namespace {

const QColor systemPurple(175, 82, 222);
const QColor systemIndigo(88, 86, 214);
const QColor systemTeal(48, 176, 199);
const QColor systemRed(255, 59, 48);
const QColor systemOrange(255, 149, 0);

QColor withAlpha(QColor color, qreal alpha) {
    color.setAlphaF(float(alpha));
    return color;
}

// The code glyph on a circle, purple while the rule is enabled and grey otherwise.
class ScriptIcon : public QWidget {
public:
    ScriptIcon(bool enabled, QWidget* parent) : QWidget(parent), enabled_(enabled) { setFixedSize(28, 28); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QColor secondary = withAlpha(palette().color(QPalette::WindowText), 0.55);
        p.setPen(Qt::NoPen);
        p.setBrush(enabled_ ? withAlpha(systemPurple, 0.15) : withAlpha(secondary, 0.08));
        p.drawEllipse(rect());
        p.drawPixmap(9, 9,
                     symbolPixmap(QStringLiteral("chevron.left.forwardslash.chevron.right"),
                                  enabled_ ? systemPurple : secondary, 10, devicePixelRatioF()));
    }

private:
    bool enabled_;
};

} // namespace

ScriptRuleRow::ScriptRuleRow(const ScriptRule& rule, const std::optional<ScriptRuleProblem>& problem,
                             QWidget* parent)
    : RoundedRowFrame(8, parent), rule_(rule) {
    setObjectName(QStringLiteral("scriptRuleRow"));
    setAttribute(Qt::WA_Hover);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(14, 8, 14, 8);
    layout->setSpacing(10);
    auto* icon = new ScriptIcon(rule.isEnabled, this);
    icon->setObjectName(rule.isEnabled ? QStringLiteral("scriptIconEnabled")
                                       : QStringLiteral("scriptIconDisabled"));
    layout->addWidget(icon);

    auto* texts = new QWidget(this);
    texts_ = texts;
    texts->setObjectName(QStringLiteral("scriptRuleTexts"));
    auto* textsLayout = new QHBoxLayout(texts);
    textsLayout->setContentsMargins(0, 0, 0, 0);
    textsLayout->setSpacing(6);
    // Cut at the end in a narrow panel, so the switch and the delete button keep their place.
    auto* name = new ElidedLabel(displayName(rule), texts);
    name_ = name;
    name->setObjectName(QStringLiteral("scriptName"));
    QFont nameFont = name->font();
    nameFont.setPointSizeF(12);
    nameFont.setWeight(QFont::DemiBold);
    name->setFont(nameFont);
    textsLayout->addWidget(name);
    if (ScriptRule::coversRequest(rule.appliesTo)) {
        QLabel* badge = tintedBadge(QStringLiteral("REQ"), systemIndigo, texts);
        badge->setObjectName(QStringLiteral("requestBadge"));
        textsLayout->addWidget(badge);
    }
    if (ScriptRule::coversResponse(rule.appliesTo)) {
        QLabel* badge = tintedBadge(QStringLiteral("RES"), systemPurple, texts);
        badge->setObjectName(QStringLiteral("responseBadge"));
        textsLayout->addWidget(badge);
    }
    if (rule.method && !rule.method->isEmpty()) {
        QLabel* badge = tintedBadge(rule.method->toUpper(), systemTeal, texts);
        badge->setObjectName(QStringLiteral("methodBadge"));
        textsLayout->addWidget(badge);
    }
    if (problem) {
        const bool stopped = problem->kind == ScriptRuleProblem::Kind::stopped;
        QLabel* badge = tintedBadge(stopped ? QStringLiteral("STOPPED") : QStringLiteral("ERROR"),
                                    stopped ? systemOrange : systemRed, texts);
        badge->setObjectName(QStringLiteral("problemBadge"));
        badge->setToolTip(problem->message);
        textsLayout->addWidget(badge);
        setToolTip(problem->message);
    }
    QLabel* pattern = nullptr;
    if (showsPattern(rule.urlPattern)) {
        auto* dot = new QLabel(QStringLiteral("\u00B7"), texts);
        dot->setObjectName(QStringLiteral("patternSeparator"));
        QFont caption = dot->font();
        caption.setPointSizeF(caption.pointSizeF() * 0.85);
        dot->setFont(caption);
        QPalette dotPalette = dot->palette();
        dotPalette.setColor(QPalette::WindowText, withAlpha(palette().color(QPalette::WindowText), 0.3));
        dot->setPalette(dotPalette);
        textsLayout->addWidget(dot);
        pattern = new MiddleElidedLabel(QString(), texts);
        pattern->setObjectName(QStringLiteral("scriptPattern"));
        pattern->setTextFormat(Qt::PlainText);
        QFont mono = monospaceFont();
        mono.setPointSizeF(11);
        pattern->setFont(mono);
        QPalette patternPalette = pattern->palette();
        // The pattern is what the script acts on: strong enough to read (3 : 1) when a switched-off row
        // fades.
        patternPalette.setColor(QPalette::WindowText, withAlpha(palette().color(QPalette::WindowText), 0.8));
        pattern->setPalette(patternPalette);
        pattern->setText(rule.urlPattern);
        pattern->setToolTip(rule.urlPattern);
        pattern->setMinimumWidth(40);
        pattern->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        textsLayout->addWidget(pattern, 1);
        pattern_ = pattern;
        texts->installEventFilter(this);
    }
    textsLayout->addStretch(pattern ? 0 : 1);
    if (!rule.isEnabled) {
        auto* dimmed = new QGraphicsOpacityEffect(texts);
        dimmed->setOpacity(0.6);
        texts->setGraphicsEffect(dimmed);
    }
    layout->addWidget(texts, 1);

    switch_ = new ToggleSwitch(this);
    switch_->setObjectName(QStringLiteral("enabledSwitch"));
    switch_->setChecked(rule.isEnabled);
    connect(switch_, &QAbstractButton::toggled, this, [this](bool on) { emit enabledChanged(rule_, on); });
    layout->addWidget(switch_);
    delete_ = new FadingButton(0.85, this);
    delete_->setObjectName(QStringLiteral("deleteScriptButton"));
    delete_->setAutoRaise(true);
    delete_->setToolTip(QStringLiteral("Delete script"));
    delete_->setIcon(symbolIcon(QStringLiteral("trash"), systemRed, 11));
    delete_->setIconSize(QSize(11, 11));
    delete_->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; }"));
    // The button keeps its place while hidden, so the switch never moves under the pointer.
    QSizePolicy keepPlace = delete_->sizePolicy();
    keepPlace.setRetainSizeWhenHidden(true);
    delete_->setSizePolicy(keepPlace);
    delete_->setVisible(false);
    connect(delete_, &QToolButton::clicked, this, [this] { emit deleteRequested(rule_); });
    layout->addWidget(delete_);
}

QString ScriptRuleRow::displayName(const ScriptRule& rule) {
    return rule.name.isEmpty() ? QStringLiteral("(unnamed)") : rule.name;
}

bool ScriptRuleRow::showsPattern(const QString& urlPattern) {
    return !urlPattern.isEmpty() && urlPattern != QLatin1String("*");
}

QAbstractButton* ScriptRuleRow::enabledSwitch() const {
    return switch_;
}

QToolButton* ScriptRuleRow::deleteButton() const {
    return delete_;
}

void ScriptRuleRow::setHovered(bool hovered) {
    if (hovered_ == hovered) {
        return;
    }
    hovered_ = hovered;
    delete_->setShown(hovered);
    if (hoverFade_) {
        hoverFade_->stop(); // turns round from where it is
    }
    const qreal target = hovered ? 1.0 : 0.0;
    if (!isVisible()) {
        hoverLevel_ = target;
        update();
        return;
    }
    auto* fade = new QVariantAnimation(this);
    fade->setDuration(hoverFadeMs);
    fade->setEasingCurve(CrossFade::easeInOut());
    fade->setStartValue(hoverLevel_);
    fade->setEndValue(target);
    connect(fade, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        hoverLevel_ = value.toReal();
        update();
    });
    hoverFade_ = fade;
    fade->start(QAbstractAnimation::DeleteWhenStopped);
}

QMenu* ScriptRuleRow::makeContextMenu(QWidget* parent) {
    auto* menu = new QMenu(parent);
    connect(menu->addAction(QStringLiteral("Edit Script")), &QAction::triggered, this,
            [this] { emit editRequested(rule_); });
    menu->addSeparator();
    const bool enabled = rule_.isEnabled;
    connect(menu->addAction(enabled ? QStringLiteral("Disable") : QStringLiteral("Enable")),
            &QAction::triggered, this, [this, enabled] { emit enabledChanged(rule_, !enabled); });
    menu->addSeparator();
    QAction* remove = menu->addAction(QStringLiteral("Delete"));
    remove->setProperty("destructive", true);
    connect(remove, &QAction::triggered, this, [this] { emit deleteRequested(rule_); });
    return menu;
}

QColor ScriptRuleRow::fillColor() const {
    return hoverLevel_ > 0.0 ? withAlpha(palette().color(QPalette::WindowText), 0.04 * hoverLevel_)
                             : QColor(Qt::transparent);
}

QColor ScriptRuleRow::borderColor() const {
    return withAlpha(palette().color(QPalette::WindowText), 0.07);
}

void ScriptRuleRow::enterEvent(QEnterEvent* event) {
    emit hoverChanged(rule_.id, true);
    QWidget::enterEvent(event);
}

void ScriptRuleRow::leaveEvent(QEvent* event) {
    emit hoverChanged(rule_.id, false);
    QWidget::leaveEvent(event);
}

void ScriptRuleRow::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        emit editRequested(rule_);
    }
    QWidget::mouseDoubleClickEvent(event);
}

bool ScriptRuleRow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == texts_ && event->type() == QEvent::Resize) {
        shareTextWidth();
    }
    return QWidget::eventFilter(watched, event);
}

void ScriptRuleRow::shareTextWidth() {
    QLayout* layout = texts_->layout();
    int others = 0;
    int widgets = 0;
    for (int i = 0; i < layout->count(); ++i) {
        QWidget* widget = layout->itemAt(i)->widget();
        if (!widget) {
            continue;
        }
        ++widgets;
        if (widget != name_ && widget != pattern_) {
            others += widget->sizeHint().width();
        }
    }
    const int room = texts_->width() - others - layout->spacing() * std::max(0, widgets - 1);
    const int wholePattern = pattern_->fontMetrics().horizontalAdvance(pattern_->text()) + 2;
    // The name takes what the whole pattern leaves, and never less than a little over half of the room.
    const int nameMost = std::max(room * 55 / 100, room - wholePattern);
    if (name_->maximumWidth() != nameMost) {
        name_->setMaximumWidth(std::max(nameMost, name_->minimumSizeHint().width()));
    }
}

void ScriptRuleRow::contextMenuEvent(QContextMenuEvent* event) {
    QMenu* menu = makeContextMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}
