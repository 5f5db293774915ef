#pragma once

#include "Traffic/CurlCommand.h"

#include <QMap>
#include <QStringList>
#include <QWidget>

class EditableHeaderField;

// The editable rows of a paused exchange's headers, one value field per name, with "Add Header" under them.
// The rows stay while the names do, so the field being typed in keeps its focus; what is written back and
// how a new header is named is the owner's part.
class EditableHeaderRows : public QWidget {
    Q_OBJECT

public:
    explicit EditableHeaderRows(QWidget* parent = nullptr);

    // New rows when the names differ from those shown, else the values shown in place.
    void showRows(const QList<HeaderPair>& pairs);
    EditableHeaderField* field(const QString& name) const { return fields_.value(name); }

signals:
    void valueEdited(const QString& name, const QString& value);
    void addRequested();

private:
    void rebuild(const QList<HeaderPair>& pairs);

    QWidget* rows_ = nullptr;
    QStringList shownNames_;
    QMap<QString, EditableHeaderField*> fields_;
};
