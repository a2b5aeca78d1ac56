#include "PatchContent.h"

#include "core/io/AsciiCase.h"
#include "core/io/FileDescriptor.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace korvel {

namespace {

bool isTextByte(unsigned char byte)
{
    return byte >= 0x20 || byte == '\t' || byte == '\n' || byte == '\v' || byte == '\f' || byte == '\r' || byte == 0x1A;
}

std::string_view trimmedLine(std::string_view line)
{
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t'))
        line.remove_suffix(1);
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t'))
        line.remove_prefix(1);
    return line;
}

} // namespace

std::string notPatchReason(std::string_view head)
{
    for (std::size_t i = 0; i < head.size(); ++i) {
        if (!isTextByte(static_cast<unsigned char>(head[i]))) {
            char where[64];
            std::snprintf(where, sizeof where, "byte 0x%02X at offset %zu", static_cast<unsigned char>(head[i]), i);
            return std::string("it holds bytes that are no text (") + where + ")";
        }
    }
    // A byte order mark some editors put first is no part of the first line.
    const std::size_t first = head.substr(0, 3) == "\xEF\xBB\xBF" ? 3 : 0;
    // An empty file holds nothing that a stamp could damage.
    if (head.empty())
        return {};
    for (std::size_t start = first; start < head.size();) {
        // Lines end with LF, CR LF or a lone CR.
        std::size_t end = head.find_first_of("\r\n", start);
        if (end == std::string_view::npos)
            end = head.size();
        const std::string_view line = trimmedLine(head.substr(start, end - start));
        if (equalIgnoringAsciiCase(line, "[Header]") || equalIgnoringAsciiCase(line, "[Notes]"))
            return {};
        start = end + 1;
    }
    return "it has no \"[Header]\" line near its start";
}

std::string notPatchReasonOf(const std::string &path)
{
    // Not blocking: a named pipe given as a patch must not hold the run up here.
    const FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (!file.isOpen())
        return {};
    struct stat st { };
    if (::fstat(file.get(), &st) != 0 || !S_ISREG(st.st_mode))
        return {};
    return notPatchReasonOfOpen(file.get());
}

std::string notPatchReasonOfOpen(int fd)
{
    std::string head(kPatchHeadBytes, '\0');
    std::size_t got = 0;
    while (got < head.size()) {
        const ssize_t n = ::pread(fd, head.data() + got, head.size() - got, static_cast<off_t>(got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return {};
        if (n == 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    head.resize(got);
    return notPatchReason(head);
}

} // namespace korvel
