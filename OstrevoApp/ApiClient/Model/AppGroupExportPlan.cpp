#include "ApiClient/Model/AppGroupExportPlan.h"

#include "ApiClient/ImportExport/CapturedRequestImport.h"
#include "ApiClient/ImportExport/CurlImportParser.h"
#include "ApiClient/Model/ApiClientJson.h"
#include "ApiClient/Model/ApiClientUrl.h"
#include "Traffic/CurlCommand.h"
#include "Traffic/TrafficEntryDisplay.h"

#include <QHash>
#include <QSet>
#include <QUrl>
#include <QUuid>

#include <algorithm>
#include <cstdio>
#include <map>

namespace {

void logLine(const QString& line) {
    std::printf("%s\n", qPrintable(line));
    std::fflush(stdout);
}

struct ExportableRow {
    TrafficEntry entry;
    QString rawURL;
    QUrl normalizedURL;
    QString origin;
    QString host;
    CapturedTrafficExport::ExportEnvironmentProfile profile;
    bool isGraphQLLike = false;
    QString body;
};

std::optional<QUrl> exportURL(const TrafficEntry& entry) {
    const QString full = fullURL(entry.request, entry.host, entry.scheme).trimmed();
    std::optional<QUrl> url = ApiClientUrl::parse(full);
    if (!url || url->scheme().isEmpty()) {
        const QString scheme = entry.scheme.trimmed().toLower();
        const QString host = entry.host.trimmed();
        if (scheme.isEmpty() || host.isEmpty())
            return std::nullopt;
        QString path = entry.request.path;
        if (!path.startsWith(u'/'))
            path.prepend(u'/');
        url = ApiClientUrl::parse(scheme + QStringLiteral("://") + host + path);
    }
    if (!url || url->scheme().isEmpty() || url->host().trimmed().isEmpty())
        return std::nullopt;
    return url;
}

QString rowKeyBody(const QString& text) {
    if (text.size() >= 257)
        return QString::number(text.size()) + u'|' + text.left(128) + u'|' + text.right(128);
    return text;
}

// Replayable rows of the captured entries, once each; what is left out is counted in counts.
QList<ExportableRow> exportableRows(const QList<TrafficEntry>& entries, AppGroupExportPlan& counts) {
    using namespace CapturedTrafficExport;
    QList<ExportableRow> rows;
    QSet<QString> seenKeys;
    for (const TrafficEntry& entry : entries) {
        const QString method = entry.request.method.toUpper();
        if (method == QStringLiteral("CONNECT")) {
            ++counts.connectSkipped;
            continue;
        }
        const auto url = exportURL(entry);
        if (!url) {
            ++counts.malformedSkipped;
            continue;
        }
        // The bytes as sent, not a re-formatted view of them.
        const auto utf8 = CapturedRequestImport::strictUtf8(entry.request.body);
        const QString body = utf8.value_or(QString());
        const QString rawURL = url->toString(QUrl::FullyEncoded);
        const QString key = method + u'§' + rawURL + u'§' + rowKeyBody(body);
        if (seenKeys.contains(key)) {
            ++counts.duplicateSkipped;
            continue;
        }
        seenKeys.insert(key);
        if (!utf8)
            ++counts.binaryBodies;
        ExportableRow row{entry,
                          rawURL,
                          *url,
                          exportOrigin(*url),
                          url->host(QUrl::FullyDecoded).trimmed(),
                          ExportEnvironmentProfile::production,
                          isGraphQLLikeEntry(*url, entry.request),
                          body};
        const ProfileMatch match = exportProfilesForHost(row.host);
        row.profile = match.primary;
        if (match.matched.size() > 1) {
            QStringList matched;
            for (auto p : match.matched)
                matched << rawValue(p);
            logLine(QStringLiteral("[Quenloft][API Client] env-inference ambiguity host=") + row.host +
                    QStringLiteral(" matched=") + matched.join(u',') + QStringLiteral(" resolved=") +
                    rawValue(match.primary));
        }
        rows.append(row);
    }
    return rows;
}

// Each origin's base_url variable, per profile and overall, and each profile's main origin.
struct OriginVariables {
    QHash<QString, QString> variableOfOrigin;
    std::map<QString, QString> globalOriginOfVariable; // variable -> origin with most rows
    std::map<int, std::map<QString, QString>> profileOriginOfVariable;
    std::map<int, QString> primaryOrigin; // only profiles some row was inferred for
};

OriginVariables originVariables(const QList<ExportableRow>& rows) {
    using namespace CapturedTrafficExport;
    // Rows per origin, overall and per profile.
    QHash<QString, qint64> originRows;
    std::map<int, QHash<QString, qint64>> profileRows, profileNonGraph;
    for (const ExportableRow& r : rows) {
        originRows[r.origin] += 1;
        profileRows[static_cast<int>(r.profile)][r.origin] += 1;
        if (!r.isGraphQLLike)
            profileNonGraph[static_cast<int>(r.profile)][r.origin] += 1;
    }
    OriginVariables out;
    QHash<QString, QString>& variableOfOrigin = out.variableOfOrigin;
    std::map<QString, QString>& globalOriginOfVariable = out.globalOriginOfVariable;
    std::map<int, std::map<QString, QString>>& profileOriginOfVariable = out.profileOriginOfVariable;
    std::map<int, QString>& primaryOrigin = out.primaryOrigin;
    for (const auto profile : allProfiles()) {
        const int p = static_cast<int>(profile);
        if (!profileRows.count(p))
            continue;
        QStringList ranked = profileRows[p].keys();
        std::sort(ranked.begin(), ranked.end(), [&](const QString& a, const QString& b) {
            const qint64 ga = profileNonGraph[p].value(a), gb = profileNonGraph[p].value(b);
            if (ga != gb)
                return ga > gb;
            const qint64 ra = profileRows[p].value(a), rb = profileRows[p].value(b);
            if (ra != rb)
                return ra > rb;
            return a < b;
        });
        // Two origins of one profile with the same slug get distinct variables, so no request is sent to the
        // other host.
        QHash<QString, int> slugUse;
        for (const QString& origin : ranked) {
            const QString slug = originSlug(origin);
            const int n = ++slugUse[slug];
            const QString variable =
                QStringLiteral("base_url_") + slug + (n > 1 ? u'_' + QString::number(n) : QString());
            variableOfOrigin.insert(origin, variable);
            profileOriginOfVariable[p][variable] = origin;
            const auto g = globalOriginOfVariable.find(variable);
            if (g == globalOriginOfVariable.end() || originRows.value(origin) > originRows.value(g->second))
                globalOriginOfVariable[variable] = origin;
        }
        primaryOrigin[p] = ranked.first();
        logLine(QStringLiteral("[Quenloft][API Client] env profile=") + rawValue(profile) +
                QStringLiteral(" origins=") + ranked.join(QStringLiteral(", ")));
    }
    return out;
}

PostmanRequestDraft draftOf(const ExportableRow& r, const QString& variable, const QString& collectionName) {
    using namespace CapturedTrafficExport;
    PostmanRequestDraft d;
    d.id = QUuid::createUuid();
    const QString path = ApiClientUrl::decodedPath(r.normalizedURL);
    const QString method = r.entry.request.method.toUpper();
    d.name = (path.isEmpty() || path == QStringLiteral("/")) ? method : path;
    d.method = method;
    d.url = QStringLiteral("{{") + variable + QStringLiteral("}}") + pathQueryFragment(r.normalizedURL);
    d.folderHost = collectionName;
    if (r.normalizedURL.hasQuery()) {
        for (const auto& item : CurlImportParser::queryItems(r.normalizedURL.query(QUrl::FullyEncoded)))
            d.query.append(KVRow::make(item.name, item.value.value_or(QString())));
    }
    const HeaderMap headers = CapturedRequestImport::removingHeaderNames(
        r.entry.request.headers, CapturedRequestImport::transportHeaderNames());
    d.headers = makeEnabledRows(sortedHeaderPairs(headers));
    d.body = r.body;
    d.bodyType = inferDraftBodyType(d.headers, d.body, method);
    d.updatedAt = ApiClientJson::nowSecondsSince2001();
    return d;
}

} // namespace

AppGroupExportPlan AppGroupExportPlan::make(const QList<TrafficEntry>& entries,
                                            const QString& collectionName) {
    using namespace CapturedTrafficExport;
    AppGroupExportPlan plan;
    plan.total = entries.size();
    if (entries.isEmpty())
        return plan;

    const QList<ExportableRow> rows = exportableRows(entries, plan);
    if (rows.isEmpty()) {
        logLine(QStringLiteral(
                    "[Quenloft][API Client] App-group export skipped: no replayable rows after filtering. "
                    "total=%1 connectSkipped=%2 malformedSkipped=%3")
                    .arg(plan.total)
                    .arg(plan.connectSkipped)
                    .arg(plan.malformedSkipped));
        return plan;
    }

    OriginVariables origins = originVariables(rows);
    for (const ExportableRow& r : rows)
        plan.drafts.append(draftOf(r, origins.variableOfOrigin.value(r.origin), collectionName));
    for (const auto profile : allProfiles()) {
        const int p = static_cast<int>(profile);
        if (!origins.primaryOrigin.count(p))
            continue;
        QList<EnvVariable> variables{EnvVariable::make(QStringLiteral("base_url"), origins.primaryOrigin[p])};
        for (const auto& [variable, globalOrigin] : origins.globalOriginOfVariable) {
            const auto own = origins.profileOriginOfVariable[p].find(variable);
            variables.append(EnvVariable::make(
                variable, own != origins.profileOriginOfVariable[p].end() ? own->second : globalOrigin));
        }
        plan.environments.append({profile, variables});
    }
    return plan;
}
