#pragma once

#include <QString>

#include <variant>

class AppGroupNode;

// One line of the All-apps outline's context menu: a separator, or a titled action with the row it acts on.
struct OutlineMenuItem {
    enum class Action {
        none,
        enableSslForGroup,
        disableSslForGroup,
        enableSslForHost,
        disableSslForHost,
        pinGroup,
        unpinGroup,
        pinHost,
        unpinHost,
        enableBreakPointForGroup,
        disableBreakPointForGroup,
        enableBreakPointForHost,
        disableBreakPointForHost,
        exportAppGroupAsApiCollection
    };
    using Represented = std::variant<std::monostate, AppGroupNode*, QString>;

    QString title;
    Action action = Action::none;
    Represented represented;
    bool separator = false;

    static OutlineMenuItem divider() { return {{}, Action::none, {}, true}; }
    bool operator==(const OutlineMenuItem& other) const = default;
};
