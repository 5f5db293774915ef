#include "ApiClient/Views/TestResultsView.h"

#include "ApiClient/Views/ApiClientStyle.h"
#include "Widgets/OverlayScrollBar.h"
#include "Widgets/SymbolIcons.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>

namespace {

QColor passColor() {
    return QColor::fromRgbF(0.13f, 0.75f, 0.42f);
}
QColor failColor() {
    return QColor::fromRgbF(0.93f, 0.35f, 0.35f);
}

QWidget* countLabel(const QString& symbol, const QString& text, const QColor& color) {
    auto* box = new QWidget;
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    auto* icon = new QLabel;
    icon->setPixmap(symbolPixmap(symbol, color, 11, 2.0));
    row->addWidget(icon);
    row->addWidget(ApiClientStyle::label(text, ApiClientStyle::font(11, QFont::DemiBold), color));
    return box;
}

} // namespace

TestResultsView::TestResultsView(QWidget* parent) : QWidget(parent) {
    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(0);
    rebuild();
}

void TestResultsView::setInputs(const QList<ApiTestResult>& results, const QStringList& consoleLogs) {
    if (results == results_ && consoleLogs == consoleLogs_)
        return;
    results_ = results;
    consoleLogs_ = consoleLogs;
    rebuild();
}

void TestResultsView::rebuild() {
    if (body_) {
        layout_->removeWidget(body_);
        body_->hide();
        body_->deleteLater();
    }
    consoleToggle_ = nullptr;
    body_ = new QWidget;
    auto* stack = new QVBoxLayout(body_);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    layout_->addWidget(body_);

    if (results_.isEmpty() && consoleLogs_.isEmpty()) {
        buildNoTests(stack);
        return;
    }
    stack->addWidget(buildSummary());

    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // Indicators over the rows, as the platform's own: an empty bar never shows, and rows keep the width
    // that lines them up with the header.
    new OverlayScrollBar(scroll);
    auto* list = new QWidget;
    auto* rows = new QVBoxLayout(list);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(0);
    for (const ApiTestResult& r : results_) {
        rows->addWidget(buildResultRow(r));
    }
    if (showConsole_ && !consoleLogs_.isEmpty()) {
        addConsoleLines(rows);
    }
    rows->addStretch(1);
    scroll->setWidget(list);
    stack->addWidget(scroll, 1);
}

void TestResultsView::buildNoTests(QVBoxLayout* stack) {
    stack->addStretch(1);
    auto* icon = new QLabel;
    icon->setPixmap(
        symbolPixmap(QStringLiteral("checkmark.seal"), ApiClientStyle::tertiaryColor(), 36, 2.0));
    stack->addWidget(icon, 0, Qt::AlignHCenter);
    stack->addSpacing(12);
    stack->addWidget(ApiClientStyle::label(QStringLiteral("No Tests Run"),
                                           ApiClientStyle::font(15, QFont::DemiBold),
                                           ApiClientStyle::secondaryColor()),
                     0, Qt::AlignHCenter);
    stack->addSpacing(12);
    QLabel* hint = ApiClientStyle::label(
        QString::fromUtf8("Write test assertions in the Scripts \u2192 Post-response tab.\n"
                          "Tests run automatically after each request."),
        ApiClientStyle::font(12), ApiClientStyle::tertiaryColor());
    hint->setAlignment(Qt::AlignCenter);
    stack->addWidget(hint, 0, Qt::AlignHCenter);
    stack->addStretch(1);
}

QFrame* TestResultsView::buildSummary() {
    qsizetype passed = 0;
    for (const ApiTestResult& r : results_)
        passed += r.passed ? 1 : 0;
    const qsizetype failed = results_.size() - passed;

    auto* summary = new QFrame;
    summary->setObjectName(QStringLiteral("testSummary"));
    summary->setStyleSheet(
        QStringLiteral("#testSummary { background: %1; border: none; border-bottom: 1px solid %2; }")
            .arg(ApiClientStyle::css(ApiClientStyle::controlBackground()),
                 ApiClientStyle::css(ApiClientStyle::separatorColor())));
    auto* summaryRow = new QHBoxLayout(summary);
    summaryRow->setContentsMargins(14, 8, 14, 8);
    summaryRow->setSpacing(12);
    // Without results the bar still carries the console toggle, so console lines stay reachable.
    if (!results_.isEmpty()) {
        summaryRow->addWidget(countLabel(QStringLiteral("checkmark.circle.fill"),
                                         QStringLiteral("%1 passed").arg(passed), passColor()));
        if (failed > 0)
            summaryRow->addWidget(countLabel(QStringLiteral("xmark.circle.fill"),
                                             QStringLiteral("%1 failed").arg(failed), failColor()));
    }
    summaryRow->addStretch(1);
    if (!consoleLogs_.isEmpty()) {
        consoleToggle_ = new QPushButton(QStringLiteral("Console (%1)").arg(consoleLogs_.size()));
        consoleToggle_->setFlat(true);
        consoleToggle_->setCursor(Qt::PointingHandCursor);
        consoleToggle_->setFont(ApiClientStyle::font(10, QFont::Medium));
        consoleToggle_->setIcon(symbolIcon(QStringLiteral("terminal"), ApiClientStyle::secondaryColor(), 10));
        consoleToggle_->setStyleSheet(
            QStringLiteral("QPushButton { color: %1; border: none; background: transparent; }")
                .arg(ApiClientStyle::css(ApiClientStyle::secondaryColor())));
        connect(consoleToggle_, &QPushButton::clicked, this, [this] {
            showConsole_ = !showConsole_;
            rebuild();
        });
        summaryRow->addWidget(consoleToggle_);
    }
    return summary;
}

QFrame* TestResultsView::buildResultRow(const ApiTestResult& r) {
    auto* row = new QFrame;
    row->setObjectName(QStringLiteral("testRow"));
    row->setStyleSheet(
        QStringLiteral("#testRow { background: %1; border: none; border-bottom: 1px solid %2; }")
            .arg(r.passed ? QStringLiteral("transparent") : ApiClientStyle::css(failColor(), 0.05),
                 ApiClientStyle::css(ApiClientStyle::separatorColor())));
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(14, 9, 14, 9);
    h->setSpacing(10);
    auto* icon = new QLabel;
    icon->setPixmap(symbolPixmap(r.passed ? QStringLiteral("checkmark.circle.fill")
                                          : QStringLiteral("xmark.circle.fill"),
                                 r.passed ? passColor() : failColor(), 14, 2.0));
    icon->setContentsMargins(0, 1, 0, 0);
    h->addWidget(icon, 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(3);
    QLabel* name = ApiClientStyle::label(r.name, ApiClientStyle::font(12, QFont::Medium),
                                         palette().color(QPalette::WindowText));
    name->setWordWrap(true);
    texts->addWidget(name);
    if (r.error) {
        QLabel* error = ApiClientStyle::label(*r.error, ApiClientStyle::monoFont(11), failColor());
        error->setObjectName(QStringLiteral("testError"));
        error->setWordWrap(true);
        error->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        texts->addWidget(error);
    }
    h->addLayout(texts, 1);
    return row;
}

void TestResultsView::addConsoleLines(QVBoxLayout* rows) {
    QFont caption = ApiClientStyle::font(10, QFont::DemiBold);
    caption.setLetterSpacing(QFont::AbsoluteSpacing, 0.5);
    QLabel* header =
        ApiClientStyle::label(QStringLiteral("Console Output"), caption, ApiClientStyle::tertiaryColor());
    header->setStyleSheet(QStringLiteral("color: %1; background: %2; padding: 6px 14px;")
                              .arg(ApiClientStyle::css(ApiClientStyle::tertiaryColor()),
                                   ApiClientStyle::css(ApiClientStyle::controlBackground())));
    rows->addWidget(header);
    for (const QString& line : consoleLogs_) {
        QLabel* text =
            ApiClientStyle::label(line, ApiClientStyle::monoFont(11), ApiClientStyle::secondaryColor());
        text->setObjectName(QStringLiteral("consoleLine"));
        text->setContentsMargins(14, 4, 14, 4);
        text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        rows->addWidget(text);
    }
}

QStringList TestResultsView::shownTexts() const {
    QStringList out;
    if (!body_)
        return out;
    for (QObject* o : body_->findChildren<QObject*>()) {
        if (auto* label = qobject_cast<QLabel*>(o); label && !label->text().isEmpty())
            out.append(label->text());
        else if (auto* button = qobject_cast<QPushButton*>(o))
            out.append(button->text());
    }
    return out;
}
