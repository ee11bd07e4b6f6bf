#pragma once
// What the server says about the newest version of this program.

#include <QString>

struct SoftwareInfo {
    /// Empty when there is no newer version.
    QString version;
    /// Address of the release notes.
    QString note;
    /// Where the new version is downloaded from.
    QString url;
    /// This version may no longer be used.
    bool mustUpdate = false;
};
