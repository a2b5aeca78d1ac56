#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace korvel {

// One pass over the configuration file, an INI file of sections "[Name]" and lines "Key=Value".
//
// The object reads the whole file when it is created and answers every read from that copy. Its
// writes and erasures change the copy only; UpdateFile() puts the copy into the file in one atomic
// step. A pass that is released without UpdateFile(), for instance because an error ended it,
// leaves the file exactly as it was. Nothing is kept from one pass to the next.
//
// Reading follows the rules of the Windows profile functions, so that a file written on Windows
// reads the same here:
//   - section and key names are compared with the ASCII letters folded; every other byte, 0x80 to
//     0xFF included, must match exactly. The names asked for are trimmed of blanks (space and tab);
//   - a header is a line whose first non-blank byte is "[" and that holds a "]". Blanks inside the
//     brackets are dropped and the text after the first "]" is ignored; "[" without "]" is no header;
//   - a key is a line "name=value". A line without "=" is no key, a line whose first non-blank byte
//     is ";" is a comment. Blanks around the name, the "=" and the value are dropped; ";" and "#"
//     inside a value are ordinary bytes. Then one pair of matching quotes (" or ') enclosing the
//     value is removed, blanks inside kept;
//   - only the first section of a name counts, and in it only the first key of a name;
//   - a value comes back cut to kMaxValueLength bytes;
//   - lines end at CR LF, LF or CR.
//
// Writing keeps every line that it does not change byte for byte (comments, blank lines, order, the
// file's spelling of names) and ends every line with CR LF. A value that the rules above would change
// on reading (leading or trailing blanks, enclosing quotes) is stored inside double quotes, so that
// every value reads back exactly as it was written.
//
// Reading and writing cost time in proportion to the file and to the values handled: sections and
// keys are found through hash tables, not by scanning.
class TIniFile final {
public:
    // The longest value that a read returns; longer values are stored whole but come back cut.
    static constexpr std::size_t kMaxValueLength = 2047;

    // Reads the file. A missing file reads as empty. A file that exists but cannot be read (a folder,
    // a file without read permission) also reads as empty, and then refuses every write, so that a
    // pass can never replace content that it did not see.
    explicit TIniFile(std::string FileName);
    // Writes nothing: whatever the pass changed and did not commit with UpdateFile() is dropped.
    ~TIniFile();
    TIniFile(const TIniFile &) = delete;
    TIniFile &operator=(const TIniFile &) = delete;

    const std::string &FileName() const { return FFileName; }

    // The value of the key, or Default when the file, the section or the key is missing. A key
    // present with an empty value gives the empty string.
    std::string ReadString(const std::string &Section, const std::string &Ident,
                           const std::string &Default) const;
    // The value read as a whole number: decimal, or hexadecimal after "0x", "0X" or "$", with an
    // optional sign before it ("-0x10" is -16). Default when the key is missing, or its value is
    // empty, holds anything else or lies outside the range of int.
    int ReadInteger(const std::string &Section, const std::string &Ident, int Default) const;
    // Whether the file holds a header of that name.
    bool SectionExists(const std::string &Section) const;
    // Whether the first section of that name holds the key, whatever its value.
    bool ValueExists(const std::string &Section, const std::string &Ident) const;
    // The names of the file's sections in file order, as a read finds them: trimmed, in the file's
    // spelling, each name once (a later section of the same name adds nothing).
    std::vector<std::string> SectionNames() const;
    // The names of the keys that reads find in the section (its first section of that name), in file
    // order, trimmed, each name once. Empty when the file has no such section.
    std::vector<std::string> KeyNames(const std::string &Section) const;

    // Sets the key, in place when the first section of that name holds it, as a new line after the
    // section's last key otherwise, or in a new section at the end of the file. New names are
    // written trimmed, in the caller's spelling.
    //
    // The first write or erasure of a pass makes sure that the file can be written and raises
    // KorvelError "Unable to write to <path>" when it cannot. What could not be read back as it is
    // written is refused with that message and the reason, before anything changes: a line break in
    // a name or value, "]" in a section name, "=" in a key name, or a key name beginning with ";" or
    // "[" (the line would read as a comment or a header).
    void WriteString(const std::string &Section, const std::string &Ident, const std::string &Value);
    // Writes the number as decimal text.
    void WriteInteger(const std::string &Section, const std::string &Ident, int Value);
    // Removes every section of that name, its header and all its lines up to the next header.
    // Erasing a section that does not exist changes nothing.
    void EraseSection(const std::string &Section);

    // Commits the pass. When something changed, the new content goes to a temporary file in the
    // file's folder, is flushed to disk and renamed over the file, with the file's permission bits;
    // a symbolic link stays a link and its target is replaced. When nothing changed, the file is not
    // touched. Raises KorvelError "Unable to write to <path>" on any failure; the file is then
    // unchanged and no temporary file remains.
    void UpdateFile();

private:
    // The lines from one header to the next. Lines are stored without their line ends.
    struct Section {
        std::string header;
        // The lines after the header up to and including the last key line; new keys are appended.
        std::vector<std::string> keyLines;
        // The lines after the last key up to the next header: comments and blank lines.
        std::vector<std::string> tailLines;
        // Folded key name -> index in keyLines of the first key of that name. Filled for the first
        // section of each name only, the one that reads and writes go to.
        std::unordered_map<std::string, std::size_t> keys;
        bool erased = false;
    };

    void load();
    void parse(const std::string &text);
    const Section *findSection(const std::string &foldedName) const;
    Section *findSection(const std::string &foldedName);
    const std::string *findKeyLine(const std::string &Section, const std::string &Ident) const;
    Section &appendSection(const std::string &name, const std::string &foldedName);
    // Refuses a name or value that could not be read back as it is written.
    void checkStorable(std::string_view section, std::string_view key, const std::string &value) const;
    void beginWriting();
    void discardTemp() noexcept;
    [[noreturn]] void raiseUnableToWrite();
    std::string content() const;

    std::string FFileName;
    // The file could not be read: the pass must not write over it.
    bool FUnreadable = false;
    // The lines before the first header.
    std::vector<std::string> FPreamble;
    std::vector<Section> FSections;
    // Folded section name -> indices in FSections of every live section of that name, in file order.
    std::unordered_map<std::string, std::vector<std::size_t>> FSectionsByName;
    bool FModified = false;

    // Where the commit writes: the file itself, or the target of the link that the file is.
    std::string FTarget;
    // The temporary file that the first write of the pass created beside FTarget, kept open until
    // the commit; -1 when there is none.
    std::string FTempName;
    int FTempFd = -1;
};

} // namespace korvel
