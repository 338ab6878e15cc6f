/*
 * Supplies the short usage hint as one string literal, which callers may keep but must not free.
 */
#include "frame/usage.h"

namespace tavon {

const char* usageHintText() {
    return "使い方: tavon [オプション...] [問題ファイル]\n"
           "  問題ファイルの問題を解きます。問題ファイルも /R もなければ問題エディタを起動します。\n"
           "  オプション: /R<保存ファイル> /O[出力ファイル] /B2 /BM /L<数> /E<設定> /M<設定>\n"
           "              /I<入力ファイル> /T[数] /H<設定> /X<設定> /P\n";
}

}  // namespace tavon
