#pragma once

#include "core/stamp/Catalogue.h"

#include <string>
#include <string_view>
#include <vector>

namespace korvel {

// Writes a catalogue of patches as a document for other programs and for people: JSON, CSV (RFC 4180)
// or one self-contained HTML page. Every document is UTF-8, the patches' Windows-1252 text converted;
// a path is shown as UTF-8 (a byte that is not shown as U+FFFD), and JSON gives a path that is not
// valid UTF-8 whole, in hexadecimal, in "pathBytes".
class CatalogueWriter final {
public:
    enum class Format { Json, Csv, Html };

    // What the catalogue was made with: the message looked for (Windows-1252; none: no stamp was
    // looked for) and the date its fields were filled for.
    struct Context {
        bool hasMessage = false;
        std::string messageName;
        std::string date;
    };

    // The format of that name ("json", "csv", "html"), or false.
    static bool formatNamed(std::string_view name, Format &format);

    static std::string write(Format format, const Context &context, const std::vector<CatalogueEntry> &entries);

    // {"message", "date", "patches": [{"path", "name", "form", "notes", "stamp", "notices", "error"}]}
    static std::string json(const Context &context, const std::vector<CatalogueEntry> &entries);
    // A header row, then one row a patch; the notes and the notices each one field, their lines
    // joined by line feeds. Every field is quoted; rows end with CR LF.
    static std::string csv(const Context &context, const std::vector<CatalogueEntry> &entries);
    // One page with a table of the patches, every text escaped, no script and nothing fetched.
    static std::string html(const Context &context, const std::vector<CatalogueEntry> &entries);

    // `korvel-stamp notices --json`: {"message", "counts": {"patches", "withNotices", "notices",
    // "failed"}, "patches": [{"path", "notices"} or {"path", "error"}]}, listing only the patches that
    // hold another author's notice or could not be read.
    static std::string noticesJson(const Context &context, const std::vector<CatalogueEntry> &entries);

    // "held", "earlier-year" or "lacking"; empty without a stamp looked for.
    static std::string stampStateName(const CatalogueEntry &entry);
};

} // namespace korvel
