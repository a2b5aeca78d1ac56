#pragma once

#include "core/io/InOutError.h"

#include <exception>
#include <functional>
#include <string>
#include <utility>

// The one way in from Qt to KoRvel's handlers: an exception raised by a handler ends that handler, is
// shown to the user, and never travels through Qt's signal and event machinery.
namespace korvel {

// Replaces what reportError() does; an empty function brings back the error box.
void setErrorReporter(std::function<void(const std::string &message)> reporter);

// Shows a failure's message: by default in an error box titled "KoRvel".
void reportError(const std::string &message);

// Runs an action that Qt started (a user's action, an event) and reports what it throws.
template<class F> void guarded(F &&action)
{
    try {
        std::forward<F>(action)();
    } catch (const std::exception &error) {
        reportError(error.what());
    } catch (...) {
        reportError("Unknown error");
    }
}

} // namespace korvel
