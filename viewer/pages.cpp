// The sixteen pages of the book and the restorers' note, written here in UTF-8 and converted once
// to the CP932 bytes the viewer types. Every character is a double-byte one, so that each page is
// typed one character (two bytes) to a cell; a page of N characters takes N div 18 lines, rounded up.
#include "viewer/pages.h"

#include <array>

#include "vcl/sjis.h"

namespace quenor {

namespace {

// Page 1 is the title page, 2 the author, 3 the dedication, 4 the preface, 5 to 15 the chapters
// (10 and 11 decayed), 16 the last page before the torn ones.
constexpr std::array<const char*, kPageCount> kPagesUtf8 = {
    // 49 characters
    "ザダ　星の海より来たりし者の書　　　編者　ファルナ　刊行　ネヴェの写本堂層暦九千八百年　春の月発行",
    // 42 characters
    "著者　星読みオルウェン。層暦八千九百十二年天の岸に生まれ、九千十年、高みの社に没す。",
    // 49 characters
    "「わが師にして友なる羊使いの長老ミール・アンに、この書をささげる。星の海の彼方で、また会う日まで」",
    // 40 characters
    "序　「光は去るのではない、われらの行く先で待っているのだ」　星読みオルウェン記す",
    // 89 characters
    "第一章「星の海」　はじめに、空は水のように満ちていた。その水を星の海という。海の向こうにはまだ名のない岸"
    "があり、昼も夜もなく、ただ白い光がたゆたっていた。羊使いはその岸から来た。",
    // 90 characters
    "第二章「羊の首飾り」　羊使いは銀の羊の首飾りを胸にかけていた。それは群れを導く印であり、道に迷う者を家へ"
    "連れ帰る灯でもあった。首飾りを持つ者だけが、星の門の前に立つことを許される。",
    // 86 characters
    "第三章「衰える日」　日は生まれたときから老いていく。千年ごとに光はうすれ、麦は実らず、羊は毛を落とす。人"
    "は嘆くが羊使いは言った。日の老いは終わりではなく、旅立ちの合図だと。",
    // 71 characters
    "第四章「星の門」　高みの社に羊使いは石の輪を残した。首飾りを掲げれば輪は開き、星の海への道が現れる。門を"
    "くぐる者は、後ろを振り返ってはならぬ。",
    // 71 characters
    "第五章「地の下の民」　門をくぐらぬ者も見捨てられはしない。彼らは大地の奥に家を築き、日に別れを告ぐ。地の"
    "下でも火は絶えず、歌はやむことがない。",
    // 83 characters
    "第六章「選ばれし者」　誰が門をくぐるかは、生まれや力では決まらない。羊を守り、友を見捨てず、暗い術に心を"
    "渡さなかった者が、首飾りに呼ばれるのだ。呼ばれた者は拒めない。",
    // 56 characters
    "第七章「別れの歌」　去る者は残る者に歌を、残る者は去る者に灯を渡す。その歌がある限り、二つの民はひとつの"
    "群れだ。",
    // 84 characters
    "第八章「番人」　星の門へ続く道に石の番人が立つ。番人は剣を持たず、問いだけを持つ。汝は何を守ってきたか。"
    "答えられぬ者の前で道は閉じ、偽りを答えた者の前で道は崖に変わる。",
    // 93 characters
    "第九章「帰還」　星の海を渡った者は、いつか再び岸辺に降りる。その時彼らは羊の首飾りを胸にかけ、地の下の民"
    "を訪ねる。人々は彼らを羊使いと呼び、古い約束を思い出すだろう。そうして輪はめぐる。",
    // 40 characters
    "第十章「空の船」　この頁は長い歳月のうちに朽ち、もはや文字を読むことができない。",
    // 48 characters
    "第十一章「最後の約束」　この頁もまた長い歳月のうちに朽ち果てて、もはや文字を読むことができない。",
    // 24 characters
    "これより後の頁は破り取られていて、もう読めない。",
};

constexpr const char* kRestorersNoteUtf8 =
    "本書は高みの社に伝わる写本をもとに、ネヴェの写本堂の者たちが欠けた文字を補い、読みやすく書き改めたも"
    "のである。";

}  // namespace

const vcl::AnsiString& page_text(int n) {
  static const std::array<vcl::AnsiString, kPageCount + 1> converted = [] {
    std::array<vcl::AnsiString, kPageCount + 1> pages;  // pages[0] stays empty
    for (int i = 0; i < kPageCount; ++i)
      pages[static_cast<std::size_t>(i + 1)] = vcl::Utf8ToCp932(kPagesUtf8[static_cast<std::size_t>(i)]);
    return pages;
  }();
  return converted[n >= 1 && n <= kPageCount ? static_cast<std::size_t>(n) : 0];
}

const vcl::AnsiString& restorers_note() {
  static const vcl::AnsiString converted = vcl::Utf8ToCp932(kRestorersNoteUtf8);
  return converted;
}

}  // namespace quenor
