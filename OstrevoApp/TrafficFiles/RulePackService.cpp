#include "TrafficFiles/RulePackService.h"

#include "Navigation/NavigationManager.h"
#include "Platform/FileDialogs.h"
#include "Platform/MainThread.h"
#include "Platform/RuleFile.h"
#include "Platform/SaveFailures.h"
#include "TrafficFiles/RulePackBuilder.h"
#include "TrafficFiles/RulePackDecoder.h"
#include "TrafficFiles/RulePackEncoder.h"
#include "TrafficFiles/RulePackError.h"
#include "TrafficFiles/RulePackKinds.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QUrl>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <unistd.h>

namespace {

// Packs carry rewrite headers, which often hold credentials.
constexpr QFileDevice::Permissions ownerOnlyFolder =
    QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;

QString defaultExportFolder() {
    return QDir(QDir::tempPath()).filePath(QStringLiteral("ostrevo-rule-packs-%1").arg(::getuid()));
}

// The folder must be ours alone: in a shared temporary folder someone else could have made it first.
std::optional<QString> preparePrivateFolder(const QString& folder) {
    // Made private from the start, so no one can open it before its permissions are narrowed.
    if (!QFileInfo(folder).isSymLink() && !QFileInfo::exists(folder) &&
        !(QDir().mkpath(QFileInfo(folder).absolutePath()) && QDir().mkdir(folder, ownerOnlyFolder))) {
        return QStringLiteral("Could not create the folder %1.").arg(folder);
    }
    const QFileInfo info(folder);
    if (info.isSymLink() || !info.isDir() || info.ownerId() != ::getuid()) {
        return QStringLiteral("The folder %1 does not belong to you.").arg(folder);
    }
    if (!QFile::setPermissions(folder, ownerOnlyFolder)) {
        return QStringLiteral("Could not make the folder %1 private.").arg(folder);
    }
    return std::nullopt;
}

struct ReplaceStep {
    RulePackStep step;
    std::function<void(RulePackStepDone)> run;
};

// Runs the steps from `from` on, in order, while the service lives. Applying stops at the first failure;
// restoring goes through every step and reports nothing. A step that answers while it runs is followed from
// this loop, outside its quiet scope, so a later unchecked step still tells its own failures.
void runReplaceSteps(QPointer<const QObject> service, std::shared_ptr<const std::vector<ReplaceStep>> steps,
                     std::size_t from, bool restoring, RulePackStepDone done) {
    for (std::size_t i = from; i < steps->size(); ++i) {
        struct Answer {
            bool running = true;
            std::optional<std::optional<QString>> error;
        };
        auto answer = std::make_shared<Answer>();
        {
            // A failed save is told once, in the import's own alert.
            std::optional<Platform::SaveFailures::Quiet> quiet;
            if ((*steps)[i].step != RulePackStep::unchecked) {
                quiet.emplace();
            }
            (*steps)[i].run([=](std::optional<QString> error) {
                if (answer->running) {
                    answer->error = std::move(error);
                    return;
                }
                if (!service) {
                    return;
                }
                if (error && !restoring) {
                    done(error);
                    return;
                }
                runReplaceSteps(service, steps, i + 1, restoring, done);
            });
        }
        answer->running = false;
        if (!answer->error) {
            return; // the step's answer goes on from there
        }
        if (*answer->error && !restoring) {
            done(*answer->error);
            return;
        }
    }
    done(std::nullopt);
}

QString mapRemoteDestination(const MapRemoteRule& rule) {
    QString destination = rule.destinationScheme + QStringLiteral("://") + rule.destinationHost;
    if (rule.destinationPort) {
        destination += QLatin1Char(':') + QString::number(*rule.destinationPort);
    }
    return rule.sourcePattern + QStringLiteral(" \u2192 ") + destination;
}

} // namespace

RulePackService::RulePackService(RuleSetStores stores, NavigationManager& navigation,
                                 Platform::FileDialogs& dialogs, QObject* parent)
    : QObject(parent), stores_(std::move(stores)), navigation_(navigation), dialogs_(dialogs),
      clock_([] { return QDateTime::currentDateTimeUtc(); }), exportFolder_(defaultExportFolder()) {}

QString RulePackService::exportFileName(const QDateTime& moment) {
    QString stamp = moment.toUTC().toString(Qt::ISODate); // seconds only, "Z" for UTC
    stamp.replace(QLatin1Char(':'), QLatin1Char('-'));
    return QStringLiteral("Quenloft-Rules-") + stamp + QStringLiteral(".quenpack");
}

void RulePackService::exportRulePack() {
    std::variant<QuenloftRulePack, RulePackError> built = buildRulePack(stores_);
    if (const auto* error = std::get_if<RulePackError>(&built)) {
        presentRulePackExportError(dialogs_, error->description());
        return;
    }
    std::variant<QByteArray, QString> encoded =
        makeRulePackEncoder().encodeForExport(std::get<QuenloftRulePack>(built));
    if (const auto* error = std::get_if<QString>(&encoded)) {
        presentRulePackExportError(dialogs_, *error);
        return;
    }
    if (std::optional<QString> error = writeRulePackForSharing(std::get<QByteArray>(encoded))) {
        presentRulePackExportError(dialogs_, *error);
    }
}

std::optional<QString> RulePackService::writeRulePackForSharing(const QByteArray& bytes) {
    if (std::optional<QString> error = preparePrivateFolder(exportFolder_)) {
        return error;
    }
    const QString name = exportFileName(clock_());
    const QString path = QDir(exportFolder_).filePath(name);
    QString error;
    {
        // The export's own alert tells the user.
        const Platform::SaveFailures::Quiet quiet;
        if (!Platform::RuleFile::writeOwnerOnly(path, bytes, &error)) {
            return error;
        }
    }
    RulePackShareSession session;
    session.id = QUuid::createUuid();
    session.fileURL = QUrl::fromLocalFile(path);
    session.byteCount = bytes.size();
    session.displayFileName = name;
    navigation_.setRulePackShareSession(session);
    return std::nullopt;
}

void RulePackService::importRulePack(const QByteArray& data, ImportDone done) {
    queue_.append(PendingImport{data, std::move(done)});
    if (!importing_) {
        startNextImport();
    }
}

void RulePackService::startNextImport() {
    if (queue_.isEmpty()) {
        importing_ = false;
        return;
    }
    importing_ = true;
    const PendingImport job = queue_.takeFirst();
    std::variant<QuenloftRulePack, RulePackError> decoded = decodeRulePack(job.data);
    if (const auto* error = std::get_if<RulePackError>(&decoded)) {
        finishImport(job.done, {ImportResult::Status::failed, error->description()});
        return;
    }
    const QuenloftRulePack pack = std::get<QuenloftRulePack>(std::move(decoded));
    if (!consent_) {
        finishImport(job.done, {ImportResult::Status::cancelled, {}});
        return;
    }
    QPointer<RulePackService> self(this);
    afterRuleStoresLoad([self, pack, done = job.done] {
        if (self) {
            self->askConsent(pack, done);
        }
    });
}

void RulePackService::afterRuleStoresLoad(std::function<void()> then) {
    // A pack opened at launch comes before the breakpoint list the core has announced has landed (it is
    // posted, and lands before what is posted next) and before the Map Local load has answered; the
    // confirmation must count what the stores really hold.
    MapLocalManager& mapLocal = stores_.mapLocal;
    if (!mapLocal.isLoading()) {
        Platform::postMainWeak(this, std::move(then));
        return;
    }
    connect(
        &mapLocal, &MapLocalManager::mappingsLoaded, this,
        [this, then = std::move(then)] { Platform::postMainWeak(this, then); }, Qt::SingleShotConnection);
}

void RulePackService::askConsent(const QuenloftRulePack& pack, const ImportDone& done) {
    if (!consent_) {
        finishImport(done, {ImportResult::Status::cancelled, {}});
        return;
    }
    QPointer<RulePackService> self(this);
    consent_->ask(consentRequest(pack, captureRuleSets()), [self, pack, done](
                                                               std::optional<RulePackConsentAnswer> answer) {
        if (!self) {
            return;
        }
        if (!answer) {
            self->finishImport(done, {ImportResult::Status::cancelled, {}});
            return;
        }
        // Captured only now: the rules may have changed while the user was reading.
        auto captured = std::make_shared<QuenloftRulePack>(self->captureRuleSets());
        self->replaceRuleSets(
            applyConsent(pack, *answer), false, [self, captured, done](std::optional<QString> error) {
                if (!self) {
                    return;
                }
                if (!error) {
                    emit self->rulePackImported();
                    self->finishImport(done, {ImportResult::Status::imported, {}});
                    return;
                }
                self->replaceRuleSets(*captured, true, [self, done, error](std::optional<QString>) {
                    if (self) {
                        self->finishImport(done, {ImportResult::Status::failed, *error});
                    }
                });
            });
    });
}

void RulePackService::finishImport(const ImportDone& done, const ImportResult& result) {
    if (done) {
        done(result);
    }
    startNextImport();
}

void RulePackService::replaceRuleSets(const QuenloftRulePack& pack, bool restoring, StepDone done) {
    auto steps = std::make_shared<std::vector<ReplaceStep>>();
    forEachRulePackKind([&](const auto& kind) {
        steps->push_back(
            {kind.step, [stores = stores_, replace = kind.replace, rules = pack.*kind.list](
                            RulePackStepDone next) { replace(stores, rules, std::move(next)); }});
    });
    runReplaceSteps(this, std::move(steps), 0, restoring, std::move(done));
}

QuenloftRulePack RulePackService::captureRuleSets() const {
    QuenloftRulePack sets;
    forEachRulePackKind([&](const auto& kind) { sets.*kind.list = kind.current(stores_); });
    return sets;
}

RulePackConsentRequest RulePackService::consentRequest(const QuenloftRulePack& incoming,
                                                       const QuenloftRulePack& current) {
    RulePackConsentRequest request;
    forEachRulePackKind([&](const auto& kind) {
        request.counts.append(
            {QLatin1String(kind.countLabel), (current.*kind.list).size(), (incoming.*kind.list).size()});
    });
    for (const ScriptRule& rule : incoming.scriptRules) {
        request.scriptNames.append(rule.name.isEmpty() ? QStringLiteral("Untitled") : rule.name);
    }
    for (const MapRemoteRule& rule : incoming.mapRemoteRules) {
        request.mapRemoteDestinations.append(mapRemoteDestination(rule));
    }
    request.unknownKinds = incoming.unknownKinds;
    for (const RequestMapping& mapping : incoming.requestMappings) {
        if (mapping.responseFilePath && !mapping.responseFilePath->isEmpty()) {
            request.localFilePaths.append(*mapping.responseFilePath);
        }
    }
    return request;
}

QuenloftRulePack RulePackService::applyConsent(QuenloftRulePack pack, const RulePackConsentAnswer& answer) {
    if (!answer.enableScripts) {
        for (ScriptRule& rule : pack.scriptRules) {
            rule.isEnabled = false;
        }
    }
    if (!answer.serveLocalFiles) {
        for (RequestMapping& mapping : pack.requestMappings) {
            mapping.responseFilePath.reset();
        }
    }
    return pack;
}

void RulePackService::presentRulePackExportError(Platform::FileDialogs& dialogs, const QString& description) {
    Platform::AlertOptions alert;
    alert.messageText = QStringLiteral("Could not export rule pack");
    alert.informativeText = description;
    alert.critical = true;
    dialogs.showAlert(alert);
}

void RulePackService::presentRulePackImportSuccess(Platform::FileDialogs& dialogs) {
    Platform::AlertOptions alert;
    alert.messageText = QStringLiteral("Rule pack imported");
    alert.informativeText =
        QStringLiteral("Map Remote, rewrite, block, script, breakpoint, and Map Local rules "
                       "were replaced with the pack contents.");
    dialogs.showAlert(alert);
}

void RulePackService::presentRulePackImportError(Platform::FileDialogs& dialogs, const QString& description) {
    Platform::AlertOptions alert;
    alert.messageText = QStringLiteral("Could not import rule pack");
    alert.informativeText = description;
    alert.critical = true;
    dialogs.showAlert(alert);
}
