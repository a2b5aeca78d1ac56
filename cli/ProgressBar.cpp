/*
 * Redraws one terminal line in place, skipping calls that would leave the phase and the whole
 * percentage as they were; clearing forgets the phase, so the next call draws again.
 */
#include "ProgressBar.h"

#include <string>

namespace korvel {

ProgressBar::ProgressBar(std::FILE *stream, bool enabled)
    : m_stream(stream)
    , m_enabled(enabled)
{
}

void ProgressBar::show(const char *phase, std::size_t done, std::size_t total)
{
    if (!m_enabled || total == 0)
        return;
    constexpr std::size_t kWidth = 30;
    const std::size_t filled = done * kWidth / total;
    const std::size_t percent = done * 100 / total;
    // Phases are compared by address, not by text. In one phase, 1 and 2 of 300 both give 0
    // percent, so the second is skipped.
    if (phase == m_phase && percent == m_percent && done != total)
        return;
    m_phase = phase;
    m_percent = percent;
    std::fprintf(m_stream, "\r%-9s [%s%s] %zu/%zu", phase, std::string(filled, '#').c_str(),
        std::string(kWidth - filled, '.').c_str(), done, total);
    std::fflush(m_stream);
    m_drawn = true;
}

void ProgressBar::clear()
{
    if (!m_drawn)
        return;
    std::fputs("\r\033[K", m_stream);
    m_drawn = false;
    m_phase = nullptr;
}

} // namespace korvel
