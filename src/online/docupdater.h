#pragma once
// The help documents the server offers as one zip archive: the archive is
// kept in the per-user data folder, unpacked into the doc tree there, and the
// installed document version moves forward once it has been unpacked.

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <atomic>
#include <memory>

class QThread;

/// What one unpack did, by stored entry name.
struct ExtractReport {
    QStringList written; ///< files and folders now in place, in archive order
    QStringList refused; ///< entries skipped because they would land outside the doc tree
    QString failed;      ///< the entry that could not be written and stopped the unpack; empty when none
    /// Why the whole archive was refused before anything was written (too
    /// many entries, or more bytes than help documents can be); empty when not.
    QString refusedArchive;
};

/// The most entries and unpacked bytes an archive of help documents may have.
inline constexpr qint64 kMaxDocEntries = 10000;
inline constexpr qint64 kMaxDocUnpackedBytes = 512LL * 1024 * 1024;

/// Unpacks the zip archive `archiveName` (or, when that does not open,
/// `archiveName` + ".zip") below `folder`, each entry at its stored path.
/// Only entries inside folder's "doc" tree are written; others are refused
/// and skipped. The first entry that cannot be written stops the unpack. An
/// archive whose directory lists more than kMaxDocEntries entries or more
/// than kMaxDocUnpackedBytes is refused whole. Returns 0 when the archive
/// opened (even if an entry failed or it was refused), -1 when not.
/// `cancel`, when given, is read between entries and stops the unpack.
int extractAll(const QString& archiveName, const QString& folder, ExtractReport* report = nullptr,
               const std::atomic<bool>* cancel = nullptr);

class DocUpdater : public QObject {
    Q_OBJECT
public:
    /// `folder` is the per-user data folder (AppContext::userDataFolder).
    explicit DocUpdater(const QString& folder, QObject* parent = nullptr);
    /// Stops an unpack in progress between two entries and waits for it.
    ~DocUpdater() override;

    const QString& folder() const { return m_folder; }
    /// folder() + "/doc.zip", where a download is kept until it is unpacked.
    QString archivePath() const;
    /// An archive is being written or unpacked.
    bool isBusy() const { return m_worker != nullptr; }

public slots:
    /// A finished download of the document archive whose version the server
    /// announced: keeps it as doc.zip and unpacks it on a worker thread; on
    /// success, back on this object's thread, removes it and stores `version`
    /// as the installed one. Failures are only logged; an archive that does
    /// not open stays for the next attempt, one refused whole is removed and
    /// leaves the version. A download arriving during an unpack waits for it.
    void install(const QByteArray& bytes, int version);

signals:
    /// An install ended; `installed` tells whether `version` is now the stored one.
    void finished(int version, bool installed);

private:
    struct Job;
    struct JobHandOver;
    void start(const QByteArray& bytes, int version);
    void apply(const Job& job);

    QString m_folder;
    QThread* m_worker = nullptr;
    std::shared_ptr<std::atomic<bool>> m_cancel;
    QByteArray m_pendingBytes;
    int m_pendingVersion = 0;
};
