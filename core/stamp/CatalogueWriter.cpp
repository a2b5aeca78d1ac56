/*
 * Renders catalogue entries as JSON, CSV or HTML, returned whole as one string. write() picks the
 * renderer for a format, while noticesJson() is a separate report that write() does not reach.
 * Notes, notices, years and the message name are converted from Windows-1252 on the way out; an
 * entry's name is already UTF-8, and paths and errors go through displayText(). An entry with an
 * error takes a shorter form in JSON and HTML but keeps all its columns in CSV.
 */
#include "core/stamp/CatalogueWriter.h"

#include "core/io/Utf8Text.h"
#include "core/io/Windows1252.h"

#include <nlohmann/json.hpp>

namespace korvel {

namespace {

using Json = nlohmann::ordered_json;

Json textLines(const LineList &lines)
{
    Json array = Json::array();
    for (const auto &line : lines)
        array.push_back(windows1252ToUtf8(line));
    return array;
}

// Line feeds stand between the lines, with none after the last, so no lines and a single empty
// line both give empty text.
std::string joinedLines(const LineList &lines)
{
    std::string text;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0)
            text += '\n';
        text += windows1252ToUtf8(lines[i]);
    }
    return text;
}

void putPath(Json &object, const std::string &path)
{
    object["path"] = displayText(path);
    // The shown path has lost the bytes that are not UTF-8, so a program needs the hexadecimal to
    // find the file again.
    if (!isValidUtf8(path))
        object["pathBytes"] = hexBytes(path);
}

std::string dumped(const Json &document)
{
    // Bytes that are not UTF-8 are replaced, where the library's default would raise an exception;
    // characters beyond ASCII are written as they are, not as escapes.
    return document.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

Json jsonEntry(const CatalogueWriter::Context &context, const CatalogueEntry &entry)
{
    Json object = Json::object();
    putPath(object, entry.path);
    object["name"] = entry.name;
    // An unread patch ends here, so that no empty notes or notices suggest that it was read and
    // held none.
    if (!entry.error.empty()) {
        object["error"] = displayText(entry.error);
        return object;
    }
    object["form"] = formName(entry.form);
    object["notes"] = textLines(entry.notes);
    if (!entry.problems.empty())
        object["problems"] = textLines(entry.problems);
    if (context.hasMessage && entry.stamp) {
        Json stamp = Json::object();
        stamp["message"] = windows1252ToUtf8(context.messageName);
        stamp["state"] = CatalogueWriter::stampStateName(entry);
        // The years are empty when the message was not found or has no {year}. Both sides are
        // wrapped in Json because the conditional needs one common type.
        stamp["years"] = entry.stamp->years.empty() ? Json(nullptr) : Json(windows1252ToUtf8(entry.stamp->years));
        object["stamp"] = std::move(stamp);
    } else {
        // Null says that no stamp was looked for; a message looked for and not found gives an
        // object with the state "lacking" instead.
        object["stamp"] = nullptr;
    }
    object["notices"] = textLines(entry.notices);
    return object;
}

// A CSV field, always quoted, its quotes doubled.
std::string csvField(const std::string &text)
{
    // The text a"b comes out as "a""b"; commas and line breaks can stay as they are within the
    // quotes.
    std::string field = "\"";
    for (const char c : text) {
        if (c == '"')
            field += '"';
        field += c;
    }
    return field + "\"";
}

// Text made safe inside an HTML element or a quoted attribute. A control character other than a tab
// or a line feed, which HTML does not allow in text, is shown as U+FFFD.
std::string htmlText(const std::string &utf8)
{
    std::string text;
    text.reserve(utf8.size());
    for (const char c : utf8) {
        switch (c) {
        case '&': text += "&amp;"; break;
        case '<': text += "&lt;"; break;
        case '>': text += "&gt;"; break;
        case '"': text += "&quot;"; break;
        case '\'': text += "&#39;"; break;
        default:
            // The cast matters where char is signed: the bytes of characters beyond ASCII would be
            // negative there and count as below 0x20. A carriage return is replaced too.
            if ((static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\n') || c == '\x7F')
                text += "\xEF\xBF\xBD";
            else
                text += c;
        }
    }
    return text;
}

// Lines of the notes as one preformatted block, each line's text escaped. A reader drops the line
// feed that follows "<pre>", so a first empty line survives only after one of its own.
std::string htmlLines(const LineList &lines)
{
    return "<pre>\n" + htmlText(joinedLines(lines)) + "</pre>";
}

// The style sits in the page itself, and "pre-wrap" keeps the notes' own line breaks while still
// wrapping long lines to the cell.
constexpr std::string_view kHtmlStart = R"(<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>Patches</title>
<style>
body { font-family: sans-serif; margin: 1em; }
table { border-collapse: collapse; }
th, td { border: 1px solid #999; padding: 0.3em 0.5em; text-align: left; vertical-align: top; }
th { background: #eee; }
pre { margin: 0; font-family: monospace; white-space: pre-wrap; }
</style>
</head>
<body>
<h1>Patches</h1>
)";

} // namespace

// Names are compared exactly, case included, and `format` is left untouched when none fits.
bool CatalogueWriter::formatNamed(std::string_view name, Format &format)
{
    static const std::pair<std::string_view, Format> kFormats[] = {
        {"json", Format::Json}, {"csv", Format::Csv}, {"html", Format::Html}};
    for (const auto &[known, value] : kFormats) {
        if (name == known) {
            format = value;
            return true;
        }
    }
    return false;
}

std::string CatalogueWriter::write(Format format, const Context &context, const std::vector<CatalogueEntry> &entries)
{
    switch (format) {
    case Format::Csv: return csv(context, entries);
    case Format::Html: return html(context, entries);
    case Format::Json: break;
    }
    return json(context, entries);
}

std::string CatalogueWriter::stampStateName(const CatalogueEntry &entry)
{
    if (!entry.stamp)
        return {};
    switch (entry.stamp->state) {
    case StampHold::State::Held: return "held";
    case StampHold::State::EarlierYear: return "earlier-year";
    case StampHold::State::NotHeld: break;
    }
    return "lacking";
}

std::string CatalogueWriter::json(const Context &context, const std::vector<CatalogueEntry> &entries)
{
    Json document = Json::object();
    document["message"] = context.hasMessage ? Json(windows1252ToUtf8(context.messageName)) : Json(nullptr);
    document["date"] = context.date;
    Json patches = Json::array();
    for (const auto &entry : entries)
        patches.push_back(jsonEntry(context, entry));
    document["patches"] = std::move(patches);
    return dumped(document);
}

std::string CatalogueWriter::noticesJson(const Context &context, const std::vector<CatalogueEntry> &entries)
{
    Json document = Json::object();
    document["message"] = context.hasMessage ? Json(windows1252ToUtf8(context.messageName)) : Json(nullptr);
    Json patches = Json::array();
    std::size_t notices = 0;
    std::size_t failed = 0;
    for (const auto &entry : entries) {
        if (entry.error.empty() && entry.notices.empty())
            continue;
        Json object = Json::object();
        putPath(object, entry.path);
        if (entry.error.empty()) {
            object["notices"] = textLines(entry.notices);
            notices += entry.notices.size();
        } else {
            object["error"] = displayText(entry.error);
            ++failed;
        }
        patches.push_back(std::move(object));
    }
    // The list holds entries with notices and failed ones, so taking off the failed leaves the
    // former: of 10 entries with 3 listed and 1 failed, "withNotices" is 2. Its size has to be
    // read before the list is moved away below.
    document["counts"] = {{"patches", entries.size()}, {"withNotices", patches.size() - failed}, {"notices", notices},
        {"failed", failed}};
    document["patches"] = std::move(patches);
    return dumped(document);
}

// The context goes unused: the columns are the same with or without a message, and without one the
// stamp and years are empty fields.
std::string CatalogueWriter::csv(const Context &, const std::vector<CatalogueEntry> &entries)
{
    std::string out = "\"path\",\"name\",\"form\",\"notes\",\"stamp\",\"years\",\"notices\",\"error\"\r\n";
    for (const auto &entry : entries) {
        // An entry's form has a default value, so without this test an unread patch would show a
        // form that was not read from it.
        const bool read = entry.error.empty();
        const std::string years = entry.stamp ? windows1252ToUtf8(entry.stamp->years) : std::string();
        const std::string fields[] = {displayText(entry.path), entry.name,
            read ? std::string(formName(entry.form)) : std::string(), joinedLines(entry.notes), stampStateName(entry),
            years, joinedLines(entry.notices), displayText(entry.error)};
        for (std::size_t i = 0; i < std::size(fields); ++i)
            out += (i == 0 ? "" : ",") + csvField(fields[i]);
        out += "\r\n";
    }
    return out;
}

std::string CatalogueWriter::html(const Context &context, const std::vector<CatalogueEntry> &entries)
{
    std::string out(kHtmlStart);
    if (context.hasMessage)
        out += "<p>Stamp looked for: " + htmlText(windows1252ToUtf8(context.messageName)) + ", on "
            + htmlText(context.date) + ".</p>\n";
    out += "<table>\n<thead><tr><th>Patch</th><th>Name</th><th>Form</th><th>Notes</th>";
    if (context.hasMessage)
        out += "<th>Stamp</th>";
    out += "<th>Other authors' notices</th></tr></thead>\n<tbody>\n";
    for (const auto &entry : entries) {
        out += "<tr><td>" + htmlText(displayText(entry.path)) + "</td><td>" + htmlText(entry.name) + "</td>";
        if (!entry.error.empty()) {
            // The error cell spans the columns after the name: form, notes and notices, plus the
            // stamp when the table has that column.
            out += "<td colspan=\"" + std::string(context.hasMessage ? "4" : "3")
                + "\">Cannot be read: " + htmlText(displayText(entry.error)) + "</td></tr>\n";
            continue;
        }
        out += "<td>" + std::string(formName(entry.form)) + "</td><td>" + htmlLines(entry.notes) + "</td>";
        if (context.hasMessage) {
            std::string state = stampStateName(entry);
            // Gives, for example, "held (2003-2026)"; without a year text the state stands alone.
            if (entry.stamp && !entry.stamp->years.empty())
                state += " (" + windows1252ToUtf8(entry.stamp->years) + ")";
            out += "<td>" + htmlText(state) + "</td>";
        }
        out += "<td>" + htmlLines(entry.notices) + "</td></tr>\n";
    }
    out += "</tbody>\n</table>\n</body>\n</html>\n";
    return out;
}

} // namespace korvel
