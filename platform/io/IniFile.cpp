#include "IniFile.h"

#include "platform/io/InOutError.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <random>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace korvel {

namespace {

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

std::string_view trimBlanks(std::string_view text)
{
    std::size_t first = 0;
    std::size_t end = text.size();
    while (first < end && isBlank(text[first]))
        ++first;
    while (end > first && isBlank(text[end - 1]))
        --end;
    return text.substr(first, end - first);
}

// Where the first non-blank byte of the line is, or npos.
std::size_t firstNonBlank(std::string_view line)
{
    for (std::size_t i = 0; i < line.size(); ++i) {
        if (!isBlank(line[i]))
            return i;
    }
    return std::string_view::npos;
}

// Names are looked up by this form: ASCII letters in lower case, every other byte as it is.
std::string folded(std::string_view name)
{
    std::string result(name);
    for (char &c : result) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return result;
}

std::string foldedName(const std::string &asked)
{
    return folded(trimBlanks(asked));
}

// The name inside a header line "[name]", or false when the line is no header.
bool parseHeader(std::string_view line, std::string_view &name)
{
    const auto start = firstNonBlank(line);
    if (start == std::string_view::npos || line[start] != '[')
        return false;
    const auto close = line.find(']', start + 1);
    if (close == std::string_view::npos)
        return false;
    name = trimBlanks(line.substr(start + 1, close - start - 1));
    return true;
}

// A line "name=value" taken apart: the name and the value trimmed of blanks, and where the "=" is.
// Never asked about a header line.
struct KeyLine {
    std::string_view name;
    std::string_view value;
    std::size_t equals = 0;
};

bool parseKey(std::string_view line, KeyLine &key)
{
    const auto start = firstNonBlank(line);
    if (start == std::string_view::npos || line[start] == ';')
        return false;
    const auto equals = line.find('=', start);
    if (equals == std::string_view::npos)
        return false;
    key.name = trimBlanks(line.substr(start, equals - start));
    key.value = trimBlanks(line.substr(equals + 1));
    key.equals = equals;
    return true;
}

bool isQuote(char c)
{
    return c == '"' || c == '\'';
}

bool enclosedInQuotes(std::string_view value)
{
    return value.size() >= 2 && isQuote(value.front()) && value.back() == value.front();
}

// The value that a reader sees in a key line's trimmed value: one pair of enclosing quotes goes.
std::string_view unquoted(std::string_view value)
{
    return enclosedInQuotes(value) ? value.substr(1, value.size() - 2) : value;
}

// The text to store for a value so that unquoted(trimBlanks(text)) gives the value back.
std::string storedValue(const std::string &value)
{
    const bool readerWouldChange =
        !value.empty() && (isBlank(value.front()) || isBlank(value.back()) || enclosedInQuotes(value));
    return readerWouldChange ? '"' + value + '"' : value;
}

int digitValue(char c, int base)
{
    int digit = 99;
    if (c >= '0' && c <= '9')
        digit = c - '0';
    else if (c >= 'a' && c <= 'f')
        digit = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F')
        digit = c - 'A' + 10;
    return digit < base ? digit : -1;
}

// A whole number: an optional sign, then decimal digits, or hexadecimal digits after "0x", "0X" or
// "$". Nothing else may stand in the text, and the number must fit an int.
bool parseInteger(std::string_view text, int &number)
{
    std::size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    int base = 10;
    if (text.substr(i, 2) == "0x" || text.substr(i, 2) == "0X") {
        base = 16;
        i += 2;
    } else if (i < text.size() && text[i] == '$') {
        base = 16;
        ++i;
    }
    if (i == text.size())
        return false;
    const std::int64_t limit = negative ? std::int64_t{1} << 31 : (std::int64_t{1} << 31) - 1;
    std::int64_t magnitude = 0;
    for (; i < text.size(); ++i) {
        const int digit = digitValue(text[i], base);
        if (digit < 0)
            return false;
        magnitude = magnitude * base + digit;
        if (magnitude > limit)
            return false;
    }
    number = static_cast<int>(negative ? -magnitude : magnitude);
    return true;
}

bool isBlankLine(const std::string &line)
{
    return firstNonBlank(line) == std::string_view::npos;
}

// Six letters and digits that make a temporary name unlikely to be taken.
std::string randomSuffix()
{
    static std::mt19937 random(std::random_device{}() ^ static_cast<unsigned>(::getpid()));
    static constexpr char kChars[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::uniform_int_distribution<std::size_t> pick(0, sizeof kChars - 2);
    std::string suffix(6, ' ');
    for (char &c : suffix)
        c = kChars[pick(random)];
    return suffix;
}

bool writeAll(int fd, const char *data, std::size_t size)
{
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

void syncFolder(const std::string &folder)
{
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd); // best effort: the rename itself has already happened
        ::close(fd);
    }
}

} // namespace

TIniFile::TIniFile(std::string FileName)
    : FFileName(std::move(FileName))
{
    load();
}

TIniFile::~TIniFile()
{
    discardTemp();
}

void TIniFile::load()
{
    if (isInvalidFileName(FFileName))
        return; // no such file can exist; the first write refuses the name
    const int fd = ::open(FFileName.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        FUnreadable = errno != ENOENT;
        return;
    }
    struct stat st;
    std::string text;
    bool complete = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    if (complete) {
        text.resize(static_cast<std::size_t>(st.st_size) + 1);
        std::size_t size = 0;
        for (;;) {
            if (size == text.size())
                text.resize(text.size() * 2);
            const ssize_t n = ::read(fd, text.data() + size, text.size() - size);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                complete = n == 0;
                break;
            }
            size += static_cast<std::size_t>(n);
        }
        text.resize(size);
    }
    ::close(fd);
    if (!complete) {
        FUnreadable = true;
        return;
    }
    parse(text);
}

void TIniFile::parse(const std::string &text)
{
    // Lines go to the preamble until the first header, then to the section of the latest header.
    std::size_t current = 0;
    bool inSection = false;
    bool indexing = false;        // the current section is the first of its name
    std::size_t keyLinesEnd = 0;  // lines of the current section up to and including its last key

    // Lines after the last key of a section are its tail: new keys go in front of them.
    auto closeSection = [&] {
        if (!inSection)
            return;
        Section &section = FSections[current];
        auto &lines = section.keyLines;
        const auto tail = lines.begin() + static_cast<std::ptrdiff_t>(keyLinesEnd);
        section.tailLines.assign(std::make_move_iterator(tail), std::make_move_iterator(lines.end()));
        lines.erase(tail, lines.end());
    };

    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = pos;
        while (end < text.size() && text[end] != '\r' && text[end] != '\n')
            ++end;
        std::size_t next;
        if (end == text.size())
            next = end;
        else if (text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n')
            next = end + 2;
        else
            next = end + 1;
        const std::string_view line(text.data() + pos, end - pos);
        pos = next;

        std::string_view name;
        if (parseHeader(line, name)) {
            closeSection();
            current = FSections.size();
            inSection = true;
            keyLinesEnd = 0;
            FSections.emplace_back().header = line;
            auto &sameName = FSectionsByName[folded(name)];
            indexing = sameName.empty();
            sameName.push_back(current);
            continue;
        }
        if (!inSection) {
            FPreamble.emplace_back(line);
            continue;
        }
        Section &section = FSections[current];
        section.keyLines.emplace_back(line);
        KeyLine key;
        if (indexing && parseKey(line, key)) {
            keyLinesEnd = section.keyLines.size();
            section.keys.try_emplace(folded(key.name), keyLinesEnd - 1);
        }
    }
    closeSection();
}

const TIniFile::Section *TIniFile::findSection(const std::string &foldedName) const
{
    const auto found = FSectionsByName.find(foldedName);
    return found == FSectionsByName.end() ? nullptr : &FSections[found->second.front()];
}

TIniFile::Section *TIniFile::findSection(const std::string &foldedName)
{
    return const_cast<Section *>(std::as_const(*this).findSection(foldedName));
}

const std::string *TIniFile::findKeyLine(const std::string &Section, const std::string &Ident) const
{
    const auto *section = findSection(foldedName(Section));
    if (!section)
        return nullptr;
    const auto found = section->keys.find(foldedName(Ident));
    return found == section->keys.end() ? nullptr : &section->keyLines[found->second];
}

std::string TIniFile::ReadString(const std::string &Section, const std::string &Ident,
                                 const std::string &Default) const
{
    const std::string *line = findKeyLine(Section, Ident);
    KeyLine key;
    if (!line || !parseKey(*line, key))
        return Default;
    return std::string(unquoted(key.value).substr(0, kMaxValueLength));
}

int TIniFile::ReadInteger(const std::string &Section, const std::string &Ident, int Default) const
{
    int number = 0;
    return parseInteger(ReadString(Section, Ident, std::string()), number) ? number : Default;
}

bool TIniFile::SectionExists(const std::string &Section) const
{
    return findSection(foldedName(Section)) != nullptr;
}

bool TIniFile::ValueExists(const std::string &Section, const std::string &Ident) const
{
    return findKeyLine(Section, Ident) != nullptr;
}

std::vector<std::string> TIniFile::SectionNames() const
{
    std::vector<std::string> names;
    for (std::size_t index = 0; index < FSections.size(); ++index) {
        const Section &section = FSections[index];
        std::string_view name;
        if (section.erased || !parseHeader(section.header, name))
            continue;
        const auto found = FSectionsByName.find(folded(name));
        if (found != FSectionsByName.end() && found->second.front() == index)
            names.emplace_back(name);
    }
    return names;
}

std::vector<std::string> TIniFile::KeyNames(const std::string &Section) const
{
    std::vector<std::string> names;
    const auto *section = findSection(foldedName(Section));
    if (!section)
        return names;
    for (std::size_t index = 0; index < section->keyLines.size(); ++index) {
        KeyLine key;
        if (!parseKey(section->keyLines[index], key))
            continue;
        const auto found = section->keys.find(folded(key.name));
        if (found != section->keys.end() && found->second == index)
            names.emplace_back(key.name);
    }
    return names;
}

void TIniFile::WriteString(const std::string &Section, const std::string &Ident, const std::string &Value)
{
    const std::string_view sectionName = trimBlanks(Section);
    const std::string_view keyName = trimBlanks(Ident);
    checkStorable(sectionName, keyName, Value);
    beginWriting();

    const std::string sectionKey = folded(sectionName);
    auto *section = findSection(sectionKey);
    if (!section)
        section = &appendSection(std::string(sectionName), sectionKey);

    std::string keyKey = folded(keyName);
    const auto found = section->keys.find(keyKey);
    if (found == section->keys.end()) {
        section->keys.emplace(std::move(keyKey), section->keyLines.size());
        section->keyLines.push_back(std::string(keyName) + '=' + storedValue(Value));
        FModified = true;
        return;
    }

    // In place: the line keeps everything up to the value, the file's spelling of the name included.
    std::string &line = section->keyLines[found->second];
    KeyLine key;
    parseKey(line, key);
    if (unquoted(key.value) == Value)
        return;
    const std::string stored = storedValue(Value);
    const std::size_t keep = key.value.empty() || stored.empty()
                                 ? key.equals + 1
                                 : static_cast<std::size_t>(key.value.data() - line.data());
    line.replace(keep, std::string::npos, stored);
    FModified = true;
}

void TIniFile::WriteInteger(const std::string &Section, const std::string &Ident, int Value)
{
    WriteString(Section, Ident, std::to_string(Value));
}

void TIniFile::EraseSection(const std::string &Section)
{
    beginWriting();
    const auto found = FSectionsByName.find(foldedName(Section));
    if (found == FSectionsByName.end())
        return;
    for (const std::size_t index : found->second) {
        FSections[index] = TIniFile::Section();
        FSections[index].erased = true;
    }
    FSectionsByName.erase(found);
    // Erased sections at the end go at once, so that the last section is always a live one.
    while (!FSections.empty() && FSections.back().erased)
        FSections.pop_back();
    FModified = true;
}

TIniFile::Section &TIniFile::appendSection(const std::string &name, const std::string &foldedName)
{
    // A blank line sets the new section apart from the text before it.
    std::vector<std::string> *before = &FPreamble;
    const std::string *lastLine = FPreamble.empty() ? nullptr : &FPreamble.back();
    if (!FSections.empty()) {
        Section &last = FSections.back();
        before = &last.tailLines;
        lastLine = !last.tailLines.empty() ? &last.tailLines.back()
                   : !last.keyLines.empty() ? &last.keyLines.back()
                                            : &last.header;
    }
    if (lastLine && !isBlankLine(*lastLine))
        before->emplace_back();

    FSectionsByName[foldedName].push_back(FSections.size());
    Section &section = FSections.emplace_back();
    section.header = '[' + name + ']';
    return section;
}

void TIniFile::checkStorable(std::string_view section, std::string_view key, const std::string &value) const
{
    const char *problem = nullptr;
    auto holdsLineBreak = [](std::string_view text) {
        return std::any_of(text.begin(), text.end(), [](char c) { return c == '\r' || c == '\n'; });
    };
    if (holdsLineBreak(section) || holdsLineBreak(key) || holdsLineBreak(value))
        problem = "a line break";
    else if (section.find(']') != std::string_view::npos)
        problem = "a section name holding \"]\"";
    else if (key.find('=') != std::string_view::npos)
        problem = "a key name holding \"=\"";
    else if (!key.empty() && (key.front() == ';' || key.front() == '['))
        problem = "a key name beginning with \";\" or \"[\"";
    if (problem)
        throw KorvelError("Unable to write to " + FFileName + ": " + problem + " cannot be stored");
}

void TIniFile::beginWriting()
{
    if (FTempFd >= 0)
        return;
    if (FUnreadable || isInvalidFileName(FFileName))
        raiseUnableToWrite();

    // A symbolic link stays a link: the write goes to the file it points at.
    std::string target = FFileName;
    struct stat st;
    if (::lstat(target.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        char *resolved = ::realpath(target.c_str(), nullptr);
        if (!resolved)
            raiseUnableToWrite();
        target = resolved;
        std::free(resolved);
    }
    // A file that nobody may write is read-only, for root too, as a read-only file is on Windows.
    if (::stat(target.c_str(), &st) == 0) {
        if (!S_ISREG(st.st_mode) || (st.st_mode & 0222) == 0
            || ::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0)
            raiseUnableToWrite();
    } else if (errno != ENOENT) {
        raiseUnableToWrite();
    }

    // The temporary file is made now, so that a folder that refuses new files stops the pass at its
    // first write, before anything is changed; the commit fills it and renames it over the file.
    const auto slash = target.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
    const std::string name = target.substr(folder.size());
    for (int attempt = 0; attempt < 16; ++attempt) {
        std::string tempName = folder + name + ".~" + randomSuffix();
        const int fd = ::open(tempName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
        if (fd >= 0) {
            FTempFd = fd;
            FTempName = std::move(tempName);
            FTarget = std::move(target);
            return;
        }
        if (errno != EEXIST)
            break;
    }
    raiseUnableToWrite();
}

void TIniFile::discardTemp() noexcept
{
    if (FTempFd >= 0)
        ::close(FTempFd);
    FTempFd = -1;
    if (!FTempName.empty())
        ::unlink(FTempName.c_str());
    FTempName.clear();
}

void TIniFile::raiseUnableToWrite()
{
    discardTemp();
    throw KorvelError("Unable to write to " + FFileName);
}

std::string TIniFile::content() const
{
    std::size_t size = 0;
    auto measure = [&](const std::vector<std::string> &lines) {
        for (const auto &line : lines)
            size += line.size() + 2;
    };
    measure(FPreamble);
    for (const auto &section : FSections) {
        if (section.erased)
            continue;
        size += section.header.size() + 2;
        measure(section.keyLines);
        measure(section.tailLines);
    }

    std::string text;
    text.reserve(size);
    auto add = [&](const std::string &line) {
        text += line;
        text += "\r\n";
    };
    for (const auto &line : FPreamble)
        add(line);
    for (const auto &section : FSections) {
        if (section.erased)
            continue;
        add(section.header);
        for (const auto &line : section.keyLines)
            add(line);
        for (const auto &line : section.tailLines)
            add(line);
    }
    return text;
}

void TIniFile::UpdateFile()
{
    if (!FModified) {
        discardTemp();
        return;
    }
    beginWriting();
    const std::string text = content();

    struct stat st;
    if (::stat(FTarget.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
        // The new file takes the old one's owner where this process may give it, and its mode bits.
        if (st.st_uid != ::geteuid() || st.st_gid != ::getegid()) {
            if (::fchown(FTempFd, st.st_uid, st.st_gid) != 0) {
                // only root may give a file away; anyone else keeps it as their own
            }
        }
        if (::fchmod(FTempFd, st.st_mode & 07777) != 0)
            raiseUnableToWrite();
    }
    if (!writeAll(FTempFd, text.data(), text.size()) || ::fsync(FTempFd) != 0)
        raiseUnableToWrite();
    const int fd = std::exchange(FTempFd, -1);
    if (::close(fd) != 0 || ::rename(FTempName.c_str(), FTarget.c_str()) != 0)
        raiseUnableToWrite();
    FTempName.clear();
    FModified = false;

    const auto slash = FTarget.rfind('/');
    syncFolder(slash == std::string::npos ? std::string(".") : FTarget.substr(0, slash + 1));
}

} // namespace korvel
