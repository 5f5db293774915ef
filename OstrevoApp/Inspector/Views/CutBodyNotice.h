#pragma once

#include <QString>
#include <QWidget>

#include <optional>

// A body the core kept only the first bytes of (its capture limit) is shown under a line that says how much
// of how much, so a cut body never passes for a whole one; one it could not keep at all, under why; one still
// arriving, under a line that says so.
class CutBodyNotice : public QWidget {
    Q_OBJECT

public:
    // body itself when nothing was cut (or the captured bytes are not read yet); else body under the notice.
    static QWidget* around(QWidget* body, const QByteArray& captured, std::optional<quint64> cutBodySize,
                           const std::optional<QString>& notKept, QWidget* parent);
    // A body still arriving, under a line that says so: what is shown is what came so far.
    static QWidget* arriving(QWidget* body, const QByteArray& captured, QWidget* parent);

private:
    CutBodyNotice(QWidget* body, const QString& notice, const QString& name, QWidget* parent);
};
