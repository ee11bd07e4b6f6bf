#pragma once
// The Qt targets also drop Qt's own warnings (a file that does not open, a
// locale it does not know): they are answers to bad input, not findings.

#include "quiet.h"

#include <QtGlobal>

namespace kt9fuzz {

inline void silenceLogsAndQt()
{
    silenceLogs();
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
}

} // namespace kt9fuzz
