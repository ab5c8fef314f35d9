// The lexer on text of its own: numbers in three bases, words, strings,
// commas and dashes, comments, the pushed-back token and long lines.
#include "xf86config.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

using namespace kxconfig;

namespace {

// The table ends at the entry with code -1. Some words are made to look like other tokens: "x1f"
// is what remains of "0X1F" after its zero, "a,b" holds a comma and "-hsync" begins with a dash.
const ConfigKeyword testTable[] = {
    {1, "x1f"}, {2, "a,b"}, {3, "-hsync"}, {4, "endsection"}, {5, "word"}, {-1, ""},
};

// One token as the lexer gives it: the code and, for numbers and strings,
// the value.
struct Token {
    int code;
    uint32_t num;
    double realnum;
    std::string str;
};

// Gives the tokens up to and including the end of file. The limit of 100 keeps a lexer that fails
// to reach the end from looping for ever. The text is only read, so casting its const away for
// fmemopen does no harm.
std::vector<Token> tokensOf(const std::string &text, const ConfigKeyword *table = testTable)
{
    FILE *f = fmemopen(const_cast<char *>(text.data()), text.size(), "r");
    lexerBegin(f, "text");
    std::vector<Token> tokens;
    for (int i = 0; i < 100; ++i) {
        int code = nextToken(table);
        Token t{code, 0, 0, ""};
        // The value fields are copied only for the token they belong to; for other tokens they
        // stay zero or empty, as the expected lists have them.
        if (code == TOKEN_NUMBER) {
            t.num = val.num;
            t.realnum = val.realnum;
        } else if (code == TOKEN_STRING) {
            t.str = val.str;
        }
        tokens.push_back(t);
        if (code == TOKEN_EOF)
            break;
    }
    lexerEnd();
    fclose(f);
    return tokens;
}

TEST(Lexer, TokensOfShortTexts)
{
    const int N = TOKEN_NUMBER, S = TOKEN_STRING, E = TOKEN_EOF, U = TOKEN_UNKNOWN;
    // A number has two values, num by its base and realnum as a decimal: "010" gives 8 and 10, and
    // "09" gives 0 and 9 because octal reading stops at the 9. The last case is 2^32 + 1, which
    // wraps to 1 in num and is whole in realnum. A comma splits "1,2" but not the word "a,b".
    struct Case {
        const char *text;
        std::vector<Token> want;
    } cases[] = {
        {"0x1F", {{N, 31, 0, ""}, {E, 0, 0, ""}}},
        {"0X1F", {{N, 0, 0, ""}, {1, 0, 0, ""}, {E, 0, 0, ""}}},
        {"1.5", {{N, 1, 1.5, ""}, {E, 0, 0, ""}}},
        {"010", {{N, 8, 10, ""}, {E, 0, 0, ""}}},
        {"0x10", {{N, 16, 0, ""}, {E, 0, 0, ""}}},
        {"09", {{N, 0, 9, ""}, {E, 0, 0, ""}}},
        {"a,b", {{2, 0, 0, ""}, {E, 0, 0, ""}}},
        {"1,2", {{N, 1, 1, ""}, {TOKEN_COMMA, 0, 0, ""}, {N, 2, 2, ""}, {E, 0, 0, ""}}},
        {"1-2", {{N, 1, 1, ""}, {TOKEN_DASH, 0, 0, ""}, {N, 2, 2, ""}, {E, 0, 0, ""}}},
        {"-hsync +hsync", {{3, 0, 0, ""}, {U, 0, 0, ""}, {E, 0, 0, ""}}},
        {"\"a # b\" # a comment\nword", {{S, 0, 0, "a # b"}, {5, 0, 0, ""}, {E, 0, 0, ""}}},
        {"End_Section ENDSECTION\tendsection\n", {{4, 0, 0, ""}, {4, 0, 0, ""}, {4, 0, 0, ""}, {E, 0, 0, ""}}},
        {"\"open string\nword", {{S, 0, 0, "open string"}, {5, 0, 0, ""}, {E, 0, 0, ""}}},
        {"word\r\n", {{U, 0, 0, ""}, {E, 0, 0, ""}}}, // a carriage return is part of the word
        {"4294967297", {{N, 1, 4294967297.0, ""}, {E, 0, 0, ""}}},
    };
    for (const Case &c : cases) {
        std::vector<Token> got = tokensOf(c.text);
        // The sizes have to agree before the loop indexes both lists.
        ASSERT_EQ(got.size(), c.want.size()) << c.text;
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].code, c.want[i].code) << c.text << " token " << i;
            EXPECT_EQ(got[i].num, c.want[i].num) << c.text << " token " << i;
            EXPECT_DOUBLE_EQ(got[i].realnum, c.want[i].realnum) << c.text << " token " << i;
            EXPECT_EQ(got[i].str, c.want[i].str) << c.text << " token " << i;
        }
    }
}

TEST(Lexer, WithoutTableEveryWordIsUnknown)
{
    // Both words are in testTable, so it is the missing table alone that makes them unknown. The
    // third token is the end of file.
    std::vector<Token> got = tokensOf("x1f word", nullptr);
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0].code, TOKEN_UNKNOWN);
    EXPECT_EQ(got[1].code, TOKEN_UNKNOWN);
}

TEST(Lexer, PushedBackKeywordIsReadAgainWithTheNextTable)
{
    // The same word has a different code in each table, so the code shows which table was used.
    static const ConfigKeyword first[] = {{7, "word"}, {-1, ""}};
    static const ConfigKeyword second[] = {{8, "word"}, {-1, ""}};
    std::string text = "word 12 \"s\"";
    FILE *f = fmemopen(&text[0], text.size(), "r");
    lexerBegin(f, "text");
    EXPECT_EQ(nextToken(first), 7);
    // Setting pushedToken hands the token back. A keyword is looked up anew by its text, so the
    // table of the next call decides: 8 with the second table, unknown with none.
    pushedToken = 7;
    EXPECT_EQ(nextToken(second), 8);
    pushedToken = 8;
    EXPECT_EQ(nextToken(nullptr), TOKEN_UNKNOWN);
    EXPECT_EQ(nextToken(first), TOKEN_NUMBER);
    // A number handed back keeps its code, and val still holds its 12.
    pushedToken = TOKEN_NUMBER;
    EXPECT_EQ(nextToken(first), TOKEN_NUMBER);
    EXPECT_EQ(val.num, 12u);
    EXPECT_EQ(nextToken(first), TOKEN_STRING);
    // No string is left, and nextStringToken answers unknown where nextToken gives the end of
    // file.
    EXPECT_EQ(nextStringToken(testTable), TOKEN_UNKNOWN);
    EXPECT_EQ(nextToken(first), TOKEN_EOF);
    EXPECT_EQ(nextToken(first), TOKEN_EOF); // sticky
    // The end of file stays in pushedToken, so each further call meets it again.
    EXPECT_EQ(pushedToken, TOKEN_EOF);
    lexerEnd();
    fclose(f);
}

TEST(Lexer, LongLineIsReadInPiecesThatCountAsLines)
{
    // 1023 characters fill one piece; the word after them starts the next.
    std::string text = std::string(1022, ' ') + "a" + "word\nword";
    FILE *f = fmemopen(&text[0], text.size(), "r");
    lexerBegin(f, "text");
    // The piece ends between "a" and "word", so one word of the text becomes two tokens.
    EXPECT_EQ(nextToken(testTable), TOKEN_UNKNOWN); // "a", ended by the end of the piece
    EXPECT_EQ(lexerLineNumber(), 1);
    EXPECT_EQ(nextToken(testTable), 5);
    EXPECT_EQ(lexerLineNumber(), 2);
    EXPECT_EQ(nextToken(testTable), 5);
    EXPECT_EQ(lexerLineNumber(), 3);
    lexerEnd();
    fclose(f);
}

TEST(Lexer, NameCompareIgnoresCaseBlanksTabsAndUnderscores)
{
    // The comparison is not symmetric for empty names: "_" against "" is equal, but "" against "_"
    // is not and gives 1.
    struct Case {
        const char *a, *b;
        bool equal;
    } cases[] = {
        {"84Key", "84key", true}, {"84Key", "84_Key", true}, {"84Key", "84 KEY", true},
        {"End\tSection", "endsection", true}, {"", "", true}, {"", "_", false},
        {"_", "", true}, {" \t_", "", true}, {"abc", "abd", false}, {"ab", "abc", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(NameCompare(c.a, c.b) == 0, c.equal) << '"' << c.a << "\" \"" << c.b << '"';
    EXPECT_EQ(NameCompare("", "_"), 1);
    EXPECT_LT(NameCompare("abc", "abd"), 0);
    EXPECT_GT(NameCompare("abd", "ABC"), 0);
}

TEST(Lexer, ParseConfigNumberBases)
{
    // Only a small x marks hexadecimal; with "0X1f" the reading stops after the zero. "019" is
    // octal up to the 9, which leaves 1, and "123.9" stops at the point.
    EXPECT_EQ(parseConfigNumber("0x1f"), 31u);
    EXPECT_EQ(parseConfigNumber("0X1f"), 0u);
    EXPECT_EQ(parseConfigNumber("017"), 15u);
    EXPECT_EQ(parseConfigNumber("019"), 1u);
    EXPECT_EQ(parseConfigNumber("123.9"), 123u);
}

} // namespace
