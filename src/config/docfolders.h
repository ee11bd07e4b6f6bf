#pragma once
// Where the help documents are read from. The program ships a doc tree in its
// data folder, which may be a read-only prefix; updates are unpacked into the
// per-user data folder instead. Readers treat the per-user tree as laid over
// the installed one, as if the update had been unpacked on top of it.

#include <QString>
#include <QStringList>

/// The folders whose "doc" trees readers search, in order: the per-user data
/// folder that updates land in, then the installed data folder. Empty and
/// repeated folders are dropped.
QStringList docRoots(const QString& userDataFolder, const QString& installedFolder);

/// The first existing file root + "/" + before + language + after, trying
/// `language` in every root before "en_US" in any: a text in the user's
/// language, even an older one, beats a newer English one. Empty when no
/// root has either.
QString findLocalisedFile(const QStringList& roots, const QString& before, const QString& after,
                          const QString& language);
