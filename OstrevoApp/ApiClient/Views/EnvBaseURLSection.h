#pragma once

#include "ApiClient/Views/EnvVariablesBinding.h"

#include <QFrame>

class QLineEdit;

// The card that owns the "base_url" variable of a list: trimmed on write, removed when emptied.
class EnvBaseURLSection : public QFrame {
    Q_OBJECT

public:
    static inline const QString baseURLKey = QStringLiteral("base_url");

    EnvBaseURLSection(EnvVariablesBinding variables, std::function<void()> onUpdate,
                      QWidget* parent = nullptr);

    // The list after the field's text changed to text.
    static QList<EnvVariable> writingBaseURL(QList<EnvVariable> variables, const QString& text);
    static QString baseURL(const QList<EnvVariable>& variables);

    QLineEdit* field() const { return field_; }
    // Shows the bound value unless the field already holds it (possibly with the spaces being typed).
    void refresh();

private:
    EnvVariablesBinding variables_;
    std::function<void()> onUpdate_;
    QLineEdit* field_ = nullptr;
};
