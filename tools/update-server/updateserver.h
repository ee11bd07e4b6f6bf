#pragma once
// The stand-in update server: everything the assistant asks of the maker's
// servers (configuration, login, software, firmware, documents,
// announcements, release-note pages) answered on 127.0.0.1 from a fixture
// folder, with fault options that make each reply fail the way the assistant
// has to cope with. A library so that tests run it in-process; the program
// kt9-update-server wraps it.

#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace kt9upd {

/// The kinds of request, one per address of the configuration document
/// (plus the archive). Fault options name them.
enum class Kind { Config, Login, Software, Firmware, Download, Doc, Archive, News, QueryInfo };

/// "config", "login", ... as the options spell them.
const char* kindName(Kind kind);
/// The path the kind is served at ("/login").
const char* kindPath(Kind kind);
/// A kind by its name or its path; false when neither matches.
bool kindFromText(const std::string& text, Kind& kind);
/// Whether the kind's reply is an XML document (the others are bytes or HTML).
bool kindIsXml(Kind kind);

/// One firmware series of the catalogue: what the firmware check offers and
/// the download serves. A series without an image is answered with an empty f0.
struct FirmwareSeries {
    const char* series; ///< "KT9_mc": the product followed by the module suffix
    int moduleId;
    const char* label;   ///< in the latest-firmware text ("MC")
    std::string version; ///< offered version, as the assistant writes the device's
    const char* image;   ///< the image's name ("KT9_mc.bin"); null: none
    int noteId;          ///< release-notes page (query_info type 0)
};

/// Every series the assistant asks for, in module order: the shared firmware
/// catalogue's, whose images the simulated gimbal accepts.
const std::vector<FirmwareSeries>& firmwareCatalogue();

struct Options {
    std::string fixtureDir;
    int port = 0; ///< 0: a free port
    int delayMs = 0;
    std::set<Kind> emptyBody;
    std::set<Kind> malformedXml;
    bool truncateDownload = false;
    bool wrongChecksum = false;
    int refuseLogin = 0; ///< 0, or the error code every login gets (3001, 4002)
    bool docSlip = false;
    bool docBroken = false;
    int docVersion = 1;
    int newsVersion = 1;
    std::string latestSoftware = "1.00";
    int softwareStatus = 0; ///< 1 must update, 2 disabled
    /// Offered firmware versions by series ("KT9_mc" -> "1.6"), over the catalogue's.
    std::map<std::string, std::string> firmwareVersions;
    /// Where the program writes the images it serves at start (empty: nowhere).
    std::string imagesDir;

    // A hostile server: what a client must survive without losing memory,
    // data or its window.
    /// The reply of these kinds goes on after its body for as long as the
    /// client reads.
    std::set<Kind> endlessBody;
    /// The reply of these kinds comes one byte a second.
    std::set<Kind> trickleBody;
    /// The firmware check announces images of a terabyte.
    bool absurdSize = false;
    /// When above 0: the archive holds this many empty documents instead of the fixture's.
    int docEntries = 0;
    /// The announcement page opens windows on its own and links to kHostileScheme.
    bool hostileNews = false;
};

/// The scheme of the hostile announcement's links: one no desktop knows.
inline constexpr char kHostileScheme[] = "kt9test";
/// What the firmware check announces under absurdSize.
inline constexpr long long kAbsurdImageBytes = 1000000000000LL;

/// What the server saw, with the form fields decoded (the password too, so a
/// test can see what the client really sent).
struct RequestRecord {
    std::string method;
    std::string path;
    std::multimap<std::string, std::string> fields;
    int status = 0;
    std::string field(const std::string& name) const;
};

/// Result of the command line: run, --help printed, or a bad option.
enum class ParseResult { Run, Help, Bad };
/// Reads the options; a bad option leaves its message in `error`.
ParseResult parseArguments(const std::vector<std::string>& args, Options& options, std::string& error);
/// The --help text, options grouped, descriptions at one column.
void printUsage(std::FILE* to);

class UpdateServer {
public:
    explicit UpdateServer(Options options);
    ~UpdateServer();
    UpdateServer(const UpdateServer&) = delete;
    UpdateServer& operator=(const UpdateServer&) = delete;

    /// Loads the fixture, builds the document archive and starts listening.
    /// False with a message when the fixture is unusable or the port is taken.
    bool start(std::string& error);
    void stop();

    int port() const;
    /// "http://127.0.0.1:PORT"
    std::string baseUrl() const;
    /// The configuration document's address, the one the program prints.
    std::string configUrl() const;

    /// Called with one line per request (the password left out), from the
    /// server's threads; set it before start().
    void setLogger(std::function<void(const std::string&)> logger);

    std::vector<RequestRecord> requests() const;
    /// The archive as served (faults included), and the firmware image of a series.
    std::string archive() const;
    std::string image(const std::string& series) const;
    /// Writes every image served into `dir` under the name the download
    /// knows it by ("KT9_mc-1.5.bin"), so it can be flashed without a login.
    /// False with a message when the folder cannot be written. After start().
    bool writeImages(const std::string& dir, std::string& error) const;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace kt9upd
