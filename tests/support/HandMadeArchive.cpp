/*
 * Writes a gzip tar into memory with libarchive, one entry for each member in the order given.
 * Paths and link targets are handed over as they stand, without checks, so that a test can build
 * entries an ordinary archiver would avoid. The compressed bytes reach the result through the
 * appendBytes callback.
 */
#include "support/HandMadeArchive.h"

#include <archive.h>
#include <archive_entry.h>
#include <sys/sysmacros.h>

namespace qmtest {

namespace {

// The write callback of libarchive: it must answer the number of bytes it took, and a short count
// would make the library call again with the rest.
la_ssize_t appendBytes(archive*, void* out, const void* buffer, size_t length)
{
    static_cast<QByteArray*>(out)->append(static_cast<const char*>(buffer), qsizetype(length));
    return la_ssize_t(length);
}

} // namespace

QByteArray handMadeArchive(const std::vector<ArchiveMember>& members)
{
    QByteArray bytes;
    archive* a = archive_write_new();
    archive_write_add_filter_gzip(a);
    archive_write_set_format_pax_restricted(a);
    // The address of `bytes` is the callback's client data, so the array must live until the
    // archive is closed.
    archive_write_open2(a, &bytes, nullptr, appendBytes, nullptr, nullptr);
    for (const ArchiveMember& m : members) {
        archive_entry* e = archive_entry_new();
        archive_entry_set_pathname(e, m.path.c_str());
        archive_entry_set_perm(e, 0644);
        archive_entry_set_mtime(e, 1200000000, 0);
        switch (m.kind) {
        case ArchiveMember::File:
            archive_entry_set_filetype(e, AE_IFREG);
            // In a tar the size stands in the header, ahead of the data, so it has to be known
            // before the header is written.
            archive_entry_set_size(e, m.data.size());
            break;
        case ArchiveMember::Folder:
            archive_entry_set_filetype(e, AE_IFDIR);
            archive_entry_set_perm(e, 0755);
            break;
        case ArchiveMember::Symlink:
            archive_entry_set_filetype(e, AE_IFLNK);
            archive_entry_set_symlink(e, m.link.c_str());
            break;
        case ArchiveMember::HardLink:
            // A hard link is a regular file entry with a link target; it is the target that makes
            // the difference, and no data follows.
            archive_entry_set_filetype(e, AE_IFREG);
            archive_entry_set_hardlink(e, m.link.c_str());
            break;
        case ArchiveMember::Device:
            archive_entry_set_filetype(e, AE_IFCHR);
            archive_entry_set_rdev(e, makedev(1, 3));
            break;
        case ArchiveMember::Fifo:
            archive_entry_set_filetype(e, AE_IFIFO);
            break;
        }
        archive_write_header(a, e);
        if (m.kind == ArchiveMember::File && !m.data.isEmpty())
            archive_write_data(a, m.data.constData(), size_t(m.data.size()));
        archive_entry_free(e);
    }
    // Closing writes the end of the tar and the last compressed bytes into `bytes`, so it has to
    // come before the return.
    archive_write_close(a);
    archive_write_free(a);
    return bytes;
}

} // namespace qmtest
