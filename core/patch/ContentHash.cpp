/*
 * Feeds bytes to a streaming XXH3 state and gives its 128-bit result. File ranges are read in
 * chunks and pass through the same add() as bytes in memory, so the hash depends on the bytes and
 * their order, not on how they were split.
 */
#include "core/patch/ContentHash.h"

#include "core/io/InOutError.h"

#include <algorithm>
#include <cerrno>
#include <unistd.h>
#include <vector>
#include <xxhash.h>

namespace korvel {

namespace {

constexpr std::size_t kChunk = std::size_t{64} * 1024;

} // namespace

struct ContentHash::State {
    XXH3_state_t *xxh = XXH3_createState();
    ~State() { XXH3_freeState(xxh); }
};

ContentHash::ContentHash()
    : m_state(std::make_unique<State>())
{
    // XXH3_createState returns null when memory runs out.
    if (!m_state->xxh)
        throw std::bad_alloc();
    XXH3_128bits_reset(m_state->xxh);
}

ContentHash::ContentHash(const ContentHash &other)
    : m_state(std::make_unique<State>())
{
    if (!m_state->xxh)
        throw std::bad_alloc();
    // The copy carries on from the bytes hashed so far, apart from the original.
    XXH3_copyState(m_state->xxh, other.m_state->xxh);
}

ContentHash::~ContentHash() = default;

void ContentHash::add(std::string_view bytes)
{
    XXH3_128bits_update(m_state->xxh, bytes.data(), bytes.size());
}

void ContentHash::addFile(int fd, std::uint64_t from, std::uint64_t to)
{
    // One buffer per thread, reused by later calls.
    thread_local std::vector<char> chunk(kChunk);
    while (from < to) {
        const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(to - from, chunk.size()));
        // pread leaves the descriptor's own position alone, so hashing does not disturb other
        // reads through it.
        const ssize_t n = ::pread(fd, chunk.data(), want, static_cast<off_t>(from));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            raiseInOutFromErrno(errno);
        // At the end of the file `from` would stop growing and the loop would never finish.
        if (n == 0)
            throw InOutError(kReadBeyondEnd); // the file is shorter than it was
        add({chunk.data(), static_cast<std::size_t>(n)});
        from += static_cast<std::uint64_t>(n);
    }
}

ContentHash::Digest ContentHash::digest() const
{
    const XXH128_hash_t hash = XXH3_128bits_digest(m_state->xxh);
    return {hash.high64, hash.low64};
}

ContentHash::Digest ContentHash::ofFile(int fd, std::uint64_t size)
{
    ContentHash hash;
    hash.addFile(fd, 0, size);
    return hash.digest();
}

} // namespace korvel
