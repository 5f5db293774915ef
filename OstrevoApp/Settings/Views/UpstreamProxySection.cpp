#include "Settings/Views/UpstreamProxySection.h"

#include "Settings/UpstreamConnectionTester.h"
#include "Settings/UpstreamProxyManager.h"
#include "Widgets/MonospaceFont.h"
#include "Widgets/SymbolIcons.h"
#include "Widgets/ToggleSwitch.h"
#include "Widgets/TypeScale.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

QLabel* captionLabel(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    TypeScale::apply(label, TypeScale::Role::caption);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, palette.color(QPalette::PlaceholderText));
    label->setPalette(palette);
    return label;
}

// A field's name: the label step, in the secondary text colour.
QLabel* fieldName(const QString& text, QWidget* parent) {
    QLabel* label = captionLabel(text, parent);
    TypeScale::apply(label, TypeScale::Role::label);
    return label;
}

QWidget* labelled(const QString& title, QWidget* field, QWidget* parent) {
    auto* column = new QWidget(parent);
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    layout->addWidget(fieldName(title, column));
    layout->addWidget(field);
    return column;
}

// Replaces the text only when it differs, so the cursor of a field being typed in stays put.
void showText(QLineEdit* field, const QString& text) {
    if (field->text() != text) {
        field->setText(text);
    }
}

} // namespace

UpstreamProxySection::UpstreamProxySection(UpstreamProxyManager& manager, UpstreamConnectionTester& tester,
                                           QWidget* parent)
    : QWidget(parent), manager_(manager), tester_(tester) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);

    enable_ = new ToggleSwitch(QStringLiteral("Enable Upstream Proxy"), this);
    layout->addWidget(enable_);

    details_ = new QWidget(this);
    details_->setObjectName(QStringLiteral("upstreamDetails"));
    auto* rows = new QGridLayout(details_);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setHorizontalSpacing(10);
    rows->setVerticalSpacing(8);

    host_ = new QLineEdit(details_);
    host_->setPlaceholderText(QStringLiteral("proxy.corp.example.com"));
    port_ = new QLineEdit(details_);
    port_->setFixedWidth(72);
    port_->setPlaceholderText(QStringLiteral("8080"));
    auto* hostRow = new QHBoxLayout;
    hostRow->addWidget(labelled(QStringLiteral("Host"), host_, details_), 1);
    hostRow->addWidget(labelled(QStringLiteral("Port"), port_, details_));
    rows->addLayout(hostRow, 0, 0);

    username_ = new QLineEdit(details_);
    username_->setPlaceholderText(QStringLiteral("Optional"));
    password_ = new QLineEdit(details_);
    password_->setPlaceholderText(QStringLiteral("Optional"));
    password_->setEchoMode(QLineEdit::Password);
    auto* credentialsRow = new QHBoxLayout;
    credentialsRow->addWidget(labelled(QStringLiteral("Username"), username_, details_), 1);
    credentialsRow->addWidget(labelled(QStringLiteral("Password"), password_, details_), 1);
    rows->addLayout(credentialsRow, 1, 0);

    bypass_ = new QLineEdit(details_);
    bypass_->setFont(TypeScale::font(TypeScale::Role::body, monospaceFont()));
    bypass_->setPlaceholderText(QStringLiteral("localhost, 127.0.0.1, *.corp.example.com"));
    auto* bypassColumn = new QWidget(details_);
    auto* bypassLayout = new QVBoxLayout(bypassColumn);
    bypassLayout->setContentsMargins(0, 0, 0, 0);
    bypassLayout->setSpacing(2);
    bypassLayout->addWidget(fieldName(QStringLiteral("Bypass Hosts"), bypassColumn));
    bypassLayout->addWidget(bypass_);
    bypassLayout->addWidget(captionLabel(
        QStringLiteral("Comma-separated. Wildcards supported: *.corp.example.com"), bypassColumn));
    rows->addWidget(bypassColumn, 2, 0);

    auto* testRow = new QHBoxLayout;
    testRow->setSpacing(8); // the failure text stands apart from the button, not against it
    testButton_ = new QPushButton(details_);
    testButton_->setObjectName(QStringLiteral("upstreamTestButton"));
    TypeScale::apply(testButton_, TypeScale::Role::label);
    failure_ = captionLabel(QString(), details_);
    failure_->setObjectName(QStringLiteral("upstreamTestFailure"));
    failure_->setWordWrap(true);
    failure_->setStyleSheet(QStringLiteral("color: #d70015;"));
    failure_->setMaximumHeight(failure_->fontMetrics().lineSpacing() * 2 + 2); // at most two lines
    testRow->addWidget(testButton_);
    testRow->addWidget(failure_, 1);
    rows->addLayout(testRow, 3, 0);
    layout->addWidget(details_);

    connect(enable_, &ToggleSwitch::toggled, this, [this](bool on) {
        UpstreamProxyConfig config = manager_.config();
        if (config.enabled == on) {
            return;
        }
        config.enabled = on;
        manager_.setConfig(config);
        tester_.reset();
    });
    connect(host_, &QLineEdit::textEdited, this, [this](const QString& text) {
        UpstreamProxyConfig config = manager_.config();
        config.host = text;
        manager_.setConfig(config);
        tester_.reset();
    });
    connect(port_, &QLineEdit::editingFinished, this, &UpstreamProxySection::commitPort);
    connect(username_, &QLineEdit::textEdited, this, [this](const QString& text) {
        UpstreamProxyConfig config = manager_.config();
        config.username = text;
        manager_.setConfig(config);
    });
    connect(password_, &QLineEdit::textEdited, this, [this](const QString& text) {
        UpstreamProxyConfig config = manager_.config();
        config.password = text;
        manager_.setConfig(config);
    });
    connect(bypass_, &QLineEdit::textEdited, this, [this](const QString& text) {
        UpstreamProxyConfig config = manager_.config();
        config.bypassHosts = text;
        manager_.setConfig(config);
    });
    connect(testButton_, &QPushButton::clicked, this,
            [this] { tester_.start(manager_.config().host, manager_.config().port); });
    connect(&manager_, &UpstreamProxyManager::configChanged, this, &UpstreamProxySection::showConfig);
    connect(&tester_, &UpstreamConnectionTester::stateChanged, this, &UpstreamProxySection::showTestState);
    showConfig();
}

void UpstreamProxySection::commitPort() {
    bool ok = false;
    const qint64 port = port_->text().trimmed().toLongLong(&ok);
    UpstreamProxyConfig config = manager_.config();
    if (!ok || port == config.port) {
        // Text that is not a number is not a port: the field shows the stored one again.
        showText(port_, QString::number(config.port));
        return;
    }
    config.port = port;
    manager_.setConfig(config);
    tester_.reset();
    // The field keeps the focus, so the port in force is shown here: one that could not be stored is undone.
    showText(port_, QString::number(manager_.config().port));
}

void UpstreamProxySection::showConfig() {
    const UpstreamProxyConfig& config = manager_.config();
    if (enable_->isChecked() != config.enabled) {
        enable_->setChecked(config.enabled);
    }
    details_->setVisible(config.enabled);
    showText(host_, config.host);
    if (!port_->hasFocus()) {
        showText(port_, QString::number(config.port));
    }
    showText(username_, config.username);
    showText(password_, config.password);
    showText(bypass_, config.bypassHosts);
    showTestState();
}

void UpstreamProxySection::showTestState() {
    using State = UpstreamConnectionTester::State;
    const State state = tester_.state();
    QString icon = QStringLiteral("network");
    QColor tint = palette().color(QPalette::Highlight);
    if (state == State::testing) {
        icon = QStringLiteral("arrow.triangle.2.circlepath");
    } else if (state == State::success) {
        icon = QStringLiteral("checkmark.circle.fill");
        tint = QColor(0x34, 0xc7, 0x59);
    } else if (state == State::failure) {
        icon = QStringLiteral("xmark.circle.fill");
        tint = QColor(0xff, 0x3b, 0x30);
    }
    testButton_->setText(tester_.label());
    testButton_->setIcon(symbolIcon(icon, tint, 14));
    testButton_->setProperty("tint", tint.name());
    testButton_->setEnabled(!manager_.config().host.isEmpty() && state != State::testing);
    failure_->setText(state == State::failure ? tester_.failureText() : QString());
    failure_->setVisible(state == State::failure);
}
