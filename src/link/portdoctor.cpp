/*
 * Diagnoses why the gimbal's serial port may be unusable. runPortDoctor gathers paths (the
 * environment-named one first, then the udev ports, each once), examines each, and chooses one
 * port for a single line of advice. examine stats the node, reads its USB identity from udev,
 * checks group membership, tries a non-blocking open and an exclusive flock, and finds other
 * processes that hold or have open the same node through the proc tree at options.procRoot.
 * adviceFor tests causes in a fixed order and the first match wins; DoctorFindings::text renders
 * every finding as an aligned report.
 */
#include "link/portdoctor.h"

#include "link/portdiscovery.h"

#include <libudev.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace kel {

namespace {

// /proc entries are small; nothing read here needs more, and a process that
// puts something odd there must not make the doctor read without end.
constexpr std::streamsize kLongestProcLine = 4096;
constexpr size_t kLargestLocksFileLines = 100000;

// Empty when the file cannot be opened; a longer line is cut to kLongestProcLine - 1 characters.
std::string readFirstLine(const std::string& path)
{
    std::ifstream in(path);
    std::string line;
    if (!in)
        return line;
    char buffer[kLongestProcLine];
    in.getline(buffer, sizeof buffer);
    line = buffer;
    return line;
}

// Only non-empty runs of ASCII digits pass, so "." and ".." and other non-process entries are
// skipped.
bool isNumber(const char* text)
{
    if (!*text)
        return false;
    for (; *text; ++text)
        if (*text < '0' || *text > '9')
            return false;
    return true;
}

std::string commandOf(const std::string& procRoot, pid_t pid)
{
    // "?" when the name cannot be read, e.g. the process has just exited.
    std::string name = readFirstLine(procRoot + "/" + std::to_string(pid) + "/comm");
    return name.empty() ? std::string("?") : name;
}

// Processes whose open files include the node: every descriptor's target is
// compared by identity, so another name for the same node counts too. Only
// the processes this user may look into are seen; /proc/locks covers the rest.
bool modemManagerRuns(const std::string& procRoot)
{
    // True when any numeric entry's comm is exactly "ModemManager".
    DIR* proc = ::opendir(procRoot.c_str());
    if (!proc)
        return false;
    bool found = false;
    while (dirent* entry = ::readdir(proc))
        if (isNumber(entry->d_name) && readFirstLine(procRoot + "/" + entry->d_name + "/comm") == "ModemManager")
            found = true;
    ::closedir(proc);
    return found;
}

void findOpeners(const std::string& procRoot, const struct stat& node, std::vector<PortHolder>& holders)
{
    DIR* proc = ::opendir(procRoot.c_str());
    if (!proc)
        return;
    // The doctor's own opens of the port are excluded.
    const pid_t self = ::getpid();
    while (dirent* entry = ::readdir(proc)) {
        if (!isNumber(entry->d_name))
            continue;
        const pid_t pid = static_cast<pid_t>(std::strtol(entry->d_name, nullptr, 10));
        const std::string base = procRoot + "/" + entry->d_name;
        if (pid == self)
            continue;
        // Descriptor folders this user may not read fail here and are skipped.
        DIR* fds = ::opendir((base + "/fd").c_str());
        if (!fds)
            continue;
        while (dirent* fd = ::readdir(fds)) {
            if (!isNumber(fd->d_name))
                continue;
            struct stat target {};
            // stat follows the fd link to its target, so comparing device and inode with the node
            // matches any name for it.
            if (::stat((base + "/fd/" + fd->d_name).c_str(), &target) != 0)
                continue;
            if (target.st_dev == node.st_dev && target.st_ino == node.st_ino) {
                const bool known =
                    std::any_of(holders.begin(), holders.end(), [&](const PortHolder& h) { return h.pid == pid; });
                if (!known)
                    holders.push_back({pid, commandOf(procRoot, pid)});
                // One match per process is enough; the pid check keeps a process already found by
                // findLockers from being listed twice.
                break;
            }
        }
        ::closedir(fds);
    }
    ::closedir(proc);
}

// Holders of a lock on the node, from /proc/locks ("1: FLOCK ADVISORY WRITE
// 1234 00:19:7 0 EOF"; blocked waiters carry a "->" and are not holders).
void findLockers(const std::string& procRoot, const struct stat& node, std::vector<PortHolder>& holders)
{
    std::ifstream in(procRoot + "/locks");
    if (!in)
        return;
    char buffer[kLongestProcLine];
    // At most kLargestLocksFileLines lines are read.
    for (size_t n = 0; n < kLargestLocksFileLines && in.getline(buffer, sizeof buffer); ++n) {
        std::istringstream line(buffer);
        std::string number, type, mode, access, pidText, where;
        if (!(line >> number >> type))
            continue;
        if (type == "->")
            continue;
        if (!(line >> mode >> access >> pidText >> where))
            continue;
        unsigned major = 0, minor = 0;
        unsigned long long inode = 0;
        // The field is hex major:hex minor:decimal inode; the example "00:19:7" gives major 0,
        // minor 0x19 = 25, inode 7.
        if (std::sscanf(where.c_str(), "%x:%x:%llu", &major, &minor, &inode) != 3)
            continue;
        if (makedev(major, minor) != node.st_dev || inode != node.st_ino)
            continue;
        const pid_t pid = static_cast<pid_t>(std::strtol(pidText.c_str(), nullptr, 10));
        // Pids that fail to parse (0) and the doctor itself are skipped.
        if (pid <= 0 || pid == ::getpid())
            continue;
        const bool known = std::any_of(holders.begin(), holders.end(), [&](const PortHolder& h) { return h.pid == pid; });
        if (!known)
            holders.push_back({pid, commandOf(procRoot, pid)});
    }
}

std::string userName()
{
    // Empty when the effective user has no passwd entry, so no member name can match.
    if (const passwd* pw = ::getpwuid(::geteuid()))
        return pw->pw_name;
    return std::string();
}

void checkGroup(PortFinding& finding, const struct stat& node)
{
    finding.groupMayWrite = (node.st_mode & S_IWGRP) != 0;
    if (const group* gr = ::getgrgid(node.st_gid)) {
        finding.group = gr->gr_name;
        const std::string user = userName();
        for (char** member = gr->gr_mem; member && *member; ++member)
            if (!user.empty() && user == *member)
                finding.listedInGroup = true;
    } else {
        // An unnamed group is shown by its number.
        finding.group = std::to_string(node.st_gid);
    }
    if (::getegid() == node.st_gid) {
        finding.inGroupNow = true;
    } else {
        // The first call returns the count of supplementary groups, the second fills them.
        const int count = ::getgroups(0, nullptr);
        if (count > 0) {
            std::vector<gid_t> groups(static_cast<size_t>(count));
            const int got = ::getgroups(count, groups.data());
            for (int i = 0; i < got; ++i)
                if (groups[static_cast<size_t>(i)] == node.st_gid)
                    finding.inGroupNow = true;
        }
    }
    if (const passwd* pw = ::getpwuid(::geteuid()))
        if (pw->pw_gid == node.st_gid)
            finding.listedInGroup = true;
    if (finding.inGroupNow)
        finding.listedInGroup = true;
}

PortFinding examine(const std::string& path, bool namedByEnvironment, const DoctorOptions& options)
{
    PortFinding finding;
    finding.path = path;
    finding.namedByEnvironment = namedByEnvironment;
    finding.isGimbal = namedByEnvironment;
    // The rule counts as installed when any listed folder has it.
    for (const std::string& folder : options.udevRuleFolders)
        if (::access((folder + "/" + kUdevRuleName).c_str(), F_OK) == 0)
            finding.udevRuleInstalled = true;
    struct stat node {};
    // A missing node leaves everything but path and environment flags at their defaults, with
    // exists false.
    if (::stat(path.c_str(), &node) != 0)
        return finding;
    finding.exists = true;
    finding.usb = usbIdentity(path);
    finding.isGimbal = finding.isGimbal || isAcceptedPortDescription(finding.usb.product);
    checkGroup(finding, node);
    if (S_ISCHR(node.st_mode)) {
        // Non-blocking: a port that waits for its carrier must not hang the doctor.
        const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) {
            finding.mayOpen = true;
            finding.isTerminal = ::isatty(fd) == 1;
            // An exclusive non-blocking lock fails with EWOULDBLOCK only when another holder has
            // one; otherwise any lock taken is released before closing.
            if (::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK)
                finding.held = true;
            else
                ::flock(fd, LOCK_UN);
            ::close(fd);
        } else {
            finding.openError = errno;
            // A port in exclusive mode refuses every other opener.
            if (errno == EBUSY)
                finding.held = true;
        }
    } else {
        // A non-character node is never opened; ENOTTY makes adviceFor and text treat it as not a
        // serial port.
        finding.openError = ENOTTY;
    }
    // Lockers are gathered before openers and both skip known pids, so a process that both locks
    // and opens appears once.
    findLockers(options.procRoot, node, finding.holders);
    findOpeners(options.procRoot, node, finding.holders);
    return finding;
}

std::string holdersText(const PortFinding& p)
{
    std::string text;
    for (const PortHolder& h : p.holders) {
        if (!text.empty())
            text += ", ";
        text += "process " + std::to_string(h.pid) + " (" + h.command + ")";
    }
    // With no holders found, the fixed phrase is returned instead of an empty list.
    return text.empty() ? std::string("another open file of this program") : text;
}

std::string adviceFor(const PortFinding& p, bool modemManagerRunning)
{
    // Order matters: the first matching cause is the advice. Example: a port that opens but whose
    // flock is taken gets the in-use advice even when ModemManager runs.
    if (!p.exists)
        return p.namedByEnvironment ? "KT9_PORT names " + p.path + ", which does not exist: correct KT9_PORT or unset it."
                                    : p.path + " is gone: plug the gimbal in again.";
    if (!p.isTerminal && p.mayOpen)
        return p.path + " is not a serial port: point KT9_PORT at the gimbal's port (e.g. /dev/ttyACM0).";
    if (!p.mayOpen && p.openError == ENOTTY)
        return p.path + " is not a serial port: point KT9_PORT at the gimbal's port (e.g. /dev/ttyACM0).";
    if (p.held)
        return p.path + " is in use by " + holdersText(p) + ": close that program, then connect again.";
    // Permission refusals split three ways: joined but not yet logged in again, no udev rule, or a
    // rule present that may not have applied yet.
    if (!p.mayOpen && (p.openError == EACCES || p.openError == EPERM)) {
        if (p.listedInGroup && !p.inGroupNow)
            return "You were added to the group " + p.group + " after logging in: log out and in again.";
        if (!p.udevRuleInstalled)
            return "You may not open " + p.path + ": install the udev rule " + kUdevRuleName +
                   " (see the README), or join the group " + p.group + " (sudo usermod -aG " + p.group +
                   " $USER) and log in again.";
        return "You may not open " + p.path + ": join the group " + p.group + " (sudo usermod -aG " + p.group +
               " $USER) and log in again, or unplug and replug the gimbal so the udev rule applies.";
    }
    if (!p.mayOpen)
        return p.path + " cannot be opened: " + std::strerror(p.openError) + ".";
    // ModemManager is blamed only for a discovered port whose udev entry lacks the ignore mark.
    if (modemManagerRunning && !p.usb.modemManagerIgnores && !p.namedByEnvironment)
        return "ModemManager may probe " + p.path + ": install the udev rule " + std::string(kUdevRuleName) +
               ", which tells it to leave the gimbal alone.";
    if (!p.holders.empty())
        return "The gimbal's port " + p.path + " can be opened, but " + holdersText(p) +
               " has it open too and may take the gimbal's replies: close that program if the assistant does not "
               "connect.";
    return "The gimbal's port " + p.path + " can be opened: if the assistant still does not connect, "
           "switch the gimbal off and on and plug it in again.";
}

std::string yesNo(bool value)
{
    return value ? "yes" : "no";
}

} // namespace

UsbIdentity usbIdentity(const std::string& path)
{
    UsbIdentity identity;
    struct stat node {};
    // A missing or non-character node gives an empty identity; empty vendorId is what text() shows
    // as not USB.
    if (::stat(path.c_str(), &node) != 0 || !S_ISCHR(node.st_mode))
        return identity;
    udev* context = udev_new();
    if (!context)
        return identity;
    if (udev_device* tty = udev_device_new_from_devnum(context, 'c', node.st_rdev)) {
        const char* ignore = udev_device_get_property_value(tty, "ID_MM_DEVICE_IGNORE");
        // Only the exact property value "1" counts as the ignore mark.
        identity.modemManagerIgnores = ignore && std::strcmp(ignore, "1") == 0;
        // The parent belongs to the child; no unref of its own.
        if (udev_device* usb = udev_device_get_parent_with_subsystem_devtype(tty, "usb", "usb_device")) {
            // A missing attribute becomes an empty string.
            auto attribute = [usb](const char* name) {
                const char* value = udev_device_get_sysattr_value(usb, name);
                return std::string(value ? value : "");
            };
            identity.vendorId = attribute("idVendor");
            identity.productId = attribute("idProduct");
            identity.product = attribute("product");
            identity.serial = attribute("serial");
        }
        udev_device_unref(tty);
    }
    udev_unref(context);
    return identity;
}

bool DoctorFindings::gimbalUsable() const
{
    return std::any_of(ports.begin(), ports.end(), [](const PortFinding& p) { return p.usable(); });
}

// A missing port gets only its exists line; for the rest, an unopened port's serial status is "no"
// only for ENOTTY and otherwise unknown, since isatty could not be tried.
std::string DoctorFindings::text(bool withAdvice) const
{
    std::ostringstream out;
    if (ports.empty())
        out << "No USB serial port found.\n";
    for (const PortFinding& p : ports) {
        out << "Port " << p.path << (p.namedByEnvironment ? " (KT9_PORT)" : "") << "\n";
        if (!p.exists) {
            out << "  exists            : no\n";
            continue;
        }
        if (!p.usb.vendorId.empty())
            out << "  USB device        : " << p.usb.vendorId << ":" << p.usb.productId << " \"" << p.usb.product
                << "\"" << (p.usb.serial.empty() ? "" : ", serial " + p.usb.serial) << "\n";
        else
            out << "  USB device        : none (not a USB port)\n";
        out << "  KT9 gimbal        : "
            << (p.namedByEnvironment ? "taken as one (KT9_PORT)" : yesNo(p.isGimbal)) << "\n";
        out << "  serial port       : " << (p.mayOpen ? yesNo(p.isTerminal) : (p.openError == ENOTTY ? "no" : "unknown"))
            << "\n";
        out << "  you may open it   : "
            << (p.mayOpen ? std::string("yes") : "no (" + std::string(std::strerror(p.openError)) + ")") << "\n";
        out << "  group             : " << p.group << (p.groupMayWrite ? " (may read and write)" : "")
            << ", you are " << (p.inGroupNow ? "in it" : (p.listedInGroup ? "listed in it from your next login" : "not in it"))
            << "\n";
        out << "  udev rule         : " << (p.udevRuleInstalled ? "installed" : "not installed") << "\n";
        if (p.held)
            out << "  held by           : " << holdersText(p) << "\n";
        else
            out << "  held by           : nobody" << (p.holders.empty() ? "" : ", open in " + holdersText(p)) << "\n";
        if (!p.usb.vendorId.empty())
            out << "  ModemManager mark : " << (p.usb.modemManagerIgnores ? "ignore" : "none") << "\n";
    }
    out << "ModemManager        : " << (modemManagerRunning ? "running" : "not running") << "\n";
    // The advice line appears only when asked for.
    if (withAdvice)
        out << "Advice: " << advice << "\n";
    return out.str();
}

DoctorFindings runPortDoctor(const DoctorOptions& options)
{
    DoctorFindings findings;
    std::vector<std::string> paths;
    if (options.scanSystemPorts) {
        const std::unique_ptr<PortEnumerator> system = makeUdevPortEnumerator();
        // Every enumerated port is taken whatever its description; isGimbal is decided per port in
        // examine.
        for (const PortDevice& device : system->enumerate())
            if (std::find(paths.begin(), paths.end(), device.entry.portName) == paths.end())
                paths.push_back(device.entry.portName);
    }
    if (!options.environmentPort.empty())
        findings.ports.push_back(examine(options.environmentPort, true, options));
    for (const std::string& path : paths)
        if (path != options.environmentPort)
            findings.ports.push_back(examine(path, false, options));
    const bool modemManager = modemManagerRuns(options.procRoot);
    findings.modemManagerRunning = modemManager;

    // The advice is about the most promising port: a usable gimbal, else the
    // first gimbal port, else any port.
    const PortFinding* subject = nullptr;
    // First the first usable port, then the first gimbal port. Example: ports [ttyS0 not a gimbal,
    // ttyACM0 gimbal but refused] make ttyACM0 the subject.
    for (const PortFinding& p : findings.ports)
        if (p.usable() && !subject)
            subject = &p;
    for (const PortFinding& p : findings.ports)
        if (p.isGimbal && !subject)
            subject = &p;
    // With no subject, the advice depends only on whether any port was found.
    if (subject)
        findings.advice = adviceFor(*subject, modemManager);
    else if (findings.ports.empty())
        findings.advice = "No USB serial port found: check that the gimbal is switched on and that the cable "
                          "carries data (not a charging-only cable).";
    else
        findings.advice = "None of the serial ports is a KT9 gimbal: check the cable and that the gimbal is "
                          "switched on.";
    return findings;
}

} // namespace kel
