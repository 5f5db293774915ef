#include "TrafficFiles/HarDiffReport.h"

#include "TrafficFiles/HarImport.h"

#include <QStringList>

#include <map>
#include <string>

namespace {

// Keys as UTF-8 so the map's byte order is code-point order.
using Groups = std::map<std::string, QList<TrafficEntry>>;

std::string harEndpointKey(const TrafficEntry& entry) {
    return (entry.request.method.toUpper() + QLatin1Char(' ') + entry.request.url).toStdString();
}

Groups group(const QList<TrafficEntry>& entries) {
    Groups groups;
    for (const auto& entry : entries) {
        groups[harEndpointKey(entry)].append(entry);
    }
    return groups;
}

std::optional<int> statusOf(const TrafficEntry& entry) {
    if (!entry.response) {
        return std::nullopt;
    }
    return entry.response->statusCode;
}

QStringList onlyIn(const Groups& from, const Groups& other) {
    QStringList keys;
    for (const auto& [key, list] : from) {
        if (!other.count(key)) {
            keys.append(QString::fromStdString(key));
        }
    }
    return keys;
}

void appendSection(QStringList& lines, const QString& title, const QStringList& keys) {
    if (keys.isEmpty()) {
        return;
    }
    lines.append(title);
    for (qsizetype i = 0; i < keys.size() && i < 100; ++i) {
        lines.append(QStringLiteral("- ") + keys[i]);
    }
    lines.append(QString());
}

} // namespace

QString harDiffReport(const QByteArray& first, const QByteArray& second) {
    const QList<TrafficEntry> a = trafficEntriesFromHar(first);
    const QList<TrafficEntry> b = trafficEntriesFromHar(second);
    const Groups groupsA = group(a);
    const Groups groupsB = group(b);

    const QStringList onlyA = onlyIn(groupsA, groupsB);
    const QStringList onlyB = onlyIn(groupsB, groupsA);
    qsizetype inBoth = 0;
    qsizetype statusChanged = 0;
    qsizetype durationChanged = 0;
    for (const auto& [key, listA] : groupsA) {
        auto it = groupsB.find(key);
        if (it == groupsB.end()) {
            continue;
        }
        ++inBoth;
        const TrafficEntry& x = listA.first();
        const TrafficEntry& y = it->second.first();
        if (statusOf(x) != statusOf(y)) {
            ++statusChanged;
        }
        if (x.durationMs.value_or(0) != y.durationMs.value_or(0)) {
            ++durationChanged;
        }
    }

    QStringList lines;
    lines << QStringLiteral("# HAR Diff Report") << QString()
          << QStringLiteral("- A entries: %1").arg(a.size())
          << QStringLiteral("- B entries: %1").arg(b.size())
          << QStringLiteral("- Unique endpoints in A: %1").arg(groupsA.size())
          << QStringLiteral("- Unique endpoints in B: %1").arg(groupsB.size())
          << QStringLiteral("- Only in A: %1").arg(onlyA.size())
          << QStringLiteral("- Only in B: %1").arg(onlyB.size())
          << QStringLiteral("- In both: %1").arg(inBoth)
          << QStringLiteral("- Status changed (same method+URL key): %1").arg(statusChanged)
          << QStringLiteral("- Duration changed (same method+URL key): %1").arg(durationChanged) << QString()
          << QStringLiteral("## Endpoint key format") << QStringLiteral("`METHOD URL`") << QString();
    appendSection(lines, QStringLiteral("## Only in A (first 100)"), onlyA);
    appendSection(lines, QStringLiteral("## Only in B (first 100)"), onlyB);
    return lines.join(QLatin1Char('\n'));
}
