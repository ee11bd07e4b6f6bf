#pragma once
// Firmware kept for use without the network: every image the updater has
// downloaded and checked is written to the user's cache folder with a small
// index, so a module can be flashed again (or brought back from its loader)
// when the update server cannot be reached or nobody is logged in. The
// updater and kt9-flash both read it through this class.
//
// The index is a JSON file beside the images. Only the three newest versions
// of each series are kept. An image whose length or MD5 digest no longer
// matches its index entry is dropped when it is loaded, never handed out.
//
// Several processes may use one folder (the assistant keeps, kt9-flash reads
// and drops); changes to the index are made under a lock file, and files are
// replaced whole, so a reader never sees half an image or half an index.

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

namespace kel {

struct KeptFirmware {
    QString series; ///< "KT9_mc"
    int moduleId = 0;
    QString version; ///< "1.6"
    qint64 size = 0;
    QString md5; ///< lowercase hexadecimal
    QDateTime date; ///< when it was downloaded (UTC)
    QString server; ///< the host it came from
    QString file;   ///< the image's file name inside the folder

    /// "1.6 of 2026-12-01"
    QString label() const;
};

class FirmwareStore {
public:
    static constexpr int kKeptPerSeries = 3;
    /// No module's image is larger; anything bigger in the folder is not ours.
    static constexpr qint64 kMaxImageBytes = 16 * 1024 * 1024;
    /// A few hundred bytes an entry; an index past this is damaged.
    static constexpr qint64 kMaxIndexBytes = 256 * 1024;

    /// The folder: $XDG_CACHE_HOME/VEX/KT9/firmware (~/.cache/... without it).
    static QString defaultFolder();

    explicit FirmwareStore(const QString& folder = defaultFolder());

    QString folder() const { return m_folder; }

    /// Keeps `image` as `version` of `series` (module `moduleId`), replacing
    /// an image kept before under the same version, and forgets all but the
    /// newest versions of the series. False with a reason when the folder
    /// cannot be written or a name is not fit for a file name.
    bool keep(const QString& series, int moduleId, const QString& version, const QByteArray& image,
              const QString& server, QString* error = nullptr);

    /// Every kept image whose file is there with its recorded length: by
    /// series, newest version first. Entries whose file has gone or changed
    /// length are forgotten on the way.
    QList<KeptFirmware> list();
    /// The kept images of one module, newest first.
    QList<KeptFirmware> forModule(int moduleId);

    /// Reads a kept image and checks its length and digest again. A file
    /// that fails is deleted with its entry; false with a reason then, and
    /// when it cannot be read.
    bool load(const KeptFirmware& entry, QByteArray& image, QString* error = nullptr);

    /// Dotted versions number by number ("1.10" is newer than "1.9"), a
    /// missing number reading 0: negative, 0 or positive.
    static int compareVersions(const QString& a, const QString& b);

private:
    QList<KeptFirmware> readIndex() const;
    bool writeIndex(const QList<KeptFirmware>& entries, QString* error) const;
    void forget(const KeptFirmware& entry);

    QString m_folder;
};

} // namespace kel
