#include "updateserver.h"

#include "docarchive.h"

#include "catalogue/firmwarecatalogue.h"

#include <httplib.h>

#include <QCryptographicHash>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <random>
#include <sstream>
#include <thread>

namespace kt9upd {

namespace {

// One row of the kind table: the kind, its option name, the exact path it is served at, and
// whether its reply is XML.
struct KindInfo {
    Kind kind;
    const char* name;
    const char* path;
    bool xml;
};

// The configuration document's default address ends in /Ostra/config.xml;
// the stand-in keeps that path so a log line looks like the real thing.
const KindInfo kKinds[] = {
    {Kind::Config, "config", "/Ostra/config.xml", true},   {Kind::Login, "login", "/login", true},
    {Kind::Software, "software", "/software", true},       {Kind::Firmware, "firmware", "/firmware", true},
    {Kind::Download, "download", "/download", false},      {Kind::Doc, "doc", "/doc", true},
    {Kind::Archive, "archive", "/files/doc.zip", false},   {Kind::News, "news", "/news", true},
    {Kind::QueryInfo, "query_info", "/query_info", false},
};

// Linear search of kKinds. An enum value missing from the table falls back to the first row
// (Config), so callers never receive a dangling reference.
const KindInfo& info(Kind kind)
{
    for (const KindInfo& k : kKinds)
        if (k.kind == kind)
            return k;
    return kKinds[0];
}

// The simulated gimbal reads the same catalogue, so by default every offered
// version is the one it runs and nothing is newer until an option says so.
std::vector<FirmwareSeries> buildCatalogue()
{
    // Names outlive the table: they are kept here, built once.
    static std::vector<std::string> names;
    std::vector<FirmwareSeries> out;
    // Reserving for the whole catalogue first means the vector does not reallocate inside this
    // loop, so c_str() pointers taken from earlier names stay valid; a short string keeps its
    // characters inside the string object and would move with it.
    names.reserve(kt9cat::catalogue().size());
    for (const kt9cat::Firmware& f : kt9cat::catalogue()) {
        const char* image = nullptr;
        // A series with no image bytes keeps a null image, which latestElement, download and
        // loadFixture treat as nothing offered. Series KT9_mc with bytes gets the image name
        // "KT9_mc.bin".
        if (f.imageBytes > 0) {
            names.push_back(std::string(f.series) + ".bin");
            image = names.back().c_str();
        }
        // The catalogue's version is only the default; Impl::versionOf replaces it per series from
        // Options::firmwareVersions.
        out.push_back({f.series, f.moduleId, f.label, kt9cat::versionText(f), image, f.noteId});
    }
    return out;
}

// Built on first use, after the shared catalogue exists.
const std::vector<FirmwareSeries>& seriesTable()
{
    // A function-local static is initialised once, thread-safely, on first call, so buildCatalogue
    // and its static names run once even when server threads call this together.
    static const std::vector<FirmwareSeries> table = buildCatalogue();
    return table;
}

// Pages of query_info: the software's release notes and the announcement.
constexpr int kSoftwareNoteId = 1;
constexpr int kNewsId = 101;

// One line of accounts.txt after validation; accountError matches on the e-mail and compares the
// stored hash as text.
struct Account {
    std::string email; // lower-cased
    std::string passwordMd5;
    bool active = false;
};

// Each byte goes through unsigned char before tolower, because tolower on a negative value other
// than EOF is undefined behaviour.
std::string lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// fromRawData wraps the string's bytes without copying, so data must live until the hash is taken,
// which it does within this expression. The result is 32 lower-case hex digits, the same form
// loadAccounts requires.
std::string md5Hex(const std::string& data)
{
    return QCryptographicHash::hash(QByteArray::fromRawData(data.data(), static_cast<int>(data.size())),
                                    QCryptographicHash::Md5)
        .toHex()
        .toStdString();
}

// Replaces the four characters that can end element text or a double-quoted attribute; "a<b"
// becomes "a&lt;b". Apostrophes pass through, so results belong in element text or double-quoted
// attributes only.
std::string xmlEscape(const std::string& text)
{
    std::string out;
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        default: out += c;
        }
    }
    return out;
}

// The text is escaped, so element("Url", "a&b") gives <Url>a&amp;b</Url>; wrap is for children
// that are markup already.
std::string element(const std::string& name, const std::string& text)
{
    return "<" + name + ">" + xmlEscape(text) + "</" + name + ">";
}

// An element around children that are markup already.
std::string wrap(const std::string& name, const std::string& children)
{
    return "<" + name + ">" + children + "</" + name + ">";
}

// Adds the XML declaration and a trailing newline; children go in verbatim, so they must be
// escaped already.
std::string document(const std::string& root, const std::string& children)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<" + root + ">" + children + "</" + root + ">\n";
}

// The title is escaped for both the title and the heading, but body goes in as it is: callers
// escape any request text they put there, as browserPage and queryInfo do.
std::string htmlPage(const std::string& title, const std::string& body)
{
    return "<html><head><meta charset=\"utf-8\"><title>" + xmlEscape(title) + "</title></head><body><h3>" +
           xmlEscape(title) + "</h3><p>" + body + "</p></body></html>\n";
}

// False when the file cannot be opened or a hard read error sets badbit. Hitting end of file is
// normal, so an empty file gives true with empty data.
bool readFile(const std::string& path, std::string& data)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    data.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

// Dotted versions compared number by number, a missing number reading 0.
int compareDotted(const std::string& a, const std::string& b)
{
    // Example: "1.10" against "1.9" compares 1 with 1, then 10 with 9, and returns 1; "1.0"
    // against "1" returns 0 because the missing part reads 0. strtol takes leading digits only, so
    // a part like "b" counts as 0 and an empty string equals "0".
    std::istringstream sa(a), sb(b);
    for (;;) {
        std::string pa, pb;
        const bool ha = static_cast<bool>(std::getline(sa, pa, '.'));
        const bool hb = static_cast<bool>(std::getline(sb, pb, '.'));
        if (!ha && !hb)
            return 0;
        const long na = ha ? std::strtol(pa.c_str(), nullptr, 10) : 0;
        const long nb = hb ? std::strtol(pb.c_str(), nullptr, 10) : 0;
        if (na != nb)
            return na < nb ? -1 : 1;
    }
}

// One account per line as whitespace-separated e-mail, password MD5 and state. Blank lines and
// lines whose first word starts with # are skipped. Any other bad line stops the load with a
// message naming its line number, leaving the accounts read before it in the vector. Duplicate
// e-mails are all kept, but accountError only ever reaches the first.
bool loadAccounts(const std::string& path, std::vector<Account>& accounts, std::string& error)
{
    std::ifstream in(path);
    if (!in) {
        error = "cannot read the accounts file " + path;
        return false;
    }
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
        std::istringstream words(line);
        Account account;
        std::string state, extra;
        // The extraction succeeded, so the word has at least one character for [0] to read.
        if (!(words >> account.email) || account.email[0] == '#')
            continue;
        words >> account.passwordMd5 >> state;
        // Upper-case hex is refused because accountError compares this text with md5Hex output,
        // which is lower-case.
        const bool md5 = account.passwordMd5.size() == 32 &&
                         std::all_of(account.passwordMd5.begin(), account.passwordMd5.end(), [](char c) {
                             return std::isdigit(static_cast<unsigned char>(c)) || (c >= 'a' && c <= 'f');
                         });
        // A fourth word on the line is an error as well.
        if (!md5 || (state != "active" && state != "inactive") || (words >> extra)) {
            error = path + " line " + std::to_string(number) +
                    ": expected an e-mail, the lower-case MD5 of the password and active or inactive";
            return false;
        }
        // Lowered only after validation, so logins match the e-mail regardless of letter case.
        account.email = lower(account.email);
        account.active = state == "active";
        accounts.push_back(account);
    }
    return true;
}

} // namespace

const char* kindName(Kind kind)
{
    return info(kind).name;
}

const char* kindPath(Kind kind)
{
    return info(kind).path;
}

bool kindIsXml(Kind kind)
{
    return info(kind).xml;
}

// Matches either the option name ("login") or the served path ("/login"), first row first. Paths
// compare exactly, so "/login/" or "/Login" is no kind and goes to browserPage or 404.
bool kindFromText(const std::string& text, Kind& kind)
{
    for (const KindInfo& k : kKinds)
        if (text == k.name || text == k.path) {
            kind = k.kind;
            return true;
        }
    return false;
}

const std::vector<FirmwareSeries>& firmwareCatalogue()
{
    return seriesTable();
}

// find returns one element with that key even when the multimap holds several; a missing field and
// an empty one both come back as an empty string.
std::string RequestRecord::field(const std::string& name) const
{
    const auto it = fields.find(name);
    return it == fields.end() ? std::string() : it->second;
}

// All server state. serve runs on httplib's worker threads, so sessions, log and random are
// touched only under lock; accounts, images and archive are filled by loadFixture before the
// listener starts.
struct UpdateServer::Impl {
    Options options;
    httplib::Server server;
    std::thread thread;
    // -1 until start() binds; afterwards the bound port that base() puts in every address.
    int port = -1;
    std::function<void(const std::string&)> logger;

    // Read-only once start() returns.
    std::vector<Account> accounts;
    std::map<std::string, std::string> images; // series -> bytes
    std::string archive;

    // Guards sessions, log and random, and is the mutex the trickle wait pairs with stopped.
    mutable std::mutex lock;
    // Wakes the streaming replies of a hostile server when the server stops.
    std::condition_variable stopped;
    // Set by stop() and never cleared; streaming content providers check it to end their replies.
    std::atomic<bool> stopping{false};
    // Set by the listener thread when listen_after_bind returns, so start() stops waiting even
    // when the loop never ran.
    std::atomic<bool> listenEnded{false};
    std::set<std::string> sessions;
    std::vector<RequestRecord> log;
    // mt19937_64 is not thread-safe, so newSession draws from it under lock.
    std::mt19937_64 random{std::random_device{}()};

    // Defaults describe an XML reply with status 200; builders of other kinds replace the whole
    // struct.
    struct Reply {
        int status = 200;
        std::string body;
        std::string contentType = "text/xml; charset=utf-8";
    };

    std::string base() const { return "http://127.0.0.1:" + std::to_string(port); }
    std::string address(Kind kind) const { return base() + kindPath(kind); }

    std::string versionOf(const FirmwareSeries& series) const
    {
        const auto it = options.firmwareVersions.find(series.series);
        return it == options.firmwareVersions.end() ? series.version : it->second;
    }

    // The name a download id must equal and writeImages writes: series KT9_mc offered at 1.5 gives
    // "KT9_mc-1.5.bin".
    std::string fileReference(const FirmwareSeries& series) const
    {
        return std::string(series.series) + "-" + versionOf(series) + ".bin";
    }

    // Two 64-bit draws printed as 16 hex digits each make a 32-character id, and text[33] leaves
    // room for the terminator. Ids are kept for the server's whole life; nothing removes them.
    std::string newSession()
    {
        std::lock_guard<std::mutex> guard(lock);
        char text[33];
        std::snprintf(text, sizeof text, "%016llx%016llx", static_cast<unsigned long long>(random()),
                      static_cast<unsigned long long>(random()));
        sessions.insert(text);
        return text;
    }

    bool knownSession(const std::string& ssid) const
    {
        std::lock_guard<std::mutex> guard(lock);
        return sessions.count(ssid) != 0;
    }

    // Lists every service address under the element names the client reads, plus register,
    // forgot-password and wiki pages that browserPage answers.
    std::string configuration() const
    {
        const auto url = [](const std::string& address) { return element("Url", address); };
        std::string wiki;
        // For page "tools": a default entry .../wiki/tools/en_US, then one entry per language with
        // a language attribute.
        for (const char* page : {"main", "tools", "info"}) {
            const std::string name = std::string("page_") + page;
            const std::string address = base() + "/wiki/" + page + "/";
            // The first child is the default; later ones replace it for their language.
            wiki += element(name, address + "en_US");
            // Built by hand because element() takes no attributes; only the address is escaped,
            // the language being a literal.
            for (const char* language : {"en_US", "zh_CN"})
                wiki +=
                    "<" + name + " language=\"" + language + "\">" + xmlEscape(address + language) + "</" + name + ">";
        }
        return document("ServerConfig",
                        "<Login>" + url(address(Kind::Login)) + "</Login>" + "<Register>" + url(base() + "/register") +
                            "</Register>" + "<ForgotPassword>" + url(base() + "/forgot") + "</ForgotPassword>" +
                            "<SoftInfo>" + url(address(Kind::Software)) + "</SoftInfo>" + "<Firmware>" +
                            url(address(Kind::Firmware)) + "</Firmware>" + "<WareDownload>" +
                            url(address(Kind::Download)) + "</WareDownload>" + "<Doc>" + url(address(Kind::Doc)) +
                            "</Doc>" + "<NewsLetter>" + url(address(Kind::News)) + "</NewsLetter>" + "<QueryInfo>" +
                            url(address(Kind::QueryInfo)) + "</QueryInfo>" + "<WIKI_VEX>" + wiki + "</WIKI_VEX>");
    }

    // Checks an account; 0 when the login may go ahead, else the error code.
    int accountError(const std::string& email, const std::string& passwordMd5) const
    {
        // Unknown e-mail and wrong password both give 3001, an inactive account 1002; only the
        // first account with that e-mail is checked, and the hash must match exactly.
        for (const Account& account : accounts)
            if (account.email == lower(email)) {
                if (account.passwordMd5 != passwordMd5)
                    return 3001;
                return account.active ? 0 : 1002;
            }
        return 3001;
    }

    std::string login(const RequestRecord& request)
    {
        // A non-zero refuseLogin replaces the account check, so every login fails with that code
        // even for valid accounts. Failure answers code 0 plus error_code; success puts the new
        // session id in code.
        int error = options.refuseLogin;
        if (error == 0)
            error = accountError(request.field("email"), request.field("password"));
        if (error != 0)
            return document("login", element("code", "0") + element("error_code", std::to_string(error)));
        return document("login", element("code", newSession()));
    }

    // Joins the label and offered version of each series that has an image, " / " between them;
    // one series labelled MC at 1.5 gives "MC 1.5".
    std::string latestFirmwareText() const
    {
        std::string text;
        for (const FirmwareSeries& series : seriesTable())
            if (series.image)
                text += (text.empty() ? "" : " / ") + std::string(series.label) + " " + versionOf(series);
        return text;
    }

    // An update is offered when latestSoftware is newer than the reported version, or whenever
    // softwareStatus is non-zero. Example: latestSoftware 1.10 and software=1.9 give code 1 with
    // ver, note, url and status; software=1.10 with status 0 gives code 0 and only latest. A
    // missing field reads as 0, so any version above 0 is offered.
    std::string software(const RequestRecord& request) const
    {
        const std::string latest =
            wrap("latest", element("firmware", latestFirmwareText()) + element("software", options.latestSoftware));
        const bool offered = compareDotted(options.latestSoftware, request.field("software")) > 0;
        if (!offered && options.softwareStatus == 0)
            return document("software", element("code", "0") + latest);
        const std::string note = address(Kind::QueryInfo) + "?id=" + std::to_string(kSoftwareNoteId) + "&type=0";
        return document("software", element("code", "1") + element("ver", options.latestSoftware) +
                                        element("note", note) +
                                        element("url", base() + "/software/download?ver=" + options.latestSoftware) +
                                        element("status", std::to_string(options.softwareStatus)) + latest);
    }

    const FirmwareSeries* findSeries(const std::string& name) const
    {
        for (const FirmwareSeries& series : seriesTable())
            if (name == series.series)
                return &series;
        return nullptr;
    }

    // With wrongChecksum, every bit of the last byte is flipped before hashing, so the announced
    // MD5 disagrees with the served bytes while the size still fits; an empty image keeps its true
    // hash, having no byte to flip.
    std::string announcedChecksum(const std::string& image) const
    {
        if (!options.wrongChecksum || image.empty())
            return md5Hex(image);
        std::string altered = image;
        altered.back() = static_cast<char>(altered.back() ^ 0xFF);
        return md5Hex(altered);
    }

    // An unknown or imageless series gets an empty latest with a zero-size f0. Otherwise id names
    // the release-note page and f0 carries size, checksum and the download name; loadFixture
    // stores one image for each series with an image, so images.at finds it.
    std::string latestElement(const FirmwareSeries* series) const
    {
        if (!series || !series->image)
            return wrap("latest", "<id></id><ver></ver><files><f0 size=\"0\" checksum=\"\"></f0></files>");
        const std::string& image = images.at(series->series);
        // absurdSize changes only the announced size; the bytes download serves stay the same.
        const std::string size = options.absurdSize ? std::to_string(kAbsurdImageBytes) : std::to_string(image.size());
        return wrap("latest", element("id", std::to_string(series->noteId)) + element("ver", versionOf(*series)) +
                                  "<files><f0 size=\"" + size + "\" checksum=\"" + announcedChecksum(image) + "\">" +
                                  xmlEscape(fileReference(*series)) + "</f0></files>");
    }

    // Without debug=1 the reply holds latest and no code element. With it, the plain password is
    // hashed here because accounts store MD5, and a failed check answers code 1 alone.
    std::string firmware(const RequestRecord& request) const
    {
        const FirmwareSeries* series = findSeries(request.field("series"));
        // The hidden test path: an account's user name and typed password
        // instead of a session.
        if (request.field("debug") == "1") {
            if (accountError(request.field("user"), md5Hex(request.field("password"))) != 0)
                return document("firmware", element("code", "1"));
            return document("firmware", element("code", "0") + latestElement(series));
        }
        return document("firmware", latestElement(series));
    }

    // Needs an ssid handed out by login. The id must equal a current fileReference exactly, so a
    // request naming any other version gets 404.
    Reply download(const RequestRecord& request) const
    {
        // Firmware is for logged-in users only, as on the maker's server.
        if (!knownSession(request.field("ssid")))
            return {403, "", "application/octet-stream"};
        for (const FirmwareSeries& series : seriesTable())
            if (series.image && request.field("id") == fileReference(series)) {
                // A copy, so truncateDownload drops the last byte of this reply only and the
                // stored image stays whole.
                std::string bytes = images.at(series.series);
                if (options.truncateDownload && !bytes.empty())
                    bytes.pop_back();
                return {200, bytes, "application/octet-stream"};
            }
        return {404, "", "application/octet-stream"};
    }

    // A missing or non-numeric doc reads 0. With docVersion 1, doc=0 gives code 1 and the archive
    // address, and doc=1 gives code 0 with an empty url.
    std::string doc(const RequestRecord& request) const
    {
        const long installed = std::strtol(request.field("doc").c_str(), nullptr, 10);
        if (installed >= options.docVersion)
            return document("doc", element("code", "0") + element("url", ""));
        return document("doc",
                        element("code", std::to_string(options.docVersion)) + element("url", address(Kind::Archive)));
    }

    // The announcement's text is not in this reply: id names the query_info page, which type 1
    // fetches from the news folder.
    std::string news() const
    {
        return document("news",
                        element("id", std::to_string(kNewsId)) + element("code", std::to_string(options.newsVersion)));
    }

    // Opens windows with no click, one of them in a scheme no desktop knows,
    // tries to leave for that scheme, and offers a link there to click.
    std::string hostileNewsPage() const
    {
        // The link covers the whole viewport, so any click lands on it. Each kHostileScheme
        // address ends in clicked, opened or navigated, telling which route reached it; the /popup
        // window gets route's 404 page.
        const std::string scheme = kHostileScheme;
        return "<html><head><meta charset=\"utf-8\"><title>Announcement</title></head>"
               "<body style=\"margin:0\">"
               "<a id=\"link\" href=\"" +
               scheme +
               ":clicked\" style=\"display:block;width:100vw;height:100vh\">"
               "A hostile announcement</a>"
               "<script>"
               "window.open('" +
               base() +
               "/popup');"
               "window.open('" +
               scheme +
               ":opened');"
               "setTimeout(function() { location.href = '" +
               scheme +
               ":navigated'; }, 0);"
               "</script></body></html>\n";
    }

    // With hostileNews every type 1 request gets that page whatever its id. Otherwise type 0 reads
    // pages/notes and type 1 pages/news. Example: id=1 type=0 language=zh_CN tries
    // pages/notes/1.zh_CN.html, then pages/notes/1.en_US.html. Ids must be all digits and a
    // language containing / or . is dropped, so request text adds no path step.
    Reply queryInfo(const RequestRecord& request) const
    {
        const std::string id = request.field("id");
        const std::string type = request.field("type");
        if (options.hostileNews && type == "1")
            return {200, hostileNewsPage(), "text/html; charset=utf-8"};
        std::string language = request.field("language");
        const bool idOk = !id.empty() && std::all_of(id.begin(), id.end(), [](char c) {
            return std::isdigit(static_cast<unsigned char>(c));
        });
        const char* folder = type == "0" ? "notes" : type == "1" ? "news" : nullptr;
        if (language.find('/') != std::string::npos || language.find('.') != std::string::npos)
            language.clear();
        std::string page;
        if (idOk && folder) {
            const std::string stem = options.fixtureDir + "/pages/" + folder + "/" + id + ".";
            // An empty language goes straight to en_US. When both reads fail the page is cleared,
            // and an empty file also ends as the 404 below.
            if ((language.empty() || !readFile(stem + language + ".html", page)) &&
                !readFile(stem + "en_US.html", page))
                page.clear();
        }
        if (page.empty())
            return {404, htmlPage("No such page", "id=" + xmlEscape(id) + " type=" + xmlEscape(type)),
                    "text/html; charset=utf-8"};
        return {200, page, "text/html; charset=utf-8"};
    }

    // Pages the configuration points at that only a browser opens.
    bool browserPage(const std::string& path, Reply& reply) const
    {
        // Each substr offset equals its prefix length, so "/wiki/main/en_US" shows "main/en_US".
        const auto page = [&](const std::string& title, const std::string& body) {
            reply = {200, htmlPage(title, body), "text/html; charset=utf-8"};
            return true;
        };
        if (path.rfind("/register/", 0) == 0)
            return page("Register", "A stand-in registration page (" + xmlEscape(path.substr(10)) + ").");
        if (path.rfind("/forgot/", 0) == 0)
            return page("Forgot password", "A stand-in password recovery page (" + xmlEscape(path.substr(8)) + ").");
        if (path.rfind("/wiki/", 0) == 0)
            return page("Online help", "A stand-in online help page: " + xmlEscape(path.substr(6)) + ".");
        if (path == "/software/download")
            return page("Download",
                        "The stand-in download page of KT9 Assistant " + xmlEscape(options.latestSoftware) + ".");
        return false;
    }

    // Unknown paths try browserPage, then 404. Fault options apply only to known kinds: emptyBody
    // wins over malformedXml and also turns download's 403 or 404 into 200. malformedXml keeps the
    // first half, so a 200-byte body keeps 100 bytes.
    Reply route(const RequestRecord& request)
    {
        Reply reply;
        Kind kind;
        if (!kindFromText(request.path, kind)) {
            if (!browserPage(request.path, reply))
                reply = {404, htmlPage("Not found", xmlEscape(request.path)), "text/html; charset=utf-8"};
            return reply;
        }
        switch (kind) {
        case Kind::Config: reply.body = configuration(); break;
        case Kind::Login: reply.body = login(request); break;
        case Kind::Software: reply.body = software(request); break;
        case Kind::Firmware: reply.body = firmware(request); break;
        case Kind::Download: reply = download(request); break;
        case Kind::Doc: reply.body = doc(request); break;
        case Kind::Archive: reply = {200, archive, "application/zip"}; break;
        case Kind::News: reply.body = news(); break;
        case Kind::QueryInfo: reply = queryInfo(request); break;
        }
        if (options.emptyBody.count(kind)) {
            reply.body.clear();
            reply.status = 200;
        } else if (options.malformedXml.count(kind)) {
            // Half a document: the root element never closes.
            reply.body.resize(reply.body.size() / 2);
        }
        return reply;
    }

    // Copies the httplib request into a RequestRecord, adds form fields, routes, then sleeps
    // delayMs before sending in the mode the options choose for the kind, and finally records and
    // logs the request.
    void serve(const httplib::Request& in, httplib::Response& out)
    {
        RequestRecord request;
        request.method = in.method;
        request.path = in.path;
        request.fields = in.params;
        // This httplib leaves a form body undecoded; a newer one decodes it
        // into params already, so only add what is not there.
        if (in.get_header_value("Content-Type").find("x-www-form-urlencoded") != std::string::npos) {
            httplib::Params form;
            httplib::detail::parse_query_text(in.body, form);
            for (const auto& field : form) {
                const auto range = request.fields.equal_range(field.first);
                // A field already present with the same value is skipped, so a body decoded both
                // ways is not recorded twice; a same-named field with another value is added
                // beside it.
                if (std::none_of(range.first, range.second, [&](const auto& f) { return f.second == field.second; }))
                    request.fields.insert(field);
            }
        }
        const Reply reply = route(request);
        if (options.delayMs > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(options.delayMs));
        out.status = reply.status;
        Kind kind;
        const bool known = kindFromText(request.path, kind);
        // trickleBody is checked first, so a kind in both sets trickles.
        if (known && options.trickleBody.count(kind))
            trickle(out, reply);
        else if (known && options.endlessBody.count(kind))
            endless(out, reply);
        else
            out.set_content(reply.body, reply.contentType.c_str());
        request.status = reply.status;

        std::string line = request.method + " " + request.path;
        for (const auto& field : request.fields)
            if (field.first != "password")
                line += " " + field.first + "=" + field.second;
        // The byte count is that of reply.body, not what an endless or trickled reply actually
        // sends; password values are left out of this line but kept in the record.
        line += " -> " + std::to_string(reply.status) + " (" + std::to_string(reply.body.size()) + " bytes)";
        {
            std::lock_guard<std::mutex> guard(lock);
            log.push_back(std::move(request));
        }
        // Called outside the lock, on the worker thread that served the request.
        if (logger)
            logger(line);
    }

    // The body, then spaces (white space after an XML document, more bytes
    // after an image) until the client gives up or the server stops.
    void endless(httplib::Response& out, const Reply& reply)
    {
        // The lambda copies the body because reply dies before httplib calls it. offset counts
        // bytes sent: below the body size the rest of the body is written, after that 64 KiB of
        // spaces per call. Returning false once stopping is set ends the reply; otherwise calls go
        // on until a write fails.
        out.set_chunked_content_provider(reply.contentType,
                                         [this, body = reply.body](size_t offset, httplib::DataSink& sink) {
                                             static const std::string filler(64 * 1024, ' ');
                                             if (stopping)
                                                 return false;
                                             if (offset < body.size())
                                                 return sink.write(body.data() + offset, body.size() - offset);
                                             return sink.write(filler.data(), filler.size());
                                         });
    }

    // One byte a second; stopping the server ends the reply at once.
    void trickle(httplib::Response& out, const Reply& reply)
    {
        // The first byte goes out at once; each later one waits up to a second on stopped, which
        // stop() notifies, so a stop ends the wait and the reply at once. After the last byte
        // sink.done() closes the chunked body, so a 10-byte body takes about nine seconds.
        out.set_chunked_content_provider(
            reply.contentType, [this, body = reply.body](size_t offset, httplib::DataSink& sink) {
                if (offset >= body.size()) {
                    sink.done();
                    return true;
                }
                if (offset > 0) {
                    std::unique_lock<std::mutex> guard(lock);
                    if (stopped.wait_for(guard, std::chrono::seconds(1), [this] { return stopping.load(); }))
                        return false;
                }
                return !stopping && sink.write(body.data() + offset, 1);
            });
    }

    // Any failure leaves its message in error and start() gives up. With docEntries above 0 the
    // archive holds that many empty files and the fixture's document tree is not read.
    bool loadFixture(std::string& error)
    {
        const std::string& dir = options.fixtureDir;
        if (!loadAccounts(dir + "/accounts.txt", accounts, error))
            return false;
        for (const FirmwareSeries& series : seriesTable()) {
            if (!series.image)
                continue;
            // Each offered version has bytes of its own, which the simulated
            // gimbal recognises after a flash and a power cycle.
            const std::vector<uint8_t> bytes = kt9cat::image(*kt9cat::findSeries(series.series), versionOf(series));
            images[series.series].assign(bytes.begin(), bytes.end());
        }
        std::vector<ArchiveEntry> entries;
        if (options.docEntries > 0) {
            entries.reserve(static_cast<size_t>(options.docEntries));
            for (int i = 0; i < options.docEntries; ++i)
                entries.push_back({"doc/flood/" + std::to_string(i) + ".txt", std::string()});
        } else if (!collectDocTree(dir, entries, error)) {
            return false;
        }
        if (options.docSlip) {
            // In the middle, so a client can show that the entries around them still land.
            const auto at = entries.begin() + std::min<std::ptrdiff_t>(2, static_cast<std::ptrdiff_t>(entries.size()));
            // Both entries go at index 2, or at the end when fewer than two exist; with five
            // entries they become the third and fourth.
            entries.insert(at, {{"../evil.txt", "written outside the document tree\n"},
                                {"/tmp/evil.txt", "written at an absolute path\n"}});
        }
        if (!buildZip(entries, archive, error))
            return false;
        // Without its central directory at the end no unzip can open it.
        if (options.docBroken)
            archive.resize(archive.size() / 2);
        return true;
    }
};

// Only stores the options; nothing is loaded or bound until start().
UpdateServer::UpdateServer(Options options) : m_impl(std::make_unique<Impl>())
{
    m_impl->options = std::move(options);
}

UpdateServer::~UpdateServer()
{
    // Runs unconditionally, so a running server is stopped and its thread joined before Impl and
    // its httplib server are destroyed.
    stop();
}

bool UpdateServer::start(std::string& error)
{
    Impl& impl = *m_impl;
    if (!impl.loadFixture(error))
        return false;
    // The handler holds impl by reference, which stays valid because the destructor stops and
    // joins before m_impl goes.
    auto handler = [&impl](const httplib::Request& in, httplib::Response& out) { impl.serve(in, out); };
    impl.server.Get(".*", handler);
    impl.server.Post(".*", handler);
    // One request per connection: the program's one access manager outlives
    // any single request, and a connection it kept open would hold stop()
    // for the whole keep-alive time.
    impl.server.set_keep_alive_max_count(1);
    // A fixed port fails when taken; port 0 lets the system choose and stores the port it picked.
    if (impl.options.port > 0) {
        if (!impl.server.bind_to_port("127.0.0.1", impl.options.port)) {
            error = "cannot listen on 127.0.0.1:" + std::to_string(impl.options.port);
            return false;
        }
        impl.port = impl.options.port;
    } else {
        impl.port = impl.server.bind_to_any_port("127.0.0.1");
        if (impl.port <= 0) {
            error = "cannot listen on 127.0.0.1";
            return false;
        }
    }
    impl.thread = std::thread([&impl] {
        impl.server.listen_after_bind();
        impl.listenEnded = true;
    });
    // httplib's stop() does nothing to a server whose accept loop has not
    // begun, and the loop would then run for ever and hold stop()'s join: so
    // start() returns only once the loop runs (or has already given up).
    while (!impl.server.is_running() && !impl.listenEnded)
        std::this_thread::yield();
    return true;
}

void UpdateServer::stop()
{
    {
        // stopping is set under lock so a trickle waiter cannot test the predicate, miss the store
        // and then sleep through notify_all.
        std::lock_guard<std::mutex> guard(m_impl->lock);
        m_impl->stopping = true;
    }
    m_impl->stopped.notify_all();
    m_impl->server.stop();
    // Checking joinable lets stop() run twice, or without a start, without throwing.
    if (m_impl->thread.joinable())
        m_impl->thread.join();
}

int UpdateServer::port() const
{
    return m_impl->port;
}

std::string UpdateServer::baseUrl() const
{
    return m_impl->base();
}

std::string UpdateServer::configUrl() const
{
    return m_impl->address(Kind::Config);
}

void UpdateServer::setLogger(std::function<void(const std::string&)> logger)
{
    m_impl->logger = std::move(logger);
}

std::vector<RequestRecord> UpdateServer::requests() const
{
    // Returns a copy under lock, so callers may read it while requests keep arriving.
    std::lock_guard<std::mutex> guard(m_impl->lock);
    return m_impl->log;
}

std::string UpdateServer::archive() const
{
    return m_impl->archive;
}

bool UpdateServer::writeImages(const std::string& dir, std::string& error) const
{
    std::error_code made;
    // Errors from create_directories are not reported here; a folder that could not be made shows
    // up as the first write failing.
    std::filesystem::create_directories(dir, made);
    for (const FirmwareSeries& series : seriesTable()) {
        if (!series.image)
            continue;
        const std::string path = dir + "/" + m_impl->fileReference(series);
        const std::string& bytes = m_impl->images.at(series.series);
        // trunc overwrites an image of the same name left by an earlier run.
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        out.close();
        if (!out) {
            error = path + ": cannot be written";
            return false;
        }
    }
    return true;
}

std::string UpdateServer::image(const std::string& series) const
{
    // Empty for an unknown series or one without an image, and for every series before start()
    // fills images.
    const auto it = m_impl->images.find(series);
    return it == m_impl->images.end() ? std::string() : it->second;
}

} // namespace kt9upd
