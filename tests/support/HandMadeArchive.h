// Gzip tar archives built member by member, hostile members included (links,
// devices, names leading out), for tests of what reads archives.
#pragma once

#include <QByteArray>
#include <string>
#include <vector>

namespace qmtest {

struct ArchiveMember {
    enum Kind { File, Folder, Symlink, HardLink, Device, Fifo };
    ArchiveMember(std::string p, Kind k = File, QByteArray d = {}, std::string l = {})
        : path(std::move(p)), kind(k), data(std::move(d)), link(std::move(l))
    {
    }
    std::string path;
    Kind kind;
    QByteArray data;
    std::string link; // the target of a link
};

// A gzip tar holding exactly the given members, in order.
QByteArray handMadeArchive(const std::vector<ArchiveMember>& members);

} // namespace qmtest
