/*
 * Writes a tree of pseudo-random patch files under the system's temporary folder and removes it
 * again with the object. The constructor fills the master folder and puts a configuration file
 * beside it; freshCopy then clones a folder of the tree, so that a run can change its files while
 * the master stays as generated. insertWithSed stamps a list of files by way of sed, and
 * checkSameFiles compares two resulting folders through the sorted lists of patchesIn.
 */
#include "PatchBank.h"

#include "BenchSupport.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <random>
#include <stdexcept>
#include <system_error>
#include <unistd.h>

namespace fs = std::filesystem;

// The blank after \xA9 matters: a hexadecimal escape runs on over every hex digit that follows it.
const std::string PatchBank::kLine1 = "\xA9 2026 KoRvel bench";
const std::string PatchBank::kLine2 = "All rights reserved";

namespace {

// A patch as the synthesizer's editor writes them: a header, a few notes, then dump sections of
// blank-separated small numbers until the size is reached.
std::string makePatch(std::mt19937 &random, std::size_t size)
{
    std::uniform_int_distribution<int> number(0, 127);
    std::string text;
    auto line = [&](const std::string &l) { text += l + "\r\n"; };
    auto numbers = [&](int count) {
        std::string l;
        for (int i = 0; i < count; ++i)
            l += (i ? " " : "") + std::to_string(number(random));
        line(l);
    };
    line("[Header]");
    line("Version=Nord Modular patch 3.0");
    numbers(23);
    line("[/Header]");
    line("[Notes]");
    line("Pad for the slow part");
    line("Knob 1: filter");
    line("[/Notes]");
    const char *sections[] = {"ModuleDump", "CurrentNoteDump", "CableDump", "ParameterDump", "KnobMapDump"};
    // The size is tested before each section and each line, so a patch ends slightly above it, and
    // the closing marker is written even when the size is reached midway. Section names repeat
    // after the fifth.
    for (int s = 0; text.size() < size; ++s) {
        const std::string name = sections[s % 5];
        line("[" + name + "]");
        line(std::to_string(s % 2));
        for (int i = 0; i < 12 && text.size() < size; ++i)
            numbers(8 + i % 7);
        line("[/" + name + "]");
    }
    return text;
}

} // namespace

std::unique_ptr<PatchBank> PatchBank::generate(int folders, int patchesPerFolder)
{
    std::printf("Generating %d patches...\n", folders * patchesPerFolder);
    std::fflush(stdout);
    return std::make_unique<PatchBank>(folders, patchesPerFolder);
}

PatchBank::PatchBank(int folders, int patchesPerFolder)
    : m_folders(folders)
    , m_patchesPerFolder(patchesPerFolder)
{
    // The process id keeps benchmarks running side by side apart. Two banks in one process would
    // share this folder, and the first one destroyed would delete it for both.
    m_root = fs::temp_directory_path() / ("korvel-bench-bank-" + std::to_string(::getpid()));
    m_master = m_root / "master";
    // The fixed seed makes the bank repeatable; another draw, or a changed order of draws, alters
    // every patch after it.
    std::mt19937 random(20260);
    std::uniform_int_distribution<std::size_t> size(3 * 1024, 8 * 1024);
    for (int f = 0; f < folders; ++f) {
        const fs::path folder = m_master / ("Bank" + std::to_string(f));
        fs::create_directories(folder);
        for (int p = 0; p < patchesPerFolder; ++p)
            writeWholeFile(
                folder / ("Patch" + std::to_string(p) + (p % 3 ? ".pch" : ".PCH")), makePatch(random, size(random)));
    }
    m_config = m_root / "korvel.INI";
    writeWholeFile(m_config,
        "[Settings]\r\nNotesCount=1\r\nCurrentNotes=0\r\n[Notes0]\r\nName=Bench\r\nCount=2\r\nL0=" + kLine1
            + "\r\nL1=" + kLine2 + "\r\n");
}

PatchBank::~PatchBank()
{
    // The error_code overload reports a failed removal without throwing, which a destructor must
    // not do.
    std::error_code ignored;
    fs::remove_all(m_root, ignored);
}

fs::path PatchBank::freshCopy(const std::string &name, const fs::path &from) const
{
    const fs::path copy = m_root / name;
    // fs::copy fails on files that already exist, so an earlier copy has to go first.
    fs::remove_all(copy);
    fs::copy(from, copy, fs::copy_options::recursive);
    ::sync();
    return copy;
}

std::vector<std::string> PatchBank::patchesIn(const fs::path &folder)
{
    std::vector<std::string> patches;
    for (const auto &entry : fs::recursive_directory_iterator(folder))
        if (entry.is_regular_file())
            patches.push_back(entry.path().string());
    // Directory iteration has no specified order; sorting lets checkSameFiles pair entries by
    // index.
    std::sort(patches.begin(), patches.end());
    return patches;
}

void PatchBank::checkSameFiles(const fs::path &left, const fs::path &right, const char *what)
{
    const auto a = patchesIn(left);
    const auto b = patchesIn(right);
    if (a.size() != b.size())
        throw std::runtime_error(std::string(what) + ": the two runs left different sets of files");
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (fs::relative(a[i], left) != fs::relative(b[i], right) || readWholeFile(a[i]) != readWholeFile(b[i]))
            throw std::runtime_error(std::string(what) + " disagree on " + a[i]);
    }
}

void PatchBank::insertWithSed(const std::vector<std::string> &patches)
{
    constexpr std::size_t kBatch = 2000;
    // In sed's "i" command a backslash before the line feed continues the inserted text. The \r
    // ending each line gives CR LF, as in the rest of the patch.
    const std::string script = "/^\\[\\/Notes\\]/i\\\n" + kLine1 + "\r\\\n" + kLine2 + "\r";
    for (std::size_t start = 0; start < patches.size(); start += kBatch) {
        std::vector<std::string> args{"/bin/sed", "-i", script};
        const std::size_t end = std::min(patches.size(), start + kBatch);
        args.insert(args.end(), patches.begin() + static_cast<long>(start), patches.begin() + static_cast<long>(end));
        runProgram(std::move(args));
    }
}
