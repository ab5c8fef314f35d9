// The XF86Config lexer: lines of at most 1023 characters, numbers in three
// bases, quoted strings, words looked up in the caller's keyword table, one
// pushed-back token, and the error block that underlines the last token.
#include "xf86config.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace kxconfig {

// Cuts the stream into tokens one line at a time, with all state in `lex` and the two globals
// declared here. nextToken skips blanks and comments, then hands over to the number, string or
// word reader; it returns the token's code, and the value stays in `val` or, for a word, in
// lex.word. lexerBegin must come before the first nextToken, and one file can be read at a time.
// reportConfigError works from the same line and positions.
TokenValue val;
// Assigned directly by the parsers. It holds only the code, while the value stays where the lexer
// left it, so only the token read last can be put back.
int pushedToken = TOKEN_NONE;

namespace {

// The line and word buffers share this size because a token never spans two lines: no word can be
// longer than the line it is copied from, which is why the copying loops need no bound.
constexpr int BUFFER_SIZE = 1024;

struct Lexer {
    FILE *stream = nullptr;
    char path[BUFFER_SIZE] = {};
    char line[BUFFER_SIZE] = {};
    char word[BUFFER_SIZE] = {};
    int pos = 0;        // next character of `line`
    int tokenStart = 0; // just after the first character of the last token
    int lineNumber = 0;
    bool readFailed = false;
};

Lexer lex;

// Reads the next line (or piece of one) into the line buffer; false at
// the end of the file or after a read error, which the reader reports once.
bool readLine()
{
    // A null stream, as after lexerEnd, counts as the end of the file. A line too long for the
    // buffer comes in pieces, each counted in lineNumber.
    if (lex.stream && fgets(lex.line, BUFFER_SIZE, lex.stream)) {
        lex.lineNumber++;
        lex.pos = 0;
        lex.tokenStart = 0;
        return true;
    }
    if (lex.stream && ferror(lex.stream) && !lex.readFailed) {
        configFatalError("Error reading config file\n");
        lex.readFailed = true;
    }
    // The last line stays for an error block about the end of the file.
    pushedToken = TOKEN_EOF;
    return false;
}

// A null table yields TOKEN_UNKNOWN for a word, which is how callers ask for a number or string
// only. Token -1 ends a table, and the first matching name wins.
int lookUp(const ConfigKeyword *table, const char *text)
{
    if (!table)
        return TOKEN_UNKNOWN;
    for (; table->token != -1; ++table)
        if (NameCompare(table->name, text) == 0)
            return table->token;
    return TOKEN_UNKNOWN;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isHexLetter(char c) { return (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool isLetter(char c) { return std::isalpha(static_cast<unsigned char>(c)) != 0; }

// The value of the text's longest prefix that is a decimal real number.
double decimalPrefix(const char *text)
{
    char copy[BUFFER_SIZE];
    size_t n = 0;
    bool dot = false;
    for (; text[n] && n < sizeof copy - 1; ++n) {
        if (text[n] == '.' && !dot)
            dot = true;
        else if (!isDigit(text[n]))
            break;
        copy[n] = text[n];
    }
    copy[n] = '\0';
    return std::strtod(copy, nullptr);
}

// Sets both forms of the number, and the caller picks one. "25.175" gives num 25 and realnum
// 25.175; "010" gives 8, being octal, and 10; "0x1F" gives 31 and 0, as the decimal prefix stops
// at the x.
int readNumber(char c)
{
    int base = 10;
    if (c == '0')
        base = (lex.line[lex.pos] == 'x' || lex.line[lex.pos] == 'X') ? 16 : 8;
    int n = 0;
    lex.word[n++] = c;
    for (;;) {
        char d = lex.line[lex.pos];
        bool take = isDigit(d) || d == '.' || d == 'x' || (base == 16 && isHexLetter(d));
        if (!take || d == '\0')
            break;
        lex.word[n++] = d;
        lex.pos++;
    }
    lex.word[n] = '\0';
    val.num = parseConfigNumber(lex.word);
    val.realnum = decimalPrefix(lex.word);
    return TOKEN_NUMBER;
}

// Ends at the closing quote, the end of the line or the end of the buffer, so a string without its
// closing quote runs to the end of its line. There are no escape sequences.
int readString()
{
    int n = 0;
    for (;;) {
        char d = lex.line[lex.pos];
        if (d == '\0')
            break;
        lex.pos++;
        if (d == '"' || d == '\n')
            break;
        lex.word[n++] = d;
    }
    lex.word[n] = '\0';
    val.str = lex.word;
    return TOKEN_STRING;
}

// Only a blank, a tab or the line's end stops a word, so commas, quotes and # inside it belong to
// it. The blank that ends it is consumed.
void readWord(char c)
{
    int n = 0;
    lex.word[n++] = c;
    for (;;) {
        char d = lex.line[lex.pos];
        if (d == '\0')
            break;
        lex.pos++;
        if (d == ' ' || d == '\t' || d == '\n')
            break;
        lex.word[n++] = d;
    }
    lex.word[n] = '\0';
}

} // namespace

// Stops at the first character that is not a digit of the base, so "12.5" gives 12 and "018" gives
// 1. Larger values wrap modulo 2 to the 32nd.
uint32_t parseConfigNumber(const char *text)
{
    unsigned base = 10;
    if (text[0] == '0' && text[1] == 'x') {
        base = 16;
        text += 2;
    } else if (text[0] == '0') {
        base = 8;
    }
    uint32_t value = 0;
    for (;; ++text) {
        unsigned digit;
        char c = *text;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (base == 16 && c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (base == 16 && c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else
            break;
        if (digit >= base)
            break;
        value = value * base + digit;
    }
    return value;
}

void lexerBegin(FILE *stream, const char *path)
{
    lex.stream = stream;
    std::snprintf(lex.path, sizeof lex.path, "%s", path ? path : "");
    lex.line[0] = '\0';
    lex.word[0] = '\0';
    lex.pos = 0;
    lex.tokenStart = 0;
    lex.lineNumber = 0;
    lex.readFailed = false;
    pushedToken = TOKEN_NONE;
    val = TokenValue();
}

// Does not close the stream, which stays the caller's. Path, line and line number remain readable
// afterwards.
void lexerEnd()
{
    lex.stream = nullptr;
}

bool lexerReadFailed() { return lex.readFailed; }
int lexerLineNumber() { return lex.lineNumber; }
const char *lexerPath() { return lex.path; }
const char *lexerLine() { return lex.line; }

int nextToken(const ConfigKeyword *table)
{
    // The end of the file is not cleared when it is returned, so each later call gives it again
    // until lexerBegin.
    if (pushedToken == TOKEN_EOF)
        return TOKEN_EOF;
    if (pushedToken != TOKEN_NONE) {
        int pushed = pushedToken;
        pushedToken = TOKEN_NONE;
        if (pushed == TOKEN_NUMBER || pushed == TOKEN_STRING || pushed == TOKEN_DASH ||
            pushed == TOKEN_COMMA)
            return pushed;
        // A keyword is looked up again, in this caller's table.
        return lookUp(table, lex.word);
    }

    char c;
    for (;;) {
        if (lex.line[lex.pos] == '\0' && !readLine())
            return TOKEN_EOF;
        c = lex.line[lex.pos];
        if (c == ' ' || c == '\t' || c == '\n') {
            lex.pos++;
            continue;
        }
        if (c == '#') { // a comment: the rest of the line
            // Moves to the terminating zero, so the next turn of the loop reads a new line.
            lex.pos += std::strlen(lex.line + lex.pos);
            continue;
        }
        break;
    }
    lex.pos++;

    // Before a letter these characters begin a word, so "-abc" is one word, while "31-57" gives a
    // number, a dash and a number.
    if ((c == ',' || c == '-') && !isLetter(lex.line[lex.pos])) {
        lex.tokenStart = lex.pos;
        return c == ',' ? TOKEN_COMMA : TOKEN_DASH;
    }
    lex.tokenStart = lex.pos;
    if (isDigit(c))
        return readNumber(c);
    if (c == '"')
        return readString();
    readWord(c);
    return lookUp(table, lex.word);
}

// Reads nothing: it looks up the string token read last, so that a quoted word can serve as a
// keyword.
int nextStringToken(const ConfigKeyword *table)
{
    return lookUp(table, val.str.c_str());
}

// Returns 1 so that a parser can report and fail in one statement.
int reportConfigError(const char *message)
{
    configErrorF("\nConfig Error: %s:%d\n\n%s", lex.path, lex.lineNumber, lex.line);
    std::string under;
    int column = 1;
    for (int i = 0; i < lex.tokenStart - 1 && lex.line[i]; ++i) {
        if (lex.line[i] != '\t') {
            under += ' ';
            column++;
            continue;
        }
        for (;;) {
            under += ' ';
            bool stop = column % 8 == 0;
            column++;
            if (stop)
                break;
        }
        column++;
    }
    // tokenStart is one past the first character, hence the + 1: "640" at the start of a line has
    // tokenStart 1 and pos 3, which gives three carets. At least one is drawn.
    int carets = lex.pos - lex.tokenStart + 1;
    under.append(carets > 0 ? carets : 1, '^');
    configErrorF("%s", under.c_str());
    configErrorF("\n%s\n", message);
    return 1;
}

const char *tokenToString(const ConfigKeyword *table, int token)
{
    for (; table->token != -1; ++table)
        if (table->token == token)
            return table->name;
    return "unknown";
}

// Compares without regard to case, underscores, blanks and tabs, so "Mode_Line" equals "modeline".
// 0 means equal; otherwise the sign gives the order.
int NameCompare(const char *a, const char *b)
{
    // Without this, an empty `a` would equal a `b` made only of skipped characters, such as "_".
    if (*a == '\0')
        return *b == '\0' ? 0 : 1;
    auto skip = [](const char *&s) {
        while (*s == '_' || *s == ' ' || *s == '\t')
            ++s;
    };
    for (;;) {
        skip(a);
        skip(b);
        signed char ca = static_cast<signed char>(std::tolower(static_cast<unsigned char>(*a)));
        signed char cb = static_cast<signed char>(std::tolower(static_cast<unsigned char>(*b)));
        if (ca != cb)
            return ca - cb;
        if (ca == '\0')
            return 0;
        ++a;
        ++b;
    }
}

} // namespace kxconfig
