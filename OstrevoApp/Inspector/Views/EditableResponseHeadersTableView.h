#pragma once

#include "Inspector/Binding.h"
#include "Inspector/Views/EditableHeaderRows.h"
#include "Traffic/CurlCommand.h"
#include "Traffic/TrafficEntry.h"

#include <QScrollArea>
#include <optional>

class QLabel;
class QLineEdit;
class QVBoxLayout;

// A paused response's status code and headers: the status row with its Code field, the duration when
// known, one editable row per header (all names kept), and "Add Header".
class EditableResponseHeadersTableView : public QScrollArea {
    Q_OBJECT

public:
    EditableResponseHeadersTableView(Binding<HttpResponse> response, Binding<QString> statusCodeText,
                                     std::optional<quint64> durationMs, QWidget* parent = nullptr);

    QLineEdit* codeField() const { return codeField_; }
    QLabel* reasonLabel() const { return reason_; }
    QLabel* statusDot() const { return dot_; }
    EditableHeaderField* field(const QString& name) const { return rows_->field(name); }
    void addHeader();
    // What the Code field shows: the typed text, else the response's code.
    QString readStatusCodeField() const;
    void writeStatusCodeField(const QString& typed);

private:
    void refresh();
    void refreshStatus();
    void writeValue(const QString& name, const QString& value);

    Binding<HttpResponse> response_;
    Binding<QString> statusCodeText_;
    QLineEdit* codeField_ = nullptr;
    QLabel* reason_ = nullptr;
    QLabel* dot_ = nullptr;
    QWidget* statusRow_ = nullptr;
    EditableHeaderRows* rows_ = nullptr;
    // Whether the owner redrew the rows on its own signal since the last write (so they are not drawn twice).
    bool refreshed_ = false;
};
