#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

// A bank of generated patches for the batch benchmarks: folders of patches of 3 to 8 KiB as the
// synthesizer's editor writes them (CR LF, short Notes near the top, then dump sections), always the
// same for a given size, with a configuration file whose one message is the one the benchmarks stamp.
// Every run works on a fresh copy, flushed to disk before it is used. The whole tree goes with the
// object.
class PatchBank final {
public:
    // The message stamped: a copyright sign as the byte 0xA9, as the library stores it.
    static const std::string kLine1;
    static const std::string kLine2;

    PatchBank(int folders, int patchesPerFolder);
    // A bank generated after saying so on standard output, for a benchmark's preparation.
    static std::unique_ptr<PatchBank> generate(int folders, int patchesPerFolder);
    ~PatchBank();
    PatchBank(const PatchBank &) = delete;
    PatchBank &operator=(const PatchBank &) = delete;

    int size() const { return m_folders * m_patchesPerFolder; }
    // The configuration file holding the message, as its only and current one.
    const std::filesystem::path &config() const { return m_config; }
    // The bank itself, never changed.
    const std::filesystem::path &master() const { return m_master; }
    // A folder of that name beside the bank (for a set made from it, such as the bank stamped).
    std::filesystem::path path(const std::string &name) const { return m_root / name; }
    // A fresh copy of the bank (or of a set beside it) under that name, replacing an earlier one.
    std::filesystem::path freshCopy(const std::string &name) const { return freshCopy(name, m_master); }
    std::filesystem::path freshCopy(const std::string &name, const std::filesystem::path &from) const;
    // The patches under a folder, sorted by path.
    static std::vector<std::string> patchesIn(const std::filesystem::path &folder);
    // Inserts the message's two lines before each "[/Notes]" of the patches with /bin/sed -i, the names
    // handed over in argument lists of at most 2,000, one sed after the other, as xargs would.
    static void insertWithSed(const std::vector<std::string> &patches);
    // Raises when the two folders do not hold the same files with the same bytes.
    static void checkSameFiles(const std::filesystem::path &left, const std::filesystem::path &right, const char *what);

private:
    int m_folders;
    int m_patchesPerFolder;
    std::filesystem::path m_root;
    std::filesystem::path m_master;
    std::filesystem::path m_config;
};
