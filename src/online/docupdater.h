#pragma once
// The help documents the server offers as one zip archive: the archive is
// kept in the per-user data folder, unpacked into the doc tree there, and the
// installed document version moves forward once it has been unpacked.

#include <QObject>
#include <QString>
#include <QStringList>

/// What one unpack did, by stored entry name.
struct ExtractReport {
    QStringList written; ///< files and folders now in place, in archive order
    QStringList refused; ///< entries skipped because they would land outside the doc tree
    QString failed;      ///< the entry that could not be written and stopped the unpack; empty when none
};

/// Unpacks the zip archive `archiveName` (or, when that does not open,
/// `archiveName` + ".zip") below `folder`, each entry at its stored path.
/// Only entries inside folder's "doc" tree are written; others are refused
/// and skipped. The first entry that cannot be written stops the unpack.
/// Returns 0 when the archive opened (even if an entry failed), -1 when not.
int extractAll(const QString& archiveName, const QString& folder, ExtractReport* report = nullptr);

class DocUpdater : public QObject {
    Q_OBJECT
public:
    /// `folder` is the per-user data folder (AppContext::userDataFolder).
    explicit DocUpdater(const QString& folder, QObject* parent = nullptr);

    const QString& folder() const { return m_folder; }
    /// folder() + "/doc.zip", where a download is kept until it is unpacked.
    QString archivePath() const;

public slots:
    /// A finished download of the document archive whose version the server
    /// announced: keeps it as doc.zip, unpacks it, and on success removes it
    /// and stores `version` as the installed one. Failures are only logged;
    /// an archive that does not open stays for the next attempt.
    void install(const QByteArray& bytes, int version);

private:
    QString m_folder;
};
