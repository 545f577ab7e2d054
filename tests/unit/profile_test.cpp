// The profile reader's rules, each a table of lookups over files held in
// memory. The answers are those of the Windows reader (the same files are
// checked against it directly by tests/both/test_profile.py).
#include <gtest/gtest.h>

#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "config/profile_reader.h"

namespace {

using namespace std::string_literals;

// Put in each byte of a buffer before the call; a byte that must stay untouched is checked against
// it.
const char kFill = '#';
// Bytes allocated behind the size the reader is told, so that a write just past the end lands in
// memory the test owns and can compare.
const uint32_t kGuard = 4;

// The reference files a.ini and b.ini, shared with profile_probe's case
// table, read from the data folder the build names.
std::string ReferenceFile(const char* name)
{
    std::string path = std::string(TETHER_PROFILE_FILES) + "/" + name;
    std::string text;
    // Opened as binary, since text mode on Windows would change line ends and stop at ^Z, both of
    // which matter to the reader.
    FILE* file = fopen(path.c_str(), "rb");
    if (file == nullptr) {
        // The files are read while the globals are initialised, before a test is running, so a
        // failure is printed rather than asserted. The empty text returned then makes
        // ReadsTheSharedReferenceFiles fail.
        fprintf(stderr, "profile_test: cannot read %s\n", path.c_str());
        return text;
    }
    char chunk[4096];
    size_t count;
    while ((count = fread(chunk, 1, sizeof chunk, file)) > 0) text.append(chunk, count);
    fclose(file);
    return text;
}

// Defined above the tables because they copy these texts. The tables that use them are static
// locals, built when their test first runs, by which time both files are loaded.
const std::string kFileA = ReferenceFile("a.ini");
const std::string kFileB = ReferenceFile("b.ini");

// Replaces each '\n' and leaves the other characters alone, so the text given should have bare
// '\n' line ends: an existing "\r\n" would come out as "\r\r\n".
std::string WithLineEnds(std::string text, const std::string& lineEnd)
{
    std::string out;
    for (char c : text) out += c == '\n' ? lineEnd : std::string(1, c);
    return out;
}

// Writes the byte order mark and then two bytes for each unit: 'k' becomes 6b 00, or 00 6b in
// big-endian order. The pairs are built from single characters, not from C text, because the zero
// bytes would end such a text. A character beyond U+FFFF is already two units in the input and
// becomes four bytes.
std::string Utf16(const std::u16string& text, bool bigEndian = false)
{
    std::string out = bigEndian ? "\xfe\xff" : "\xff\xfe";
    for (char16_t unit : text) {
        char low = static_cast<char>(unit & 0xff);
        char high = static_cast<char>(unit >> 8);
        out += bigEndian ? std::string{high, low} : std::string{low, high};
    }
    return out;
}

// One lookup and its whole outcome. The file's text is a std::string because some rows contain
// NULs.
struct StringCase {
    std::string file;
    const char* section;
    const char* key;
    // Null is allowed and reads as an empty default.
    const char* defaultText;
    // The size passed to the reader, which includes the place for the NUL.
    uint32_t size;
    // The characters copied, without the NUL; a cut answer therefore returns size - 1, unless
    // quotes were stripped from it.
    uint32_t result;
    std::string text;  // what the buffer holds before its NUL
};

// Reads from an exactly sized copy of the file into a buffer with guard
// bytes, and checks the answer and that nothing outside it was written.
void CheckStringCases(const StringCase* cases, size_t count)
{
    for (size_t i = 0; i < count; i++) {
        const StringCase& c = cases[i];
        std::vector<char> file(c.file.begin(), c.file.end());
        std::vector<char> buffer(c.size + kGuard, kFill);
        // An empty file is passed as a null pointer with length 0, which the reader has to accept.
        uint32_t result = ProfileReadString(file.empty() ? nullptr : file.data(), file.size(),
                                            c.section, c.key, c.defaultText, buffer.data(), c.size);
        // Builds the whole buffer as it must look afterwards: the text, a NUL if there is room for
        // one, then fill up to the end. For size 5 and "0123" that is four characters, the NUL and
        // the four guard bytes. Bytes inside the size but behind the NUL must be untouched too. A
        // row's text has to fit its size, or the subtraction below could wrap.
        std::string expected = c.text;
        // With size 0 not even the NUL may be written.
        if (c.size > 0) expected += '\0';
        expected += std::string(buffer.size() - expected.size(), kFill);
        EXPECT_EQ(result, c.result) << "row " << i << ": [" << c.section << "] " << c.key;
        EXPECT_EQ(std::string(buffer.begin(), buffer.end()), expected)
            << "row " << i << ": [" << c.section << "] " << c.key;
    }
}

// One number lookup. The results are unsigned, so a negative number appears modulo 2^32: -5 is
// 4294967291.
struct IntCase {
    std::string file;
    const char* section;
    const char* key;
    uint32_t defaultValue;
    uint32_t result;
};

void CheckIntCases(const IntCase* cases, size_t count)
{
    for (size_t i = 0; i < count; i++) {
        const IntCase& c = cases[i];
        // The copy has exactly the file's length, so that a memory checker can notice a read
        // beyond its end.
        std::vector<char> file(c.file.begin(), c.file.end());
        uint32_t result = ProfileReadInt(file.empty() ? nullptr : file.data(), file.size(),
                                         c.section, c.key, c.defaultValue);
        EXPECT_EQ(result, c.result) << "row " << i << ": [" << c.section << "] " << c.key;
    }
}

// Macros, because sizeof gives the number of rows only where the table is still an array; passed
// to a function it would be a pointer. The row number in a failure counts from 0 within that
// table.
#define CHECK_STRING_CASES(cases) CheckStringCases(cases, sizeof cases / sizeof cases[0])
#define CHECK_INT_CASES(cases) CheckIntCases(cases, sizeof cases / sizeof cases[0])

TEST(ProfileReadString, ReadsTheSharedReferenceFiles)
{
    // The other tests take these files for granted, so a missing or different file is reported
    // here by its first bytes. Taking substr from position 0 is valid even for an empty text.
    EXPECT_EQ(kFileA.substr(0, 20), "top=beforeany\n[Sec]\n");
    EXPECT_EQ(kFileB.substr(0, 6), "[Sec]\n");
}

TEST(ProfileReadString, AnswersTheReferenceLookups)
{
    // ';' and '#' start no comment: they can begin a key, and inside a value they are kept with
    // what follows. A lone '\r' ends a line just as '\n' does, so "\r\r\n" merely adds an empty
    // line. The byte order mark decides how bytes are read: c3 a4 comes back as the single byte e4
    // with a UTF-8 mark, and as the same two bytes without one. Junk behind a section's ']' is
    // ignored.
    static const StringCase cases[] = {
        {"", "Sec", "key", "dflt", 32, 4, "dflt"},
        {"", "Sec", "key", nullptr, 32, 0, ""},
        {kFileA, "NoSec", "key", "dflt", 32, 4, "dflt"},
        {kFileA, "Sec", "nokey", "dflt", 32, 4, "dflt"},
        {kFileA, "Sec", "nokey", nullptr, 32, 0, ""},
        {kFileA, "Sec", "nokey", "", 32, 0, ""},
        {kFileA, "Empty", "x", "dflt", 32, 4, "dflt"},
        {kFileA, "Sec", "key", "dflt", 32, 5, "value"},
        {kFileA, "Sec", "empty", "dflt", 32, 0, ""},
        {kFileA, "Sec", "blanks", "dflt", 32, 0, ""},
        {kFileA, "Sec", "spaced", "dflt", 32, 15, "val with spaces"},
        {kFileA, "Sec", "  spaced  ", "dflt", 32, 15, "val with spaces"},
        {kFileA, "Sec", "tabbed", "dflt", 32, 1, "v"},
        {kFileA, "Sec", "dq", "dflt", 32, 12, "quoted value"},
        {kFileA, "Sec", "dqsp", "dflt", 32, 13, "  in quotes  "},
        {kFileA, "Sec", "sq", "dflt", 32, 6, "single"},
        {kFileA, "Sec", "dqpart", "dflt", 32, 9, "\"abc\" def"},
        {kFileA, "Sec", "dqopen", "dflt", 32, 4, "\"abc"},
        {kFileA, "Sec", "mixq", "dflt", 32, 5, "\"abc'"},
        {kFileA, "Sec", "onlyq", "dflt", 32, 1, "\""},
        {kFileA, "Sec", "twoq", "dflt", 32, 0, ""},
        {kFileA, "Sec", "mixed", "dflt", 32, 7, "CaseVal"},
        {kFileA, "Sec", "MIXED", "dflt", 32, 7, "CaseVal"},
        {kFileA, "SEC", "key", "dflt", 32, 5, "value"},
        {kFileA, "sec", "dup2", "dflt", 32, 4, "dflt"},
        {kFileA, "Sec", "later", "dflt", 32, 4, "dflt"},
        {kFileA, "Sec", "dup", "dflt", 32, 5, "first"},
        {kFileA, "Sec", "noequals", "dflt", 32, 4, "dflt"},
        {kFileA, "Sec", ";comment", "dflt", 32, 1, "1"},
        {kFileA, "Sec", "#hash", "dflt", 32, 1, "2"},
        {kFileA, "Sec", ";indented", "dflt", 32, 1, "3"},
        {kFileA, "Sec", "semi", "dflt", 32, 22, "val ; trailing comment"},
        {kFileA, "Sec", "hashv", "dflt", 32, 18, "val # not comment?"},
        {kFileA, "Sec", "eqs", "dflt", 32, 5, "a=b=c"},
        {kFileA, "Sec", "", "dflt", 32, 8, "novalkey"},
        {kFileA, "Sec", "my key", "dflt", 32, 11, "inner space"},
        {kFileA, "", "top", "dflt", 32, 9, "beforeany"},
        {kFileA, "Spaced Sec", "k", "dflt", 32, 1, "v"},
        {kFileA, " Spaced Sec ", "k", "dflt", 32, 1, "v"},
        {kFileA, "NoClose", "nc", "dflt", 32, 4, "dflt"},
        {kFileA, "Last", "y", "dflt", 32, 1, "2"},
        {kFileB, "Sec", "k", "dflt", 32, 5, "a = b"},
        {kFileB, "Sec", "k1", "dflt", 32, 2, "v1"},
        {kFileB, "", "e", "dflt", 32, 4, "dflt"},
        {kFileB, "Sec", "\tk1", "dflt", 32, 2, "v1"},
        {kFileB, "Sec", "K1 ", "dflt", 32, 2, "v1"},
        {WithLineEnds(kFileA, "\r\n"), "Sec", "spaced", "dflt", 32, 15, "val with spaces"},
        {WithLineEnds(kFileA, "\r\n"), "Last", "y", "dflt", 32, 1, "2"},
        {"[Sec]\rkey=value\rother=2\r", "Sec", "other", "dflt", 32, 1, "2"},
        {"[Sec]\r\nkey=value\r\r\nk2=v2\n", "Sec", "k2", "dflt", 32, 2, "v2"},
        {"\xef\xbb\xbf[Sec]\nkey=value\numl=\xc3\xa4\n", "Sec", "uml", "dflt", 32, 1, "\xe4"},
        {"[Sec]\nkey=value\numl=\xc3\xa4\nl1=\xe4\n", "Sec", "uml", "dflt", 32, 2, "\xc3\xa4"},
        {"\xef\xbb\xbfkey0=x\n[Sec]\nkey=value\n", "", "key0", "dflt", 32, 1, "x"},
        {Utf16(u"[Sec]\r\nkey=value16\r\n"), "Sec", "key", "dflt", 32, 7, "value16"},
        {"   [Sec]   \n\tkey\t=\tvalue\t\n[Sec2]  trailing junk\nk=v\n", "Sec", "key", "dflt",
         32, 5, "value"},
        {"   [Sec]   \n\tkey\t=\tvalue\t\n[Sec2]  trailing junk\nk=v\n", "Sec2", "k", "dflt", 32,
         1, "v"},
    };
    CHECK_STRING_CASES(cases);
}

TEST(ProfileReadString, CutsToTheBufferAndReturnsTheCharactersCopied)
{
    // The long value has 20 characters, so size 20 returns 19 of them and size 21 is the first to
    // hold it all. The result is the number copied, not the number needed. Size 1 holds just the
    // NUL, and size 0 leaves the buffer alone. A default is cut in the same way, with or without a
    // file.
    static const StringCase cases[] = {
        {kFileA, "Sec", "long", "dflt", 0, 0, ""},
        {kFileA, "Sec", "long", "dflt", 1, 0, ""},
        {kFileA, "Sec", "long", "dflt", 2, 1, "0"},
        {kFileA, "Sec", "long", "dflt", 5, 4, "0123"},
        {kFileA, "Sec", "long", "dflt", 20, 19, "0123456789ABCDEFGHI"},
        {kFileA, "Sec", "long", "dflt", 21, 20, "0123456789ABCDEFGHIJ"},
        {kFileA, "Sec", "long", "dflt", 22, 20, "0123456789ABCDEFGHIJ"},
        {kFileA, "Sec", "nokey", "dflt", 0, 0, ""},
        {kFileA, "Sec", "nokey", "dflt", 1, 0, ""},
        {kFileA, "Sec", "nokey", "0123456789", 5, 4, "0123"},
        {"", "Sec", "key", "0123456789", 5, 4, "0123"},
        {"", "Sec", "key", "dflt", 0, 0, ""},
    };
    CHECK_STRING_CASES(cases);
}

// A value of two or more characters that starts and ends with the same
// quote loses both; one that, its opening quote gone, is not longer than the
// buffer loses one more character at the cut.
TEST(ProfileReadString, StripsEnclosingQuotesAndCutsQuotedTextsOneShorter)
{
    static const std::string quotes =
        "[S]\nq1=\"abc\"\nq2='abc'\nq3=\"a\"\nq4=\"\nq5=\"\"\nq6=\"ab'\nq7= \"x\" \nq8=''\n"
        "q9=\"'\nq10=\"a\"b\"\nq11=\"\"\"\"\n";
    // Take q1, "abc" in quotes. Without its opening quote, abc" is 4 characters. Size 5 copies all
    // 4 and drops one, the closing quote, giving "abc". Size 4 copies 3 and still drops one,
    // giving "ab". For size 3 the text is longer than the buffer, so the plain cut applies and
    // gives "ab" again. A lone quote (q4) and a pair that does not match (q6, q9) stay as they
    // are, and only the outer pair goes, so q11 keeps two quotes.
    static const StringCase cases[] = {
        {quotes, "S", "q1", "d", 32, 3, "abc"},
        {quotes, "S", "q1", "d", 5, 3, "abc"},
        {quotes, "S", "q1", "d", 4, 2, "ab"},
        {quotes, "S", "q1", "d", 3, 2, "ab"},
        {quotes, "S", "q1", "d", 2, 1, "a"},
        {quotes, "S", "q1", "d", 1, 0, ""},
        {quotes, "S", "q2", "d", 4, 2, "ab"},
        {quotes, "S", "q3", "d", 3, 1, "a"},
        {quotes, "S", "q3", "d", 2, 0, ""},
        {quotes, "S", "q4", "d", 32, 1, "\""},
        {quotes, "S", "q5", "d", 32, 0, ""},
        {quotes, "S", "q5", "d", 1, 0, ""},
        {quotes, "S", "q6", "d", 32, 4, "\"ab'"},
        {quotes, "S", "q7", "d", 32, 1, "x"},
        {quotes, "S", "q8", "d", 32, 0, ""},
        {quotes, "S", "q9", "d", 32, 2, "\"'"},
        {quotes, "S", "q10", "d", 32, 3, "a\"b"},
        {quotes, "S", "q11", "d", 32, 2, "\"\""},
        {kFileA, "Sec", "dq", "dflt", 6, 5, "quote"},
    };
    CHECK_STRING_CASES(cases);
}

// The default loses its trailing spaces (only spaces, and never its first
// character), then is read like a value: quotes and cut.
TEST(ProfileReadString, TreatsTheDefaultLikeAValue)
{
    // Leading spaces survive here, unlike those of a value in a file. Three spaces shrink to one,
    // because the first character stays. The spaces go before the quotes are looked at, so "a b"
    // in quotes with two spaces behind it loses both. With a tab at the very end nothing is
    // trimmed, the last character is no quote, and all 7 characters remain. The bytes 80 and 9f
    // come back unchanged although the file is UTF-16.
    static const StringCase cases[] = {
        {kFileA, "Sec", "nokey", "dflt  ", 32, 4, "dflt"},
        {kFileA, "Sec", "nokey", "  dflt", 32, 6, "  dflt"},
        {kFileA, "Sec", "nokey", "   ", 32, 1, " "},
        {kFileA, "Sec", "nokey", "a \t", 32, 3, "a \t"},
        {kFileA, "Sec", "nokey", "a\t ", 32, 2, "a\t"},
        {kFileA, "Sec", "nokey", "\"dq\"", 32, 2, "dq"},
        {kFileA, "Sec", "nokey", "'dq'", 32, 2, "dq"},
        {kFileA, "Sec", "nokey", "\"dq", 32, 3, "\"dq"},
        {kFileA, "Sec", "nokey", "\"a b\"  ", 32, 3, "a b"},
        {kFileA, "Sec", "nokey", "\"a b\" \t", 32, 7, "\"a b\" \t"},
        {kFileA, "Sec", "nokey", "\"dq\"", 4, 2, "dq"},
        {kFileA, "Sec", "nokey", "\"dq\"", 3, 1, "d"},
        {kFileA, "Sec", "nokey", "\x80\xa0\xff", 32, 3, "\x80\xa0\xff"},
        {"", "Sec", "key", "\"dq\"", 32, 2, "dq"},
        {"", "Sec", "key", "a  ", 32, 1, "a"},
        {Utf16(u"[Sec]\r\n"), "Sec", "key", "\x80\x9f", 32, 2, "\x80\x9f"},
    };
    CHECK_STRING_CASES(cases);
}

// Blanks are tab to carriage return, space and ^Z, around lines, names and
// values, and around the names asked for; nothing else is.
TEST(ProfileReadString, TrimsOnlyItsOwnBlanks)
{
    // Some literals are split because a hex escape takes all the hex digits that follow: "\x85e"
    // would be one escape, not the byte 85 and an 'e'.
    static const std::string blanks =
        "\x0b[Sec]\x0c\nvt=\x0bv\x0b\nsub=\x1as\x1a\nnbsp=\xa0n\xa0\nell=\x85" "e\x85\n"
        "ctl=\x01" "c\x1c\x1f\x7f\n\x0bkvt=1\n\xa0knb=2\nx\x0cy=3\nsplit=a\x1c" "b\x85" "c\n";
    // A blank inside a name belongs to it, so "x" does not find the key "x\x0cy". The no-break
    // space a0 and the byte 85 are not blanks, neither in the file nor in the names asked for. In
    // the UTF-16 rows U+3000 is likewise kept at the end of the value and turns into a space only
    // on output, which shows that trimming comes before the conversion. U+2028 does not end a line
    // and comes back as '?'.
    static const StringCase cases[] = {
        {blanks, "Sec", "vt", "d", 32, 1, "v"},
        {blanks, "Sec", "sub", "d", 32, 1, "s"},
        {blanks, "Sec", "nbsp", "d", 32, 3, "\xa0n\xa0"},
        {blanks, "Sec", "ell", "d", 32, 3, "\x85" "e\x85"},
        {blanks, "Sec", "ctl", "d", 32, 5, "\x01" "c\x1c\x1f\x7f"},
        {blanks, "Sec", "kvt", "d", 32, 1, "1"},
        {blanks, "Sec", "\x0bkvt\x0c", "d", 32, 1, "1"},
        {blanks, "Sec", "knb", "d", 32, 1, "d"},
        {blanks, "Sec", "\xa0knb", "d", 32, 1, "2"},
        {blanks, "Sec", "x", "d", 32, 1, "d"},
        {blanks, "Sec", "x\x0cy", "d", 32, 1, "3"},
        {blanks, "Sec", "split", "d", 32, 5, "a\x1c" "b\x85" "c"},
        {blanks, "Sec\x1a", "vt", "d", 32, 1, "v"},
        {blanks, "Sec\xa0", "vt", "d", 32, 1, "d"},
        {Utf16(u"[Sec]\r\nk=\u00a0v\u3000\r\n\u2000k2=x\r\nls=a\u2028" "b\r\n"), "Sec", "k", "d",
         32, 3, "\xa0v "},
        {Utf16(u"[Sec]\r\nk=\u00a0v\u3000\r\n\u2000k2=x\r\nls=a\u2028" "b\r\n"), "Sec", "k2", "d",
         32, 1, "d"},
        {Utf16(u"[Sec]\r\nk=\u00a0v\u3000\r\n\u2000k2=x\r\nls=a\u2028" "b\r\n"), "Sec", "ls", "d",
         32, 3, "a?b"},
    };
    CHECK_STRING_CASES(cases);
}

// A section line runs from '[' to the last ']' on it, its name trimmed; a
// line starting with '[' without ']' is a key. Only the first section of a
// name counts, and the part before the first section line is the section "".
TEST(ProfileReadString, FindsTheFirstSectionOfTheName)
{
    // "[f]=g" is a section line despite the '='. "[h=i" and "[NoClose" have no ']', so they are
    // key lines of the section above them, and "nc=1" belongs to [Empty].
    static const std::string sections =
        "[a]b]\nk=1\n[ c ] junk ]\nk=2\n[\td\t]\nk=3\n[ ]\nk=5\n[f]=g\nk=6\n[h=i\nk=7\n"
        "[Empty]\n[NoClose\nnc=1\n[]\nk=9\n[S=x]\nk=11\n";
    // Neither "[ ]" nor "[]" can be reached by asking for "": that name means the lines before the
    // first section line, and this file has none. A line "k" without '=' already counts as the
    // key's first entry, so the default is given although "k=v" follows. Lines that start with '='
    // have the empty key, and the first of them answers.
    static const StringCase cases[] = {
        {sections, "a", "k", "d", 32, 1, "d"},
        {sections, "a]b", "k", "d", 32, 1, "1"},
        {sections, "c", "k", "d", 32, 1, "d"},
        {sections, "c ] junk", "k", "d", 32, 1, "2"},
        {sections, "d", "k", "d", 32, 1, "3"},
        {sections, "", "k", "d", 32, 1, "d"},
        {sections, " ", "k", "d", 32, 1, "d"},
        {sections, "f", "k", "d", 32, 1, "6"},
        {sections, "f", "[h", "d", 32, 1, "i"},
        {sections, "Empty", "nc", "d", 32, 1, "1"},
        {sections, "Empty", "[NoClose", "d", 32, 1, "d"},
        {sections, "S=x", "k", "d", 32, 2, "11"},
        {"[S]\nk\nk=v\n", "S", "k", "d", 32, 1, "d"},
        {"k=top\n[S]\nk=s\n[]\nk=empty\n", "", "k", "d", 32, 3, "top"},
        {"[S]\n=a\n=b\n", "S", "", "d", 32, 1, "a"},
    };
    CHECK_STRING_CASES(cases);
}

// A NUL ends a name or value where it stands, after the blanks are trimmed.
TEST(ProfileReadString, EndsNamesAndValuesAtANul)
{
    // The s suffix builds a string of the literal's full length; built from a plain C text it
    // would end at the first NUL.
    static const std::string nuls =
        "[S]\nnul=ab\0cd\nnul2=ab \0 cd\nsp\0 =nulsp\nc \0=3\n\t\0e=5\nlead=\0x\nq=\"\0\"\n"
        "[a \0]\nk=1\n[ b\0 ]\nk=2\n"s;
    // The blanks are trimmed at the real ends first, then the NUL cuts, so blanks in front of the
    // NUL stay. "ab \0 cd" therefore gives "ab " with its space, and the name "c \0" becomes "c ",
    // which a search for "c" misses. In "sp\0 " the blank stands behind the NUL and is trimmed
    // away, so "sp" is found. The quoted NUL is cut down to one quote before quotes are stripped,
    // and that quote is returned.
    static const StringCase cases[] = {
        {nuls, "S", "nul", "d", 32, 2, "ab"},
        {nuls, "S", "nul2", "d", 32, 3, "ab "},
        {nuls, "S", "sp", "d", 32, 5, "nulsp"},
        {nuls, "S", "c", "d", 32, 1, "d"},
        {nuls, "S", "", "d", 32, 1, "5"},
        {nuls, "S", "lead", "d", 32, 0, ""},
        {nuls, "S", "q", "d", 32, 1, "\""},
        {nuls, "a", "k", "d", 32, 1, "d"},
        {nuls, "b", "k", "d", 32, 1, "2"},
    };
    CHECK_STRING_CASES(cases);
}

// Only ASCII letters match regardless of case, in any encoding.
TEST(ProfileReadString, IgnoresTheCaseOfAsciiLettersOnly)
{
    // c4 and e4 are the same letter in upper and lower case in Windows-1252, as are 8a and 9a.
    // Both c4 and e4 name a section here, and each has to be found as itself.
    static const std::string ansi =
        "[Sec]\n\xc4=A-uml\n\x8a=S-caron\n\xb5=micro\nMiXeD=mixed\n[\xc4]\nk=A\n[\xe4]\nk=a\n";
    // These characters resemble or fold to ASCII letters under Unicode rules: the dotless i, the
    // Kelvin sign and a full-width a. None of them may match "I", "K" or "a".
    static const std::string utf16 =
        Utf16(u"[Sec]\r\n\u0131=dotless\r\n\u212a=kelvin\r\n\u00c4=A-uml\r\n\u20ac=euro\r\n"
              u"\uff41=fullwidth\r\ni=plain\r\n");
    // The names asked for are Windows-1252 even when the file is UTF-16, so the byte 80 finds the
    // key U+20AC.
    static const StringCase cases[] = {
        {ansi, "Sec", "\xe4", "d", 32, 1, "d"},
        {ansi, "Sec", "\xc4", "d", 32, 5, "A-uml"},
        {ansi, "Sec", "\x9a", "d", 32, 1, "d"},
        {ansi, "Sec", "\xb5", "d", 32, 5, "micro"},
        {ansi, "Sec", "mixed", "d", 32, 5, "mixed"},
        {ansi, "\xe4", "k", "d", 32, 1, "a"},
        {ansi, "\xc4", "k", "d", 32, 1, "A"},
        {utf16, "Sec", "I", "d", 32, 5, "plain"},
        {utf16, "Sec", "K", "d", 32, 1, "d"},
        {utf16, "Sec", "\xe4", "d", 32, 1, "d"},
        {utf16, "Sec", "\xc4", "d", 32, 5, "A-uml"},
        {utf16, "Sec", "\x80", "d", 32, 4, "euro"},
        {utf16, "Sec", "a", "d", 32, 1, "d"},
    };
    CHECK_STRING_CASES(cases);
}

// UTF-8 and UTF-16 files come back in Windows-1252: each character as its
// own byte, the nearest one, or '?'; malformed UTF-8 as the Windows
// converter reads it.
TEST(ProfileReadString, ReadsUnicodeFilesBackInWindows1252)
{
    // The values stand between '<' and '>' so that the number of replacement characters can be
    // seen exactly.
    static const std::string utf8 =
        "\xef\xbb\xbf[Sec]\n\xe2\x82\xac=euro\nv=\xe2\x82\xac\xc5\xa0\xc3\xbf\xc4\x80\xef\xbc\xa1\n"
        "k1=<\x80>\nk2=<\xe2\x82x>\nk3=<\xe0\x80\x80>\nk4=<\xed\xa0\x80>\nk5=<\xf4\x90\x80\x80>\n"
        "k6=<\xf0\x9f\x98\x80>\nk7=<\xf0\x80\x80\x80>\nk8=<\xc3\xc3\xa4>\nk9=<\xf0\x9f\x98x>\n"
        "k10=<\xf4\x8f\xbf\xbf>\nend=<\xe2(";
    static const std::string surrogates = Utf16(u"[Sec]\r\npair=<\U0001F600>\r\nhigh=<") +
                                          "\x3d\xd8>\0\r\0\n\0"s;
    static const StringCase cases[] = {
        {utf8, "Sec", "\x80", "d", 32, 4, "euro"},
        {utf8, "Sec", "v", "d", 32, 5, "\x80\x8a\xff" "AA"},
        {utf8, "Sec", "k1", "d", 32, 3, "<?>"},
        {utf8, "Sec", "k2", "d", 32, 4, "<?x>"},
        {utf8, "Sec", "k3", "d", 32, 4, "<?\?>"},
        {utf8, "Sec", "k4", "d", 32, 4, "<?\?>"},
        {utf8, "Sec", "k5", "d", 32, 5, "<?\?\?>"},
        {utf8, "Sec", "k6", "d", 32, 4, "<?\?>"},
        {utf8, "Sec", "k6", "d", 3, 2, "<?"},
        {utf8, "Sec", "k7", "d", 32, 5, "<?\?\?>"},
        {utf8, "Sec", "k8", "d", 32, 4, "<?\xe4>"},
        {utf8, "Sec", "k9", "d", 32, 4, "<?x>"},
        {utf8, "Sec", "k10", "d", 32, 4, "<?\?>"},
        {utf8, "Sec", "end", "d", 32, 2, "<?"},
        {surrogates, "Sec", "pair", "d", 32, 4, "<?\?>"},
        {surrogates, "Sec", "high", "d", 32, 3, "<?>"},
        {Utf16(u"[Sec]\r\nk=bigend\u00e4\u0100\u0401\uff5e\r\n", true), "Sec", "k", "d", 32, 10,
         "bigend\xe4" "A?~"},
        {Utf16(u"[Sec]\r\nk=<\u0080\u0081\u009f\u00a0\u0192\u02dc\u2122\u2261\u221e\u3000>\r\n"),
         "Sec", "k", "d", 32, 12, "<?\x81?\xa0\x83\x98\x99=8 >"},
        {"[\0S\0]\0\r\0\n\0k\0=\0v\0"s, "S", "k", "d", 32, 1, "d"},
        {"\xef\xbb\xbf\xef\xbb\xbf[Sec]\nk=v\n", "Sec", "k", "d", 32, 1, "d"},
        {"\xef\xbb[Sec]\nk=v\n", "Sec", "k", "d", 32, 1, "d"},
        {"\xef\xbb\xbf", "Sec", "k", "d", 32, 1, "d"},
        {"\xff\xfe", "Sec", "k", "d", 32, 1, "d"},
        {"\xff\xfe[\0S\0]\0\n\0k\0=\0v\0x"s, "S", "k", "d", 32, 2, "vx"},
    };
    CHECK_STRING_CASES(cases);
}

TEST(ProfileReadString, GivesTheDefaultForANullSection)
{
    static const StringCase cases[] = {
        {kFileA, nullptr, "key", "dflt", 32, 4, "dflt"},
        {kFileA, nullptr, nullptr, nullptr, 32, 0, ""},
    };
    CHECK_STRING_CASES(cases);
}

// A null key lists the section's names, each with its NUL, and the list's
// own NUL after them (the text below lacks only that last one).
TEST(ProfileReadString, ListsTheKeyNamesOfASectionForANullKey)
{
    static const StringCase cases[] = {
        // Key lines with '=' in order, twice listed as often as written, an
        // empty name too; a ';' name and a line without '=' are not.
        {kFileB, "Sec", nullptr, "dflt", 100, 12, "k1\0#h\0k1\0\0k\0"s},
        {kFileA, "Last", nullptr, "dflt", 32, 4, "x\0y\0"s},
        {kFileA, " last ", nullptr, "dflt", 32, 4, "x\0y\0"s},
        // The first section of that name only; "" is the part before any.
        {"[S]\na=1\n[T]\nb=2\n[s]\nc=3\n", "S", nullptr, "d", 32, 2, "a\0"s},
        {"top=1\n[S]\na=1\n", "", nullptr, "d", 32, 4, "top\0"s},
        {"[S]\n[T]\nb=2\n", "S", nullptr, "d", 32, 0, ""},
        {"[S]\n ;c=1\n\tName = v \n", "S", nullptr, "d", 32, 5, "Name\0"s},
        // A section that is not there: the default.
        {kFileA, "NoSec", nullptr, "dflt", 32, 4, "dflt"},
        // Unicode names come back in ANSI text.
        {Utf16(u"[S]\nx\u00e9=1\n"), "S", nullptr, "d", 32, 3, "x\xe9\0"s},
        // Cut: two NULs end the buffer, and the count is size - 2.
        {kFileA, "Last", nullptr, "dflt", 4, 2, "x\0\0"s},
        {"[S]\nlonger=1\n", "S", nullptr, "d", 5, 3, "lon\0"s},
        {kFileA, "Last", nullptr, "dflt", 1, 0, ""},
    };
    CHECK_STRING_CASES(cases);
}

TEST(ProfileReadString, WritesNothingWithoutABuffer)
{
    // The key exists and the size is 10, yet without a buffer the result is 0.
    EXPECT_EQ(ProfileReadString(kFileA.data(), kFileA.size(), "Sec", "key", "d", nullptr, 10), 0u);
}

// The value as a text cut to 29 characters, then its leading number: units
// up to the space skipped, a sign, a lower-case base prefix 0b, 0o or 0x,
// and digits modulo 2^32. An empty text gives the default.
TEST(ProfileReadInt, ReadsTheLeadingNumberOfTheText)
{
    // i11 has 30 digits, so its final 1 falls behind the cut at 29 characters and the number is 0;
    // i12 has 29 and gives 1. The literal is split in "1\0" "2" because "\02" would be a single
    // octal escape.
    static const std::string ints =
        "[I]\ni1=\x01 5\ni2=0B101\ni3=0b102\ni4=0o8\ni5=0x1G\ni6=-\ni8=0b\ni9=--4\ni10=0xAbC\n"
        "i11=000000000000000000000000000001\ni12=00000000000000000000000000001\n"
        "i13=\"000000000000000000000000009\"\ni14=\"7\ni15=7\"\ni16='8'\ni17=\x1a" "9\n"
        "i19=0x-5\ni21=1\0" "2\ni22=\"\"\ni23=\" 6\"\ni25=-0x80000000\ni27=4294967296\n"s;
    static const std::string utf16 =
        Utf16(u"[Sec]\r\nnum=\uff11\uff12\r\nnum2=\u3000 5\r\nnum3=7\uff11\r\n");
    // The default 77 is a number no row reads from a file, so a 77 shows that the default was
    // used. A text that is there but has no leading number gives 0 instead, as "-" and "--4" do.
    // Digits stop at the first one the base does not have: 0x1G is 1 and 0o8 is 0. "0B101" gives 0
    // because its prefix is upper case. Enclosing quotes are removed first, but an unmatched
    // opening quote stops the number before it starts. 4294967296 is 2^32 and wraps to 0.
    // Full-width digits do not count as digits.
    static const IntCase cases[] = {
        {"", "Sec", "nokey", 77, 77},
        {kFileA, "Sec", "nokey", 77, 77},
        {kFileA, "Sec", "nokey", 0xffffffffu, 0xffffffffu},
        {kFileA, "Sec", "num1", 77, 77},
        {kFileA, "Sec", "num2", 77, 0},
        {kFileA, "Sec", "num3", 77, 12},
        {kFileA, "Sec", "num4", 77, 42},
        {kFileA, "Sec", "num5", 77, 4294967291u},
        {kFileA, "Sec", "num6", 77, 16},
        {kFileA, "Sec", "num7", 77, 1215752191},
        {kFileA, "Sec", "num8", 77, 7},
        {kFileA, "Sec", "num9", 77, 10},
        {kFileA, "Sec", "num10", 77, 4294967295u},
        {kFileA, "Sec", "num11", 77, 2147483647},
        {kFileA, "Sec", "num12", 77, 4294967293u},
        {kFileA, "Sec", "num13", 77, 2147483648u},
        {kFileA, "Sec", "num14", 77, 0},
        {kFileA, "Sec", "num15", 77, 1},
        {kFileA, "Sec", "num16", 77, 12},
        {kFileA, "Sec", "num17", 77, 0},
        {kFileA, "Sec", "blanks", 77, 77},
        {kFileA, "Sec", "noequals", 77, 77},
        {kFileB, "Ints", "b1", 77, 5},
        {kFileB, "Ints", "o1", 77, 15},
        {kFileB, "Ints", "x0", 77, 0},
        {kFileB, "Ints", "xz", 77, 0},
        {kFileB, "Ints", "nx", 77, 4294967280u},
        {kFileB, "Ints", "sp", 77, 12},
        {kFileB, "Ints", "t", 77, 7},
        {kFileB, "Ints", "huge", 77, 4294967295u},
        {kFileB, "Ints", "neg0", 77, 0},
        {kFileB, "Ints", "lead0", 77, 9},
        {kFileB, "Ints", "plus", 77, 16},
        {kFileB, "Ints", "big", 77, 1},
        {ints, "I", "i1", 77, 5},
        {ints, "I", "i2", 77, 0},
        {ints, "I", "i3", 77, 2},
        {ints, "I", "i4", 77, 0},
        {ints, "I", "i5", 77, 1},
        {ints, "I", "i6", 77, 0},
        {ints, "I", "i8", 77, 0},
        {ints, "I", "i9", 77, 0},
        {ints, "I", "i10", 77, 2748},
        {ints, "I", "i11", 77, 0},
        {ints, "I", "i12", 77, 1},
        {ints, "I", "i13", 77, 9},
        {ints, "I", "i14", 77, 0},
        {ints, "I", "i15", 77, 7},
        {ints, "I", "i16", 77, 8},
        {ints, "I", "i17", 77, 9},
        {ints, "I", "i19", 77, 0},
        {ints, "I", "i21", 77, 1},
        {ints, "I", "i22", 77, 77},
        {ints, "I", "i23", 77, 6},
        {ints, "I", "i25", 77, 0x80000000u},
        {ints, "I", "i27", 77, 0},
        {utf16, "Sec", "num", 77, 0},
        {utf16, "Sec", "num2", 77, 0},
        {utf16, "Sec", "num3", 77, 7},
        {kFileA, nullptr, "num3", 77, 77},
    };
    CHECK_INT_CASES(cases);
}

// Any bytes at all: the answer fits the buffer, ends in a NUL, and nothing
// outside the buffer is touched (run under a memory checker, nothing outside
// the file is read either).
TEST(ProfileReadString, StaysInsideTheFileAndTheBufferForAnyBytes)
{
    // Made of what the reader treats specially: blanks, brackets, quotes, line ends, a NUL, and
    // bytes that start, continue or break UTF-8 sequences and byte order marks. Random files thus
    // reach the parser's branches far more often than evenly spread bytes would.
    static const char alphabet[] =
        " \t\0=[]\"';\r\n\x1a" "ak0x-\x80\xc3\xa4\xe2\x82\xf0\x9f\xed\xff\xfe\xbf\xbb\xef";
    static const char* const names[] = {"", "a", "k", " a", "\xe4", "\""};
    static const uint32_t sizes[] = {0, 1, 2, 3, 5, 40};
    // A fixed seed gives the same files on each run, so a failing round can be repeated.
    uint32_t seed = 12345;
    // A linear congruential generator. The upper 16 bits are used because the low bits of such a
    // generator repeat after short periods. The range must not be 0.
    auto next = [&seed](uint32_t range) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) % range;
    };
    for (int round = 0; round < 3000; round++) {
        std::vector<char> file(next(48));
        // Counted with sizeof, less the closing NUL, because the alphabet itself contains a NUL at
        // which strlen would stop.
        for (char& c : file) c = alphabet[next(sizeof alphabet - 1)];
        // About a third of the files long enough get the UTF-16 mark, and then about a third the
        // UTF-8 mark, which overwrites the first where both are drawn. Random bytes alone would
        // rarely begin with either.
        if (file.size() >= 2 && next(3) == 0) {
            file[0] = '\xff';
            file[1] = '\xfe';
        }
        if (file.size() >= 3 && next(3) == 0) {
            file[0] = '\xef';
            file[1] = '\xbb';
            file[2] = '\xbf';
        }
        const char* section = names[next(6)];
        const char* key = names[next(6)];
        uint32_t size = sizes[next(6)];
        std::vector<char> buffer(size + kGuard, kFill);
        // The quoted default takes the path that strips quotes and drops a character more, which
        // has to hold for sizes 1 and 2 as well.
        uint32_t result = ProfileReadString(file.data(), file.size(), section, key, "\"d\"",
                                            buffer.data(), size);
        // The number is not compared, as any value is possible; the call is made for the memory it
        // reads.
        ProfileReadInt(file.data(), file.size(), section, key, 0);
        std::string bytes(file.begin(), file.end());
        if (size == 0) {
            ASSERT_EQ(result, 0u);
        } else {
            // The result must stay below the size so that the NUL at that position is inside the
            // buffer, which the next line relies on. The file is printed with its unprintable
            // bytes escaped, enough to rebuild the case.
            ASSERT_LT(result, size) << testing::PrintToString(bytes);
            ASSERT_EQ(buffer[result], '\0') << testing::PrintToString(bytes);
        }
        for (uint32_t i = size; i < buffer.size(); i++)
            ASSERT_EQ(buffer[i], kFill) << testing::PrintToString(bytes);
    }
}

}  // namespace

namespace {

// One file, whether it counts as Unicode, and the answer in UTF-16 units before the conversion to
// Windows-1252.
struct UnitsCase {
    std::string file;
    bool unicode;
    std::u16string answer;  // of key "k" in section "s", default "d"
};

// Without a mark each byte becomes a unit of its own, so c3 a9 gives U+00C3 and U+00A9; behind a
// UTF-8 mark the same bytes give U+00E9. In the UTF-16 row the bytes 01 26 are the unit 2601. The
// character beyond U+FFFF stays whole here as two surrogates, where the ANSI answer has two '?'.
// The default and the stripping of quotes work as for ANSI text.
const UnitsCase kUnitsCases[] = {
    {"[s]\nk=caf\xc3\xa9\n"s, false, u"caf\u00c3\u00a9"},
    {"\xef\xbb\xbf[s]\nk=caf\xc3\xa9 \xe6\x97\xa5\n"s, true, u"caf\u00e9 \u65e5"},
    {"\xef\xbb\xbf[s]\nk=\xf0\x9f\x98\x80\n"s, true, u"\xd83d\xde00"},
    {"\xff\xfe[\0s\0]\0\n\0k\0=\0\xe9\0\x01\x26\n\0"s, true, u"\u00e9\u2601"},
    {"\xef\xbb\xbf[s]\nother=1\n"s, true, u"d"},
    {"\xef\xbb\xbf[s]\nk='quoted'\n"s, true, u"quoted"},
};

TEST(ProfileReadUnits, GiveTheAnswerBeforeItBecomesAnsiText)
{
    for (const UnitsCase& row : kUnitsCases) {
        SCOPED_TRACE(row.file);
        EXPECT_EQ(ProfileTextIsUnicode(row.file.data(), row.file.size()), row.unicode);
        uint16_t units[64];
        uint32_t count = ProfileReadUnits(row.file.data(), row.file.size(), "s", u"k", "d", units, 64);
        EXPECT_EQ(std::u16string(units, units + count), row.answer);
        EXPECT_EQ(units[count], 0);
        // The same entry as the ANSI answer, unit for character.
        char ansi[64];
        EXPECT_EQ(ProfileReadString(row.file.data(), row.file.size(), "s", "k", "d", ansi, 64), count);
    }
}

// Names past Windows-1252 are listed and found as units: a null key lists
// the section's names, each ended by a zero; a key is matched unit for
// unit, ASCII letters in any case, as the names of the byte reading are.
TEST(ProfileReadUnits, ListAndFindNamesPastWindows1252)
{
    const std::u16string text = u"[env]\nCAF\u00c9_\u670d=1\n;c=x\n\u670d\u52a1=2\n[o]\nx=3\n";
    std::string utf16 = "\xff\xfe";
    for (char16_t unit : text) {
        utf16 += static_cast<char>(unit & 0xff);
        utf16 += static_cast<char>(unit >> 8);
    }
    std::string utf8 = "\xef\xbb\xbf[env]\nCAF\xc3\x89_\xe6\x9c\x8d=1\n;c=x\n"
                       "\xe6\x9c\x8d\xe5\x8a\xa1=2\n[o]\nx=3\n";
    std::vector<uint16_t> decoded(text.begin(), text.end());
    auto read = [&](const std::string& file, const char16_t* key, uint32_t size) {
        std::vector<uint16_t> units(size);
        uint32_t count = file.empty()
            ? ProfileReadDecodedUnits(decoded.data(), decoded.size(), "env", key, "d", units.data(),
                                      size)
            : ProfileReadUnits(file.data(), file.size(), "env", key, "d", units.data(), size);
        return std::u16string(units.begin(), units.begin() + count);
    };
    for (const std::string& file : {utf16, utf8, std::string()}) {
        SCOPED_TRACE(testing::PrintToString(file));
        EXPECT_EQ(read(file, nullptr, 64), std::u16string(u"CAF\u00c9_\u670d\0\u670d\u52a1\0", 10));
        EXPECT_EQ(read(file, u"caf\u00c9_\u670d", 64), u"1");
        EXPECT_EQ(read(file, u" \u670d\u52a1 ", 64), u"2");
        // Only ASCII letters have a case.
        EXPECT_EQ(read(file, u"CAF\u00e9_\u670d", 64), u"d");
        EXPECT_EQ(read(file, u"\u670d", 64), u"d");
        // A list that does not fit ends with two zeros and counts size - 2.
        EXPECT_EQ(read(file, nullptr, 5), std::u16string(u"CAF", 3));
    }
}

TEST(ProfileReadUnits, CutToTheSizeAsTheAnsiAnswerIs)
{
    std::string file = "\xef\xbb\xbf[s]\nk=\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\n";
    uint16_t units[3];
    EXPECT_EQ(ProfileReadUnits(file.data(), file.size(), "s", u"k", "", units, 3), 2u);
    EXPECT_EQ(units[0], 0xe9);
    EXPECT_EQ(units[2], 0);
}

}  // namespace

namespace {

// A file in which something resembling the section or key comes before the real one, or stands
// there without it.
struct SkipCase {
    std::string file;
    const char* answer;  // in section "s", default "d"
    // Rows that give two values look up "k"; the others name a longer key, so that lines sharing
    // just its beginning can be tried.
    const char* key = "k";
};

// Key lines of other sections, and those of the section that do not start
// with the key, are passed over quickly; what counts as a section line or
// as the key stays the same.
const SkipCase kSkipCases[] = {
    {"x=1\r\n\x1a[s]\nk=v\n"s, "v"},
    {"[t]\n  [s\nk=no\n[s]\nk=v\n"s, "v"},
    {"[t]\nk=a\n\t [s]\nk=v\n"s, "v"},
    {"[t]\nk=a\r[s]\rk=v"s, "v"},
    {"[t]\nk=[s]\nk=no\n"s, "d"},
    {"[t]\n\0[s]\nk=no\n[s]\nk=v\n"s, "v"},
    {std::string(100000, 'x') + "\n[s]\nk=v\n", "v"},
    {"[s]\nkey2=no\nKEY=v\n"s, "v", "key"},
    {"[s]\nke\nkey=v\n"s, "v", "key"},
    {"[s]\n; key=no\nkey=v\n"s, "v", "key"},
    {"[s]\nke\0y=no\nkey=v\n"s, "v", "key"},
    {"[s]\n[t\nkey=v\n"s, "v", "key"},
    {"[s]\nother=1\n[t]\nkey=no\n"s, "d", "key"},
    {"[s]\nother=1\r \tkey \t=v"s, "v", "key"},
    {"[s]\nother=1\nke"s, "d", "key"},
};

// The search may skip ahead, but a '[' opens a section only as the first character of a line after
// blanks. "k=[s]" is therefore no section line, and neither is "\0[s]", as a NUL is no blank.
// Lines such as "ke", "ke\0y" and "key2" share a beginning with "key" and must not match. In the
// last row "ke" is also the end of the file, where the comparison has to stop.
TEST(ProfileReadString, PassesOverOtherSectionsKeysAsBefore)
{
    for (const SkipCase& row : kSkipCases) {
        // Cut to 40 characters, because one row starts with a line of 100000.
        SCOPED_TRACE(row.file.substr(0, 40));
        char buffer[16];
        // The returned count is not needed here, since the answers are short enough for the buffer
        // and are compared as texts.
        ProfileReadString(row.file.data(), row.file.size(), "s", row.key, "d", buffer, sizeof buffer);
        EXPECT_STREQ(buffer, row.answer);
    }
}

}  // namespace

namespace {

struct Utf8Case {
    std::string bytes;
    bool valid;
};

const Utf8Case kUtf8Cases[] = {
    {""s, true},
    {"[s]\nk=v\n"s, true},
    {"k=\0v"s, true},
    {"caf\xc3\xa9"s, true},
    {"\xe6\x9c\x8d\xe5\x8a\xa1"s, true},           // 服务
    {"\xf0\x9f\x98\x80"s, true},                   // U+1F600
    {"\xf4\x8f\xbf\xbf"s, true},                   // U+10FFFF
    {"\xed\x9f\xbf"s, true},                       // U+D7FF
    {"caf\xe9"s, false},                           // Windows-1252
    {"\x80"s, false},                              // a lone continuation byte
    {"\xc3"s, false},                              // cut off at the end
    {"\xe6\x9c"s, false},
    {"\xe6\x9c=\n"s, false},                       // cut off by ASCII
    {"\xc0\xaf"s, false},                          // overlong '/'
    {"\xc1\xbf"s, false},
    {"\xe0\x80\xaf"s, false},
    {"\xf0\x8f\xbf\xbf"s, false},
    {"\xed\xa0\x80"s, false},                      // a surrogate
    {"\xf4\x90\x80\x80"s, false},                  // past U+10FFFF
    {"\xf5\x80\x80\x80"s, false},
    {"\xff"s, false},
    {"\x95\x5c\x83\x5c"s, false},                  // 表ソ in code page 932
};

TEST(IsValidUtf8, AcceptsWellFormedTextOnly)
{
    for (const Utf8Case& row : kUtf8Cases) {
        EXPECT_EQ(IsValidUtf8(row.bytes.data(), row.bytes.size()), row.valid)
            << testing::PrintToString(row.bytes);
    }
}

struct DecodingCase {
    std::string file;
    ProfileDecoding windows;
    ProfileDecoding posix;
};

const DecodingCase kDecodingCases[] = {
    {""s, decodeUtf8, decodeLegacy},
    {"[s]\nk=v\n"s, decodeUtf8, decodeLegacy},
    {"[s]\nk=caf\xc3\xa9\n"s, decodeUtf8, decodeLegacy},
    {"[s]\nk=caf\xe9\n"s, decodeLegacy, decodeLegacy},
    {"[s]\nk=\x95\x5c\n"s, decodeLegacy, decodeLegacy},
    // A mark decides whatever follows it; the mark alone is a marked file.
    {"\xef\xbb\xbf[s]\nk=caf\xc3\xa9\n"s, decodeMarked, decodeMarked},
    {"\xef\xbb\xbf[s]\nk=caf\xe9\n"s, decodeMarked, decodeMarked},
    {"\xef\xbb\xbf"s, decodeMarked, decodeMarked},
    {"\xff\xfe[\0s\0]\0"s, decodeMarked, decodeMarked},
    {"\xfe\xff\0[\0s\0]"s, decodeMarked, decodeMarked},
    // Part of a mark is none.
    {"\xef\xbb[s]\n"s, decodeLegacy, decodeLegacy},
    {"\xff[s]\n"s, decodeLegacy, decodeLegacy},
};

TEST(ChooseProfileDecoding, ReadsMarksThenUtf8ThenTheCodePage)
{
    for (const DecodingCase& row : kDecodingCases) {
        SCOPED_TRACE(testing::PrintToString(row.file));
        EXPECT_EQ(ChooseProfileDecoding(row.file.data(), row.file.size(), osWindows), row.windows);
        EXPECT_EQ(ChooseProfileDecoding(row.file.data(), row.file.size(), osPosix), row.posix);
    }
}

struct DecodedCase {
    std::string codePageFile;   // the file's bytes, in code page 932
    std::u16string decoded;     // what the system decodes them into
    std::u16string answer;      // of key "k" in section "s", default "d"
    const char* bytewise;       // the same file read byte for byte
};

// A double-byte character's second byte may be '[', '\' or ']': read byte
// for byte it would end a section's name, read as the system decoded it
// it is part of a character.
const DecodedCase kDecodedCases[] = {
    // "[s] ゾ": the last ']' of the line is ゾ's second byte.
    {"[s] \x83\x5d\r\nk=\x95\x5c\r\n"s, u"[s] \u30be\r\nk=\u8868\r\n", u"\u8868", "d"},
    {"[s]\r\nk=\x83\x5c\x83\x5b\r\n"s, u"[s]\r\nk=\u30bd\u30bc\r\n", u"\u30bd\u30bc", "\x83\x5c\x83\x5b"},
    {"[\x83\x5d]\r\nk=1\r\n[s]\r\nk=2\r\n"s, u"[\u30be]\r\nk=1\r\n[s]\r\nk=2\r\n", u"2", "2"},
    {"[s]\r\nk=\"\x83\x5c\"\r\n"s, u"[s]\r\nk=\"\u30bd\"\r\n", u"\u30bd", "\x83\x5c"},
    {""s, u"", u"d", "d"},
};

TEST(ProfileReadDecodedUnits, ReadsDoubleByteCharactersWhole)
{
    for (const DecodedCase& row : kDecodedCases) {
        SCOPED_TRACE(testing::PrintToString(row.codePageFile));
        EXPECT_EQ(ChooseProfileDecoding(row.codePageFile.data(), row.codePageFile.size(), osWindows),
                  row.codePageFile.empty() ? decodeUtf8 : decodeLegacy);
        std::vector<uint16_t> text(row.decoded.begin(), row.decoded.end());
        uint16_t units[64];
        uint32_t count = ProfileReadDecodedUnits(text.data(), text.size(), "s", u"k", "d", units, 64);
        EXPECT_EQ(std::u16string(units, units + count), row.answer);
        EXPECT_EQ(units[count], 0);
        char bytes[64];
        ProfileReadString(row.codePageFile.data(), row.codePageFile.size(), "s", "k", "d", bytes,
                          sizeof bytes);
        EXPECT_STREQ(bytes, row.bytewise);
    }
}

TEST(ProfileReadDecodedUnits, CutsAsTheOtherReadingsDo)
{
    std::u16string text = u"[s]\nk=\u8868\u8868\u8868\u8868\n";
    std::vector<uint16_t> units(text.begin(), text.end());
    uint16_t answer[3];
    EXPECT_EQ(ProfileReadDecodedUnits(units.data(), units.size(), "s", u"k", "", answer, 3), 2u);
    EXPECT_EQ(answer[1], 0x8868);
    EXPECT_EQ(answer[2], 0);
    EXPECT_EQ(ProfileReadDecodedUnits(nullptr, 0, "s", u"k", "dflt", answer, 3), 2u);
}

}  // namespace
