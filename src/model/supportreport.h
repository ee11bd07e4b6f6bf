#pragma once
// The one file a user sends to support: a zip of what the program knows
// about itself, the gimbal, the port and the latest traffic.
//
//   report.txt  program, system, port, connection, module versions, the last
//               error, the settings
//   log.txt     the kept log lines
//   frames.txt  the kept frames each way, described
//   doctor.txt  the connection doctor's findings
//
// No secret leaves the machine: the login's password, its digest, the
// session id and e-mail addresses are taken out of every file, wherever a
// log line or a setting may have carried them.
//
// The window's "Save support report…" and `kt9-assistant --support-report`
// both write through here.

#include "link/portdoctor.h"

#include <QString>
#include <QStringList>

class qConnector;

namespace kel {
class DevIo;
}

struct SupportReportInputs {
    /// The program's channel; a serial one gives the port and the frames.
    kel::DevIo* channel = nullptr;
    const qConnector* connector = nullptr;
    int lastErrorCode = 0;
    QString errorTitle;
    QString errorText;
    /// A line on how the report came about ("no gimbal answered within 5 s").
    QString note;
    kel::DoctorOptions doctor;
};

class SupportReport {
public:
    explicit SupportReport(const SupportReportInputs& inputs);

    /// The four files' texts, each with every secret taken out.
    QString reportText() const { return m_report; }
    QString logText() const { return m_log; }
    QString framesText() const { return m_frames; }
    QString doctorText() const { return m_doctor; }

    /// Writes the zip to `zipPath` (replacing a file there only once the new
    /// one is complete). False with a one-line `error` when it cannot.
    bool write(const QString& zipPath, QString* error) const;

    /// What is taken out of every file: the login's secrets as the model
    /// and the settings hold them, and the password's digest.
    static QStringList secrets();
    /// `text` with every secret and every e-mail address replaced.
    static QString withoutSecrets(const QString& text, const QStringList& secrets);

private:
    QString m_report;
    QString m_log;
    QString m_frames;
    QString m_doctor;
};
