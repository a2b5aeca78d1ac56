#pragma once

#include "core/io/FileDescriptor.h"

#include <functional>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <sys/types.h>

// Replacing a file crash-safe: its new content goes to a temporary file of its own beside it, in the
// same folder, is flushed to disk and renamed over it, and the folder's entries are flushed, so that
// after a crash the file holds its complete old or its complete new content. The patch writer takes
// these steps one by one (it renames under the patch's lock, and a batch flushes many files at once);
// FileReplacement takes them all for a file written whole.
namespace korvel {

// Temporary files: ".korvel-<process id>-<random hexadecimal digits>.tmp", hidden from listings.
inline constexpr const char *kTempFilePrefix = ".korvel-";
inline constexpr const char *kTempFileSuffix = ".tmp";

// A name no other writer picks and nobody can guess ahead: the process id, for the removal of what a
// killed process left, and 64 random bits.
std::string newTempFileName();
// The process id in a temporary file's name, or 0 for any other name.
long tempFileProcess(std::string_view name);

// Creates a temporary file under a new name each try, handing each name to `create`, which makes the
// file exclusively (O_EXCL) and raises InOutError for a name taken; returns the name. After a few
// names taken (on purpose: random names of 64 bits collide by chance never) raises KorvelError "No
// temporary file could be created in <folder>".
std::string createTempFile(const std::function<void(const std::string &name)> &create, const std::string &folder);

// Gives the new file (open as `fd`) the owner and group of `target` where they differ: 0, or the errno
// of the refusal (only root may give a file away, and only a member of a group that group).
int giveOwnerOf(int fd, const struct stat &target);

// Flushes a folder's entries to disk; returns 0 or the errno of the failure.
int syncFolder(int folderFd);

// The permission bits that a new file gets: 0666 less the process's umask.
mode_t newFileMode();

// A new content for the file `name` in an open folder, on its way into the file's place. The
// temporary file is made at once, exclusively and readable by its owner alone; commit() puts it in
// place. Destroyed before that (a failure on the way), it removes the temporary file and the file is
// as it was.
class FileReplacement final {
public:
    // Raises InOutError (or KorvelError, as createTempFile does) when the folder takes no new file.
    FileReplacement(FileDescriptor folder, std::string name, const std::string &folderPath);
    ~FileReplacement();
    FileReplacement(const FileReplacement &) = delete;
    FileReplacement &operator=(const FileReplacement &) = delete;

    // Appends the bytes; raises InOutError.
    void write(std::string_view bytes);
    // Takes the file's owner and group where this process may (others keep it as their own), and its
    // permission bits; a file that does not exist yet gives a new file's bits. Raises InOutError when
    // the bits cannot be set.
    void keepAttributes();
    // Flushes the content to disk, closes the temporary file and renames it over the file, then
    // flushes the folder (at its best: the content is in place by then). Raises InOutError, the file
    // then as it was and no temporary file left.
    void commit();

private:
    FileDescriptor m_folder;
    std::string m_name;
    std::string m_tempName;
    FileDescriptor m_temp;
};

} // namespace korvel
