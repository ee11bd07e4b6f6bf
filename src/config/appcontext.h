#pragma once
// What start-up decides once for the whole run and hands to the objects that
// need it, instead of each of them asking a program-wide variable.

#include <QString>

struct AppContext {
    /// The access code was found in the mode file: debug tools, the
    /// Internal tab, no lock on a firmware mismatch, the traffic dump.
    bool debugMode = false;
    /// Where the program itself lies.
    QString programFolder;
    /// Where the doc tree, config.xml and the translations are; beside the
    /// program in a build tree, the installed data directory otherwise.
    QString dataFolder;
    /// The per-user data folder (userDataFolder()): app.conf and the help
    /// documents the program downloads, whose doc tree readers search before
    /// the one in dataFolder.
    QString userDataFolder;
};
