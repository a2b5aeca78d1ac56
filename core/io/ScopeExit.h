#pragma once

#include <utility>

namespace korvel {

// Runs a function when it goes out of scope, however the scope is left, unless dismissed first: the
// way to undo a step (remove a temporary file, drop a lock) on every failure without a catch that
// cleans up and throws again.
template<class Function> class ScopeExit final {
public:
    explicit ScopeExit(Function function)
        : m_function(std::move(function))
    {
    }
    ~ScopeExit()
    {
        if (m_armed)
            m_function();
    }
    ScopeExit(const ScopeExit &) = delete;
    ScopeExit &operator=(const ScopeExit &) = delete;

    // The function is not run: the step it would undo stands.
    void dismiss() { m_armed = false; }

private:
    Function m_function;
    bool m_armed = true;
};

} // namespace korvel
