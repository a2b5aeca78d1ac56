/*
 * Reads, streams and replaces one section of a single patch. The reading methods share FReader and
 * hand lists to the caller only after the patch is closed, so a failed read leaves the caller's
 * lists alone. The writing methods differ in where the new lines come from, and all pass through
 * place(), which runs the save under the patch's lock and flushes the folder.
 */
#include "core/patch/PatchFile.h"

#include "core/io/FileReplacement.h"
#include "core/io/InOutError.h"
#include "core/io/ScopeExit.h"
#include "core/patch/KeyNotes.h"

#include <algorithm>
#include <cerrno>
#include <optional>
#include <sys/stat.h>
#include <utility>

namespace korvel {

void checkExistingPatch(const std::string &path)
{
    checkFileName(path);
    struct stat st;
    // stat() follows links, so a link to a regular file passes, while a folder is refused as
    // access denied below.
    if (::stat(path.c_str(), &st) != 0)
        raiseInOutFromErrno(errno);
    if (!S_ISREG(st.st_mode))
        throw InOutError(kFileAccessDenied);
}

bool sameAsStored(const LineList &a, const LineList &b, NotesForm form)
{
    if (form == NotesForm::Keys)
        return a == b;
    const auto stored = [](const std::string &line) {
        return line.empty() ? std::string_view(".") : std::string_view(line);
    };
    // The lengths are compared too. {"a", ""} and {"a", "."} are the same in a block, but differ
    // in the key form, which was settled above.
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
        [&](const std::string &x, const std::string &y) { return stored(x) == stored(y); });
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
    LineList lines;
    // A failure closes the patch without a word: what went wrong before is what counts.
    ScopeExit discard([this] { FReader.discard(); });
    readSectionLines(FReader, Markers(SectionName), &lines);
    // Closed explicitly so that an error in closing still reaches the caller. The guard is not
    // dismissed and discards after a good close too.
    FReader.close();
    *Lines = std::move(lines);
}

NotesForm TPatchFile::ReadNotes(LineList *Lines, std::vector<std::string> *Problems)
{
    FReader.open(FFileName);
    NotesForm form = NotesForm::Block;
    LineList lines;
    std::vector<std::string> problems;
    // A failure closes the patch without a word: what went wrong before is what counts.
    ScopeExit discard([this] { FReader.discard(); });
    form = notesFormOf(FReader);
    if (form == NotesForm::Keys) {
        KeyNotes notes = readKeyNotes(FReader, kMaxSectionBytes);
        lines = std::move(notes.lines);
        problems = std::move(notes.problems);
    } else {
        readSectionLines(FReader, Markers("Notes"), &lines);
    }
    FReader.close();
    if (Lines)
        *Lines = std::move(lines);
    // For notes in a block this empties the caller's list, so that no problems of an earlier read
    // remain in it.
    if (Problems)
        *Problems = std::move(problems);
    return form;
}

NotesForm TPatchFile::ReadForm()
{
    FReader.open(FFileName);
    NotesForm form = NotesForm::Block;
    // A failure closes the patch without a word: what went wrong before is what counts.
    ScopeExit discard([this] { FReader.discard(); });
    form = notesFormOf(FReader);
    FReader.close();
    return form;
}

void TPatchFile::StreamSection(const std::string &SectionName, const LinePart &Part)
{
    FReader.open(FFileName);
    // A failure closes the patch without a word: what went wrong before is what counts.
    ScopeExit discard([this] { FReader.discard(); });
    // Part receives lines while the patch is still being read, so an exception can follow lines
    // already handed over.
    readSection(FReader, Markers(SectionName), Part, nullptr);
    FReader.close();
}

void TPatchFile::WriteSection(const std::string &SectionName, const LineList *Lines)
{
    if (!Lines)
        return;
    const Markers markers(SectionName);
    checkFileName(FFileName);
    // Comes before the save is set up, so refused lines leave nothing behind.
    checkLines(markers, *Lines);
    PendingSave save = pendingSave(FFileName, 0, true);
    place(markers, save, [Lines](const LineList &) { return *Lines; });
}

bool TPatchFile::WriteSectionOver(const std::string &SectionName, const LineList &Expected, const LineList &Lines)
{
    const Markers markers(SectionName);
    checkFileName(FFileName);
    checkLines(markers, Lines);
    PendingSave save = pendingSave(FFileName, 0, false);
    bool held = false;
    // Asked again whenever the patch changed before the rename, always under the lock.
    const auto edit = [&](const LineList &current) -> std::optional<LineList> {
        // Holds the answer of the latest look. If the section matched at first but another program
        // changed it before the rename, the edit runs again, sets this to false and gives no
        // lines, and the caller gets false.
        held = sameAsStored(current, Expected, save.currentForm);
        return held ? std::optional<LineList>(Lines) : std::nullopt;
    };
    place(markers, save, edit, true);
    return held;
}

void TPatchFile::WriteSectionFrom(const std::string &SectionName, const ByteSource &Source)
{
    const Markers markers(SectionName);
    checkFileName(FFileName);
    PendingSave save = pendingSave(FFileName, 0, true);
    // Must outlive place(), as both callbacks below refer to it. The source is read through here,
    // before the patch is touched.
    const SectionSpool spool(markers, save, Source);
    save.streamedLines = [&spool](TextWriter &writer, std::string_view lineEnd) { spool.copyTo(writer, lineEnd); };
    save.streamedList = [&spool] { return spool.lines(kMaxSectionBytes); };
    // The empty list is only a filler: the content comes from the spool through the callbacks.
    place(markers, save, [](const LineList &) { return LineList(); });
}

void TPatchFile::place(const Markers &markers, PendingSave &save, const SectionEdit &edit, bool editsCurrent)
{
    save.editsCurrent = editsCurrent; // otherwise the section replaced is never held, however large
    removeStaleTempFiles(save);
    // Covers an exception from placeUnderLock(); once that returns, the guard is dismissed.
    ScopeExit removeTemp([&save] { removeTempFile(save); });
    placeUnderLock(FReader, FWriter, markers, edit, save);
    removeTemp.dismiss();
    // Raised after the replacement, so a caller that gets this error must not take the patch to
    // hold its old content.
    if (const int err = syncFolder(save.dir.get()))
        throw KorvelError("The patch was replaced, but its folder could not be flushed to disk: " + errnoMessage(err));
}

} // namespace korvel
