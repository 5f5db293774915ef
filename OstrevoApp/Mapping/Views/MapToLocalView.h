#pragma once

#include "Mapping/MapLocalManager.h"
#include "Mapping/MapToLocalForm.h"

#include "Widgets/SheetFrame.h"

#include <functional>

class QButtonGroup;
class QVBoxLayout;
class QComboBox;
class QFrame;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QWidget;
class EntryReader;
class PlainTextEditor;
class ToggleSwitch;
namespace Platform {
class FileDialogs;
}

// The Map Local editor sheet: turns a captured exchange, a stored rule or a paused response into a mock.
// Writes nothing before Save; reads the core's fresher copy of the exchange twice, 0.48 s apart.
class MapToLocalView : public SheetFrame {
    Q_OBJECT

public:
    using MockCallback = std::function<void(const HttpResponse& mock)>;

    struct Services {
        MapLocalManager& store;
        // Reads the exchange as the core holds it now; none reads nothing.
        const EntryReader* reader;
        // Where the response file is chosen.
        Platform::FileDialogs& dialogs;
    };

    static constexpr int hydrationDelayMs = 480;
    // How far a source segment's label keeps from its border, as the app's buttons do.
    static constexpr int segmentInset = 12;
    static constexpr int sheetWidth = 640;
    // Between a section's fields.
    static constexpr int fieldSpacing = 14;

    MapToLocalView(MapToLocalForm::Inputs inputs, Services services,
                   MockCallback onSaveFromPausedResponseBreakpoint = {}, QWidget* parent = nullptr);

    // The traffic list's "Map to Local" / "Edit Map Local": the rule that answers the exchange, if any.
    static MapToLocalView* forCapturedExchange(const TrafficEntry& entry, Services services,
                                               QWidget* parent = nullptr);
    // The Mocks panel's Add Rule: a new mock of no captured exchange.
    static MapToLocalView* forNewMock(Services services, QWidget* parent = nullptr);
    // The paused-exchange editor's "Save as Map Local…": the paused response is the mock; Save hands the mock
    // to the callback when the rule is enabled.
    static MapToLocalView* forPausedResponse(const TrafficEntry& entry,
                                             MockCallback onSaveFromPausedResponseBreakpoint, Services services,
                                             QWidget* parent = nullptr);

    const MapToLocalForm& form() const { return form_; }
    // Shown when Save cannot save; empty otherwise.
    QString problemText() const;
    bool isSaveEnabled() const;
    // The Save action (also Ctrl+S); returns at once, finishing when a chosen file has been read.
    void saveMapping();
    // Hands a chosen file to the form as the file chooser would.
    void chooseFile(const QString& path);

signals:
    // The form was refilled from the core or from a chosen file.
    void formRefreshed();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void buildUi();
    QVBoxLayout* buildMatchingSection();
    QVBoxLayout* buildResponseSection();
    QHBoxLayout* buildSourceChooser();
    QHBoxLayout* buildResponseFields();
    QWidget* buildFilePathBlock();
    QWidget* buildBodyBlock();
    QHBoxLayout* buildHelpLine();
    void connectSave();
    void refreshFromForm();
    void refreshSourceParts();
    void runHydrationPass(bool last);
    void finishSave(const std::optional<MapToLocalForm::FileRead>& read);
    void showProblem(const QString& text);
    void openFilePicker();

    MapToLocalForm form_;
    Services services_;
    MockCallback onSaveFromPausedResponseBreakpoint_;
    bool hydrationStarted_ = false;
    bool saving_ = false;

    QLineEdit* nameField_ = nullptr;
    QLineEdit* urlField_ = nullptr;
    QLineEdit* bodyPatternField_ = nullptr;
    QComboBox* methodPicker_ = nullptr;
    QComboBox* matchPicker_ = nullptr;
    ToggleSwitch* enabledToggle_ = nullptr;
    QButtonGroup* sourceGroup_ = nullptr;
    QLabel* statusDot_ = nullptr;
    QLabel* statusText_ = nullptr;
    QLineEdit* statusCodeField_ = nullptr;
    QLineEdit* contentTypeField_ = nullptr;
    QWidget* filePathBlock_ = nullptr;
    QLabel* filePathLabel_ = nullptr;
    QWidget* bodyBlock_ = nullptr;
    PlainTextEditor* bodyEditor_ = nullptr;
    QPushButton* selectFileButton_ = nullptr;
    QLabel* helpText_ = nullptr;
    QLabel* problemLabel_ = nullptr;
    QPushButton* saveButton_ = nullptr;
};
