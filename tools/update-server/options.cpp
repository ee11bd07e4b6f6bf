// The command line of kt9-update-server: its options, their checks and the
// help text, kept in one place so the help cannot drift from the parser.

#include "updateserver.h"

#include "sim/usage.h"

#include <cerrno>
#include <cstdlib>

namespace kt9upd {

namespace {

// Printed as-is before the option groups.
const char kIntro[] = "Usage: kt9-update-server [options]\n"
                      "Stand-in for the maker's update servers, on 127.0.0.1. The first output\n"
                      "line is \"URL <address>\": point the assistant at it with\n"
                      "KT9_CONFIG_URL=<address>. Then one line per request (passwords left out).\n"
                      "Demo account: demo@example.com, password kt9demo.\n";

// Each HelpLine pairs an option with its description; descriptions carry their own line breaks.
const kt9sim::HelpLine kServerHelp[] = {
    {"--port N", "listen on port N (default: a free port)"},
    {"--fixture DIR", "accounts, pages and the document tree (default:\nthe fixture of the source tree)"},
};

const kt9sim::HelpLine kOfferHelp[] = {
    {"--newer-software VER", "latest program version (default 1.00, the\nassistant's own: no update)"},
    {"--software-status N", "1: the running version must update;\n2: it is disabled"},
    {"--newer-firmware S=VER", "offer firmware VER for series S (mc, imu, gps,\ncmu or KT9_mc, ...; repeatable); by "
                               "default each\nseries offers what the simulator runs"},
    {"--write-images DIR", "write the firmware images it serves into DIR at\nstart (KT9_mc-1.5.bin, ...), to flash without\na login"},
    {"--doc-version N", "version of the document archive (default 1)"},
    {"--news-version N", "version of the announcement (default 1; 0: none)"},
};

const kt9sim::HelpLine kFaultHelp[] = {
    {"--delay MS", "hold every reply back MS milliseconds"},
    {"--empty-body KIND", "answer KIND with an empty body (repeatable)"},
    {"--malformed-xml KIND", "answer KIND with half its XML (repeatable;\nXML kinds only)"},
    {"--truncate-download", "serve firmware one byte short of its size"},
    {"--wrong-checksum", "announce a checksum the image does not have"},
    {"--refuse-login CODE", "refuse every login with this error code\n(3001 wrong password, 4002 busy)"},
    {"--doc-slip", "the archive holds ../evil.txt and /tmp/evil.txt"},
    {"--doc-broken", "the archive is cut in half and cannot be opened"},
};

const kt9sim::HelpLine kHostileHelp[] = {
    {"--endless-body KIND",
     "KIND's reply never ends: its body, then filler\nfor as long as the client reads (repeatable)"},
    {"--trickle KIND", "send KIND's reply one byte a second (repeatable)"},
    {"--absurd-size", "announce firmware images of 1000000000000 bytes"},
    {"--doc-entries N", "the archive holds N empty documents instead of\nthe fixture's (100000 and more need zip64)"},
    {"--hostile-news", "the announcement page opens windows by itself\nand links to kt9test: addresses"},
};

// The error text in needKind lists these same kind names and must be updated by hand whenever one
// changes.
const kt9sim::HelpLine kKindHelp[] = {
    {"config", "the configuration document (GET /Ostra/config.xml)"},
    {"login", "login (POST /login)"},
    {"software", "software check (POST /software)"},
    {"firmware", "firmware check (POST /firmware)"},
    {"download", "firmware download (POST /download; not XML)"},
    {"doc", "document check (POST /doc)"},
    {"archive", "document archive (GET /files/doc.zip; not XML)"},
    {"news", "announcements (POST /news)"},
    {"query_info", "release notes, announcement pages (GET /query_info;\nnot XML). A path names its kind as well."},
};

const kt9sim::HelpLine kOtherHelp[] = {
    {"--help", "show this text"},
};

// N is deduced from the array, so a group's count cannot go stale when a line is added.
template <size_t N>
constexpr kt9sim::HelpGroup group(const char* heading, const kt9sim::HelpLine (&lines)[N])
{
    return {heading, lines, static_cast<int>(N)};
}

// Accepts only a base-10 number that fills the whole text and lies within low..high: "80" passes,
// "80x" and "" fail, and an out-of-range value sets errno and fails. strtol skips leading
// whitespace and takes a sign, so " 80" and "+80" pass.
bool parseInt(const std::string& text, long low, long high, long& out)
{
    if (text.empty())
        return false;
    char* end = nullptr;
    errno = 0;
    const long value = std::strtol(text.c_str(), &end, 10);
    if (errno != 0 || *end != '\0' || value < low || value > high)
        return false;
    out = value;
    return true;
}

// Accepts digit groups separated by single dots, starting and ending with a digit: "1.01" and
// "1.2.3" pass, while "1.", ".1", "1..2" and "" fail because digit is false at the point where a
// dot or the end arrives.
bool isVersion(const std::string& text)
{
    bool digit = false;
    for (char c : text) {
        if (c >= '0' && c <= '9')
            digit = true;
        else if (c == '.' && digit)
            digit = false;
        else
            return false;
    }
    return digit;
}

} // namespace

void printUsage(std::FILE* to)
{
    std::fputs(kIntro, to);
    const kt9sim::HelpGroup groups[] = {
        group("Server:", kServerHelp),
        group("What it offers:", kOfferHelp),
        group("Faults:", kFaultHelp),
        group("A hostile server:", kHostileHelp),
        group("Kinds of request (for --empty-body, --malformed-xml, --endless-body and --trickle):", kKindHelp),
        group("Other:", kOtherHelp),
    };
    // The count comes from the array, so it follows the groups listed above.
    kt9sim::printHelp(to, groups, static_cast<int>(sizeof groups / sizeof groups[0]));
}

ParseResult parseArguments(const std::vector<std::string>& args, Options& options, std::string& error)
{
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // value is the next argument read ahead. Options that take a value step i past it
        // themselves; flags do not.
        const bool hasValue = i + 1 < args.size();
        const std::string value = hasValue ? args[i + 1] : std::string();
        long number = 0;
        // On success needNumber leaves the parsed value in number and consumes it. On failure the
        // message names the allowed range.
        auto needNumber = [&](long low, long high) {
            if (!hasValue || !parseInt(value, low, high, number)) {
                error = arg + " needs a number from " + std::to_string(low) + " to " + std::to_string(high);
                return false;
            }
            ++i;
            return true;
        };
        // With xmlOnly set, kinds that kindIsXml does not accept are rejected as well.
        auto needKind = [&](bool xmlOnly, Kind& kind) {
            if (!hasValue || !kindFromText(value, kind) || (xmlOnly && !kindIsXml(kind))) {
                error = arg + " needs a kind of request" +
                        std::string(
                            xmlOnly ? " answered in XML: config, login, software, firmware, doc, news"
                                    : ": config, login, software, firmware, download, doc, archive, news, query_info") +
                        " (or its path)";
                return false;
            }
            ++i;
            return true;
        };
        // kind is read only after needKind has filled it.
        Kind kind;
        // Help returns at once, so arguments after it are never checked, while a bad argument
        // before it has already returned Bad.
        if (arg == "--help" || arg == "-h") {
            return ParseResult::Help;
        } else if (arg == "--port") {
            if (!needNumber(1, 65535))
                return ParseResult::Bad;
            options.port = static_cast<int>(number);
        } else if (arg == "--fixture") {
            if (!hasValue || value.empty()) {
                error = "--fixture needs a directory";
                return ParseResult::Bad;
            }
            options.fixtureDir = value;
            ++i;
        } else if (arg == "--newer-software") {
            if (!hasValue || !isVersion(value)) {
                error = "--newer-software needs a version such as 1.01";
                return ParseResult::Bad;
            }
            options.latestSoftware = value;
            ++i;
        } else if (arg == "--software-status") {
            if (!needNumber(0, 2))
                return ParseResult::Bad;
            options.softwareStatus = static_cast<int>(number);
        } else if (arg == "--newer-firmware") {
            // Parsing runs before hasValue is checked. With no value, value is empty, series
            // becomes "KT9_" and finds nothing, and the check below then fails. The prefix makes
            // "mc" and "KT9_mc" name the same series.
            const size_t equals = value.find('=');
            std::string series = value.substr(0, equals);
            if (series.rfind("KT9_", 0) != 0)
                series = "KT9_" + series;
            const FirmwareSeries* found = nullptr;
            for (const FirmwareSeries& s : firmwareCatalogue())
                if (series == s.series)
                    found = &s;
            // The format is checked before the series exists, so a malformed value gets the format
            // message.
            if (!hasValue || equals == std::string::npos || !isVersion(value.substr(equals + 1))) {
                error = "--newer-firmware needs SERIES=VERSION, such as mc=1.6";
                return ParseResult::Bad;
            }
            if (!found || !found->image) {
                error = "--newer-firmware: no firmware image for " + series + " (there are: ";
                for (const FirmwareSeries& s : firmwareCatalogue())
                    if (s.image)
                        error += std::string(s.series) + " ";
                // Replaces the trailing space with ')'. Even when no series has an image, the
                // string ends in the space after "there are:".
                error.back() = ')';
                return ParseResult::Bad;
            }
            // A later value for the same series replaces an earlier one.
            options.firmwareVersions[series] = value.substr(equals + 1);
            ++i;
        } else if (arg == "--write-images") {
            if (!hasValue || value.empty()) {
                error = "--write-images needs a directory";
                return ParseResult::Bad;
            }
            options.imagesDir = value;
            ++i;
        } else if (arg == "--doc-version") {
            // Document versions start at 1, while an announcement version of 0 means none, as the
            // help text says.
            if (!needNumber(1, 1000000000))
                return ParseResult::Bad;
            options.docVersion = static_cast<int>(number);
        } else if (arg == "--news-version") {
            if (!needNumber(0, 1000000000))
                return ParseResult::Bad;
            options.newsVersion = static_cast<int>(number);
        } else if (arg == "--delay") {
            // At most 600000 milliseconds, ten minutes.
            if (!needNumber(0, 600000))
                return ParseResult::Bad;
            options.delayMs = static_cast<int>(number);
        } else if (arg == "--empty-body") {
            if (!needKind(false, kind))
                return ParseResult::Bad;
            // Each use adds one kind, so the option can be repeated to cover several kinds.
            options.emptyBody.insert(kind);
        } else if (arg == "--malformed-xml") {
            if (!needKind(true, kind))
                return ParseResult::Bad;
            options.malformedXml.insert(kind);
        } else if (arg == "--truncate-download") {
            options.truncateDownload = true;
        } else if (arg == "--wrong-checksum") {
            options.wrongChecksum = true;
        } else if (arg == "--refuse-login") {
            // Code 0 would read as no refusal; any other code is the client's
            // "undefined error" text.
            if (!needNumber(1, 99999))
                return ParseResult::Bad;
            options.refuseLogin = static_cast<int>(number);
        } else if (arg == "--doc-slip") {
            options.docSlip = true;
        } else if (arg == "--doc-broken") {
            options.docBroken = true;
        } else if (arg == "--endless-body") {
            if (!needKind(false, kind))
                return ParseResult::Bad;
            options.endlessBody.insert(kind);
        } else if (arg == "--trickle") {
            if (!needKind(false, kind))
                return ParseResult::Bad;
            options.trickleBody.insert(kind);
        } else if (arg == "--absurd-size") {
            options.absurdSize = true;
        } else if (arg == "--doc-entries") {
            // The range goes up to 1000000, past the 100000 at which, by the help text, zip64 is
            // needed.
            if (!needNumber(0, 1000000))
                return ParseResult::Bad;
            options.docEntries = static_cast<int>(number);
        } else if (arg == "--hostile-news") {
            options.hostileNews = true;
        } else {
            error = "unknown option " + arg + " (--help lists them)";
            return ParseResult::Bad;
        }
    }
    return ParseResult::Run;
}

} // namespace kt9upd
