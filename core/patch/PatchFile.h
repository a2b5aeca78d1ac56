#pragma once

#include "core/io/TextFile.h"
#include "core/patch/SectionSave.h"
#include "core/patch/SectionSpool.h"

#include <string>
#include <string_view>
#include <vector>

namespace korvel {

// Reads and replaces one named section of a patch file. A section named N runs from a line "[N]" to
// the next line "[/N]" (letters a-z compared without regard to case, nothing trimmed). A line ends at
// CR LF, LF or a lone CR, and the text ends at the first Ctrl-Z. A write changes the bytes of that
// section and nothing else: every other byte of the file, line ends and whatever follows a Ctrl-Z
// included, stays as it was, and the section is written with the file's own line end. One object
// serves one call.
class TPatchFile final {
public:
    // What a save reports when the patch kept changing on disk under it.
    static constexpr const char *kChangedWhileSaving = korvel::kChangedWhileSaving;

    explicit TPatchFile(std::string FileName);
    TPatchFile(const TPatchFile &) = delete;
    TPatchFile &operator=(const TPatchFile &) = delete;

    // Fills Lines with the content of the first section named SectionName. When no regular file of
    // this name exists, or Lines is null, Lines is left exactly as it was. A section larger than
    // kMaxSectionBytes (1 MiB) is refused with a KorvelError that says so, in bounded memory, and
    // Lines is left as it was.
    void ReadSection(const std::string &SectionName, LineList *Lines);

    // The form of the patch's notes (see NotesForm), its notes lines into Lines (unless it is null)
    // and, for notes in the key form, what is wrong with them into Problems (unless it is null; empty
    // when nothing is, see KeyNotes). Raises for a file that cannot be read ("File not found" when
    // there is none) and, as ReadSection, for notes larger than kMaxSectionBytes.
    NotesForm ReadNotes(LineList *Lines, std::vector<std::string> *Problems = nullptr);

    // The form of the patch's notes alone. Raises as ReadNotes does.
    NotesForm ReadForm();

    // Hands each line of the first section named SectionName to Part, in pieces of bounded size
    // (see LinePart), whatever the section's size. A missing file gives "File not found".
    void StreamSection(const std::string &SectionName, const LinePart &Part);

    // Writes Lines as the section named SectionName, in place of the first section of that name or
    // appended at the end of the text; creates the file when it is missing. Any later section of
    // that name is dropped (up to its closing marker, or to the text's end when it has none), so that
    // one section remains that every reader agrees on. An empty line is stored
    // as ".". A line holding CR, LF or Ctrl-Z, or reading as the closing marker, is refused before
    // anything is touched. The patch always holds its complete old or its complete new content:
    // the new content goes to a temporary file of this save's own beside it, is flushed to disk and
    // renamed over the patch in one step, with the patch's owner, group and permission bits. The
    // patch is locked against other KoRvel saves from its read to the rename, and a patch that
    // another program changed in that time is read again. A symbolic link to the patch is followed;
    // the patch itself is opened and replaced through its folder, never through a link. The section
    // replaced may be of any size.
    void WriteSection(const std::string &SectionName, const LineList *Lines);
    // Writes Lines as WriteSection does, but only while the first section named SectionName holds
    // exactly Expected (a patch without one holding no lines): that is looked at under the patch's
    // lock, and the rename happens only while the patch is still the one looked at, so that a change
    // another program makes at any moment is never written over. Returns false, having written
    // nothing, when the section holds anything else. A patch that is gone is not made anew.
    bool WriteSectionOver(const std::string &SectionName, const LineList &Expected, const LineList &Lines);
    // Writes the lines that Source gives as the section named SectionName, as WriteSection does, in
    // bounded memory whatever their size: they are read to the end and checked first (see
    // SectionSpool), and nothing is written when they or the source fail.
    void WriteSectionFrom(const std::string &SectionName, const ByteSource &Source);

    const std::string &FileName() const { return FFileName; }

private:
    // Puts the save's new section in place, the edit working it out.
    // Puts the save's new section in place, the edit working it out; `editsCurrent` hands the edit
    // the section the patch holds (of at most kMaxSectionBytes).
    void place(const Markers &markers, PendingSave &save, const SectionEdit &edit, bool editsCurrent = false);

    TextReader FReader;
    TextWriter FWriter;
    std::string FFileName;
};

// Raises unless the path names an existing regular file: a name that Windows refuses and that names
// nothing is invalid, and any other name that cannot be looked at gets the reason it cannot. Commands
// on many patches use it, as the window only ever works on a patch that exists.
void checkExistingPatch(const std::string &path);

// Whether two sections' lines are the same once written: in a block an empty line is stored as ".",
// and so is the same as "."; notes kept as keys hold each line as it is ("L1=" and "L1=.").
bool sameAsStored(const LineList &a, const LineList &b, NotesForm form);

// Whether a file name (without its folder) is that of a save's temporary file.
bool isTemporaryFileName(std::string_view name);

} // namespace korvel
