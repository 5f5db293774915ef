#include "SystemProxy/KioslavercFile.h"

#include "Platform/RuleFile.h"

#include <QByteArrayList>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

bool isGroupLine(const QByteArray& line) {
    return line.trimmed().startsWith('[');
}

bool opensGroup(const QByteArray& line, const QByteArray& group) {
    const QByteArray trimmed = line.trimmed();
    const QByteArray header = '[' + group + ']';
    // "[Group][$i]" marks the group immutable; it is still that group.
    return trimmed == header || trimmed.startsWith(header + "[$");
}

// The key an entry line sets; empty for comments, blank lines and localised values ("key[de]=").
QByteArray entryKey(const QByteArray& line) {
    const QByteArray trimmed = line.trimmed();
    const qsizetype equals = trimmed.indexOf('=');
    if (trimmed.isEmpty() || trimmed.startsWith('#') || equals <= 0) {
        return {};
    }
    QByteArray key = trimmed.left(equals).trimmed();
    if (const qsizetype options = key.indexOf('['); options >= 0) {
        if (key.mid(options, 2) != "[$") {
            return {};
        }
        key.truncate(options);
    }
    return key;
}

QString decoded(const QByteArray& raw) {
    QByteArray out;
    out.reserve(raw.size());
    for (qsizetype i = 0; i < raw.size(); ++i) {
        if (raw[i] != '\\' || i + 1 == raw.size()) {
            out += raw[i];
            continue;
        }
        const char next = raw[++i];
        switch (next) {
        case 's':
            out += ' ';
            break;
        case 't':
            out += '\t';
            break;
        case 'n':
            out += '\n';
            break;
        case 'r':
            out += '\r';
            break;
        case '\\':
            out += '\\';
            break;
        case 'x':
            if (i + 2 < raw.size()) {
                bool ok = false;
                const int byte = raw.mid(i + 1, 2).toInt(&ok, 16);
                if (ok) {
                    out += char(byte);
                    i += 2;
                    break;
                }
            }
            out += "\\x";
            break;
        default:
            // "\;" and "\," belong to list values and stay as written.
            out += '\\';
            out += next;
        }
    }
    return QString::fromUtf8(out);
}

QByteArray encoded(const QString& value) {
    const QByteArray bytes = value.toUtf8();
    QByteArray out;
    out.reserve(bytes.size() + 8);
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const char c = bytes[i];
        if (c == ' ' && (i == 0 || i == bytes.size() - 1)) {
            out += "\\s";
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\\') {
            out += "\\\\";
        } else if (static_cast<unsigned char>(c) < 32) {
            out += "\\x" + QByteArray::number(static_cast<unsigned char>(c), 16).rightJustified(2, '0');
        } else {
            out += c;
        }
    }
    return out;
}

struct GroupRange {
    qsizetype header = -1; // the header line, -1 when the group is not there
    qsizetype end = 0;     // one past the group's last line
};

GroupRange findGroup(const QByteArrayList& lines, const QByteArray& group) {
    GroupRange range;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (range.header < 0) {
            if (opensGroup(lines[i], group)) {
                range.header = i;
            }
        } else if (isGroupLine(lines[i])) {
            range.end = i;
            return range;
        }
    }
    range.end = lines.size();
    return range;
}

QByteArray editedBytes(const QByteArray& bytes, const QString& groupName,
                       const KioslavercFile::Changes& changes) {
    QByteArrayList lines = bytes.split('\n');
    const bool endsWithNewline = bytes.isEmpty() || bytes.endsWith('\n');
    if (bytes.endsWith('\n') || bytes.isEmpty()) {
        lines.removeLast();
    }
    const QByteArray group = groupName.toUtf8();
    for (const auto& [keyName, value] : changes) {
        const QByteArray key = keyName.toUtf8();
        GroupRange range = findGroup(lines, group);
        if (range.header < 0) {
            if (!value) {
                continue;
            }
            if (!lines.isEmpty() && !lines.last().trimmed().isEmpty()) {
                lines.append(QByteArray());
            }
            lines.append('[' + group + ']');
            range = {lines.size() - 1, lines.size()};
        }
        qsizetype found = -1;
        qsizetype insertAt = range.header + 1;
        bool placed = false;
        for (qsizetype i = range.header + 1; i < range.end; ++i) {
            const QByteArray lineKey = entryKey(lines[i]);
            if (lineKey.isEmpty()) {
                continue;
            }
            if (lineKey == key) {
                found = i;
                break;
            }
            // Where KConfig itself would put it: its keys are sorted.
            if (!placed && key < lineKey) {
                insertAt = i;
                placed = true;
            } else if (!placed) {
                insertAt = i + 1;
            }
        }
        if (found >= 0 && value) {
            lines[found] = key + '=' + encoded(*value);
        } else if (found >= 0) {
            lines.removeAt(found);
        } else if (value) {
            lines.insert(insertAt, key + '=' + encoded(*value));
        }
    }
    // A group left without an entry goes, with the blank line that set it apart.
    const GroupRange range = findGroup(lines, group);
    if (range.header >= 0) {
        bool empty = true;
        for (qsizetype i = range.header + 1; i < range.end && empty; ++i) {
            empty = lines[i].trimmed().isEmpty();
        }
        if (empty) {
            qsizetype first = range.header;
            if (first > 0 && lines[first - 1].trimmed().isEmpty()) {
                --first;
            }
            lines.erase(lines.begin() + first, lines.begin() + range.end);
        }
    }
    QByteArray out = lines.join('\n');
    if (endsWithNewline && !lines.isEmpty()) {
        out += '\n';
    }
    return out;
}

} // namespace

KioslavercFile::KioslavercFile(QString path) : path_(std::move(path)) {}

KioslavercFile::Read KioslavercFile::value(const QString& group, const QString& key) {
    QFile file(path_);
    if (!file.exists()) {
        return {true, std::nullopt};
    }
    if (!file.open(QIODevice::ReadOnly)) {
        return {false, std::nullopt};
    }
    const QByteArrayList lines = file.readAll().split('\n');
    const GroupRange range = findGroup(lines, group.toUtf8());
    if (range.header < 0) {
        return {true, std::nullopt};
    }
    const QByteArray wanted = key.toUtf8();
    for (qsizetype i = range.header + 1; i < range.end; ++i) {
        if (entryKey(lines[i]) == wanted) {
            const QByteArray& line = lines[i];
            return {true, decoded(line.mid(line.indexOf('=') + 1).trimmed())};
        }
    }
    return {true, std::nullopt};
}

std::optional<QString> KioslavercFile::write(const QString& group, const Changes& changes) {
    QByteArray bytes;
    QFile file(path_);
    if (file.exists()) {
        if (!file.open(QIODevice::ReadOnly)) {
            return QStringLiteral("Could not read ") + path_ + QStringLiteral(": ") + file.errorString();
        }
        bytes = file.readAll();
        file.close();
    }
    const QByteArray edited = editedBytes(bytes, group, changes);
    if (edited == bytes) {
        return std::nullopt;
    }
    QDir().mkpath(QFileInfo(path_).absolutePath());
    QString error;
    if (!Platform::RuleFile::writeFile(path_, edited, &error, true)) {
        return error;
    }
    return std::nullopt;
}
