#include "config/profile_reader.h"

#include <string.h>

// The Windows reader turns the file into UTF-16 before it reads it (as
// UTF-8 or UTF-16 after a byte-order mark, else as ANSI text, Windows-1252
// here) and turns what it returns back into ANSI text. Every rule below
// works on UTF-16 code units, "units". ANSI text keeps its bytes as units:
// the rules treat them exactly as they treat their UTF-16 forms, and they
// come back unchanged.

namespace {

const size_t kNone = static_cast<size_t>(-1);

// ---- The text as units ---------------------------------------------------

// kUnits: UTF-16 units already, in the machine's own order (a file the
// system has decoded from its code page).
enum Encoding { kAnsi, kUtf8, kUtf16Le, kUtf16Be, kUnits };

struct Text {
    const unsigned char* bytes;
    size_t length;
    Encoding encoding;
};

// A place between two units. The second half of a surrogate pair decoded
// from UTF-8 waits in pendingLow (0: none).
struct Cursor {
    size_t offset;
    uint16_t pendingLow;
};

Text OpenText(const char* bytes, size_t length)
{
    const unsigned char* b = reinterpret_cast<const unsigned char*>(bytes);
    if (b == nullptr) return Text{b, 0, kAnsi};
    if (length >= 3 && b[0] == 0xef && b[1] == 0xbb && b[2] == 0xbf)
        return Text{b + 3, length - 3, kUtf8};
    if (length >= 2 && b[0] == 0xff && b[1] == 0xfe) return Text{b + 2, length - 2, kUtf16Le};
    if (length >= 2 && b[0] == 0xfe && b[1] == 0xff) return Text{b + 2, length - 2, kUtf16Be};
    return Text{b, length, kAnsi};
}

const uint32_t kReplacement = 0xfffd;

// One character from the UTF-8 lead byte at *offset, read as the Windows
// converter reads it: a malformed sequence is one replacement character
// that takes the bytes up to the one found wrong, and a sequence cut off by
// the end of the text takes all that is left.
uint32_t DecodeUtf8(const Text& text, size_t* offset)
{
    unsigned char lead = text.bytes[(*offset)++];
    if (lead < 0x80) return lead;
    size_t more = lead < 0xc2 ? 0 : lead < 0xe0 ? 1 : lead < 0xf0 ? 2 : lead < 0xf5 ? 3 : 0;
    if (more == 0) return kReplacement;
    if (text.length - *offset < more) {
        *offset = text.length;
        return kReplacement;
    }
    uint32_t value = lead & (0x3f >> more);
    for (size_t left = more; left > 0; left--) {
        uint32_t bits = text.bytes[*offset] ^ 0x80u;
        if (bits >= 0x40) return kReplacement;
        value = value << 6 | bits;
        // Past U+10FFFF: found before this byte is taken.
        if (left == 2 && value >= (0x110000 >> 6)) return kReplacement;
        (*offset)++;
        // Overlong forms and surrogates: found once this byte is taken.
        if (left == 3 && value < 0x10) return kReplacement;
        if (left == 2 && (value < 0x20 || (value >= (0xd800 >> 6) && value <= (0xdfff >> 6))))
            return kReplacement;
    }
    return value;
}

bool NextUnit(const Text& text, Cursor* cursor, uint16_t* unit)
{
    if (cursor->pendingLow != 0) {
        *unit = cursor->pendingLow;
        cursor->pendingLow = 0;
        return true;
    }
    size_t left = text.length - cursor->offset;
    if (left == 0) return false;
    const unsigned char* at = text.bytes + cursor->offset;
    switch (text.encoding) {
    case kAnsi:
        *unit = at[0];
        cursor->offset++;
        return true;
    case kUnits:
        memcpy(unit, at, sizeof *unit);
        cursor->offset += left == 1 ? 1 : 2;
        return true;
    case kUtf16Le:
    case kUtf16Be:
        // A last odd byte: the Windows reader takes the byte after the
        // file as its other half, which is mostly 0; so is it here.
        if (left == 1) {
            *unit = at[0];
        } else {
            *unit = text.encoding == kUtf16Le ? static_cast<uint16_t>(at[0] | at[1] << 8)
                                              : static_cast<uint16_t>(at[0] << 8 | at[1]);
        }
        cursor->offset += left == 1 ? 1 : 2;
        return true;
    case kUtf8: {
        uint32_t value = DecodeUtf8(text, &cursor->offset);
        if (value > 0xffff) {
            value -= 0x10000;
            cursor->pendingLow = static_cast<uint16_t>(0xdc00 | (value & 0x3ff));
            value = 0xd800 | value >> 10;
        }
        *unit = static_cast<uint16_t>(value);
        return true;
    }
    }
    return false;
}

void SkipUnits(const Text& text, Cursor* cursor, size_t count)
{
    uint16_t unit;
    while (count-- > 0 && NextUnit(text, cursor, &unit)) {
    }
}

// ---- Between ANSI bytes and units ------------------------------------------

// Windows-1252 from 0x80 to 0x9f; the five bytes it leaves free stand for
// themselves.
const uint16_t kAnsiHighUnits[32] = {
    0x20ac, 0x0081, 0x201a, 0x0192, 0x201e, 0x2026, 0x2020, 0x2021,
    0x02c6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008d, 0x017d, 0x008f,
    0x0090, 0x2018, 0x2019, 0x201c, 0x201d, 0x2022, 0x2013, 0x2014,
    0x02dc, 0x2122, 0x0161, 0x203a, 0x0153, 0x009d, 0x017e, 0x0178,
};

struct UnitToAnsi {
    uint16_t unit;
    uint8_t byte;
};

// Every unit from 0x100 on that Windows turns into a Windows-1252 byte other
// than '?', its own character or the nearest one ("best fit"), as measured
// from the Windows reader; the fullwidth forms of ASCII follow a rule of
// their own (below).
const UnitToAnsi kUnitsToAnsi[] = {
    {0x0100, 0x41}, {0x0101, 0x61}, {0x0102, 0x41}, {0x0103, 0x61}, {0x0104, 0x41}, {0x0105, 0x61},
    {0x0106, 0x43}, {0x0107, 0x63}, {0x0108, 0x43}, {0x0109, 0x63}, {0x010a, 0x43}, {0x010b, 0x63},
    {0x010c, 0x43}, {0x010d, 0x63}, {0x010e, 0x44}, {0x010f, 0x64}, {0x0110, 0xd0}, {0x0111, 0x64},
    {0x0112, 0x45}, {0x0113, 0x65}, {0x0114, 0x45}, {0x0115, 0x65}, {0x0116, 0x45}, {0x0117, 0x65},
    {0x0118, 0x45}, {0x0119, 0x65}, {0x011a, 0x45}, {0x011b, 0x65}, {0x011c, 0x47}, {0x011d, 0x67},
    {0x011e, 0x47}, {0x011f, 0x67}, {0x0120, 0x47}, {0x0121, 0x67}, {0x0122, 0x47}, {0x0123, 0x67},
    {0x0124, 0x48}, {0x0125, 0x68}, {0x0126, 0x48}, {0x0127, 0x68}, {0x0128, 0x49}, {0x0129, 0x69},
    {0x012a, 0x49}, {0x012b, 0x69}, {0x012c, 0x49}, {0x012d, 0x69}, {0x012e, 0x49}, {0x012f, 0x69},
    {0x0130, 0x49}, {0x0131, 0x69}, {0x0134, 0x4a}, {0x0135, 0x6a}, {0x0136, 0x4b}, {0x0137, 0x6b},
    {0x0139, 0x4c}, {0x013a, 0x6c}, {0x013b, 0x4c}, {0x013c, 0x6c}, {0x013d, 0x4c}, {0x013e, 0x6c},
    {0x0141, 0x4c}, {0x0142, 0x6c}, {0x0143, 0x4e}, {0x0144, 0x6e}, {0x0145, 0x4e}, {0x0146, 0x6e},
    {0x0147, 0x4e}, {0x0148, 0x6e}, {0x014c, 0x4f}, {0x014d, 0x6f}, {0x014e, 0x4f}, {0x014f, 0x6f},
    {0x0150, 0x4f}, {0x0151, 0x6f}, {0x0152, 0x8c}, {0x0153, 0x9c}, {0x0154, 0x52}, {0x0155, 0x72},
    {0x0156, 0x52}, {0x0157, 0x72}, {0x0158, 0x52}, {0x0159, 0x72}, {0x015a, 0x53}, {0x015b, 0x73},
    {0x015c, 0x53}, {0x015d, 0x73}, {0x015e, 0x53}, {0x015f, 0x73}, {0x0160, 0x8a}, {0x0161, 0x9a},
    {0x0162, 0x54}, {0x0163, 0x74}, {0x0164, 0x54}, {0x0165, 0x74}, {0x0166, 0x54}, {0x0167, 0x74},
    {0x0168, 0x55}, {0x0169, 0x75}, {0x016a, 0x55}, {0x016b, 0x75}, {0x016c, 0x55}, {0x016d, 0x75},
    {0x016e, 0x55}, {0x016f, 0x75}, {0x0170, 0x55}, {0x0171, 0x75}, {0x0172, 0x55}, {0x0173, 0x75},
    {0x0174, 0x57}, {0x0175, 0x77}, {0x0176, 0x59}, {0x0177, 0x79}, {0x0178, 0x9f}, {0x0179, 0x5a},
    {0x017a, 0x7a}, {0x017b, 0x5a}, {0x017c, 0x7a}, {0x017d, 0x8e}, {0x017e, 0x9e}, {0x0180, 0x62},
    {0x0189, 0xd0}, {0x0191, 0x83}, {0x0192, 0x83}, {0x0197, 0x49}, {0x019a, 0x6c}, {0x019f, 0x4f},
    {0x01a0, 0x4f}, {0x01a1, 0x6f}, {0x01ab, 0x74}, {0x01ae, 0x54}, {0x01af, 0x55}, {0x01b0, 0x75},
    {0x01b6, 0x7a}, {0x01c0, 0x7c}, {0x01c3, 0x21}, {0x01cd, 0x41}, {0x01ce, 0x61}, {0x01cf, 0x49},
    {0x01d0, 0x69}, {0x01d1, 0x4f}, {0x01d2, 0x6f}, {0x01d3, 0x55}, {0x01d4, 0x75}, {0x01d5, 0x55},
    {0x01d6, 0x75}, {0x01d7, 0x55}, {0x01d8, 0x75}, {0x01d9, 0x55}, {0x01da, 0x75}, {0x01db, 0x55},
    {0x01dc, 0x75}, {0x01de, 0x41}, {0x01df, 0x61}, {0x01e4, 0x47}, {0x01e5, 0x67}, {0x01e6, 0x47},
    {0x01e7, 0x67}, {0x01e8, 0x4b}, {0x01e9, 0x6b}, {0x01ea, 0x4f}, {0x01eb, 0x6f}, {0x01ec, 0x4f},
    {0x01ed, 0x6f}, {0x01f0, 0x6a}, {0x0261, 0x67}, {0x02b9, 0x27}, {0x02ba, 0x22}, {0x02bc, 0x27},
    {0x02c4, 0x5e}, {0x02c6, 0x88}, {0x02c8, 0x27}, {0x02c9, 0xaf}, {0x02ca, 0xb4}, {0x02cb, 0x60},
    {0x02cd, 0x5f}, {0x02da, 0xb0}, {0x02dc, 0x98}, {0x0300, 0x60}, {0x0301, 0xb4}, {0x0302, 0x5e},
    {0x0303, 0x7e}, {0x0304, 0xaf}, {0x0305, 0xaf}, {0x0308, 0xa8}, {0x030a, 0xb0}, {0x030e, 0x22},
    {0x0327, 0xb8}, {0x0331, 0x5f}, {0x0332, 0x5f}, {0x037e, 0x3b}, {0x0393, 0x47}, {0x0398, 0x54},
    {0x03a3, 0x53}, {0x03a6, 0x46}, {0x03a9, 0x4f}, {0x03b1, 0x61}, {0x03b2, 0xdf}, {0x03b4, 0x64},
    {0x03b5, 0x65}, {0x03bc, 0xb5}, {0x03c0, 0x70}, {0x03c3, 0x73}, {0x03c4, 0x74}, {0x03c6, 0x66},
    {0x04bb, 0x68}, {0x0589, 0x3a}, {0x066a, 0x25}, {0x2000, 0x20}, {0x2001, 0x20}, {0x2002, 0x20},
    {0x2003, 0x20}, {0x2004, 0x20}, {0x2005, 0x20}, {0x2006, 0x20}, {0x2010, 0x2d}, {0x2011, 0x2d},
    {0x2013, 0x96}, {0x2014, 0x97}, {0x2017, 0x3d}, {0x2018, 0x91}, {0x2019, 0x92}, {0x201a, 0x82},
    {0x201c, 0x93}, {0x201d, 0x94}, {0x201e, 0x84}, {0x2020, 0x86}, {0x2021, 0x87}, {0x2022, 0x95},
    {0x2024, 0xb7}, {0x2026, 0x85}, {0x2030, 0x89}, {0x2032, 0x27}, {0x2035, 0x60}, {0x2039, 0x8b},
    {0x203a, 0x9b}, {0x2044, 0x2f}, {0x2070, 0xb0}, {0x2074, 0x34}, {0x2075, 0x35}, {0x2076, 0x36},
    {0x2077, 0x37}, {0x2078, 0x38}, {0x207f, 0x6e}, {0x2080, 0x30}, {0x2081, 0x31}, {0x2082, 0x32},
    {0x2083, 0x33}, {0x2084, 0x34}, {0x2085, 0x35}, {0x2086, 0x36}, {0x2087, 0x37}, {0x2088, 0x38},
    {0x2089, 0x39}, {0x20a1, 0xa2}, {0x20a4, 0xa3}, {0x20a7, 0x50}, {0x20ac, 0x80}, {0x2102, 0x43},
    {0x2107, 0x45}, {0x210a, 0x67}, {0x210b, 0x48}, {0x210c, 0x48}, {0x210d, 0x48}, {0x210e, 0x68},
    {0x2110, 0x49}, {0x2111, 0x49}, {0x2112, 0x4c}, {0x2113, 0x6c}, {0x2115, 0x4e}, {0x2118, 0x50},
    {0x2119, 0x50}, {0x211a, 0x51}, {0x211b, 0x52}, {0x211c, 0x52}, {0x211d, 0x52}, {0x2122, 0x99},
    {0x2124, 0x5a}, {0x2128, 0x5a}, {0x212a, 0x4b}, {0x212b, 0xc5}, {0x212c, 0x42}, {0x212d, 0x43},
    {0x212e, 0x65}, {0x212f, 0x65}, {0x2130, 0x45}, {0x2131, 0x46}, {0x2133, 0x4d}, {0x2134, 0x6f},
    {0x2205, 0xd8}, {0x2212, 0x2d}, {0x2213, 0xb1}, {0x2215, 0x2f}, {0x2216, 0x5c}, {0x2217, 0x2a},
    {0x2218, 0xb0}, {0x2219, 0xb7}, {0x221a, 0x76}, {0x221e, 0x38}, {0x2223, 0x7c}, {0x2229, 0x6e},
    {0x2236, 0x3a}, {0x223c, 0x7e}, {0x2248, 0x98}, {0x2261, 0x3d}, {0x2264, 0x3d}, {0x2265, 0x3d},
    {0x226a, 0xab}, {0x226b, 0xbb}, {0x22c5, 0xb7}, {0x2302, 0xa6}, {0x2303, 0x5e}, {0x2310, 0xac},
    {0x2320, 0x28}, {0x2321, 0x29}, {0x2329, 0x3c}, {0x232a, 0x3e}, {0x2500, 0x2d}, {0x2502, 0xa6},
    {0x250c, 0x2b}, {0x2510, 0x2b}, {0x2514, 0x2b}, {0x2518, 0x2b}, {0x251c, 0x2b}, {0x2524, 0xa6},
    {0x252c, 0x2d}, {0x2534, 0x2d}, {0x253c, 0x2b}, {0x2550, 0x2d}, {0x2551, 0xa6}, {0x2552, 0x2b},
    {0x2553, 0x2b}, {0x2554, 0x2b}, {0x2555, 0x2b}, {0x2556, 0x2b}, {0x2557, 0x2b}, {0x2558, 0x2b},
    {0x2559, 0x2b}, {0x255a, 0x2b}, {0x255b, 0x2b}, {0x255c, 0x2b}, {0x255d, 0x2b}, {0x255e, 0xa6},
    {0x255f, 0xa6}, {0x2560, 0xa6}, {0x2561, 0xa6}, {0x2562, 0xa6}, {0x2563, 0xa6}, {0x2564, 0x2d},
    {0x2565, 0x2d}, {0x2566, 0x2d}, {0x2567, 0x2d}, {0x2568, 0x2d}, {0x2569, 0x2d}, {0x256a, 0x2b},
    {0x256b, 0x2b}, {0x256c, 0x2b}, {0x2580, 0xaf}, {0x2584, 0x5f}, {0x2588, 0xa6}, {0x258c, 0xa6},
    {0x2590, 0xa6}, {0x2591, 0xa6}, {0x2592, 0xa6}, {0x2593, 0xa6}, {0x25a0, 0xa6}, {0x263c, 0xa4},
    {0x2758, 0x7c}, {0x3000, 0x20}, {0x3008, 0x3c}, {0x3009, 0x3e}, {0x300a, 0xab}, {0x300b, 0xbb},
    {0x301a, 0x5b}, {0x301b, 0x5d}, {0x30fb, 0xb7},
};

uint16_t UnitFromAnsi(Encoding encoding, unsigned char byte)
{
    if (encoding == kAnsi || byte < 0x80 || byte >= 0xa0) return byte;
    return kAnsiHighUnits[byte - 0x80];
}

// Back to Windows-1252: the unit's own byte, the nearest one, or '?'.
unsigned char AnsiFromUnit(Encoding encoding, uint16_t unit)
{
    if (encoding == kAnsi || unit < 0x80 || (unit >= 0xa0 && unit < 0x100))
        return static_cast<unsigned char>(unit);
    if (unit < 0xa0) {
        bool isFree = unit == 0x81 || unit == 0x8d || unit == 0x8f || unit == 0x90 || unit == 0x9d;
        return isFree ? static_cast<unsigned char>(unit) : '?';
    }
    if (unit >= 0xff01 && unit <= 0xff5e) return static_cast<unsigned char>(unit - 0xfee0);
    const size_t count = sizeof kUnitsToAnsi / sizeof kUnitsToAnsi[0];
    size_t low = 0;
    size_t high = count;
    while (low < high) {
        size_t middle = low + (high - low) / 2;
        if (kUnitsToAnsi[middle].unit < unit) low = middle + 1;
        else high = middle;
    }
    return low < count && kUnitsToAnsi[low].unit == unit ? kUnitsToAnsi[low].byte : '?';
}

// ---- Names -------------------------------------------------------------------

// The reader's blanks: tab to carriage return, space, and ^Z (an old end of
// file mark). No other character, not even a no-break space.
bool IsBlank(uint16_t unit)
{
    return (unit >= 0x09 && unit <= 0x0d) || unit == 0x1a || unit == ' ';
}

bool IsLineEnd(uint16_t unit)
{
    return unit == '\r' || unit == '\n';
}

// Names match without regard to the case of the ASCII letters, and of those
// alone.
uint16_t FoldCase(uint16_t unit)
{
    return unit >= 'a' && unit <= 'z' ? static_cast<uint16_t>(unit - 'a' + 'A') : unit;
}

// A section or key name as asked for, without its leading and trailing
// blanks: Windows-1252 text, as the Windows reader's callers give it, or
// UTF-16 units (then units is set), which name any character.
struct Name {
    const char* start;
    const char16_t* units;
    size_t length;
};

Name TrimmedName(const char* text)
{
    size_t length = strlen(text);
    while (length > 0 && IsBlank(static_cast<unsigned char>(*text))) {
        text++;
        length--;
    }
    while (length > 0 && IsBlank(static_cast<unsigned char>(text[length - 1]))) length--;
    return Name{text, nullptr, length};
}

Name TrimmedUnits(const char16_t* units)
{
    size_t length = 0;
    while (units[length] != 0) length++;
    while (length > 0 && IsBlank(*units)) {
        units++;
        length--;
    }
    while (length > 0 && IsBlank(units[length - 1])) length--;
    return Name{nullptr, units, length};
}

uint16_t NameUnit(Encoding encoding, Name name, size_t index)
{
    if (name.units != nullptr) return name.units[index];
    return UnitFromAnsi(encoding, static_cast<unsigned char>(name.start[index]));
}

// ---- Lines -------------------------------------------------------------------

// A line of the file without its blanks at either end, and its parts as
// unit positions from its start. A line that starts with '[' and has a ']'
// names a section: what lies between the '[' and the last ']'. Any other
// line is a key: the text before the first '=', and the text after it as
// the value (none without an '='). Each part is without blanks at its ends
// and ends at its first NUL, if any.
struct Line {
    Cursor start;
    bool isSection;
    size_t nameBegin;
    size_t nameEnd;
    bool hasValue;
    size_t valueBegin;
    size_t valueEnd;
};

// What one pass over a line's units finds.
struct LineScan {
    size_t end = 0;              // after the last non-blank unit
    size_t equals = kNone;       // the first '='
    size_t beforeEquals = 0;     // after the last non-blank unit before it
    size_t valueBegin = kNone;   // the first non-blank unit after it
    size_t valueNul = kNone;     // the first NUL after it
    size_t nul = kNone;          // the first NUL
    size_t bracket = kNone;      // the last ']'
    size_t beforeBracket = 0;    // after the last non-blank unit before it
    size_t afterOpen = kNone;    // the first non-blank unit after the first
    bool opensSection = false;   // the first unit is '['
};

void ScanUnit(LineScan* scan, size_t index, uint16_t unit)
{
    if (index == 0) scan->opensSection = unit == '[';
    if (unit == ']') {
        scan->bracket = index;
        scan->beforeBracket = scan->end;
    }
    if (unit == '=' && scan->equals == kNone) {
        scan->equals = index;
        scan->beforeEquals = scan->end;
    }
    if (unit == 0) {
        if (scan->nul == kNone) scan->nul = index;
        if (scan->equals != kNone && scan->valueNul == kNone) scan->valueNul = index;
    }
    if (IsBlank(unit)) return;
    if (index > 0 && scan->afterOpen == kNone) scan->afterOpen = index;
    if (scan->equals != kNone && index > scan->equals && scan->valueBegin == kNone)
        scan->valueBegin = index;
    scan->end = index + 1;
}

size_t CutAt(size_t end, size_t nul)
{
    return nul < end ? nul : end;
}

void ShapeLine(const LineScan& scan, Line* line)
{
    line->isSection = scan.opensSection && scan.bracket != kNone;
    line->hasValue = !line->isSection && scan.equals != kNone;
    line->valueBegin = line->valueEnd = 0;
    if (line->isSection) {
        // A NUL is no blank, so any NUL lies at or after the name's start.
        line->nameBegin = scan.afterOpen;
        line->nameEnd = scan.beforeBracket > scan.afterOpen ? scan.beforeBracket : scan.afterOpen;
        line->nameEnd = CutAt(line->nameEnd, scan.nul);
        return;
    }
    line->nameBegin = 0;
    line->nameEnd = CutAt(line->hasValue ? scan.beforeEquals : scan.end, scan.nul);
    if (line->hasValue) {
        line->valueBegin = scan.valueBegin != kNone ? scan.valueBegin : scan.end;
        line->valueEnd = CutAt(scan.end, scan.valueNul);
    }
}

// The next line that is not blank; false at the end of the text. Line ends
// are carriage returns and line feeds, in any mix.
bool NextLine(const Text& text, Cursor* cursor, Line* line)
{
    uint16_t unit;
    do {
        line->start = *cursor;
        if (!NextUnit(text, cursor, &unit)) return false;
    } while (IsBlank(unit));
    LineScan scan;
    size_t index = 0;
    do {
        ScanUnit(&scan, index++, unit);
    } while (NextUnit(text, cursor, &unit) && !IsLineEnd(unit));
    ShapeLine(scan, line);
    return true;
}

bool PartIs(const Text& text, const Line& line, size_t begin, size_t end, Name name)
{
    if (end - begin != name.length) return false;
    Cursor cursor = line.start;
    SkipUnits(text, &cursor, begin);
    for (size_t i = 0; i < name.length; i++) {
        uint16_t unit = 0;
        NextUnit(text, &cursor, &unit);
        if (FoldCase(unit) != FoldCase(NameUnit(text.encoding, name, i))) return false;
    }
    return true;
}

// ---- Finding a key -------------------------------------------------------------

// A run of units to copy out: a value in the file, or the default text.
struct Entry {
    Text text;
    Cursor start;
    size_t units;
};

// Outside the section asked for only section lines count: in ANSI text a
// line whose first unit is no '[' is passed over byte by byte, to its line
// end, without being taken apart (a large file is read key after key).
void SkipKeyLines(const Text& text, Cursor* cursor)
{
    if (text.encoding != kAnsi) return;
    size_t at = cursor->offset;
    for (;;) {
        while (at < text.length && IsBlank(text.bytes[at])) at++;
        if (at >= text.length || text.bytes[at] == '[') break;
        while (at < text.length && !IsLineEnd(text.bytes[at])) at++;
    }
    cursor->offset = at;
}

// In ANSI text, a key line inside the section whose first bytes are not the
// key's cannot be it: it too is passed over to its line end, unparsed.
bool SkipOtherKeyLine(const Text& text, Cursor* cursor, Name key)
{
    if (text.encoding != kAnsi || key.length == 0 || key.units != nullptr) return false;
    size_t at = cursor->offset;
    while (at < text.length && IsBlank(text.bytes[at])) at++;
    if (at >= text.length || text.bytes[at] == '[') return false;
    size_t same = 0;
    while (same < key.length && at + same < text.length &&
           FoldCase(text.bytes[at + same]) == FoldCase(static_cast<unsigned char>(key.start[same])))
        same++;
    if (same == key.length) return false;
    while (at < text.length && !IsLineEnd(text.bytes[at])) at++;
    cursor->offset = at;
    return true;
}

// The value of the first key of that name in the first section of that name.
// The part of the file before its first section line is the section "". A
// later section of the same name does not count, nor does a later key of
// the same name, even when the first one has no value.
bool FindValue(const Text& text, Name section, Name key, Entry* value)
{
    bool inSection = section.length == 0;
    Cursor cursor = {0, 0};
    Line line;
    for (;;) {
        if (!inSection) SkipKeyLines(text, &cursor);
        if (inSection && SkipOtherKeyLine(text, &cursor, key)) continue;
        if (!NextLine(text, &cursor, &line)) break;
        if (line.isSection) {
            if (inSection) return false;
            inSection = PartIs(text, line, line.nameBegin, line.nameEnd, section);
        } else if (inSection && PartIs(text, line, line.nameBegin, line.nameEnd, key)) {
            if (!line.hasValue) return false;
            value->text = text;
            value->start = line.start;
            SkipUnits(text, &value->start, line.valueBegin);
            value->units = line.valueEnd - line.valueBegin;
            return true;
        }
    }
    return false;
}

// The default text loses its trailing spaces (not tabs), though never its
// first character: a default of spaces only is one space.
Entry DefaultEntry(const char* defaultText)
{
    if (defaultText == nullptr) defaultText = "";
    size_t length = strlen(defaultText);
    while (length > 1 && defaultText[length - 1] == ' ') length--;
    Text text = {reinterpret_cast<const unsigned char*>(defaultText), length, kAnsi};
    return Entry{text, Cursor{0, 0}, length};
}

Entry FindEntry(const Text& text, const char* section, Name key, const char* defaultText)
{
    Entry entry;
    if (section != nullptr && FindValue(text, TrimmedName(section), key, &entry)) return entry;
    return DefaultEntry(defaultText);
}

Entry FindEntry(const Text& text, const char* section, const char* key, const char* defaultText)
{
    if (key == nullptr) return DefaultEntry(defaultText);
    return FindEntry(text, section, TrimmedName(key), defaultText);
}

// ---- Listing a section's keys --------------------------------------------------

// The place after the first line that names the section; false when none
// does. The section "" is the part of the file before its first section.
bool FindSection(const Text& text, Name section, Cursor* cursor)
{
    *cursor = Cursor{0, 0};
    if (section.length == 0) return true;
    Line line;
    for (;;) {
        SkipKeyLines(text, cursor);
        if (!NextLine(text, cursor, &line)) return false;
        if (line.isSection && PartIs(text, line, line.nameBegin, line.nameEnd, section)) return true;
    }
}

// The names of the section's keys (size > 0), as the Windows reader lists
// them: each key line with an '=' whose name does not begin with ';', in
// order, each name ended by a NUL, one more NUL after the last. A list that
// does not fit is cut, ends with two NULs, and counts size - 2. Each unit
// goes into the buffer as convert makes it.
template <typename Unit, typename Convert>
uint32_t ListKeyNames(const Text& text, Cursor cursor, Unit* buffer, uint32_t size,
                      Convert convert)
{
    size_t written = 0;
    Line line;
    while (NextLine(text, &cursor, &line) && !line.isSection) {
        if (!line.hasValue) continue;
        Cursor name = line.start;
        SkipUnits(text, &name, line.nameBegin);
        size_t units = line.nameEnd - line.nameBegin;
        Cursor peek = name;
        uint16_t unit = 0;
        if (units > 0) NextUnit(text, &peek, &unit);
        if (unit == ';') continue;
        bool fits = written + units + 2 <= size;
        if (!fits) units = written + 2 <= size ? size - 2 - written : 0;
        for (size_t i = 0; i < units; i++) {
            unit = 0;
            NextUnit(text, &name, &unit);
            buffer[written++] = convert(unit);
        }
        if (!fits) {
            if (size >= 2) buffer[size - 2] = '\0';
            buffer[size - 1] = '\0';
            return size >= 2 ? size - 2 : 0;
        }
        buffer[written++] = '\0';
    }
    buffer[written] = '\0';
    return static_cast<uint32_t>(written);
}

// ---- Copying out -------------------------------------------------------------

uint16_t UnitAt(const Entry& entry, size_t index)
{
    Cursor cursor = entry.start;
    SkipUnits(entry.text, &cursor, index);
    uint16_t unit = 0;
    NextUnit(entry.text, &cursor, &unit);
    return unit;
}

// How many units of the entry a buffer of size units (size > 0) receives,
// moving the entry's start past an opening quote. A text of two or more
// units that starts and ends with the same quote (' or ") loses both
// quotes; it is cut to size - 1 units; and a quoted text that, its opening
// quote gone, is not longer than size loses one more unit at its end, as
// the Windows reader does.
size_t CutEntry(Entry* entry, uint32_t size)
{
    size_t units = entry->units;
    uint16_t first = units >= 2 ? UnitAt(*entry, 0) : 0;
    bool quoted = (first == '"' || first == '\'') && UnitAt(*entry, units - 1) == first;
    if (quoted) {
        SkipUnits(entry->text, &entry->start, 1);
        units--;
    }
    size_t copied = units < size - 1 ? units : size - 1;
    if (quoted && size >= units && copied > 0) copied--;
    return copied;
}

}  // namespace

uint32_t ProfileParseInteger(const uint16_t* units, size_t count)
{
    size_t i = 0;
    while (i < count && units[i] <= ' ') i++;
    bool negative = i < count && units[i] == '-';
    if (i < count && (units[i] == '-' || units[i] == '+')) i++;
    uint32_t base = 10;
    if (count - i >= 2 && units[i] == '0') {
        if (units[i + 1] == 'b') base = 2;
        if (units[i + 1] == 'o') base = 8;
        if (units[i + 1] == 'x') base = 16;
        if (base != 10) i += 2;
    }
    uint32_t total = 0;
    for (; i < count; i++) {
        uint16_t unit = units[i];
        uint32_t digit = unit >= '0' && unit <= '9'   ? unit - '0'
                         : unit >= 'A' && unit <= 'Z' ? unit - 'A' + 10
                         : unit >= 'a' && unit <= 'z' ? unit - 'a' + 10
                                                      : 36;
        if (digit >= base) break;
        total = total * base + digit;
    }
    return negative ? 0u - total : total;
}

uint32_t ProfileReadString(const char* text, size_t length, const char* section, const char* key,
                           const char* defaultText, char* buffer, uint32_t size)
{
    if (buffer == nullptr || size == 0) return 0;
    Text file = OpenText(text, length);
    Cursor sectionStart;
    if (section != nullptr && key == nullptr && FindSection(file, TrimmedName(section), &sectionStart)) {
        return ListKeyNames(file, sectionStart, buffer, size, [&file](uint16_t unit) {
            return static_cast<char>(AnsiFromUnit(file.encoding, unit));
        });
    }
    Entry entry = FindEntry(file, section, key, defaultText);
    size_t copied = CutEntry(&entry, size);
    Cursor cursor = entry.start;
    for (size_t i = 0; i < copied; i++) {
        uint16_t unit = 0;
        NextUnit(entry.text, &cursor, &unit);
        buffer[i] = static_cast<char>(AnsiFromUnit(entry.text.encoding, unit));
    }
    buffer[copied] = '\0';
    return static_cast<uint32_t>(copied);
}

bool ProfileTextIsUnicode(const char* text, size_t length)
{
    return OpenText(text, length).encoding != kAnsi;
}

namespace {

uint32_t CopyUnits(const Text& text, const char* section, const char16_t* key,
                   const char* defaultText, uint16_t* units, uint32_t size)
{
    if (units == nullptr || size == 0) return 0;
    Cursor sectionStart;
    if (section != nullptr && key == nullptr && FindSection(text, TrimmedName(section), &sectionStart)) {
        return ListKeyNames(text, sectionStart, units, size, [](uint16_t unit) { return unit; });
    }
    Entry entry = key != nullptr ? FindEntry(text, section, TrimmedUnits(key), defaultText)
                                 : DefaultEntry(defaultText);
    size_t copied = CutEntry(&entry, size);
    Cursor cursor = entry.start;
    for (size_t i = 0; i < copied; i++) {
        units[i] = 0;
        NextUnit(entry.text, &cursor, &units[i]);
    }
    units[copied] = 0;
    return static_cast<uint32_t>(copied);
}

// The sequence at offset when it is well-formed UTF-8 (no overlong form,
// no surrogate, nothing past U+10FFFF, nothing cut off): its length, else 0.
size_t Utf8SequenceLength(const unsigned char* bytes, size_t length, size_t offset)
{
    unsigned char lead = bytes[offset];
    if (lead < 0x80) return 1;
    size_t more = lead < 0xc2 ? 0 : lead < 0xe0 ? 1 : lead < 0xf0 ? 2 : lead < 0xf5 ? 3 : 0;
    if (more == 0 || length - offset - 1 < more) return 0;
    // The second byte's range narrows after four lead bytes.
    unsigned char second = bytes[offset + 1];
    unsigned char low = lead == 0xe0 ? 0xa0 : lead == 0xf0 ? 0x90 : 0x80;
    unsigned char high = lead == 0xed ? 0x9f : lead == 0xf4 ? 0x8f : 0xbf;
    if (second < low || second > high) return 0;
    for (size_t i = 2; i <= more; i++) {
        if ((bytes[offset + i] & 0xc0) != 0x80) return 0;
    }
    return more + 1;
}

}  // namespace

uint32_t ProfileReadUnits(const char* text, size_t length, const char* section,
                          const char16_t* key, const char* defaultText, uint16_t* units,
                          uint32_t size)
{
    return CopyUnits(OpenText(text, length), section, key, defaultText, units, size);
}

uint32_t ProfileReadDecodedUnits(const uint16_t* text, size_t count, const char* section,
                                 const char16_t* key, const char* defaultText, uint16_t* units,
                                 uint32_t size)
{
    Text decoded = {reinterpret_cast<const unsigned char*>(text), text == nullptr ? 0 : count * 2,
                    kUnits};
    return CopyUnits(decoded, section, key, defaultText, units, size);
}

bool IsValidUtf8(const char* text, size_t length)
{
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(text);
    size_t offset = 0;
    while (offset < length) {
        size_t taken = Utf8SequenceLength(bytes, length, offset);
        if (taken == 0) return false;
        offset += taken;
    }
    return true;
}

ProfileDecoding ChooseProfileDecoding(const char* text, size_t length, OsKind kind)
{
    if (ProfileTextIsUnicode(text, length)) return decodeMarked;
    if (kind == osWindows && IsValidUtf8(text, length)) return decodeUtf8;
    return decodeLegacy;
}

uint32_t ProfileReadInt(const char* text, size_t length, const char* section, const char* key,
                        uint32_t defaultValue)
{
    Entry entry = FindEntry(OpenText(text, length), section, key, "");
    size_t copied = CutEntry(&entry, kProfileIntegerTextSize);
    if (copied == 0) return defaultValue;
    uint16_t units[kProfileIntegerTextSize];
    Cursor cursor = entry.start;
    for (size_t i = 0; i < copied; i++) {
        units[i] = 0;
        NextUnit(entry.text, &cursor, &units[i]);
    }
    return ProfileParseInteger(units, copied);
}
