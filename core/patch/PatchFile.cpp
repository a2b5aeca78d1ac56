#include "PatchFile.h"

#include "core/io/InOutError.h"

#include <cerrno>
#include <sys/stat.h>
#include <utility>

namespace korvel {

void checkExistingPatch(const std::string &path)
{
    checkFileName(path);
    struct stat st;
    if (::stat(path.c_str(), &st) != 0)
        raiseInOutFromErrno(errno);
    if (!S_ISREG(st.st_mode))
        throw InOutError(kFileAccessDenied);
}

bool isTemporaryFileName(std::string_view name)
{
    return tempFileProcess(name) > 0;
}

TPatchFile::TPatchFile(std::string FileName)
    : FFileName(std::move(FileName))
{
}

void TPatchFile::ReadSection(const std::string &SectionName, LineList *Lines)
{
    if (!Lines || !fileExists(FFileName))
        return;
    FReader.open(FFileName);
    Lines->clear();
    readSectionLines(FReader, Markers(SectionName), *Lines);
    FReader.close();
}

void TPatchFile::WriteSection(const std::string &SectionName, const LineList *Lines)
{
    if (!Lines)
        return;
    const Markers markers(SectionName);
    checkFileName(FFileName);
    checkLines(markers, *Lines);
    PendingSave save = pendingSave(FFileName);
    try {
        placeUnderLock(
            FReader, FWriter, markers, [Lines](const LineList &) { return *Lines; }, save);
    } catch (...) {
        removeTempFile(save);
        throw;
    }
    syncFolder(save.folder);
}

} // namespace korvel
