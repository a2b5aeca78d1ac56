#pragma once

#include <cstddef>
#include <cstdio>

namespace korvel {

// A bar drawn on one line of a terminal, redrawn when it changes: "Saving    [#####.....] 50/100".
class ProgressBar final {
public:
    // Draws on `stream` only when `enabled` (the stream is a terminal).
    ProgressBar(std::FILE *stream, bool enabled);

    void show(const char *phase, std::size_t done, std::size_t total);
    // Clears the bar so that a line can be written in its place.
    void clear();

private:
    std::FILE *m_stream;
    bool m_enabled;
    bool m_drawn = false;
    const char *m_phase = nullptr;
    std::size_t m_percent = 0;
};

} // namespace korvel
