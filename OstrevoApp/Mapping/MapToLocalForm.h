#pragma once

#include "Mapping/RequestMapping.h"
#include "Traffic/TrafficEntry.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <optional>

// Where a mock's body comes from.
enum class MockResponseSource { localFile, inlineBody };

QString mockResponseSourceText(MockResponseSource source); // "Local file" / "Inline body"
std::optional<MockResponseSource> mockResponseSourceFromText(const QString& text);

// The five values that fill the response half of the Map Local editor.
struct MockResponseForm {
    QString statusCode;
    QString contentType;
    QString bodyText;
    std::optional<QString> filePath;
    MockResponseSource source = MockResponseSource::inlineBody;

    bool operator==(const MockResponseForm& other) const = default;
};

// What the Map Local editor holds between its controls and Save: the rule half and the response half of the
// form, the fresher copy of the exchange read from the core, and the rules that turn a capture into form
// values. No widgets and no I/O; the sheet reads files and the core and hands the results in.
class MapToLocalForm {
public:
    struct Inputs {
        TrafficEntry entry;
        std::optional<RequestMapping> existingMapping;
        std::optional<HttpResponse> explicitMockCapture; // a paused response: never refilled from the core
        bool isFromPausedResponseBreakpoint = false;
    };

    // The outcome of Save: a rule to store, the mock for a paused response, or why nothing is saved.
    struct SaveResult {
        std::optional<RequestMapping> mapping;
        std::optional<HttpResponse> mockResponse;
        QString problem; // shown to the user; empty when the rule was built or nothing needs saying
    };

    // A local file's text as read for the form: nullopt text means it could not be read as UTF-8.
    struct FileRead {
        std::optional<QString> text;
        bool tooLarge = false;
    };

    static constexpr qint64 maxResponseFileBytes = 16 * 1024 * 1024;
    static constexpr qsizetype capturePrettyPrintLimit = 524288;

    explicit MapToLocalForm(Inputs inputs);

    const Inputs& inputs() const { return inputs_; }
    const TrafficEntry& effectiveEntry() const { return hydratedEntry ? *hydratedEntry : inputs_.entry; }

    // Rule half.
    QString ruleName;
    QString matchURL;
    QString httpMethod;
    MappingMatchMode matchMode = MappingMatchMode::Exact;
    bool includeSubpaths = false;
    bool mappingEnabled = true;
    QString bodyPattern;
    // Response half.
    MockResponseSource selectedOption = MockResponseSource::inlineBody;
    QString mockResponseText;
    std::optional<QString> selectedFilePath;
    QString statusCode;
    QString contentType;
    QString lastSyncedCaptureFingerprint;
    std::optional<TrafficEntry> hydratedEntry;

    // Stores typed text with typographic quotes straightened.
    void setMockResponseText(const QString& text);

    bool canSave() const;
    QStringList methodOptions() const;
    bool sourceStatusIsReady() const; // green when true, orange otherwise
    QString sourceStatusText() const;

    struct UrlParts {
        QString url;
        QString path;
        QString host;
    };
    UrlParts splitMatchURL() const;
    std::optional<HttpResponse> makeMockResponse(qint64 code, const QString& body) const;

    // Whether reading the core can still bring something: no explicit capture and no response body yet.
    bool wantsHydration() const;
    // Merges the core's copy over the effective entry and refills the form from it when its capture is new;
    // a new rule whose exchange came without its request body also gets its operation pattern from it.
    // Returns whether the form changed.
    bool applyHydration(const std::optional<TrafficEntry>& fromCore);
    // Copies a new capture into the form once; later sightings of the same capture leave the user's edits.
    // Returns whether the form changed.
    bool syncFormFromCapture(const TrafficEntry& entry);

    // The file chooser's answer: the file stays chosen; its text replaces the inline body when it reads.
    void applyChosenFile(const QString& path, const FileRead& read);
    // Builds the rule. fileRead is the chosen file as read at Save (ignored for the inline source).
    SaveResult buildMapping(const std::optional<FileRead>& fileRead, const QDateTime& now) const;

    static MockResponseForm responseFormFromMapping(const RequestMapping& mapping);
    static MockResponseForm responseFormFromCapture(const HttpResponse& response);
    static QString captureFingerprint(const TrafficEntry& entry);
    static QString graphQLOperationBodyPattern(const HttpRequest& request);
    static QString statusReasonPhrase(qint64 code);
    static QString straightenQuotes(const QString& text);
    // A whole decimal integer: optional sign, ASCII digits, no blanks, within 64 bits.
    static std::optional<qint64> parseStatusCode(const QString& text);
    // Base64 of method, "-", url, and "-" with the trimmed body pattern when there is one.
    static QString newMappingId(const QString& method, const QString& url, const QString& trimmedBodyPattern);
    static qsizetype characterCount(const QString& text);
    // Reads a file for the form: at most maxResponseFileBytes, whole, as UTF-8. Blocking; call off the main
    // thread.
    static FileRead readResponseFile(const QString& path);

private:
    void applyResponseForm(const MockResponseForm& form);
    // A new rule's operation pattern from the first request body seen; false when the form kept its own.
    bool fillOperationPattern(const HttpRequest& request);

    Inputs inputs_;
    bool operationPatternPending_ = false;
};
