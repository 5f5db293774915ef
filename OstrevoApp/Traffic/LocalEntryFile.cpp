#include "Traffic/LocalEntryFile.h"

#include <QDir>
#include <QTemporaryFile>

#include <array>
#include <cstring>

namespace {

// Each copy: the sizes of its parts, the entry's JSON without bodies, then the two bodies as they are (a body
// in JSON is an array of numbers, several times its size).
constexpr qsizetype kSizesBytes = 3 * sizeof(qint64);

void putSize(char* at, qint64 value) {
    std::memcpy(at, &value, sizeof value);
}

qint64 sizeAt(const char* at) {
    qint64 value = 0;
    std::memcpy(&value, at, sizeof value);
    return value;
}

} // namespace

LocalEntryFile::LocalEntryFile(QString folder) : folder_(std::move(folder)) {}

LocalEntryFile::~LocalEntryFile() = default;

std::optional<LocalEntryFile::Place> LocalEntryFile::append(const TrafficEntry& entry) {
    TrafficEntry head = entry;
    head.request.body.clear();
    if (head.response) {
        head.response->body.clear();
    }
    const QByteArray json = head.toJsonBytes();
    const QByteArray& requestBody = entry.request.body;
    const QByteArray responseBody = entry.response ? entry.response->body.bytes() : QByteArray();
    QByteArray record(kSizesBytes, Qt::Uninitialized);
    putSize(record.data(), json.size());
    putSize(record.data() + sizeof(qint64), requestBody.size());
    putSize(record.data() + 2 * sizeof(qint64), responseBody.size());
    record += json;
    record += requestBody;
    record += responseBody;

    std::lock_guard lock(mutex_);
    if (failed_) {
        return std::nullopt;
    }
    if (!file_) {
        QDir().mkpath(folder_);
        removeLeftovers();
        file_ =
            std::make_unique<QTemporaryFile>(QDir(folder_).filePath(QStringLiteral("local-entries-XXXXXX")));
        if (!file_->open()) {
            file_.reset();
            failed_ = true;
            return std::nullopt;
        }
    }
    // A short write leaves the end where it was: the next copy is written over the partial one.
    if (!file_->seek(end_) || file_->write(record) != record.size()) {
        return std::nullopt;
    }
    const Place place{end_, record.size()};
    end_ += record.size();
    return place;
}

void LocalEntryFile::removeLeftovers() const {
    // One running copy per user: a file of that name is an earlier run's, left by a crash. One still open
    // here (another list's) reads on after its name goes.
    const QDir folder(folder_);
    for (const QString& name : folder.entryList({QStringLiteral("local-entries-*")}, QDir::Files)) {
        QFile::remove(folder.filePath(name));
    }
}

std::optional<TrafficEntry> LocalEntryFile::read(const Place& place) const {
    QByteArray record;
    {
        std::lock_guard lock(mutex_);
        if (!file_ || place.at < 0 || place.size < kSizesBytes || place.at + place.size > end_) {
            return std::nullopt;
        }
        if (!file_->flush() || !file_->seek(place.at)) {
            return std::nullopt;
        }
        record = file_->read(place.size);
    }
    if (record.size() != place.size) {
        return std::nullopt;
    }
    const std::array<qint64, 3> sizes = {sizeAt(record.constData()),
                                         sizeAt(record.constData() + sizeof(qint64)),
                                         sizeAt(record.constData() + 2 * sizeof(qint64))};
    if (sizes[0] < 0 || sizes[1] < 0 || sizes[2] < 0 ||
        kSizesBytes + sizes[0] + sizes[1] + sizes[2] != place.size) {
        return std::nullopt;
    }
    std::optional<TrafficEntry> entry =
        TrafficEntry::fromJsonText(QByteArray::fromRawData(record.constData() + kSizesBytes, sizes[0]));
    if (!entry) {
        return std::nullopt;
    }
    entry->request.body = record.mid(kSizesBytes + sizes[0], sizes[1]);
    if (entry->response) {
        entry->response->body = record.mid(kSizesBytes + sizes[0] + sizes[1], sizes[2]);
    }
    return entry;
}
