#pragma once

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

namespace Platform {

// One rules file in the data folder, the untyped half of RuleStore: read once, written whole and
// atomically (a temporary file in the same folder, fsynced, renamed over the target), owner-only whatever
// the file and its folder allowed before (file 0600, folder 0700), and a file that could not be read or
// decoded kept aside as "<name>.corrupt-<unix seconds>" instead of being overwritten. One owner at a time.
class RuleFile {
public:
    explicit RuleFile(QString path);

    const QString& path() const { return path_; }

    // The stored bytes; nullopt when there is no file, or when it cannot be read (then it is kept aside
    // before the next write). Loading never changes the file.
    std::optional<QByteArray> read();
    // The bytes read did not decode: the file is kept aside before the next write replaces it.
    void markUnreadable();

    // Writes the document. A file never read is kept aside first as well: a save that comes before the load
    // must not wipe rules nobody has seen. False, with errorString(), when the file was not written.
    bool write(const QByteArray& document);
    const QString& errorString() const { return error_; }

    // Atomic and owner-only, replacing whatever is at path (imports, certificate copies). Every write,
    // the fsync and the rename are checked; on failure the earlier file is left byte for byte as it was, the
    // temporary file is gone and the failure is reported to the user through SaveFailures.
    static bool writeOwnerOnly(const QString& path, const QByteArray& bytes, QString* error = nullptr);
    // The same for a file outside the data folder (an export where the user chose): the folder is left as it
    // is; the file is 0600 when ownerOnly, else as the umask makes a new file.
    static bool writeFile(const QString& path, const QByteArray& bytes, QString* error = nullptr,
                          bool ownerOnly = false);
    // writeFile for a large document written off the main thread: the bytes go out in slices of writeSlice
    // and cancelled is asked before each and before the rename. A cancelled write returns false leaving no
    // temporary file, the earlier file as it was, and nothing reported.
    static constexpr qsizetype writeSlice = qsizetype(4) << 20;
    static bool writeFileCancellable(const QString& path, const QByteArray& bytes,
                                     const std::function<bool()>& cancelled, QString* error = nullptr);
    // writeFile for a document made while it is written, so it is never held whole: produce hands its pieces
    // in order to the sink it is given, whose answer is false once the file takes no more (produce then
    // stops). Pieces go out in slices of writeSlice; cancelled is asked before each and before the rename.
    // produce answering false abandons the write as a cancel does: no file, no temporary, nothing reported.
    using PieceSink = std::function<bool(const char* data, qsizetype size)>;
    static bool writeFileStreamed(const QString& path, const std::function<bool(const PieceSink&)>& produce,
                                  const std::function<bool()>& cancelled, QString* error = nullptr);
    // writeOwnerOnly for a document handed on in pieces (a large file copied into the data folder).
    static bool writeOwnerOnlyStreamed(const QString& path,
                                       const std::function<bool(const PieceSink&)>& produce,
                                       QString* error = nullptr);

    // Tests only: every atomic write after the first `skip` fails at step with error (an errno), until
    // cleared with nullopt. A failure at write comes after half the bytes are written. Main thread.
    enum class WriteStep { open, write, sync, rename };
    struct WriteFault {
        WriteStep step;
        int error;
        int skip = 0;
    };
    static void setFaultForTesting(std::optional<WriteFault> fault);
    // Creates the folder and its missing parents; the folder itself ends 0700.
    static bool makeOwnerOnlyFolder(const QString& folder);

private:
    enum class Access { ownerOnlyInPrivateFolder, ownerOnly, usual };
    static bool writeAtomically(const QString& path, const QByteArray& bytes, Access access, QString* error,
                                const std::function<bool()>& cancelled = {});
    static bool writeAtomically(const QString& path, const std::function<bool(const PieceSink&)>& produce,
                                Access access, QString* error, const std::function<bool()>& cancelled);
    bool keepAside();

    QString path_;
    bool read_ = false;
    bool keepAsideBeforeWrite_ = false;
    QString error_;
};

// Orders a store's changes after its load. While a load runs (begin() until finish()), changes are held and
// then applied in order on top of the stored list, so a change made early can neither be lost nor wipe the
// stored rules. Open until begin(); main thread only.
class LoadOrder {
public:
    void begin() { loading_ = true; }
    void finish();
    bool isLoading() const { return loading_; }
    // Runs change now, or after the load when one is running.
    void run(std::function<void()> change);

private:
    bool loading_ = false;
    std::vector<std::function<void()>> held_;
};

} // namespace Platform
