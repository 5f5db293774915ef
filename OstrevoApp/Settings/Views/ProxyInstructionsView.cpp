#include "Settings/Views/ProxyInstructionsView.h"

#include "Platform/PlatformTexts.h"
#include "Settings/Views/InstructionSheet.h"

#include <QLabel>
#include <QVBoxLayout>

ProxyInstructionsView::ProxyInstructionsView(quint16 port, QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("proxyInstructionsView"));
    setWindowTitle(QStringLiteral("Proxy Setup"));
    InstructionSheet sheet(this);
    done_ = sheet.doneButton();
    QWidget* content = sheet.content();
    QVBoxLayout* column = sheet.column();
    auto* heading = new QLabel(QStringLiteral("Proxy Configuration"), content);
    QFont headingFont = heading->font();
    headingFont.setPointSizeF(headingFont.pointSizeF() * 1.5);
    headingFont.setBold(true);
    heading->setFont(headingFont);
    column->addWidget(heading);
    auto* intro =
        new QLabel(QStringLiteral("To intercept traffic from other apps, you need to configure your "
                                  "device to use this proxy server."),
                   content);
    intro->setWordWrap(true);
    QPalette secondary = intro->palette();
    secondary.setColor(QPalette::WindowText, secondary.color(QPalette::PlaceholderText));
    intro->setPalette(secondary);
    column->addWidget(intro);

    auto* section = new QVBoxLayout;
    section->setSpacing(16);
    auto* title = new QLabel(Platform::platformText(QStringLiteral("macOS Proxy Configuration")), content);
    QFont headline = title->font();
    headline.setBold(true);
    title->setFont(headline);
    section->addWidget(title);
    auto* steps = new QVBoxLayout;
    steps->setSpacing(12);
    const QStringList texts = {
        QStringLiteral("Make sure Quenloft is running"),
        QStringLiteral("Go to System Settings > Network"),
        QStringLiteral("Select your active network connection"),
        QStringLiteral("Click 'Details...' or 'Advanced...'"),
        QStringLiteral("Go to the 'Proxies' tab"),
        QStringLiteral("Check 'Web Proxy (HTTP)'"),
        QStringLiteral("Enter Server: localhost"),
        QStringLiteral("Enter Port: ") + QString::number(port),
        QStringLiteral("Check 'Secure Web Proxy (HTTPS)'"),
        QStringLiteral("Enter the same server and port"),
        QStringLiteral("Click 'OK' to save"),
    };
    sheet.addSteps(steps, texts);
    section->addLayout(steps);
    column->addLayout(section);
    sheet.finish();
    resize(520, 560);
}
