/*
 * Turns the fixture's doc directory into a zip archive held in memory. collectDocTree walks the
 * tree, reads each regular file into an ArchiveEntry named from "doc/" with forward slashes, and
 * sorts the entries by name. buildZip writes the entries, in the order given, through minizip into
 * a temporary file, reads that file back into a string, and lets TempFile's destructor delete it.
 * Sorted names and one fixed date per entry keep the bytes the same on every run over the same
 * tree.
 */
#include "docarchive.h"

#include <minizip/zip.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <unistd.h>

namespace fs = std::filesystem;

namespace kt9upd {

namespace {

bool readFile(const fs::path& path, std::string& data)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    data.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    // Reading to the end sets eof and fail, which is expected, so only bad() counts as a failure.
    // An empty file gives empty data and true.
    return !in.bad();
}

// minizip writes to a named file only; the archive lives in memory after.
class TempFile {
public:
    TempFile()
    {
        const char* dir = std::getenv("TMPDIR");
        // An empty TMPDIR counts as unset. mkstemp replaces the XXXXXX in place, so it needs the
        // string's writable buffer.
        std::string pattern = std::string(dir && *dir ? dir : "/tmp") + "/kt9-doc-XXXXXX";
        const int fd = mkstemp(pattern.data());
        if (fd >= 0) {
            ::close(fd);
            m_path = pattern;
        }
    }
    ~TempFile()
    {
        if (!m_path.empty())
            ::unlink(m_path.c_str());
    }
    const std::string& path() const { return m_path; }

private:
    std::string m_path;
};

} // namespace

bool collectDocTree(const std::string& fixtureDir, std::vector<ArchiveEntry>& entries, std::string& error)
{
    const fs::path root = fs::path(fixtureDir) / "doc";
    std::error_code ec;
    if (!fs::is_directory(root, ec)) {
        error = "no document tree at " + root.string();
        return false;
    }
    entries.clear();
    // increment(ec) does not throw. The loop stops at the first error, which is reported after the
    // loop. entries was cleared above, so a failure leaves a partial list.
    for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
        if (!it->is_regular_file())
            continue;
        ArchiveEntry entry;
        // e.g. root/en_US/a.txt becomes "doc/en_US/a.txt" on every platform.
        entry.name = "doc/" + fs::relative(it->path(), root).generic_string();
        if (!readFile(it->path(), entry.data)) {
            error = "cannot read " + it->path().string();
            return false;
        }
        entries.push_back(std::move(entry));
    }
    if (ec) {
        error = "cannot list " + root.string() + ": " + ec.message();
        return false;
    }
    // Names are compared byte by byte, so the order does not depend on the order in which the
    // directory lists its files.
    std::sort(entries.begin(), entries.end(),
              [](const ArchiveEntry& a, const ArchiveEntry& b) { return a.name < b.name; });
    return true;
}

bool buildZip(const std::vector<ArchiveEntry>& entries, std::string& zip, std::string& error)
{
    TempFile file;
    if (file.path().empty()) {
        error = "cannot create a temporary file for the archive";
        return false;
    }
    zipFile out = zipOpen64(file.path().c_str(), APPEND_STATUS_CREATE);
    if (!out) {
        error = "cannot open " + file.path() + " for the archive";
        return false;
    }
    bool ok = true;
    for (const ArchiveEntry& entry : entries) {
        zip_fileinfo info{};
        // Every entry gets the same date so the archive bytes do not change between runs.
        info.tmz_date.tm_year = 2024;
        info.tmz_date.tm_mon = 0;
        info.tmz_date.tm_mday = 1;
        if (zipOpenNewFileInZip(out, entry.name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                                Z_DEFAULT_COMPRESSION) != ZIP_OK ||
            zipWriteInFileInZip(out, entry.data.data(), static_cast<unsigned>(entry.data.size())) != ZIP_OK ||
            zipCloseFileInZip(out) != ZIP_OK) {
            error = "cannot add " + entry.name + " to the archive";
            ok = false;
            break;
        }
    }
    // zipClose runs even after a failed entry so the handle is released. Its own error is reported
    // only if no earlier error was, which keeps the first message.
    if (zipClose(out, nullptr) != ZIP_OK && ok) {
        error = "cannot finish the archive";
        ok = false;
    }
    if (ok && !readFile(file.path(), zip)) {
        error = "cannot read the archive back";
        ok = false;
    }
    return ok;
}

} // namespace kt9upd
