/*
 * Backs every firmware chooser. The default chooser wraps QFileDialog::getOpenFileName, and each
 * directory helper reads or writes one settings key, storing the chosen file's absolute directory
 * rather than the file itself.
 */
#include "pages/internal/firmwarefiles.h"

#include "config/appsettings.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QSettings>

FileChooser dialogFileChooser()
{
    return [](QWidget* parent, const QString& title, const QString& dir, const QString& filter) {
        return QFileDialog::getOpenFileName(parent, title, dir, filter);
    };
}

QString storedDirectory(const char* key)
{
    return openSettings()->value(QString::fromLatin1(key)).toString();
}

void storeDirectoryOf(const char* key, const QString& file)
{
    openSettings()->setValue(QString::fromLatin1(key), QFileInfo(file).absolutePath());
}
