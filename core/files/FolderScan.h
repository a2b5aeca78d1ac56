#pragma once

#include <string>
#include <vector>

#include <dirent.h>

namespace korvel {

class FileMask;

// One folder opened for browsing: the names of its visible entries and a way to make it the current
// directory. Dot-names are hidden; links are followed, and an entry that is neither a regular file nor
// a folder (device, pipe, socket, dangling link) is a system entry and never listed. Every failure
// raises InOutError; a folder that does not exist gives "Invalid filename", as a missing path does on
// Windows.
class FolderScan final {
public:
    explicit FolderScan(const std::string &folder);
    // The folder `name` inside the open folder `parentFd`, opened only when it is a folder itself and
    // not a symbolic link (which raises KorvelError kLinkNotFollowed).
    FolderScan(int parentFd, const std::string &name);
    ~FolderScan();
    FolderScan(const FolderScan &) = delete;
    FolderScan &operator=(const FolderScan &) = delete;

    // The regular files whose names the mask takes, in browsing order.
    std::vector<std::string> files(const FileMask &mask);
    // The sub-folders, in browsing order.
    std::vector<std::string> folders();
    // files() and folders() of one scan read the folder once between them: a later call answers
    // from the names the first one read.

    // Every visible entry as it stands in the folder, links not followed, in no particular order:
    // what a walk through the folder and its sub-folders needs.
    struct Entry {
        std::string name;
        bool isFolder = false; // a folder itself, not a link to one
        bool isLink = false; // a symbolic link, to whatever it leads
    };
    std::vector<Entry> entries();

    // Makes the folder the process's current directory.
    void enter();
    // The open folder's descriptor, for looking at its entries without a path.
    int fd() const;

private:
    enum class Kind { File, Folder };
    // A visible name as the folder listed it, and what it is once that has been asked.
    struct Listed {
        std::string name;
        unsigned char type; // the entry's d_type
        bool known; // whether `regular` and `folder` say what it is, links followed
        bool regular;
        bool folder;
    };
    std::vector<std::string> names(Kind kind, const FileMask *mask);
    // Tells what the entry is, following links; false when that cannot be told (a dangling link).
    bool classify(Listed &entry) const;
    // The next entry whose name does not begin with "."; null at the end.
    const dirent *nextVisible();

    DIR *m_dir = nullptr;
    std::vector<Listed> m_listed;
    bool m_read = false;
};

// The order of the browser's lists: names compared with ASCII letters folded, then byte by byte.
bool browsingLess(const std::string &a, const std::string &b);
// Sorts names into browsing order (as std::sort with browsingLess would, only faster for many).
void sortForBrowsing(std::vector<std::string> &names);

// The Windows code for a folder that cannot be opened or entered.
int folderErrorCode(int err);

} // namespace korvel
