/*
 * Turns GBK bytes into pinyin initials and matches typed keys against a text or its initials.
 * GetPYCode walks the bytes and hands each lead-and-trail pair to initialOf, which looks level-1
 * codes up in a sorted table and level-2 codes up by index in a letter string. The matchers
 * lower-case the ASCII letters of key and texts before comparing. The UTF-16 forms convert to GBK
 * and call the byte forms.
 */
#include "qx2base/routines/un_MatchInitial.h"

#include "platform/com/codec.h"

#include <algorithm>
#include <array>

namespace {

// GB2312 orders its level-1 characters (areas 16 to 55) by reading, so the
// first area-position code of each initial is enough. No reading starts with
// I, U or V.
struct Level1Row {
  int32_t firstCode;
  char letter;
};
// Kept in ascending firstCode order, which the upper_bound in initialOf needs; each row covers the
// codes from its firstCode up to the next row's.
constexpr std::array<Level1Row, 23> kLevel1 = {{
    {1601, 'A'}, {1637, 'B'}, {1833, 'C'}, {2078, 'D'}, {2274, 'E'}, {2302, 'F'}, {2433, 'G'}, {2594, 'H'},
    {2787, 'J'}, {3106, 'K'}, {3212, 'L'}, {3472, 'M'}, {3635, 'N'}, {3722, 'O'}, {3730, 'P'}, {3858, 'Q'},
    {4027, 'R'}, {4086, 'S'}, {4390, 'T'}, {4558, 'W'}, {4684, 'X'}, {4925, 'Y'}, {5249, 'Z'},
}};

// The initial of each level-2 character (areas 56 to 87, positions 1 to 94)
// in code order; "[" for the radicals and strokes that have no reading.
constexpr std::string_view kLevel2 =
    "CJWGNSPGCGNE[Y[BTYYZDXYKYGT[JNNJQMBSGZSCYJSYY[PGKBZGY[YWJKGKLJYWKPJQHY[W[DZLSGMRYPYWWCCKZNKYYG"  // 56
    "TTNJJNYKKZYTCJNMCYLQLYPYQFQRPZSLWBTGKJFYXJWZLTBNCXJJJJTXDTTSQZYCDXXHGCK[PHFFSS[YBGXLPPBYLL[HLX"  // 57
    "S[ZM[JHSOJNGHDZQYKLGJHSGQZHXQGKEZZWYSCSCJXYEYXADZPMDSSMZJZQJYZC[J[WQJBYZPXGZNZCPWHKXHQKMWFBPBY"  // 58
    "DTJZZKQHYLYGXFPTYJYYZPSZLFCHMQSHGMXXSXJ[[DCSBBQBEFSJYHXWGZKPYLQBGLDLCCTNMAYDDKSSNGYCSGXLYZAYBN"  // 59
    "PTSDKDYLHGYMYLCXPY[JNDQJWXQXFYYFJLEJPZRXCCQWQQSBNKYMGPLBMJRQCFLNYMYQMSQYRBCJTHZTQFRXQHXMJJCJLX"  // 60
    "QGJMSHZKBSWYEMYLTXFSYDSWLYCJQXSJNQBSCTYHBFTDCYZDJWYGHQFRXWCKQKXEBPTLPXJZSRMEBWHJLBJSLYYSMDXLCL"  // 61
    "QKXLHXJRZJMFQHXHWYWSBHTRXXGLHQHFNM[YKLDYXZPYLGG[MTCFPAJJZYLJTYANJGBJPLQGDZYQYAXBKYSECJSZNSLYZH"  // 62
    "SXLZCGHPXZHZNYTDSBCJKDLZAYFMYDLEBBGQYZKXGLDNDNYSKJSHDLYXBCGHXYPKDJMMZNGMMCLGWZSZXZJFZNMLZZTHCS"  // 63
    "YDBDLLSCDDNLKJYKJSYCJLKWHQASDKNHCSGANHDAASHTCPLCPQYBSDMPJLPZJOQLCDHJJYSPRCHN[NNLHLYYQYHWZPTCZG"  // 64
    "WWMZFFJQQQQYXACLBHKDJXDGMMYDJXZLLSYGXGKJRYWZWYCLZMSSJZLDBYD[FCXYHLXCHYZJQ[[QAGMNYXPFRKSSBJLYXY"  // 65
    "SYGLNSCMHZWWMNZJJLXXHCHSY[[TTXRYCYXBYHCSMXJSZNPWGPXXTAYBGAJCXLY[DCCWZOCWKCCSBNHCPDYZNFCYYTYCKX"  // 66
    "KYBSQKKYTQQXFCWCHCYKELZQBSQYJQCCLMTHSYWHMKTLKJLYCXWHEQQHTQH[PQ[QSCFYMNDMGBWHWLGSLLYSDLMLXPTHMJ"  // 67
    "HWLJZYHZJXHTXJLHXRSWLWZJCBXMHZQXSDZPMGFCSGLSXYMJSHXPJXWMYQKSMYPLRTHBXFTPMHYXLCHLHLZYLXGSSSSTCL"  // 68
    "SLDCLRPBHZHXYYFHB[GDMYCNQQWLQHJJ[YWJZYEJJDHPBLQXTQKWHLCHQXAGTLXLJXMSL[HTZKZJECXJCJNMFBY[SFYWYB"  // 69
    "JZGNYSDZSQYRSLJPCLPWXSDWEJBJCBCNAYTWGMPAPCLYQPCLZXSBNMSGGFNZJJBZSFZYNDXHPLQKZCZWALSBCCJX[YZGWK"  // 70
    "YPSGXFZFCDKHJGXDLQFSGDSLQWZKXTMHSBGZMJZRGLYJBPMLMSXLZJQQHZYJCZYDJWBMYKLDDPMJEGXYHYLXHLQYQHKYCW"  // 71
    "CJMYYXNATJHYCCXZPCQLBZWWYTWBQCMLPMYRJCCCXFPZNZZLJPLXXYZTZLGDLDCKLYRZZGQTGJHHGJLJAXFGFJZSLCFDQZ"  // 72
    "LCLGJDJCSNZLLJPJQDCCLCJXMYZFTSXGCGSBRZXJQQCTZHGYQTJQQLZXJYLYLBCYAMCSTYLPDJBYREGKLZYZHLYSZQLZNW"  // 73
    "CZCLLWJQJJJKDGJZOLBBZPPGLGHTGZXYGHZMYCNQSYCYHBHGXKAMTXYXNBSKYZZGJZLQJDFCJXDYGJQJJPMGWGJJJPKQSB"  // 74
    "GBMMCJSSCLPQPDXCDYYKY[CJDDYYGYWRHJRTGZNYQLDKLJSZZGZQZJGDYKSHPZMTLCPWNJAFYZDJCNMWESCYGLBTZCGMSS"  // 75
    "LLYXQSXSBSJSBBSGGHFJLYPMZJNLYYWDQSHZXTYYWHMZYHYWDBXBTLMSYYYFSXJC[DXXLHJHF[SXZQHFZMZCZTQCXZXRTT"  // 76
    "DJHNNYZQQMNQDMMG[YDXMJGDHCDYZBFFALLZTDLTFXMXQZDNGWQDBDCZJDXBZGSQQDDJCMBKZFFXMKDMDSYYSZCMLJDSYN"  // 77
    "SBRSKMKMPCKLGDBQTFZSWTFGGLYPLLJZHGJ[GYPZLTCSMCNBTJBQFKTHBYZGKPBBYMTDSSXTBNPDKLEYCJNYDDYKZDDHQH"  // 78
    "SDZSCTARLLTKZLGECLLKJLQJAQNBDKKGHPJTZQKSECSHALQFMMGJNLYJBBTMLYZXDCJPLDLPCQDHZYCBZSCZBZMSLJFLKR"  // 79
    "ZJSNFRGJHXPDHYJYBZGDLQCSEZGXLBLGYXTWMABCHECMWYJYZLLJJYHLG[DJLSLYGKDZPZXJYYZLWCXSZFGWYYDLYHCLJS"  // 80
    "CMBJHBLYZLYCBLYDPDQYSXQZBYTDKYXJY[CNRJMPDJGKLCLJBCTBJDDBBLBLCZQRPPXJCJLZCSHLTOLJNMDDDLNGKAQHQH"  // 81
    "JGYKHEZNMSHRP[QQJCHGMFPRXHJGDYCHGHLYRZQLCYQJNZSQTKQJYMSZSWLCFQQQXYFGGYPTQWLMCRNFKKFSYYLQBMQAMM"  // 82
    "MYXCTPSHCPTXXZZSMPHPSHMCLMLDQFYQXSZYYDYJZZHQPDSZGLSTJBCKBXYQZJSGPSXQZQZRQTBDKYXZKHHGFLBCSMDLDG"  // 83
    "DZDBLZYYCXNNCSYBZBFGLZZXSWMSCCMQNJQSBDQSJTXXMBLTXZCLZSHZCXRQJGJYLXZFJPHYMZQQYDFQJJLZZNZJCDGZYG"  // 84
    "CTXMZYSCTLKPHTXHTLBJXJLXSCDQXCBBTJFQZFSLTJBTKQBXXJJLJCHCZDBZJDCZJDCPRNPQCJPFCZLCLZXZDMXMPHJSGZ"  // 85
    "GSZZQLYLWTJPFSYASMCJBTZKYCWMYTCSJJLJCQLWZMALBXYFBPNLSFHTGJWEJJXXGLLJSTGSHJQLZFKCGNNNSZFDEQFHBS"  // 86
    "AQTGYLBXMMYGSZLDYDQMJJRGBJTKGDHGKBLQKBDMBYLXWCXYTTYBKMRTJZXQJBHLMHMJJZMQASLDCYXYQDLQCAFYWYXQHZ"  // 87
    ;
// One letter for each of the 94 positions of the 32 areas 56 to 87, 3008 in all, so an index
// worked out from area and position lands on its own character.
static_assert(kLevel2.size() == 32 * 94);
// These checks pin the string's content at build time: the number of '[' entries, and that none of
// the letters the level-1 comment excludes appears.
static_assert(std::ranges::count(kLevel2, '[') == 41);
static_assert(std::ranges::none_of(kLevel2, [](char c) { return c == 'I' || c == 'U' || c == 'V'; }));

constexpr int32_t kLevel2FirstArea = 56;

// A byte below 0x81, including every ASCII byte, is never taken as the start of a pair.
bool isLeadByte(unsigned char c) { return c >= 0x81 && c <= 0xFE; }

// The initial of one two-byte character, or 0 for none. Characters outside
// GB2312 go through the same arithmetic with their own bytes.
char initialOf(unsigned char lead, unsigned char trail) {
  const int32_t area = int32_t{lead} - 0xA0;
  const int32_t position = int32_t{trail} - 0xA0;
  const int32_t code = area * 100 + position;
  // Codes 1601 to 5589 are answered from kLevel1; the lower bound also keeps the prev step below
  // from going before the first row.
  if (code > 1600 && code < 5590) {
    // upper_bound finds the first row whose firstCode exceeds the code, and prev steps back to the
    // row covering it: lead 0xB0 and trail 0xA1 give code 1601, which stops at row 1637, so row
    // 1601 gives the letter.
    auto row = std::upper_bound(kLevel1.begin(), kLevel1.end(), code,
                                [](int32_t c, const Level1Row& r) { return c < r.firstCode; });
    return std::prev(row)->letter;
  }
  // Area 56 position 1 gives index 1, the first letter of kLevel2; area 87 position 94 gives 3008,
  // the last.
  const int32_t index = (area - kLevel2FirstArea) * 94 + position;
  if (index >= 1 && index <= int32_t(kLevel2.size())) return kLevel2[size_t(index) - 1];
  return 0;
}

std::string asciiLower(std::string_view text) {
  std::string result(text);
  for (char& c : result) {
    // Only the bytes 'A' to 'Z' change; bytes 0x80 and above are copied as they are.
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  }
  return result;
}

// The position test on lower-cased texts; positions are those of the bytes.
bool matchesAt(std::string_view key, std::string_view text, TMatchPositions positions) {
  const size_t k = key.size();
  const size_t s = text.size();
  // An empty key matches even when no position is given.
  if (k == 0) return true;
  if (s < k) return false;
  if (positions.Contains(mpBegin) && text.starts_with(key)) return true;
  if (positions.Contains(mpEnd) && text.ends_with(key)) return true;
  if (positions.Contains(mpInclusion)) {
    // The first occurrence after the first byte must end before the last byte.
    const size_t at = text.find(key, 1);
    // Text "abcd" with key "bc" is found at 1, and 1 < 4 - 2, so it matches; key "cd" is found at
    // 2, not below 2, so only mpEnd can match it.
    if (at != std::string_view::npos && at < s - k) return true;
  }
  return false;
}

}  // namespace

std::string GetPYCode(std::string_view gbkText) {
  std::string result;
  result.reserve(gbkText.size());
  // A lead byte takes the next byte as its trail only when one follows and it is not NUL;
  // otherwise it is copied alone.
  for (size_t i = 0; i < gbkText.size(); ++i) {
    const auto lead = static_cast<unsigned char>(gbkText[i]);
    if (isLeadByte(lead) && i + 1 < gbkText.size() && gbkText[i + 1] != '\0') {
      // ++i consumes the trail byte; a pair whose initial is 0 adds nothing, so symbols drop out.
      if (char initial = initialOf(lead, static_cast<unsigned char>(gbkText[++i]))) result += initial;
    } else {
      result += gbkText[i];
    }
  }
  return result;
}

std::u16string GetPYCode(std::u16string_view text) { return qxcom::gbkToUtf16(GetPYCode(qxcom::utf16ToGbk(text))); }

bool MatchInitial(std::string_view gbkKey, std::string_view gbkText) {
  if (gbkKey.empty()) return true;
  const std::string key = asciiLower(gbkKey);
  // The initials are upper-case, so they are lower-cased as the key is: key "zg" meets a text
  // whose initials are "ZG".
  return asciiLower(gbkText).starts_with(key) || asciiLower(GetPYCode(gbkText)).starts_with(key);
}

bool MatchInitial(std::u16string_view key, std::u16string_view text) {
  return MatchInitial(qxcom::utf16ToGbk(key), qxcom::utf16ToGbk(text));
}

bool MatchStrEx(std::string_view gbkKey, std::string_view gbkText, TMatchPositions positions, bool retry) {
  const std::string key = asciiLower(gbkKey);
  if (matchesAt(key, asciiLower(gbkText), positions)) return true;
  if (matchesAt(key, asciiLower(GetPYCode(gbkText)), positions)) return true;
  // The retry uses the key's own initials with retry false, so it recurses at most once; an
  // ASCII-only key passes through GetPYCode unchanged.
  return retry && MatchStrEx(GetPYCode(gbkKey), gbkText, positions, false);
}

bool MatchStrEx(std::u16string_view key, std::u16string_view text, TMatchPositions positions, bool retry) {
  return MatchStrEx(qxcom::utf16ToGbk(key), qxcom::utf16ToGbk(text), positions, retry);
}
