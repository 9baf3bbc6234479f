/*
 * Compiles one fixed AppleScript statement form into a shell command and runs that command as
 * root. compile() hands the source to ScriptReader, whose methods all advance one shared position
 * over the text and give nothing back when the text does not fit. The collected command is kept in
 * the script. execute() asks an Elevator for a session only when the caller holds none, runs the
 * command under /bin/sh -c, and turns the outcome into AppleScript-style error information.
 * appleScriptStringLiteral() and shellQuotedForm() write the two quoting forms that the reader
 * reads back.
 */
#include "platform/AdministratorScript.h"

#include <QStringView>

namespace sw {

namespace {

// Reads the one statement form, left to right; every step answers false when the text does not
// fit, and the whole compile then fails.
class ScriptReader {
public:
    // Only a reference is kept, so the source must outlive the reader; in compile() it does.
    explicit ScriptReader(const QString& source) : m_text(source) {}

    // The shell command of `do shell script <text> with administrator privileges`.
    std::optional<QString> statement()
    {
        if (!keywords({u"do", u"shell", u"script"}))
            return std::nullopt;
        std::optional<QString> command = text();
        if (!command || !keywords({u"with", u"administrator", u"privileges"}))
            return std::nullopt;
        skipSpace();
        // Any text left after the statement, such as a second statement, makes the whole compile
        // fail.
        if (m_position != m_text.size())
            return std::nullopt;
        return command;
    }

private:
    std::optional<QString> text()
    {
        std::optional<QString> joined = term();
        while (joined) {
            skipSpace();
            if (m_position >= m_text.size() || m_text[m_position] != u'&')
                return joined;
            ++m_position;
            const std::optional<QString> next = term();
            if (!next)
                return std::nullopt;
            *joined += *next;
        }
        // Reached only when the first term fails; a later term that fails returns inside the loop.
        return std::nullopt;
    }

    std::optional<QString> term()
    {
        skipSpace();
        if (m_position < m_text.size() && m_text[m_position] == u'"')
            return literal();
        if (!keywords({u"quoted", u"form", u"of"}))
            return std::nullopt;
        skipSpace();
        const std::optional<QString> quoted = literal();
        if (!quoted)
            return std::nullopt;
        // Quoting applies to the unescaped literal, so quoted form of "it's" becomes 'it'\''s'.
        return shellQuotedForm(*quoted);
    }

    std::optional<QString> literal()
    {
        if (m_position >= m_text.size() || m_text[m_position] != u'"')
            return std::nullopt;
        QString value;
        // Starts just past the opening quote. For the source "a\"b" the value is a"b, and
        // m_position ends just past the closing quote.
        for (qsizetype at = m_position + 1; at < m_text.size(); ++at) {
            const QChar c = m_text[at];
            if (c == u'"') {
                m_position = at + 1;
                return value;
            }
            if (c == u'\\') {
                // Only the two escapes the program writes; anything else is not this script.
                if (at + 1 >= m_text.size() || (m_text[at + 1] != u'\\' && m_text[at + 1] != u'"'))
                    return std::nullopt;
                ++at;
            }
            value += m_text[at];
        }
        return std::nullopt; // the literal never ended
    }

    bool keywords(std::initializer_list<QStringView> words)
    {
        for (const QStringView word : words) {
            skipSpace();
            // Matching is case-sensitive, and only spaces and tabs may come before a word, so a
            // line break between keywords fails.
            if (!QStringView(m_text).mid(m_position).startsWith(word))
                return false;
            m_position += word.size();
            // A keyword must end at a non-alphanumeric character, so "do" does not match the start
            // of "done".
            if (m_position < m_text.size() && m_text[m_position].isLetterOrNumber())
                return false;
        }
        return true;
    }

    void skipSpace()
    {
        while (m_position < m_text.size() && (m_text[m_position] == u' ' || m_text[m_position] == u'\t'))
            ++m_position;
    }

    const QString& m_text;
    qsizetype m_position = 0;
};

} // namespace

QString appleScriptStringLiteral(const QString& text)
{
    QString literal = QStringLiteral("\"");
    // This is the inverse of literal(): a"b\c becomes "a\"b\\c", which literal() reads back
    // unchanged.
    for (const QChar c : text) {
        if (c == u'\\' || c == u'"')
            literal += u'\\';
        literal += c;
    }
    literal += u'"';
    return literal;
}

QString shellQuotedForm(const QString& text)
{
    QString quoted = text;
    quoted.replace(u'\'', QStringLiteral("'\\''"));
    return u'\'' + quoted + u'\'';
}

std::optional<AdministratorScript> AdministratorScript::compile(const QString& source)
{
    ScriptReader reader(source);
    std::optional<QString> command = reader.statement();
    if (!command)
        return std::nullopt;
    return AdministratorScript(std::move(*command));
}

std::optional<AdministratorScriptError> AdministratorScript::execute(const Elevator& elevator) const
{
    std::unique_ptr<ElevatedSession> grant;
    return execute(elevator, grant);
}

std::optional<AdministratorScriptError> AdministratorScript::execute(const Elevator& elevator,
                                                                     std::unique_ptr<ElevatedSession>& grant) const
{
    if (!grant) {
        // The prompt text is empty. The outcome status chooses which error is returned, and only a
        // granted session goes on to run.
        Elevation elevation = elevator.authorize(QString());
        if (elevation.status == ElevationStatus::cancelled)
            return AdministratorScriptError{AppleScriptErrorNumber::userCanceled, std::nullopt};
        if (elevation.status == ElevationStatus::missing)
            return AdministratorScriptError{std::nullopt, missingElevationText()};
        // Any other status, or a grant that arrives without a session, gives an error with neither
        // number nor message.
        if (elevation.status != ElevationStatus::granted || !elevation.session)
            return AdministratorScriptError{};
        grant = std::move(elevation.session);
    }
    // The whole command is one argument after -c, so the shell parses it, including any single
    // quotes added by shellQuotedForm().
    const ElevatedCommandOutcome outcome = grant->run({QStringLiteral("/bin/sh"), QStringLiteral("-c"), m_shellCommand});
    if (!outcome.delivered) {
        grant.reset();
        return AdministratorScriptError{};
    }
    if (outcome.status == 0)
        return std::nullopt;
    std::optional<QString> message;
    // An empty runner message becomes absent, so a failure without text compares equal to {status,
    // nullopt}.
    if (!outcome.message.isEmpty())
        message = outcome.message;
    return AdministratorScriptError{outcome.status, message};
}

} // namespace sw
