#include "ApiClient/Model/EnvironmentManager.h"

#include "ApiClient/ImportExport/CapturedTrafficExport.h"
#include "ApiClient/ImportExport/CollectionScope.h"
#include "ApiClient/Model/ApiClientJson.h"
#include "ApiClient/Model/ApiClientUrl.h"
#include "Platform/RuleFile.h"
#include "Platform/SaveFailures.h"
#include "Platform/UserDefaults.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QSet>

using nlohmann::json;

EnvironmentManager::EnvironmentManager(const QString& folder, Platform::UserDefaults& settings,
                                       QObject* parent)
    : QObject(parent), settings_(settings) {
    QDir().mkpath(folder);
    saveURL_ = QDir(folder).filePath(QStringLiteral("api-environments.json"));
    globalsURL_ = QDir(folder).filePath(QStringLiteral("api-globals.json"));
    load();
}

void EnvironmentManager::setEnvironments(const QList<ApiEnvironment>& environments) {
    environments_ = environments;
    emit environmentsChanged();
}

void EnvironmentManager::setGlobals(const QList<EnvVariable>& globals) {
    globals_ = globals;
    emit globalsChanged();
}

namespace {
// nullopt: missing; the bool says whether the file existed but could not be read.
std::optional<json> readJsonFile(const QString& path, bool& unreadable) {
    unreadable = false;
    QFile file(path);
    if (!file.exists())
        return std::nullopt;
    if (!file.open(QIODevice::ReadOnly)) {
        unreadable = true;
        return std::nullopt;
    }
    const json value = json::parse(file.readAll().toStdString(), nullptr, false);
    if (value.is_discarded()) {
        unreadable = true;
        return std::nullopt;
    }
    return value;
}
} // namespace

void EnvironmentManager::load() {
    bool unreadable = false;
    if (const auto value = readJsonFile(saveURL_, unreadable)) {
        if (const auto list = ApiEnvironment::listFromJson(*value)) {
            environments_ = *list;
            if (migrateBaseURLVariables())
                saveEnvironments();
        } else {
            environmentsFileUnreadable_ = true;
        }
    } else {
        environmentsFileUnreadable_ = unreadable;
    }
    if (const auto value = readJsonFile(globalsURL_, unreadable)) {
        if (const auto list = EnvVariable::listFromJson(*value))
            globals_ = *list;
        else
            globalsFileUnreadable_ = true;
    } else {
        globalsFileUnreadable_ = unreadable;
    }
    const QString stored = settings_.string(activeEnvKey);
    if (!stored.isEmpty())
        activeEnvironmentID_ = ApiClientJson::uuidFromText(stored);
}

std::optional<ApiEnvironment> EnvironmentManager::activeEnvironment() const {
    if (!activeEnvironmentID_)
        return std::nullopt;
    for (const ApiEnvironment& e : environments_) {
        if (e.id == *activeEnvironmentID_)
            return e;
    }
    return std::nullopt;
}

QList<ApiEnvironment> EnvironmentManager::environmentsInScope(const std::optional<QString>& scopeKey) const {
    const auto wanted = CollectionScope::normalizedCollectionScopeKey(scopeKey);
    QList<ApiEnvironment> out;
    for (const ApiEnvironment& e : environments_) {
        if (CollectionScope::normalizedCollectionScopeKey(e.collectionScopeKey) == wanted)
            out.append(e);
    }
    return out;
}

void EnvironmentManager::setActiveEnvironment(const std::optional<QUuid>& id) {
    activeEnvironmentID_ = id;
    if (id)
        settings_.setValue(activeEnvKey, ApiClientJson::uuidText(*id));
    else
        settings_.remove(activeEnvKey);
    emit activeEnvironmentIDChanged();
}

void EnvironmentManager::updateEnvironment(const ApiEnvironment& environment) {
    for (ApiEnvironment& e : environments_) {
        if (e.id == environment.id) {
            e = environment;
            emit environmentsChanged();
            saveEnvironments();
            return;
        }
    }
}

ApiEnvironment EnvironmentManager::addEnvironment(const QString& name,
                                                  const std::optional<QString>& scopeKey) {
    ApiEnvironment env;
    env.name = name;
    env.collectionScopeKey = CollectionScope::normalizedCollectionScopeKey(scopeKey);
    environments_.append(env);
    emit environmentsChanged();
    saveEnvironments();
    return env;
}

void EnvironmentManager::deleteEnvironment(const QUuid& id) {
    environments_.removeIf([&](const ApiEnvironment& e) { return e.id == id; });
    emit environmentsChanged();
    // The stored choice goes too, so a later start does not carry a dangling id.
    if (activeEnvironmentID_ == id)
        setActiveEnvironment(std::nullopt);
    saveEnvironments();
}

void EnvironmentManager::writeOwnerOnly(const QString& path, const QByteArray& data, bool& setAsideFirst) {
    if (setAsideFirst && QFile::exists(path)) {
        // A file we could not read is kept for the user rather than overwritten.
        const QString aside =
            path + QStringLiteral(".corrupt-") + QString::number(QDateTime::currentSecsSinceEpoch());
        QFile::remove(aside);
        if (!QFile::rename(path, aside)) {
            Platform::SaveFailures::report(path,
                                           QStringLiteral("the unreadable file could not be moved aside"));
            return;
        }
    }
    setAsideFirst = false;
    Platform::RuleFile::writeOwnerOnly(path, data);
}

QMap<QString, QString> EnvironmentManager::activeVariableValues() const {
    const auto env = activeEnvironment();
    return env ? ::enabledVariableValues(env->variables) : QMap<QString, QString>();
}

QMap<QString, QString> EnvironmentManager::globalVariableValues() const {
    return ::enabledVariableValues(globals_);
}

void EnvironmentManager::setVariable(const QString& name, const QString& value, bool toGlobals) {
    const QString trimmed = name.trimmed();
    qsizetype envIndex = -1;
    if (!toGlobals && activeEnvironmentID_) {
        for (qsizetype i = 0; i < environments_.size(); ++i) {
            if (environments_[i].id == *activeEnvironmentID_) {
                envIndex = i;
                break;
            }
        }
    }
    QList<EnvVariable>& list = envIndex >= 0 ? environments_[envIndex].variables : globals_;
    const QString wanted = trimmed.toLower();
    QList<qsizetype> matches;
    for (qsizetype i = 0; i < list.size(); ++i) {
        if (list[i].key.trimmed().toLower() == wanted)
            matches.append(i);
    }
    if (matches.isEmpty()) {
        EnvVariable variable;
        variable.id = QUuid::createUuid();
        variable.key = trimmed;
        variable.value = value;
        variable.isEnabled = true;
        variable.isSecret = false;
        list.append(variable);
    } else {
        list[matches.first()].key = trimmed;
        list[matches.first()].value = value;
        for (qsizetype m = matches.size() - 1; m >= 1; --m)
            list.removeAt(matches[m]);
    }
    if (envIndex >= 0) {
        emit environmentsChanged();
        saveEnvironments();
    } else {
        emit globalsChanged();
        saveGlobals();
    }
}

QString EnvironmentManager::baseURLSourceDescription(const QString& pickerName) const {
    const QString key = QStringLiteral("base_url");
    if (const QString v = activeVariableValues().value(key); !v.isEmpty())
        return QStringLiteral("active environment (") + pickerName + QStringLiteral(") -> ") + v;
    if (const QString v = globalVariableValues().value(key); !v.isEmpty())
        return QStringLiteral("globals -> ") + v;
    return QStringLiteral("not set");
}

void EnvironmentManager::saveEnvironments() {
    writeOwnerOnly(saveURL_, QByteArray::fromStdString(ApiEnvironment::listToJson(environments_).dump()),
                   environmentsFileUnreadable_);
}

void EnvironmentManager::saveGlobals() {
    writeOwnerOnly(globalsURL_, QByteArray::fromStdString(EnvVariable::listToJson(globals_).dump()),
                   globalsFileUnreadable_);
}

bool EnvironmentManager::migrateBaseURLVariables() {
    bool changed = false;
    for (ApiEnvironment& env : environments_) {
        QList<EnvVariable> result;
        QSet<QString> seen;
        for (const EnvVariable& v : env.variables) {
            EnvVariable candidate = v;
            if (v.key.startsWith(QStringLiteral("base_url_"))) {
                const QString trimmed = v.value.trimmed();
                if (ApiClientUrl::parseAbsolute(trimmed)) {
                    const QString renamed =
                        QStringLiteral("base_url_") + CapturedTrafficExport::originSlug(trimmed);
                    // Rename only into a free key, so no other variable's value is lost.
                    const bool taken = std::any_of(env.variables.begin(), env.variables.end(),
                                                   [&](const EnvVariable& o) { return o.key == renamed; }) ||
                                       seen.contains(renamed);
                    if (!taken || renamed == v.key)
                        candidate.key = renamed;
                }
            }
            if (seen.contains(candidate.key)) {
                // Only an exact repeat (same key and value) is dropped; anything else stays.
                const bool exactRepeat =
                    std::any_of(result.begin(), result.end(), [&](const EnvVariable& kept) {
                        return kept.key == candidate.key && kept.value == candidate.value;
                    });
                if (exactRepeat)
                    continue;
            }
            seen.insert(candidate.key);
            result.append(candidate);
        }
        if (result != env.variables) {
            env.variables = result;
            changed = true;
        }
    }
    emit environmentsChanged();
    return changed;
}

void EnvironmentManager::mergeImported(const std::optional<QList<ApiEnvironment>>& incoming,
                                       const std::optional<QList<EnvVariable>>& globals) {
    using CollectionScope::normalizedCollectionScopeKey;
    if (incoming) {
        for (ApiEnvironment env : *incoming) {
            qsizetype found = -1;
            for (qsizetype i = 0; i < environments_.size(); ++i) {
                if (environments_[i].id == env.id) {
                    found = i;
                    break;
                }
            }
            if (found < 0) {
                const QString name = env.name.trimmed().toLower();
                const auto scope = normalizedCollectionScopeKey(env.collectionScopeKey);
                for (qsizetype i = 0; i < environments_.size(); ++i) {
                    if (environments_[i].name.trimmed().toLower() == name &&
                        normalizedCollectionScopeKey(environments_[i].collectionScopeKey) == scope) {
                        found = i;
                        break;
                    }
                }
            }
            if (found >= 0) {
                env.id = environments_[found].id;
                for (EnvVariable& v : env.variables)
                    v.id = QUuid::createUuid();
                environments_[found] = env;
            } else {
                environments_.append(env);
            }
        }
        emit environmentsChanged();
        saveEnvironments();
    }
    if (globals) {
        for (EnvVariable v : *globals) {
            if (v.key.trimmed().isEmpty())
                continue;
            v.id = QUuid::createUuid();
            auto it = std::find_if(globals_.begin(), globals_.end(),
                                   [&](const EnvVariable& g) { return g.key == v.key; });
            if (it != globals_.end()) {
                it->value = v.value;
                it->isEnabled = v.isEnabled;
            } else {
                globals_.append(v);
            }
        }
        emit globalsChanged();
        saveGlobals();
    }
}

QString substituteVariables(const QMap<QString, QString>& primary, const QMap<QString, QString>& fallback,
                            const QString& input) {
    if (input.isEmpty())
        return input;
    QString text = input;
    qsizetype pos = 0;
    while (pos < text.size()) {
        const qsizetype open = text.indexOf(QStringLiteral("{{"), pos);
        if (open < 0)
            break;
        const qsizetype close = text.indexOf(QStringLiteral("}}"), open + 2);
        if (close < 0) {
            pos = open + 2;
            continue;
        }
        QString name = text.mid(open + 2, close - open - 2);
        qsizetype b = 0;
        qsizetype e = name.size();
        while (b < e && (name[b] == u' ' || name[b] == u'\t'))
            ++b;
        while (e > b && (name[e - 1] == u' ' || name[e - 1] == u'\t'))
            --e;
        name = name.mid(b, e - b);
        std::optional<QString> value;
        if (primary.contains(name))
            value = primary.value(name);
        else if (fallback.contains(name))
            value = fallback.value(name);
        if (value) {
            text.replace(open, close + 2 - open, *value);
            pos = open + value->size();
        } else {
            pos = close + 2;
        }
    }
    return text;
}
