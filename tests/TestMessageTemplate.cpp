// A message with fields: how it is filled in, how an earlier stamp of it is recognised in a patch's
// notes whatever year it bears, how its year is brought up to date, and the date a stamp takes.

#include "TestSupport.h"

#include "core/io/InOutError.h"
#include "core/stamp/MessageTemplate.h"

#include <QTest>

#include <cstdlib>
#include <optional>

using korvel::LineList;
using korvel::MessageTemplate;
using korvel::StampFields;
using korvel::StampHold;

// Columns of a data table pass through Qt's meta-type system, so the types used as columns that
// are not Qt's own are declared to it here. The macro specialises a Qt template and has to stand
// at global scope, outside the namespace below.
Q_DECLARE_METATYPE(LineList)
Q_DECLARE_METATYPE(StampHold::State)
Q_DECLARE_METATYPE(std::string)

namespace {

// The fields of a stamp in 2026 of the patch "bass.pch".
StampFields fields2026()
{
    // The year stands apart from the date, so a change to one must be made to the other by hand.
    // 2026 is also the bound for the year tests below: years that reach it are up to date, smaller
    // ones are earlier.
    return {2026, "2026-03-14", "bass"};
}

// Sets an environment variable for the life of the object.
class ScopedEnv final {
public:
    // Keeps the name pointer without copying the text, so the name must outlive the object; the
    // callers here pass literals. A null value removes the variable, while an empty one would
    // leave it set to nothing.
    ScopedEnv(const char *name, const char *value)
        : m_name(name)
    {
        // The old value has to be copied before the change below, because setenv and unsetenv may
        // invalidate the pointer that getenv returned.
        if (const char *old = std::getenv(name))
            m_old = old;
        if (value)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    // Runs on each way out of a test, also when a failed QCOMPARE or QVERIFY returns early, so one
    // row's value cannot leak into the next.
    ~ScopedEnv()
    {
        if (m_old)
            ::setenv(m_name, m_old->c_str(), 1);
        else
            ::unsetenv(m_name);
    }
    // A copy would put the old value back a second time, possibly over a change made in between.
    ScopedEnv(const ScopedEnv &) = delete;
    ScopedEnv &operator=(const ScopedEnv &) = delete;

private:
    const char *m_name;
    // Empty when the variable was not set at all, which differs from a variable set to an empty
    // string; the destructor needs the difference to choose between setenv and unsetenv.
    std::optional<std::string> m_old;
};

} // namespace

// Qt Test runs each private slot as a test, and a slot whose name ends in _data first fills the
// table for the slot of the same name, which then runs once per row. The tests keep no members;
// what they share is fields2026(), and the one outside state they touch, the environment, goes
// through ScopedEnv.
class TestMessageTemplate final : public QObject {
    Q_OBJECT

private slots:
    void fill_data()
    {
        QTest::addColumn<LineList>("message");
        QTest::addColumn<LineList>("filled");
        QTest::newRow("no field") << LineList{"\xA9 2026 Jane", ""} << LineList{"\xA9 2026 Jane", ""};
        QTest::newRow("{year}") << LineList{"\xA9 {year} Jane"} << LineList{"\xA9 2026 Jane"};
        QTest::newRow("{date}") << LineList{"stamped {date}"} << LineList{"stamped 2026-03-14"};
        QTest::newRow("{patch}") << LineList{"{patch} by Jane"} << LineList{"bass by Jane"};
        // Fields that touch are filled one by one, so "{year}{year}" becomes "20262026", and a
        // field on a later line is filled as well.
        QTest::newRow("all, twice") << LineList{"{patch} {year}{year}", "{date}"}
                                    << LineList{"bass 20262026", "2026-03-14"};
        // Names are matched by case, so "{Year}" stays. In "{{year}}" the inner "{year}" is filled
        // and the outer braces are left, giving "{2026}"; "{year" lacks its closing brace and
        // stays as text.
        QTest::newRow("unknown fields and braces are text")
            << LineList{"{Year} {name} {{year}} {year"} << LineList{"{Year} {name} {2026} {year"};
    }

    void fill()
    {
        QFETCH(LineList, message);
        QFETCH(LineList, filled);
        QCOMPARE(MessageTemplate(message).fill(fields2026()), filled);
    }

    void hasFields()
    {
        // None of these counts as a field: a written-out year, a capital letter, or a space inside
        // the braces.
        QVERIFY(!MessageTemplate({"\xA9 2026", "{Year}", "{ year}"}).hasFields());
        QVERIFY(MessageTemplate({"a", "{date}"}).hasFields());
        QVERIFY(!MessageTemplate({"{year} {date}"}).usesPatchName());
        // One {patch} on any line is enough, even in the middle of other text; {year} and {date}
        // do not count for this question.
        QVERIFY(MessageTemplate({"x", "({patch})"}).usesPatchName());
    }

    // Whether notes hold a message, and whether its years reach the stamp's year (2026).
    void find_data()
    {
        QTest::addColumn<LineList>("message");
        QTest::addColumn<LineList>("notes");
        QTest::addColumn<StampHold::State>("state");
        QTest::addColumn<std::string>("years");
        using S = StampHold::State;
        const LineList year{"\xA9 {year} Jane"};
        // The block may stand anywhere in the notes, here after "n". The message's empty line
        // matches the "." in them, and without a year field the years text stays empty.
        QTest::newRow("no field, exact") << LineList{"\xA9 Jane", ""} << LineList{"n", "\xA9 Jane", "."} << S::Held
                                         << std::string();
        QTest::newRow("no field, other bytes")
            << LineList{"\xA9 Jane"} << LineList{"\xA9 jane"} << S::NotHeld << std::string();
        QTest::newRow("empty line as stored \".\"")
            << LineList{"a", "", "b"} << LineList{"a", ".", "b"} << S::Held << std::string();
        // The match works in one direction only: an empty message line accepts "." in the notes,
        // but a "." in the message does not accept an empty line.
        QTest::newRow("\".\" in the message is no empty line")
            << LineList{"a", ".", "b"} << LineList{"a", "", "b"} << S::NotHeld << std::string();
        QTest::newRow("year, this one") << year << LineList{"\xA9 2026 Jane"} << S::Held << std::string("2026");
        // Held means that the latest year reaches the stamp's year or passes it, so 2030 counts as
        // up to date for a stamp of 2026.
        QTest::newRow("year, a later one") << year << LineList{"\xA9 2030 Jane"} << S::Held << std::string("2030");
        QTest::newRow("year, an earlier one")
            << year << LineList{"\xA9 2003 Jane"} << S::EarlierYear << std::string("2003");
        QTest::newRow("range with hyphen")
            << year << LineList{"\xA9 2003-2026 Jane"} << S::Held << std::string("2003-2026");
        // The last year decides: 2010 is below 2026, so the state is EarlierYear. The years text
        // comes back as written, with its spaces.
        QTest::newRow("range with spaced hyphen")
            << year << LineList{"\xA9 2003 - 2010 Jane"} << S::EarlierYear << std::string("2003 - 2010");
        // "\x96" is the en dash in Windows-1252. The literal is split because a hex escape takes
        // in all hex digits that follow: written in one piece, "\x962026" would be read as a
        // single character.
        QTest::newRow("range with en dash")
            << year << LineList{"\xA9 2003\x96"
                                "2026 Jane"}
            << S::Held << std::string("2003\x96"
                                      "2026");
        QTest::newRow("range with spaced en dash")
            << year << LineList{"\xA9 2003 \x96 2025 Jane"} << S::EarlierYear << std::string("2003 \x96 2025");
        QTest::newRow("list") << year << LineList{"\xA9 2003, 2010 Jane"} << S::EarlierYear
                              << std::string("2003, 2010");
        // Ranges and single years may be mixed, with or without a space after the comma and around
        // the hyphen. The final range ends in 2026, so the whole list is Held.
        QTest::newRow("list of ranges and years") << year << LineList{"\xA9 2003-2005,2010, 2020 - 2026 Jane"}
                                                  << S::Held << std::string("2003-2005,2010, 2020 - 2026");
        QTest::newRow("two-digit year") << year << LineList{"\xA9 26 Jane"} << S::NotHeld << std::string();
        // A year has four digits. "2003" could match alone, but then the message's " Jane" would
        // have to follow and "-26" stands there, so the line is not the stamp.
        QTest::newRow("two-digit end of range") << year << LineList{"\xA9 2003-26 Jane"} << S::NotHeld << std::string();
        QTest::newRow("year inside a longer number")
            << year << LineList{"\xA9 120265 Jane"} << S::NotHeld << std::string();
        QTest::newRow("five digits") << LineList{"{year}"} << LineList{"20265"} << S::NotHeld << std::string();
        QTest::newRow("no year") << year << LineList{"\xA9  Jane"} << S::NotHeld << std::string();
        // A comma belongs to the years only when another year follows it. Here it is left over and
        // does not match the " Jane" of the message.
        QTest::newRow("trailing comma") << year << LineList{"\xA9 2026, Jane"} << S::NotHeld << std::string();
        // The year text has to stop at "2003-2010" and leave the second hyphen to the message's
        // own "-", after which "bass" matches {patch}. Taking that hyphen as the start of another
        // range would lose the match.
        QTest::newRow("year text ends where the text goes on")
            << LineList{"{year}-{patch}"} << LineList{"2003-2010-bass"} << S::EarlierYear << std::string("2003-2010");
        // Any real date matches {date}, not just the date of the stamp being made, and an old date
        // does not make the state EarlierYear; only {year} does that.
        QTest::newRow("date") << LineList{"on {date}"} << LineList{"on 2019-12-31"} << S::Held << std::string();
        // The shape is right but there is no month 13, so the text is checked against the calendar
        // and not just for digits and hyphens.
        QTest::newRow("no such date") << LineList{"on {date}"} << LineList{"on 2019-13-01"} << S::NotHeld
                                      << std::string();
        QTest::newRow("date of another shape")
            << LineList{"on {date}"} << LineList{"on 2019-1-31"} << S::NotHeld << std::string();
        QTest::newRow("patch, its own name")
            << LineList{"{patch} by Jane"} << LineList{"bass by Jane"} << S::Held << std::string();
        // Unlike {year} and {date}, {patch} accepts just the name in the fields given to find,
        // here "bass". A stamp copied from another patch is therefore not taken for this patch's
        // own.
        QTest::newRow("patch, another's name")
            << LineList{"{patch} by Jane"} << LineList{"lead by Jane"} << S::NotHeld << std::string();
        QTest::newRow("every field together")
            << LineList{"{patch}: \xA9 {year} Jane", "", "stamped {date}"}
            << LineList{"n", "bass: \xA9 1999, 2003 Jane", ".", "stamped 2003-01-02", "m"} << S::EarlierYear
            << std::string("1999, 2003");
        QTest::newRow("literal braces and unknown fields")
            << LineList{"{Year} {name} {{year}}"} << LineList{"{Year} {name} {2003}"} << S::EarlierYear
            << std::string("2003");
        QTest::newRow("unknown field is no wildcard")
            << LineList{"{name}"} << LineList{"Jane"} << S::NotHeld << std::string();
        QTest::newRow("lines apart") << LineList{"\xA9 {year}", "Jane"} << LineList{"\xA9 2026", "x", "Jane"}
                                     << S::NotHeld << std::string();
        // The first line alone would be Held with 2026. The later block wins, so the result is
        // EarlierYear with "2001".
        QTest::newRow("the last block counts")
            << year << LineList{"\xA9 2026 Jane", "\xA9 2001 Jane"} << S::EarlierYear << std::string("2001");
        // An empty block could be said to occur everywhere; it counts as not held, so notes are
        // never reported as stamped by an empty message.
        QTest::newRow("a message of no lines") << LineList{} << LineList{"x"} << S::NotHeld << std::string();
    }

    void find()
    {
        QFETCH(LineList, message);
        QFETCH(LineList, notes);
        QFETCH(StampHold::State, state);
        QFETCH(std::string, years);
        const StampHold hold = MessageTemplate(message).find(notes, fields2026());
        QCOMPARE(hold.state, state);
        QCOMPARE(hold.years, years);
        // held() is true for EarlierYear too: the stamp is there, only its year is behind. Code
        // that needs an up-to-date stamp must look at the state instead.
        QCOMPARE(hold.held(), state != StampHold::State::NotHeld);
    }

    // A message without a field: a patch is already stamped when its Notes hold the message's lines as
    // one block, byte for byte.
    void withoutFieldsHeld_data()
    {
        QTest::addColumn<LineList>("notes");
        QTest::addColumn<LineList>("stamp");
        QTest::addColumn<bool>("held");
        const LineList stamp{"(c) 2026 me", "", "all rights"};
        QTest::newRow("at the end") << LineList{"notes", "(c) 2026 me", ".", "all rights"} << stamp << true;
        QTest::newRow("in the middle") << LineList{"(c) 2026 me", "", "all rights", "later notes"} << stamp << true;
        QTest::newRow("an empty line as stored, \".\"") << LineList{"(c) 2026 me", ".", "all rights"} << stamp << true;
        QTest::newRow("an empty line as typed") << LineList{"(c) 2026 me", "", "all rights"} << stamp << true;
        QTest::newRow("partly present") << LineList{"notes", "(c) 2026 me", "."} << stamp << false;
        QTest::newRow("lines apart") << LineList{"(c) 2026 me", ".", "x", "all rights"} << stamp << false;
        QTest::newRow("other bytes") << LineList{"(C) 2026 me", ".", "all rights"} << stamp << false;
        QTest::newRow("\".\" in the stamp is no empty line")
            << LineList{"a", "", "b"} << LineList{"a", ".", "b"} << false;
        // The row without a stamp and the row without notes are both not held, so neither side's
        // empty list counts as a match.
        QTest::newRow("a stamp of no lines") << LineList{"notes"} << LineList{} << false;
        QTest::newRow("no notes") << LineList{} << stamp << false;
    }

    void withoutFieldsHeld()
    {
        QFETCH(LineList, notes);
        QFETCH(LineList, stamp);
        QFETCH(bool, held);
        QCOMPARE(MessageTemplate(stamp).find(notes, fields2026()).held(), held);
    }

    void withoutFieldsStamped_data()
    {
        QTest::addColumn<LineList>("notes");
        QTest::addColumn<LineList>("stamp");
        QTest::addColumn<LineList>("saved");
        QTest::newRow("appended") << LineList{"a", "b"} << LineList{"s1", "s2"} << LineList{"a", "b", "s1", "s2"};
        QTest::newRow("no notes") << LineList{} << LineList{"s"} << LineList{"s"};
        // Notes of one empty line are not the same as no notes: the line stays in front of the
        // stamp.
        QTest::newRow("one empty line kept") << LineList{""} << LineList{"s"} << LineList{"", "s"};
        QTest::newRow("empty line inside kept")
            << LineList{"a", "", "b"} << LineList{"s"} << LineList{"a", "", "b", "s"};
        QTest::newRow("final empty line kept") << LineList{"a", ""} << LineList{"s"} << LineList{"a", "", "s"};
        QTest::newRow("two final empty lines kept")
            << LineList{"a", "", ""} << LineList{"s"} << LineList{"a", "", "", "s"};
        // The stamp's empty lines are appended as empty lines, not as "."; the "." form belongs to
        // the notes as stored, and find and unstamped accept both.
        QTest::newRow("stamp's empty lines kept")
            << LineList{"a"} << LineList{"", "s", ""} << LineList{"a", "", "s", ""};
        QTest::newRow("no stamp lines: the notes as they are") << LineList{"a", ""} << LineList{} << LineList{"a", ""};
    }

    void withoutFieldsStamped()
    {
        QFETCH(LineList, notes);
        QFETCH(LineList, stamp);
        QFETCH(LineList, saved);
        QCOMPARE(MessageTemplate(stamp).stamped(notes, fields2026()), saved);
        // Taking the stamp back gives the notes as they were, whatever they held before.
        QCOMPARE(MessageTemplate(stamp).unstamped(saved, fields2026()), notes);
    }

    // Taking a stamp back removes its last block, an empty stamp line matching "." as it is stored.
    void withoutFieldsUnstamped_data()
    {
        QTest::addColumn<LineList>("notes");
        QTest::addColumn<LineList>("stamp");
        QTest::addColumn<LineList>("kept");
        const LineList stamp{"(c) me", ""};
        QTest::newRow("at the end, as stored") << LineList{"a", "(c) me", "."} << stamp << LineList{"a"};
        // The lines after the block move up to those before it, and no empty line is left in its
        // place.
        QTest::newRow("in the middle") << LineList{"a", "(c) me", "", "b"} << stamp << LineList{"a", "b"};
        QTest::newRow("the last of two") << LineList{"(c) me", ".", "a", "(c) me", "."} << stamp
                                         << LineList{"(c) me", ".", "a"};
        // The stamp fits at the first and at the second line, and the two fits share the middle
        // "x". One block of two lines goes, so one "x" remains; blocks are not removed repeatedly
        // until none is left.
        QTest::newRow("overlapping blocks: the last") << LineList{"x", "x", "x"} << LineList{"x", "x"} << LineList{"x"};
        QTest::newRow("partly present: unchanged") << LineList{"a", "(c) me"} << stamp << LineList{"a", "(c) me"};
        QTest::newRow("the whole notes") << LineList{"(c) me", "."} << stamp << LineList{};
        QTest::newRow("no notes") << LineList{} << stamp << LineList{};
        QTest::newRow("a stamp of no lines: unchanged") << LineList{"a", ""} << LineList{} << LineList{"a", ""};
    }

    void withoutFieldsUnstamped()
    {
        QFETCH(LineList, notes);
        QFETCH(LineList, stamp);
        QFETCH(LineList, kept);
        QCOMPARE(MessageTemplate(stamp).unstamped(notes, fields2026()), kept);
    }

    // What is stamped is recognised, and taken back whatever year it bears.
    void stampedIsHeldAndUnstamped_data()
    {
        QTest::addColumn<LineList>("message");
        QTest::newRow("no field") << LineList{"\xA9 Jane", ""};
        QTest::newRow("every field") << LineList{"{patch}: \xA9 {year} Jane", "", "{date}"};
    }

    void stampedIsHeldAndUnstamped()
    {
        QFETCH(LineList, message);
        const MessageTemplate stamp(message);
        // The notes end in an empty line of their own, so the comparisons below also show that
        // taking the stamp back does not swallow it.
        const LineList notes{"n", ""};
        const LineList stamped = stamp.stamped(notes, fields2026());
        QCOMPARE(stamp.find(stamped, fields2026()).state, StampHold::State::Held);
        QCOMPARE(stamp.unstamped(stamped, fields2026()), notes);
        // A year later the stamp is still recognised and taken back.
        StampFields nextYear = fields2026();
        // Year and date move together, as in a real stamp. The stamped 2026 is now below 2027, so
        // the check below asks for held() and not for the state Held.
        nextYear.year = 2027;
        nextYear.date = "2027-01-01";
        QVERIFY(stamp.find(stamped, nextYear).held());
        QCOMPARE(stamp.unstamped(stamped, nextYear), notes);
        // These notes hold no stamp, so unstamped must hand them back unchanged.
        QCOMPARE(stamp.unstamped(notes, nextYear), notes);
    }

    void unstampTakesTheLastBlockWhateverItsYear()
    {
        const MessageTemplate stamp({"\xA9 {year}", ""});
        // Both blocks fit, though their years differ. The last one, "2001-2003" with its ".",
        // goes, and the first stays although it bears the stamp's own year.
        QCOMPARE(stamp.unstamped({"\xA9 2026", ".", "x", "\xA9 2001-2003", "."}, fields2026()),
            (LineList{"\xA9 2026", ".", "x"}));
        // "26" is not a four-digit year, so there is no block to take and the notes stay whole.
        QCOMPARE(stamp.unstamped({"\xA9 26", "."}, fields2026()), (LineList{"\xA9 26", "."}));
    }

    void yearUpdated_data()
    {
        QTest::addColumn<LineList>("message");
        QTest::addColumn<LineList>("notes");
        QTest::addColumn<LineList>("updated"); // empty: no update
        const LineList year{"\xA9 {year} Jane"};
        QTest::newRow("single year") << year << LineList{"\xA9 2003 Jane"} << LineList{"\xA9 2003-2026 Jane"};
        QTest::newRow("range") << year << LineList{"\xA9 2003-2010 Jane"} << LineList{"\xA9 2003-2026 Jane"};
        // A list is folded into one range from its earliest year to the stamp's year: "2003, 2010"
        // becomes "2003-2026", and the years between are no longer named. With no dash in the old
        // text, a plain hyphen is used.
        QTest::newRow("list") << year << LineList{"\xA9 2003, 2010 Jane"} << LineList{"\xA9 2003-2026 Jane"};
        QTest::newRow("spaced hyphen kept")
            << year << LineList{"\xA9 2003 - 2010 Jane"} << LineList{"\xA9 2003 - 2026 Jane"};
        QTest::newRow("en dash kept") << year << LineList{"\xA9 2003\x96"
                                                          "2010 Jane"}
                                      << LineList{"\xA9 2003\x96"
                                                  "2026 Jane"};
        // The start comes from the whole list and the dash from the range in it: 1999 is the
        // earliest year and " \x96 " the dash found, which gives "1999 \x96 2026".
        QTest::newRow("list with a range: its dash")
            << year << LineList{"\xA9 1999, 2003 \x96 2010 Jane"} << LineList{"\xA9 1999 \x96 2026 Jane"};
        // The earliest year is found by value, not by position, so 2003 starts the range although
        // 2010 was written first.
        QTest::newRow("earliest year first")
            << year << LineList{"\xA9 2010, 2003 Jane"} << LineList{"\xA9 2003-2026 Jane"};
        QTest::newRow("already this year") << year << LineList{"\xA9 2003-2026 Jane"} << LineList{};
        QTest::newRow("a later year") << year << LineList{"\xA9 2030 Jane"} << LineList{};
        QTest::newRow("not held") << year << LineList{"\xA9 Jane"} << LineList{};
        QTest::newRow("no year field") << LineList{"\xA9 Jane"} << LineList{"\xA9 Jane"} << LineList{};
        QTest::newRow("only the last block, the rest as it was")
            << LineList{"{year} Jane", ""} << LineList{"2001 Jane", "", "x", "2001 Jane", "", "tail"}
            << LineList{"2001 Jane", "", "x", "2001-2026 Jane", "", "tail"};
        // Each year field is judged by itself. "2001" is behind and becomes "2001-2026", while the
        // second field already reaches 2026 and stays; one field behind is enough for an update.
        QTest::newRow("two year texts in a line")
            << LineList{"{year}/{year}:{patch}"} << LineList{"2001/2026:bass"} << LineList{"2001-2026/2026:bass"};
        // Each line keeps its own start: 2020 gives "2020-2026", and "2019, 2021" gives
        // "2019-2026".
        QTest::newRow("several lines with years")
            << LineList{"a {year}", "b {year}"} << LineList{"a 2020", "b 2019, 2021"}
            << LineList{"a 2020-2026", "b 2019-2026"};
    }

    void yearUpdated()
    {
        QFETCH(LineList, message);
        QFETCH(LineList, notes);
        QFETCH(LineList, updated);
        const MessageTemplate stamp(message);
        const auto result = stamp.yearUpdated(notes, fields2026());
        if (updated.empty()) {
            QVERIFY(!result);
            return;
        }
        // A failed QVERIFY returns from the test, so the empty optional is never dereferenced
        // below.
        QVERIFY(result);
        QCOMPARE(*result, updated);
        // The updated text must itself be recognised and reach 2026; otherwise the next run would
        // miss the stamp or want to update it again.
        QCOMPARE(stamp.find(*result, fields2026()).state, StampHold::State::Held);
    }

    void stampDate_data()
    {
        QTest::addColumn<QByteArray>("epoch"); // null: unset
        QTest::addColumn<QString>("date"); // empty: refused, for the reason in `problem`
        QTest::addColumn<QString>("problem");
        const QString notNumber = QStringLiteral("SOURCE_DATE_EPOCH is not a number of seconds since 1970: ");
        const QString past = QStringLiteral("SOURCE_DATE_EPOCH is past the year 9999: ");
        QTest::newRow("epoch 0") << QByteArray("0") << QStringLiteral("1970-01-01") << QString();
        // The next second, 1798761600, is midnight UTC on 1 January 2027. In a zone east of UTC
        // the local date is already 2027-01-01, so the row fails there if the epoch is read in
        // local time.
        QTest::newRow("a second before 2027, in UTC")
            << QByteArray("1798761599") << QStringLiteral("2026-12-31") << QString();
        // One second more is refused as past the year 9999 in a row below; the two rows fix the
        // limit from both sides.
        QTest::newRow("the last second of 9999")
            << QByteArray("253402300799") << QStringLiteral("9999-12-31") << QString();
        QTest::newRow("not a number") << QByteArray("yesterday") << QString() << notNumber + "yesterday";
        QTest::newRow("negative") << QByteArray("-5") << QString() << notNumber + "-5";
        QTest::newRow("trailing text") << QByteArray("12s") << QString() << notNumber + "12s";
        QTest::newRow("past the year 9999") << QByteArray("253402300800") << QString() << past + "253402300800";
        QTest::newRow("past what a number holds")
            << QByteArray(60, '9') << QString() << past + QString(40, '9') + QStringLiteral("\u2026");
        // A long value is cut short before a character, never inside one.
        QTest::newRow("long text") << (QByteArray(39, 'x') + "\xC3\xA9\xC3\xA9") << QString()
                                   << notNumber + QString(39, 'x') + QStringLiteral("\u2026");
    }

    void stampDate()
    {
        QFETCH(QByteArray, epoch);
        QFETCH(QString, date);
        QFETCH(QString, problem);
        // Must live until the end of the test, since each call below reads the variable anew.
        const ScopedEnv env("SOURCE_DATE_EPOCH", epoch.constData());
        QCOMPARE(QString::fromStdString(korvel::sourceDateEpochProblem()), problem);
        // An empty date marks a refused value: stampDateToday must throw with the same text that
        // sourceDateEpochProblem returns. If nothing is thrown, raised stays empty and the
        // comparison with the problem fails.
        if (date.isEmpty()) {
            QString raised;
            try {
                korvel::stampDateToday();
            } catch (const korvel::KorvelError &error) {
                raised = QString::fromUtf8(error.what());
            }
            QCOMPARE(raised, problem);
            // The window's date passes over it: today's, as if it were unset.
            const QString before = QDate::currentDate().toString(Qt::ISODate);
            const QString today = QString::fromStdString(korvel::stampDateTodayOrLocal());
            // The date is read both before and after the call, so the check still passes when
            // midnight falls between them.
            QVERIFY2(today == before || today == QDate::currentDate().toString(Qt::ISODate), qPrintable(today));
            return;
        }
        QCOMPARE(QString::fromStdString(korvel::stampDateToday()), date);
        QCOMPARE(QString::fromStdString(korvel::stampDateTodayOrLocal()), date);
    }

    void stampDateWithoutEpochIsToday()
    {
        const ScopedEnv env("SOURCE_DATE_EPOCH", nullptr);
        const std::string today = QDate::currentDate().toString(Qt::ISODate).toStdString();
        QCOMPARE(korvel::stampDateToday(), today);
        // The namespace has to be written out: inside this class the plain name would find the
        // test slot isStampDate and not the function under test.
        QVERIFY(korvel::isStampDate(today));
    }

    void isStampDate_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("date");
        QTest::newRow("plain") << "2026-03-14" << true;
        QTest::newRow("leap day") << "2024-02-29" << true;
        // 2100 divides by 100 but not by 400, so it is no leap year; a rule of every fourth year
        // would let this date through.
        QTest::newRow("no leap day") << "2100-02-29" << false;
        QTest::newRow("April 31") << "2026-04-31" << false;
        QTest::newRow("month 0") << "2026-00-10" << false;
        QTest::newRow("year 0") << "0000-01-01" << false;
        QTest::newRow("short") << "2026-3-14" << false;
        QTest::newRow("slashes") << "2026/03/14" << false;
        QTest::newRow("trailing") << "2026-03-14x" << false;
    }

    void isStampDate()
    {
        QFETCH(QString, text);
        QFETCH(bool, date);
        QCOMPARE(korvel::isStampDate(text.toStdString()), date);
    }

    // {patch} is the file name as the file list shows it, without ".pch", held in Windows-1252.
    void patchNames_data()
    {
        QTest::addColumn<std::string>("path");
        QTest::addColumn<std::string>("patch"); // empty: refused
        QTest::newRow("plain") << std::string("bank/bass.pch") << std::string("bass");
        QTest::newRow("capital extension") << std::string("Lead.PCH") << std::string("Lead");
        QTest::newRow("other extension kept") << std::string("a/pad.txt") << std::string("pad.txt");
        // The UTF-8 bytes C3 A9 become E9 and the euro sign's E2 82 AC becomes 80, one byte for
        // each character, as the other message text here is held.
        QTest::newRow("UTF-8 name to Windows-1252")
            << std::string("b/Caf\xC3\xA9 \xE2\x82\xAC.pch") << std::string("Caf\xE9 \x80");
        // Both refused rows hold a name with no Windows-1252 form: the first is valid UTF-8 for a
        // character outside the code page, the second a lone E9 byte that is not UTF-8 at all.
        QTest::newRow("beyond Windows-1252") << std::string("b/\xE6\x97\xA5.pch") << std::string();
        QTest::newRow("not UTF-8") << std::string("b/caf\xE9.pch") << std::string();
    }

    void patchNames()
    {
        QFETCH(std::string, path);
        QFETCH(std::string, patch);
        if (patch.empty()) {
            try {
                korvel::stampFieldsFor(path, "2026-03-14");
                // Reached only when stampFieldsFor did not throw, so accepting such a name fails
                // the row.
                QFAIL("no error");
            } catch (const korvel::KorvelError &error) {
                // With no "/" in the path, rfind gives npos and adding 1 wraps to 0, so the whole
                // path would be taken as the name.
                const std::string name = path.substr(path.rfind('/') + 1);
                QVERIFY2(std::string(error.what()).find("\"" + name + "\"") != std::string::npos, error.what());
            }
            return;
        }
        // The date differs from the one in fields2026(), so the year 2025 below can only come from
        // the date passed in.
        const StampFields fields = korvel::stampFieldsFor(path, "2025-11-30");
        QCOMPARE(fields.patch, patch);
        QCOMPARE(fields.year, 2025);
        QCOMPARE(fields.date, std::string("2025-11-30"));
    }
};

// Makes a main with a QCoreApplication, which needs no display. The class is declared in a source
// file, so moc's output for it is included after this line.
QTEST_GUILESS_MAIN(TestMessageTemplate)
#include "TestMessageTemplate.moc"
