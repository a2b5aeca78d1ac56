#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

namespace korvel {

// The 128-bit XXH3 hash of a file's bytes, fed piece by piece. Not a guard against an attacker: a
// sure sign that a patch holds other bytes than those a run left in it.
class ContentHash final {
public:
    struct Digest {
        std::uint64_t high = 0;
        std::uint64_t low = 0;
        bool operator==(const Digest &) const = default;
    };

    ContentHash();
    ~ContentHash();
    ContentHash(const ContentHash &other);
    ContentHash &operator=(const ContentHash &) = delete;

    void add(std::string_view bytes);
    // Adds the bytes [from, to) of an open file; raises InOutError when it cannot read them all.
    void addFile(int fd, std::uint64_t from, std::uint64_t to);
    Digest digest() const;

    // The hash of the bytes [0, size) of an open file.
    static Digest ofFile(int fd, std::uint64_t size);

private:
    struct State;
    std::unique_ptr<State> m_state;
};

} // namespace korvel
