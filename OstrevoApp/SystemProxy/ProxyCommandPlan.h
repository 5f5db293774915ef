#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// The networksetup steps that set or clear the web and secure web proxies. One step is an argument vector:
// the verb, the service name, then plain values. A group runs its steps until one fails; every group runs.
// The same plan is rendered as shell text (what the log and the tests read) and is what actually runs,
// step by step, through the process runner: no shell ever interprets a service name.
struct ProxyCommandPlan {
    QList<QList<QStringList>> groups;

    static ProxyCommandPlan enable(const QString& host, const QString& port, const QStringList& services);
    static ProxyCommandPlan disable(const QStringList& services);
};

// What running a plan gave, as "bash -c" would have given it for the rendered text.
struct PlanRunResult {
    QString output; // standard output, then standard error, each joined; trimmed
    int status = 0; // that of the last group
};

namespace ProxyCommands {

inline constexpr const char* networksetup = "/usr/sbin/networksetup";
// Opens the root command: finds the console user and launchctl, and defines os_ns.
inline constexpr const char* rootPreamble =
    "OS_UID=$(stat -f '%u' /dev/console 2>/dev/null || echo 0); OS_LCTL=\"\"; for _l in "
    "/usr/bin/launchctl /bin/launchctl; do [ -x \"$_l\" ] && OS_LCTL=\"$_l\" && break; done; [ -z "
    "\"$OS_LCTL\" ] && command -v launchctl >/dev/null 2>&1 && OS_LCTL=$(command -v launchctl); echo "
    "\"OstrevoHelper: console_uid=${OS_UID} launchctl=${OS_LCTL:-missing}\" 1>&2; os_ns() { if [ "
    "\"${OS_UID}\" != \"0\" ] && [ -n \"${OS_LCTL}\" ]; then \"${OS_LCTL}\" asuser \"${OS_UID}\" "
    "/usr/sbin/networksetup \"$@\"; else /usr/sbin/networksetup \"$@\"; fi; }; ";

// Single-quoted for the shell; an apostrophe becomes '\''.
QString quotedServiceName(const QString& name);
// Groups "( a && b )" joined by "; "; the root form is the preamble and os_ns steps.
QString render(const ProxyCommandPlan& plan, bool root);
// Runs every step with the shell's meaning of the rendered text. A non-empty prefix (launchctl asuser uid)
// is put before networksetup on every step.
PlanRunResult run(const ProxyCommandPlan& plan, const QStringList& prefix = {});

} // namespace ProxyCommands
