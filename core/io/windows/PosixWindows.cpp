/*
 * Implements POSIX file, lock, directory, signal and user calls on top of the Win32 API. Path
 * calls such as openat and renameat2 go through resolve(), which makes a full wide path from a
 * name and its folder descriptor. openPath turns that into a handle and a descriptor and records
 * in opened() what it was opened on, which later *at(), fstat, fsync and fcntl calls read back.
 * One mutex guards that table and another the record locks, while the handler tables are atomic
 * because console events arrive on a thread of their own.
 */
#include "core/io/windows/PosixWindows.h"

#include "core/io/windows/WideText.h"

#include <windows.h>
// After <windows.h>, which they need.
#include <bcrypt.h>
#include <winioctl.h>

#include <atomic>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <unordered_map>

namespace {

// The one user that files are said to belong to. statHandle, the getuid family and the chown calls
// must agree on it, or a file would look like another user's.
constexpr uid_t kUser = 1000;
constexpr gid_t kGroup = 1000;
// Seconds from 1601-01-01, where FILETIME counts from, to 1970-01-01.
constexpr long long kEpochOffset = 11644473600LL;

// Returns -1 so that a call can end with `return fail(...)`. Functions that return bool or a
// pointer drop it with a comma, as in `return fail(EBADF), false`, since -1 would convert to true.
int fail(int error)
{
    errno = error;
    return -1;
}

// Must follow the failed Win32 call directly: another call in between can replace the value that
// GetLastError gives.
int failFromWindows()
{
    return fail(korvel::windows::errnoFromWindows(GetLastError()));
}

// The folder, or the file, that each of our descriptors was opened on, for the *at() calls.
struct Opened {
    // The full path that was opened; names relative to the descriptor are joined to this text, not
    // to the handle.
    std::wstring path;
    int flags = 0;
    bool folder = false;
};
std::mutex g_openedMutex;
// The table sits in a function so that it is built at first use, whatever the order of static
// initialisation. Callers hold g_openedMutex while they touch it.
std::unordered_map<int, Opened> &opened()
{
    static std::unordered_map<int, Opened> table;
    return table;
}

// Copies the entry out under the lock, so that the caller can go on using it while other threads
// change the table. The caller must not hold g_openedMutex already.
bool openedFor(int fd, Opened &result)
{
    const std::lock_guard lock(g_openedMutex);
    const auto found = opened().find(fd);
    if (found == opened().end())
        return false;
    result = found->second;
    return true;
}

// The record locks that each of our descriptors holds, as (descriptor, offset). A descriptor
// number is reused once its file is closed: a new open forgets what the old one held, whose locks
// went with its handle.
std::mutex g_recordLocksMutex;
std::set<std::pair<int, unsigned long long>> g_recordLocks;

void forgetRecordLocks(int fd)
{
    const std::lock_guard lock(g_recordLocksMutex);
    // The pairs sort by descriptor first, so the range from (fd, 0) up to (fd + 1, 0) holds the
    // offsets of this descriptor and of no other.
    g_recordLocks.erase(g_recordLocks.lower_bound({fd, 0}), g_recordLocks.lower_bound({fd + 1, 0}));
}

HANDLE handleOf(int fd)
{
    // A descriptor that is not open gives -1, which the cast turns into INVALID_HANDLE_VALUE, the
    // value that callers test for.
    return reinterpret_cast<HANDLE>(_get_osfhandle(fd));
}

bool isAbsolute(const char *path)
{
    return path[0] == '/' || path[0] == '\\' || (path[0] && path[1] == ':');
}

// The full "\\?\" path of `path` relative to the folder of `dirFd`; false with errno set when there
// is none.
bool resolve(int dirFd, const char *path, std::wstring &result)
{
    if (!path)
        return fail(EFAULT), false;
    std::wstring name;
    if (!korvel::windows::widen(path, name))
        return fail(EILSEQ), false;
    // An absolute path ignores dirFd, as POSIX has it. An empty path means whatever dirFd is open
    // on, file or folder, and is ENOENT when there is no descriptor. A relative name needs an
    // entry in opened() that is a folder: EBADF without an entry, ENOTDIR for a file.
    if (!path[0] || isAbsolute(path) || dirFd == AT_FDCWD) {
        if (!path[0] && dirFd == AT_FDCWD)
            return fail(ENOENT), false;
        if (!path[0]) {
            Opened folder;
            if (!openedFor(dirFd, folder))
                return fail(EBADF), false;
            result = folder.path;
            return true;
        }
    } else {
        Opened folder;
        if (!openedFor(dirFd, folder))
            return fail(EBADF), false;
        if (!folder.folder)
            return fail(ENOTDIR), false;
        result = korvel::windows::joinedPath(folder.path, name);
        return true;
    }
    result = korvel::windows::longPath(name);
    return !result.empty() || (fail(ENOENT), false);
}

// Symbolic links and junctions stand for another path. Other reparse points are treated as the
// plain files or folders they appear as.
bool isNameSurrogate(DWORD tag)
{
    return tag == IO_REPARSE_TAG_SYMLINK || tag == IO_REPARSE_TAG_MOUNT_POINT;
}

timespec timeFrom(LARGE_INTEGER time)
{
    // A tick is 100 ns. 116444736000000015 ticks are 11644473600 seconds, which the offset brings
    // to 0, and 15 ticks over, which give 1500 ns.
    const long long ticks = time.QuadPart;
    timespec result{};
    result.tv_sec = static_cast<time_t>(ticks / 10'000'000 - kEpochOffset);
    result.tv_nsec = static_cast<long>(ticks % 10'000'000 * 100);
    return result;
}

FILETIME fileTimeFrom(const timespec &time)
{
    // The way back from timeFrom, cut to whole ticks: 1 s and 1550 ns become 116444736010000015,
    // losing the last 50 ns.
    const unsigned long long ticks = static_cast<unsigned long long>(time.tv_sec + kEpochOffset) * 10'000'000ULL
        + static_cast<unsigned long long>(time.tv_nsec / 100);
    FILETIME result;
    result.dwLowDateTime = static_cast<DWORD>(ticks);
    result.dwHighDateTime = static_cast<DWORD>(ticks >> 32);
    return result;
}

int statHandle(HANDLE handle, struct korvel_stat *st, bool linkItself)
{
    *st = {};
    st->st_uid = kUser;
    st->st_gid = kGroup;
    st->st_nlink = 1;
    // A console or a pipe has no file information to ask for, so it is answered from its type
    // alone, with no size or times.
    switch (GetFileType(handle)) {
    case FILE_TYPE_DISK: break;
    case FILE_TYPE_CHAR: st->st_mode = _S_IFCHR | 0666; return 0;
    case FILE_TYPE_PIPE: st->st_mode = S_IFIFO | 0600; return 0;
    default: return fail(EBADF);
    }
    BY_HANDLE_FILE_INFORMATION info;
    FILE_BASIC_INFO basic;
    if (!GetFileInformationByHandle(handle, &info)
        || !GetFileInformationByHandleEx(handle, FileBasicInfo, &basic, sizeof basic))
        return failFromWindows();
    st->st_dev = info.dwVolumeSerialNumber;
    // The two halves of the file index make one inode number: high 1 and low 2 give 0x100000002.
    st->st_ino = (static_cast<ino_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    st->st_nlink = info.nNumberOfLinks;
    st->st_size = static_cast<off_t>((static_cast<unsigned long long>(info.nFileSizeHigh) << 32) | info.nFileSizeLow);
    st->st_atim = timeFrom(basic.LastAccessTime);
    st->st_mtim = timeFrom(basic.LastWriteTime);
    st->st_ctim = timeFrom(basic.ChangeTime);
    const DWORD attributes = info.dwFileAttributes;
    bool link = false;
    if (linkItself && (attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
        FILE_ATTRIBUTE_TAG_INFO tag;
        link = GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &tag, sizeof tag)
            && isNameSurrogate(tag.ReparseTag);
    }
    // The link test comes first because a junction or a folder link has the directory attribute as
    // well.
    if (link)
        st->st_mode = S_IFLNK | 0777;
    else if (attributes & FILE_ATTRIBUTE_DIRECTORY)
        st->st_mode = _S_IFDIR | 0755;
    else
        st->st_mode = _S_IFREG | ((attributes & FILE_ATTRIBUTE_READONLY) ? 0444 : 0644);
    return 0;
}

// A handle for reading a file's attributes, the link itself when `linkItself`.
HANDLE attributeHandle(const std::wstring &path, bool linkItself)
{
    // FILE_FLAG_BACKUP_SEMANTICS is what lets CreateFileW open a folder. Asking for the attributes
    // alone and sharing everything avoids conflicts with others who have the file open.
    return CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
        nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | (linkItself ? FILE_FLAG_OPEN_REPARSE_POINT : 0), nullptr);
}

int statPath(const std::wstring &path, struct korvel_stat *st, bool linkItself)
{
    const HANDLE handle = attributeHandle(path, linkItself);
    if (handle == INVALID_HANDLE_VALUE)
        return failFromWindows();
    const int result = statHandle(handle, st, linkItself);
    // errno is kept across CloseHandle, so that the caller gets the reason statHandle gave.
    const int error = errno;
    CloseHandle(handle);
    errno = error;
    return result;
}

// Whether a folder on the way to `path` is a file, which POSIX tells as ENOTDIR.
bool hasFileOnTheWay(const std::wstring &path)
{
    // Walks up and stops at the first part that exists, whose kind decides. Index 6 is the slash
    // after the drive in "\\?\C:\", so the root itself is not asked: for "\\?\C:\a\b\c" with only
    // a present, it tries a\b and then a.
    for (std::size_t slash = path.find_last_of(L'\\'); slash != std::wstring::npos && slash > 6;
         slash = path.find_last_of(L'\\', slash - 1)) {
        const DWORD attributes = GetFileAttributesW(path.substr(0, slash).c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES)
            return !(attributes & FILE_ATTRIBUTE_DIRECTORY);
    }
    return false;
}

int openPath(const std::wstring &path, int flags, mode_t mode)
{
    // All the bits of O_TMPFILE must be set, so that a flag sharing one of them is not refused
    // with it.
    if ((flags & O_TMPFILE) == O_TMPFILE)
        return fail(EOPNOTSUPP);
    // Reading attributes is part of every access mask here, since statHandle needs it below. The
    // writing modes add FILE_WRITE_ATTRIBUTES, which fchmod and futimens need later.
    DWORD access = FILE_READ_ATTRIBUTES;
    switch (flags & O_ACCMODE) {
    case O_WRONLY: access |= GENERIC_WRITE | FILE_WRITE_ATTRIBUTES; break;
    case O_RDWR: access |= GENERIC_READ | GENERIC_WRITE | FILE_WRITE_ATTRIBUTES; break;
    default: access |= GENERIC_READ; break;
    }
    if (flags & O_PATH)
        access = FILE_READ_ATTRIBUTES;
    DWORD creation = OPEN_EXISTING;
    // O_EXCL is tested before O_TRUNC, so that with both an existing file stays untouched. O_CREAT
    // alone opens what is there or makes it new.
    if (flags & O_CREAT)
        creation = (flags & O_EXCL) ? CREATE_NEW : (flags & O_TRUNC) ? CREATE_ALWAYS : OPEN_ALWAYS;
    else if (flags & O_TRUNC)
        creation = TRUNCATE_EXISTING;
    const bool folder = flags & O_DIRECTORY;
    // A folder that is open cannot be renamed or removed, so that names opened relative to it stay
    // inside it.
    const DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | (folder ? 0 : FILE_SHARE_DELETE);
    // CreateFileW refuses a folder without this flag, and whether the path is a folder is known
    // only once the handle is open.
    DWORD attributes = FILE_FLAG_BACKUP_SEMANTICS;
    if (flags & O_NOFOLLOW)
        attributes |= FILE_FLAG_OPEN_REPARSE_POINT;
    // The attribute goes on the file as it is made: this handle can still write, while later opens
    // for writing are refused, as with a POSIX mode of 0444.
    if ((flags & O_CREAT) && (mode & 0222) == 0)
        attributes |= FILE_ATTRIBUTE_READONLY;
    const HANDLE handle = CreateFileW(path.c_str(), access, share, nullptr, creation, attributes, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        // Read before GetFileAttributesW, which may replace it.
        const DWORD error = GetLastError();
        const DWORD existing = GetFileAttributesW(path.c_str());
        // A folder opened for writing, as POSIX tells it.
        if ((error == ERROR_ACCESS_DENIED || error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS)
            && existing != INVALID_FILE_ATTRIBUTES && (existing & FILE_ATTRIBUTE_DIRECTORY) && (flags & O_ACCMODE)
            && !(flags & O_EXCL))
            return fail(EISDIR);
        if (error == ERROR_PATH_NOT_FOUND && hasFileOnTheWay(path))
            return fail(ENOTDIR);
        return fail(korvel::windows::errnoFromWindows(error));
    }
    struct korvel_stat st;
    if (statHandle(handle, &st, flags & O_NOFOLLOW) != 0) {
        const int error = errno;
        CloseHandle(handle);
        return fail(error);
    }
    // What was opened is known only now, so these refusals come after the open and have to close
    // the handle again. statHandle reports a link only under O_NOFOLLOW, which makes ELOOP the
    // answer to that case alone.
    int refusal = 0;
    if (S_ISLNK(st.st_mode))
        refusal = ELOOP;
    else if (folder && !S_ISDIR(st.st_mode))
        refusal = ENOTDIR;
    else if (!folder && S_ISDIR(st.st_mode) && (flags & O_ACCMODE))
        refusal = EISDIR;
    if (refusal) {
        CloseHandle(handle);
        return fail(refusal);
    }
    // From here on the descriptor owns the handle and _close closes both; only on failure does the
    // handle stay ours to close. _O_NOINHERIT keeps it from child processes whether or not
    // O_CLOEXEC was given.
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), (flags & O_APPEND) | _O_NOINHERIT);
    if (fd < 0) {
        CloseHandle(handle);
        return fail(EMFILE);
    }
    _setmode(fd, _O_BINARY);
    // The number may have belonged to a closed file, so its old record locks are dropped and its
    // table entry is replaced before the descriptor is handed out.
    forgetRecordLocks(fd);
    const std::lock_guard lock(g_openedMutex);
    opened()[fd] = {path, flags, S_ISDIR(st.st_mode)};
    return fd;
}

// Clears the read-only attribute that keeps DeleteFileW and MoveFileExW from a file, as unlink()
// and rename() ignore a file's own bits.
void clearReadOnly(const std::wstring &path)
{
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY)
        && !(attributes & FILE_ATTRIBUTE_DIRECTORY))
        SetFileAttributesW(path.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY);
}

// With a null buffer the caller gets memory from malloc to free, and `size` is not looked at.
// Otherwise a text of 5 characters needs a size of 6, and less gives ERANGE.
char *copyOut(const std::string &text, char *buffer, size_t size)
{
    if (!buffer) {
        buffer = static_cast<char *>(std::malloc(text.size() + 1));
        if (!buffer)
            return errno = ENOMEM, nullptr;
    } else if (text.size() + 1 > size) {
        return errno = ERANGE, nullptr;
    }
    std::memcpy(buffer, text.c_str(), text.size() + 1);
    return buffer;
}

// A path as a user reads it: no "\\?\", "/" between the names, as Qt writes them.
std::string shownPath(std::wstring path)
{
    // The UNC form is tested first because it begins with the shorter prefix too.
    // "\\?\UNC\server\share" loses 8 characters and becomes "//server/share"; "\\?\C:\a" loses 4
    // and becomes "C:/a".
    if (path.rfind(L"\\\\?\\UNC\\", 0) == 0)
        path = L"\\\\" + path.substr(8);
    else if (path.rfind(L"\\\\?\\", 0) == 0)
        path = path.substr(4);
    std::string result = korvel::windows::narrow(path);
    for (char &c : result)
        if (c == '\\')
            c = '/';
    return result;
}

// POSIX streams carry bytes: standard input, output and error in binary mode from the start, so
// that korvel-stamp's output and the lines it reads keep their line ends as they are, never CR LF
// for LF.
const bool g_binaryStandardStreams = [] {
    for (const int fd : {0, 1, 2})
        _setmode(fd, _O_BINARY);
    return true;
}();

} // namespace

int korvel_stat(const char *path, struct korvel_stat *st)
{
    std::wstring full;
    return resolve(AT_FDCWD, path, full) ? statPath(full, st, false) : -1;
}

int korvel_fstat(int fd, struct korvel_stat *st)
{
    const HANDLE handle = handleOf(fd);
    if (handle == INVALID_HANDLE_VALUE)
        return fail(EBADF);
    Opened known;
    // Whether a link is reported as one follows how the descriptor was opened; a descriptor
    // without an entry counts as opened through its links.
    return statHandle(handle, st, openedFor(fd, known) && (known.flags & O_NOFOLLOW));
}

int lstat(const char *path, struct korvel_stat *st)
{
    std::wstring full;
    return resolve(AT_FDCWD, path, full) ? statPath(full, st, true) : -1;
}

int fstatat(int dirFd, const char *path, struct korvel_stat *st, int flags)
{
    // This way the descriptor itself is asked, which also works for one that has no recorded path.
    if (path && !path[0] && (flags & AT_EMPTY_PATH))
        return korvel_fstat(dirFd, st);
    std::wstring full;
    return resolve(dirFd, path, full) ? statPath(full, st, flags & AT_SYMLINK_NOFOLLOW) : -1;
}

int open(const char *path, int flags, mode_t mode)
{
    return openat(AT_FDCWD, path, flags, mode);
}

int openat(int dirFd, const char *path, int flags, mode_t mode)
{
    std::wstring full;
    return resolve(dirFd, path, full) ? openPath(full, flags, mode) : -1;
}

int mkdir(const char *path, mode_t mode)
{
    return mkdirat(AT_FDCWD, path, mode);
}

int mkdirat(int dirFd, const char *path, mode_t)
{
    std::wstring full;
    if (!resolve(dirFd, path, full))
        return -1;
    return CreateDirectoryW(full.c_str(), nullptr) ? 0 : failFromWindows();
}

int unlinkat(int dirFd, const char *path, int flags)
{
    std::wstring full;
    if (!resolve(dirFd, path, full))
        return -1;
    if (flags & AT_REMOVEDIR)
        return RemoveDirectoryW(full.c_str()) ? 0 : failFromWindows();
    // A real folder is refused with EISDIR before anything is changed. A link to a folder is
    // removed like a file, as unlink() takes the link away and leaves its target.
    const DWORD attributes = GetFileAttributesW(full.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)
        && !(attributes & FILE_ATTRIBUTE_REPARSE_POINT))
        return fail(EISDIR);
    clearReadOnly(full);
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
        return RemoveDirectoryW(full.c_str()) ? 0 : failFromWindows(); // a junction or a folder link
    return DeleteFileW(full.c_str()) ? 0 : failFromWindows();
}

int korvel_unlink(const char *path)
{
    return unlinkat(AT_FDCWD, path, 0);
}

namespace {

// Renames `from` over `to` in one step with POSIX semantics, which replace a file that is open
// (a reader holding its lock): NTFS on Windows 10 and later.
bool replacePosix(const std::wstring &from, const std::wstring &to)
{
    // A rename needs DELETE access, and FILE_FLAG_OPEN_REPARSE_POINT makes a link move itself and
    // not its target.
    const HANDLE handle =
        CreateFileW(from.c_str(), DELETE | SYNCHRONIZE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
            OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return false;
    // The structure's own one-character name leaves room for a terminator, which the zeroed buffer
    // supplies. FileNameLength counts bytes without it: 20 characters give 40.
    const std::size_t size = sizeof(FILE_RENAME_INFO) + to.size() * sizeof(wchar_t);
    std::string buffer(size, '\0');
    auto *info = reinterpret_cast<FILE_RENAME_INFO *>(buffer.data());
    info->Flags = FILE_RENAME_FLAG_REPLACE_IF_EXISTS | FILE_RENAME_FLAG_POSIX_SEMANTICS;
    info->FileNameLength = static_cast<DWORD>(to.size() * sizeof(wchar_t));
    std::memcpy(info->FileName, to.c_str(), to.size() * sizeof(wchar_t));
    // FileRenameInfoEx, which the SDK names only for newer targets than ours.
    constexpr auto kRenameInfoEx = static_cast<FILE_INFO_BY_HANDLE_CLASS>(22);
    const bool done = SetFileInformationByHandle(handle, kRenameInfoEx, info, static_cast<DWORD>(size));
    CloseHandle(handle);
    return done;
}

// Where POSIX semantics are missing (older Windows, Wine, FAT) an open file cannot be replaced:
// it is renamed aside first, which its readers allow, the new file takes its name, and the old one
// goes once its last reader closes it. Between the two renames the old content has only the aside
// name.
bool replaceAside(const std::wstring &from, const std::wstring &to)
{
    static std::atomic<unsigned> counter{0};
    // Process id and counter keep the names of processes and threads apart: process 4212 first
    // moves a.txt to a.txt.korvel-old-4212-0.
    const std::wstring aside =
        to + L".korvel-old-" + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(counter.fetch_add(1));
    if (!MoveFileExW(to.c_str(), aside.c_str(), MOVEFILE_WRITE_THROUGH))
        return false;
    if (!MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_WRITE_THROUGH)) {
        const DWORD error = GetLastError();
        // Gives the old file its name back when the new one could not take it, then restores the
        // error of the failed step, which the move back may have replaced.
        MoveFileExW(aside.c_str(), to.c_str(), MOVEFILE_WRITE_THROUGH);
        SetLastError(error);
        return false;
    }
    // The new file is in place by now, so a failure to delete the old one is not reported.
    clearReadOnly(aside);
    DeleteFileW(aside.c_str());
    return true;
}

} // namespace

int renameat2(int oldDirFd, const char *oldPath, int newDirFd, const char *newPath, unsigned flags)
{
    std::wstring from;
    std::wstring to;
    if (!resolve(oldDirFd, oldPath, from) || !resolve(newDirFd, newPath, to))
        return -1;
    if (flags & RENAME_NOREPLACE) {
        // Without MOVEFILE_REPLACE_EXISTING the move itself fails when the name is taken, so no
        // separate look beforehand is needed, which another process could outdate.
        if (MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_WRITE_THROUGH))
            return 0;
        const DWORD error = GetLastError();
        return fail(error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS
                ? EEXIST
                : korvel::windows::errnoFromWindows(error));
    }
    if (MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return 0;
    DWORD error = GetLastError();
    const DWORD target = GetFileAttributesW(to.c_str());
    // A file never takes a folder's place, as rename() refuses it: the folder is not put aside.
    const DWORD source = GetFileAttributesW(from.c_str());
    if (target != INVALID_FILE_ATTRIBUTES && (target & FILE_ATTRIBUTE_DIRECTORY)
        && !(target & FILE_ATTRIBUTE_REPARSE_POINT) && source != INVALID_FILE_ATTRIBUTES
        && !(source & FILE_ATTRIBUTE_DIRECTORY))
        return fail(EISDIR);
    // The plain replace is denied when the target is open or read-only, among other causes, so the
    // two other ways are tried only then, replaceAside after replacePosix has failed. `error` is
    // read anew to describe the last attempt.
    if (error == ERROR_ACCESS_DENIED && target != INVALID_FILE_ATTRIBUTES) {
        if (replacePosix(from, to) || replaceAside(from, to))
            return 0;
        error = GetLastError();
    }
    return fail(korvel::windows::errnoFromWindows(error));
}

int renameat(int oldDirFd, const char *oldPath, int newDirFd, const char *newPath)
{
    return renameat2(oldDirFd, oldPath, newDirFd, newPath, 0);
}

int korvel_rename(const char *oldPath, const char *newPath)
{
    return renameat2(AT_FDCWD, oldPath, AT_FDCWD, newPath, 0);
}

int linkat(int oldDirFd, const char *oldPath, int newDirFd, const char *newPath, int)
{
    std::wstring from;
    std::wstring to;
    if (!resolve(oldDirFd, oldPath, from) || !resolve(newDirFd, newPath, to))
        return -1;
    return CreateHardLinkW(to.c_str(), from.c_str(), nullptr) ? 0 : failFromWindows();
}

int link(const char *oldPath, const char *newPath)
{
    return linkat(AT_FDCWD, oldPath, AT_FDCWD, newPath, 0);
}

int faccessat(int dirFd, const char *path, int mode, int)
{
    std::wstring full;
    if (!resolve(dirFd, path, full))
        return -1;
    const DWORD attributes = GetFileAttributesW(full.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return failFromWindows();
    if ((mode & W_OK) && (attributes & FILE_ATTRIBUTE_READONLY) && !(attributes & FILE_ATTRIBUTE_DIRECTORY))
        return fail(EACCES);
    return 0;
}

int korvel_access(const char *path, int mode)
{
    return faccessat(AT_FDCWD, path, mode, 0);
}

ssize_t readlink(const char *path, char *buffer, size_t size)
{
    std::string target;
    // The path of the running program is the one link answered here; other paths get EINVAL.
    if (path && std::strcmp(path, "/proc/self/exe") == 0) {
        std::wstring name(MAX_PATH, L'\0');
        for (;;) {
            const DWORD n = GetModuleFileNameW(nullptr, name.data(), static_cast<DWORD>(name.size()));
            if (n == 0)
                return failFromWindows();
            // A result as long as the buffer means that the name was cut short, so the buffer
            // doubles, from 260 to 520 and on, until the result is shorter.
            if (n < name.size()) {
                name.resize(n);
                break;
            }
            name.resize(name.size() * 2);
        }
        target = shownPath(name);
    } else {
        return fail(EINVAL);
    }
    // As POSIX has it, the result has no terminator and is cut to the buffer without an error; a
    // count equal to `size` tells the caller that more may follow.
    const size_t n = target.size() < size ? target.size() : size;
    std::memcpy(buffer, target.data(), n);
    return static_cast<ssize_t>(n);
}

char *realpath(const char *path, char *resolved)
{
    std::wstring full;
    if (!resolve(AT_FDCWD, path, full))
        return nullptr;
    const HANDLE handle = attributeHandle(full, false);
    if (handle == INVALID_HANDLE_VALUE)
        return failFromWindows(), nullptr;
    std::wstring final(MAX_PATH, L'\0');
    DWORD n = GetFinalPathNameByHandleW(handle, final.data(), static_cast<DWORD>(final.size()), FILE_NAME_NORMALIZED);
    // When the buffer is too small the call returns the size needed, terminator included; on
    // success it returns the length without it. For 300 characters the first call gives 301 and
    // the second, with room for 302, gives 300.
    if (n >= final.size()) {
        final.resize(n + 1);
        n = GetFinalPathNameByHandleW(handle, final.data(), static_cast<DWORD>(final.size()), FILE_NAME_NORMALIZED);
    }
    const DWORD error = GetLastError();
    CloseHandle(handle);
    if (n == 0 || n >= final.size())
        return fail(korvel::windows::errnoFromWindows(error)), nullptr;
    final.resize(n);
    // A caller's own buffer is taken to hold MAX_PATH bytes; without one, copyOut allocates and
    // the caller frees.
    return copyOut(shownPath(final), resolved, resolved ? MAX_PATH : 0);
}

char *korvel_getcwd(char *buffer, size_t size)
{
    // This call counts the terminator and the next one does not, so success has got < n: "C:\a"
    // gives 5 and then 4. Anything else means that the folder changed to a longer one in between,
    // or an error.
    const DWORD n = GetCurrentDirectoryW(0, nullptr);
    std::wstring folder(n, L'\0');
    const DWORD got = GetCurrentDirectoryW(n, folder.data());
    if (got == 0 || got >= n)
        return failFromWindows(), nullptr;
    folder.resize(got);
    return copyOut(shownPath(folder), buffer, size);
}

int fchdir(int fd)
{
    Opened folder;
    if (!openedFor(fd, folder))
        return fail(EBADF);
    if (!folder.folder)
        return fail(ENOTDIR);
    return SetCurrentDirectoryW(folder.path.c_str()) ? 0 : failFromWindows();
}

int fchmod(int fd, mode_t mode)
{
    const HANDLE handle = handleOf(fd);
    FILE_BASIC_INFO basic;
    if (handle == INVALID_HANDLE_VALUE)
        return fail(EBADF);
    if (!GetFileInformationByHandleEx(handle, FileBasicInfo, &basic, sizeof basic))
        return failFromWindows();
    // FILE_ATTRIBUTE_NORMAL is valid only alone, so it is taken out here and put back below if
    // nothing else is left, because 0 would mean "leave the attributes as they are".
    DWORD attributes = basic.FileAttributes & ~FILE_ATTRIBUTE_NORMAL;
    if (attributes & FILE_ATTRIBUTE_DIRECTORY)
        return 0;
    // Any of the three write bits makes the file writable: 0600 clears the attribute, 0444 sets
    // it.
    attributes = (mode & 0222) ? attributes & ~FILE_ATTRIBUTE_READONLY : attributes | FILE_ATTRIBUTE_READONLY;
    basic.FileAttributes = attributes ? attributes : FILE_ATTRIBUTE_NORMAL;
    // Zero times leave the file's times as they are.
    basic.CreationTime.QuadPart = basic.LastAccessTime.QuadPart = 0;
    basic.LastWriteTime.QuadPart = basic.ChangeTime.QuadPart = 0;
    return SetFileInformationByHandle(handle, FileBasicInfo, &basic, sizeof basic) ? 0 : failFromWindows();
}

int fchown(int fd, uid_t owner, gid_t group)
{
    if (handleOf(fd) == INVALID_HANDLE_VALUE)
        return fail(EBADF);
    // -1 means "leave as it is", so a call that gives it or the one known number changes nothing
    // and succeeds.
    const bool same =
        (owner == kUser || owner == static_cast<uid_t>(-1)) && (group == kGroup || group == static_cast<gid_t>(-1));
    return same ? 0 : fail(EPERM);
}

int futimens(int fd, const struct timespec times[2])
{
    const HANDLE handle = handleOf(fd);
    if (handle == INVALID_HANDLE_VALUE)
        return fail(EBADF);
    FILETIME now;
    // One reading of the clock serves both times, so that they come out equal when both are to be
    // now.
    GetSystemTimeAsFileTime(&now);
    FILETIME chosen[2];
    const FILETIME *pointers[2] = {&now, &now};
    for (int i = 0; i < 2; ++i) {
        // A null pointer makes SetFileTime leave that time alone. Entry 0 is the last access and
        // entry 1 the last write; the creation time is never touched.
        if (times && times[i].tv_nsec == UTIME_OMIT) {
            pointers[i] = nullptr;
        } else if (times && times[i].tv_nsec != UTIME_NOW) {
            chosen[i] = fileTimeFrom(times[i]);
            pointers[i] = &chosen[i];
        }
    }
    return SetFileTime(handle, nullptr, pointers[0], pointers[1]) ? 0 : failFromWindows();
}

int utimensat(int dirFd, const char *path, const struct timespec times[2], int flags)
{
    const int fd = openat(dirFd, path, O_WRONLY | ((flags & AT_SYMLINK_NOFOLLOW) ? O_NOFOLLOW : 0));
    if (fd < 0)
        return -1;
    const int result = futimens(fd, times);
    const int error = errno;
    _close(fd);
    errno = error;
    return result;
}

namespace {

// A change of owner succeeds only as no change: every file belongs to the one user.
int keepOwner(int statResult, uid_t owner, gid_t group)
{
    // The file's own error, such as ENOENT, comes before any judgement on the owner, and errno is
    // still as the stat call left it.
    if (statResult != 0)
        return -1;
    const bool same =
        (owner == kUser || owner == static_cast<uid_t>(-1)) && (group == kGroup || group == static_cast<gid_t>(-1));
    return same ? 0 : fail(EPERM);
}

} // namespace

int chown(const char *path, uid_t owner, gid_t group)
{
    struct korvel_stat st;
    return keepOwner(korvel_stat(path, &st), owner, group);
}

int lchown(const char *path, uid_t owner, gid_t group)
{
    struct korvel_stat st;
    return keepOwner(lstat(path, &st), owner, group);
}

int mkfifo(const char *, mode_t)
{
    return fail(ENOSYS);
}

int setenv(const char *name, const char *value, int overwrite)
{
    if (!overwrite && std::getenv(name))
        return 0;
    return _putenv_s(name, value) == 0 ? 0 : fail(EINVAL);
}

int unsetenv(const char *name)
{
    return _putenv_s(name, "") == 0 ? 0 : fail(EINVAL);
}

int fsync(int fd)
{
    const HANDLE handle = handleOf(fd);
    if (handle == INVALID_HANDLE_VALUE)
        return fail(EBADF);
    Opened known;
    // A folder's entries are in the file system's journal once the rename has returned, and a
    // handle opened for reading has nothing of its own to flush.
    if (openedFor(fd, known) && (known.folder || (known.flags & O_ACCMODE) == O_RDONLY))
        return 0;
    return FlushFileBuffers(handle) ? 0 : failFromWindows();
}

int fdatasync(int fd)
{
    return fsync(fd);
}

int syncfs(int fd)
{
    return handleOf(fd) == INVALID_HANDLE_VALUE ? fail(EBADF) : 0;
}

void sync()
{
}

namespace {

ssize_t transferAt(int fd, void *readInto, const void *writeFrom, size_t size, off_t offset)
{
    const HANDLE handle = handleOf(fd);
    if (handle == INVALID_HANDLE_VALUE)
        return fail(EBADF);
    if (offset < 0)
        return fail(EINVAL);
    // ReadFile and WriteFile at an offset move the file pointer, which pread and pwrite never do.
    LARGE_INTEGER zero{};
    LARGE_INTEGER position{};
    SetFilePointerEx(handle, zero, &position, FILE_CURRENT);
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(static_cast<unsigned long long>(offset));
    at.OffsetHigh = static_cast<DWORD>(static_cast<unsigned long long>(offset) >> 32);
    // The count must fit a DWORD, so one call moves at most 1 GiB: a request for 3 GiB comes back
    // as 1 GiB or less, and the caller has to loop over the rest, as pread and pwrite allow.
    const DWORD chunk = size > 0x40000000 ? 0x40000000 : static_cast<DWORD>(size);
    DWORD done = 0;
    const BOOL ok =
        readInto ? ReadFile(handle, readInto, chunk, &done, &at) : WriteFile(handle, writeFrom, chunk, &done, &at);
    // Read before the pointer is set back, as that call may replace it.
    const DWORD error = GetLastError();
    SetFilePointerEx(handle, position, nullptr, FILE_BEGIN);
    // Reading at or past the end fails with ERROR_HANDLE_EOF, which becomes a count of 0, the
    // POSIX sign for the end of the file.
    if (!ok && error != ERROR_HANDLE_EOF)
        return fail(korvel::windows::errnoFromWindows(error));
    return static_cast<ssize_t>(done);
}

} // namespace

ssize_t pread(int fd, void *buffer, size_t size, off_t offset)
{
    return transferAt(fd, buffer, nullptr, size, offset);
}

ssize_t pwrite(int fd, const void *buffer, size_t size, off_t offset)
{
    return transferAt(fd, nullptr, buffer, size, offset);
}

int sync_file_range(int fd, off_t, off_t, unsigned flags)
{
    if (handleOf(fd) == INVALID_HANDLE_VALUE)
        return fail(EBADF);
    // The range is not looked at: a request to wait flushes the whole file, and one that only
    // starts the writing does nothing.
    return (flags & SYNC_FILE_RANGE_WAIT_AFTER) ? fsync(fd) : 0;
}

ssize_t copy_file_range(int, off_t *, int, off_t *, size_t, unsigned)
{
    return fail(ENOSYS);
}

int flock(int fd, int operation)
{
    const HANDLE handle = handleOf(fd);
    if (handle == INVALID_HANDLE_VALUE)
        return fail(EBADF);
    // One byte at the far end of the largest offset: Windows locks are mandatory for the bytes they
    // cover, and this one covers none that a file can hold.
    OVERLAPPED at{};
    at.Offset = 0xFFFFFFFE;
    at.OffsetHigh = 0x7FFFFFFF;
    // A lock this handle already holds would conflict with a new one on the same byte, so it goes
    // first; a failure because nothing was held does not matter. Going from shared to exclusive is
    // therefore not one step: another process may take the lock in between, and with LOCK_NB the
    // old lock is then lost.
    UnlockFileEx(handle, 0, 1, 0, &at);
    if (operation & LOCK_UN)
        return 0;
    const DWORD mode =
        ((operation & LOCK_EX) ? LOCKFILE_EXCLUSIVE_LOCK : 0) | ((operation & LOCK_NB) ? LOCKFILE_FAIL_IMMEDIATELY : 0);
    if (LockFileEx(handle, mode, 0, 1, 0, &at))
        return 0;
    const DWORD error = GetLastError();
    return fail(error == ERROR_LOCK_VIOLATION || error == ERROR_IO_PENDING ? EWOULDBLOCK
                                                                           : korvel::windows::errnoFromWindows(error));
}

int fcntl(int fd, int command, long)
{
    const HANDLE handle = handleOf(fd);
    if (handle == INVALID_HANDLE_VALUE)
        return fail(EBADF);
    switch (command) {
    case F_DUPFD:
    case F_DUPFD_CLOEXEC: {
        // A second descriptor on the same open file, which remembers what the first was opened on.
        HANDLE copy = nullptr;
        if (!DuplicateHandle(GetCurrentProcess(), handle, GetCurrentProcess(), &copy, 0, FALSE, DUPLICATE_SAME_ACCESS))
            return failFromWindows();
        // The new descriptor owns the copied handle once this succeeds; until then the copy has to
        // be closed here.
        const int duplicate = _open_osfhandle(reinterpret_cast<intptr_t>(copy), _O_NOINHERIT);
        if (duplicate < 0) {
            CloseHandle(copy);
            return fail(EMFILE);
        }
        _setmode(duplicate, _O_BINARY);
        forgetRecordLocks(duplicate);
        Opened known;
        if (openedFor(fd, known)) {
            // Locked only now, since openedFor takes the same mutex itself.
            const std::lock_guard lock(g_openedMutex);
            opened()[duplicate] = known;
        }
        return duplicate;
    }
    case F_GETFD: return FD_CLOEXEC;
    case F_SETFD: return 0;
    case F_GETFL: {
        Opened known;
        return openedFor(fd, known) ? known.flags & (O_ACCMODE | O_APPEND) : O_RDWR;
    }
    case F_SETFL: return 0;
    default: return fail(EINVAL);
    }
}

namespace {

// Record locks live this far past the start, where no file has content.
constexpr unsigned long long kRecordLockBase = 0x4000000000000000ULL;

// LockFileEx takes its offset from this structure: 0x4000000000000005, for a record at 5, splits
// into Offset 5 and OffsetHigh 0x40000000.
OVERLAPPED recordAt(unsigned long long offset)
{
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    return at;
}

} // namespace

int fcntl(int fd, int command, struct flock *lock)
{
    const HANDLE handle = handleOf(fd);
    if (handle == INVALID_HANDLE_VALUE)
        return fail(EBADF);
    // Only ranges counted from the start and with a positive length are taken; the POSIX length 0,
    // "to the end of the file", is refused.
    if (!lock || lock->l_whence != SEEK_SET || lock->l_start < 0 || lock->l_len <= 0)
        return fail(EINVAL);
    const unsigned long long offset = kRecordLockBase + static_cast<unsigned long long>(lock->l_start);
    const DWORD length = static_cast<DWORD>(lock->l_len);
    OVERLAPPED at = recordAt(offset);
    // A lock is known by descriptor and start alone, so an unlock must name the same start and
    // length as the lock did: UnlockFileEx gives back a range only exactly as it was locked.
    const std::pair<int, unsigned long long> key{fd, offset};
    std::unique_lock guard(g_recordLocksMutex);
    const bool mine = g_recordLocks.count(key) > 0;
    switch (command) {
    case F_OFD_GETLK:
        // A descriptor's own lock is never in its way, though the attempt below would fail against
        // it. Otherwise the range is locked exclusively for a moment and released, so that a
        // shared holder shows as F_WRLCK too.
        if (mine) {
            lock->l_type = F_UNLCK;
        } else if (LockFileEx(handle, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, length, 0, &at)) {
            UnlockFileEx(handle, 0, length, 0, &at);
            lock->l_type = F_UNLCK;
        } else {
            lock->l_type = F_WRLCK;
        }
        return 0;
    case F_OFD_SETLK:
    case F_OFD_SETLKW:
        if (lock->l_type == F_UNLCK) {
            if (mine) {
                UnlockFileEx(handle, 0, length, 0, &at);
                g_recordLocks.erase(key);
            }
            return 0;
        }
        // Asking again would either wait on this handle's own lock or add a second one, which a
        // single unlock would not undo.
        if (mine)
            return 0;
        guard.unlock(); // a wait must not keep this process's other locks and unlocks waiting
        if (!LockFileEx(handle,
                (lock->l_type == F_WRLCK ? LOCKFILE_EXCLUSIVE_LOCK : 0)
                    | (command == F_OFD_SETLK ? LOCKFILE_FAIL_IMMEDIATELY : 0),
                0, length, 0, &at)) {
            const DWORD error = GetLastError();
            return fail(error == ERROR_LOCK_VIOLATION || error == ERROR_IO_PENDING
                    ? EAGAIN
                    : korvel::windows::errnoFromWindows(error));
        }
        // Recorded only once the lock is held, so that a request still waiting or refused never
        // counts as `mine`.
        guard.lock();
        g_recordLocks.insert(key);
        return 0;
    default: return fail(EINVAL);
    }
}

uid_t getuid()
{
    return kUser;
}

uid_t geteuid()
{
    return kUser;
}

gid_t getgid()
{
    return kGroup;
}

gid_t getegid()
{
    return kGroup;
}

int getgroups(int size, gid_t list[])
{
    if (size == 0)
        return 1;
    list[0] = kGroup;
    return 1;
}

ssize_t getrandom(void *buffer, size_t size, unsigned)
{
    if (BCryptGenRandom(nullptr, static_cast<PUCHAR>(buffer), static_cast<ULONG>(size), BCRYPT_USE_SYSTEM_PREFERRED_RNG)
        != 0)
        return fail(EIO);
    return static_cast<ssize_t>(size);
}

namespace {

std::string userName()
{
    wchar_t name[257];
    DWORD size = 257;
    // `size` comes back counting the terminator: "guest" gives 6, and 5 characters are kept.
    return GetUserNameW(name, &size) ? korvel::windows::narrow(std::wstring(name, size ? size - 1 : 0))
                                     : std::string("user");
}

std::string userProfile()
{
    const wchar_t *profile = _wgetenv(L"USERPROFILE");
    return profile ? shownPath(profile) : std::string();
}

} // namespace

// The entry points into static strings that the next call overwrites, so its content must be
// copied before then and not shared between threads. getpwuid_r fills the caller's own buffer
// instead.
passwd *getpwuid(uid_t uid)
{
    static std::string name;
    static std::string home;
    static passwd entry;
    if (uid != kUser)
        return nullptr;
    name = userName();
    home = userProfile();
    entry = {name.data(), home.data(), kUser, kGroup};
    return &entry;
}

int getpwuid_r(uid_t uid, passwd *entry, char *buffer, size_t size, passwd **result)
{
    *result = nullptr;
    // An unknown uid is no error: the call returns 0 with *result null, which ownerName answers
    // with the number.
    if (uid != kUser)
        return 0;
    const std::string name = userName();
    const std::string home = userProfile();
    // Both strings go into the buffer one after the other: "guest" and "C:/Users/guest" need 5 +
    // 14 + 2 = 21 bytes, the second starting at byte 6. ERANGE is the return value here and is not
    // put in errno.
    if (name.size() + home.size() + 2 > size)
        return ERANGE;
    std::memcpy(buffer, name.c_str(), name.size() + 1);
    std::memcpy(buffer + name.size() + 1, home.c_str(), home.size() + 1);
    *entry = {buffer, buffer + name.size() + 1, kUser, kGroup};
    *result = entry;
    return 0;
}

int getgrgid_r(gid_t gid, group *entry, char *buffer, size_t size, group **result)
{
    *result = nullptr;
    if (gid != kGroup)
        return 0;
    static const char kName[] = "users";
    if (size < sizeof kName)
        return ERANGE;
    std::memcpy(buffer, kName, sizeof kName);
    *entry = {buffer, kGroup};
    *result = entry;
    return 0;
}

// An open directory stream, which owns `fd` and `find` until closedir releases them. The search
// begins with the first readdir, which sets `started`; `ended` makes later calls return null until
// rewinddir. `entry` is handed out by pointer, so its content lasts until the next readdir.
struct KorvelDir {
    int fd = -1;
    std::wstring pattern;
    HANDLE find = INVALID_HANDLE_VALUE;
    bool started = false;
    bool ended = false;
    WIN32_FIND_DATAW data{};
    dirent entry{};
};

DIR *opendir(const char *path)
{
    const int fd = open(path, O_RDONLY | O_DIRECTORY);
    if (fd < 0)
        return nullptr;
    DIR *dir = fdopendir(fd);
    // fdopendir takes the descriptor over only when it succeeds, so it is closed here otherwise.
    if (!dir)
        _close(fd);
    return dir;
}

DIR *fdopendir(int fd)
{
    Opened folder;
    if (!openedFor(fd, folder))
        return errno = EBADF, nullptr;
    if (!folder.folder)
        return errno = ENOTDIR, nullptr;
    auto *dir = new KorvelDir;
    dir->fd = fd;
    // The search runs by path and not through the descriptor: "\\?\C:\data" is read with
    // "\\?\C:\data\*".
    dir->pattern = folder.path + L"\\*";
    return dir;
}

dirent *readdir(DIR *dir)
{
    for (;;) {
        if (dir->ended)
            return nullptr;
        if (!dir->started) {
            dir->started = true;
            dir->find = FindFirstFileExW(dir->pattern.c_str(), FindExInfoBasic, &dir->data, FindExSearchNameMatch,
                nullptr, FIND_FIRST_EX_LARGE_FETCH);
            if (dir->find == INVALID_HANDLE_VALUE) {
                dir->ended = true;
                const DWORD error = GetLastError();
                // An empty drive root has not even a "." entry and gives ERROR_FILE_NOT_FOUND,
                // which is an end and no error. errno is left alone at an end, so that a caller
                // who cleared it first can tell the two apart.
                if (error != ERROR_FILE_NOT_FOUND && error != ERROR_NO_MORE_FILES)
                    errno = korvel::windows::errnoFromWindows(error);
                return nullptr;
            }
        } else if (!FindNextFileW(dir->find, &dir->data)) {
            dir->ended = true;
            const DWORD error = GetLastError();
            if (error != ERROR_NO_MORE_FILES)
                errno = korvel::windows::errnoFromWindows(error);
            return nullptr;
        }
        const std::string name = korvel::windows::narrow(dir->data.cFileName);
        // A name that does not fit d_name with its terminator is passed over, not cut short, since
        // a cut name would lead to no file or to another one.
        if (name.empty() || name.size() >= sizeof dir->entry.d_name)
            continue;
        std::memcpy(dir->entry.d_name, name.c_str(), name.size() + 1);
        const DWORD attributes = dir->data.dwFileAttributes;
        // For a reparse point dwReserved0 holds its tag, so links are told without opening them.
        // The test comes before the one for folders, as a folder link has both attributes.
        if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) && isNameSurrogate(dir->data.dwReserved0))
            dir->entry.d_type = DT_LNK;
        else
            dir->entry.d_type = (attributes & FILE_ATTRIBUTE_DIRECTORY) ? DT_DIR : DT_REG;
        return &dir->entry;
    }
}

int closedir(DIR *dir)
{
    if (dir->find != INVALID_HANDLE_VALUE)
        FindClose(dir->find);
    const int result = _close(dir->fd);
    delete dir;
    return result;
}

int dirfd(DIR *dir)
{
    return dir->fd;
}

namespace {

// Handlers by signal number, set by sigaction and read by consoleEvent on another thread, hence
// atomic. Null, the starting value, counts as SIG_DFL.
std::atomic<void (*)(int)> g_handlers[NSIG];
std::atomic<int> g_handlerFlags[NSIG];

int signalOfEvent(DWORD event)
{
    switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT: return SIGINT;
    case CTRL_CLOSE_EVENT: return SIGHUP;
    default: return SIGTERM;
    }
}

BOOL WINAPI consoleEvent(DWORD event)
{
    const int signal = signalOfEvent(event);
    void (*handler)(int) = g_handlers[signal].load();
    // FALSE passes the event on, in the end to the system's own handler, which ends the process.
    // SIG_IGN instead swallows it by returning TRUE.
    if (!handler || handler == SIG_DFL)
        return FALSE;
    // Reset before the handler runs, so that a second Ctrl-C meets SIG_DFL and ends the process
    // even while the first is still being handled.
    if (g_handlerFlags[signal].load() & SA_RESETHAND)
        g_handlers[signal].store(SIG_DFL);
    if (handler != SIG_IGN)
        handler(signal);
    // After a close, log-off or shut-down the process ends when this returns: the main thread gets
    // a moment to put its files back in order first.
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT)
        Sleep(4000);
    return TRUE;
}

} // namespace

int sigaction(int signal, const struct sigaction *action, struct sigaction *old)
{
    if (signal <= 0 || signal >= NSIG)
        return fail(EINVAL);
    if (old) {
        *old = {};
        old->sa_handler = g_handlers[signal].load();
        if (!old->sa_handler)
            old->sa_handler = SIG_DFL;
    }
    if (!action)
        return 0;
    if (signal == SIGKILL || signal == SIGSTOP)
        return fail(EINVAL);
    // The flags go in before the handler because consoleEvent reads the handler first: once it
    // sees the new handler, its flags are there too.
    g_handlerFlags[signal].store(action->sa_flags);
    g_handlers[signal].store(action->sa_handler);
    if (signal == SIGINT || signal == SIGTERM || signal == SIGHUP) {
        static std::once_flag installed;
        // Each call would add the function to the process's list of handlers again, so it is made
        // only once.
        std::call_once(installed, [] { SetConsoleCtrlHandler(consoleEvent, TRUE); });
    }
    return 0;
}

int sigemptyset(sigset_t *set)
{
    *set = 0;
    return 0;
}

int sigfillset(sigset_t *set)
{
    *set = ~static_cast<sigset_t>(0);
    return 0;
}

int sigaddset(sigset_t *set, int signal)
{
    *set |= static_cast<sigset_t>(1) << signal;
    return 0;
}

int sigprocmask(int, const sigset_t *, sigset_t *old)
{
    if (old)
        *old = 0;
    return 0;
}

char *strerror_r(int error, char *buffer, size_t size)
{
    strerror_s(buffer, size, error);
    return buffer;
}

const char *strsignal(int signal)
{
    switch (signal) {
    case SIGHUP: return "Hangup";
    case SIGINT: return "Interrupt";
    case SIGTERM: return "Terminated";
    case SIGKILL: return "Killed";
    default: return "Unknown signal";
    }
}

int kill(pid_t pid, int signal)
{
    // Only signal 0, the test whether a process exists, is supported.
    if (signal != 0)
        return fail(EPERM);
    const HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid));
    // Access denied means that the process exists but may not be opened, which EPERM tells apart
    // from ESRCH, no such process.
    if (!process)
        return fail(GetLastError() == ERROR_ACCESS_DENIED ? EPERM : ESRCH);
    DWORD code = 0;
    // An ended process can still be opened while someone holds a handle to it, so the exit code
    // decides: STILL_ACTIVE means that it runs.
    const bool running = GetExitCodeProcess(process, &code) && code == STILL_ACTIVE;
    CloseHandle(process);
    return running ? 0 : fail(ESRCH);
}

void rewinddir(DIR *dir)
{
    // Only the search is dropped and the descriptor stays open; the next readdir starts a new
    // search, which sees the folder as it is then.
    if (dir->find != INVALID_HANDLE_VALUE)
        FindClose(dir->find);
    dir->find = INVALID_HANDLE_VALUE;
    dir->started = false;
    dir->ended = false;
}

namespace {

// Folds ASCII letters only, so that the bytes of other UTF-8 characters are compared as they are.
unsigned char folded(unsigned char c, int flags)
{
    return (flags & FNM_CASEFOLD) && c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c - 'A' + 'a') : c;
}

// The set at pattern[0] == '[' against c: true when it matches, with `end` past the set; false with
// `end` null when the "[" starts no set and is an ordinary character.
bool matchSet(const char *pattern, unsigned char c, int flags, const char *&end)
{
    const char *p = pattern + 1;
    const bool negated = *p == '!' || *p == '^';
    if (negated)
        ++p;
    bool matched = false;
    bool first = true;
    // A "]" in first place is a member and not the end: "[]a]" holds "]" and "a".
    while (*p && (first || *p != ']')) {
        first = false;
        unsigned char low = static_cast<unsigned char>(*p);
        if (low == '\\' && !(flags & FNM_NOESCAPE) && p[1])
            low = static_cast<unsigned char>(*++p);
        unsigned char high = low;
        // A "-" makes a range only between two members, so in "[a-]" it stands for itself. In
        // "[a-c]" low is a, high is c, and p moves to the c, which the step at the end of the loop
        // passes.
        if (p[1] == '-' && p[2] && p[2] != ']') {
            high = static_cast<unsigned char>(p[2]);
            p += 2;
        }
        // Both ends are folded like c, so with FNM_CASEFOLD "[A-C]" takes "b".
        if (folded(low, flags) <= folded(c, flags) && folded(c, flags) <= folded(high, flags))
            matched = true;
        ++p;
    }
    if (*p != ']') {
        end = nullptr;
        return false;
    }
    end = p + 1;
    return matched != negated;
}

} // namespace

// Compares bytes, so "?" takes one byte and not one UTF-8 character. FNM_NOESCAPE and FNM_CASEFOLD
// are the flags that are read; "/" and a leading "." are characters like others, which "*" matches
// too.
int fnmatch(const char *pattern, const char *name, int flags)
{
    // Backtracking over the last "*" only, which is enough for patterns without nested repeats.
    const char *star = nullptr;
    const char *starName = nullptr;
    while (*name) {
        const char *end = nullptr;
        if (*pattern == '*') {
            // Remembers the pattern after the star and the place in the name to come back to,
            // trying first with the star matching nothing.
            star = ++pattern;
            starName = name;
            continue;
        }
        if (*pattern == '?') {
            ++pattern;
            ++name;
            continue;
        }
        if (*pattern == '[') {
            const bool inSet = matchSet(pattern, static_cast<unsigned char>(*name), flags, end);
            // `end` tells two failures apart: when set, the character is not in the set and the
            // star below gets its turn; when null, the "[" is never closed and is compared as a
            // plain character.
            if (end) {
                if (inSet) {
                    pattern = end;
                    ++name;
                    continue;
                }
            } else if (*name == '[') {
                ++pattern;
                ++name;
                continue;
            }
        } else {
            const char *literal = pattern;
            // A backslash makes the next character plain, so "\*" matches only "*"; at the very
            // end of the pattern it stands for itself.
            if (*literal == '\\' && !(flags & FNM_NOESCAPE) && literal[1])
                ++literal;
            if (*literal
                && folded(static_cast<unsigned char>(*literal), flags)
                    == folded(static_cast<unsigned char>(*name), flags)) {
                pattern = literal + 1;
                ++name;
                continue;
            }
        }
        if (!star)
            return FNM_NOMATCH;
        // Lets the last star take one more byte and tries again. With "*ab" on "aab", a matches
        // and then b fails against the second a; the name goes back to "ab", which matches.
        pattern = star;
        name = ++starName;
    }
    // The name is used up: stars left over match nothing, and anything else left means no match.
    while (*pattern == '*')
        ++pattern;
    return *pattern ? FNM_NOMATCH : 0;
}

int pipe(int fds[2])
{
    return _pipe(fds, 65536, _O_BINARY | _O_NOINHERIT);
}

int mkstemps(char *pattern, int suffixLength)
{
    const std::size_t length = std::strlen(pattern);
    if (suffixLength < 0 || length < static_cast<std::size_t>(suffixLength) + 6)
        return fail(EINVAL);
    // For "tmpXXXXXX.krv" with a suffixLength of 4 the length is 13 and this is index 13 - 4 - 6 =
    // 3.
    char *const xs = pattern + length - static_cast<std::size_t>(suffixLength) - 6;
    if (std::strncmp(xs, "XXXXXX", 6) != 0)
        return fail(EINVAL);
    static const char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    for (int attempt = 0; attempt < 100; ++attempt) {
        unsigned char random[6];
        if (getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random))
            return -1;
        for (int i = 0; i < 6; ++i)
            xs[i] = kLetters[random[i] % (sizeof kLetters - 1)];
        // O_EXCL makes the open fail when the name exists, so a descriptor returned here is on a
        // new file. Only EEXIST is worth other letters; any other error goes back at once as -1.
        const int fd = open(pattern, O_RDWR | O_CREAT | O_EXCL, 0600);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    return fail(EEXIST);
}
