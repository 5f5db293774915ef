#include "ApiClient/Views/ResponsePaneView.h"

#include "ApiClient/Views/ApiClientStyle.h"
#include "ApiClient/Views/TestResultsView.h"
#include "BodyPreview/BodyTextLimits.h"
#include "BodyPreview/Views/ResponseBodyViewInline.h"
#include "Platform/NumberText.h"
#include "Widgets/OverlayScrollBar.h"
#include "Widgets/SymbolIcons.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>

#include <cmath>

namespace {

// The tests' outcome as a small dot before the Tests segment's title, a little apart from it.
QIcon testsDotIcon(const QColor& colour, qreal ratio) {
    QPixmap pixmap(QSize(10, 6) * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour);
    painter.drawEllipse(QRectF(0, 0, 6, 6));
    return QIcon(pixmap);
}

QWidget* keyCaps(const QString& first, const QString& second, const QString& caption) {
    auto* hint = new QWidget;
    auto* column = new QVBoxLayout(hint);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(5);
    auto* caps = new QHBoxLayout;
    caps->setSpacing(4);
    for (const QString& key : {first, second}) {
        auto* cap = new QLabel(key);
        cap->setObjectName(QStringLiteral("keyCap"));
        cap->setFont(ApiClientStyle::font(12, QFont::DemiBold));
        cap->setStyleSheet(
            QStringLiteral("color: %1; background: %2; border: 0.75px solid %3; border-radius: 5px; "
                           "padding: 4px 7px;")
                .arg(ApiClientStyle::css(ApiClientStyle::secondaryColor()),
                     ApiClientStyle::css(ApiClientStyle::controlBackground()),
                     ApiClientStyle::css(ApiClientStyle::separatorColor())));
        caps->addWidget(cap);
    }
    column->addLayout(caps);
    column->addWidget(
        ApiClientStyle::label(caption, ApiClientStyle::font(11), ApiClientStyle::tertiaryColor()), 0,
        Qt::AlignHCenter);
    return hint;
}

} // namespace

QString ResponsePaneView::formatResponseSize(qint64 bytes) {
    // The body preview's card names the received size in the same words.
    return BodyTextLimits::byteCountText(bytes);
}

QString ResponsePaneView::timeText(double seconds) {
    return Platform::durationText(static_cast<qint64>(std::trunc(seconds * 1000.0)));
}

QString ResponsePaneView::testsTitle(const QList<ApiTestResult>& results) {
    if (results.isEmpty())
        return QStringLiteral("Tests");
    qsizetype failed = 0;
    for (const ApiTestResult& r : results)
        failed += r.passed ? 0 : 1;
    if (failed > 0)
        return QStringLiteral("Tests (%1 failed)").arg(failed);
    return QStringLiteral("Tests (%1 passed)").arg(results.size());
}

std::optional<QColor> ResponsePaneView::testsDotColor(const QList<ApiTestResult>& results) {
    if (results.isEmpty())
        return std::nullopt;
    for (const ApiTestResult& r : results) {
        if (!r.passed)
            return QColor::fromRgbF(0.93f, 0.35f, 0.35f);
    }
    return QColor::fromRgbF(0.13f, 0.75f, 0.42f);
}

ResponsePaneView::ResponsePaneView(PostmanTabRef tab, Platform::Scheduler& scheduler, QWidget* parent)
    : QWidget(parent), tab_(std::move(tab)) {
    setMinimumWidth(380);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(12, 8, 12, 6);
    header->setSpacing(8);
    auto* tabs = new QHBoxLayout;
    tabs->setSpacing(6);
    for (int i = 0; i < 3; ++i) {
        auto* button = new QPushButton(i == 0   ? QStringLiteral("Body")
                                       : i == 1 ? QStringLiteral("Headers")
                                                : QString());
        // A segment of the app's pill family, in the API client's letters: the shown tab is the checked one.
        button->setCheckable(true);
        button->setFont(ApiClientStyle::font(12, QFont::DemiBold));
        button->setCursor(Qt::PointingHandCursor);
        connect(button, &QPushButton::clicked, this, [this, i] { tab_->setSelectedRespTab(i); });
        tabs->addWidget(button);
        buttons_.append(button);
    }
    header->addLayout(tabs);
    header->addStretch(1);
    header->addSpacing(8);
    badge_ = new QLabel;
    badge_->setFont(ApiClientStyle::font(11, QFont::DemiBold));
    time_ = ApiClientStyle::label(QString(), ApiClientStyle::font(11, QFont::Medium),
                                  ApiClientStyle::tertiaryColor());
    size_ = ApiClientStyle::label(QString(), ApiClientStyle::font(11, QFont::Medium),
                                  ApiClientStyle::tertiaryColor());
    auto* summary = new QHBoxLayout;
    summary->setSpacing(6);
    summary->addWidget(badge_);
    summary->addWidget(time_);
    summary->addWidget(size_);
    header->addLayout(summary);
    outer->addLayout(header);
    auto* line = new QFrame;
    line->setFixedHeight(1);
    line->setStyleSheet(QStringLiteral("background: %1;")
                            .arg(ApiClientStyle::css(ApiClientStyle::separatorColor(), 0.45 / 0.45)));
    outer->addWidget(line);

    stack_ = new QStackedWidget;
    errorLabel_ = new QLabel;
    errorLabel_->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    errorLabel_->setWordWrap(true);
    errorLabel_->setContentsMargins(12, 12, 12, 12);
    errorLabel_->setStyleSheet(QStringLiteral("color: red;"));
    errorLabel_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    stack_->addWidget(errorLabel_);
    emptyState_ = makeEmptyState();
    stack_->addWidget(emptyState_);
    auto* headersScroll = new QScrollArea;
    headersScroll->setWidgetResizable(true);
    headersScroll->setFrameShape(QFrame::NoFrame);
    // Indicators over the rows, as the platform's own: an empty bar never shows, and rows keep the width
    // that lines them up with the header.
    new OverlayScrollBar(headersScroll);
    headersPage_ = headersScroll;
    stack_->addWidget(headersPage_);
    tests_ = new TestResultsView;
    stack_->addWidget(tests_);
    // A sent request has no captured tunnel host, so no interception prompt: the body view needs no rules.
    body_ = new ResponseBodyViewInline(scheduler, nullptr);
    stack_->addWidget(body_);
    outer->addWidget(stack_, 1);

    connect(tab_.get(), &PostmanTabState::changed, this, &ResponsePaneView::refresh);
    refresh();
}

QWidget* ResponsePaneView::makeEmptyState() {
    auto* page = new QWidget;
    auto* column = new QVBoxLayout(page);
    column->setSpacing(10);
    column->addStretch(1);
    auto* icon = new QLabel;
    icon->setPixmap(
        symbolPixmap(QStringLiteral("arrow.up.right.square"), ApiClientStyle::tertiaryColor(), 40, 2.0));
    column->addWidget(icon, 0, Qt::AlignHCenter);
    column->addSpacing(4);
    QColor primary = palette().color(QPalette::WindowText);
    primary.setAlphaF(0.8f);
    column->addWidget(ApiClientStyle::label(QStringLiteral("Send a request"),
                                            ApiClientStyle::font(18, QFont::DemiBold), primary),
                      0, Qt::AlignHCenter);
    column->addWidget(ApiClientStyle::label(QStringLiteral("The response will appear here."),
                                            ApiClientStyle::font(13), ApiClientStyle::tertiaryColor()),
                      0, Qt::AlignHCenter);
    column->addSpacing(10);
    auto* divider = new QFrame;
    divider->setFixedSize(200, 1);
    divider->setStyleSheet(
        QStringLiteral("background: %1;").arg(ApiClientStyle::css(ApiClientStyle::separatorColor())));
    column->addWidget(divider, 0, Qt::AlignHCenter);
    column->addSpacing(10);
    auto* hints = new QHBoxLayout;
    hints->setSpacing(20);
    hints->addStretch(1);
    hints->addWidget(keyCaps(QStringLiteral("Ctrl"), QStringLiteral("S"), QStringLiteral("Save")));
    hints->addWidget(keyCaps(QStringLiteral("Ctrl"), QString::fromUtf8("\u21A9"), QStringLiteral("Send")));
    hints->addStretch(1);
    column->addLayout(hints);
    column->addStretch(1);
    return page;
}

void ResponsePaneView::refresh() {
    const qint64 selected = tab_->selectedRespTab();
    const QList<ApiTestResult>& results = tab_->testResults();
    buttons_[2]->setText(testsTitle(results));
    const std::optional<QColor> dot = testsDotColor(results);
    buttons_[2]->setIcon(dot ? testsDotIcon(*dot, devicePixelRatioF()) : QIcon());
    for (int i = 0; i < 3; ++i) {
        const bool on = selected == i;
        buttons_[i]->setChecked(on);
        buttons_[i]->setProperty("highlighted", on);
    }

    const std::optional<HttpResponse>& response = tab_->response();
    const std::optional<double>& time = tab_->executionTime();
    badge_->setVisible(response.has_value());
    if (response) {
        const QColor color = ApiClientStyle::statusColor(response->statusCode);
        badge_->setText(QStringLiteral("%1 %2").arg(response->statusCode).arg(response->statusText));
        badge_->setStyleSheet(
            QStringLiteral("color: %1; background: %2; border-radius: 5px; padding: 3px 7px;")
                .arg(ApiClientStyle::css(color), ApiClientStyle::css(color, 0.12)));
    }
    time_->setVisible(time.has_value());
    if (time)
        time_->setText(timeText(*time));
    size_->setVisible(response && !response->body.isEmpty());
    if (response)
        size_->setText(formatResponseSize(response->body.size()));

    if (tab_->errorMessage()) {
        content_ = Content::error;
        errorLabel_->setText(*tab_->errorMessage());
        stack_->setCurrentWidget(errorLabel_);
    } else if (!response) {
        content_ = Content::emptyState;
        stack_->setCurrentWidget(emptyState_);
    } else if (selected == 1) {
        content_ = Content::headers;
        rebuildHeaders();
        stack_->setCurrentWidget(headersPage_);
    } else if (selected == 2) {
        content_ = Content::tests;
        tests_->setInputs(results, tab_->scriptConsoleLogs());
        stack_->setCurrentWidget(tests_);
    } else {
        content_ = Content::body;
        ResponseBodyInputs inputs;
        inputs.response = *response;
        inputs.scheme = QStringLiteral("http");
        if (!(body_->inputs().response.body == response->body &&
              body_->inputs().response.headers == response->headers &&
              body_->inputs().response.statusCode == response->statusCode &&
              body_->inputs().scheme == inputs.scheme))
            body_->setInputs(inputs);
        stack_->setCurrentWidget(body_);
    }
}

void ResponsePaneView::rebuildHeaders() {
    const HttpResponse& response = *tab_->response();
    if (shownHeadersOf_ && shownHeadersOf_->headers == response.headers && headersList_)
        return;
    shownHeadersOf_ = response;
    headersList_ = new QWidget;
    auto* column = new QVBoxLayout(headersList_);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(6);
    // The map keeps its names in code-unit order, which is the order shown.
    for (auto it = response.headers.cbegin(); it != response.headers.cend(); ++it) {
        auto* row = new QLabel(it.key() + QStringLiteral(": ") + it.value());
        row->setObjectName(QStringLiteral("headerRow"));
        row->setFont(ApiClientStyle::monoFont(12));
        row->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        row->setWordWrap(true);
        column->addWidget(row);
    }
    column->addStretch(1);
    static_cast<QScrollArea*>(headersPage_)->setWidget(headersList_);
}

QPushButton* ResponsePaneView::tabButton(int index) const {
    return buttons_.value(index);
}

bool ResponsePaneView::isTabHighlighted(int index) const {
    return buttons_.value(index) && buttons_[index]->property("highlighted").toBool();
}

QStringList ResponsePaneView::summaryTexts() const {
    QStringList out;
    for (QLabel* label : {badge_, time_, size_}) {
        if (!label->isHidden())
            out.append(label->text());
    }
    return out;
}

QStringList ResponsePaneView::headerRows() const {
    QStringList out;
    if (!headersList_)
        return out;
    for (QLabel* label : headersList_->findChildren<QLabel*>(QStringLiteral("headerRow")))
        out.append(label->text());
    return out;
}

QStringList ResponsePaneView::emptyStateTexts() const {
    QStringList out;
    for (QLabel* label : emptyState_->findChildren<QLabel*>()) {
        if (!label->text().isEmpty())
            out.append(label->text());
    }
    return out;
}
