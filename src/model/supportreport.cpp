/*
 * Builds the texts of a support report and packs them into a zip with minizip. reportOf gathers
 * the program, system, port, connection, module, error and settings sections from the singletons
 * and the given inputs. The SupportReport constructor runs it, collects the recent log lines, the
 * serial channel's frame record and the port doctor's findings, and strips secrets from the
 * report, log and doctor texts. secrets() gathers the values to hide, and withoutSecrets()
 * replaces them and every e-mail address. write() packs the four texts into a temporary file that
 * replaces the target only once it is complete.
 */
#include "model/supportreport.h"

#include "config/appsettings.h"
#include "config/globalcfg.h"
#include "config/qappmodel.h"
#include "debug/log.h"
#include "link/simpledevio.h"
#include "protocol/qconnector.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSettings>
#include <QSysInfo>
#include <QTextStream>

#include <minizip/zip.h>

#include <cerrno>
#include <cstring>

namespace {

// Pairs a module id with its display name and with the suffix that forms its model keys; kModules
// lists them in report order.
struct ModuleKeys {
    int id;
    const char* name;
    const char* suffix;
};
// Every module the program knows, with the model keys of its versions
// ("fw_", "hwid_", "loader_" + suffix).
constexpr ModuleKeys kModules[] = {
    {1, "Main Controller", "mc"}, {2, "IMU", "imu"},     {3, "GPS", "gps"},         {4, "LED", "led"},
    {7, "PMU", "pmu"},            {9, "Receiver", "receiver"}, {10, "NV08C", "nv08c"}, {11, "Glonass", "glonass"},
    {12, "CMU", "cmu"},
};

// Settings and model keys whose values are the login's: never listed.
bool isSecretKey(const QString& key)
{
    // Matches anywhere in the key and ignores case, so "WifiPassword" or "user_name" count as
    // secret. The pattern is built once, on the first call.
    static const QRegularExpression secret(QStringLiteral("pass|mail|ssid|session|token|secret|user|login|account"),
                                           QRegularExpression::CaseInsensitiveOption);
    return secret.match(key).hasMatch();
}

// Decodes each line as UTF-8 and follows it with a newline. An empty vector gives an empty string,
// and any other result ends in a newline.
QString joinLines(const std::vector<std::string>& lines)
{
    QString text;
    for (const std::string& line : lines) {
        text += QString::fromUtf8(line.data(), static_cast<int>(line.size()));
        text += QLatin1Char('\n');
    }
    return text;
}

// Writes a heading with the settings file's path, then one indented "key = value" line per key. A
// key that isSecretKey matches keeps its name, but its value is written as "(left out)". A store
// without keys gets "(none)".
void listSettings(QTextStream& out, QSettings& settings, const QString& title)
{
    out << "\n" << title << " (" << settings.fileName() << ")\n";
    for (const QString& key : settings.allKeys()) {
        if (isSecretKey(key)) {
            out << "  " << key << " = (left out)\n";
            continue;
        }
        out << "  " << key << " = " << settings.value(key).toString() << "\n";
    }
    if (settings.allKeys().isEmpty())
        out << "  (none)\n";
}

// Formats the report body in fixed sections, each label padded so the values line up. Nothing is
// filtered here; the constructor takes the secrets out afterwards.
QString reportOf(const SupportReportInputs& in)
{
    QString text;
    QTextStream out(&text);
    const GlobalCfg& cfg = GlobalCfg::instance();
    out << "KT9 Assistant support report\n";
    out << "written          : " << QDateTime::currentDateTime().toString(Qt::ISODate) << "\n";
    if (!in.note.isEmpty())
        out << "note             : " << in.note << "\n";
    out << "\nProgram\n";
    out << "  product        : " << cfg.product() << "\n";
    out << "  version        : " << cfg.softwareVersion() << "\n";
#ifdef NDEBUG
    const char* buildKind = "optimised";
#else
    const char* buildKind = "debug";
#endif
    out << "  build          : " << buildKind << ", compiler " << __VERSION__ << ", Qt " << QT_VERSION_STR << "\n";
    out << "  Qt at run time : " << qVersion() << "\n";
    out << "\nSystem\n";
    out << "  OS             : " << QSysInfo::prettyProductName() << "\n";
    out << "  kernel         : " << QSysInfo::kernelType() << " " << QSysInfo::kernelVersion() << "\n";
    out << "  architecture   : " << QSysInfo::currentCpuArchitecture() << "\n";

    out << "\nPort\n";
    // Only a serial channel has a port path. A null channel or any other DevIo kind makes the cast
    // null, and the section then says "none".
    auto* serial = dynamic_cast<kel::SimpleDevIo*>(in.channel);
    const std::string path = serial ? serial->portPath() : std::string();
    if (path.empty()) {
        out << "  path           : none\n";
    } else {
        const kel::UsbIdentity usb = kel::usbIdentity(path);
        out << "  path           : " << QString::fromStdString(path) << "\n";
        out << "  open           : " << (serial->isOpen() ? "yes" : "no") << "\n";
        // An empty vendor id from usbIdentity marks a path that is not a USB device and selects
        // the first branch.
        if (usb.vendorId.empty()) {
            out << "  USB device     : none (not a USB port)\n";
        } else {
            out << "  USB vendor     : " << QString::fromStdString(usb.vendorId) << "\n";
            out << "  USB product    : " << QString::fromStdString(usb.productId) << " \""
                << QString::fromStdString(usb.product) << "\"\n";
            out << "  USB serial     : " << QString::fromStdString(usb.serial) << "\n";
        }
        out << "  dropped frames : " << static_cast<qulonglong>(serial->rxDrops()) << "\n";
    }

    out << "\nConnection\n";
    // Gives three states: connected; not connected but waiting for the link reply on an open port;
    // and no connector or nothing pending.
    const bool connected = in.connector && in.connector->isConnected();
    out << "  state          : "
        << (connected ? "connected"
                      : (in.connector && in.connector->awaitingLinkReply() ? "port open, waiting for the gimbal"
                                                                          : "no gimbal connected"))
        << "\n";
    // -1 stands for "no connector". It matches no id in kModules, so no module is then marked as
    // in its loader.
    const int loader = in.connector ? in.connector->loaderDevice() : -1;
    if (in.connector)
        out << "  link form      : " << (in.connector->linkForm() == 1 ? "USB" : "CAN") << "\n";

    out << "\nModules\n";
    const std::map<QByteArray, QString> values = qAppModel::instance().values();
    auto value = [&values](const QByteArray& key) {
        const auto it = values.find(key);
        return it == values.end() ? QString() : it->second;
    };
    int shown = 0;
    for (const ModuleKeys& m : kModules) {
        const QString firmware = value(QByteArray("fw_") + m.suffix);
        const QString hardware = value(QByteArray("hwid_") + m.suffix);
        const QString loaderVersion = value(QByteArray("loader_") + m.suffix);
        const bool inLoader = loader == m.id;
        // A module is listed only when some version is known or it is the one in its loader; a
        // missing version prints as "unknown".
        if (firmware.isEmpty() && hardware.isEmpty() && loaderVersion.isEmpty() && !inLoader)
            continue;
        ++shown;
        out << "  " << m.name << " (module " << m.id << "): firmware "
            << (firmware.isEmpty() ? QStringLiteral("unknown") : firmware) << ", hardware "
            << (hardware.isEmpty() ? QStringLiteral("unknown") : hardware) << ", loader "
            << (loaderVersion.isEmpty() ? QStringLiteral("unknown") : loaderVersion)
            << (inLoader ? ", IN ITS LOADER" : ", running its firmware") << "\n";
    }
    // shown counts the printed modules, so a model with no versions yields a single placeholder
    // line.
    if (shown == 0)
        out << "  (no versions known)\n";

    out << "\nLast error\n";
    // lastErrorCode 0 means no error, and then the title and explanation are not printed.
    if (in.lastErrorCode == 0) {
        out << "  none\n";
    } else {
        out << "  code           : " << in.lastErrorCode << "\n";
        out << "  title          : " << in.errorTitle << "\n";
        // Each newline in the explanation is followed by four spaces, so continuation lines stay
        // indented under the section.
        out << "  explanation    : " << QString(in.errorText).replace(QLatin1Char('\n'), QStringLiteral("\n    "))
            << "\n";
    }

    // Both stores are listed in full, apart from the secret values.
    const auto settings = openSettings();
    listSettings(out, *settings, QStringLiteral("Settings"));
    const auto appConf = openAppConf();
    listSettings(out, *appConf, QStringLiteral("Program state"));
    out.flush();
    return text;
}

// Files are small; one deflated entry each.
bool addEntry(zipFile zip, const char* name, const QString& text)
{
    // Stamps the entry with the local current time. tm_zip counts months from 0 like struct tm,
    // hence month() - 1.
    const QByteArray data = text.toUtf8();
    zip_fileinfo info{};
    const QDateTime now = QDateTime::currentDateTime();
    info.tmz_date.tm_year = static_cast<unsigned>(now.date().year());
    info.tmz_date.tm_mon = static_cast<unsigned>(now.date().month() - 1);
    info.tmz_date.tm_mday = static_cast<unsigned>(now.date().day());
    info.tmz_date.tm_hour = static_cast<unsigned>(now.time().hour());
    info.tmz_date.tm_min = static_cast<unsigned>(now.time().minute());
    info.tmz_date.tm_sec = static_cast<unsigned>(now.time().second());
    if (zipOpenNewFileInZip(zip, name, &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED, Z_DEFAULT_COMPRESSION) !=
        ZIP_OK)
        return false;
    // An empty text skips the write call. An entry that was opened is always closed, and the
    // result is false if either the write or the close failed.
    const bool written = data.isEmpty() ||
                         zipWriteInFileInZip(zip, data.constData(), static_cast<unsigned>(data.size())) == ZIP_OK;
    return zipCloseFileInZip(zip) == ZIP_OK && written;
}

} // namespace

// Takes the secret list once and applies it to the report, log and doctor texts. Frames come only
// from a serial channel; with any other channel, or an empty record, the frames text is "(no
// frames)" and a newline.
SupportReport::SupportReport(const SupportReportInputs& inputs)
{
    const QStringList hidden = secrets();
    m_report = withoutSecrets(reportOf(inputs), hidden);
    m_log = withoutSecrets(joinLines(kel::recentLogLines()), hidden);
    if (auto* serial = dynamic_cast<kel::SimpleDevIo*>(inputs.channel))
        m_frames = joinLines(serial->frameRecord().lines());
    if (m_frames.isEmpty())
        m_frames = QStringLiteral("(no frames)\n");
    const kel::DoctorFindings findings = kel::runPortDoctor(inputs.doctor);
    m_doctor = withoutSecrets(QString::fromStdString(findings.text()), hidden);
}

QStringList SupportReport::secrets()
{
    // Collects each distinct value of three or more characters from two places: model keys that
    // isSecretKey matches, and matching settings keys. For the model key "password", the MD5 hex
    // digest is added too, in lower and upper case.
    QStringList found;
    auto add = [&found](const QString& value) {
        // Very short values ("0", "1") would blank out half the report
        // without hiding anything worth hiding.
        if (value.size() >= 3 && !found.contains(value))
            found << value;
    };
    const std::map<QByteArray, QString> values = qAppModel::instance().values();
    for (const auto& [key, value] : values) {
        // Keys starting with "login_" or ending with "_url" can match the pattern through words
        // such as "login", but their values are not collected and stay readable.
        if (!isSecretKey(QString::fromLatin1(key)) || key.startsWith("login_") || key.endsWith("_url"))
            continue;
        add(value);
        if (key == "password") {
            // The digest the server takes in place of the password.
            const QByteArray digest = QCryptographicHash::hash(value.toUtf8(), QCryptographicHash::Md5).toHex();
            add(QString::fromLatin1(digest));
            add(QString::fromLatin1(digest).toUpper());
        }
    }
    const auto settings = openSettings();
    for (const QString& key : settings->allKeys())
        if (isSecretKey(key))
            add(settings->value(key).toString());
    return found;
}

QString SupportReport::withoutSecrets(const QString& text, const QStringList& secrets)
{
    static const QRegularExpression email(QStringLiteral(R"([A-Za-z0-9._%+\-]+@[A-Za-z0-9\-]+(\.[A-Za-z0-9\-]+)+)"));
    QString out = text;
    for (const QString& secret : secrets)
        out.replace(secret, QStringLiteral("(hidden)"), Qt::CaseInsensitive);
    out.replace(email, QStringLiteral("(e-mail hidden)"));
    return out;
}

bool SupportReport::write(const QString& zipPath, QString* error) const
{
    // Sets `error` when a pointer is given and returns false, so every exit path reports one line.
    auto fail = [&](const QString& why) {
        if (error)
            *error = why;
        return false;
    };
    if (zipPath.isEmpty())
        return fail(QStringLiteral("no file name given for the support report"));
    // The old file stays until the new one is complete.
    const QString partPath = zipPath + QStringLiteral(".part");
    // Removes a .part file left by an earlier run, so APPEND_STATUS_CREATE starts an empty
    // archive.
    QFile::remove(partPath);
    zipFile zip = zipOpen64(QFile::encodeName(partPath).constData(), APPEND_STATUS_CREATE);
    if (!zip)
        return fail(QStringLiteral("cannot write %1: %2")
                        .arg(zipPath, QString::fromLocal8Bit(std::strerror(errno != 0 ? errno : EIO))));
    // && stops at the first entry that fails. zipClose runs either way, so the handle is always
    // released.
    const bool entries = addEntry(zip, "report.txt", m_report) && addEntry(zip, "log.txt", m_log) &&
                         addEntry(zip, "frames.txt", m_frames) && addEntry(zip, "doctor.txt", m_doctor);
    const bool closed = zipClose(zip, nullptr) == ZIP_OK;
    if (!entries || !closed) {
        QFile::remove(partPath);
        return fail(QStringLiteral("cannot write %1: the disk may be full").arg(zipPath));
    }
    // QFile::rename does not overwrite an existing file, so the old report is removed just before
    // it. If the rename still fails, the .part file is removed too.
    QFile::remove(zipPath);
    if (!QFile::rename(partPath, zipPath)) {
        QFile::remove(partPath);
        return fail(QStringLiteral("cannot write %1").arg(zipPath));
    }
    return true;
}
