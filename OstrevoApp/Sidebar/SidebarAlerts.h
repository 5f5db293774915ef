#pragma once

#include <QString>
#include <QStringList>

#include <memory>

class QWidget;

// Modal alerts of the sidebar, behind an interface so tests can answer them.
class SidebarAlerts {
public:
    enum class Style { warning, informational };

    virtual ~SidebarAlerts() = default;
    // The index of the button chosen; with no buttons given the alert has only its default button.
    virtual int run(Style style, const QString& message, const QString& informativeText,
                    const QStringList& buttons) = 0;

    // Message boxes over the active window.
    static std::shared_ptr<SidebarAlerts> messageBoxes();
};
