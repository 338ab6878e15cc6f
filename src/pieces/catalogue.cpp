// The built-in catalogue of piece templates and the lookup of a template by name.
//
// Vector lists are written as in the catalogue's own notation and expanded at compile time:
// "(a,b)" is one vector, "(a,b)*" every sign and order combination of a and b, ":n" a ride limit
// on the vectors of the item. A "*" item expands in this order, which decides the order of
// generated moves: with one digit 0, (-h,0) (0,-h) (0,+h) (+h,0); diagonal, (-v,-v) (-v,+v)
// (+v,-v) (+v,+v); otherwise (-H,-l) (-H,+l) (-l,-H) (-l,+H) (+H,-l) (+H,+l) (+l,-H) (+l,+H),
// H the larger and l the smaller digit. The defender's lists are the attacker's in the same order
// with dy negated.
#include "pieces/catalogue.h"

#include <array>
#include <cstddef>
#include <cstring>

namespace tavon {

namespace {

// Turns short vector texts into constant, zero-ended MoveVector arrays and builds the template
// table from them. VectorText carries a string literal as a template argument; VectorList parses
// it twice with readVectors, first to count and then to write, and vectors() bundles the four
// lists of a row. makeCatalogue copies the rows into a table indexed by template number, which is
// stored as the constant kBuiltIn and as the writable catalogueImage. findTemplate searches the
// writable one through pieceCatalogue, and restoreTemplate copies single entries back from
// kBuiltIn. Parsing happens in constant expressions, so a malformed text stops the build.
template <size_t N> struct VectorText {
    char text[N];
    // Left implicit so that a bare literal converts where a VectorText parameter is expected. N
    // counts the closing zero, which is copied too and ends the loop in readVectors.
    constexpr VectorText(const char (&source)[N]) {
        for (size_t i = 0; i < N; ++i) text[i] = source[i];
    }
};

// A list holding just the end mark. Rows without leaps or without rides point here, so code
// walking such a list meets the end at once.
constexpr MoveVector kNoVectors[1] = {{0, 0, 0}};

// Counts the vectors (out null) or writes them.
struct VectorSink {
    // With a null out, add() only counts. The same reading code thus sizes the array and later
    // fills it, and the two passes cannot disagree about the number of vectors.
    MoveVector* out;
    int count;
    bool defender;
    // Writes at the current count, so vectors keep the order in which they are read. For the
    // defender only dy changes sign: (1,-2) is stored as (1,2). The buffer behind out must have
    // room for every vector found by the counting pass.
    constexpr void add(int dx, int dy, int limit) {
        if (out) out[count] = MoveVector{dx, defender ? -dy : dy, limit};
        ++count;
    }
};

// Reads an optional minus and at least one digit, and leaves at on the first character after the
// number. For "-12)" value grows from 1 to 12, -12 is returned and at stands on the bracket. A
// plus sign is not accepted.
constexpr int readSigned(const char* text, int& at) {
    int sign = 1;
    if (text[at] == '-') {
        sign = -1;
        ++at;
    }
    // A constant expression may not reach a throw, so bad text becomes a compile error instead of
    // a run-time exception. The test also catches a minus with no digit after it.
    if (text[at] < '0' || text[at] > '9') throw "malformed vector text";
    int value = 0;
    while (text[at] >= '0' && text[at] <= '9') value = value * 10 + (text[at++] - '0');
    return sign * value;
}

// Requires c at the current place and steps over it. The closing zero counts as a mismatch, so a
// cut-off item such as "(1,2" is refused before reading can run past the end.
constexpr void expect(const char* text, int& at, char c) {
    if (text[at] != c) throw "malformed vector text";
    ++at;
}

constexpr int absolute(int v) { return v < 0 ? -v : v; }

// The star already stands for every sign, so signs in the text are dropped first: (-2,1)* gives
// the same eight vectors as (1,2)*.
constexpr void expandStar(VectorSink& sink, int a, int b, int limit) {
    a = absolute(a);
    b = absolute(b);
    if (a == 0 || b == 0) {
        // One of the two is zero, so the sum is the other one: (0,3)* gives h = 3. Without this
        // branch the general case would list each of the four vectors twice, since -0 and 0 are
        // equal.
        const int h = a + b;
        sink.add(-h, 0, limit);
        sink.add(0, -h, limit);
        sink.add(0, h, limit);
        sink.add(h, 0, limit);
    } else if (a == b) {
        // Equal digits have no second order, so four vectors are enough; the last branch would
        // produce each of them twice.
        sink.add(-a, -a, limit);
        sink.add(-a, a, limit);
        sink.add(a, -a, limit);
        sink.add(a, a, limit);
    } else {
        // Sorting the digits makes (1,2)* and (2,1)* expand alike. With H = 2 and l = 1 the result
        // is (-2,-1) (-2,1) (-1,-2) (-1,2) (2,-1) (2,1) (1,-2) (1,2).
        const int H = a > b ? a : b;
        const int l = a > b ? b : a;
        sink.add(-H, -l, limit);
        sink.add(-H, l, limit);
        sink.add(-l, -H, limit);
        sink.add(-l, H, limit);
        sink.add(H, -l, limit);
        sink.add(H, l, limit);
        sink.add(l, -H, limit);
        sink.add(l, H, limit);
    }
}

// Reads items up to the closing zero and hands their vectors to the sink in text order; an empty
// text yields none. No state is kept between calls, so two runs over one text give the same
// sequence, which VectorList relies on.
constexpr void readVectors(const char* text, VectorSink& sink) {
    int at = 0;
    while (text[at] != 0) {
        // Blanks are skipped only between items; one inside the brackets makes expect or
        // readSigned throw.
        if (text[at] == ' ') {
            ++at;
            continue;
        }
        expect(text, at, '(');
        const int a = readSigned(text, at);
        expect(text, at, ',');
        const int b = readSigned(text, at);
        expect(text, at, ')');
        bool star = false;
        if (text[at] == '*') {
            star = true;
            ++at;
        }
        // The limit belongs to this item alone and falls back to 0 for the next. It has to follow
        // the star: in "(1,2)*:8" all eight vectors get 8, while "(1,2):8*" fails because the star
        // is then taken as the start of a new item.
        int limit = 0;
        if (text[at] == ':') {
            ++at;
            limit = readSigned(text, at);
        }
        if (star) {
            expandStar(sink, a, b, limit);
        } else {
            // The lists store no length; code walking them stops at an all-zero vector. A plain
            // (0,0) item would hide the vectors after it.
            if (a == 0 && b == 0) throw "a (0,0) vector would end the list";
            sink.add(a, b, limit);
        }
    }
}

// Holds the finished array for one text and one side. Its members are static, so the pointers kept
// in the catalogue stay valid for the whole run, and rows with the same text share one array.
template <VectorText T, bool Defender> struct VectorList {
    // The array size must be a constant before the array can be declared, hence a counting pass of
    // its own.
    static constexpr int count = [] {
        VectorSink sink{nullptr, 0, Defender};
        readVectors(T.text, sink);
        return sink.count;
    }();
    // The array starts zero-filled and has one element more than was counted. That last element is
    // not written and so serves as the end mark: "(0,1)* (1,1)*" counts 8 and makes 9 elements,
    // the ninth staying (0,0,0).
    static constexpr std::array<MoveVector, count + 1> list = [] {
        std::array<MoveVector, count + 1> vectors{};
        VectorSink sink{vectors.data(), 0, Defender};
        readVectors(T.text, sink);
        return vectors;
    }();
};

// Chooses the pointer at compile time. A text without vectors leads to the shared kNoVectors, so a
// row does not get a null list; null pointers are left to catalogue indices without a row.
template <VectorText T, bool Defender> constexpr const MoveVector* vectorList() {
    if constexpr (VectorList<T, Defender>::count == 0) {
        return kNoVectors;
    } else {
        return VectorList<T, Defender>::list.data();
    }
}

// vectors() fills these members by position, so the order here and there must agree. A swap would
// still compile, because all four have the same type.
struct VectorLists {
    const MoveVector* attackerLeaps;
    const MoveVector* defenderLeaps;
    const MoveVector* attackerRides;
    const MoveVector* defenderRides;
};

// For leaps "(0,-1)" and no rides, the attacker leaps by (0,-1), the defender by (0,1), and both
// ride pointers are kNoVectors.
template <VectorText Leaps, VectorText Rides> constexpr VectorLists vectors() {
    return {vectorList<Leaps, false>(), vectorList<Leaps, true>(), vectorList<Rides, false>(),
            vectorList<Rides, true>()};
}

// Rows are placed by index and not by their position in kRows, so one can be added anywhere and
// gaps are allowed. Of two rows with the same index only the later would remain in the table.
struct Row {
    int index;
    const char* longName;
    // Names left out of a row become null, and findTemplate stops at the first null. Position
    // matters: the first is the face, and fillTemplateLabels may take the third as the defender's
    // face.
    const char* names[kMaxTemplateNames];
    uint32_t attributes;
    // installOperations goes by these flags and not by the lists. A row that gains rides needs its
    // flags changed as well, or its rides get the default operations.
    uint32_t moveFlags;
    VectorLists vectors;
    // Refers to another row's index, not to a kind number: row 1 has 9 here, and row 9 is
    // installed as kind 17.
    int16_t promotesTo;
    uint8_t standardCount;
};

// Index; long name; names (face first); attributes; move flags; leaps and rides; promoted form
// (catalogue index, -1 none); pieces in a standard set.
constexpr Row kRows[] = {
    {1, "歩兵", {"歩", "FU"}, 0x49502000, 0x80000000, vectors<"(0,-1)", "">(), 9, 18},
    {2, "香車", {"香", "KY"}, 0x49000000, 0x00800000, vectors<"", "(0,-1)">(), 10, 4},
    {3, "桂馬", {"桂", "KE"}, 0x49000000, 0x80000000, vectors<"(-1,-2) (1,-2)", "">(), 11, 4},
    {4, "銀将", {"銀", "GI"}, 0x49000000, 0x80000000, vectors<"(0,-1) (1,1)*", "">(), 12, 4},
    {5, "金将", {"金", "KI"}, 0x41000000, 0x80000000, vectors<"(0,1)* (-1,-1) (1,-1)", "">(), -1, 4},
    {6, "角行", {"角", "KA"}, 0x49000000, 0x00800000, vectors<"", "(1,1)*">(), 13, 2},
    {7, "飛車", {"飛", "HI"}, 0x49000000, 0x00800000, vectors<"", "(0,1)*">(), 14, 2},
    {8, "王将", {"王", "OU", "玉", "GY"}, 0x60000000, 0x80000000, vectors<"(0,1)* (1,1)*", "">(), -1, 2},
    {9, "と金", {"と", "TO"}, 0x43000000, 0x80000000, vectors<"(0,1)* (-1,-1) (1,-1)", "">(), -1, 0},
    {10, "成香", {"杏", "NY"}, 0x43000000, 0x80000000, vectors<"(0,1)* (-1,-1) (1,-1)", "">(), -1, 0},
    {11, "成桂", {"圭", "NK"}, 0x43000000, 0x80000000, vectors<"(0,1)* (-1,-1) (1,-1)", "">(), -1, 0},
    {12, "成銀", {"全", "NG"}, 0x43000000, 0x80000000, vectors<"(0,1)* (-1,-1) (1,-1)", "">(), -1, 0},
    {13, "龍馬", {"馬", "UM"}, 0x43000000, 0x80800000, vectors<"(0,1)*", "(1,1)*">(), -1, 0},
    {14, "龍王", {"龍", "RY"}, 0x43000000, 0x80800000, vectors<"(1,1)*", "(0,1)*">(), -1, 0},
    {15, "空", {"・", "  ", "　"}, 0x00088000, 0x00000000, vectors<"", "">(), -1, 81},
    {16, "Pyramid（不動、不滅駒）", {"◆", "PD", "塔", "▲"}, 0x00028000, 0x00000000, vectors<"", "">(), -1, 81},
    {17, "岩（着手、通過不可領域）", {"●", "RK", "岩", "石", "IS"}, 0x00028000, 0x00000000, vectors<"", "">(), -1, 81},
    {18,
     "穽（着手不可、通過可能領域）",
     {"○", "PT", "穽", "穴", "AN"},
     0x00088000,
     0x00000000,
     vectors<"", "">(),
     -1,
     81},
    {20, "Zero［(0,0)-Leaper］", {"零", "ZE"}, 0x41040000, 0x80000000, vectors<"", "">(), -1, 0},
    {21, "Wazir［(0,1)-Leaper］", {"臣", "WA"}, 0x41000000, 0x80000000, vectors<"(0,1)*", "">(), -1, 0},
    {22, "Dabbaba［(0,2)-Leaper］", {"戦", "DA"}, 0x41000000, 0x80000000, vectors<"(0,2)*", "">(), -1, 0},
    {23, "Threeleaper［(0,3)-Leaper］", {"参", "TL"}, 0x41000000, 0x80000000, vectors<"(0,3)*", "">(), -1, 0},
    {24, "Fers［(1,1)-Leaper］", {"賢", "FE"}, 0x41000000, 0x80000000, vectors<"(1,1)*", "">(), -1, 0},
    {25, "Knight［(1,2)-Leaper］", {"騎", "KN"}, 0x41000000, 0x80000000, vectors<"(1,2)*:8", "">(), -1, 0},
    {26, "Camel［(1,3)-Leaper］", {"駱", "CM"}, 0x41000000, 0x80000000, vectors<"(1,3)*", "">(), -1, 0},
    {27, "Giraffe［(1,4)-Leaper］", {"き", "GR"}, 0x41000000, 0x80000000, vectors<"(1,4)*", "">(), -1, 0},
    {28, "Flamingo［(1,6)-Leaper］", {"紅", "FL"}, 0x41000000, 0x90000000, vectors<"(1,6)*", "">(), -1, 0},
    {29, "Alfil［(2,2)-Leaper］", {"ぞ", "AL"}, 0x41000000, 0x80000000, vectors<"(2,2)*", "">(), -1, 0},
    {30, "Zebra［(2,3)-Leaper］", {"縞", "ZB"}, 0x41000000, 0x80000000, vectors<"(2,3)*", "">(), -1, 0},
    {31, "Tripper［(3,3)-Leaper］", {"桟", "TR"}, 0x41000000, 0x80000000, vectors<"(3,3)*", "">(), -1, 0},
    {32,
     "Five-leaper［(0,5)+(3,4)-Leaper］",
     {"伍", "L5", "BU"},
     0x41000000,
     0x90000000,
     vectors<"(0,5)* (3,4)*", "">(),
     -1,
     0},
    {33, "Root-40-leaper［(2,6)-Leaper］", {"栖", "R4", "RQ"}, 0x41000000, 0x90000000, vectors<"(2,6)*", "">(), -1, 0},
    {34,
     "Root-50-leaper［(1,7)+(5,5)-Leaper］",
     {"梧", "R5", "RF"},
     0x41000000,
     0x90000000,
     vectors<"(1,7)* (5,5)*", "">(),
     -1,
     0},
    {35,
     "Root-65-leaper［(1,8)+(4,7)-Leaper］",
     {"楼", "R6", "RV"},
     0x41000000,
     0x90000000,
     vectors<"(1,8)* (4,7)*", "">(),
     -1,
     0},
    {36, "Man［(0,1)+(1,1)-Leaper］", {"夫", "MN"}, 0x41000000, 0x80000000, vectors<"(0,1)* (1,1)*", "">(), -1, 0},
    {37, "Root-20-leaper［(2,4)-Leaper］", {"柑", "R2", "RT"}, 0x41000000, 0x80000000, vectors<"(2,4)*", "">(), -1, 0},
    {40, "Queen", {"Ｑ", "QU"}, 0x41000000, 0x00800000, vectors<"", "(0,1)* (1,1)*">(), -1, 0},
    {41, "Nightrider［(1,2)-Rider］", {"夜", "NR"}, 0x41000000, 0x00800000, vectors<"", "(1,2)*:8">(), -1, 0},
    {42, "Camelrider［(1,3)-Rider］", {"駱", "CR"}, 0x41000000, 0x00800000, vectors<"", "(1,3)*">(), -1, 0},
    {43, "Zebrarider［(2,3)-Rider］", {"縞", "ZR"}, 0x41000000, 0x00800000, vectors<"", "(2,3)*">(), -1, 0},
    {45, "Empress (Rook + Knight)", {"后", "EM"}, 0x41000000, 0x80800000, vectors<"(1,2)*:8", "(0,1)*">(), -1, 0},
    {46, "Princess (Bishop + Knight)", {"姫", "PR"}, 0x41000000, 0x80800000, vectors<"(1,2)*:8", "(1,1)*">(), -1, 0},
    {47, "Centaur (Man + Knight)", {"瑪", "CE"}, 0x41000000, 0x80800000, vectors<"(0,1)* (1,1)* (1,2)*", "">(), -1, 0},
    {48,
     "Amazon (Queen + Knight)",
     {"媽", "AM"},
     0x41000000,
     0x80800000,
     vectors<"(1,2)*:8", "(0,1)* (1,1)*">(),
     -1,
     0},
    {83, "Dummy", {"偶", "DU"}, 0x41000000, 0x80000000, vectors<"", "">(), -1, 0},
    {84, "打詰禁止原型駒", {"打", "BPM"}, 0x41100000, 0x00000000, vectors<"", "">(), -1, 0},
    {85, "同筋２現禁止原型駒", {"仁", "BF2"}, 0x41400000, 0x00000000, vectors<"", "">(), -1, 0},
    {86, "同筋３現禁止原型駒", {"杉", "BF3"}, 0x41200000, 0x00000000, vectors<"", "">(), -1, 0},
    {91,
     "酔象（中将棋）",
     {"酔", "CSZ", "象", "SZ"},
     0x49000000,
     0x80000000,
     vectors<"(-1,0) (0,-1) (1,0) (1,1)*", "">(),
     102,
     0},
    {92, "麒麟（中将棋）", {"麒", "CKR", "KR"}, 0x49000000, 0x80000000, vectors<"(0,2)* (1,1)*", "">(), -1, 0},
    {93, "鳳凰（中将棋）", {"鳳", "CHO", "HO"}, 0x49000000, 0x80000000, vectors<"(0,1)* (2,2)*", "">(), 118, 0},
    {94,
     "盲虎（中将棋）",
     {"虎", "CMK", "MK"},
     0x49000000,
     0x80000000,
     vectors<"(-1,0) (0,1) (1,0) (1,1)*", "">(),
     103,
     0},
    {95,
     "銅将（中将棋）",
     {"銅", "CDO", "DO"},
     0x49000000,
     0x80000000,
     vectors<"(0,-1) (0,1) (-1,-1) (1,-1)", "">(),
     124,
     0},
    {96, "猛豹（中将棋）", {"豹", "CMH", "MH"}, 0x49000000, 0x80000000, vectors<"(0,-1) (0,1) (1,1)*", "">(), 122, 0},
    {97, "仲人（中将棋）", {"仲", "CCN", "CN"}, 0x49000000, 0x80000000, vectors<"(0,-1) (0,1)", "">(), 125, 0},
    {98, "奔王（中将棋）", {"奔", "CHN", "HN"}, 0x41000000, 0x00800000, vectors<"", "(0,1)* (1,1)*">(), -1, 0},
    {99,
     "竪行（中将棋）",
     {"竪", "CJG", "JG"},
     0x49000000,
     0x80800000,
     vectors<"(-1,0) (1,0)", "(0,-1) (0,1)">(),
     106,
     0},
    {100,
     "横行（中将棋）",
     {"横", "COG", "OG"},
     0x49000000,
     0x80800000,
     vectors<"(0,-1) (0,1)", "(-1,0) (1,0)">(),
     107,
     0},
    {101, "反車（中将棋）", {"反", "CHE", "HE"}, 0x49000000, 0x00800000, vectors<"", "(0,-1) (0,1)">(), 108, 0},
    {102,
     "太子（中将棋、酔象の成駒）",
     {"太", "PTS", "TS"},
     0x63000000,
     0x80000000,
     vectors<"(0,1)* (1,1)*", "">(),
     -1,
     0},
    {103,
     "飛鹿（中将棋、盲虎の成駒）",
     {"鹿", "PHR", "HR"},
     0x43000000,
     0x80800000,
     vectors<"(-1,0) (1,0) (1,1)*", "(0,-1) (0,1)">(),
     -1,
     0},
    {106,
     "飛牛（中将棋、竪行の成駒）",
     {"牛", "PHG", "HG"},
     0x43000000,
     0x00800000,
     vectors<"", "(0,-1) (0,1) (1,1)*">(),
     -1,
     0},
    {107,
     "奔猪（中将棋、横行の成駒）",
     {"猪", "PHC", "HC"},
     0x43000000,
     0x00800000,
     vectors<"", "(-1,0) (1,0) (1,1)*">(),
     -1,
     0},
    {108,
     "鯨鯢（中将棋、反車の成駒）",
     {"鯨", "PKG", "KG"},
     0x43000000,
     0x00800000,
     vectors<"", "(0,-1) (0,1) (-1,1) (1,1)">(),
     -1,
     0},
    {109,
     "白駒（中将棋、香車の成駒）",
     {"駒", "PHK", "HK"},
     0x43000000,
     0x00800000,
     vectors<"", "(0,-1) (0,1) (-1,-1) (1,-1)">(),
     -1,
     0},
    {110, "飛車（中将棋）", {"飛", "CHI"}, 0x49000000, 0x00800000, vectors<"", "(0,1)*">(), 119, 0},
    {111, "角行（中将棋）", {"角", "CKA"}, 0x49000000, 0x00800000, vectors<"", "(1,1)*">(), 120, 0},
    {112, "金将（中将棋）", {"金", "CKI"}, 0x49000000, 0x80000000, vectors<"(0,1)* (-1,-1) (1,-1)", "">(), 121, 0},
    {113, "銀将（中将棋）", {"銀", "CGI"}, 0x49000000, 0x80000000, vectors<"(0,-1) (1,1)*", "">(), 123, 0},
    {114, "龍王（中将棋）", {"龍", "CRY"}, 0x49000000, 0x80800000, vectors<"(1,1)*", "(0,1)*">(), -1, 0},
    {115, "龍馬（中将棋）", {"馬", "CUM"}, 0x49000000, 0x80800000, vectors<"(0,1)*", "(1,1)*">(), -1, 0},
    {116, "香車（中将棋）", {"香", "CKY"}, 0x49000000, 0x00800000, vectors<"", "(0,-1)">(), 109, 0},
    {118, "奔王（中将棋、鳳凰の成駒）", {"本", "PHO"}, 0x43000000, 0x00800000, vectors<"", "(0,1)* (1,1)*">(), -1, 0},
    {119, "龍王（中将棋、飛車の成駒）", {"リ", "PRY"}, 0x43000000, 0x80800000, vectors<"(1,1)*", "(0,1)*">(), -1, 0},
    {120, "龍馬（中将棋、角行の成駒）", {"マ", "PUM"}, 0x43000000, 0x80800000, vectors<"(0,1)*", "(1,1)*">(), -1, 0},
    {121, "飛車（中将棋、金将の成駒）", {"ヒ", "PHI"}, 0x43000000, 0x00800000, vectors<"", "(0,1)*">(), -1, 0},
    {122, "角行（中将棋、猛豹の成駒）", {"ク", "PKA"}, 0x43000000, 0x00800000, vectors<"", "(1,1)*">(), -1, 0},
    {123,
     "竪行（中将棋、銀将の成駒）",
     {"立", "PJG"},
     0x43000000,
     0x80800000,
     vectors<"(-1,0) (1,0)", "(0,-1) (0,1)">(),
     -1,
     0},
    {124,
     "横行（中将棋、銅将の成駒）",
     {"黄", "POG"},
     0x43000000,
     0x80800000,
     vectors<"(0,-1) (0,1)", "(-1,0) (1,0)">(),
     -1,
     0},
    {125,
     "酔象（中将棋、仲人の成駒）",
     {"豕", "PSZ"},
     0x43000000,
     0x80000000,
     vectors<"(-1,0) (0,-1) (1,0) (1,1)*", "">(),
     -1,
     0},
    {130, "鵬（禽将棋の王）", {"鵬", "THO"}, 0x60000000, 0x80000000, vectors<"(0,1)* (1,1)*", "">(), -1, 0},
    {131, "鶴（禽将棋）", {"鶴", "TTR"}, 0x41000000, 0x80000000, vectors<"(0,-1) (0,1) (1,1)*", "">(), -1, 0},
    {132, "雉（禽将棋）", {"雉", "TKJ"}, 0x41000000, 0x80000000, vectors<"(0,-2) (-1,1) (1,1)", "">(), -1, 0},
    {135, "鷹（禽将棋）", {"鷹", "TTK"}, 0x49000000, 0x80000000, vectors<"(-1,0) (0,-1) (1,0) (1,1)*", "">(), 136, 0},
    {136,
     "鵰（禽将棋、鷹の成駒）",
     {"鵰", "TKT"},
     0x43000000,
     0x80800000,
     vectors<"(-1,0) (0,-1) (1,0)", "(0,1) (-1,-1) (-1,1):2 (1,-1) (1,1):2">(),
     -1,
     0},
    {137, "燕（禽将棋）", {"燕", "TTB"}, 0x49300000, 0x80000000, vectors<"(0,-1)", "">(), 138, 0},
    {138,
     "鴈（禽将棋、燕の成駒）",
     {"鴈", "TKR"},
     0x43000000,
     0x80000000,
     vectors<"(0,2) (-2,-2) (2,-2)", "">(),
     -1,
     0},
    {140, "飛龍（大将棋）", {"辰", "DHR"}, 0x49000000, 0x00800000, vectors<"", "(1,1)*:2">(), 144, 0},
    {141, "猛牛（大将棋）", {"丑", "DMG"}, 0x49000000, 0x00800000, vectors<"", "(0,1)*:2">(), 144, 0},
    {142, "嗔猪（大将棋）", {"亥", "DSC"}, 0x49000000, 0x80000000, vectors<"(0,1)*", "">(), 144, 0},
    {143, "猫刃（大将棋）", {"猫", "DMJ"}, 0x49000000, 0x80000000, vectors<"(1,1)*", "">(), 144, 0},
    {144, "金将（大将棋の成金）", {"成", "DNK"}, 0x43000000, 0x80000000, vectors<"(0,1)* (-1,-1) (1,-1)", "">(), -1, 0},
    {145,
     "蟠蛇（摩訶大大将棋）",
     {"蛇", "DBJ"},
     0x41000000,
     0x80000000,
     vectors<"(0,-1) (0,1) (-1,1) (1,1)", "">(),
     -1,
     0},
    {160, "外部定義フェアリー駒１", {}, 0x41000000, 0x00000000, vectors<"", "">(), -1, 0},
    {161, "外部定義フェアリー駒２", {}, 0x41000000, 0x00000000, vectors<"", "">(), -1, 0},
    {162, "外部定義フェアリー駒３", {}, 0x41000000, 0x00000000, vectors<"", "">(), -1, 0},
    {163, "外部定義フェアリー駒４", {}, 0x41000000, 0x00000000, vectors<"", "">(), -1, 0},
    {164, "外部定義フェアリー駒５", {}, 0x41000000, 0x00000000, vectors<"", "">(), -1, 0},
    {165, "外部定義フェアリー駒６", {}, 0x41000000, 0x00000000, vectors<"", "">(), -1, 0},
    {170, "フェアリー駒１", {"壱", "F1"}, 0x41000000, 0x00000000, vectors<"", "">(), -1, 0},
    {171, "フェアリー駒２", {"弐", "F2"}, 0x41000000, 0x00000000, vectors<"", "">(), -1, 0},
    {172, "フェアリー駒３", {"参", "F3"}, 0x41000000, 0x00000000, vectors<"", "">(), -1, 0},
    {173, "フェアリー駒４", {"肆", "F4"}, 0x41000000, 0x00000000, vectors<"", "">(), -1, 0},
    {174, "フェアリー駒５", {"伍", "F5"}, 0x41000000, 0x00000000, vectors<"", "">(), -1, 0},
    {175, "フェアリー駒６", {"陸", "F6"}, 0x41000000, 0x00000000, vectors<"", "">(), -1, 0},
    {176, "フェアリー成駒１", {"①", "P1"}, 0x43000000, 0x00000000, vectors<"", "">(), -1, 0},
    {177, "フェアリー成駒２", {"②", "P2"}, 0x43000000, 0x00000000, vectors<"", "">(), -1, 0},
    {178, "フェアリー成駒３", {"③", "P3"}, 0x43000000, 0x00000000, vectors<"", "">(), -1, 0},
    {179, "フェアリー成駒４", {"④", "P4"}, 0x43000000, 0x00000000, vectors<"", "">(), -1, 0},
    {180, "フェアリー成駒５", {"⑤", "P5"}, 0x43000000, 0x00000000, vectors<"", "">(), -1, 0},
    {181, "フェアリー成駒６", {"⑥", "P6"}, 0x43000000, 0x00000000, vectors<"", "">(), -1, 0},
};

// The array is wrapped in a struct so that makeCatalogue can return it by value and catalogueImage
// can be initialised from kBuiltIn; a bare array allows neither.
struct CatalogueImage {
    PieceTemplate entries[kTemplateCount + 1];
};

// Starts from an all-zero table and writes the rows over it. Indices without a row, such as 0, 19
// or 38, keep no names, lists or attributes, so findTemplate passes over them. A row index beyond
// the table would be a compile error, because this runs in a constant expression.
constexpr CatalogueImage makeCatalogue() {
    CatalogueImage image{};
    for (const Row& row : kRows) {
        PieceTemplate& entry = image.entries[row.index];
        entry.longName = row.longName;
        for (int i = 0; i < kMaxTemplateNames; ++i) entry.names[i] = row.names[i];
        entry.attackerLeaps = row.vectors.attackerLeaps;
        entry.defenderLeaps = row.vectors.defenderLeaps;
        entry.attackerRides = row.vectors.attackerRides;
        entry.defenderRides = row.vectors.defenderRides;
        entry.attributes = row.attributes;
        entry.moveFlags = row.moveFlags;
        entry.promotesTo = row.promotesTo;
        // The same value for each row, so it is not a column of the table; indices without a row
        // keep 0.
        entry.origin = -1;
        entry.standardCount = row.standardCount;
    }
    return image;
}

// The constant copy from which entries are restored. Names and vector lists are held as pointers,
// so copying an entry copies no text and no vectors.
constexpr CatalogueImage kBuiltIn = makeCatalogue();
// constinit makes the compiler check that this is filled before any code runs, so initialisers in
// other source files can already read the catalogue.
constinit CatalogueImage catalogueImage = kBuiltIn;

}  // namespace

// A reference lets the rest of the program index the array without knowing the wrapper struct.
// Writing through it changes catalogueImage and leaves kBuiltIn alone.
PieceTemplate (&pieceCatalogue)[kTemplateCount + 1] = catalogueImage.entries;
TemplateLabels templateLabels[kTemplateCount + 1];

// The index must lie between 0 and kTemplateCount. The reference points into the constant table,
// so it shows the built-in entry whatever has since been written to pieceCatalogue.
const PieceTemplate& builtInTemplate(int index) { return kBuiltIn.entries[index]; }

// Puts back all fields with one struct assignment; an index out of range is ignored. The label
// buffers are not touched, so they keep their old text until fillTemplateLabels runs for the same
// index.
void restoreTemplate(int index) {
    if (index < 0 || index > kTemplateCount) return;
    catalogueImage.entries[index] = kBuiltIn.entries[index];
}

// Searches the current catalogue, so a template changed at run time is found by its new names.
// Names are compared byte for byte and the lowest index wins: 駱 is a name of both 26 and 42, whose
// attributes are equal, so 42 is reached by CR and not by its face.
int findTemplate(const char* name) {
    if (name == nullptr || name[0] == 0) return kTemplateNotFound;
    for (int index = 1; index < kTemplateCount; ++index) {
        const PieceTemplate& entry = pieceCatalogue[index];
        if (!(entry.attributes & kAttrOrdinary)) continue;
        // Both conditions are needed, because an entry that uses every name place has no closing
        // null.
        for (int i = 0; i < kMaxTemplateNames && entry.names[i] != nullptr; ++i) {
            if (std::strcmp(entry.names[i], name) == 0) return index;
        }
    }
    return kTemplateNotFound;
}

}  // namespace tavon
