#pragma once
#pragma GCC system_header
// The POSIX file, folder, lock and signal calls that the core makes, for Windows. The core's
// callers stay as they are; on Windows these names are built over the wide-character Win32
// functions (PosixWindows.cpp), with the same promises where Windows can keep them:
// - a path is UTF-8 with "/" or "\" between its names; it reaches the system as UTF-16 in the
//   "\\?\" form, so long paths and every name Windows allows work;
// - a descriptor is a C runtime descriptor over a Win32 handle; a folder's descriptor remembers
//   its folder, so that the *at() calls work relative to it, and it keeps the folder from being
//   renamed or removed while it is open;
// - a file's identity (st_dev, st_ino) is its volume serial number and 64-bit file index, its times
//   come with 100 ns resolution, and a symbolic link or junction is S_IFLNK when not followed;
// - renames replace in one step (MoveFileExW with MOVEFILE_WRITE_THROUGH), fsync is
//   FlushFileBuffers, flock is LockFileEx on a byte far past any content (advisory, as flock is:
//   readers are never blocked), futimens is SetFileTime, SIGINT, SIGTERM and SIGHUP come from
//   SetConsoleCtrlHandler.
// There are no owners here: every file belongs to the one user, uid 1000, and a file without
// write bits is a file with the read-only attribute.
#include <sys/types.h>

#include <errno.h>
#include <fcntl.h>
#include <io.h>
#include <pthread_time.h>
#include <signal.h>
#include <stddef.h>
#include <stdint.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#ifndef O_DIRECTORY
#define O_DIRECTORY 0x00200000
#endif
#define O_NOFOLLOW 0x00400000
#define O_CLOEXEC 0x00800000
#define O_NONBLOCK 0x01000000
#define O_NOCTTY 0
#define O_TMPFILE (0x02000000 | O_DIRECTORY)
// A handle for its place alone: attributes, and names opened relative to it; nothing read.
#define O_PATH 0x04000000
#ifndef O_ACCMODE
#define O_ACCMODE (O_RDONLY | O_WRONLY | O_RDWR)
#endif

#define AT_FDCWD (-100)
#define AT_SYMLINK_NOFOLLOW 0x100
#define AT_REMOVEDIR 0x200
#define AT_EACCESS 0x200
#define AT_EMPTY_PATH 0x1000
#define RENAME_NOREPLACE 1u

#define F_GETFD 1
#define F_SETFD 2
#define F_GETFL 3
#define F_SETFL 4
#define FD_CLOEXEC 1

#define LOCK_SH 1
#define LOCK_EX 2
#define LOCK_NB 4
#define LOCK_UN 8

#define UTIME_NOW ((1L << 30) - 1L)
#define UTIME_OMIT ((1L << 30) - 2L)

#define S_IFLNK 0xA000
#define S_IFSOCK 0xC000
#ifndef S_IFIFO
#define S_IFIFO 0x1000
#endif
#define S_ISLNK(m) (((m)&S_IFMT) == S_IFLNK)
#define S_ISSOCK(m) (((m)&S_IFMT) == S_IFSOCK)
#ifndef S_ISFIFO
#define S_ISFIFO(m) (((m)&S_IFMT) == S_IFIFO)
#endif
#ifndef S_ISBLK
#define S_ISBLK(m) 0
#endif

#define DT_UNKNOWN 0
#define DT_DIR 4
#define DT_REG 8
#define DT_LNK 10

#define SIGHUP 1
#ifndef EDQUOT
#define EDQUOT 160
#endif
#ifndef ELIBBAD
#define ELIBBAD 80
#endif
#ifndef SIGKILL
#define SIGKILL 9
#endif
#define SIGPIPE 13
#define SIGSTOP 19
#define SIG_BLOCK 0
#define SIG_UNBLOCK 1
#define SIG_SETMASK 2

// struct stat and stat() with a file's identity and its times to the nanosecond.
#undef stat
#undef fstat
#define stat korvel_stat
#define fstat korvel_fstat

struct korvel_stat {
    dev_t st_dev;
    ino_t st_ino;
    mode_t st_mode;
    nlink_t st_nlink;
    uid_t st_uid;
    gid_t st_gid;
    off_t st_size;
    struct timespec st_atim;
    struct timespec st_mtim;
    struct timespec st_ctim;
};

int korvel_stat(const char *path, struct korvel_stat *st);
int korvel_fstat(int fd, struct korvel_stat *st);
int lstat(const char *path, struct korvel_stat *st);
int fstatat(int dirFd, const char *path, struct korvel_stat *st, int flags);

int open(const char *path, int flags, mode_t mode = 0);
int openat(int dirFd, const char *path, int flags, mode_t mode = 0);
int mkdir(const char *path, mode_t mode);
int mkdirat(int dirFd, const char *path, mode_t mode);
int unlinkat(int dirFd, const char *path, int flags);
int renameat(int oldDirFd, const char *oldPath, int newDirFd, const char *newPath);
int renameat2(int oldDirFd, const char *oldPath, int newDirFd, const char *newPath, unsigned flags);
int linkat(int oldDirFd, const char *oldPath, int newDirFd, const char *newPath, int flags);
int link(const char *oldPath, const char *newPath);
int faccessat(int dirFd, const char *path, int mode, int flags);
ssize_t readlink(const char *path, char *buffer, size_t size);
char *realpath(const char *path, char *resolved);
char *korvel_getcwd(char *buffer, size_t size);
int korvel_unlink(const char *path);
int korvel_access(const char *path, int mode);
int korvel_rename(const char *oldPath, const char *newPath);
#define getcwd korvel_getcwd
#define unlink korvel_unlink
#define access korvel_access
// Qt's classes have members of this name, so only the core and korvel-stamp see it.
#ifdef KORVEL_POSIX_NAMES
#define rename korvel_rename
#endif

int utimensat(int dirFd, const char *path, const struct timespec times[2], int flags);
int chown(const char *path, uid_t owner, gid_t group);
int lchown(const char *path, uid_t owner, gid_t group);
// Windows has no named pipes in its file system: ENOSYS.
int mkfifo(const char *path, mode_t mode);
int pipe(int fds[2]);
// A new file of a unique name from `pattern`, whose six "X" before the last `suffixLength` bytes
// are replaced; created exclusively, readable and writable by its owner.
int mkstemps(char *pattern, int suffixLength);
int setenv(const char *name, const char *value, int overwrite);
int unsetenv(const char *name);
int fchdir(int fd);
int fchmod(int fd, mode_t mode);
int fchown(int fd, uid_t owner, gid_t group);
int futimens(int fd, const struct timespec times[2]);
int fsync(int fd);
int fdatasync(int fd);
int syncfs(int fd);
void sync();
ssize_t pread(int fd, void *buffer, size_t size, off_t offset);
ssize_t pwrite(int fd, const void *buffer, size_t size, off_t offset);
ssize_t copy_file_range(int in, off_t *inOffset, int out, off_t *outOffset, size_t size, unsigned flags);
int flock(int fd, int operation);
#define SYNC_FILE_RANGE_WAIT_BEFORE 1u
#define SYNC_FILE_RANGE_WRITE 2u
#define SYNC_FILE_RANGE_WAIT_AFTER 4u
// Starts nothing ahead: a range is on the disk once fsync() has flushed the whole file.
int sync_file_range(int fd, off_t offset, off_t size, unsigned flags);
int fcntl(int fd, int command, long argument = 0);
// Record locks of an open file description: LockFileEx on a byte far past any content for each
// byte asked for, so that they never keep a reader from the file's bytes.
#define F_RDLCK 0
#define F_WRLCK 1
#define F_UNLCK 2
#define F_OFD_GETLK 36
#define F_OFD_SETLK 37
#define F_OFD_SETLKW 38
struct flock {
    short l_type;
    short l_whence;
    off_t l_start;
    off_t l_len;
    pid_t l_pid;
};
int fcntl(int fd, int command, struct flock *lock);

uid_t getuid();
uid_t geteuid();
gid_t getgid();
gid_t getegid();
int getgroups(int size, gid_t list[]);
ssize_t getrandom(void *buffer, size_t size, unsigned flags);

struct passwd {
    char *pw_name;
    char *pw_dir;
    uid_t pw_uid;
    gid_t pw_gid;
};
passwd *getpwuid(uid_t uid);
struct group {
    char *gr_name;
    gid_t gr_gid;
};
int getgrgid_r(gid_t gid, group *entry, char *buffer, size_t size, group **result);
int getpwuid_r(uid_t uid, passwd *entry, char *buffer, size_t size, passwd **result);

// A folder's entries, with their kind from the listing itself: a symbolic link or a junction is
// DT_LNK, so that a walk sees it without following it.
struct dirent {
    ino_t d_ino;
    unsigned char d_type;
    char d_name[1024];
};
struct KorvelDir;
typedef KorvelDir DIR;
DIR *opendir(const char *path);
DIR *fdopendir(int fd);
dirent *readdir(DIR *dir);
int closedir(DIR *dir);
int dirfd(DIR *dir);

#define SA_RESETHAND 0x80000000
#define SA_RESTART 0x10000000
struct sigaction {
    void (*sa_handler)(int);
    sigset_t sa_mask;
    int sa_flags;
};
int sigaction(int signal, const struct sigaction *action, struct sigaction *old);
int sigemptyset(sigset_t *set);
int sigfillset(sigset_t *set);
int sigaddset(sigset_t *set, int signal);
int sigprocmask(int how, const sigset_t *set, sigset_t *old);

char *strerror_r(int error, char *buffer, size_t size);
const char *strsignal(int signal);
// Whether the process runs: kill(pid, 0) alone, for finding what a finished run left behind.
int kill(pid_t pid, int signal);
void rewinddir(DIR *dir);

// Shell patterns: "*" and "?" (one character, "/" included), and "[...]" sets, as the C library's.
#define FNM_NOMATCH 1
#define FNM_NOESCAPE 0x01
#define FNM_PATHNAME 0x02
#define FNM_PERIOD 0x04
#define FNM_CASEFOLD 0x10
int fnmatch(const char *pattern, const char *name, int flags);
