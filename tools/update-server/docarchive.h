#pragma once
// The help-document archive: the fixture's doc tree zipped with minizip, in a
// fixed order and with fixed dates so that every start serves the same bytes.

#include <string>
#include <vector>

namespace kt9upd {

struct ArchiveEntry {
    std::string name; ///< as stored, "doc/en_US/errorcode/17.txt"
    std::string data;
};

/// Every file below `fixtureDir`/doc, named from "doc/" on, sorted by name.
bool collectDocTree(const std::string& fixtureDir, std::vector<ArchiveEntry>& entries, std::string& error);

/// Zips the entries in the given order, names as they are (a "../" or an
/// absolute name too: the slip fault needs them stored verbatim).
bool buildZip(const std::vector<ArchiveEntry>& entries, std::string& zip, std::string& error);

} // namespace kt9upd
